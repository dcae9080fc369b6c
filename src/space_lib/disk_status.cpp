// What the drives of spaces say about them: the status word of one drive in the drive list and
// the UI labels of drives.
#include <cstdio>
#include <memory>
#include <string>

#include "space_lib/space_lib.h"
#include "space_table_helper/space_table_helper.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk.h"
#include "zelo/disk_init.h"
#include "zelo/raid.h"
#include "zelo/webutils.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Bits of the platform's drive-status word that the status code reads.
constexpr int kActiveMember = 1;
constexpr int kOtherMember = 2;
constexpr int kSystem = 4;
constexpr int kBit8 = 8;
constexpr int kBit16 = 16;
constexpr int kBit32 = 32;
constexpr int kBit128 = 128;

// The drive name of the per-drive cache path ("/dev/%s" of the drive path); empty for a path
// that does not start with "/dev/", and for one whose rest is no drive name (it would lead
// out of the cache directory).
std::string CacheDriveName(const char* drive) {
  char name[4096] = {};
  if (std::sscanf(drive, "/dev/%4095s", name) != 1 || !IsDriveName(name)) return std::string();
  return name;
}

// Without a drive name there is no drive's file to read: the directory's own "perf_test" is
// no drive's.
bool IsMd1Removed(const char* drive) {
  const std::string name = CacheDriveName(drive);
  if (name.empty()) return false;
  char file[4096];
  std::snprintf(file, sizeof(file), "%s/%s/%s", "/run/zelostorage/disks/", name.c_str(), "perf_test");
  return QLIBCFileCheckKeyValue(file, "md1Remove", "yes", 0) == 1;
}

int StatusCode(const char* drive, const _space_info_* space, int bits, _space_reference_type_ type, bool detected) {
  const int inUse = detected ? 12 : 8;
  if (bits & kBit32) return 13;
  if (bits & kBit16) return 7;
  if (bits & kOtherMember) return 9;
  if (type == SPACE_REF_SSD_CACHE) return (bits & kActiveMember) ? inUse : 6;
  if (!(bits & (kBit8 | kBit128))) {
    if (bits & kActiveMember) return inUse;
    return (bits & kSystem) ? 5 : 6;
  }
  if (Space::IsDiskOnFSManageSpace(drive, space) || IsMd1Removed(drive)) return 8;
  return (bits & kBit8) ? 10 : 14;
}

std::string StatusWord(int code) {
  char word[32] = {};
  if (ZELODiskSpaceStatusKeyTransfer(code, word, sizeof(word)) < 0)
    ZLOG(LOG_ERR, "Failed to tranfer key with status %d, errno 0x%X", code, QLIBCErrGet());
  return word;
}

}  // namespace

namespace {

// What the space table records of a drive no space uses: a faulty drive counts as another
// member of its entry, one that carries the entry's data as an active member.
void AddTableRecord(const char* disk, int& bits, _space_reference_type_& type, std::string& path, bool& detected) {
  _space_reference_type_ tableType = SPACE_REF_NONE;
  std::string tablePath;
  if (SpaceTableHelper::IsDiskFaulty(disk, tableType, tablePath) == 1) {
    bits |= kOtherMember;
    type = tableType;
    path = tablePath;
  } else if (SpaceTableHelper::IsDiskDataDetected(disk, tableType, tablePath) == 1) {
    bits |= kActiveMember;
    type = tableType;
    path = tablePath;
    detected = true;
  }
}

bool StatusOf(const char* disk, const _space_info_* space, const _space_disk_status_query_& query,
              std::string& usedBy, std::string& status) {
  _space_disk_status_ result{};
  if (ZELOSpaceDiskStatusGet(&query, &result) < 0) {
    ZLOG(LOG_ERR, "Failed to get disk status: [%s]", disk);
    return false;
  }
  std::string path = result.space_path;
  _space_reference_type_ type = result.ref_type;
  int bits = result.status;
  bool detected = false;
  if (path.empty()) AddTableRecord(disk, bits, type, path, detected);
  std::string user;
  if (bits & (kActiveMember | kOtherMember)) {
    user = space && space->dev_type == SPACE_DEV_BASIC
               ? STORAGE_WEBUTILS::Volume::ToUISpaceID(type, space->reference_path)
               : STORAGE_WEBUTILS::Volume::ToUISpaceID(type, path.c_str());
  }
  if (user.empty()) user = Space::GetSpaceIDFromDiskWaitingQueue(disk);
  if ((bits & kSystem) && QLIBCSupportIsolatedDiskSystem() == 1) user = "system";
  const std::string word = StatusWord(StatusCode(disk, space, bits, type, detected));
  usedBy = user;
  status = word;
  return true;
}

bool IsNullDrive(const char* disk, std::string& usedBy, std::string& status) {
  if (disk) return false;
  status = "not_install";
  usedBy.clear();
  return true;
}

}  // namespace

bool Space::GetDiskStatus(const char* disk, const _space_info_* space, const _tag_raid_for_system_* systemRaid,
                          std::string& usedBy, std::string& status) {
  if (IsNullDrive(disk, usedBy, status)) return true;
  const _space_disk_status_query_ query{disk, QLIBCSupportRAID() ? systemRaid : nullptr, space};
  return StatusOf(disk, space, query, usedBy, status);
}

// A drive that none of the listing's spaces holds is asked about against a space of no arrays:
// the platform reports its own bits of it without walking every space for its members.
bool Space::GetListedDiskStatus(const char* disk, const _space_info_* space, const _tag_raid_for_system_* systemRaid,
                                std::string& usedBy, std::string& status) {
  if (IsNullDrive(disk, usedBy, status)) return true;
  static const _space_info_ kNoSpace{};
  const _space_disk_status_query_ query{disk, QLIBCSupportRAID() ? systemRaid : nullptr, space ? space : &kNoSpace};
  return StatusOf(disk, space, query, usedBy, status);
}

void Space::ToJsonDiskStr(const _tag_disk_id_& disk, std::string& label, Json::Value& container) {
  StringBundle& texts = util_.GetString();
  char text[256] = {};
  switch (disk.port) {
    case DISK_KIND_BAY:
      container["str"] = util_.GetZeloConf().Def("upnpmodelname", "");
      container["type"] = "internal";
      std::snprintf(text, sizeof(text), "%s %d", texts.Text("volume_disk", "").c_str(), disk.number);
      break;
    case DISK_KIND_EBOX:
      container["str"] = texts.Text("volume_expansion", "");
      container["type"] = "ebox";
      std::snprintf(text, sizeof(text), "%s %d (%s)", texts.Text("volume_disk", "").c_str(), disk.number,
                    texts.Text("volume_expansion", "").c_str());
      break;
    default:
      ZLOG(LOG_ERR, "bad container: %d", disk.port);
      break;
  }
  label = text;
}

void Space::ToJsonRAIDSystemDiskGet(std::string& text) {
  _tag_disk_info_list_* drives = nullptr;
  const unsigned int kinds = 1;
  if (DiskInfoEnum(&kinds, &drives) < 0) {
    ZLOG(LOG_ERR, "failed to enum disk info");
    return;
  }
  std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)> holder(drives, DiskInfoEnumFree);
  _tag_raid_system_ system{};
  if (QLIBCSupportRAID() && RAIDSystemGet(&system) < 0) ZLOG(LOG_ERR, "Failed to get system RAID");
  for (const _tag_disk_info_list_* item = drives; item; item = item->next) {
    int inRoot = 0, inSwap = 0;
    if (ZELOSpaceDiskCheckSystemStatus(item->disk->name, 0, &inRoot, &inSwap) <= 0 || inRoot != 1 || inSwap != 1)
      continue;
    std::string label;
    Json::Value container;
    ToJsonDiskStr(item->disk->id, label, container);
    text += ", " + label;
  }
  if (text.size() > 2) text.erase(0, 2);
  RAIDSystemFree(&system);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
