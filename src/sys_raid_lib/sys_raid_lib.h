#pragma once
// SysRaid: the system RAID arrays of the unit, the root array (partition 1 of every member
// drive) and the swap array (partition 2). It checks a tray configuration, which says drive by
// drive whether the drive is to be a member, brings the arrays in line with it, reports each
// drive's membership, and marks a running synchronisation for other processes.
#include <list>
#include <string>

#include "util/storage_lock.h"
#include "zelo/disk.h"
#include "zelo/raid.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// One tray setting.
struct TRAY_CONF {
  unsigned int disk;  // drive number
  unsigned int unit;  // 0 for the unit's own bays, else the expansion unit
  bool join;          // the drive is to be a member of the system arrays
};

class SysRaid {
 public:
  SysRaid();
  ~SysRaid() = default;

  // On a model with internal bays SyncSystemRaidInternal, else SyncSystemRaidZorvane.
  [[nodiscard]] static bool SyncSystemRaid(std::list<TRAY_CONF> trays);
  // Adds the joining drives, waits for the arrays to rebuild, then removes the leaving ones.
  [[nodiscard]] static bool SyncSystemRaidInternal(std::list<TRAY_CONF> trays);
  // Models without internal bays cannot adjust their system arrays: false.
  [[nodiscard]] static bool SyncSystemRaidZorvane(std::list<TRAY_CONF> trays);
  // Whether the configuration keeps the system arrays on enough drives: three or more, or all
  // the drives considered.
  [[nodiscard]] static bool CheckValidSystemRaid(std::list<TRAY_CONF> trays);
  // The membership text of one drive: "join", "not join", "ssd cache", or "" for a drive this
  // model gives no status.
  [[nodiscard]] bool GetDiskTrayStatus(char* disk, _tag_disk_id_ id, _space_info_* spaces, _tag_raid_for_system_* systemRaid,
                         std::string& status);
  // The first drive of the list with the tray's drive number and unit word.
  [[nodiscard]] static bool SearchDiskInfoList(TRAY_CONF tray, _tag_disk_info_list_* drives, _tag_disk_info_list_** found);
  // False when the platform could not add the drive, or take it out of an array it is in.
  static bool AddDiskIntoSystemRaid(_tag_raid_for_system_ systemRaid, _space_info_* caches, _tag_disk_info_* drive);
  static bool RemoveDiskFromSystemRaid(_tag_raid_for_system_ systemRaid, _tag_disk_info_* drive);
  // The marker "/tmp/system_partition_sync" with the synchronising process's id; its callers
  // write it around a synchronisation.
  static void TouchSync();
  static int TouchSyncDone();

  // The lock that the writers of the system arrays share, held from a configuration's check to
  // the end of its synchronisation: two writers never each let a drive go that the other's
  // check still counted. It waits as long as the other writer takes; Held() is false, with a
  // log line, when it could not be had.
  class WriterLock {
   public:
    WriterLock();
    [[nodiscard]] bool Held() const { return lock_.Held(); }

   private:
    ScopedFileLock lock_;
  };

 private:
  unsigned int maxDisk_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
