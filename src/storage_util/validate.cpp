/*
 * Turns web request values into the enums, sizes, device paths, drive lists and space records that
 * the storage platform takes. A validator checks the JSON kind first, then parses the text or
 * looks it up in a constant table, and reports a refusal by returning false. Drive lists are built
 * one name at a time in a holder that frees them on refusal and hands them to the caller on
 * success. The UI ids share one conversion to a space path. A last check asks the
 * high-availability peer whether it could follow a change, and records what it finds as keys in a
 * JSON result.
 */
#include "storage_util/storage_util.h"

// Request values come from the web-API modules, i.e. from outside: every kind and range is
// checked before jsoncpp's as*() conversions, which throw, and only a valid drive name is
// ever put behind "/dev/".
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk.h"
#include "zelo/qlibc.h"
#include "zelo/webutils.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using ZELO::QMX::STORAGE_WEBUTILS::Volume;

struct RaidLevelName {
  const char* text;
  _tag_raid_type_ level;
};
// Matched by whole text in ValidRaidLevel, so a level missing here is refused there.
constexpr RaidLevelName kRaidLevels[] = {
    {"raid_0", RAID_TYPE_0},  {"raid_1", RAID_TYPE_1},           {"raid_5", RAID_TYPE_5},  {"raid_6", RAID_TYPE_6},
    {"raid_10", RAID_TYPE_10}, {"raid_linear", RAID_TYPE_LINEAR}, {"raid_k6", RAID_TYPE_K6},
};

// A layout row writes the device type, the RAID level and, for hybrid RAID, the protection.
struct LayoutName {
  const char* text;
  _space_dev_type_ devType;
  _tag_raid_type_ level;
  unsigned int protection;  // 0: the row leaves the protection alone
};
// Two texts may share one outcome: "raid_5" and "raid_5+spare" both give RAID_TYPE_5 on
// SPACE_DEV_RAID, so the outputs do not tell a caller that a spare was asked for. "basic" has no
// row because its layout depends on the model and the drives.
constexpr LayoutName kLayouts[] = {
    {"zqv_without_disk_protect", SPACE_DEV_ZQV, RAID_TYPE_1, 1},
    {"zqv_with_1_disk_protect", SPACE_DEV_ZQV, RAID_TYPE_5, 1},
    {"zqv_with_2_disk_protect", SPACE_DEV_ZQV, RAID_TYPE_6, 2},
    {"raid_0", SPACE_DEV_RAID, RAID_TYPE_0, 0},
    {"raid_1", SPACE_DEV_RAID, RAID_TYPE_1, 0},
    {"raid_5", SPACE_DEV_RAID, RAID_TYPE_5, 0},
    {"raid_5+spare", SPACE_DEV_RAID, RAID_TYPE_5, 0},
    {"raid_6", SPACE_DEV_RAID, RAID_TYPE_6, 0},
    {"raid_10", SPACE_DEV_RAID, RAID_TYPE_10, 0},
    {"raid_linear", SPACE_DEV_RAID, RAID_TYPE_LINEAR, 0},
    {"raid_k6", SPACE_DEV_RAID, RAID_TYPE_K6, 0},
};

struct AddDiskName {
  const char* text;
  // Held as a plain number and cast to _space_building_task_ in ValidAddDiskType, so it must stay
  // equal to the platform's value for that task.
  int task;
};
constexpr AddDiskName kAddDiskTypes[] = {
    {"repair", 4},           {"expand_by_disk", 6},   {"expand_unallocated", 7},    {"migrate_to_raid1", 8},
    {"migrate_to_raid5", 9}, {"migrate_to_raid6", 10}, {"migrate_add_mirror", 11}, {"migrate_to_raid5+spare", 12},
};

// The row of table whose text is exactly text (case and embedded NULs included), or null.
template <typename Row, size_t N>
const Row* FindRow(const Row (&table)[N], const std::string& text) {
  for (const Row& row : table) {
    // The comparison uses the string's full length: "raid_1" followed by a NUL and more text does
    // not equal the row "raid_1".
    if (text == row.text) return &row;
  }
  // A non-null result points into the constant table, so callers may keep it without owning it.
  return nullptr;
}

// The drive at bay 1 of the unit, "" when there is none.
std::string FirstBayDrive() {
  char path[32] = "";
  // The buffer is cleared again on failure, so text left by a failed lookup cannot pass for a
  // drive.
  if (ZELODiskDevicePathGetByPosition(1, 0, path, sizeof(path)) != 0) path[0] = '\0';
  return path;
}

// A model without RAID support builds "basic" as a basic space only on the drive in the
// first bay (or anywhere on the virtual edition); elsewhere it becomes a one-drive RAID 1.
void BasicLayout(_space_dev_type_& devType, _tag_raid_type_& raidType, QLIBSZLIST* drives) {
  // With RAID support the drives are not looked at: "basic" is a RAID 1 there whatever the list
  // holds.
  if (QLIBCSupportRAID() != 0) {
    devType = SPACE_DEV_RAID;
    raidType = RAID_TYPE_1;
    return;
  }
  std::string firstBay = FirstBayDrive();
  // The count is tested first, so element 0 is read only from a list of exactly one drive. An
  // unknown first bay matches nothing, even an empty entry.
  bool onFirstBay = QLIBCSzListCount(drives) == 1 && !firstBay.empty() && firstBay == QLIBCSzListGet(drives, 0);
  if (onFirstBay || QLIBCIsVTMQ() != 0) {
    // raidType is left as the caller had it, since a basic space gets no level here.
    devType = SPACE_DEV_BASIC;
    return;
  }
  devType = SPACE_DEV_RAID;
  raidType = RAID_TYPE_1;
}

// The first text of names that an earlier element already holds, or null. A drive named
// twice would be given to the platform twice: one drive added to an array as two members.
const Json::Value* NamedTwice(const Json::Value& names) {
  // The views stay valid because names is not changed while the set lives.
  std::set<std::string_view> seen;  // views into names: a hostile list is not copied
  for (const Json::Value& name : names) {
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString fails for an element that is no string, so such elements are skipped here and left
    // to the callers' own element checks. The insert fails on a repeat: for ["a", "b", "a"] the
    // third element is returned.
    if (name.getString(&begin, &end) && !seen.emplace(begin, static_cast<size_t>(end - begin)).second) return &name;
  }
  return nullptr;
}

// Works by exclusion: a port kind other than these three counts as a data port, including a cache
// card.
bool IsDataDrivePort(int port) { return port != DISK_PORT_NONE && port != DISK_PORT_USB && port != DISK_PORT_ESATA; }

// Refuses drive lists that span the unit and an expansion unit, unless the model allows it.
bool ContainerAllowed(const QLIBSZLIST* drives) {
  // Only a result of exactly 1 lifts the restriction; a missing key or a failed read goes on to
  // the container check.
  if (QLIBCFileCheckKeyValue("/etc.defaults/zeloinfo.conf", "supportraidcross", "yes", 0) == 1) return true;
  _space_container_type_ container = SPACE_CTN_NONE;
  if (ZELOSpaceDiskListContainerType(drives, &container) < 0) {
    ZLOG(LOG_ERR, "Failed to get container type");
    return false;
  }
  if (container == SPACE_CTN_CROSS) {
    ZLOG(LOG_ERR, "Error!! The model doesn't support RAID Cross ebox");
    return false;
  }
  return true;
}

// Refuses a would-be cache device; sets the platform error for a value that is no drive name.
bool CacheDeviceAllowed(const Json::Value& element, bool supportSsdCache, bool sataAsCache, std::string& path) {
  // The kind is tested before asString, so a number or an object is refused without a conversion
  // that could throw.
  if (!element.isString() || !IsDriveName(element.asString())) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    ZLOG(LOG_ERR, "disk [%s] is not cache device.", RequestText(element).c_str());
    return false;
  }
  // Written before the remaining checks, so path may be filled even when the function returns
  // false; the caller must drop it then.
  path = "/dev/" + element.asString();
  // Without SSD cache support, sitting on a cache card is the one way to qualify, and the drive's
  // own properties are not asked for.
  if (!supportSsdCache) {
    if (ZELODiskPortCheck(path.c_str()) == DISK_PORT_CACHE_CARD) return true;
    ZLOG(LOG_ERR, "disk [%s] is not cache device.", path.c_str());
    return false;
  }
  DISK_INFO* info = nullptr;
  int found = DiskInfoGet(path.c_str(), &info);
  // The record is needed only to learn whether the drive exists, so it is freed before the result
  // is judged and no return path has to do it.
  DiskInfoFree(info);
  if (found < 1) {
    ZLOG_PERR(LOG_ERR, "Fail to get disk info of [%s]. ", path.c_str());
    return false;
  }
  // When SATA drives may serve as cache, a drive that exists is enough; otherwise it must be
  // reported as an SSD.
  if (!sataAsCache && ZELODiskIsSSD(path.c_str()) != 1) {
    ZLOG(LOG_ERR, "disk [%s] is not cache device.", path.c_str());
    return false;
  }
  return true;
}

// Remote drive-check codes and the result arrays they fill.
constexpr const char* kHaMismatchArrays[] = {
    "ha_remote_size_err_disks",  "ha_remote_type_err_disks",      "ha_remote_log_sect_size_err_disks",
    "ha_remote_empty_err_disks", "ha_remote_smart_err_disks",     "ha_remote_forbidden_err_disks",
    "ha_remote_deactivate_err_disks",
};
// Codes start at 1 and follow the array order, so with seven names the codes 1 to 7 are known.
// Adding a name extends the range, while reordering the names changes what a code means.
constexpr int kHaMismatchCodes = sizeof(kHaMismatchArrays) / sizeof(kHaMismatchArrays[0]);

// Sorts the mismatch entries of the remote drive check into the result arrays.
void SortHaMismatches(const QLIBSZLIST* mismatches, Json::Value& result) {
  // Creates the seven keys up front, so a reader of the result finds an empty array rather than a
  // missing key.
  for (const char* name : kHaMismatchArrays) result[name] = Json::Value(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(mismatches); ++i) {
    const char* entry = QLIBCSzListGet(mismatches, i);
    int code = 0;
    char location[1024] = "";
    // An entry such as "(2) bay3" gives code 2 and location "bay3". The width 1023 leaves room for
    // the closing NUL in the buffer, and the location ends at the first white space.
    if (std::sscanf(entry, "(%d) %1023s", &code, location) != 2) {
      ZLOG(LOG_ERR, "Failed to read disk return %s", entry);
      continue;
    }
    // Code 2 goes to index 1, "ha_remote_type_err_disks". A code outside the range is logged below
    // but put in no array.
    if (code >= 1 && code <= kHaMismatchCodes) result[kHaMismatchArrays[code - 1]].append(location);
    ZLOG(LOG_ERR, "Disk mismatch: type(%d) location(%s)", code, location);
  }
}

// The remote drive check of HAValidRemote: -1 the remote could not be asked, 0 passed,
// 1 mismatches found.
int HaRemoteDiskCheck(Json::Value& result, HA_REMOTE_CHECK_TYPE type, QLIBSZLIST* drives) {
  SzListHolder mismatches = HoldSzList(QLIBCSzListAlloc(1024));
  if (!mismatches) {
    ZLOG(LOG_ERR, "failed to allocated list");
    return -1;
  }
  // The platform call takes the list by address and can replace the pointer, so the holder gives
  // it up first and takes back whatever is there afterwards, before the outcome is tested. Keeping
  // it in the holder during the call could free a stale pointer.
  QLIBSZLIST* raw = mismatches.release();
  int checked = ZELOHACheckRemoteHddDL(drives, &raw, 0);
  mismatches.reset(raw);
  if (checked != 0) {
    result["ha_remote_offline"] = true;
    ZLOG(LOG_ERR, "ZELOHACheckRemoteHddDL() failed");
    return -1;
  }
  // A clean answer returns before the mismatch arrays are created, so the result then has none of
  // those keys.
  if (QLIBCSzListCount(mismatches.get()) == 0) return 0;
  ZLOG(LOG_ERR, "hard disk check didnt pass");
  SortHaMismatches(mismatches.get(), result);
  // Emptied after sorting, so that a size difference alone no longer counts: if code 1 was the
  // only one reported, the loop below finds nothing and the check passes.
  if (type & HA_REMOTE_CHECK_IGNORE_SIZE) result["ha_remote_size_err_disks"] = Json::Value(Json::arrayValue);
  for (const char* name : kHaMismatchArrays) {
    if (!result[name].empty()) return 1;
  }
  return 0;
}

// Buffer sizes of the id conversion: space paths, and pool paths (also ValidSpaceInfo's).
constexpr int kSpacePathSize = 257;
// Leaves room for 127 characters and the closing NUL.
constexpr int kPoolPathSize = 128;

// A UI id (JSON text or plain text) to the path and reference type of its space; the path is
// cut to the buffer size less one. Outputs are written only on success.
template <typename Id>
bool ConvertUiId(const Id& id, int bufferSize, std::string& path, _space_reference_type_& type) {
  // Filled with NULs and read back as a C string, so the path ends where the conversion stopped
  // writing and carries no padding.
  std::string buffer(static_cast<size_t>(bufferSize), '\0');
  _space_reference_type_ found = SPACE_REF_NONE;
  if (!Volume::ToSpacePath(id, buffer.data(), bufferSize, &found)) return false;
  path = buffer.c_str();
  type = found;
  return true;
}

// If one of these bits is set, HAValidRemote asks the peer about the space at the given path.
constexpr int kHaSpaceCheckBits = HA_REMOTE_CHECK_SPACE_CREATE | HA_REMOTE_CHECK_SPACE_EXPAND |
                                  HA_REMOTE_CHECK_SPACE_CACHE | HA_REMOTE_CHECK_SPACE_MIGRATE;

}  // namespace

// Accepts a JSON true or false and nothing that merely converts to one: 1 and "true" are refused,
// and out keeps its value.
bool StorageUtil::ValidBool(Json::Value& value, bool& out) {
  if (!value.isBool()) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  out = value.asBool();
  return true;
}

// A size below zero is refused: the platform's unsigned sizes would wrap it to 16 EiB.
bool StorageUtil::ValidSize(Json::Value& value, unsigned long long& out) {
  bool negative = false;
  unsigned long long magnitude = 0;
  // Sign and magnitude come back separately, so a negative zero still passes as 0 while -5 is
  // refused. The kind test stands first because asString throws for arrays and objects.
  if (!value.isString() || !ReadLeadingDecimal(value.asString(), negative, magnitude) || (negative && magnitude)) {
    ZLOG(LOG_ERR, "bad parameters: size");
    return false;
  }
  out = magnitude;
  return true;
}

// The plain-text form follows strtoll: "12 GB" gives 12, text without a leading number gives 0,
// and a value above LLONG_MAX is clamped to it. Null and negative values are refused.
bool StorageUtil::ValidSize(const char* text, unsigned long long& out) {
  if (!text) {
    ZLOG(LOG_ERR, "bad parameters: size");
    return false;
  }
  const long long size = std::strtoll(text, nullptr, 10);
  if (size < 0) {
    ZLOG(LOG_ERR, "bad parameters: size");
    return false;
  }
  out = static_cast<unsigned long long>(size);
  return true;
}

// Like a size, a count below zero is refused: stored unsigned, -1 would be 4294967295.
bool StorageUtil::ValidCounts(Json::Value& value, unsigned int& out) {
  bool negative = false;
  unsigned long long magnitude = 0;
  // The INT_MAX limit is tighter than the output type needs: 3000000000 would fit an unsigned int
  // but is refused, so an accepted count also fits a signed int.
  if (!value.isString() || !ReadLeadingDecimal(value.asString(), negative, magnitude) || (negative && magnitude) ||
      magnitude > INT_MAX) {
    ZLOG(LOG_ERR, "bad parameters: lv size");
    return false;
  }
  out = static_cast<unsigned int>(magnitude);
  return true;
}

// Fills out from the matching row and leaves it alone on refusal.
bool StorageUtil::ValidRaidLevel(Json::Value& value, _tag_raid_type_& out) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  const RaidLevelName* row = FindRow(kRaidLevels, value.asString());
  if (!row) {
    ZLOG(LOG_ERR, "Bad RAID type");
    return false;
  }
  out = row->level;
  return true;
}

// Gives the device type and RAID level for a layout text, and the protection level for hybrid
// layouts. "zqv_with_2_disk_protect" yields SPACE_DEV_ZQV, RAID_TYPE_6 and level 2; "raid_6"
// yields SPACE_DEV_RAID and RAID_TYPE_6 and leaves level as it was. drives matters for "basic"
// alone.
bool StorageUtil::ValidSpaceDevType(Json::Value& value, _space_dev_type_& devType, _tag_raid_type_& raidType,
                                    unsigned int& level, QLIBSZLIST* drives) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "bad parameters type: RAID type");
    return false;
  }
  // Set before the text is known, so an unknown layout still changes devType; a caller must not
  // rely on its old value after a refusal.
  devType = SPACE_DEV_RAID;
  const std::string& text = value.asString();
  if (text == "basic") {
    BasicLayout(devType, raidType, drives);
    return true;
  }
  const LayoutName* row = FindRow(kLayouts, text);
  if (!row) {
    ZLOG(LOG_ERR, "unknown RAID type: %s", RequestText(text).c_str());
    return false;
  }
  devType = row->devType;
  raidType = row->level;
  // Zero means no opinion, so the caller's level survives a plain RAID layout.
  if (row->protection) level = row->protection;
  return true;
}

// Maps the text to the platform's task number; out is written only when a row matches.
bool StorageUtil::ValidAddDiskType(Json::Value& value, _space_building_task_& out) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "bad parameters type: add disk type");
    return false;
  }
  const AddDiskName* row = FindRow(kAddDiskTypes, value.asString());
  if (!row) {
    ZLOG(LOG_ERR, "bad parameters type: add disk type: %s", RequestText(value).c_str());
    return false;
  }
  out = static_cast<_space_building_task_>(row->task);
  return true;
}

// Takes a bare drive name and gives its path under /dev/. devPath is written only after the name
// and the port have both passed.
bool StorageUtil::ValidOneDisk(const std::string& name, std::string& devPath) {
  if (name.empty()) {
    ZLOG(LOG_ERR, "bad parameters: empty disk ");
    return false;
  }
  // The name's form is tested before the platform is asked, so text that is no drive name does not
  // reach the port check.
  if (!IsDriveName(name) || !IsDataDrivePort(ZELODiskPortCheck(name.c_str()))) {
    ZLOG(LOG_ERR, "bad parameters type: disks name: %s", RequestText(name).c_str());
    return false;
  }
  devPath = "/dev/" + name;
  return true;
}

// Builds the platform's drive list in request order. The caller owns the list on success and must
// free it; on refusal *out is not touched.
bool StorageUtil::ValidDisk(Json::Value& value, QLIBSZLIST** out) {
  if (!value.isArray() || value.size() > kMaxRequestDrives || !out) {
    ZLOG(LOG_ERR, "bad parameters type: disk id");
    return false;
  }
  // No drives is a valid request and gives a null list, so callers must be ready for success with
  // null.
  if (value.empty()) {
    *out = nullptr;
    return true;
  }
  // Done before any list is allocated or any drive is looked up.
  if (const Json::Value* twice = NamedTwice(value)) {
    ZLOG(LOG_ERR, "bad disk (%s): named twice", RequestText(*twice).c_str());
    return false;
  }
  // The holder frees the partly filled list on each early return below.
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(1024));
  if (!list) {
    ZLOG(LOG_ERR, "failed to allocated list");
    return false;
  }
  for (const Json::Value& element : value) {
    std::string path;
    if (!element.isString() || !ValidOneDisk(element.asString(), path)) {
      ZLOG(LOG_ERR, "bad disk (%s)", RequestText(element).c_str());
      return false;
    }
    if (!PushHeld(list, path.c_str())) {
      ZLOG(LOG_ERR, "failed to allocated list");
      return false;
    }
  }
  // Needs the finished list, because whether drives span two units shows only when they are seen
  // together.
  if (!ContainerAllowed(list.get())) return false;
  *out = list.release();
  return true;
}

// Like ValidDisk but for cache drives: an empty array is refused here, the drives must pass
// CacheDeviceAllowed, and spanning units is not examined. The caller owns the list on success.
bool StorageUtil::ValidCacheDevice(Json::Value& value, QLIBSZLIST** out) {
  if (!value.isArray() || value.empty() || value.size() > kMaxRequestDrives || !out) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return false;
  }
  if (const Json::Value* twice = NamedTwice(value)) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    ZLOG(LOG_ERR, "disk [%s] is named twice.", RequestText(*twice).c_str());
    return false;
  }
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(512));
  if (!list) return false;
  // Model properties, read once for the whole list.
  bool supportSsdCache = QLIBCSupportGet("support_ssd_cache") != 0;
  bool sataAsCache = QLIBCSupportGet("sata_as_cache") != 0;
  for (const Json::Value& element : value) {
    std::string path;
    if (!CacheDeviceAllowed(element, supportSsdCache, sataAsCache, path) || !PushHeld(list, path.c_str())) return false;
  }
  *out = list.release();
  return true;
}

// Looks up the space behind a UI id. On success the caller owns the records and must release them
// with ZELOSpaceInfoFree.
bool StorageUtil::ValidSpaceInfo(Json::Value& value, _space_info_** out) {
  if (!value.isString() || !out) {
    ZLOG(LOG_ERR, "bad parameters: reference id");
    return false;
  }
  std::string path;
  _space_reference_type_ type = SPACE_REF_NONE;
  if (!ConvertUiId(value, kPoolPathSize, path, type)) return false;
  _space_info_* list = nullptr;
  // Zero records counts as failure too, so success means at least one was found. Whatever the call
  // left in list is freed before returning.
  if (ZELOSpaceInfoGet(path.c_str(), &list) <= 0) {
    ZELOSpaceInfoFree(list);
    return false;
  }
  *out = list;
  return true;
}

// Nothing is written to path or type unless the conversion succeeds.
bool StorageUtil::ValidSpacePath(Json::Value& value, std::string& path, _space_reference_type_& type) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "bad parameters: space path");
    return false;
  }
  return ConvertUiId(value, kSpacePathSize, path, type);
}

// For callers that do not need the reference type. The kind is tested here as well, so the log
// names the reference id.
bool StorageUtil::ValidSpacePath(Json::Value& value, std::string& path) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "bad parameters: reference id");
    return false;
  }
  _space_reference_type_ type = SPACE_REF_NONE;
  return ValidSpacePath(value, path, type);
}

// The same conversion for an id that is already plain text; a null id is refused before it gets
// there.
bool StorageUtil::ValidSpacePath(const char* id, std::string& path, _space_reference_type_& type) {
  if (!id) {
    ZLOG(LOG_ERR, "bad parameters: reference id");
    return false;
  }
  return ConvertUiId(id, kSpacePathSize, path, type);
}

// Drops the reference type; the overload it calls handles a null id.
bool StorageUtil::ValidSpacePath(const char* id, std::string& path) {
  _space_reference_type_ type = SPACE_REF_NONE;
  return ValidSpacePath(id, path, type);
}

// Uses the shorter pool buffer, so the path holds at most 127 characters, against 256 for a space
// path.
bool StorageUtil::ValidPoolPath(Json::Value& value, std::string& path) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "bad parameters: vg id");
    return false;
  }
  _space_reference_type_ type = SPACE_REF_NONE;
  return ConvertUiId(value, kPoolPathSize, path, type);
}

// Runs the peer checks selected by the bits in type and returns true when none of them failed.
// Findings are added to result as keys, so a caller can show several problems from one call.
bool StorageUtil::HAValidRemote(Json::Value& result, HA_REMOTE_CHECK_TYPE type, QLIBSZLIST* drives, const char* path,
                                bool offlineResult) {
  // Without a running cluster, or on a node that is not active, there is no peer to ask: the check
  // passes and result stays untouched.
  if (ZELOHAIsRunning() == 0 || ZELOHAIsActive() == 0) return true;
  // Keys can be set on an object or on null, which becomes an object; jsoncpp does not allow it on
  // other kinds.
  if (!result.isObject() && !result.isNull()) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  if (ZELOHAIsRemoteOnline() == 0) {
    // offlineResult covers just this case. A peer that stops answering later, during the drive
    // check, still makes the call fail.
    if (offlineResult) {
      ZLOG(LOG_WARNING, "remote is offline, skip all remote check, ret would be true");
      return true;
    }
    result["ha_remote_offline"] = true;
    ZLOG(LOG_ERR, "remote is offline, skip all remote check");
    return false;
  }
  char hostname[64] = "";
  // An empty name is treated like a failed lookup, so the key holds some text either way.
  if (ZELOHAGetOriginalHostname(hostname, sizeof(hostname), 0) == 0 && hostname[0]) {
    result["ha_remote_hostname"] = hostname;
  } else {
    result["ha_remote_hostname"] = "Remote Server";
    ZLOG(LOG_WARNING, "Failed to get ha remote hostname");
  }
  // Remembers a failure while later checks run. With the disk and memory bits set and one
  // mismatched drive, the memory size is still compared and the call then returns false.
  bool failed = false;
  if (type & HA_REMOTE_CHECK_DISK) {
    int disks = HaRemoteDiskCheck(result, type, drives);
    // A drive check that could not be carried out ends everything, unlike mismatches, which are
    // reported along with the later findings.
    if (disks < 0) return false;
    failed = disks > 0;
  }
  if ((type & kHaSpaceCheckBits) && ZELOHACheckRemoteSpaceDL(path, type) != 0) {
    ZLOG(LOG_ERR, "HA remote space check failed for type: %d.", static_cast<int>(type));
    result["ha_remote_space_failed"] = true;
    // Going on is worthwhile only if the memory check was asked for too, so that both findings
    // reach the result.
    if (!(type & HA_REMOTE_CHECK_MEMORY)) return false;
    failed = true;
  }
  if ((type & HA_REMOTE_CHECK_MEMORY) && ZELOHACheckRemoteMemorySizeDL(0) < 0) {
    ZLOG(LOG_ERR, "HA remote memory size check failed for type: %d.", static_cast<int>(type));
    result["ha_remote_memory_size_mismatch"] = true;
    failed = true;
  }
  return !failed;
}
}  // namespace ZELO::QMX::STORAGE_MANAGER
