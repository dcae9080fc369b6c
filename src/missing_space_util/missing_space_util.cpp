// Member records of md arrays, and the check of paths read from the table.
#include "missing_space_util/missing_space_util.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "disk_lib/disk_lib.h"
#include "space_table_helper/space_table_helper.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/disk_location.h"
#include "zelo/partition.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Builds the record of one array member, keeps it up to date, and tests the form of paths read
// from the table. A record starts from a live member, from JSON or as a placeholder; the live
// constructor asks the platform about the drive behind the partition, while the JSON one takes
// over what was stored. The live constructor leaves the status flags at their defaults, so
// DecideDevStatus has to follow it. The serial ties a record to its drive, and UpdateDevPath uses
// it to rewrite dev_path, which the superblock readers then use as it stands.
constexpr int kPathBuffer = 4096;
constexpr int kTextBuffer = 32;

using DiskInfoHolder = std::unique_ptr<DISK_INFO, decltype(&DiskInfoFree)>;

// An empty path and a failed parse both give an empty string, so callers cannot tell the two
// apart. "/dev/sda3" stands for the kind of input that gives "/dev/sda".
std::string DrivePathOf(const std::string& devPath) {
  char drive[kPathBuffer] = {0};
  if (devPath.empty() || DiskPartitionNumRemove(devPath.c_str(), drive, sizeof(drive)) < 0) return std::string();
  return drive;
}

}  // namespace

// Only the text is tested, not whether the path exists. With root "/dev/" and a limit of 2,
// "/dev/vg1/lv" yields the parts "vg1" and "lv" and passes; with a limit of 1 the second part
// raises the count to 2 and the path is refused.
bool IsTablePath(const std::string& path, const char* root, int maxComponents) {
  const std::string prefix = root;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  int components = 0;
  size_t start = prefix.size();
  // The comparison includes the end of the path so that a trailing slash is seen: "/dev/md2/" has
  // 9 characters, the second round starts at 9, finds an empty part and refuses the path. Without
  // a trailing slash, start ends up one past the size and the loop stops.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || ++components > maxComponents) return false;
    start = end + 1;
  }
  return components > 0;
}

RaidDevRecord::RaidDevRecord(const _tag_raid_disk_* member) {
  // A null member leaves the defaults, which IsValid refuses because the path is empty.
  if (!member) return;
  dev_path = member->dev_path;
  slot = member->slot;
  loc = Disk::GetDiskLocation(dev_path.c_str(), container_id, disk_order_id);
  const std::string drive = DrivePathOf(dev_path);
  // A fact the platform cannot give stays empty.
  for (auto [key, field] : {std::pair{"model", &model}, std::pair{"serial", &serial}, std::pair{"vendor", &vendor}})
    (void)SpaceTableHelper::ReadDriveFact(drive, key, *field);
  // Only an answer of 1 means SSD; an error counts as not an SSD.
  drive_type = ZELODiskIsSSD(drive.c_str()) == 1 ? 1 : 0;
  drive_protocol_type = ZELODiskScsiProtocolGet(drive.c_str());
  DISK_INFO* raw = nullptr;
  const bool haveRecord = DiskInfoGet(drive.c_str(), &raw) == 1 && raw;
  // The holder takes the pointer whatever the call returned, so a record handed out along with a
  // failure is freed as well.
  DiskInfoHolder record(raw, DiskInfoFree);
  if (haveRecord) {
    // Without a platform record total_size stays 0, IsValid fails, and the array constructor
    // leaves the member out.
    total_size = record->size;
    port_type = (record->container & DISK_CNR_CACHE_CARD) ? "cache" : "normal";
    pci_slot = record->pci_slot;
    cnr_type = record->container;
  }
  char text[kTextBuffer] = {0};
  // This needs cnr_type from the block above; without a platform record it is still 1, an internal
  // bay, and no unit name is asked for. The buffer is shared with the next call, so the name is
  // copied out first.
  if (cnr_type == DISK_CNR_EBOX && ZELODiskLocateHostGet(drive.c_str(), text, sizeof(text), 0) == 0) container_name = text;
  if (haveRecord && ZELODiskMailDiskNameGet(record.get(), text, sizeof(text)) == 0) display_name = text;
}

RaidDevRecord::RaidDevRecord(const Json::Value& value) {
  // A braced list must hold pairs of one type, so the string and int fields have a loop each and
  // fields of other types are read singly.
  for (auto [key, field] : {std::pair{"dev_path", &dev_path}, std::pair{"model", &model}, std::pair{"serial", &serial},
                            std::pair{"vendor", &vendor}, std::pair{"loc", &loc}, std::pair{"display_name", &display_name},
                            std::pair{"port_type", &port_type}, std::pair{"container_name", &container_name}}) {
    JsonRead(value, key, *field);
  }
  for (auto [key, field] : {std::pair{"slot", &slot}, std::pair{"pci_slot", &pci_slot}, std::pair{"cnr_type", &cnr_type},
                            std::pair{"drive_protocol_type", &drive_protocol_type}}) {
    JsonRead(value, key, *field);
  }
  JsonRead(value, "container_id", container_id);
  JsonRead(value, "disk_order_id", disk_order_id);
  JsonRead(value, "missing", missing);
  JsonRead(value, "in_use", in_use);
  JsonRead(value, "failed", failed);
  JsonRead(value, "total_size", total_size);
  const Json::Value* type = JsonMember(value, "drive_type");
  // Testing for a string first matters because asString throws on an array or object. Whatever is
  // not exactly "ssd" becomes 0, the counterpart of the "hdd" that ToJson writes.
  drive_type = type && type->isString() && type->asString() == "ssd" ? 1 : 0;
}

RaidDevRecord RaidDevRecord::Placeholder() {
  // The slot inside stays -1; the key in the array's map is what tells which slot it stands for.
  RaidDevRecord placeholder;
  placeholder.missing = true;
  return placeholder;
}

// The missing flag plays no part: a member whose drive is gone is still valid as long as its
// stored facts are complete.
bool RaidDevRecord::IsValid() const { return !dev_path.empty() && !display_name.empty() && slot >= 0 && total_size != 0; }

Json::Value RaidDevRecord::ToJson() const {
  Json::Value out(Json::objectValue);
  out["dev_path"] = dev_path;
  out["model"] = model;
  out["serial"] = serial;
  out["vendor"] = vendor;
  out["loc"] = loc;
  out["display_name"] = display_name;
  out["slot"] = slot;
  out["container_id"] = container_id;
  out["disk_order_id"] = disk_order_id;
  out["missing"] = missing;
  out["in_use"] = in_use;
  out["failed"] = failed;
  out["total_size"] = static_cast<Json::UInt64>(total_size);
  out["drive_type"] = drive_type == 1 ? "ssd" : "hdd";
  out["drive_protocol_type"] = drive_protocol_type;
  // Written for readers of the table only; the JSON constructor takes the number and does not read
  // this text.
  out["drive_protocol_type_str"] =
      Disk::GetDriveProtocolTypeStr(static_cast<_scsi_disk_scsi_protocol_type>(drive_protocol_type));
  out["port_type"] = port_type;
  out["pci_slot"] = pci_slot;
  out["cnr_type"] = cnr_type;
  out["container_name"] = container_name;
  return out;
}

void RaidDevRecord::DecideDevStatus(int status) {
  struct Decision {
    int status;
    bool inUse, failed, missing;
  };
  // Rebuilding and spare members come out neither in use nor failed nor missing, so they are
  // present but not offered for assembly.
  static constexpr Decision kDecisions[] = {
      {RAID_DISK_NORMAL, true, false, false}, {RAID_DISK_FAILED, false, true, false},
      {RAID_DISK_CRASHED, true, true, false}, {RAID_DISK_REBUILD, false, false, false},
      {RAID_DISK_SPARE, false, false, false}, {kRaidDevAbsent, false, false, true},
  };
  for (const Decision& row : kDecisions) {
    if (row.status != status) continue;
    in_use = row.inUse;
    failed = row.failed;
    missing = row.missing;
    return;
  }
}

std::string RaidDevRecord::GetDiskPath() const { return DrivePathOf(dev_path); }

bool RaidDevRecord::IsReplaceDev() const {
  _tag_raid_sb_ sb{};
  // A superblock that cannot be read counts as not replacing.
  return RAIDSBGet(dev_path.c_str(), &sb) == 1 && sb.role == -2;
}

std::string RaidDevRecord::GetRaidUUIDOnDisk() const {
  _tag_raid_sb_ sb{};
  if (RAIDSBGet(dev_path.c_str(), &sb) < 1) {
    ZLOG(LOG_DEBUG, "Failed to get raid sb from [%s]", dev_path.c_str());
    return std::string();
  }
  // The length is bounded by the field, since a UUID that fills it need not be followed by a
  // terminator.
  return std::string(sb.uuid, strnlen(sb.uuid, sizeof(sb.uuid)));
}

std::string RaidDevRecord::GetL10nNotificationDriveName() const {
  char text[kTextBuffer] = {0};
  // Starting at -1 makes an unknown container type return an empty name, like a failed lookup.
  int result = -1;
  switch (cnr_type) {
    case DISK_CNR_INTERNAL:
      result = ZELOSpaceL10nInternalDriveNameGetByID(disk_order_id, text, sizeof(text));
      if (result < 0) ZLOG(LOG_DEBUG, "Failed to get l10n drive name of internal drive [%s]", dev_path.c_str());
      break;
    case DISK_CNR_EBOX:
      result = ZELOSpaceL10nEboxDriveNameGetByID(disk_order_id, container_name.c_str(), text, sizeof(text));
      if (result < 0) ZLOG(LOG_DEBUG, "Failed to get l10n drive name of ebox drive [%s]", dev_path.c_str());
      break;
    case DISK_CNR_CACHE_CARD:
      result = ZELOSpaceL10nCacheDriveNameGetByID(disk_order_id, pci_slot, text, sizeof(text));
      if (result < 0) ZLOG(LOG_DEBUG, "Failed to get l10n drive name of cache drive [%s]", dev_path.c_str());
      break;
    default: ZLOG(LOG_ERR, "Invalid container type"); break;
  }
  return result < 0 ? std::string() : std::string(text);
}

bool RaidDevRecord::UpdateDevPath(const std::unordered_map<std::string, std::string>& serialToDrive) {
  // The partition number comes from the old path, so it must be read before dev_path changes. If
  // the record says "/dev/sda3" and its serial is now found on "/dev/sdc", partition 3 of
  // "/dev/sdc" is looked up. The assignment comes last, after the steps that can fail.
  const int number = ZELOStorageDiskPartitionNumGet(dev_path.c_str());
  if (number < 0) {
    ZLOG(LOG_DEBUG, "Failed to parse part num for [%s]", dev_path.c_str());
    return false;
  }
  auto drive = serialToDrive.find(serial);
  if (drive == serialToDrive.end()) {
    ZLOG(LOG_DEBUG, "Sereial [%s] not found in the system", serial.c_str());
    return false;
  }
  char path[kPathBuffer] = {0};
  if (ZELODiskDevicePartitionPathGet(drive->second.c_str(), number, path, sizeof(path)) < 0) {
    ZLOG(LOG_ERR, "Failed to get partition path for [%s] with part no [%d]", drive->second.c_str(), number);
    return false;
  }
  dev_path = path;
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
