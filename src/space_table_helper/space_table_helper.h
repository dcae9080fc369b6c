#pragma once
// SpaceTableHelper: how the space table meets the drives present now. Within the table a drive
// is known by its serial number; these lookups tie a device path to that serial, map the
// present drives by serial, and answer which table entry holds a drive and in which state.
// Static members only.
#include <memory>
#include <string>
#include <unordered_map>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class MissingSpace;
struct RaidDevRecord;
struct RaidDevStatus;

class SpaceTableHelper {
 public:
  SpaceTableHelper() = delete;

  // ---- serials ----
  // The serial of the drive behind a drive or partition device path. False, logged and serial
  // untouched, when it cannot be read; an empty serial counts as unreadable.
  [[nodiscard]] static bool GetDevSerial(const std::string& devPath, std::string& serial);
  // The drive behind devPath is the member's drive: both serials known and equal.
  [[nodiscard]] static bool IsDiskMatch(const std::string& devPath, const RaidDevRecord& member);
  // Serial to drive path over the drives present that have partitions and a readable serial.
  // While a SerialMapScope lives on this thread, every call answers with the map its first
  // call built.
  static std::unordered_map<std::string, std::string> GetDiskSerialMap();
  // The same map, shared rather than copied.
  static std::shared_ptr<const std::unordered_map<std::string, std::string>> SharedDiskSerialMap();
  // A fact ("serial", "model", "vendor") of the platform's per-drive cache of a drive path;
  // false, out untouched, when the call fails. While a SerialMapScope lives on this thread each
  // fact of a drive is asked once, and a failed call stays failed.
  [[nodiscard]] static bool ReadDriveFact(const std::string& drivePath, const char* key, std::string& out);
  // For a pass over the table that changes no drive, partition or serial itself: the drives
  // are read once for the whole pass rather than once per array record. Scopes nest; the map
  // and the facts are forgotten when the outermost one ends.
  class SerialMapScope {
   public:
    SerialMapScope();
    ~SerialMapScope();
    SerialMapScope(const SerialMapScope&) = delete;
    SerialMapScope& operator=(const SerialMapScope&) = delete;
  };

  // ---- which entry holds a drive ----
  // The first entry in table order with a RAID record of this md path, loaded anew; empty
  // when none.
  static std::shared_ptr<MissingSpace> MissingSpaceGetByRaidPath(const std::string& mdPath);
  // The first entry in table order that holds the drive (MissingSpace::HasDisk), loaded anew.
  static std::shared_ptr<MissingSpace> MissingSpaceGetByDiskPath(const std::string& devPath);
  // 1 held and matching the pattern, 0 held in another state, -1 not held (or unreadable).
  // On 1 the entry's reference type and space path are written out.
  static int IsDiskStatusMatched(const std::string& devPath, bool bySerial, const RaidDevStatus& pattern,
                                 _space_reference_type_& type, std::string& spacePath);
  // The exact member device path is held as failed and not in use.
  static int IsDevFaulty(const std::string& devPath);
  // The drive is held as an in-use member marked failed.
  static int IsDiskError(const std::string& devPath, _space_reference_type_& type, std::string& spacePath);
  static int IsDiskError(const std::string& devPath);
  // The drive is held as an in-use, present member: it carries a known pool's data.
  static int IsDiskDataDetected(const std::string& devPath, _space_reference_type_& type, std::string& spacePath);
  // The entry that holds the drive records it as faulty.
  static int IsDiskFaulty(const std::string& devPath, _space_reference_type_& type, std::string& spacePath);
  static int IsDiskFaulty(const std::string& devPath);

 private:
  template <typename Ask>
  static int AskHolder(const std::string& devPath, _space_reference_type_& type, std::string& spacePath, Ask ask);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
