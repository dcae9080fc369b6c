// Test binaries define syslog themselves; the library's calls bind to these (symbol
// interposition), so a test reads every line the library logged, from any of its processes,
// in $ZELO_ROOT/.platform/syslog.jsonl.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zelo/json_ext.h"

namespace {

void Capture(int priority, const char* format, va_list args) {
  char buffer[8192];
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  const char* root = std::getenv("ZELO_ROOT");
  if (!root) {
    std::fprintf(stderr, "syslog[%d] %s\n", priority, buffer);
    return;
  }
  Json::Value line;
  line["prio"] = LOG_PRI(priority);
  line["msg"] = buffer;
  std::string text = zelo::toString(line) + "\n";
  std::string path = std::string(root) + "/.platform/syslog.jsonl";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

}  // namespace

extern "C" {

void vsyslog(int priority, const char* format, va_list args) { Capture(priority, format, args); }

void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Capture(priority, format, args);
  va_end(args);
}

void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Capture(priority, format, args);
  va_end(args);
}

void __vsyslog_chk(int priority, int /*flag*/, const char* format, va_list args) { Capture(priority, format, args); }
}
