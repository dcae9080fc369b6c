// The advice about a pool itself.
#include "space_status/pool_getters.h"

#include <syslog.h>

#include <array>
#include <cstdio>
#include <string>

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/table_entry.h"
#include "storage_util/storage_util.h"
#include "util/log.h"
#include "zelo/qlibc.h"
#include "zelo/space_health.h"

bool IsProtectedSpace(const _space_info_* space) {
  // Levels are tested as bits of one mask, so a single redundant array in the list is enough: a
  // space with a RAID 0 and a RAID 5 array counts as protected. The designed member count is used,
  // so a two-drive mirror that has lost a drive still counts.
  constexpr int kRedundantLevels = RAID_TYPE_1 | RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_10 | RAID_TYPE_K6;
  if (!space) return false;
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    // A mirror of one member is what the management interface calls basic.
    if ((raid->level & kRedundantLevels) && raid->designed_disk_count != 1) return true;
  }
  return false;
}

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

constexpr unsigned long long kGiB = 1ULL << 30;
constexpr std::size_t kSizeTextLength = 128;
constexpr int kNoteLength = 1024;

// Advice filed under "volume" instead of "storage_pool" cannot go through this helper and builds
// its Suggestion directly.
Suggestion PoolAdvice(const std::string& key) { return Suggestion("storage_pool", key, "", true); }

// Whole GiB, rounded up: a drive bought by the advised size must not be too small.
unsigned long long WholeGiBUp(unsigned long long bytes) { return bytes / kGiB + (bytes % kGiB != 0 ? 1 : 0); }

// The note that names the smallest drive the pool takes; empty when the platform cannot tell.
bool MinDiskSizeNote(const _space_info_* pool, std::string& note) {
  // The size starts at 0 and is read only after the platform call has succeeded. On a false return
  // the caller's note is left untouched.
  _space_min_disk_size_req_ request{pool, SPACE_MIN_SIZE_DISK, 0};
  if (ZELOSpaceMinDiskSizeGet(&request) < 0) {
    ZLOG(LOG_ERR, "Failed to get minial disk size of space: [%s]", pool->space_path);
    return false;
  }
  // The bundle is held by reference from util, so util stays in scope until the last text is
  // looked up.
  StorageUtil util;
  StringBundle& strings = util.GetString();
  std::array<char, kSizeTextLength> size{};
  // For example, 10737418240 bytes gives 10, and one byte more gives 11.
  std::snprintf(size.data(), size.size(), "%llu %s", WholeGiBUp(request.size), strings.Text("size_gb", "").c_str());
  std::array<char, kNoteLength> replaced{};
  if (QLIBCStrReplace(strings.Text("volume_min_disk_size_note", "").c_str(), "{0}", size.data(), replaced.data(),
                      kNoteLength) < 0)
    return false;
  note = replaced.data();
  return true;
}

}  // namespace

// A null record counts as unprotected and so gets the recreate advice.
Suggestion SugPoolIncompatible::GetSuggestion(const PoolCondition& pool) const {
  return PoolAdvice(IsProtectedSpace(pool.GetSpace()) ? "pool_incompatible_disk_suggestion"
                                                      : "pool_incompatible_disk_recreate_suggestion");
}

// Chooses by redundancy as SugPoolIncompatible does, with the keys for unverified drives.
Suggestion SugPoolUnverified::GetSuggestion(const PoolCondition& pool) const {
  return PoolAdvice(IsProtectedSpace(pool.GetSpace()) ? "pool_unverified_disk_suggestion"
                                                      : "pool_unverified_disk_recreate_suggestion");
}

Suggestion SugPoolMissing::GetSuggestion(const PoolCondition& pool) const {
  if (!pool.GetSpace()) return {};
  // This is the table entry that PoolCondition::Evaluate asks about a failed assembly, so the
  // condition and its advice draw on the same source.
  const MissingSpace entry = SpaceStatus::TableEntryOf(pool.GetSpace()->uuid);
  return entry.IsValid() ? Suggestion(entry.ToJsonSuggestion()) : Suggestion();
}

// Two questions choose among three keys: is the pool redundant, and does the volume fail to mount.
// This needs the volume's condition, which is why the class derives from SugGetter and not from
// SugPoolGetter like the others here.
Suggestion SugPoolError::GetSuggestion(const PoolCondition& pool, const CacheCondition&,
                                       const VolumeCondition& volume) const {
  const bool noMount = volume.GetCondition() == VOLUME_CONDITION_NO_MOUNT;
  if (IsProtectedSpace(pool.GetSpace())) {
    return noMount ? PoolAdvice("pool_raid_error_volume_no_mount_suggestion")
                   : Suggestion("volume", "volume_suggestion_pool_bkp", "", true);
  }
  return PoolAdvice(noMount ? "pool_no_p_raid_error_volume_no_mount_suggestion"
                            : "pool_no_p_raid_error_volume_ro_suggestion");
}

// A LUN has no mount state to tell apart, so it gets the same advice as a mounted volume on a
// redundant pool, whatever the pool's arrays are.
Suggestion SugPoolError::GetSuggestion(const PoolCondition&, const CacheCondition&, const BlkLunCondition&) const {
  return Suggestion("volume", "volume_suggestion_pool_bkp", "", true);
}

Suggestion SugPoolDegraded::GetSuggestion(const PoolCondition& pool) const {
  const _space_info_* space = pool.GetSpace();
  if (!space) return {};
  if (space->dev_type == SPACE_DEV_ZQV) {
    const int tolerated = ZELOSpaceZQVDiskProtectGet(space);
    // A failed tolerance query is turned into -1 here, so that the one test below covers the
    // failure of either call and gives no advice.
    const int failed = tolerated < 0 ? -1 : GetSpaceDiskFailureCount(space);
    if (failed < 0) return {};
    // With a tolerance of 1 and 2 failed drives the warning is given; with 1 and 1 the pool can
    // still be repaired and falls through to the repair note.
    if (tolerated < failed) return PoolAdvice("pool_degraded_drive_cannot_plug_out_suggestion");
  }
  std::string note;
  // Without a minimum size there is no advice at all, since the repair text takes the note as its
  // argument.
  if (!MinDiskSizeNote(space, note)) return {};
  Suggestion advice("volume", "volume_status_repair_note", "", true);
  advice.AppendArg(note);
  return advice;
}

// These are the two keys GetSuggestion looks up with a count; keep this list in step with the Get
// calls below.
SugPoolUnhealthy::SugPoolUnhealthy()
    : plurals_(
          PluralMap::WithMultipleForms({"volume_status_repair_warning_note", "pool_unhealthy_recreate_suggestion"})) {}

Suggestion SugPoolUnhealthy::GetSuggestion(const PoolCondition& pool) const {
  const _space_info_* space = pool.GetSpace();
  // Tested before redundancy, so a basic space on a unit without RAID support gets this advice
  // whatever its drive count. The null check comes before dev_type is read; a null record goes on
  // to the recreate advice.
  if (QLIBCSupportRAID() == 0 && space && space->dev_type == SPACE_DEV_BASIC)
    return PoolAdvice("pool_disk_warning_1bay_suggestion");
  const bool plural = CountsMoreThanOne(pool.GetData());
  if (IsProtectedSpace(space))
    return Suggestion("volume", plurals_.Get("volume_status_repair_warning_note", plural), "", true);
  return PoolAdvice(plurals_.Get("pool_unhealthy_recreate_suggestion", plural));
}

Suggestion SugPoolRemoveUnusedDisk::GetSuggestion(const PoolCondition& pool) const {
  // A count of 0, or one that is negative after the cast, takes the singular text.
  const int failed = static_cast<int>(Space::GetSpaceFailedDiskCount(pool.GetSpace()));
  return Suggestion("volume",
                    failed > 1 ? "volume_storage_pool_remove_failed_disk_suggestion_multiple"
                               : "volume_storage_pool_remove_failed_disk_suggestion",
                    "", true);
}

Suggestion SugPoolExpand::GetSuggestion(const PoolCondition& pool) const {
  const _space_info_* space = pool.GetSpace();
  if (!space) return {};
  std::string size;
  // The room is measured again here, not taken from the condition, so the advice is dropped if
  // none is reported now.
  if (Space::ToJsonSpaceSizeUnalloc(space, size) == 0) return {};
  Suggestion advice("storage_pool", "pool_suggestion_expand_link", "one size argument", true);
  advice.AppendArg(size);
  return advice;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
