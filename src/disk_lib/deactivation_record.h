#pragma once
// What a drive deactivation holds while it runs: one durable record per drive, written with
// the holder's pid before the platform takes the drive out of service and removed once the
// spare role, the space table and the system-log entry follow. The holder keeps the drive's
// operation target for as long as the record is its own, so a record whose drive target is
// free was left by a process that died: the next deactivation of the drive or the space
// table's update cycle finishes it.
#include <optional>
#include <string>
#include <vector>

namespace ZELO::QMX::STORAGE_MANAGER {

class DeactivationRecord {
 public:
  static constexpr const char* kDir = "/var/lib/space/drive_deactivation";

  // Records the deactivation of the drive (a device path) by this process, with the drive's
  // count of deactivation log entries. False, logged, when the record could not be written.
  [[nodiscard]] static bool Take(const std::string& drive);
  // The record of the drive, if one is left.
  static std::optional<DeactivationRecord> Find(const std::string& drive);
  // The drives (device paths) that have a record.
  static std::vector<std::string> Drives();

  int Pid() const { return pid_; }
  // The deactivation's system-log entry is not written yet: the drive's log holds no more
  // deactivation entries than before the platform step (or one of the counts is unknown).
  [[nodiscard]] bool LogEntryOwed() const;
  void Drop() const;

 private:
  DeactivationRecord(std::string drive, int pid, int logEntries)
      : drive_(std::move(drive)), pid_(pid), logEntries_(logEntries) {}

  std::string drive_;
  int pid_;
  int logEntries_;  // -1 when the log could not be read
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
