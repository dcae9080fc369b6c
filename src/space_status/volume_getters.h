#pragma once
// The advice about a volume's file system: one the system cannot mount, one that wants a check
// or a data scrubbing after a power failure or bad sectors, a volume almost full, out of inodes
// or fragmented, a file system that can grow. Never exclusive; all but one carry the volume's
// UI id as their last argument, so the management interface can link the advice to it.
#include <string>

#include "space_status/suggestion_getter.h"

// For a volume record: true when its size reached the largest its file system may grow to;
// false for a null record or any other kind of space.
bool IsVolumeReachLimit(const _space_info_* space);

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// "volume_<file-system name>_not_support".
class SugVolumeFsNotSupport final : public SugGetter {
 public:
  using SugGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;
};

// A check, a data scrubbing or both, as the platform advises for the volume.
class SugVolumeFsckScrubbing : public SugGetter {
 public:
  using SugGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;

 protected:
  SugVolumeFsckScrubbing(std::string fsckKey, std::string scrubbingKey, std::string bothKey);

 private:
  const std::string fsck_key_;
  const std::string scrubbing_key_;
  const std::string both_key_;
};

class SugVolumeDiskPowerAbnormal final : public SugVolumeFsckScrubbing {
 public:
  SugVolumeDiskPowerAbnormal();
};

class SugVolumeBadSector final : public SugVolumeFsckScrubbing {
 public:
  SugVolumeBadSector();
};

// A volume almost full: expand the pool, delete files at the file system's size limit, grow the
// file system into its device, make another volume in the pool's free room, add drives, or
// (a mirror) migrate; else delete files. The inode and fragmentation forms word the first four.
class SugVolumeFull : public SugGetter {
 public:
  SugVolumeFull();
  using SugGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;

 protected:
  SugVolumeFull(const std::string& sparePoolKey, const std::string& addDriveKey, const std::string& mirrorKey,
                const std::string& deleteFilesKey);

 private:
  const Suggestion spare_pool_;
  const Suggestion add_drive_;
  const Suggestion mirror_;
  const Suggestion delete_files_;
  const Suggestion pool_expand_;
  const Suggestion volume_expand_;
};

class SugInodeFull final : public SugVolumeFull {
 public:
  SugInodeFull();
};

class SugVolumeFrag final : public SugVolumeFull {
 public:
  SugVolumeFrag();
};

// The size the file system can still grow by, with the file system's limit when it would pass it.
class SugVolumeExpand final : public SugGetter {
 public:
  using SugGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
