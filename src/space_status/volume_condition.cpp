// The condition of a volume's file system and of a block LUN.
#include "space_status/volume_condition.h"

#include <syslog.h>

#include <map>
#include <optional>
#include <string>

#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/fs.h"
#include "zelo/ha.h"
#include "zelo/volume_condition.h"
#include "zelo/volume_facts.h"

// Works out the one condition a volume is in and the status row that goes with it. The
// VolumeCondition constructor looks first for a running task or file system activity, then for
// readable file system information, and only then runs its tests, where the first hit wins. Those
// tests share one PlatformAdvice, which lives as long as the evaluation. A volume that can grow
// also stores the growth as the condition's data, which SugVolumeExpand reads later. The status
// mapping looks for activity again when asked, while the condition stays as constructed.
bool IsVolumeExpandable(const _space_info_* space, unsigned long long& size) {
  if (!space || space->ref_type != SPACE_REF_VOLUME) return false;
  return ZELO::QMX::STORAGE_MANAGER::Volume::CheckFsSizeUnalloc(space, size);
}

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

// Compared with FS_INFO's writable field; any other value there counts as not read-only.
constexpr int kReadOnlyMount = 2;
// This and the next constant are the states FreeSpaceTreeProgress tells apart; in any other state
// the percentage stays at "-1".
constexpr int kFreeSpaceTreeFinished = 1;
constexpr int kFreeSpaceTreeRunning = 4;
// The free fraction under which every volume warns, whatever its own threshold.
constexpr float kAlmostFullFraction = 0.05f;
constexpr double kDefaultInodeWarning = 0.05;

// Falls back to the space path when the record has no device path. The pointer is borrowed from
// the record, so it must not outlive it.
const char* DevicePathOf(const _space_info_& space) { return space.dev_path[0] ? space.dev_path : space.space_path; }

// The acting text of a volume task; null for a task that is not a volume's.
const char* VolumeTaskText(unsigned int task) {
  // Several task numbers share a text: 1, 2 and 18 all give "creating". A number left out here
  // gives null, and GetVolumeActingStatus then goes on to look at the file system's own activity.
  static const std::map<unsigned int, const char*> kTexts = {
      {1, "creating"},          {2, "creating"},         {18, "creating"},
      {3, "deleting"},          {19, "deleting"},        {16, "assembling"},
      {17, "canceling"},        {20, "mounting_cache"},  {21, "unmounting_cache"},
      {24, "ssd_trimming"},     {26, "convert_zqv_to_pool"}, {28, "enable_btrfs_free_space_tree"},
      {29, "migration_device_syncing"}, {30, "deactivating"}, {32, "resize_filesystem"},
  };
  const auto text = kTexts.find(task);
  return text == kTexts.end() ? nullptr : text->second;
}

// The progress of the free-space tree a Btrfs volume builds: "-1" until the platform tells.
void FreeSpaceTreeProgress(const _space_info_& space, Progress& progress) {
  // Set before the question, so that a failed call or an unlisted state still leaves a defined
  // percentage; the two states below overwrite it.
  progress.SetPercent("waiting", "-1");
  unsigned int done = 0, total = 0;
  int state = 0;
  if (ZELOBtrfsFreeSpaceTreeProgressGet(&space, &done, &total, &state) < 0) return;
  if (state == kFreeSpaceTreeFinished) progress.SetPercent("waiting", "100");
  if (state == kFreeSpaceTreeRunning) progress.Set("waiting", done, total);
}

// The progress of a volume task's building step.
void TaskStepProgress(const _space_info_& space, Progress& progress) {
  static const std::map<unsigned int, const char*> kSteps = {
      {6, "mk_filesystem"}, {8, "stop_services"}, {9, "start_services"}, {10, "umount_volume"},
      {11, "mount_volume"}, {12, "allocate_space"}, {13, "finalize"},     {14, "waiting"},
      {15, "deploy"},       {16, "undeploy"},
  };
  const _space_status_& status = space.status;
  const unsigned int step = status.building_step;
  const char* name = nullptr;
  // These steps still report their counts, under the name "none". Steps found in no branch, such
  // as 1, 3 or 19, leave name null and the progress untouched.
  if (step == 0 || step == 7 || step == 18 || step >= 21) {
    name = "none";
  } else if (step == 2) {
    // On any other device type step 2 gets no name, so the caller's progress stays as it was.
    if (space.dev_type == SPACE_DEV_BASIC) name = "disk_check";
  } else if (step == 17) {
    // Fills the progress itself and leaves name null, so the final Set does not overwrite it.
    FreeSpaceTreeProgress(space, progress);
  } else if (const auto found = kSteps.find(step); found != kSteps.end()) {
    name = found->second;
  }
  if (name) progress.Set(name, status.current, status.total);
}

// What runs on the file system of an idle volume: a defragmentation, or the background
// initialisation of ext4 inode tables.
bool FileSystemActivity(const _space_info_& space, std::string& text, Progress& progress) {
  unsigned long long defragged = 0, analyzed = 0;
  // Asked first, so a defragmentation hides an inode table initialisation that runs at the same
  // time.
  if (ZELOFSDefragStatus(space.reference_path, &defragged, &analyzed) == 1) {
    text = "defrag";
    progress.Set("defrag", defragged, analyzed);
    return true;
  }
  unsigned int initialized = 0, total = 0;
  // Equal counts mean the work is done, and 0 of 0 counts as done too, so a volume with nothing to
  // initialise is not taken for an acting one.
  if (FSExt4LazyinitInfo(DevicePathOf(space), &initialized, &total) != 0 || initialized >= total) return false;
  text = "initializing_inode_table";
  progress.Set(text, initialized, total);
  return true;
}

bool GetVolumeActingStatus(const _space_info_* space, std::string& text, Progress& progress) {
  if (!space || space->ref_type != SPACE_REF_VOLUME) return false;
  // A task without a text does not end the search: the volume may still count as acting because of
  // a defragmentation or an inode table initialisation.
  if (space->status.build_type != SPACE_BUILD_IDLE) {
    if (const char* taskText = VolumeTaskText(space->status.building_task)) {
      text = taskText;
      TaskStepProgress(*space, progress);
      return true;
    }
  }
  return FileSystemActivity(*space, text, progress);
}

struct FsckReasons {
  int fsError = 0;
  int powerLoss = 0;
  int badBlocks = 0;
};

struct ScrubbingReasons {
  int powerFailure = 0;
  int other = 0;
  int badSectors = 0;
};

// What the platform advises of one volume, each question asked at most once per evaluation and
// only when a test needs it; a question that failed is logged and has no reasons.
class PlatformAdvice {
 public:
  // Keeps a reference only, so the record must outlive this object.
  explicit PlatformAdvice(const _space_info_& space) : space_(space) {}

  const std::optional<FsckReasons>& Fsck() {
    if (fsckAsked_) return fsck_;
    // Set before the call and kept apart from the optional, because an empty optional also stands
    // for a failed question. Without the flag each later test would ask and log the failure again.
    fsckAsked_ = true;
    int advised = 0;
    FsckReasons reasons;
    if (ZELOVolumeIsSuggestFsckWithReason(DevicePathOf(space_), &advised, &reasons.fsError, &reasons.powerLoss,
                                          &reasons.badBlocks) >= 0)
      fsck_ = reasons;
    else
      ZLOG(LOG_ERR, "Failed to check whether volume [%s] is suggested to do fsck.", space_.reference_path);
    return fsck_;
  }

  const std::optional<ScrubbingReasons>& Scrubbing() {
    if (scrubbingAsked_) return scrubbing_;
    scrubbingAsked_ = true;
    int advised = 0;
    ScrubbingReasons reasons;
    if (ZELOVolumeIsSuggestScrubbingWithReason(&space_, &advised, &reasons.powerFailure, &reasons.other,
                                               &reasons.badSectors) >= 0)
      scrubbing_ = reasons;
    else
      ZLOG(LOG_ERR, "Failed to check whether volume [%s] is suggested to do scrubbing.", space_.reference_path);
    return scrubbing_;
  }

 private:
  const _space_info_& space_;
  bool fsckAsked_ = false;
  bool scrubbingAsked_ = false;
  std::optional<FsckReasons> fsck_;
  std::optional<ScrubbingReasons> scrubbing_;
};

bool HasFsError(PlatformAdvice& advice) { return advice.Fsck() && advice.Fsck()->fsError == 1; }

// The scrubbing advice counts only after a check advice that answered.
bool HasDrivePowerFailure(PlatformAdvice& advice) {
  if (!advice.Fsck()) return false;
  if (advice.Fsck()->powerLoss == 1) return true;
  // Reached only when the check advice names no power loss, which spares the second question
  // otherwise. The scrubbing advice's "other" reason is counted as a power failure as well.
  const std::optional<ScrubbingReasons>& scrubbing = advice.Scrubbing();
  return scrubbing && (scrubbing->powerFailure == 1 || scrubbing->other == 1);
}

bool HasBadSectors(PlatformAdvice& advice) {
  if (!advice.Fsck()) return false;
  if (advice.Fsck()->badBlocks == 1) return true;
  const std::optional<ScrubbingReasons>& scrubbing = advice.Scrubbing();
  return scrubbing && scrubbing->badSectors == 1;
}

// A file system that reports no bytes at all is not full: the fraction would be no number.
bool IsAlmostFull(const _space_info_& space, const _tag_volume_usage& usage) {
  if (usage.total == 0) return false;
  const double free = 1.0 - static_cast<double>(usage.used) / static_cast<double>(usage.total);
  // Both limits are fractions of the whole, and the higher one decides. With 960 of 1000 bytes
  // used, 0.04 is free and the volume warns whatever its threshold; with 900 used, 0.10 is free
  // and it warns only under a threshold above 0.10.
  return static_cast<double>(ZELOVolumeCapWarnPctGet(&space)) > free || static_cast<double>(kAlmostFullFraction) > free;
}

// Likewise a file system that reports no inodes is not running out of them.
bool RunsOutOfInodes(const _tag_volume_usage& usage) {
  if (usage.total_inodes == 0) return false;
  const double threshold = ZELOStorageUIConfKeyValueDoubleGet("disk_inode_warning_percent", kDefaultInodeWarning);
  const double usedShare = static_cast<double>(usage.total_inodes - usage.free_inodes) /
                           static_cast<double>(usage.total_inodes);
  // With 1000 inodes of which 40 are free, the used share is 0.96 and the free one 0.04, below the
  // default of 0.05, so this is true.
  return threshold > 1.0 - usedShare;
}

bool HasFragmentedFreeSpace(const FS_INFO& fs) {
  int fragmented = 0;
  // A failed question counts as not fragmented.
  return ZELOBtrfsIsFreeSpaceFragmented(&fs, &fragmented) == 0 && fragmented == 1;
}

_tag_VOLUME_CONDITION_TYPE_ UnmountedCondition(const _space_info_& space) {
  // Must come before the device checks: on a passive node an unmounted volume is expected and must
  // not be reported as unmountable. An unreadable configuration gives the normal condition.
  if (ZELOHAIsRunning() != 0 && ZELOHAIsActive() == 0) {
    // The passive node mounts nothing; only the configuration says what the volume is.
    ZELO_VOLUME_CONF conf{};
    return ZELOVolumeConfGet(space.reference_path, &conf) >= 0 && conf.transfer == 1 ? VOLUME_CONDITION_READ_ONLY
                                                                                     : VOLUME_CONDITION_NORMAL;
  }
  // The stand-in answers 0 for a device without a known file system, the platform -1.
  const int fsType = ZELOFSTypeGetFromDisk(DevicePathOf(space));
  // Only a file system that was recognised can be called unsupported; an answer of 0 or -1 goes on
  // to the mount check.
  if (fsType > 0 && ZELOFSTypeInternalSupported(fsType) == 0) return VOLUME_CONDITION_NOT_SUPPORT;
  return QLIBVolumeOrlaCanMountCheck(&space) != 0 ? VOLUME_CONDITION_NO_MOUNT : VOLUME_CONDITION_ORLA_NOT_SUPPORT;
}

}  // namespace

// A null record or one that is no volume keeps the member's initial value,
// VOLUME_CONDITION_NORMAL.
VolumeCondition::VolumeCondition(const _space_info_* space) : ConditionUtil(space) {
  if (!space) return;
  if (space->ref_type != SPACE_REF_VOLUME) {
    ZLOG(LOG_ERR, "Wrong space type %s", space->space_path);
    return;
  }
  std::string text;
  Progress progress;
  if (GetVolumeActingStatus(space, text, progress)) {
    condition_ = VOLUME_CONDITION_ACTING;
    return;
  }
  _tag_volume_usage usage{};
  FS_INFO* info = nullptr;
  // A failed read or a missing info is taken to mean that the volume is not mounted. The info is
  // released on this path and again at the end, so a new return between the two must release it as
  // well.
  if (!Volume::GetVolumeFSInfo(space->reference_path, usage, &info) || !info) {
    FSInfoFree(info);
    condition_ = UnmountedCondition(*space);
    return;
  }
  unsigned long long expandable = 0;
  PlatformAdvice advice(*space);
  // The order is the priority: a volume both nearly full and with bad sectors reports the bad
  // sectors. It also saves work, since a read-only volume never puts a question to the platform's
  // advice.
  if (info->writable == kReadOnlyMount) {
    condition_ = VOLUME_CONDITION_READ_ONLY;
  } else if (HasFsError(advice)) {
    condition_ = VOLUME_CONDITION_FS_ERROR;
  } else if (HasDrivePowerFailure(advice)) {
    condition_ = VOLUME_CONDITION_DISK_POWER_ABNORMAL;
  } else if (HasBadSectors(advice)) {
    condition_ = VOLUME_CONDITION_BAD_SECTOR;
  } else if (IsAlmostFull(*space, usage)) {
    condition_ = VOLUME_CONDITION_ALMOST_FULL;
  } else if (IsVolumeExpandable(space, expandable)) {
    condition_ = VOLUME_CONDITION_CAN_EXPAND;
    // SugVolumeExpand::GetSuggestion reads this number back and accepts it only as an unsigned
    // 64-bit value, hence the cast.
    SetData(Json::Value(static_cast<Json::UInt64>(expandable)));
  } else if (info->fs_type == FS_TYPE_EXT4 && RunsOutOfInodes(usage)) {
    condition_ = VOLUME_CONDITION_INODE_RUN_OUT;
  } else if (info->fs_type == FS_TYPE_BTRFS && HasFragmentedFreeSpace(*info)) {
    condition_ = VOLUME_CONDITION_FREE_SPACE_FRAG;
  }
  FSInfoFree(info);
}

bool VolumeCondition::Match(const _tag_VOLUME_CONDITION_TYPE_& a, const _tag_VOLUME_CONDITION_TYPE_& b) {
  // Tested before equality and the wildcard, so VOLUME_CONDITION_NOT_VOLUME matches neither itself
  // nor VOLUME_CONDITION_NONE.
  if (a == VOLUME_CONDITION_NOT_VOLUME || b == VOLUME_CONDITION_NOT_VOLUME) return false;
  return a == b || a == VOLUME_CONDITION_NONE || b == VOLUME_CONDITION_NONE;
}

StatusMapping VolumeCondition::GetStatusMappingPrivate() const {
  StatusMapping mapping = RowOf(volumeStatusMap(), condition_);
  // A row without a status is returned as it is, before any acting text could be laid over it.
  if (mapping.GetStatus().empty()) return mapping;
  std::string text;
  Progress progress;
  // Asked anew rather than kept from the constructor, so the progress is current. If the activity
  // has ended since, the plain row of the condition stays. An inode table initialisation keeps its
  // text but passes "normal" where the other activities repeat theirs.
  if (GetVolumeActingStatus(GetSpace(), text, progress))
    mapping.SetActing(text, text == "initializing_inode_table" ? "normal" : text, progress);
  return mapping;
}

bool BlkLunCondition::Match(const _tag_BLKLUN_CONDITION_TYPE_& a, const _tag_BLKLUN_CONDITION_TYPE_& b) {
  // As for volumes, the exclusion goes before the wildcard, so BLKLUN_CONDITION_NOT_BLKLUN does
  // not match BLKLUN_CONDITION_NONE.
  if (a == BLKLUN_CONDITION_NOT_BLKLUN || b == BLKLUN_CONDITION_NOT_BLKLUN) return false;
  return a == b || a == BLKLUN_CONDITION_NONE || b == BLKLUN_CONDITION_NONE;
}

StatusMapping BlkLunCondition::GetStatusMappingPrivate() const { return RowOf(blkLunStatusMap(), condition_); }

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
