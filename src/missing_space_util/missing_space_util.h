#pragma once
// The records a space-table entry is made of: each md array of a space with its member slots
// (RaidInfoRecord, RaidDevRecord), its volumes and block LUNs with the SSD cache that serves
// each (VolumeRecord, BlkLunRecord), and its volume group (LVMVgRecord). Each is built from the
// platform's record of the live object or from its JSON form in the table file, and gives back
// the platform's resources of the object when its entry is dropped for good.
//
// A drive is known by its serial number: device paths and locations are refreshed from the
// serials of the drives present (RaidDevRecord::UpdateDevPath, RaidInfoRecord::UpdateMissingDev).
#include <json/json.h>

#include <map>
#include <string>
#include <unordered_map>

#include "zelo/raid.h"
#include "zelo/raid_assemble.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Member status bits the platform reports beyond its member states: the member is absent.
constexpr int kRaidDevAbsent = 32;
// Estimated states of an array (RaidInfoRecord::GetEstimatedStatus).
constexpr int kRaidNormal = 1;
constexpr int kRaidDegraded = 2;
constexpr int kRaidCrashed = 4;

// True for a path read from the table that may be handed to the platform or a program as what
// it claims to be: root ("/dev/" or "/") followed by 1 to maxComponents components, none empty,
// "." or "..". Anything else in the file is refused, whatever wrote it.
[[nodiscard]] bool IsTablePath(const std::string& path, const char* root, int maxComponents);

// One member slot of an md array.
struct RaidDevRecord {
  RaidDevRecord() = default;
  // A member of a live array (its status is applied by the array record).
  explicit RaidDevRecord(const _tag_raid_disk_* member);
  explicit RaidDevRecord(const Json::Value& value);
  // The record of a slot whose member is not known: missing, and never valid.
  static RaidDevRecord Placeholder();

  [[nodiscard]] bool IsValid() const;
  Json::Value ToJson() const;
  [[nodiscard]] bool IsInUseDev() const { return in_use; }
  // Failed and not in use: a member in platform status 4 (in use and failed) is not.
  [[nodiscard]] bool IsFailedDev() const { return failed && !in_use; }
  // Sets in_use, failed and missing from a platform member status; other values change nothing.
  void DecideDevStatus(int status);
  // dev_path without its partition number; empty for an empty dev_path.
  std::string GetDiskPath() const;
  // The partition is replacing a member (its superblock's role is -2).
  [[nodiscard]] bool IsReplaceDev() const;
  // The array UUID of the superblock on dev_path; empty when it cannot be read.
  std::string GetRaidUUIDOnDisk() const;
  // The drive's localised name for notifications; empty when the platform has none.
  std::string GetL10nNotificationDriveName() const;
  // Points dev_path at the same partition of the drive that carries serial now. False, dev_path
  // unchanged, when the drive is absent or a step fails.
  [[nodiscard]] bool UpdateDevPath(const std::unordered_map<std::string, std::string>& serialToDrive);

  std::string dev_path;
  std::string model;
  std::string serial;
  std::string vendor;
  std::string loc;  // "<unit>-<bay>"
  std::string display_name;
  std::string port_type;       // "cache" or "normal"
  std::string container_name;  // the expansion unit's text
  int slot = -1;
  int pci_slot = -1;
  unsigned int container_id = 0;
  unsigned int disk_order_id = 0;
  bool missing = false;
  bool in_use = false;
  bool failed = false;
  unsigned long long total_size = 0;
  int drive_type = 0;  // 1 SSD
  int drive_protocol_type = 0;
  int cnr_type = 1;  // 1 internal bay, 2 expansion unit, 32 add-in cache card
};

// One md array of a space with a record for every member slot.
struct RaidInfoRecord {
  RaidInfoRecord() = default;
  // The live array; its members' statuses decide their flags and the array's crash state.
  explicit RaidInfoRecord(const _tag_raid_info_* raid);
  // The stored array; raid_status reads 4 and crashed_reason 0.
  explicit RaidInfoRecord(const Json::Value& value);

  [[nodiscard]] bool IsValid() const;
  Json::Value ToJson() const;
  // A placeholder in every slot 0 .. designed_disk_cnt - 1.
  void InitRaidDev();
  // Carries over, into this record of the live array, what the stored record of the same
  // array knew: its whole state when this one is invalid, else stored in-use marks of a crashed
  // array, stored failures, and the members of slots the live array lost.
  void Merge(const RaidInfoRecord& stored);
  // Refreshes every member's device path and missing flag from the drives present.
  void UpdateMissingDev();
  // Clears the location of members whose location another drive occupies now.
  void ClearRepeatedLocation(const std::map<std::string, std::string>& locationToSerial);
  // kRaidNormal, kRaidDegraded or kRaidCrashed: what the members at hand would assemble into.
  int GetEstimatedStatus() const;
  [[nodiscard]] bool CanOnlineAssemble() const;
  // The live array crashed because it lost members.
  [[nodiscard]] bool IsDiskLostCrashed() const;
  // Gives back the array's resource and clears its members' faulty flags.
  [[nodiscard]] bool Release() const;

  std::string uuid;
  std::string md_path;
  _tag_raid_type_ level = RAID_TYPE_5;
  int raid_status = kRaidCrashed;  // not stored
  int crashed_reason = 0;          // not stored; 1 members lost
  int designed_disk_cnt = -1;
  bool assembled = false;
  std::map<unsigned int, RaidDevRecord> devs;

 private:
  void DecideCrash(int working);
  [[nodiscard]] bool IsPairLost() const;
  void MergeLostSlot(const RaidInfoRecord& stored, unsigned int slot, RaidDevRecord old);
};

// The platform's assemble object of the record's members that are in use and present, each
// device once; null for an invalid record. The caller frees it with SpaceCtrlRAIDObjFree.
_tag_RAID_ASSEMBLE_OBJ_* ToRaidAssembleObj(const RaidInfoRecord& record);

// Base of the records of a space's consumers (volumes, block LUNs): the UUID that pairs a live
// and a stored record, and the SSD cache that serves it.
class ReferenceRecord {
 public:
  struct CacheInfoRecord {
    CacheInfoRecord() = default;
    // The stored binding; the platform's cache configuration decides the mode when it knows
    // the cache.
    explicit CacheInfoRecord(const Json::Value& value);
    Json::Value ToJson() const;
    // No cache (mode 3), or a complete binding.
    [[nodiscard]] bool IsValid() const;

    int cache_mode = 3;  // FlashCacheWriteType; 3 no cache
    std::string cache_space_path;
    std::string cache_uuid;  // the SSD-cache space's UUID
    std::string cache_id;
  };

  ReferenceRecord() = default;
  // UUID and cache binding of a live space.
  explicit ReferenceRecord(const _space_info_* space);
  ReferenceRecord(const ReferenceRecord&) = default;
  ReferenceRecord& operator=(const ReferenceRecord&) = default;
  ReferenceRecord(ReferenceRecord&&) = default;
  ReferenceRecord& operator=(ReferenceRecord&&) = default;
  virtual ~ReferenceRecord() = default;

  [[nodiscard]] virtual bool IsValid() const = 0;
  virtual Json::Value ToJson() const = 0;
  [[nodiscard]] virtual bool Release() const = 0;

  [[nodiscard]] bool HasCache() const;
  std::string GetCacheUUID() const { return cache_info.cache_uuid; }
  // Keeps, in this live record, the stored cache binding when the live one is unusable.
  void Merge(const ReferenceRecord& stored);

  std::string uuid;
  CacheInfoRecord cache_info;

 protected:
  // Reads "uuid" and the binding "cache_info" (none without it) of a stored record.
  void ReadStored(const Json::Value& value);
};

class VolumeRecord : public ReferenceRecord {
 public:
  VolumeRecord() = default;
  explicit VolumeRecord(const _space_info_* space);
  explicit VolumeRecord(const Json::Value& value);
  VolumeRecord(const VolumeRecord&) = default;
  VolumeRecord& operator=(const VolumeRecord&) = default;
  VolumeRecord(VolumeRecord&&) = default;
  VolumeRecord& operator=(VolumeRecord&&) = default;

  [[nodiscard]] bool IsValid() const override;
  Json::Value ToJson() const override;
  // Removes the volume's configuration and advisor history and gives back its resource id.
  [[nodiscard]] bool Release() const override;

  std::string mnt_path;
  std::string id;
  std::string dev_path;
  std::string fs_uuid;
};

class BlkLunRecord : public ReferenceRecord {
 public:
  BlkLunRecord() = default;
  explicit BlkLunRecord(const _space_info_* space);
  explicit BlkLunRecord(const Json::Value& value);
  BlkLunRecord(const BlkLunRecord&) = default;
  BlkLunRecord& operator=(const BlkLunRecord&) = default;
  BlkLunRecord(BlkLunRecord&&) = default;
  BlkLunRecord& operator=(BlkLunRecord&&) = default;

  [[nodiscard]] bool IsValid() const override;
  Json::Value ToJson() const override;
  [[nodiscard]] bool Release() const override { return true; }

  std::string lun_id;
  std::string dev_path;
};

struct LVMVgRecord {
  LVMVgRecord() = default;
  explicit LVMVgRecord(const _lvm_vg_info_* vg);
  explicit LVMVgRecord(const Json::Value& value);

  [[nodiscard]] bool IsValid() const;
  Json::Value ToJson() const;
  // True without a volume group; else gives back its resource and removes what is left at its
  // path.
  [[nodiscard]] bool Release() const;

  std::string vg_path;
  std::string vg_uuid;
  int designed_pv_cnt = -1;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
