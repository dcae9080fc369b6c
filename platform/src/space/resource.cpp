// Resource ids, faulty flags of drives, SSD-cache ids, transient spaces and the boot step.
#include "zelo/space_resource.h"

#include <cstdio>
#include <string>

#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::FindIn;
using zelo::sim::World;

namespace {

// Hands out and takes back resource paths, and answers small queries about drives, caches, volumes
// and the boot step from the world record. An acquisition picks a free path and reserves it in the
// world; a release first checks that no live object holds the resource, then records it and drops
// the reservation. Queries that take a space find its world record by path and derive a number or
// state from it. Changes go through MutateWorld, while the checks before them read World().
std::string Text(const char* text) { return text ? text : ""; }

bool LivePoolWithReuseId(const Json::Value& world, const std::string& id) {
  const std::string prefix = "reuse_";
  if (id.rfind(prefix, 0) != 0) return false;
  for (const Json::Value& s : world["spaces"]) {
    // The type is tested as a bit, so a record with further bits set still counts as a pool. The
    // id is compared as text: reuse_id 3 matches "reuse_3" but not "reuse_03".
    if ((s["ref_type"].asUInt() & SPACE_REF_STORAGE_POOL) && s["reuse_id"].isInt() &&
        prefix + std::to_string(s["reuse_id"].asInt()) == id)
      return true;
  }
  return false;
}

bool LiveSpaceWithUuid(const Json::Value& world, const std::string& uuid) {
  // An empty UUID is never in use; without this test it could match a space that has an empty one.
  return !uuid.empty() && FindIn(world, "spaces", "uuid", uuid) != nullptr;
}

bool LiveArray(const Json::Value& world, const std::string& mdPath, const std::string& uuid) {
  // "/dev/md2" is looked up as "md2". Name and UUID must both agree, so a different array that now
  // bears the name does not block the release.
  const Json::Value* array = mdPath.rfind("/dev/", 0) == 0 ? FindIn(world, "arrays", "name", mdPath.substr(5)) : nullptr;
  return array && (*array)["uuid"].asString() == uuid;
}

// A resource that a live object still holds must not be given back.
bool InUse(int kind, const std::string& key, const std::string& extra) {
  const Json::Value& world = World();
  switch (kind) {
    case STG_RESOURCE_VOLUME: {
      const Json::Value* volume = FindIn(world, "volumes", "path", key);
      // A volume that is recorded but not mounted does not count as in use.
      return volume && zelo::sim::IsMounted(*volume);
    }
    case STG_RESOURCE_POOL: return LivePoolWithReuseId(world, key);
    case STG_RESOURCE_SSD_CACHE: return LiveSpaceWithUuid(world, extra);
    case STG_RESOURCE_MD: return LiveArray(world, key, extra);
    default: return FindIn(world, "spaces", "path", key) != nullptr;  // volume groups
  }
}

const Json::Value* DriveOf(const char* path) {
  if (!path || std::string(path).rfind("/dev/", 0) != 0) return nullptr;
  return FindIn(World(), "drives", "name", zelo::sim::DriveNameOf(path));
}

int SetFaultyFlag(const char* drive, bool on) {
  if (!DriveOf(drive)) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const std::string name = zelo::sim::DriveNameOf(drive);
  zelo::sim::MutateWorld([&](Json::Value& w) {
    // The drive is looked up again because the record to change is the one in w, not the one
    // DriveOf found before the mutation.
    Json::Value* record = FindIn(w, "drives", "name", name);
    if (!record) return;
    if (on) {
      (*record)["faulty_flag"] = true;
    } else {
      // Clearing removes the key rather than storing false, so a cleared drive looks like one
      // never flagged.
      record->removeMember("faulty_flag");
    }
  });
  return 0;
}

const Json::Value* SpaceOf(const _space_info_* space) {
  return space ? FindIn(World(), "spaces", "path", space->space_path) : nullptr;
}

// The number of an SSD-cache space: its "cache_id", else that of its md device; -1 for a space
// that is no SSD cache.
int CacheNumberOf(const Json::Value& s) {
  // An exact comparison, unlike the bit test for pools: a type with further bits set is no SSD
  // cache here.
  if (s["ref_type"].asUInt() != SPACE_REF_SSD_CACHE) return -1;
  if (s["cache_id"].isInt()) return s["cache_id"].asInt();
  const std::string path = s["path"].asString();
  return path.rfind("/dev/md", 0) == 0 ? zelo::sim::SmallNumber(path.substr(7)) : -1;
}

// The number the UI shows for a volume (that of its mount path "/volume<n>") or a LUN (that of
// its logical volume "<pool>/iscsi_<i>"); -1 for any other space.
int UiNumberOf(const Json::Value& s) {
  const std::string ref = s["ref_path"].asString(), path = s["path"].asString();
  if (s["ref_type"].asUInt() == SPACE_REF_VOLUME) return ref.rfind("/volume", 0) == 0 ? zelo::sim::SmallNumber(ref.substr(7)) : -1;
  // The last "/iscsi_" counts, and 7 is its length: "/dev/vg1/iscsi_4" leaves "4". The npos test
  // must come before substr, as npos + 7 would wrap to a small offset.
  const size_t lun = path.rfind("/iscsi_");
  return s["ref_type"].asUInt() == SPACE_REF_ISCSI && lun != std::string::npos ? zelo::sim::SmallNumber(path.substr(lun + 7)) : -1;
}

// The free path that an acquisition of kind reserves; "" when none is left.
std::string FreePathOf(const Json::Value& world, int kind) {
  switch (kind) {
    case STG_RESOURCE_VOLUME: return zelo::sim::FreeVolumeMountPath(world);
    case STG_RESOURCE_MD: return "/dev/" + zelo::sim::NewArrayName(world);
    default: return zelo::sim::NextGroupPath(world);
  }
}

}  // namespace

int ZELOStgCoreResourceAcquire(int kind, int, int, char* buf, int size) {
  SIM_ENTER(-1);
  // A kind without a reservations key cannot be acquired.
  const char* reservations = zelo::sim::ReservationsKey(kind);
  if (!reservations || !buf || size < 1) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::string path;
  bool fits = false;
  // The path is chosen and reserved in the same mutation; one picked from an earlier reading could
  // be taken by the time it is reserved.
  zelo::sim::MutateWorld([&](Json::Value& w) {
    path = FreePathOf(w, kind);
    // Strictly less, to leave room for the terminating null: "/dev/vg1" has 8 characters and needs
    // a size of 9.
    fits = static_cast<int>(path.size()) < size;
    if (!path.empty() && fits) w[reservations].append(path);  // a path that cannot be handed out is not held
  });
  if (path.empty()) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  if (!fits) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  zelo::sim::CopyText(buf, size, path);
  return 0;
}

int ZELOStgCoreResourceRelease(int kind, const char* key, const char* extra) {
  SIM_ENTER(-1);
  // Past this test key is neither null nor empty, which the conversions to std::string below rely
  // on.
  if (kind < STG_RESOURCE_VOLUME || kind > STG_RESOURCE_SINGLE_ZQV_VG || Text(key).empty())
    return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Refused before anything is written, so a resource still in use keeps its ids and its
  // reservation.
  if (InUse(kind, key, Text(extra))) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value released;
  released["kind"] = kind;
  released["key"] = key;
  released["extra"] = Text(extra);
  zelo::sim::MutateWorld([&](Json::Value& w) {
    w["released_resources"].append(released);
    zelo::sim::ReleaseHeldIds(w, kind, key, Text(extra));
    zelo::sim::DropReservation(w, kind, key);  // the path may be acquired again
  });
  // In the event "kind" names the event itself, so the resource kind moves to "type".
  Json::Value event = released;
  event.removeMember("kind");
  event["kind"] = "resource_release";
  event["type"] = kind;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOSpaceDiskFaultyFlagTouch(const char* drive) {
  SIM_ENTER(-1);
  return SetFaultyFlag(drive, true);
}

int ZELOSpaceDiskFaultyFlagClear(const char* drive) {
  SIM_ENTER(-1);
  return SetFaultyFlag(drive, false);
}

int ZELOSpaceSsdCacheIdGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER(-1);
  const Json::Value* s = SpaceOf(space);
  const int number = s ? CacheNumberOf(*s) : -1;
  if (number < 0) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // The buffer is optional and a short one truncates the text: "cache_12" in 6 bytes becomes
  // "cache". The returned number is not affected.
  if (buf && size > 0) std::snprintf(buf, static_cast<size_t>(size), "cache_%d", number);
  return number;
}

int ZELOSpaceSsdCacheIdOnReferenceGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !buf || size <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* s = SpaceOf(space);
  if (!s) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // Here the space is the cached one, not the cache: its ref_path leads to a cache configuration,
  // whose ssd_path leads to the SSD-cache space that has the number.
  const Json::Value* config = FindIn(world, "caches", "ref_path", (*s)["ref_path"].asString());
  const Json::Value* cache = config ? FindIn(world, "spaces", "path", (*config)["ssd_path"].asString()) : nullptr;
  const int number = cache ? CacheNumberOf(*cache) : -1;
  if (number < 0) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  std::snprintf(buf, static_cast<size_t>(size), "cache_%d", number);
  return number;
}

int ZELOSpaceUIVolumeIDGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !buf || size <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* s = SpaceOf(space);
  const int number = s ? UiNumberOf(*s) : -1;
  if (number < 0) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const std::string text = std::to_string(number);
  // A short buffer is an error here, not a truncation, since a cut number would name another
  // volume: "12" needs 3 bytes.
  if (text.size() >= static_cast<size_t>(size)) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return 0;
}

int ZELOSpaceIsTransientState(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return -1;
  const Json::Value* s = SpaceOf(space);
  if (!s) return 0;
  // A recorded boolean decides alone; task and step matter only without it.
  if ((*s)["transient"].isBool()) return (*s)["transient"].asBool() ? 1 : 0;
  const int task = (*s)["task"].asInt();
  const bool changing = task == 1 || task == 3 || task == 18 || task == 19;
  // One of these tasks makes the space transient only until its step reaches SPACE_STEP_END. An
  // unknown space has already returned 0, a null one -1.
  return changing && (*s)["step"].asInt() != SPACE_STEP_END ? 1 : 0;
}

int ZELOSystemGetBootStep() {
  SIM_ENTER(-1);
  const Json::Value& step = World()["unit"]["boot_step"];
  // A missing or non-integer boot step reads as 4.
  return step.isInt() ? step.asInt() : 4;
}
