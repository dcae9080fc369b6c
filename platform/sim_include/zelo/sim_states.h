#pragma once
// States of the unit that its statuses and suggestions name, reached the way the unit itself
// reaches them: a builder's progress record, the kernel's read-only remount, file-system and
// drive faults, a cache's write mode, an interrupted expansion, a high-availability partner.
// Drives pulled from their bays (sim_bays.h) degrade and crash pools and make SSD caches go
// missing; these cover the rest.
//
// World grain they change:
// - The progress record "/run/space/build/<space path>" (zelo/buildfile.h) of a builder at work:
//   the space reads acting (_space_status_) while it exists. A RAID task's arrays work on
//   ("sync": "reshape" for an expansion or migration, "recover" for a repair or replacement,
//   with "steps" and "steps_left").
// - Volumes ("volumes" entries by mount path): "read_only", "used" bytes, "fs_error".
// - Drives: "bad_sectors", the count of sectors the drive could not read.
// - SSD-cache configurations ("caches" by "ssd_path"): "mode" (FlashCacheWriteType).
// - Spaces: "unfinished_size", the bytes an interrupted hybrid-RAID expansion left its arrays
//   holding beyond what the space uses.
// - "unit"."ha": "running", "active", "remote_drives" {"CONTAINER-SLOT": {"unc", "compatibility"}},
//   which the platform keeps for the drive list in "/tmp/ha/info_hd.remote".
// Each is false (or "") when the world has no such space, volume, drive or cache.
#include <json/json.h>

#include <string>

namespace zelo::sim {

struct BuildSpec {
  int task = 6;            // _space_building_task_
  int step = 14;           // _space_building_step_
  int finishedSteps = 0;   // long steps done
  int totalSteps = 0;      // long steps of the task
  int arraySteps = 4;      // md's progress of its arrays' work, in steps; 0 for none
  int arrayStepsLeft = 3;
};
bool BeginBuild(const std::string& spacePath, const BuildSpec& spec = BuildSpec());

bool SetVolumeReadOnly(const std::string& mountPath);
bool FillVolume(const std::string& mountPath, unsigned long long usedBytes);
bool RecordFsError(const std::string& mountPath);
bool MarkBadSectors(const std::string& drive, int count);
bool SetCacheMode(const std::string& ssdPath, int mode);
bool LeaveExpansionUnfinished(const std::string& spacePath, unsigned long long bytes);
// An iSCSI block LUN of size bytes on the storage pool; its space path, or "".
std::string AddBlockLun(const std::string& poolPath, unsigned long long size = 1073741824ULL);
// This unit as one server of a running pair: the active one or the passive one, with the
// partner's view of its drive bays (an object as "remote_drives" above).
void SetHaPair(bool active, const Json::Value& remoteDrives = Json::Value(Json::objectValue));

}  // namespace zelo::sim
