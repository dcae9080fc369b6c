// Debounce slots of storage work: real locks on files under the root (see space_resource.h).
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "storage_core/lock_state.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/space_resource.h"
#include "zelo/storage_core.h"

namespace {

// Granted runs of this process: token to slot.
std::map<int, int>& Running() {
  static auto* running = new std::map<int, int>();  // never destroyed: used from atexit paths
  return *running;
}

std::string SlotFile(int slot) { return "/run/space/lock/debounce_" + std::to_string(slot); }

}  // namespace

int ZELOStgCoreDebounceCheck(int slot, int window, int* token) {
  SIM_ENTER(-1);
  if (slot < 0 || window < 0 || !token) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // Waits in real time: the other runner is a real process.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(window);
  for (;;) {
    const int id = zelo::sim::TakeFileLock(SlotFile(slot), 0);
    if (id >= 0) {
      Running()[id] = slot;
      *token = id;
      return 1;
    }
    // Held by this process (a run inside a run) or not lockable at all: refused at once.
    if (ZELOStorageErrGet() != ZELO_STORAGE_ERR_LOCK_TIMEOUT || Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ZELOStgCoreDebounceDone(int slot, int token) {
  SIM_ENTER(-1);
  auto it = Running().find(token);
  if (it == Running().end() || it->second != slot) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  Running().erase(it);
  return zelo::sim::ReleaseFileLock(token) == 0 ? 0 : -1;
}
