// What the platform keeps per volume and drops when the volume goes, the mounted-volume list
// and the sizes the database-store move asks for (see volume_delete.h).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"
#include "zelo/volume.h"
#include "zelo/volume_delete.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::MutateWorld;

namespace {

constexpr int kTunedStripeCache = 4096;  // pages per parity array, as the platform tunes them

void Record(const char* kind, const char* key, const std::string& value) {
  Json::Value event;
  event["kind"] = kind;
  event[key] = value;
  zelo::sim::RecordEvent(event);
}

// Drops the elements of world[key] whose field is value; how many went.
int DropWhere(Json::Value& w, const char* key, const char* field, const std::string& value) {
  // Kept elements go into a new array in their old order, which then replaces the list. A missing
  // list becomes an empty array, and an element without the field compares as an empty text.
  Json::Value kept(Json::arrayValue);
  int dropped = 0;
  for (const Json::Value& e : w[key]) {
    if (e[field].asString() == value) {
      ++dropped;
    } else {
      kept.append(e);
    }
  }
  w[key] = kept;
  return dropped;
}

}  // namespace

// Carries the number of names from a successful ZELOShareDelete back to the caller. It is made by
// QLIBCMResultAlloc and must go back through QLIBCMResultFree, which pairs the new with a delete.
struct QLIBCMRESULT {
  int count = 0;
};

// Reduces the result of VolumePathParseEx to the volume path and kind. parsed is written only
// after the parse succeeds.
int VolumePathParse(const char* path, _volume_path_parsed_* parsed) {
  SIM_ENTER(-1);
  _volume_path_info_ info{};
  if (!parsed || VolumePathParseEx(path, &info) < 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  zelo::sim::CopyField(parsed->path, info.volume_path);
  parsed->kind = info.kind;
  return 0;
}

int ZELOServiceThirdPartyRemovebyVolume(const char* volumePath) {
  SIM_ENTER_ARGS(-1, {"volume", volumePath});
  if (!volumePath || !volumePath[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int removed = 0;
  MutateWorld([&](Json::Value& w) { removed = DropWhere(w, "packages", "volume", volumePath); });
  // Finding no package on the volume is an error with its own code, and no event is recorded; a
  // second call for the same volume therefore fails.
  if (removed == 0) return Fail(ZELO_ERR_NO_THIRD_PARTY);
  Record("service_thirdparty_remove", "volume", volumePath);
  return 0;
}

QLIBCMRESULT* QLIBCMResultAlloc() {
  SIM_ENTER(nullptr);
  return new QLIBCMRESULT;
}

void QLIBCMResultFree(QLIBCMRESULT* result) { delete result; }

// All or nothing: every name is checked before the first share is dropped, so one unknown name
// leaves all shares in place. The unnamed int is ignored, and result is written only on success.
int ZELOShareDelete(const QLIBSZLIST* names, int, QLIBCMRESULT* result) {
  SIM_ENTER_ARGS(-1, {"shares", zelo::sim::TextsOf(names)});
  if (!names || !result) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int refused = 0;
  MutateWorld([&](Json::Value& w) {
    for (int i = 0; i < QLIBCSzListCount(names); ++i) {
      if (!FindIn(w, "shares", "name", QLIBCSzListGet(names, i))) refused = Fail(QLIBC_ERR_NOT_FOUND);
    }
    // Leaves only the callback; the check after the mutation returns the failure to the caller.
    if (refused) return;
    for (int i = 0; i < QLIBCSzListCount(names); ++i) DropWhere(w, "shares", "name", QLIBCSzListGet(names, i));
  });
  if (refused) return refused;
  result->count = QLIBCSzListCount(names);
  Json::Value event;
  event["kind"] = "share_delete";
  event["shares"] = zelo::sim::TextsOf(names);
  zelo::sim::RecordEvent(event);
  return 0;
}

// Only a basic space carries the mark that lets its drive join a pool as it is.
int ZELOSpacePoolDiskCompatibleRemove(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = 0;
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", space->space_path);
    if (!s) {
      result = Fail(QLIBC_ERR_NOT_FOUND);
    } else if ((*s)["dev_type"].asInt() != SPACE_DEV_BASIC) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
    } else {
      // Removing a member that is absent does nothing, so clearing the mark twice succeeds both
      // times.
      s->removeMember("disk_compatible");
    }
  });
  if (result == 0) Record("pool_disk_compatible_remove", "space", space->space_path);
  return result;
}

int ZELOSpaceMetaSingleVolumeClear(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", space->space_path);
    if (!s) return;
    found = true;
    // removeMember needs an object, hence the test. A space without meta, or without a vol_desc in
    // it, still counts as cleared; only an unknown space fails.
    if ((*s)["meta"].isObject()) (*s)["meta"].removeMember("vol_desc");
  });
  if (!found) return Fail(QLIBC_ERR_NOT_FOUND);
  Record("space_meta_single_volume_clear", "space", space->space_path);
  return 0;
}

// Only builds the name and touches no file. "/dev/vg1/volume_1" becomes "/.remap.vg1-volume_1":
// slashes after the prefix turn into dashes, so the result is a single file name in the root
// directory.
int ZELOFsGetRemapFilePath(const char* device, char* buf, int size) {
  SIM_ENTER(-1);
  static const std::string kDev = "/dev/";
  if (!device || std::string(device).rfind(kDev, 0) != 0 || !buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::string name = std::string(device).substr(kDev.size());
  for (char& c : name) c = c == '/' ? '-' : c;
  const std::string path = "/.remap." + name;
  // A short buffer is refused rather than given a cut path. The example above has 20 characters
  // and needs a size of at least 21.
  if (static_cast<int>(path.size()) >= size) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s", path.c_str());
  return 0;
}

int ZELORAIDStripeCacheTune() {
  SIM_ENTER(-1);
  if (QLIBCSupportRAID() == 0) return Fail(QLIBC_ERR_NOT_SUPPORTED);
  // Settings of arrays that are gone go; every parity array gets its tuned size.
  MutateWorld([&](Json::Value& w) {
    // Starts empty and replaces the old settings at the end, so whatever is not copied in the loop
    // disappears, including entries for arrays that are no longer RAID 5 or 6.
    Json::Value tuned(Json::objectValue);
    for (const Json::Value& a : w["arrays"]) {
      const int level = a["level"].asInt();
      if (level != RAID_TYPE_5 && level != RAID_TYPE_6) continue;
      const std::string name = a["name"].asString();
      const Json::Value& current = w["settings"]["stripe_cache"][name];
      // An integer already set is kept; only a missing or non-integer value gets the default. An
      // array set to 8192 stays at 8192, and one without a setting gets 4096.
      tuned[name] = current.isInt() ? current : Json::Value(kTunedStripeCache);
    }
    w["settings"]["stripe_cache"] = tuned;
  });
  Record("raid_stripe_cache_tune", "scope", "all");
  return 0;
}

// Succeeds and records its event whether or not the volume had a mapping, so it can be repeated.
int ZELOVolumeFsUuidMappingDelete(const char* volumePath) {
  SIM_ENTER(-1);
  if (!volumePath || !volumePath[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  MutateWorld([&](Json::Value& w) {
    if (w["fs_uuid_mapping"].isObject()) w["fs_uuid_mapping"].removeMember(volumePath);
  });
  Record("fs_uuid_mapping_delete", "path", volumePath);
  return 0;
}

// ---- mounted volumes and sizes ----

int ZELOMountVolInfoEnum(int, int, ZELO_MOUNT_VOL_INFO** list) {
  SIM_ENTER(-1);
  if (!list) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *list = nullptr;
  // tail points at the link to fill next, first the caller's pointer and then each record's next.
  // The first record needs no special case and the list keeps the world's order.
  ZELO_MOUNT_VOL_INFO** tail = list;
  int count = 0;
  const bool pocket = zelo::sim::World()["unit"]["pocket"].asBool();
  for (const Json::Value& v : zelo::sim::World()["volumes"]) {
    if (!zelo::sim::IsMounted(v)) continue;
    auto* record = new ZELO_MOUNT_VOL_INFO{};
    // Follows from the unit, not the volume, so all records of one call have the same kind.
    record->kind = pocket ? 4 : 1;
    zelo::sim::CopyField(record->path, v["path"].asString());
    record->flag = v["read_only"].asBool() ? 0 : 1;
    *tail = record;
    tail = &record->next;
    ++count;
  }
  return count;
}

// std::exchange moves list on to the next record before the current one is deleted, so next is
// never read from freed memory. A null list is accepted.
void ZELOMountVolInfoFree(ZELO_MOUNT_VOL_INFO* list) {
  while (list) delete std::exchange(list, list->next);
}

unsigned long long QLIBGetFsAvailSize(const char* path) {
  SIM_ENTER(0);
  const Json::Value* v = path ? FindIn(zelo::sim::World(), "volumes", "path", path) : nullptr;
  if (!v || !zelo::sim::IsMounted(*v)) return 0;
  const unsigned long long size = (*v)["size"].asUInt64(), used = (*v)["used"].asUInt64();
  // Guards the unsigned subtraction. A full volume gives 0, the same as an unknown or unmounted
  // one, so 0 alone does not tell which it was.
  return size > used ? size - used : 0;
}

unsigned long long QLIBGetFullDirSize(const char* path) {
  SIM_ENTER(0);
  if (!path) return 0;
  std::error_code ec;
  unsigned long long total = 0;
  // Walks with error codes instead of exceptions: a directory that cannot be opened gives 0, and
  // an error while advancing ends the walk with the total so far. Linked directories are not
  // entered, which is the iterator's default.
  for (auto it = std::filesystem::recursive_directory_iterator(zelo::SysPath(path), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

int QLIBCIsPocketUnit() {
  SIM_ENTER(0);
  return zelo::sim::World()["unit"]["pocket"].asBool() ? 1 : 0;
}

// Builds the name from the number alone, without checking that the volume exists: number 3 gives
// "Volume 3". A short buffer cuts the text and the call still returns 0.
int ZELOSpaceL10nVolumeNameGetByPath(const char* path, char* buf, int size) {
  SIM_ENTER(-1);
  const int id = ZELOVolIDParse(path);
  if (id < 0 || !buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "Volume %d", id);
  return 0;
}
