// The advice about a volume's file system.
#include "space_status/volume_getters.h"

#include <syslog.h>

#include <utility>

#include "storage_util/storage_util.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/fs.h"
#include "zelo/json_ext.h"
#include "zelo/volume_facts.h"

// Turns the condition of a volume into the advice shown for it. Each getter takes the volume's
// record from the VolumeCondition it is given and picks a text key, asking the platform or the
// volume library where the condition alone does not settle the wording. Two getters hold a whole
// decision, one for a check or scrubbing and one for a lack of room, and their subclasses supply
// only the keys. SugVolumeFull also looks at the pool, since the pool's state decides which way of
// gaining room is open.
bool IsVolumeReachLimit(const _space_info_* space) {
  if (!space || space->ref_type != SPACE_REF_VOLUME) return false;
  return space->size >= ZELO::QMX::STORAGE_MANAGER::Volume::MaxFileSystemExpandSize(space->reference_path);
}

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

// The least free room in a pool for which SugVolumeFull proposes another volume.
constexpr unsigned long long kGiB = 1ULL << 30;

Suggestion VolumeAdvice(const std::string& key) { return Suggestion("volume", key, "", false); }

// The pool's room not yet given to volumes or LUNs; 0 for a space that is no storage pool.
unsigned long long PoolFreeSize(const _space_info_* top) {
  if (!top || top->ref_type != SPACE_REF_STORAGE_POOL || !top->vg) return 0;
  // The comparison guards the subtraction: with 120 used of 100 the unsigned result would wrap to
  // a huge number and pass for free room.
  return top->size > top->vg->used_size ? top->size - top->vg->used_size : 0;
}

}  // namespace

// ---- a file system the system does not support ----

Suggestion SugVolumeFsNotSupport::GetSuggestion(const PoolCondition&, const CacheCondition&,
                                                const VolumeCondition& volume) const {
  const _space_info_* space = volume.GetSpace();
  if (!space) return {};
  const char* device = space->dev_path[0] ? space->dev_path : space->space_path;
  // The condition says only that the file system is unsupported, so its type is read from the
  // device again to name it in the key.
  const std::string name = StorageUtil::FsTypeToStr(static_cast<_tag_FSTYPE>(ZELOFSTypeGetFromDisk(device)));
  return VolumeSuggestion(VolumeAdvice("volume_" + name + "_not_support"), space);
}

// ---- a check or a data scrubbing ----

SugVolumeFsckScrubbing::SugVolumeFsckScrubbing(std::string fsckKey, std::string scrubbingKey, std::string bothKey)
    : fsck_key_(std::move(fsckKey)), scrubbing_key_(std::move(scrubbingKey)), both_key_(std::move(bothKey)) {}

Suggestion SugVolumeFsckScrubbing::GetSuggestion(const PoolCondition&, const CacheCondition&,
                                                 const VolumeCondition& volume) const {
  const _space_info_* space = volume.GetSpace();
  if (!space) return {};
  // Both questions are asked here anew, not taken from the condition's evaluation, so both may now
  // answer no even though the condition called for advice.
  const bool fsck = Volume::IsSuggestFsck(space->reference_path);
  const bool scrubbing = Volume::IsSuggestScrubbing(space->reference_path);
  // The last branch is a temporary, so the whole expression yields a copy, which the const
  // reference keeps alive to the end of the function.
  const std::string& key = fsck && scrubbing ? both_key_
                           : fsck            ? fsck_key_
                           : scrubbing       ? scrubbing_key_
                                             : std::string();
  if (key.empty()) {
    ZLOG(LOG_ERR, "Failed to get fsck/scrubbing suggestion string key for volume [%s]", space->reference_path);
    return {};
  }
  return VolumeSuggestion(VolumeAdvice(key), space);
}

SugVolumeDiskPowerAbnormal::SugVolumeDiskPowerAbnormal()
    : SugVolumeFsckScrubbing("volume_disk_power_abnormal_fsck", "volume_disk_power_abnormal_scrubbing",
                             "volume_disk_power_abnormal_fsck_scrubbing") {}

// Bad sectors have no advice of their own for both: the check comes first, so it is what the
// volume is told. An empty advice here would be the best of its pool and silence every other.
SugVolumeBadSector::SugVolumeBadSector()
    : SugVolumeFsckScrubbing("volume_bad_sector_fsck", "volume_bad_sector_scrubbing", "volume_bad_sector_fsck") {}

// ---- a volume almost full, out of inodes or fragmented ----

SugVolumeFull::SugVolumeFull()
    : SugVolumeFull("volume_expand_multi_volume_suggestion", "volume_usage_suggestion",
                    "volume_data_full_raid_can_not_add_disk_suggestion", "volume_data_full_delete_file_suggestion") {}

// The four keys differ between the forms; the two advices about expanding the pool and growing the
// file system are fixed, because GetSuggestion gives them only for an almost full volume.
SugVolumeFull::SugVolumeFull(const std::string& sparePoolKey, const std::string& addDriveKey,
                             const std::string& mirrorKey, const std::string& deleteFilesKey)
    : spare_pool_(VolumeAdvice(sparePoolKey)),
      add_drive_(VolumeAdvice(addDriveKey)),
      mirror_(VolumeAdvice(mirrorKey)),
      delete_files_(VolumeAdvice(deleteFilesKey)),
      pool_expand_("storage_pool", "volume_data_full_pool_suggestion_expand_link", "", true),
      volume_expand_("volume", "volume_data_full_volume_expand_size_sug", "one size argument", false) {}

Suggestion SugVolumeFull::GetSuggestion(const PoolCondition& pool, const CacheCondition&,
                                        const VolumeCondition& volume) const {
  const _space_info_* space = volume.GetSpace();
  const bool almostFull = volume.GetCondition() == VOLUME_CONDITION_ALMOST_FULL;
  // Comes first, so an almost full volume in an expansible pool is sent to the pool even when its
  // own file system could still grow.
  if (almostFull && pool.GetCondition() == POOL_CONDITION_EXPANSIBLE) return VolumeSuggestion(pool_expand_, space);
  // Ahead of every remaining way to gain room: a file system at its largest size could not use it.
  if (IsVolumeReachLimit(space)) return VolumeSuggestion(delete_files_, space);
  unsigned long long growth = 0;
  if (almostFull && IsVolumeExpandable(space, growth)) {
    Suggestion advice = VolumeSuggestion(volume_expand_, space);
    advice.AppendArg(static_cast<Json::UInt64>(growth));
    return advice;
  }
  // A pool with half a GiB left falls through to the advice about drives, and so does a space that
  // is no pool, whose free size is 0.
  if (PoolFreeSize(pool.GetSpace()) >= kGiB) return VolumeSuggestion(spare_pool_, space);
  if (space && space->dev_type == SPACE_DEV_ZQV) return VolumeSuggestion(add_drive_, space);
  // Levels are tested as bits, so one mask covers the four that lead to the advice to add drives.
  constexpr int kGrowByDrives = RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_LINEAR | RAID_TYPE_K6;
  // The first array with a level known here decides: a mirror listed before a RAID 5 gives the
  // mirror advice. Arrays of other levels are passed over, and if none matches, or there is no
  // record, the advice is to delete files.
  for (const _tag_raid_info_* raid = space ? space->raid_list : nullptr; raid; raid = raid->next) {
    if (raid->level & kGrowByDrives) return VolumeSuggestion(add_drive_, space);
    if (raid->level & RAID_TYPE_1) return VolumeSuggestion(mirror_, space);
  }
  return VolumeSuggestion(delete_files_, space);
}

// The mirror and the delete form share one key, so a volume on a mirror is told to delete files.
SugInodeFull::SugInodeFull()
    : SugVolumeFull("volume_inode_full_modify_size_suggestion", "volume_inode_full_expand_suggestion",
                    "volume_inode_full_delete_file_suggestion", "volume_inode_full_delete_file_suggestion") {}

SugVolumeFrag::SugVolumeFrag()
    : SugVolumeFull("volume_frag_suggestion_expand_multi_volume", "volume_frag_suggestion_add_disk",
                    "volume_frag_suggestion_change_raid_type", "volume_frag_suggestion_delete_file") {}

// ---- a file system that can grow ----

Suggestion SugVolumeExpand::GetSuggestion(const PoolCondition&, const CacheCondition&,
                                          const VolumeCondition& volume) const {
  const _space_info_* space = volume.GetSpace();
  const Json::Value data = volume.GetData();
  // Only a condition of VOLUME_CONDITION_CAN_EXPAND stores a growth; data of any other kind
  // becomes 0 and ends in the logged failure below.
  const unsigned long long growth = data.isUInt64() ? data.asUInt64() : 0;
  if (!space || growth == 0) {
    ZLOG(LOG_ERR, "ERROR: Failed to get unallocate size, value: %s", zelo::toString(data).c_str());
    return {};
  }
  const unsigned long long limit = Volume::MaxFileSystemExpandSize(space->reference_path);
  // With a growth of 20 and a limit of 16 the advice names both sizes, the growth first; with a
  // growth of 16 or less it names the growth alone.
  if (growth > limit) {
    Suggestion advice("volume", "volume_expand_size_and_limit_suggestion", "reach fs size limit", false);
    advice.AppendArg(static_cast<Json::UInt64>(growth));
    advice.AppendArg(static_cast<Json::UInt64>(limit));
    return VolumeSuggestion(advice, space);
  }
  Suggestion advice("volume", "volume_expand_size_sug", "one size argument", false);
  advice.AppendArg(static_cast<Json::UInt64>(growth));
  return advice;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
