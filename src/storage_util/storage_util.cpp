/*
 * Turns the platform's storage state into what the web UI and other processes read, and writes
 * some settings back. A progress begin clears dead builders' records, fills a new one in progress_
 * and writes it; updates rewrite it and the end removes its file. The text and drive helpers are
 * static and keep no state of their own. The configuration readers load a settings section into a
 * hash, check its keys and then fill the JSON; the scrubbing setter handles the spaces first, then
 * the section, then the configuration update. Lists and hashes from the platform sit in owning
 * holders, so early returns free them.
 */
#include "storage_util/storage_util.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/request_value.h"
#include "util/space_info_holder.h"
#include "zelo/buildfile.h"
#include "zelo/disk.h"
#include "zelo/fs.h"
#include "zelo/partition.h"
#include "zelo/storage_core.h"
#include "zelo/volume.h"
#include "zelo/webutils.h"

namespace ZELO::QMX::STORAGE_MANAGER {

_space_build_obj_* gpProgress = nullptr;

StorageUtil::StorageUtil() : strings_("volume", "common", "disk_info", nullptr, nullptr, nullptr) {
  supportRAID_ = QLIBCSupportRAID() == 1;
  supportEBox_ = SupportEBox() == 1;
  // A failure here is logged and construction goes on, so the holder still gets a usable progress
  // record and settings reader.
  if (PartitionLayoutGet(&partitionVersion_) < 0) ZLOG(LOG_ERR, "Failed to get partition layout");
}

StorageUtil::~StorageUtil() { ZELOSpaceBuildFileObjFree(progress_); }

bool StorageUtil::IsSupportRAID() { return supportRAID_; }
bool StorageUtil::IsSupportEBox() { return supportEBox_; }
ZeloConf& StorageUtil::GetZeloConf() { return conf_; }
StringBundle& StorageUtil::GetString() { return strings_; }
int StorageUtil::GetPartitionVersion() { return partitionVersion_; }
_space_build_obj_* StorageUtil::GetProgressRecord() { return progress_; }

namespace {

// Copies text into a fixed field of the progress record, truncated and always terminated.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // The limit leaves room for the terminator written below: with N = 4, "sda5" is stored as "sda".
  std::strncpy(field, text.c_str(), N - 1);
  field[N - 1] = '\0';
}

// Appends without looking for duplicates, and updates the caller's pointer in case a push moves
// the list.
void AppendAll(QLIBSZLIST*& target, const QLIBSZLIST* source) {
  for (int i = 0; i < QLIBCSzListCount(source); ++i) QLIBCSzListPush(&target, QLIBCSzListGet(source, i));
}

// A record of a creation or a cancel whose process is gone: nobody ends it, and no restore
// takes such a build over.
bool IsDeadBuildersRecord(const _space_build_obj_* record) {
  const int task = record->building_task;
  const bool creating = task == SPACE_TASK_CREATE || task == SPACE_TASK_ALLOCATE || task == SPACE_TASK_DEPLOY ||
                        task == SPACE_TASK_CANCEL;
  char name[32] = "";
  // A failed name lookup is the sign that the process is gone. The pid test comes first so that a
  // record without a real process number is left alone, as is a record of any task not listed
  // above.
  return creating && record->pid > 0 && QLIBCProcNameGet(record->pid, name, sizeof(name)) < 0;
}

// Removes the progress records that killed creations and cancels left behind.
void RemoveDeadBuildersRecords() {
  _space_build_obj_* records = nullptr;
  const int count = ZELOSpaceBuildFileGet(&records);
  // The head is held before the count is looked at, so the list is freed even when the call
  // reports an error.
  std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)> held(records, ZELOSpaceBuildFileObjFree);
  for (_space_build_obj_* record = count > 0 ? records : nullptr; record; record = record->next) {
    if (!IsDeadBuildersRecord(record)) continue;
    ZLOG(LOG_WARNING, "removing the progress record of process %d, which is gone", record->pid);
    // The loop reads record->next after this call, so the removal must leave the record itself
    // allocated; the holder frees the list at the end.
    ZELOSpaceBuildFileRemove(record);
  }
}

}  // namespace

bool StorageUtil::StartProgressRecord(_space_building_task_ task, _space_building_step_ step,
                                      _space_reference_type_ refType, const std::string& path,
                                      _space_multi_diskgroup_input_* groups, int value) {
  ZELOSpaceBuildFileObjFree(progress_);  // its build file stays in place
  // Runs at each begin, even when the allocation below then fails, so leftovers last no longer
  // than until the next operation starts.
  RemoveDeadBuildersRecords();
  progress_ = ZELOSpaceBuildFileObjAlloc();
  if (!progress_) return false;
  CopyText(progress_->path, path);
  // This number is what IsDeadBuildersRecord later tests, so it must be that of the process doing
  // the work.
  progress_->pid = getpid();
  progress_->ref_type = refType;
  progress_->building_step = step;
  progress_->building_task = task;
  progress_->status = value;
  // The groups are not copied here; they must stay valid while the record refers to them.
  progress_->disk_groups = groups;
  return true;
}

// A space being created has no pool yet. When no space has the path, the platform receives no
// record and the field stays empty: the begin goes on.
void StorageUtil::FillPoolReuseId(_space_reference_type_ refType, const std::string& lookupPath) {
  Space space(refType, lookupPath);
  // The id is written directly into the record's field, bounded by its size, so nothing from the
  // temporary Space object is kept.
  ZELOSpaceStoagePoolReuseIDGet(space.GetCurrent(), progress_->reuse_id, sizeof(progress_->reuse_id));
}

// Chooses the reuse id: one given by the caller wins, otherwise it is looked up by path, except
// for SPACE_TASK_CREATE, where the field stays as allocated. So SPACE_TASK_DEPLOY with an empty
// reuseId does a lookup, and with "abc" it does not. Call it only after StartProgressRecord
// returned true, because progress_ is used unchecked.
void StorageUtil::FillProgressPaths(_space_building_task_ task, _space_reference_type_ refType,
                                    const std::string& lookupPath, const std::string& reuseId,
                                    const std::string& secondPath, QLIBSZLIST* drives) {
  if (!reuseId.empty()) {
    CopyText(progress_->reuse_id, reuseId);
  } else if (task != SPACE_TASK_CREATE) {
    FillPoolReuseId(refType, lookupPath);
  }
  if (!secondPath.empty()) CopyText(progress_->second_path, secondPath);
  AppendAll(progress_->drives, drives);
  AppendAll(progress_->devices, drives);
}

void StorageUtil::ProgressBegin(_space_building_task_ task, _space_building_step_ step, _space_dev_type_ devType,
                                _space_reference_type_ refType, _tag_raid_type_ raidType, QLIBSZLIST* drives,
                                std::string path, std::string referencePath, std::string reuseId,
                                std::string secondPath, _space_multi_diskgroup_input_* groups, int value) {
  if (!StartProgressRecord(task, step, refType, path, groups, value)) return;
  progress_->dev_type = devType;
  progress_->raid_type = raidType;
  if (!referencePath.empty()) CopyText(progress_->reference_path, referencePath);
  // This overload looks the pool up by the reference path; the other one, which has no reference
  // path, uses the path itself.
  FillProgressPaths(task, refType, referencePath, reuseId, secondPath, drives);
  // The file is written once, after the fields are filled, so a reader does not find a half-filled
  // record.
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressBegin(_space_building_task_ task, _space_building_step_ step, _space_reference_type_ refType,
                                std::string path, QLIBSZLIST* drives, int value, std::string reuseId,
                                std::string secondPath, QLIBSZLIST* devices, _space_multi_diskgroup_input_* groups) {
  if (!StartProgressRecord(task, step, refType, path, groups, value)) return;
  FillProgressPaths(task, refType, path, reuseId, secondPath, drives);
  // These follow the drives that FillProgressPaths has already put in the list.
  AppendAll(progress_->devices, devices);
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressUpdate(_space_building_step_ step, QLIBSZLIST* devices) {
  // A null list leaves the step unchanged too: this overload changes both or nothing.
  if (!progress_ || !devices) return;
  progress_->building_step = step;
  QLIBCSzListRemoveAll(progress_->devices);
  // Fills the list just emptied, which is why the argument must be a different list from
  // progress_->devices.
  QLIBCSzListOr(&progress_->devices, devices, 0);
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressUpdate(_space_building_step_ step, std::string text) {
  // The step and text are handed to the platform's update; this method sets neither in the record
  // itself.
  if (progress_) ZELOSpaceBuildFileUpdate(step, text.c_str(), progress_);
}

void StorageUtil::ProgressUpdate(_space_building_step_ step, int value) {
  if (!progress_) return;
  // Negative values leave the status alone, so a caller can move to another step without knowing
  // the current value: status 70 and a call with -1 stay at 70.
  if (value >= 0) progress_->status = value;
  ZELOSpaceBuildFileUpdate(step, nullptr, progress_);
}

void StorageUtil::ProgressStepCountSet(int finished, int total) {
  if (!progress_) return;
  progress_->finished_steps = finished;
  progress_->total_steps = total;
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressEnd(int value) {
  if (!progress_) return;
  if (value >= 0) progress_->status = value;
  // The final step and status are written before the file goes away. The record stays in memory,
  // so GetProgressRecord still returns it until the next begin or destruction.
  ZELOSpaceBuildFileUpdate(SPACE_STEP_END, nullptr, progress_);
  ZELOSpaceBuildFileRemove(progress_);
}

// ---- texts and ids ----

namespace {

using ListPtr = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;
using HashPtr = std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)>;

// A failed allocation gives an empty holder, which callers must test before use.
ListPtr NewList(int capacity) { return ListPtr(QLIBCSzListAlloc(capacity), QLIBCSzListFree); }
HashPtr NewHash(int capacity) { return HashPtr(QLIBCHashAlloc(capacity), QLIBCHashFree); }

std::string JoinList(const QLIBSZLIST* list) {
  std::string joined;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) {
    const char* item = QLIBCSzListGet(list, i);
    // The comma depends on the position and not on the item, so a null entry keeps its place:
    // "sda", null, "sdb" gives "sda,,sdb". An empty list gives "".
    if (i > 0) joined += ",";
    if (item) joined += item;
  }
  return joined;
}

// Where long is wider than int, a plain cast could change the value or its sign; 3000000000
// becomes 2147483647 here instead.
int ClampToInt(long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// A decimal number as the settings files hold it; 0 when the text holds none.
long long DecimalOf(const char* text) { return text ? std::strtoll(text, nullptr, 10) : 0; }

}  // namespace

std::string StorageUtil::ToUISpaceID(const _space_info_* space) {
  return ZELO::QMX::STORAGE_WEBUTILS::Volume::ToUISpaceID(space);
}

std::string StorageUtil::ToUISpaceID(_space_reference_type_ type, const char* path) {
  return ZELO::QMX::STORAGE_WEBUTILS::Volume::ToUISpaceID(type, path);
}

// Returns the first number in an id: "volume_12" gives 12, found at index 7. A minus sign is
// passed over like any other character, so "pool-3" gives 3. Null and ids without digits give 0,
// and huge numbers are clamped to the int range.
int StorageUtil::ToUISpaceNumID(const char* id) {
  if (!id) return 0;
  constexpr int kScanned = 128;
  for (int i = 0; i < kScanned; ++i) {
    if (id[i] == '\0') return 0;
    if (id[i] >= '0' && id[i] <= '9') return ClampToInt(std::strtol(id + i, nullptr, 10));
  }
  // Reached only when the first 128 characters hold neither a digit nor the end, so reading at
  // index 128 is still within the string. The number must begin there, after optional blanks or a
  // sign, or the result is 0.
  return ClampToInt(std::strtol(id + kScanned, nullptr, 10));
}

std::string StorageUtil::CtnTypeToStr(_space_container_type_ type) {
  switch (type) {
    case SPACE_CTN_INTERNAL: return "internal";
    case SPACE_CTN_EBOX: return "ebox";
    case SPACE_CTN_CROSS: return "cross";
    default: return "unknown";
  }
}

std::string StorageUtil::GetRaidLevelStr(_tag_raid_type_ level) {
  switch (level) {
    case RAID_TYPE_0: return "raid_0";
    case RAID_TYPE_1: return "raid_1";
    case RAID_TYPE_5: return "raid_5";
    case RAID_TYPE_6: return "raid_6";
    case RAID_TYPE_10: return "raid_10";
    case RAID_TYPE_LINEAR: return "raid_linear";
    case RAID_TYPE_K6: return "raid_k6";
    default: return "";
  }
}

// Unlike the overload by level, this one can tell special layouts apart because it sees the
// array's designed size and members.
std::string StorageUtil::GetRaidLevelStr(const _tag_raid_info_* raid) {
  if (!raid) return "";
  // A RAID 1 designed for one drive mirrors nothing and is shown as basic. The designed count
  // decides, so a two-drive mirror that has lost a drive is still "raid_1".
  if (raid->level == RAID_TYPE_1 && raid->designed_disk_count == 1) return "basic";
  if (raid->level == RAID_TYPE_5 && RAIDDiskCount(raid->members, RAID_DISK_SPARE) > 0) return "raid_5+spare";
  return GetRaidLevelStr(raid->level);
}

std::string StorageUtil::GetRaidTypeStr(_space_dev_type_ devType, _tag_raid_type_ raidType, int count) {
  switch (devType) {
    case SPACE_DEV_ZQV: {
      // The name depends on how many drives may fail, which follows from the level and the count
      // together. A result outside 0 to 2 is logged and named "unknown_zqv".
      int protection = ZELOSpaceZQVDiskProtectGetByRaidLevel(raidType, count);
      switch (protection) {
        case 0: return "zqv_without_disk_protect";
        case 1: return "zqv_with_1_disk_protect";
        case 2: return "zqv_with_2_disk_protect";
        default: ZLOG(LOG_ERR, "unknown zqv type: %d", protection); return "unknown_zqv";
      }
    }
    case SPACE_DEV_RAID:
    // RAID 1 with a count of 1 is "basic", with 2 it is "raid_1". Spares are not known here, so a
    // RAID 5 with a spare is plain "raid_5".
    case SPACE_DEV_MULTI_RAID: return raidType == RAID_TYPE_1 && count == 1 ? "basic" : GetRaidLevelStr(raidType);
    case SPACE_DEV_BASIC: return "basic";
    default: return "";
  }
}

std::string StorageUtil::GetRaidTypeStr(const _space_info_* space) {
  if (!space) return "";
  const _tag_raid_info_* raid = space->raid_list;
  // The first array speaks for the whole space. Without one, the count of 0 keeps the RAID device
  // types from being taken for a single drive: they give "raid_1", not "basic".
  return GetRaidTypeStr(space->dev_type, raid ? raid->level : RAID_TYPE_1, raid ? raid->designed_disk_count : 0);
}

std::string StorageUtil::FsTypeToStr(_tag_FSTYPE type) {
  char name[32] = "";
  if (ZELOFSGetFSNameById(type, name, sizeof(name)) != 0) return "unknown";
  return name;
}

// Returns a pointer into the given path, not a copy, so it lives only as long as the path.
// "/dev/sdb" gives "sdb", "/dev/" gives an empty name, and a path without a slash gives null.
char* StorageUtil::GetDevName(char* path) {
  char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : nullptr;
}

std::string StorageUtil::StrSize(unsigned long long size) { return std::to_string(size); }
std::string StorageUtil::UllToStr(unsigned long long value) { return std::to_string(value); }
std::string StorageUtil::GetDisksString(QLIBSZLIST* list) { return JoinList(list); }
std::string StorageUtil::GetSpacesString(QLIBSZLIST* list) { return JoinList(list); }

bool StorageUtil::GetVolDisplayName(const char* path, std::string& name) {
  StringBundle strings("common", "volume", nullptr, nullptr, nullptr, nullptr);
  if (!path) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  _volume_path_info_ record{};
  if (VolumePathParseEx(path, &record) < 0) {
    ZLOG(LOG_ERR, "Fail to parse volume path from [%s]", path);
    return false;
  }
  std::string display;
  // The volume bits are tested before the share bits, so a path carrying both is named after its
  // volume.
  if (record.kind & (VOLUME_PATH_VOLUME | VOLUME_PATH_IN_VOLUME)) {
    int number = 0;
    // The scan stops after the digits, so "/volume3/photo" gives 3 just as "/volume3" does. A path
    // of another form is shown with the number 0.
    if (std::sscanf(record.volume_path, "/volume%d", &number) != 1) number = 0;
    char text[128];
    std::snprintf(text, sizeof(text), "%s %d", strings.Text("volume", "").c_str(), number);
    display = text;
  } else if (record.kind & (VOLUME_PATH_SHARE | VOLUME_PATH_IN_SHARE)) {
    char share[492] = "";
    auto info = std::make_unique<char[]>(4096);
    if (ZELOShareNamePathGet(&record, share, sizeof(share), info.get(), 4096) < 0) {
      ZLOG(LOG_ERR, "Fail to get share name by share path [%s]", path);
      return false;
    }
    // Keeps at most 127 bytes of the share name, even though the buffer holds more.
    display.assign(share, strnlen(share, 127));
  }
  // Assigned only here, so the caller's name is untouched on failure. A path with none of the
  // tested bits succeeds with an empty name.
  name = display;
  return true;
}

// The error object is written even when section or key is null, and is then empty, so a client can
// rely on finding "errinfo". A line of 0 is left out.
void StorageUtil::CGIErrno(Json::Value& response, const char* section, const char* key, int line) {
  Json::Value info(Json::objectValue);
  if (section && key) {
    info["sec"] = section;
    info["key"] = key;
    if (line != 0) info["line"] = line;
  }
  response["errinfo"] = info;
}

// ---- drive state ----

bool StorageUtil::IsDiskInSpace(const char* disk, const _space_info_* space) {
  _space_disk_status_query_ query{disk, nullptr, space};
  _space_disk_status_ status{};
  if (ZELOSpaceDiskStatusGet(&query, &status) < 0) {
    ZLOG(LOG_ERR, "Failed to get disk status: [%s]", disk ? disk : "");
    return false;
  }
  // Either kind of membership is enough. A failed query above also returns false, so false alone
  // does not prove that the drive is outside the space.
  return (status.status & (SPACE_DISK_STATUS_ACTIVE_MEMBER | SPACE_DISK_STATUS_OTHER_MEMBER)) != 0;
}

bool StorageUtil::GetDiskStatus(const char* disk, _space_info_* space, const _tag_raid_for_system_* systemRaid,
                                std::string& status, std::string& detail) {
  return Space::GetDiskStatus(disk, space, systemRaid, status, detail);
}

// True when every listed drive belongs to the space. An empty list is refused, because the loop
// would otherwise accept it without checking anything.
bool StorageUtil::IsDiskInSpace(QLIBSZLIST* disks, const _space_info_* space) {
  if (!disks || !space || QLIBCSzListCount(disks) == 0) return false;
  for (int i = 0; i < QLIBCSzListCount(disks); ++i) {
    if (!IsDiskInSpace(QLIBCSzListGet(disks, i), space)) return false;
  }
  return true;
}

// True when no listed drive is in use. An empty list gives true here, the opposite of the list
// form of IsDiskInSpace; a null list or a failed enumeration gives false.
bool StorageUtil::IsDiskUnused(QLIBSZLIST* disks, int pid) {
  if (!disks) return false;
  _space_info_* list = nullptr;
  int count = ZELOSpacePoolCacheInfoEnum(&list);
  // The spaces are enumerated once and shared by the checks of all drives, so the drives are
  // judged against the same state.
  SpaceInfoHolder spaces(list, ZELOSpaceInfoFree);
  if (count < 0) {
    ZLOG(LOG_ERR, "Fail to enum space info");
    return false;
  }
  for (int i = 0; i < QLIBCSzListCount(disks); ++i) {
    if (ZELOStorageIsDiskIdle(QLIBCSzListGet(disks, i), spaces.get(), pid) == 0) return false;
  }
  return true;
}

namespace {

// The first of the partitions 5, 3 and 1 of the drive that the maker's layout lists, or "".
// The platform names the partition ("/dev/sda5", "/dev/nvme0n1p5"): a name ending in a digit
// takes a "p" before the number.
std::string LayoutPartitionOf(const char* drive, const QLIBSZLIST* layout) {
  for (int number : {5, 3, 1}) {
    char partition[64];
    // A number the platform cannot name is skipped and the next one tried, so the order 5, 3, 1 is
    // also the order of preference.
    if (ZELODiskDevicePartitionPathGet(drive, number, partition, sizeof(partition)) < 0) continue;
    if (QLIBCSzListFind(layout, partition) >= 0) return partition;
  }
  return "";
}

std::string SuperblockHostName(const std::string& partition) {
  _tag_raid_sb_ superblock{};
  // Without a readable superblock or a host name in it the drive is still reported, just with
  // "unknown".
  if (RAIDSBGet(partition.c_str(), &superblock) == 1 && superblock.hostname[0]) return superblock.hostname;
  return "unknown";
}

}  // namespace

// Lists the drives that carry a space block and a partition from the maker's layout, with the host
// name from that partition's superblock. Both signs are needed. False means that nothing was found
// or that the check failed; the log tells which.
bool StorageUtil::IsDiskDetectedOldInfo(QLIBSZLIST* disks, Json::Value& result) {
  // Set before the checks, so the caller finds an array even when false is returned.
  result["detected_disks"] = Json::Value(Json::arrayValue);
  if (!disks) {
    ZLOG(LOG_ERR, "Bad Parameter: disk list is NULL");
    return false;
  }
  // One block serves as the buffer for all drives; only the return value of each read is used.
  std::unique_ptr<_zelo_block_, decltype(&ZELOSpaceBlockFree)> block(ZELOSpaceBlockAlloc(), ZELOSpaceBlockFree);
  if (!block) {
    ZLOG(LOG_ERR, "Failed to allocate memory for zeloblock");
    return false;
  }
  QLIBSZLIST* rawLayout = nullptr;
  int count = PartitionZeloLayoutEnum(35, &rawLayout);
  ListPtr layout(rawLayout, QLIBCSzListFree);
  if (count < 0) {
    ZLOG(LOG_ERR, "Failed to get zelo partition list");
    return false;
  }
  // With no layout partitions no drive could match, so this ends early and logs no error.
  if (count == 0) return false;
  for (int i = 0; i < QLIBCSzListCount(disks); ++i) {
    const char* drive = QLIBCSzListGet(disks, i);
    if (!drive) {
      ZLOG(LOG_ERR, "Failed to get disk path from list[%d]", i);
      continue;
    }
    // An error and a drive without a block are treated alike: the drive is skipped and the others
    // are still checked.
    if (ZELOSpaceDiskBlockGet(drive, block.get()) <= 0) continue;
    std::string partition = LayoutPartitionOf(drive, layout.get());
    if (partition.empty()) continue;
    Json::Value found;
    found["disk_path"] = drive;
    found["hostname"] = SuperblockHostName(partition);
    result["detected_disks"].append(found);
  }
  return !result["detected_disks"].empty();
}

// Puts the drive into a one-entry list and runs the list check, keeping only the yes or no. The
// host name it finds is dropped with the local JSON value.
bool StorageUtil::IsDiskDetectedOldInfo(const char* disk) {
  if (!disk) {
    ZLOG(LOG_ERR, "bad parameters: disk path");
    return false;
  }
  ListPtr list = NewList(512);
  if (!list) {
    ZLOG(LOG_ERR, "failed to allocated list");
    return false;
  }
  if (!PushHeld(list, disk)) {
    ZLOG(LOG_ERR, "failed to add %s to list", disk);
    return false;
  }
  Json::Value ignored;
  return IsDiskDetectedOldInfo(list.get(), ignored);
}

bool StorageUtil::IsObeyServicePolicy(tag_ZELOVOLINFOLIST* volume) { return ZELOVolumeServicePolicy(volume) != 0; }

// ---- RAID resync speed ----

namespace {

constexpr const char* kRaidSettingFile = "/usr/zelo/etc/raid_setting.conf";
constexpr const char* kResyncSection = "ResyncSpeed";

}  // namespace

bool StorageUtil::GetRAIDResyncSpeed(Json::Value& result) {
  // These values stand whenever the settings cannot be read, so the caller can show them even
  // after a false result.
  result["speed_option"] = "resync_slower";
  result["speed_max"] = 600;
  result["speed_min"] = 10;
  HashPtr hash = NewHash(512);
  if (!hash) {
    ZLOG(LOG_ERR, "Failed to allocate hash");
    return false;
  }
  if (ZELORaidConfigGetSection(kResyncSection, hash.get()) <= 0) {
    ZLOG(LOG_ERR, "Section '%s' in file '%s' not found", kResyncSection, kRaidSettingFile);
    if (ZELORaidDefaultResyncSpeedSet() < 0) {
      ZLOG(LOG_ERR, "Failed to set default resync speed section in file '%s'", kRaidSettingFile);
      return false;
    }
    // The section was absent but its defaults have now been stored, so the values set at the top
    // are returned as a success.
    return true;
  }
  const char* values[3] = {};
  const char* keys[3] = {"resync_speed_option", "max_resync_speed", "min_resync_speed"};
  // All three keys are checked before the result is changed, so a missing one does not leave a mix
  // of defaults and stored values.
  for (int i = 0; i < 3; ++i) {
    values[i] = QLIBCHashGet(hash.get(), keys[i]);
    if (!values[i]) {
      ZLOG(LOG_ERR, "Failed to get value of key '%s' in hash '%s'", keys[i], kResyncSection);
      return false;
    }
  }
  result["speed_option"] = values[0];
  // The file holds the speed in units a thousand times smaller than the answer: 600000 becomes
  // 600. The division drops the rest, so 1500 becomes 1.
  result["speed_max"] = static_cast<Json::Int64>(DecimalOf(values[1]) / 1000);
  result["speed_min"] = static_cast<Json::Int64>(DecimalOf(values[2]) / 1000);
  return true;
}

// Slows a resync by lowering the global maximum to the global minimum, and hands back the old
// maximum so that the caller can restore it. With a minimum of 10000 and a maximum of 600000, the
// maximum becomes 10000 and oldMax 600000. If the minimum cannot be read, oldMax is not written.
bool StorageUtil::IsGetAndSetMdSyncSpeedMaxSuccess(int& oldMax) {
  int minimum = RAIDGlobalSyncSpeedMinGet();
  if (minimum < 0) {
    ZLOG(LOG_ERR, "Failed to get md sync min speed");
    return false;
  }
  oldMax = RAIDGlobalSyncSpeedMaxGet();
  if (oldMax < 0) {
    ZLOG(LOG_ERR, "Failed to get md sync max speed");
    // An unreadable maximum does not stop the operation; this value takes its place so that the
    // caller has something usable to restore.
    oldMax = 600000;
  }
  // A minimum of 0 is not passed on as a maximum: the limit stays as it is and the call still
  // succeeds.
  if (minimum == 0) return true;
  if (RAIDGlobalSyncSpeedMaxSet(minimum) != 0) {
    ZLOG(LOG_ERR, "Failed to set md sync max speed to %d", minimum);
    return false;
  }
  return true;
}

// ---- data scrubbing ----

namespace {

constexpr const char* kScrubbingSection = "ScrubbingGeneral";
constexpr const char* kPoolOrderKey = "raid5datascrubbingschedule";

// A schedule is running when its status is exactly the number 0, 1 or 3.
bool IsScheduleRunning(const char* status) {
  char* end = nullptr;
  long value = std::strtol(status, &end, 10);
  // The end test rejects trailing text: "1" is running, "1a" is not although it parses as 1, and
  // "2" fails on its value.
  return *end == '\0' && (value == 0 || value == 1 || value == 3);
}

// A JSON scalar as text; "" for anything else.
std::string ScalarText(const Json::Value& value) {
  // asString raises an error for arrays and objects, so the type is tested first. A JSON true
  // becomes "true" and the number 1 becomes "1".
  if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
  return "";
}

}  // namespace

bool StorageUtil::GetDataScrubbingSchedulePlan(Json::Value& result) {
  ListPtr order = NewList(512);
  if (!order) {
    ZLOG(LOG_ERR, "Scrubbing:Failed to allocate memory for list");
    return false;
  }
  HashPtr hash = NewHash(512);
  if (!hash) {
    ZLOG_PERR(LOG_ERR, "Scrubbing:Failed to allocate hash");
    return false;
  }
  if (ZELOSpaceDataScrubbingGetSection(kScrubbingSection, hash.get()) < 1) {
    ZLOG(LOG_ERR, "Scrubbing:Failed to get section '%s'", kScrubbingSection);
    return false;
  }
  // The order matters: the code below picks the values by index, 0 for the start time up to 7 for
  // the pool order. A new key needs its index and the array sizes adjusted.
  static const char* const kKeys[] = {
      "schedulestarttime", "schedulenextstarttime", "scheduleplan",   "scheduleinterval",
      "scheduleenabled",   "scheduleruntimeoption", "schedulestatus", kPoolOrderKey};
  const char* values[8] = {};
  for (int i = 0; i < 8; ++i) {
    values[i] = QLIBCHashGet(hash.get(), kKeys[i]);
    if (!values[i]) {
      ZLOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' in hash '%s'", kKeys[i], kScrubbingSection);
      return false;
    }
  }
  QLIBSZLIST* pieces = order.release();  // the tokenizer may move the list
  int tokens = QLIBCStrTok(values[7], " \n\t", &pieces);
  // Ownership returns to the holder before the result is tested, so the list is freed on failure
  // too, while pieces can still be read below.
  order.reset(pieces);
  if (tokens < 0) return false;
  // Everything that can fail is done by now, so a false return leaves the caller's JSON unchanged.
  result["start_time"] = static_cast<Json::Int64>(DecimalOf(values[0]));
  result["next_start_time"] = static_cast<Json::Int64>(DecimalOf(values[1]));
  result["schedule_plan"] = values[2];
  result["interval"] = static_cast<Json::Int64>(DecimalOf(values[3]));
  result["schedule_enabled"] = static_cast<Json::Int64>(DecimalOf(values[4]));
  result["run_time_option"] = values[5];
  result["sche_is_running"] = IsScheduleRunning(values[6]);
  result["sche_pool_order"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(pieces); ++i) result["sche_pool_order"].append(QLIBCSzListGet(pieces, i));
  return true;
}

// Stores the schedule choice of each listed space, then the pool order. The first failure ends the
// call, and spaces set before it keep their new setting.
bool StorageUtil::SetDataScrubbingSchedule(const Json::Value& spaces, std::string order) {
  HashPtr hash = NewHash(512);
  if (!hash) {
    ZLOG_PERR(LOG_ERR, "Scrubbing:Failed to allocate hash");
    return false;
  }
  // Anything but an array is skipped without an error, so a caller can change the order alone.
  if (spaces.isArray()) {
    for (const Json::Value& entry : spaces) {
      const bool isObject = entry.isObject();
      // Indexing a value that is neither an object nor null by name is an error in the JSON
      // library, so such an entry yields empty texts and the space lookup decides.
      const std::string path = isObject ? ScalarText(entry["space_path"]) : "";
      const std::string scheduled = isObject ? ScalarText(entry["scheduled"]) : "";
      _space_info_* found = nullptr;
      int count = ZELOSpaceInfoGet(path.c_str(), &found);
      SpaceInfoHolder space(found, ZELOSpaceInfoFree);
      if (count < 1) {
        ZLOG(LOG_ERR, "Can't find space for [%s]", path.c_str());
        return false;
      }
      // Here 0 means failure, unlike the calls below, which report it with a negative number.
      if (ZELOSpaceDataScrubbingScheduleSet(space.get(), scheduled.c_str()) == 0) {
        ZLOG(LOG_ERR, "Scrubbing:Failed to set data scrubbing schedule");
        return false;
      }
    }
  }
  // The hash holds this one key, so the section write below carries the pool order and nothing
  // else.
  if (QLIBCHashSet(hash.get(), kPoolOrderKey, order.c_str()) < 0) {
    ZLOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '%s'", kPoolOrderKey, order.c_str());
    return false;
  }
  if (ZELOSpaceDataScrubbingSetSection(kScrubbingSection, hash.get()) < 0) {
    ZLOG(LOG_ERR, "Scrubbing:Fail to modify section '%s'", kScrubbingSection);
    return false;
  }
  // Comes last because it must follow both the spaces' settings and the section write.
  if (ZELOSpaceDataScrubbingConfigUpdate() < 0) {
    ZLOG(LOG_ERR, "Scrubbing:Faild to updata config");
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
