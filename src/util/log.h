#pragma once
// The library's one way to log: syslog with "file:line " in front, the file named relative
// to src/ (the build maps __FILE__ so it reads "task/task_runner.cpp").
#include <syslog.h>

#include "zelo/qlibc.h"

#define ZLOG(priority, fmt, ...) syslog(priority, "%s:%d " fmt, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The platform error triple for a "[0x%04X %s:%d]" in a message.
#define ZLOG_PERR_ARGS QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine()

// As ZLOG, with the platform error state appended as "[0x%04X %s:%d]".
#define ZLOG_PERR(priority, fmt, ...) \
  syslog(priority, "%s:%d " fmt "[0x%04X %s:%d]", __FILE__, __LINE__, __VA_ARGS__ __VA_OPT__(, ) ZLOG_PERR_ARGS)
