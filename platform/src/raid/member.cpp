// md arrays: member changes, sync status and waits, sysfs attributes, system arrays.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

using zelo::sim::ArrayOnDev;
using zelo::sim::Fail;
using zelo::sim::MutateWorld;
using zelo::sim::World;

namespace {

// Runs change on the array of mdPath under the world lock; -1 with 0x1400 when there is none.
template <typename Change>
int OnArray(const char* mdPath, Change change) {
  // The change callback's own return value becomes the result, so callers choose what success
  // means, such as 0 or 1. Callbacks that can refuse do their checks before they edit the array.
  if (!mdPath) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Marks that no array was found, so a change must not return -2 itself or it would be reported
  // as not found.
  int result = -2;
  MutateWorld([&](Json::Value& w) {
    if (Json::Value* array = ArrayOnDev(w, mdPath)) result = change(w, *array);
  });
  return zelo::sim::AfterEffect(result == -2 ? Fail(QLIBC_ERR_NOT_FOUND) : result, -1);
}

// An array with no sync record reads as an empty action, so it counts as idle.
bool IsBusy(const Json::Value& array) {
  const std::string action = array["sync"]["action"].asString();
  return !action.empty() && action != "idle";
}

_tag_raid_info_* BuildList(const Json::Value& arrays) {
  // The tail pointer keeps the records in the order of the world's arrays; no arrays give a null
  // list.
  _tag_raid_info_* head = nullptr;
  _tag_raid_info_** tail = &head;
  for (const Json::Value& a : arrays) {
    *tail = zelo::sim::BuildRaidRecord(a);
    tail = &(*tail)->next;
  }
  return head;
}

}  // namespace

int RAIDSyncStatusGet(const char* mdPath, int* status) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath});
  if (!status || !mdPath) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // An idle array's status is a pure read of the loaded world: a listing that asks every
  // array must not rewrite the world for each. Only running work moves on at a poll.
  const Json::Value* array = ArrayOnDev(World(), mdPath);
  if (!array) return Fail(QLIBC_ERR_NOT_FOUND);
  if (zelo::sim::SyncCodeOf(*array) == RAID_SYNC_IDLE) {
    *status = RAID_SYNC_IDLE;
    return zelo::sim::AfterEffect(0, -1);
  }
  // The array is looked up again here because advancing the sync edits it, which needs the mutable
  // record under the world lock instead of the read-only one found above.
  return OnArray(mdPath, [&](Json::Value& w, Json::Value& running) {
    *status = zelo::sim::AdvanceSync(w, running, false);
    return 0;
  });
}

// Returns 1 when a member has exactly this device path, 0 when none has, and -1 for a null path.
// The member found still belongs to the list.
int RAIDDiskListSearch(const _tag_raid_disk_* members, const char* dev, _tag_raid_disk_** member) {
  SIM_ENTER(-1);
  if (!dev) return -1;
  for (; members; members = members->next) {
    if (std::string(members->dev_path) != dev) continue;
    if (member) *member = const_cast<_tag_raid_disk_*>(members);
    return 1;
  }
  return 0;
}

// Finishes the array's running work in one call by advancing it with true, where a status poll
// passes false. The interval has no effect.
int RAIDRebuildingWait(const char* mdPath, int /*interval*/) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath});
  bool crashed = false;
  int result = OnArray(mdPath, [&](Json::Value& w, Json::Value& array) {
    // Work marked "crash" ends with the array crashed instead of done. Status 4 is what
    // ArrayStateOf reads as crashed; the action goes idle and the mark is removed, so a later wait
    // doesn't fail on it again.
    if (IsBusy(array) && array["sync"]["crash"].asBool()) {
      array["status"] = 4;
      array["sync"]["action"] = "idle";
      array["sync"].removeMember("crash");
      crashed = true;
      return 0;
    }
    zelo::sim::AdvanceSync(w, array, true);
    return 0;
  });
  // The callback returned 0 so that the crash is recorded as a normal change; the flag then turns
  // the outcome into an I/O error for the caller.
  return crashed ? Fail(QLIBC_ERR_IO) : result;
}

// Success is 1 here, not 0 as in most of the setters nearby.
int RAIDEnableRMW(const char* mdPath, int enable) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath});
  return OnArray(mdPath, [&](Json::Value&, Json::Value& array) {
    array["rmw"] = enable != 0;
    return 1;
  });
}

// Gives 1 only for a parity level with a nonzero misaligned count and rmw still off. Once
// RAIDEnableRMW has turned it on, the same array gives 0.
int RAIDNeedRMWCheck(const _tag_raid_info_* raid) {
  SIM_ENTER_ARGS(-1, {"raid", raid ? raid->md_path : ""});
  if (!raid) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* array = ArrayOnDev(zelo::sim::World(), raid->md_path);
  if (!array) return Fail(QLIBC_ERR_NOT_FOUND);
  const int level = (*array)["level"].asInt();
  const bool parity = level == RAID_TYPE_5 || level == RAID_TYPE_6 || level == RAID_TYPE_K6;
  return parity && (*array)["misaligned_64k"].asUInt() != 0 && !(*array)["rmw"].asBool() ? 1 : 0;
}

int RAIDAllowRMWRemove(const char* mdPath) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath});
  return OnArray(mdPath, [&](Json::Value&, Json::Value& array) {
    array.removeMember("rmw_allowed");
    return 0;
  });
}

// Returns 1 when the setting changed and 0 when it already had that value. A missing setting
// counts as off, so enabling it the first time gives 1 and repeating the call gives 0.
int RAIDEnableFastRequestedResync(const char* mdPath, int enable) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath});
  return OnArray(mdPath, [&](Json::Value&, Json::Value& array) {
    bool changed = array["requested_resync"].asBool() != (enable != 0);
    array["requested_resync"] = enable != 0;
    return changed ? 1 : 0;
  });
}

// Grows the array by turning spares into rebuilding members. With 4 designed slots, 3 spares and a
// count of 2, the first two spares in member order start to rebuild, the third stays spare and
// designed becomes 6.
int RAIDDevCountChange(const char* mdPath, int count) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath}, {"count", count});
  return OnArray(mdPath, [&](Json::Value& w, Json::Value& array) {
    // Spares are counted before any is touched, so a request for more than there are fails with
    // the array unchanged.
    int spares = 0;
    for (const Json::Value& m : array["members"]) spares += m["state"].asInt() == RAID_DISK_SPARE ? 1 : 0;
    if (count < 1 || spares < count) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    int activated = 0;
    for (Json::Value& m : array["members"]) {
      if (activated < count && m["state"].asInt() == RAID_DISK_SPARE) {
        m["state"] = RAID_DISK_REBUILD;
        ++activated;
      }
    }
    array["designed"] = array["designed"].asInt() + count;
    // RAID 1 runs this as a "recover", every other level as a "reshape".
    zelo::sim::StartSync(w, array, array["level"].asInt() == RAID_TYPE_1 ? "recover" : "reshape");
    return 0;
  });
}

int RAIDSysfsPolicyApply(const char* mdPath, int skipCopy) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath});
  return OnArray(mdPath, [&](Json::Value&, Json::Value& array) {
    array["skip_copy"] = skipCopy != 0;
    return 0;
  });
}

// Takes only an idle RAID 5 array and partitions that are free. All of this is checked before the
// first member is added, so a refusal leaves no partial change.
int RAIDMigrate2RAID6(const _tag_raid_info_* raid, const QLIBSZLIST* partitions) {
  SIM_ENTER_ARGS(-1, {"raid", raid ? raid->md_path : nullptr}, {"partitions", zelo::sim::TextsOf(partitions)});
  if (!raid || QLIBCSzListCount(partitions) < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return OnArray(raid->md_path, [&](Json::Value& w, Json::Value& array) {
    if (array["level"].asInt() != RAID_TYPE_5 || IsBusy(array) || !zelo::sim::PartitionsFree(w, partitions))
      return Fail(QLIBC_ERR_BAD_PARAMETERS);
    for (int i = 0; i < QLIBCSzListCount(partitions); ++i)
      zelo::sim::AddMember(w, array, QLIBCSzListGet(partitions, i), RAID_DISK_REBUILD);
    array["designed"] = array["designed"].asInt() + QLIBCSzListCount(partitions);
    // The level itself stays RAID 5 in this call; the target is kept aside while the reshape runs.
    // With 4 designed slots and one partition given, designed is already 5 by now.
    array["reshape_level"] = RAID_TYPE_6;
    zelo::sim::StartSync(w, array, "reshape");
    return 0;
  });
}

// The old member must be in the array and normal, and the new partition free. The old one stays a
// member while the new one rebuilds, and designed doesn't change because no slot is gained.
int RAIDDiskReplace(const char* mdPath, const char* oldDev, const char* newDev) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath}, {"old", oldDev}, {"new", newDev});
  if (!oldDev || !newDev) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return OnArray(mdPath, [&](Json::Value& w, Json::Value& array) {
    Json::Value* old = zelo::sim::MemberOf(array, oldDev);
    if (!old || (*old)["state"].asInt() != RAID_DISK_NORMAL || !zelo::sim::PartitionFree(w, newDev))
      return Fail(QLIBC_ERR_BAD_PARAMETERS);
    zelo::sim::AddMember(w, array, newDev, RAID_DISK_REBUILD);
    // Relies on the member just added being the last one; "replaces" ties it to the device it
    // takes over from.
    array["members"][array["members"].size() - 1]["replaces"] = oldDev;
    zelo::sim::StartSync(w, array, "recover");
    return 0;
  });
}

// The "level" key changes the array's real level, and a name that LevelOfName answers with 0 is
// refused. Other keys are only stored as text, for RAIDSysfsGet to read back.
int RAIDSysfsSet(const char* mdPath, const char* key, const char* value) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath}, {"key", key});
  if (!key || !value) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return OnArray(mdPath, [&](Json::Value&, Json::Value& array) {
    if (std::string(key) != "level") {
      array["sysfs"][key] = value;
      return 0;
    }
    int level = zelo::sim::LevelOfName(value);
    if (level == 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    array["level"] = level;
    return 0;
  });
}

// Reads back what RAIDSysfsSet stored, with "level" turned into its name. A key that was never set
// gives an empty string and still returns 0, and a value longer than the buffer is cut to size - 1
// characters.
int RAIDSysfsGet(const char* mdPath, const char* key, char* buf, int size) {
  SIM_ENTER(-1);
  if (!mdPath || !key || !buf || size <= 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* array = ArrayOnDev(World(), mdPath);
  if (!array) return Fail(QLIBC_ERR_NOT_FOUND);
  std::string value = std::string(key) == "level" ? zelo::sim::NameOfLevel((*array)["level"].asInt())
                                                  : (*array)["sysfs"][key].asString();
  std::snprintf(buf, static_cast<size_t>(size), "%s", value.c_str());
  return 0;
}

// Returns the number of arrays; the list built is the caller's, to be given back through
// RAIDListFree.
int RAIDInfoEnum(_tag_raid_info_** list) {
  SIM_ENTER(-1);
  if (!list) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *list = BuildList(World()["arrays"]);
  return static_cast<int>(World()["arrays"].size());
}

void RAIDListFree(_tag_raid_info_* list) { zelo::sim::FreeRaidRecords(list); }

int RAIDSystemGet(_tag_raid_system_* pair) {
  SIM_ENTER(-1);
  if (!pair) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The system arrays are laid out once; a read after that writes nothing.
  if (!zelo::sim::FindIn(World(), "arrays", "name", "md0") || !zelo::sim::FindIn(World(), "arrays", "name", "md1"))
    MutateWorld([](Json::Value& w) { zelo::sim::EnsureSystemArrays(w); });
  // Both arrays are looked up after the layout step, so arrays that it has just created are found
  // as well. One that is still missing leaves a null record, and the call returns 0 all the same.
  const Json::Value* root = ArrayOnDev(World(), "/dev/md0");
  const Json::Value* swap = ArrayOnDev(World(), "/dev/md1");
  pair->root = root ? zelo::sim::BuildRaidRecord(*root) : nullptr;
  pair->swap = swap ? zelo::sim::BuildRaidRecord(*swap) : nullptr;
  return 0;
}

void RAIDSystemFree(_tag_raid_system_* pair) {
  if (!pair) return;
  zelo::sim::FreeRaidRecords(pair->root);
  zelo::sim::FreeRaidRecords(pair->swap);
  // Cleared so that the caller's pair doesn't go on pointing at freed records.
  pair->root = pair->swap = nullptr;
}

// Returns 1 or 0 by the array's "expansible" flag. The optional room is a fixed 1 << 30
// (1073741824) when it can grow and 0 when it can't; on an error it isn't written.
int RAIDExpansible(const _tag_raid_info_* raid, unsigned long long* room) {
  SIM_ENTER(-1);
  if (!raid) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* array = ArrayOnDev(World(), raid->md_path);
  if (!array) return Fail(QLIBC_ERR_NOT_FOUND);
  bool expansible = (*array)["expansible"].asBool();
  if (room) *room = expansible ? 1ULL << 30 : 0;
  return expansible ? 1 : 0;
}
