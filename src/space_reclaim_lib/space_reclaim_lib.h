#pragma once
// Space reclamation: the Btrfs cleaner of every volume removes deleted subvolumes only in the
// hours of the week a schedule allows, unless the user put it off for a while.
//   ReclaimSchedule     the weekly schedule and the delay, evaluated for one moment
//   SpaceReclaimConfig  the stored settings: a persistent file and its run-time copy
//   SpaceReclaim        the run state, the cleaner switches, and the volume daemon's signals
#include <json/json.h>

#include <ctime>
#include <functional>
#include <string>

namespace ZELO::QMX::STORAGE_MANAGER {

// Why reclaiming may or may not run (GetReasonString gives the text).
enum : int {
  RECLAIM_REASON_NONE = 0,
  RECLAIM_REASON_SLOT_ENABLE = -1,
  RECLAIM_REASON_SLOT_DISABLE = -2,
  RECLAIM_REASON_DELAYED = -3,
  RECLAIM_REASON_CONFLICT = -4,
};

class ReclaimSchedule {
 public:
  // Hours of a week, one table character each: index weekday * 24 + hour, Sunday first.
  static constexpr size_t kTableLength = 168;

  ReclaimSchedule() = default;
  // The settings document (SpaceReclaimConfig's) evaluated at time.
  ReclaimSchedule(const Json::Value& config, long time);

  [[nodiscard]] bool GetScheduleSlotRunnable(int day, int hour, bool& runnable) const;
  // Not runnable while a delay is in force, else as the slot of the local hour says.
  [[nodiscard]] bool GetCurrentRunnable(bool& runnable, int& reason) const;
  // The local time as asctime writes it, without its newline.
  [[nodiscard]] static bool TimeToLocalDateString(const long& time, std::string& text);
  static std::string GetReasonString(int code);

 private:
  std::string table_;
  long long delayEndTime_ = -1;
  time_t time_ = -1;
};

// A JSON document in files, changed by read-merge-write under a lock. Derived classes give the
// storage and the lock.
class SpaceReclaimJsonFile {
 public:
  [[nodiscard]] virtual bool ReadConfig(Json::Value& document) = 0;
  [[nodiscard]] virtual bool WriteConfig(Json::Value& document) = 0;
  // A lock id, negative on failure.
  virtual int LockConfig() = 0;
  virtual void UnlockConfig(int id) = 0;

  // Merges the top-level members of values into the stored document, under the lock.
  [[nodiscard]] bool WriteValues(const Json::Value& values);

  [[nodiscard]] static bool CheckOrCreateDir(const std::string& dir);
  // Replaces the file (a system path) atomically and durably; its directory is made if missing.
  [[nodiscard]] static bool WriteJsonToFile(const Json::Value& document, const std::string& path);
  // Every top-level member of source replaces the target's member of that name.
  static void UpdateJsonValues(Json::Value& target, const Json::Value& source);

 protected:
  // Never deleted through the base: objects live on their user's stack.
  ~SpaceReclaimJsonFile() = default;
};

class SpaceReclaimConfig final : public SpaceReclaimJsonFile {
 public:
  static constexpr const char* kConfigFile = "/var/lib/space/space_reclaim.conf";
  static constexpr const char* kConfCacheFile = "/run/zelostorage/space_reclaim.conf.cache";
  static constexpr int kConfigLock = 2048;
  static constexpr int kConfigLockWait = 20;

  SpaceReclaimConfig() = default;

  // The run-time copy when it is well-formed, else the persistent file (copied into the
  // run-time copy), else the defaults written to both.
  [[nodiscard]] bool ReadConfig(Json::Value& document) override;
  // The run-time copy, and the persistent file unless only a delay is being set.
  [[nodiscard]] bool WriteConfig(Json::Value& document) override;
  int LockConfig() override;
  void UnlockConfig(int id) override;

  [[nodiscard]] bool GetConfig(Json::Value& document);
  [[nodiscard]] bool GetSchedule(std::string& table, std::string& option);
  [[nodiscard]] bool GetDelayEndTime(long long& time);
  [[nodiscard]] bool SetSchedule(const std::string& table, const std::string& option);
  // Reaches the run-time copy only: a delay does not outlive a restart.
  [[nodiscard]] bool SetDelayEndTime(long long time);

  [[nodiscard]] static bool ReadConfCache(Json::Value& document);
  [[nodiscard]] static bool UpdateConfCache(const Json::Value& document);
  [[nodiscard]] static bool GenDefaultConfigFile(Json::Value& document);
  [[nodiscard]] static bool CorrectOnDiskConfigFile(Json::Value& document);
  // Corrects the persistent file, ends any delay and rebuilds the run-time copy from it.
  [[nodiscard]] static bool InitConfigFile();

  [[nodiscard]] static bool CheckConfigFormat(const Json::Value& document);
  [[nodiscard]] static bool CheckScheduleFormat(const Json::Value& document);
  [[nodiscard]] static bool CheckDelayEndTime(const Json::Value& document);
  [[nodiscard]] static bool CheckScheduleTableFormat(const std::string& table);
  [[nodiscard]] static bool CheckScheduleOption(const std::string& option);

 private:
  // Replaces a run-time copy that this read found damaged, under the lock; false when the copy
  // could not be written.
  [[nodiscard]] bool RebuildConfCacheLocked(Json::Value& document);

  bool writePersistent_ = true;
  int heldLock_ = -1;  // the lock id while this object holds the lock
};

class SpaceReclaim {
 public:
  static constexpr const char* kDaemonPidFile = "/run/zelostgvolumed.pid";
  static constexpr const char* kDaemonName = "zelostgd-volume";

  [[nodiscard]] static bool GetRunnable(long now, bool& runnable, int& reason);
  static void DecideRunState(int remaining, long long delayEndTime, long now, bool cleanerOn, std::string& state);
  // {"state", "num_subvolume_remain", "delay_end_time"}
  [[nodiscard]] static bool GetStatus(Json::Value& status);
  [[nodiscard]] static bool GetState(std::string& state);
  // Deleted subvolumes of a Btrfs volume that its cleaner has still to remove.
  [[nodiscard]] static bool GetNumSubvolumeRemain(const std::string& volumePath, int& count);
  static void GetNumSubvolumeRemainAll(int& total);
  // Asks the daemon to count the remaining subvolumes again.
  [[nodiscard]] static bool CheckNumSubvolumeRemain();
  [[nodiscard]] static bool GetSnapshotCleanerSwitchPath(const char* volumePath, char* buffer, unsigned long size);
  [[nodiscard]] static bool SetBtrfsSnapshotCleanerSwitch(bool on, const std::string& volumePath);
  [[nodiscard]] static bool GetBtrfsSnapshotCleanerSwitch(const std::string& volumePath, bool& on);
  // on: some Btrfs volume's cleaner is on.
  [[nodiscard]] static bool GetReclaimSwitch(bool& on);
  // Every Btrfs volume's cleaner; without force only as the schedule allows now.
  [[nodiscard]] static bool SetReclaimSwitch(bool on, bool force, int& reason);
  [[nodiscard]] static bool SetSchedule(const std::string& table, const std::string& option);
  [[nodiscard]] static bool Delay(int seconds);
  [[nodiscard]] static bool CancelDelay();
  [[nodiscard]] static bool SendSignalToDaemon(int signal);

 private:
  // Visits the mount path of every volume until visit returns false. False when a volume's path
  // could not be had or the volumes could not be listed.
  static bool WalkVolumes(const std::function<bool(const std::string&)>& visit);
  static bool IsBtrfs(const std::string& volumePath);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
