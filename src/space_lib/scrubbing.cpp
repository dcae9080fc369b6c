// Data scrubbing of a space: start or resume, pause or stop.
#include "space_lib/space_lib.h"

#include <cstdlib>

#include "util/log.h"
#include "zelo/clock.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

enum : int { kStatusWaiting = 6, kStatusPaused = 7 };
// Start (0) and resume (6) go to the platform's start entry; pause (2), stop (5) and dequeue (7)
// go to its cancel entry. Status and mode numbers are separate sets: 6 is waiting as a status but
// resume as a mode.
enum : int { kModeStart = 0, kModePause = 2, kModeStop = 5, kModeResume = 6, kModeDequeue = 7 };
constexpr unsigned kStartSettleSeconds = 2;

// The scrubbing status of the space as a number; 0 when it cannot be read.
int ScrubbingStatus(const _space_info_* space) {
  // Room for three digits and the terminator.
  char status[4] = "";
  if (ZELOSpaceDataScrubbingGetSectionValue(space->space_path, "scrubbingstatus", status, sizeof(status)) < 0) {
    ZLOG(LOG_ERR, "Scrubbing:Failed to get status of %s", space->space_path);
    return 0;
  }
  // Text that does not begin with a number also gives 0, which equals neither status constant, so
  // callers take their default mode.
  return static_cast<int>(std::strtol(status, nullptr, 10));
}

}  // namespace

// Works on the head of the list, whatever entry a running iteration has reached.
bool Space::DoDataScrubbing() {
  const _space_info_* space = GetAll();
  if (!space) {
    ZLOG(LOG_ERR, "failed to get current space");
    return false;
  }
  // Status 7 gives mode 6; other values, including the 0 of a failed read, give mode 0, a fresh
  // start.
  const int mode = ScrubbingStatus(space) == kStatusPaused ? kModeResume : kModeStart;
  // Zero means failure here, unlike the platform calls that report it with a negative result.
  if (ZELODoDataScrubbingEntry(space->space_path, mode) == 0) {
    ZLOG(LOG_ERR, "Scrubbing:Failed to do data scrubbing");
    return false;
  }
  zelo::Sleep(kStartSettleSeconds);
  return true;
}

bool Space::CancelDataScrubbing(bool flag) {
  const _space_info_* space = GetAll();
  if (!space) {
    ZLOG(LOG_ERR, "failed to get current space");
    return false;
  }
  // Without the flag the mode is 5 and the status is never read. With it, status 6 gives mode 7,
  // and any other status, an unreadable one included, gives mode 2.
  int mode = kModeStop;
  if (flag) mode = ScrubbingStatus(space) == kStatusWaiting ? kModeDequeue : kModePause;
  return ZELOCancelDataScrubbingEntry(space->space_path, mode) != 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
