// Build files (progress records): one JSON file per record under "/run/space/build".
#include "zelo/buildfile.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "space/status.h"
#include "world/model.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

using zelo::sim::CopyField;

namespace {

constexpr const char* kBuildDir = "/run/space/build";

// Keeps ASCII letters, digits and '-', and writes other bytes as '%' and two hex digits:
// "/volume1" becomes "%2Fvolume1". As '%' is itself encoded, different texts get different names,
// and no name holds a '/' or a '.', which BuildFileNames relies on.
std::string EncodeName(const std::string& text) {
  std::string name;
  for (char ch : text) {
    // isalnum is undefined for negative values, which a plain char above 127 can have.
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = std::isalnum(c) || c == '-';
    if (plain) {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      name += hex;
    }
  }
  return name;
}

// File names are limited to 255 bytes: a longer encoded name keeps its first part and gets
// a hash of the whole key, so long paths keep distinct files.
std::string FitName(const std::string& key, std::string name) {
  constexpr size_t kMaxName = 200;
  if (name.size() <= kMaxName) return name;
  char hash[24];
  std::snprintf(hash, sizeof(hash), "~%016zx", std::hash<std::string>{}(key));
  // Keeps 180 characters and adds '~' with 16 hex digits, 197 in all. EncodeName turns '~' into
  // "%7E", so a shortened name never equals an unshortened one.
  return name.substr(0, kMaxName - 20) + hash;
}

// The key is the path, else the reference path, else the pid: a record with neither path and pid
// 42 goes to "pid%5F42". Records with the same key share one file, so the later write replaces the
// earlier.
std::string FileOf(const _space_build_obj_* record) {
  std::string key = record->path[0] ? record->path : record->reference_path;
  if (key.empty()) key = "pid_" + std::to_string(record->pid);
  return zelo::SysPath(std::string(kBuildDir) + "/" + FitName(key, EncodeName(key)));
}

Json::Value ListToJson(const QLIBSZLIST* list) {
  Json::Value items(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(list); ++i) items.append(QLIBCSzListGet(list, i));
  return items;
}

// The member names must stay the same as those RecordFromJson reads. The link to the next record
// is not stored, and neither is the "text" that ZELOSpaceBuildFileUpdate adds, so a Set or Commit
// writes a file without it.
Json::Value RecordToJson(const _space_build_obj_* r) {
  Json::Value v;
  v["pid"] = r->pid;
  v["status"] = r->status;
  v["ref_type"] = static_cast<Json::UInt>(r->ref_type);
  v["dev_type"] = r->dev_type;
  v["building_task"] = r->building_task;
  v["building_step"] = r->building_step;
  v["path"] = r->path;
  v["devices"] = ListToJson(r->devices);
  v["drives"] = ListToJson(r->drives);
  v["reference_path"] = r->reference_path;
  v["raid_type"] = r->raid_type;
  v["reuse_id"] = r->reuse_id;
  v["second_path"] = r->second_path;
  v["finished_steps"] = r->finished_steps;
  v["total_steps"] = r->total_steps;
  return v;
}

// A missing member or one of another type reads as 0 here and as empty text below, so an
// incomplete file still gives a record.
int IntOf(const Json::Value& v, const char* key) { return v[key].isInt() ? v[key].asInt() : 0; }
std::string TextOf(const Json::Value& v, const char* key) { return v[key].isString() ? v[key].asString() : ""; }

// A missing list and items that are no strings are passed over; only a failed push makes this
// false.
bool FillList(QLIBSZLIST** list, const Json::Value& items) {
  if (!items.isArray()) return true;
  for (const Json::Value& item : items) {
    if (item.isString() && QLIBCSzListPush(list, item.asCString()) < 0) return false;
  }
  return true;
}

_space_build_obj_* NewRecord() {
  // The zeroed memory matters: the next link must be null for the free loop to stop, and empty
  // path fields are what FileOf tests.
  auto* record = static_cast<_space_build_obj_*>(std::calloc(1, sizeof(_space_build_obj_)));
  if (!record) return nullptr;
  record->devices = QLIBCSzListAlloc(16);
  record->drives = QLIBCSzListAlloc(16);
  if (!record->devices || !record->drives) {
    ZELOSpaceBuildFileObjFree(record);
    return nullptr;
  }
  return record;
}

// Gives a whole record or null, never one with half its lists. Null stands both for a document
// that is no object and for failed memory, and the caller owns what it gets.
_space_build_obj_* RecordFromJson(const Json::Value& v) {
  if (!v.isObject()) return nullptr;
  _space_build_obj_* r = NewRecord();
  if (!r) return nullptr;
  r->pid = IntOf(v, "pid");
  r->status = IntOf(v, "status");
  // Written as an unsigned number, so read as one: IntOf would turn a value beyond the int range
  // into 0.
  r->ref_type = static_cast<_space_reference_type_>(v["ref_type"].isUInt() ? v["ref_type"].asUInt() : 0);
  r->dev_type = static_cast<_space_dev_type_>(IntOf(v, "dev_type"));
  r->building_task = static_cast<_space_building_task_>(IntOf(v, "building_task"));
  r->building_step = static_cast<_space_building_step_>(IntOf(v, "building_step"));
  CopyField(r->path, TextOf(v, "path"));
  CopyField(r->reference_path, TextOf(v, "reference_path"));
  r->raid_type = static_cast<_tag_raid_type_>(IntOf(v, "raid_type"));
  CopyField(r->reuse_id, TextOf(v, "reuse_id"));
  CopyField(r->second_path, TextOf(v, "second_path"));
  r->finished_steps = IntOf(v, "finished_steps");
  r->total_steps = IntOf(v, "total_steps");
  if (!FillList(&r->devices, v["devices"]) || !FillList(&r->drives, v["drives"])) {
    ZELOSpaceBuildFileObjFree(r);
    return nullptr;
  }
  return r;
}

// Makes the directory first, so the first record under a fresh system root can be written too.
bool WriteRecordFile(const Json::Value& v, const std::string& file, bool sync) {
  std::error_code error;
  std::filesystem::create_directories(zelo::SysPath(kBuildDir), error);
  return !error && zelo::toFile(v, file, sync);
}

// What the build files held when the build files' mark was the memo's: each file read by path
// (a null value when there was none or it was no object), and the whole listing once read.
// A real platform keeps its progress records in memory; reading each file anew at every
// status query made the listings' cost that of the files.
struct BuildFilesMemo {
  zelo::sim::ChangeMark mark;
  std::unordered_map<std::string, Json::Value> byPath;
  // Kept apart from the listing itself, so that an empty directory is remembered as well and not
  // read again at each query.
  bool listed = false;
  std::vector<Json::Value> listing;  // in name order
};

// The memo for the build files as they are now; null when their state cannot be told.
BuildFilesMemo* CurrentMemo() {
  static auto* memo = new BuildFilesMemo();  // never destroyed: used from atexit paths
  // The mark is taken before any file is read. A change made during the reading then leaves the
  // contents under the older mark, and the next call drops them; a mark taken afterwards would
  // label old contents as current.
  const zelo::sim::ChangeMark mark = zelo::sim::SideFilesMark(zelo::sim::SideFiles::kBuildFiles);
  if (!mark.known()) return nullptr;
  if (!(memo->mark == mark)) *memo = BuildFilesMemo{mark, {}, false, {}};
  return memo;
}

// Every change of a build file counts, once made, so that no memo of any process outlives it.
template <typename Change>
int CountedChange(Change change) {
  // The count must follow the change: counted first, another process could read the old file and
  // keep it under the new mark. A failed change counts too, which costs no more than another
  // reading.
  const int result = change();
  zelo::sim::CountSideFilesChange(zelo::sim::SideFiles::kBuildFiles);
  return result;
}

std::vector<std::string> BuildFileNames() {
  std::vector<std::string> names;
  DIR* dir = opendir(zelo::SysPath(kBuildDir).c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Build-file names hold no '.': this skips "." and "..", and the temporary files
    // ("<name>.tmp.<pid>") of a write in progress or of one that a crash cut short.
    if (name.empty() || name.find('.') != std::string::npos) continue;
    names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting gives each listing the same one.
  std::sort(names.begin(), names.end());
  return names;
}

// The documents of the build files, in name order.
std::vector<Json::Value> ReadBuildFiles() {
  std::vector<Json::Value> listing;
  const std::string dir = zelo::SysPath(kBuildDir);
  for (const std::string& name : BuildFileNames()) {
    Json::Value v;
    if (zelo::fromFile(v, dir + "/" + name)) listing.push_back(std::move(v));  // else removed meanwhile
  }
  return listing;
}

// Returns a copy, so a caller can go on using it after the memo is replaced.
std::vector<Json::Value> BuildFileListing() {
  BuildFilesMemo* memo = CurrentMemo();
  if (!memo) return ReadBuildFiles();
  if (!memo->listed) memo->listing = ReadBuildFiles();
  memo->listed = true;
  return memo->listing;
}

// The build file of the path as a JSON object; null when none.
Json::Value ReadBuildFileOf(const std::string& path) {
  Json::Value record;
  // Must build the name just as FileOf does. A record is found here by its reference path only if
  // its own path was empty when it was written.
  const std::string file = zelo::SysPath(std::string(kBuildDir) + "/" + FitName(path, EncodeName(path)));
  return zelo::fromFile(record, file) && record.isObject() ? record : Json::Value();
}

bool HasDrive(const _space_build_obj_* r, const std::string& drive) {
  const std::string wanted = zelo::sim::DriveNameOf(drive);
  for (int i = 0; i < QLIBCSzListCount(r->drives); ++i) {
    if (zelo::sim::DriveNameOf(QLIBCSzListGet(r->drives, i)) == wanted) return true;
  }
  return false;
}

bool IsSet(const char* criterion) { return criterion && criterion[0]; }

// Both criteria must hold, and one that is null or empty matches any record, so a search with
// neither set returns the first record. The path may equal either the record's path or its
// reference path.
bool MatchesSearch(const _space_build_obj_* r, const _space_build_search_* criteria) {
  if (IsSet(criteria->path) && criteria->path != std::string(r->path) &&
      criteria->path != std::string(r->reference_path))
    return false;
  return !IsSet(criteria->drive) || HasDrive(r, criteria->drive);
}

}  // namespace

_space_build_obj_* ZELOSpaceBuildFileObjAlloc() {
  SIM_ENTER(nullptr);
  return NewRecord();
}

// Frees the whole chain from this record on, not just the one given, so a record still linked to
// others must not be freed alone.
void ZELOSpaceBuildFileObjFree(_space_build_obj_* record) {
  while (record) {
    _space_build_obj_* next = record->next;
    QLIBCSzListFree(record->devices);
    QLIBCSzListFree(record->drives);
    std::free(record);
    record = next;
  }
}

int ZELOSpaceBuildFileSet(_space_build_obj_* record) {
  SIM_ENTER(-1);
  if (!record) return -1;
  return CountedChange([&] { return WriteRecordFile(RecordToJson(record), FileOf(record), false) ? 0 : -1; });
}

// The record serves to find the file: the fields already stored there are kept, even where the
// record differs, and only the step and text change. Without a readable object in the file, the
// record's own fields are the start. The record in memory is left as it is.
int ZELOSpaceBuildFileUpdate(_space_building_step_ step, const char* text, _space_build_obj_* record) {
  SIM_ENTER(-1);
  if (!record) return -1;
  const std::string file = FileOf(record);
  Json::Value v;
  if (!zelo::fromFile(v, file) || !v.isObject()) v = RecordToJson(record);
  v["building_step"] = step;
  // Null keeps the text of an earlier update.
  if (text) v["text"] = text;
  return CountedChange([&] { return WriteRecordFile(v, file, false) ? 0 : -1; });
}

int ZELOSpaceBuildFileRemove(_space_build_obj_* record) {
  SIM_ENTER(-1);
  if (!record) return -1;
  // A file that is already gone counts as removed, so a second removal also returns 0.
  return CountedChange([&] { return unlink(FileOf(record).c_str()) == 0 || errno == ENOENT ? 0 : -1; });
}

// Differs from ZELOSpaceBuildFileSet only in asking toFile to sync the file.
int ZELOSpaceBuildFileCommit(_space_build_obj_* record) {
  SIM_ENTER(-1);
  if (!record) return -1;
  return CountedChange([&] { return WriteRecordFile(RecordToJson(record), FileOf(record), true) ? 0 : -1; });
}

// Returns the number of records and hands the caller a linked list in file name order, to be
// released through its head with ZELOSpaceBuildFileObjFree. Documents that give no record are left
// out of both the list and the count.
int ZELOSpaceBuildFileGet(_space_build_obj_** records) {
  SIM_ENTER(-1);
  if (!records) return -1;
  *records = nullptr;
  // Points at the link to fill next, first the caller's pointer and then each record's next, so
  // the first record needs no case of its own.
  _space_build_obj_** tail = records;
  int count = 0;
  for (const Json::Value& v : BuildFileListing()) {
    _space_build_obj_* record = RecordFromJson(v);
    if (!record) continue;
    *tail = record;
    tail = &record->next;
    ++count;
  }
  return count;
}

// The result is a record inside the given list, not a copy, so it must not be freed by itself.
// Passing its next link continues the search.
_space_build_obj_* ZELOSpaceBuildFileSearch(_space_build_obj_* records, const _space_build_search_* criteria) {
  SIM_ENTER(nullptr);
  if (!criteria) return nullptr;
  for (_space_build_obj_* r = records; r; r = r->next) {
    if (MatchesSearch(r, criteria)) return r;
  }
  return nullptr;
}

namespace zelo::sim {

bool BuildFileOfPath(const std::string& path, Json::Value& record) {
  if (path.empty()) return false;
  BuildFilesMemo* memo = CurrentMemo();
  if (!memo) {
    record = ReadBuildFileOf(path);
  } else {
    auto known = memo->byPath.find(path);
    // A null value is stored for a path without a build file too, so repeated queries for it read
    // nothing until the mark changes.
    if (known == memo->byPath.end()) known = memo->byPath.emplace(path, ReadBuildFileOf(path)).first;
    record = known->second;
  }
  // When no build file exists, the caller's record has been overwritten with null; only an empty
  // path leaves it untouched.
  return record.isObject();
}

std::set<std::string> DrivesInBuildFiles() {
  std::set<std::string> drives;
  for (const Json::Value& v : BuildFileListing()) {
    for (const Json::Value& named : v["drives"]) {
      if (named.isString()) drives.insert(DriveNameOf(named.asString()));
    }
  }
  return drives;
}

}  // namespace zelo::sim

int ZELOSpaceStoagePoolReuseIDGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER(-1);
  if (buf && size > 0) buf[0] = '\0';
  // The pool's path goes first, and the space's own path serves when that is empty.
  int id = space ? zelo::sim::PoolReuseIdOf(space->pool_path[0] ? space->pool_path : space->space_path) : -1;
  if (id <= 0) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  // For id 3 the buffer gets "reuse_3" and the call returns 3. A caller that wants just the number
  // may pass a null buffer.
  if (buf && size > 0) std::snprintf(buf, static_cast<size_t>(size), "reuse_%d", id);
  return id;
}
