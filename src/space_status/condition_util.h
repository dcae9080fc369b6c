#pragma once
// SpaceCondition::ConditionUtil: the base of the condition classes of pools, SSD caches,
// volumes and block LUNs. A derived class works out its space's condition from the platform's
// records and turns it into a status mapping; GetStatusMapping hands that mapping out through
// a process-wide cache, so the several summaries of one listing that ask for the same space
// evaluate it once.
#include <json/json.h>

#include "space_status/status_mapping.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// The kinds GetCondtitionType answers.
enum : int {
  CONDITION_KIND_POOL = 0,
  CONDITION_KIND_CACHE = 1,
  CONDITION_KIND_VOLUME = 2,
  CONDITION_KIND_BLKLUN = 3,
};

class ConditionUtil {
 public:
  // The record is borrowed: the caller keeps it alive as long as the condition. May be null.
  explicit ConditionUtil(const _space_info_* space) : space_(space) {}

  const _space_info_* GetSpace() const { return space_; }
  void SetSpace(const _space_info_* space) { space_ = space; }
  Json::Value GetData() const { return data_; }
  void SetData(const Json::Value& data) { data_ = data; }

  // The condition's mapping. With a space record it comes from the cache entry of (space
  // path, kind of space, kind of condition) while that entry is at most 5 seconds old on the
  // monotonic clock, else it is evaluated and stored; the kind of space is 4 for a pool
  // condition and the record's reference type otherwise. Without a record it is evaluated on
  // every call. Not synchronised: the library runs on its caller's thread.
  StatusMapping GetStatusMapping() const;

  virtual StatusMapping GetStatusMappingPrivate() const = 0;
  virtual int GetCondtitionType() const = 0;

 protected:
  // Conditions live on their callers' stacks and are never destroyed through the base.
  ~ConditionUtil() = default;
  ConditionUtil(const ConditionUtil&) = default;
  ConditionUtil& operator=(const ConditionUtil&) = default;

 private:
  const _space_info_* space_;
  Json::Value data_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
