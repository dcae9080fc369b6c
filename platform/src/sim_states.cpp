// States of the unit the statuses name, through the world's own mechanisms (see sim_states.h).
#include "zelo/sim_states.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/buildfile.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/sysroot.h"

namespace zelo::sim {

namespace {

// Runs change on the world record of key whose field is value; false when there is none.
bool ChangeRecord(const char* key, const char* field, const std::string& value,
                  const std::function<void(Json::Value& world, Json::Value& record)>& change) {
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    if (Json::Value* record = FindIn(w, key, field, value)) {
      change(w, *record);
      found = true;
    }
  });
  return found;
}

// The md work a building task keeps its arrays at: "" when it has none.
const char* ArrayWorkOf(int task) {
  // A task outside these cases has no md work, and BeginBuild then leaves the arrays alone.
  switch (task) {
    case SPACE_TASK_REPAIR:
    case SPACE_TASK_REPLACE: return "recover";
    case SPACE_TASK_EXPAND_BY_DISK:
    case SPACE_TASK_MIGRATE_RAID1:
    case SPACE_TASK_MIGRATE_RAID5:
    case SPACE_TASK_MIGRATE_RAID6:
    case SPACE_TASK_MIGRATE_ADD_MIRROR:
    case SPACE_TASK_MIGRATE_RAID5_SPARE:
    case SPACE_TASK_MIGRATE_ZQV2: return "reshape";
    default: return "";
  }
}

bool WriteBuildFile(const std::string& spacePath, const Json::Value& space, const BuildSpec& spec) {
  _space_build_obj_* record = ZELOSpaceBuildFileObjAlloc();
  if (!record) return false;
  // The record names the running process as the builder.
  record->pid = static_cast<int>(getpid());
  record->ref_type = static_cast<_space_reference_type_>(space["ref_type"].asUInt());
  record->dev_type = static_cast<_space_dev_type_>(space["dev_type"].asInt());
  record->building_task = static_cast<_space_building_task_>(spec.task);
  record->building_step = static_cast<_space_building_step_>(spec.step);
  CopyField(record->path, spacePath);
  CopyField(record->reference_path, space["ref_path"].asString());
  record->finished_steps = spec.finishedSteps;
  record->total_steps = spec.totalSteps;
  // The result is kept first, so the record is freed whether or not the write succeeded.
  const bool written = ZELOSpaceBuildFileSet(record) == 0;
  ZELOSpaceBuildFileObjFree(record);
  return written;
}

}  // namespace

// Puts the arrays of a space to work and writes its build file. False when the space is unknown,
// in which case no file is written, or when the write fails.
bool BeginBuild(const std::string& spacePath, const BuildSpec& spec) {
  Json::Value space;
  const char* work = ArrayWorkOf(spec.task);
  const bool found = ChangeRecord("spaces", "path", spacePath, [&](Json::Value& w, Json::Value& s) {
    // Copied out because the build file is written after the change to the world is over.
    space = s;
    if (work[0] == '\0' || spec.arraySteps <= 0) return;
    for (const Json::Value& name : s["arrays"]) {
      Json::Value* array = FindIn(w, "arrays", "name", name.asString());
      // A name without a running array is passed over and the others still get their work.
      if (!array) continue;
      (*array)["sync"]["action"] = work;
      (*array)["sync"]["steps"] = spec.arraySteps;
      (*array)["sync"]["steps_left"] = spec.arrayStepsLeft;
    }
  });
  return found && WriteBuildFile(spacePath, space, spec);
}

bool SetVolumeReadOnly(const std::string& mountPath) {
  return ChangeRecord("volumes", "path", mountPath, [](Json::Value&, Json::Value& v) { v["read_only"] = true; });
}

bool FillVolume(const std::string& mountPath, unsigned long long usedBytes) {
  return ChangeRecord("volumes", "path", mountPath, [&](Json::Value&, Json::Value& v) {
    // Usage is capped at the volume's size: asking for 10 GB on a volume of 8 GB records 8 GB.
    v["used"] = static_cast<Json::UInt64>(std::min<unsigned long long>(usedBytes, v["size"].asUInt64()));
  });
}

bool RecordFsError(const std::string& mountPath) {
  return ChangeRecord("volumes", "path", mountPath, [](Json::Value&, Json::Value& v) { v["fs_error"] = true; });
}

bool MarkBadSectors(const std::string& drive, int count) {
  return ChangeRecord("drives", "name", drive, [&](Json::Value&, Json::Value& d) { d["bad_sectors"] = count; });
}

bool SetCacheMode(const std::string& ssdPath, int mode) {
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    for (Json::Value& config : w["caches"]) {
      // Every cache record with this SSD path gets the mode, whereas ChangeRecord would stop at a
      // single record.
      if (config["ssd_path"].asString() != ssdPath) continue;
      config["mode"] = mode;
      found = true;
    }
  });
  return found;
}

bool LeaveExpansionUnfinished(const std::string& spacePath, unsigned long long bytes) {
  return ChangeRecord("spaces", "path", spacePath, [&](Json::Value&, Json::Value& s) {
    s["unfinished_size"] = static_cast<Json::UInt64>(bytes);
  });
}

// Adds the LUN in two places that must agree on its path: a logical volume in the pool's "vg" and
// a space record of its own. Returns that path, or "" when the pool is unknown or has no volume
// group.
std::string AddBlockLun(const std::string& poolPath, unsigned long long size) {
  std::string lunPath;
  MutateWorld([&](Json::Value& w) {
    Json::Value* pool = FindIn(w, "spaces", "path", poolPath);
    if (!pool || !(*pool)["vg"].isObject()) return;
    // Numbered by the logical volumes already present: a pool with two gets a path ending in
    // "/iscsi_2".
    lunPath = poolPath + "/iscsi_" + std::to_string((*pool)["vg"]["lvs"].size());
    Json::Value lv;
    lv["path"] = lunPath;
    lv["type"] = LVM_LV_ISCSI;
    (*pool)["vg"]["lvs"].append(lv);
    (*pool)["vg"]["used"] = static_cast<Json::UInt64>((*pool)["vg"]["used"].asUInt64() + size);
    char uuid[48];
    // Drawn from the number of spaces before this one is added: three give
    // "1a2b0003-0000-4000-8000-00000000005d" and the name "LUN 1a2b0003".
    std::snprintf(uuid, sizeof(uuid), "1a2b%04x-0000-4000-8000-%012x", w["spaces"].size(), w["spaces"].size() * 31u);
    Json::Value lun;
    lun["path"] = lunPath;
    lun["ref_path"] = lunPath;
    lun["pool_path"] = poolPath;
    lun["dev_path"] = "";
    lun["uuid"] = uuid;
    lun["name"] = "LUN " + std::string(uuid).substr(0, 8);
    lun["ref_type"] = SPACE_REF_ISCSI;
    lun["dev_type"] = (*pool)["dev_type"];
    lun["state"] = 1;
    lun["size"] = static_cast<Json::UInt64>(size);
    lun["container"] = (*pool)["container"];
    lun["arrays"] = (*pool)["arrays"];
    // Appended last, since pool points into this same list and its fields have been copied by now.
    w["spaces"].append(lun);
  });
  return lunPath;
}

// Records the pair in the world and writes the remote drives to a file as well, so the two sources
// agree.
void SetHaPair(bool active, const Json::Value& remoteDrives) {
  MutateWorld([&](Json::Value& w) {
    w["unit"]["ha"]["running"] = true;
    w["unit"]["ha"]["active"] = active;
    w["unit"]["ha"]["remote_drives"] = remoteDrives;
  });
  std::error_code ignored;
  // The directory must exist before the file is written. The error code form keeps a failure here
  // from throwing.
  std::filesystem::create_directories(SysPath("/tmp/ha"), ignored);
  toFile(remoteDrives, SysPath("/tmp/ha/info_hd.remote"));
}

}  // namespace zelo::sim
