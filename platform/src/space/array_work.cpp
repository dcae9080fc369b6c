// Work on a whole space's arrays: listing them and their drives, stopping them, rebuilding and
// reading them, and the SSD-cache repair hooks (see space_build.h).
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/build_world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space_build.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::MutateWorld;
using zelo::sim::World;

namespace {

// Works on a space through the array names listed in its world record. The two enumerations read
// the world and push device paths onto the caller's list. Disassembling and rebuilding each run
// inside one MutateWorld call and finish their checks before the first write, so a refusal leaves
// the space and its arrays as they were. SpaceCtrlSpaceDisassemble returns the error code itself,
// while the ZELO functions report failure through Fail.
const Json::Value* SpaceOf(const _space_info_* space) {
  return space ? FindIn(World(), "spaces", "path", space->space_path) : nullptr;
}

// An array without a sync action counts as idle.
bool IsBusy(const Json::Value& array) {
  const std::string action = array["sync"]["action"].asString();
  return !action.empty() && action != "idle";
}

// Pushes each text onto *list; the count, or -1 (0x1400) when the space is unknown.
int PushAll(const Json::Value* space, const std::vector<std::string>& texts, QLIBSZLIST** list) {
  // Callers may pass null with an empty list of texts, which lets them leave the unknown space to
  // this test.
  if (!space) return Fail(QLIBC_ERR_NOT_FOUND);
  for (const std::string& text : texts) {
    // Texts pushed before the failure stay on the list.
    if (QLIBCSzListPush(list, text.c_str()) < 0) return Fail(QLIBC_ERR_IO);
  }
  return static_cast<int>(texts.size());
}

void Record(const char* kind, const char* key, const std::string& value, const Json::Value& extra = Json::Value()) {
  Json::Value event = extra.isObject() ? extra : Json::Value(Json::objectValue);
  // Written after the extra fields, so kind and key win over fields of the same name in extra.
  event["kind"] = kind;
  event[key] = value;
  zelo::sim::RecordEvent(event);
}

int Disassemble(Json::Value& w, Json::Value& space) {
  // A space that is already deactivated is refused, so a second disassembly fails.
  if (space["task"].asInt() != 0 || space["deactivated"].asBool()) return QLIBC_ERR_BAD_PARAMETERS;
  for (const Json::Value& v : w["volumes"]) {
    // Either the mount path or the device is enough to tie a volume to the space. One without a
    // mounted flag counts as mounted and blocks the stop.
    const bool ours = v["path"] == space["ref_path"] || v["device"] == space["path"];
    if (ours && zelo::sim::IsMounted(v)) return QLIBC_ERR_BAD_PARAMETERS;
  }
  space["deactivated"] = true;
  for (const Json::Value& name : space["arrays"]) {
    if (Json::Value* array = FindIn(w, "arrays", "name", name.asString())) (*array)["active"] = false;
  }
  return 0;
}

}  // namespace

int SpaceCtrlSpaceDisassemble(const _space_info_* space, int mode, int timeout) {
  SIM_ENTER(QLIBCErrGet());
  if (!space) return QLIBC_ERR_BAD_PARAMETERS;
  // Stands unless the space is found, in which case Disassemble replaces it.
  int result = QLIBC_ERR_NOT_FOUND;
  MutateWorld([&](Json::Value& w) {
    if (Json::Value* s = FindIn(w, "spaces", "path", space->space_path)) result = Disassemble(w, *s);
  });
  Json::Value extra;
  extra["mode"] = mode;
  extra["timeout"] = timeout;
  extra["result"] = result;
  // Recorded for failures too, with the result in the event; just a null space leaves no trace.
  Record("space_disassemble", "space", space->space_path, extra);
  return result;
}

int ZELOSpaceDiskEnum(const _space_info_* space, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!space || !list || !*list) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* s = SpaceOf(space);
  std::vector<std::string> drives;
  // An unknown space loops over an empty array here, and PushAll then reports it as not found.
  for (const Json::Value& name : s ? (*s)["arrays"] : Json::Value(Json::arrayValue)) {
    const Json::Value* array = FindIn(World(), "arrays", "name", name.asString());
    for (const Json::Value& m : array ? (*array)["members"] : Json::Value(Json::arrayValue)) {
      const std::string drive = "/dev/" + zelo::sim::DriveNameOf(m["dev"].asString());
      // A drive with members in several arrays is listed once, at the place where it was first
      // seen.
      if (std::find(drives.begin(), drives.end(), drive) == drives.end()) drives.push_back(drive);
    }
  }
  return PushAll(s, drives, list);
}

int ZELOSpaceRAIDPathEnum(const _space_info_* space, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!space || !list || !*list) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* s = SpaceOf(space);
  std::vector<std::string> devices;
  for (const Json::Value& name : s ? (*s)["arrays"] : Json::Value(Json::arrayValue)) {
    // A listed name without an array record is dropped, so the count can be lower than the number
    // of names.
    if (FindIn(World(), "arrays", "name", name.asString())) devices.push_back("/dev/" + name.asString());
  }
  return PushAll(s, devices, list);
}

int ZELOSpaceRebuildTrigger(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  Json::Value rebuilt(Json::arrayValue);
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", space->space_path);
    if (!s) return;
    std::vector<Json::Value*> redundant;
    // The first pass just gathers the redundant arrays and looks for work in progress. A single
    // busy array blocks the whole call, even one that is not redundant itself, so no array is
    // started before the others have been checked.
    bool busy = (*s)["task"].asInt() != 0;
    for (const Json::Value& name : (*s)["arrays"]) {
      Json::Value* array = FindIn(w, "arrays", "name", name.asString());
      if (!array) continue;
      busy = busy || IsBusy(*array);
      if (zelo::sim::IsRedundantArray(*array)) redundant.push_back(array);
    }
    if (busy || redundant.empty()) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    for (Json::Value* array : redundant) {
      zelo::sim::StartSync(w, *array, "recover");
      rebuilt.append((*array)["name"]);
    }
    result = 0;
  });
  if (result == 0) {
    Json::Value extra;
    extra["arrays"] = rebuilt;
    Record("rebuild_trigger", "space", space->space_path, extra);
  }
  return result;
}

int ZELOSpaceDD(const char* device, int /*flags*/) {
  SIM_ENTER(-1);
  if (!device) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* array = zelo::sim::ArrayOnDev(World(), device);
  const std::string driveName = zelo::sim::WholeDriveName(device);
  // A device that matches an array is not looked up as a drive.
  const bool drive = !array && !driveName.empty() && FindIn(World(), "drives", "name", driveName);
  if (!array && !drive) return Fail(QLIBC_ERR_NOT_FOUND);
  const int pause = World()["settings"]["dd_pause_ms"].asInt();
  // The setting is in milliseconds and usleep takes microseconds, so 5 becomes 5000.
  if (pause > 0) usleep(static_cast<useconds_t>(pause) * 1000);
  Json::Value extra;
  extra["remap"] = array && (*array)["bad_sector_remap"].asBool();
  Record("dd", "device", device, extra);
  // Decided after the event is recorded, so a failed read shows up there as well. The I/O error is
  // for arrays; a plain drive succeeds.
  return array && (*array)["status"].asInt() == 4 ? Fail(QLIBC_ERR_IO) : 0;
}

int ZELOSpaceSSDCacheRepairPreHook(const char* spacePath) {
  SIM_ENTER(-1);
  if (!spacePath) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Recording the event is the hook's whole effect; the path is not looked up in the world.
  Record("ssd_cache_repair_pre_hook", "space", spacePath);
  return 0;
}

int ZELOSpaceSSDCacheRepairPostHook(const char* path) {
  SIM_ENTER(-1);
  if (!path) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Record("ssd_cache_repair_post_hook", "path", path);
  return 0;
}
