#pragma once
// SpaceStatus: the status a listing shows for one space — its own status mapping and an overall
// one, in which the worst state of the spaces that belong to it (a pool's volumes and LUNs with
// their caches) or that it rests on (a volume's pool and cache) is folded — rendered as the
// space's status object {"summary_status", "status", "detail"} and its progress object.
#include <json/json.h>

#include <memory>
#include <string>

#include "space_status/status_mapping.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

// The own mapping and the overall mapping of a space.
struct SummaryStatus {
  // Both ("bug", "bug"): a source without a usable space.
  SummaryStatus();
  explicit SummaryStatus(const SpaceCondition::StatusMapping& mapping);

  SpaceCondition::StatusMapping own;
  SpaceCondition::StatusMapping overall;
};

class SpaceStatus {
 public:
  // Computed anew on every call.
  virtual SummaryStatus GetStatus() const = 0;

  // Both render the summary that the first of them computed on this object (or on the
  // object this one was copied from afterwards), so a listing's status and progress agree.
  Json::Value ToJsonSpaceStatus() const;
  Json::Value ToJsonSpaceProgress() const;

 protected:
  SpaceStatus() = default;
  SpaceStatus(const SpaceStatus&) = default;
  SpaceStatus& operator=(const SpaceStatus&) = default;
  // Status sources live on their callers' stacks and are never destroyed through the base.
  ~SpaceStatus() = default;
  void DropSummary() { summary_.reset(); }

 private:
  const SummaryStatus& Summary() const;

  mutable std::shared_ptr<SummaryStatus> summary_;
};

// A top-level space that is not an SSD cache: a storage pool, an unused RAID array, or a volume
// or LUN that is its own pool. The record is borrowed.
class PoolStatus final : public SpaceStatus {
 public:
  explicit PoolStatus(const _space_info_* space);
  SummaryStatus GetStatus() const override;

 private:
  const _space_info_* space_ = nullptr;
};

// A volume or LUN; the record is borrowed and may be null.
class VolumeStatus final : public SpaceStatus {
 public:
  explicit VolumeStatus(const _space_info_* space) : space_(space) {}
  SummaryStatus GetStatus() const override;

 private:
  const _space_info_* space_;
};

// The SSD cache that serves a volume or LUN, named by a cache key (the UUID of what it serves,
// or an SSD-cache space's reference path).
class CacheStatus final : public SpaceStatus {
 public:
  CacheStatus() = default;
  explicit CacheStatus(const std::string& key) : key_(key) {}
  // An SSD-cache space record (borrowed): its reference path is the key.
  explicit CacheStatus(const _space_info_* cache);
  SummaryStatus GetStatus() const override;

  // Replaces out by the source of the cache whose SSD UUID this is: 0, or -1 (out unchanged)
  // when the platform has no configuration of it.
  static int ConstructBySSDUUID(const std::string& ssdUuid, CacheStatus& out);

 private:
  std::string key_;
  const _space_info_* cache_ = nullptr;
};

// What a listing writes of one space: out["status"] (the status object) and out["progress"],
// from one source: a VolumeStatus when the space is listed as a volume, else a CacheStatus for
// an SSD cache and a PoolStatus for any other space.
void DumpSpaceStatus(const _space_info_* space, bool asVolume, Json::Value& out);

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
