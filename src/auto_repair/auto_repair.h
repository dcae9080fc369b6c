#pragma once
// AutoRepair: repairs a degraded storage pool or SSD cache without being asked when a drive is
// slid into the bay of a member that the space lost. Given the device path of a newly present
// drive, it finds the degraded space whose lost member sat at the drive's location (the space
// table remembers where members sat), checks that the drive fits the space and is free to
// overwrite, and hands the repair to the storage web-API program as an automatic, forced
// repair request of its pool or SSD-cache API. It reads the space table and never changes it.
// Its callers are outside the library (the platform's drive hot-plug handler).
#include <string>

namespace ZELO::QMX::STORAGE_MANAGER {

class AutoRepair {
 public:
  AutoRepair() = delete;

  static constexpr const char* kWebApiProgram = "/usr/zelo/bin/zelowebapi";
  // While this file exists, a drive the space table records as faulty may still repair.
  static constexpr const char* kSkipCheckMarker = "/tmp/auto_repair_skip_check";
  // The repairs started and not yet ended, by array: {"<space uuid> <md path>": pid}.
  static constexpr const char* kStartedFile = "/run/zelostorage/auto_repair_started";
  // Held around each decision and start, so that two drives slid in at once start one repair.
  static constexpr const char* kLockFile = "/run/zelostorage/auto_repair.lock";

  // The platform's switch is on.
  [[nodiscard]] static bool IsEnabled();
  // Stores the switch and logs the event of the change; false, no event, when not stored.
  [[nodiscard]] static bool Set(bool enable);
  // True when a repair request for the space that the drive can repair was handed to the
  // web-API program; spacePath then receives that space's space path.
  [[nodiscard]] static bool CheckAndRun(const std::string& drivePath, std::string& spacePath);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
