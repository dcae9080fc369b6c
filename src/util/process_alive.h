#pragma once
// Whether the process that a state record names as its holder still runs.
#include "zelo/qlibc.h"

namespace ZELO::QMX::STORAGE_MANAGER {

inline bool IsProcessAlive(int pid) {
  char name[32] = "";
  return pid > 0 && QLIBCProcNameGet(pid, name, sizeof(name)) >= 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
