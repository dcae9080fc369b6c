// What the status engine asks about a volume's file system (see zelo/volume_condition.h).
#include "zelo/volume_condition.h"

#include <string>

#include "raid/world.h"
#include "space/members.h"
#include "volume/world.h"
#include "world/model.h"
#include "zelo/fs.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/volume_facts.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::World;

namespace {

// Answer for a space whose volume is not found or whose volume has no numeric cap_warn_pct;
// SIM_ENTER_ARGS is handed the same value.
constexpr float kDefaultCapWarn = 0.1f;

// The space's own dev_path wins, and space_path stands in when dev_path is an empty string. A null
// space gives null, which ZELOVolumeCapWarnPctGet relies on because it passes its argument on
// unchecked.
const Json::Value* VolumeOfRecord(const Json::Value& world, const _space_info_* space) {
  if (!space) return nullptr;
  return zelo::sim::VolumeOnDevice(world, space->dev_path[0] ? space->dev_path : space->space_path);
}

// The world space whose arrays hold the space's data: its pool when it lives inside one.
const Json::Value* ArraysHolder(const Json::Value& world, const Json::Value& space) {
  // A space can name itself as its pool, as AddBasicVolumeSpace writes it, so an equal path counts
  // as holding its own arrays. A pool path that matches no world space gives null.
  const std::string pool = space["pool_path"].asString();
  if (!pool.empty() && pool != space["path"].asString()) return FindIn(world, "spaces", "path", pool);
  return &space;
}

// Whether a drive present that holds a member of the space's arrays has a count above 0.
bool MemberDriveHas(const Json::Value& world, const Json::Value& space, const char* count) {
  // No holder means no drives to blame, so the answer is false rather than an error. A drive
  // without the field reads as 0 and never matches.
  const Json::Value* holder = ArraysHolder(world, space);
  if (!holder) return false;
  for (const Json::Value* drive : zelo::sim::ActiveMemberDrives(world, *holder)) {
    if ((*drive)[count].asUInt64() > 0) return true;
  }
  return false;
}

// Turns a bool into the 1 or 0 the C-style out-parameters carry. The pointer must not be null; the
// callers test theirs before coming here.
int Set(int* out, bool value) {
  *out = value ? 1 : 0;
  return *out;
}

}  // namespace

namespace zelo::sim {

// The advice is the OR of the three reasons and the volume's own suggest_fsck flag. With
// bad_blocks at 3 and nothing else set, badBlocks and advised are true; with only suggest_fsck
// set, advised is true while all three reasons stay false.
FsckReasons FsckReasonsOf(const Json::Value& volume) {
  FsckReasons reasons{volume["fs_error"].asBool(), volume["power_loss"].asBool(),
                      volume["bad_blocks"].asUInt64() > 0, false};
  // Computed after the braces have filled the other three fields, because it reads them back.
  reasons.advised = reasons.fsError || reasons.powerLoss || reasons.badBlocks || volume["suggest_fsck"].asBool();
  return reasons;
}

// Both reasons come from the member drives of the space or its pool, while suggest_scrubbing is
// read from the space's own record. A flag set only on the pool therefore does not advise
// scrubbing for a space inside it.
ScrubbingReasons ScrubbingReasonsOf(const Json::Value& world, const Json::Value& space) {
  ScrubbingReasons reasons{MemberDriveHas(world, space, "power_failures"), MemberDriveHas(world, space, "bad_sectors"),
                           false};
  reasons.advised = reasons.powerFailure || reasons.badSectors || space["suggest_scrubbing"].asBool();
  return reasons;
}

}  // namespace zelo::sim

// The out-parameters are written only after the arguments and the volume have been checked, so a
// failed call leaves all four as they were. Returning 0 means the question was answered, not that
// a check is unnecessary: read advised for that.
int ZELOVolumeIsSuggestFsckWithReason(const char* device, int* advised, int* fsError, int* powerLoss, int* badBlocks) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device || !advised || !fsError || !powerLoss || !badBlocks) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(World(), device);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  const zelo::sim::FsckReasons reasons = zelo::sim::FsckReasonsOf(*volume);
  Set(fsError, reasons.fsError);
  Set(powerLoss, reasons.powerLoss);
  Set(badBlocks, reasons.badBlocks);
  Set(advised, reasons.advised);
  return 0;
}

// The space is looked up again by space_path, so only that field of the caller's record decides
// which drives are examined. On success reserved is set to 0 whatever the drives report.
int ZELOVolumeIsSuggestScrubbingWithReason(const _space_info_* space, int* advised, int* powerFailure, int* reserved,
                                           int* badSectors) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !advised || !powerFailure || !reserved || !badSectors) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = FindIn(world, "spaces", "path", space->space_path);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  const zelo::sim::ScrubbingReasons reasons = zelo::sim::ScrubbingReasonsOf(world, *record);
  Set(powerFailure, reasons.powerFailure);
  Set(badSectors, reasons.badSectors);
  *reserved = 0;
  Set(advised, reasons.advised);
  return 0;
}

// There is no error path: a null space, an unknown volume and a missing or non-numeric setting all
// give kDefaultCapWarn, so a caller cannot tell a default from a stored 0.1.
float ZELOVolumeCapWarnPctGet(const _space_info_* space) {
  SIM_ENTER_ARGS(kDefaultCapWarn, {"space", zelo::sim::SpacePathOf(space)});
  const Json::Value* volume = VolumeOfRecord(World(), space);
  return volume && (*volume)["cap_warn_pct"].isNumeric() ? (*volume)["cap_warn_pct"].asFloat() : kDefaultCapWarn;
}

// A null key must be turned away before it is used as an index. A missing settings level reads as
// null, which is not numeric, so it ends in the fallback too.
double ZELOStorageUIConfKeyValueDoubleGet(const char* key, double fallback) {
  SIM_ENTER(fallback);
  if (!key) return fallback;
  const Json::Value& value = World()["settings"]["storage_ui"][key];
  return value.isNumeric() ? value.asDouble() : fallback;
}

// The type is taken from the caller's FS_INFO, before the volume lookup, so a record of another
// file system is a bad parameter even when its mount path is unknown. FSInfoGet fills both fields
// used here.
int ZELOBtrfsIsFreeSpaceFragmented(const FS_INFO* fs, int* fragmented) {
  SIM_ENTER(-1);
  if (!fs || !fragmented || fs->fs_type != FS_TYPE_BTRFS) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = FindIn(World(), "volumes", "path", fs->mount_path);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  Set(fragmented, (*volume)["free_space_frag"].asBool());
  return 0;
}

int ZELOFSTypeInternalSupported(int fsType) {
  SIM_ENTER(0);
  // The conditional binds more loosely than ||, so the 1 or 0 is chosen on the result of all three
  // comparisons.
  return fsType == FS_TYPE_EXT3 || fsType == FS_TYPE_EXT4 || fsType == FS_TYPE_BTRFS ? 1 : 0;
}

// Compares the size in the world's record, not one from the caller's struct, with this unit's
// file-system limit. A size equal to the limit passes. A null or unknown space, or a limit that
// cannot be read, gives 0, the same answer as a space that is too large.
int QLIBVolumeOrlaCanMountCheck(const _space_info_* space) {
  SIM_ENTER_ARGS(0, {"space", zelo::sim::SpacePathOf(space)});
  const Json::Value* record = space ? FindIn(World(), "spaces", "path", space->space_path) : nullptr;
  unsigned long long limit = 0;
  if (!record || ZELOFSGetFSSizeLimit(&limit) != 0) return 0;
  return (*record)["size"].asUInt64() <= limit ? 1 : 0;
}

// The result has three meanings: a failure from Fail, 0 when the volume has no defrag record, and
// 1 when both counters were filled in.
int ZELOFSDefragStatus(const char* path, unsigned long long* defragged, unsigned long long* analyzed) {
  SIM_ENTER_ARGS(-1, {"volume", path});
  if (!path || !defragged || !analyzed) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = FindIn(World(), "volumes", "path", path);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& defrag = (*volume)["defrag"];
  // Returns before the counters are written, so after a 0 the caller's variables still hold their
  // old values.
  if (!defrag.isObject()) return 0;
  *defragged = defrag["defragged"].asUInt64();
  *analyzed = defrag["analyzed"].asUInt64();
  return 1;
}

// The volume is found by device and must be ext4; another file system is reported as a bad
// parameter, not as a missing volume.
int FSExt4LazyinitInfo(const char* device, unsigned int* initialized, unsigned int* total) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device || !initialized || !total) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(World(), device);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  if ((*volume)["fs"].asString() != "ext4") return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The total is written first because the initialized count falls back to it. Without an
  // inode_tables object both become 0, so the two are equal and no table appears to be waiting.
  const Json::Value& tables = (*volume)["inode_tables"];
  *total = tables.isObject() ? tables["total"].asUInt() : 0;
  *initialized = tables.isObject() ? tables["initialized"].asUInt() : *total;
  return 0;
}

// Looks the volume up through VolumeOfRecord, so a space without a dev_path is matched by its
// space_path. The outputs are touched only once the volume is known to be btrfs.
int ZELOBtrfsFreeSpaceTreeProgressGet(const _space_info_* space, unsigned int* done, unsigned int* total, int* state) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !done || !total || !state) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = VolumeOfRecord(World(), space);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  if ((*volume)["fs"].asString() != "btrfs") return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& tree = (*volume)["free_space_tree"];
  // State reported when the volume has no free_space_tree record. The done and total counts then
  // read as 0, so state, not done against total, tells that the work is over.
  constexpr int kFinished = 1;
  *state = tree.isObject() ? tree["state"].asInt() : kFinished;
  *done = tree["done"].asUInt();
  *total = tree["total"].asUInt();
  return 0;
}

// Takes a mount path, where the free-space-tree query takes a space, and reports its counts as
// 64-bit values.
int ZELOBtrfsMetadataCacheStatus(const char* path, int* state, unsigned long long* total, unsigned long long* done) {
  SIM_ENTER_ARGS(-1, {"volume", path});
  if (!path || !state || !total || !done) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = FindIn(World(), "volumes", "path", path);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  if ((*volume)["fs"].asString() != "btrfs") return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& build = (*volume)["metadata_cache_build"];
  // Used when no metadata_cache_build record exists. It differs from the 1 that
  // ZELOBtrfsFreeSpaceTreeProgressGet falls back to, so the two state values cannot share one
  // test.
  constexpr int kDone = 2;
  *state = build.isObject() ? build["state"].asInt() : kDone;
  *total = build["total"].asUInt64();
  *done = build["done"].asUInt64();
  return 0;
}
