#pragma once
// SpaceCondition::VolumeCondition: which of the 13 conditions the file system of one volume is
// in — acting (a volume operation, a defragmentation, ext4 inode tables being initialised),
// read-only, file-system error, drive power failure, bad sectors, almost full, expandable,
// running out of inodes, fragmented free space, normal, or, unmounted, not mountable, of an
// unsupported file system or too large to mount. SpaceCondition::BlkLunCondition is its
// counterpart for a block LUN and always normal.
#include <json/json.h>

#include "space_status/condition_util.h"

// For a volume record: true with the size its file system can still grow into space its
// device already has; false for a null record or any other reference type (size untouched).
bool IsVolumeExpandable(const _space_info_* space, unsigned long long& size);

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class VolumeCondition final : public ConditionUtil {
 public:
  // Condition 0 without a space: the suggestion rules' stand-in for any volume.
  VolumeCondition() : ConditionUtil(nullptr) {}
  // Evaluates the record's condition; the record is borrowed.
  explicit VolumeCondition(const _space_info_* space);

  _tag_VOLUME_CONDITION_TYPE_ GetCondition() const { return condition_; }
  // A rule key's match: 13 (not a volume) matches nothing, 14 matches any condition.
  static bool Match(const _tag_VOLUME_CONDITION_TYPE_& a, const _tag_VOLUME_CONDITION_TYPE_& b);

  // The row of the condition, with the acting text and progress of a volume that acts now.
  StatusMapping GetStatusMappingPrivate() const override;
  int GetCondtitionType() const override { return CONDITION_KIND_VOLUME; }

 private:
  _tag_VOLUME_CONDITION_TYPE_ condition_ = VOLUME_CONDITION_NORMAL;
};

class BlkLunCondition final : public ConditionUtil {
 public:
  BlkLunCondition() : ConditionUtil(nullptr) {}
  explicit BlkLunCondition(const _space_info_* space) : ConditionUtil(space) {}

  _tag_BLKLUN_CONDITION_TYPE_ GetCondition() const { return condition_; }
  // A rule key's match: 1 (not a block LUN) matches nothing, 2 matches any condition.
  static bool Match(const _tag_BLKLUN_CONDITION_TYPE_& a, const _tag_BLKLUN_CONDITION_TYPE_& b);

  // ("lun_normal", "normal"), never an acting text.
  StatusMapping GetStatusMappingPrivate() const override;
  int GetCondtitionType() const override { return CONDITION_KIND_BLKLUN; }

 private:
  _tag_BLKLUN_CONDITION_TYPE_ condition_ = BLKLUN_CONDITION_NORMAL;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
