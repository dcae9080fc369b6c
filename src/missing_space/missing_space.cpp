// Space-table entries: built from a live space or the table file, their JSON form and queries.
#include <cstring>
#include <utility>

#include "missing_space/detail.h"

#include "storage_util/storage_util.h"
#include "util/json_read.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/buildfile.h"
#include "zelo/json_ext.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kIdBuffer = 256;

template <typename Record>
void AppendValid(std::vector<Record>& records, const Record& record) {
  if (record.IsValid()) records.push_back(record);
}

}  // namespace

// A space that is still being created is let through, so that it gets an entry; one in another
// transient state is left out.
bool IsTransientButNotCreated(const _space_info_* space) {
  constexpr int kTaskCreateInPool = 18;
  const int task = space->building_task;
  return ZELOSpaceIsTransientState(space) == 1 && task != SPACE_TASK_CREATE && task != kTaskCreateInPool;
}

// An early return leaves the entry without arrays, which IsValid rejects, so callers must check
// IsValid before they use the result.
MissingSpace::MissingSpace(const _space_info_* space) {
  if (!space || IsTransientButNotCreated(space)) return;
  if (std::strcmp(space->space_path, space->pool_path) != 0) return;  // a volume or LUN on a pool
  space_path_ = space->space_path;
  reference_path_ = space->reference_path;
  reference_type_ = space->ref_type;
  dev_type_ = space->dev_type;
  uuid_ = space->uuid;
  limited_raidgroup_num_ = space->limited_disk_num;
  char id[kIdBuffer] = {0};
  const int number = IsCacheSpace() ? ZELOSpaceSsdCacheIdGet(space, id, sizeof(id))
                                    : ZELOSpaceStoagePoolReuseIDGet(space, id, sizeof(id));
  // On a negative number id_ stays empty and the entry is invalid.
  if (number >= 0) {
    id_ = id;
    num_id_ = number;
  }
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    RaidInfoRecord record(raid);
    // One bad array does not cost the entry: it is dropped, and the entry can still be valid with
    // the others.
    if (record.IsValid()) {
      raids_.push_back(std::move(record));
    } else {
      ZLOG(LOG_ERR, "raid info [%s] is invalid", raid->md_path);
    }
  }
  if (space->vg) vg_info_ = LVMVgRecord(space->vg);
  // A space used directly as a volume or LUN is its own single consumer, while a pool's consumers
  // are found through its logical volumes.
  switch (reference_type_) {
    case SPACE_REF_VOLUME: AppendValid(volumes_, VolumeRecord(space)); break;
    case SPACE_REF_ISCSI: AppendValid(blk_luns_, BlkLunRecord(space)); break;
    case SPACE_REF_STORAGE_POOL: AddPoolChildren(space); break;
    default: break;  // SSD caches and unused arrays have no consumers of their own
  }
}

// Asks the platform about the space on each logical volume of the pool. One that cannot be read is
// logged and skipped, and one that is neither volume nor LUN adds nothing.
void MissingSpace::AddPoolChildren(const _space_info_* pool) {
  if (!pool->vg) return;
  for (const _lvm_lv_info_* lv = pool->vg->lv_list; lv; lv = lv->next) {
    _space_info_* raw = nullptr;
    const int found = ZELOSpaceInfoGet(lv->path, &raw);
    // Takes ownership before the checks, so that the continue below frees the space too.
    SpaceInfoHolder child(raw, ZELOSpaceInfoFree);
    if (found < 1 || !child) {
      ZLOG(LOG_ERR, "Failed to get pool child space [%s]", lv->path);
      continue;
    }
    if (child->ref_type == SPACE_REF_VOLUME) AppendValid(volumes_, VolumeRecord(child.get()));
    if (child->ref_type == SPACE_REF_ISCSI) AppendValid(blk_luns_, BlkLunRecord(child.get()));
  }
}

// Both required arrays are checked before a field is read, so a refused element leaves an entry
// without arrays, hence invalid. "blk_luns", "vg_info" and "faulty_disks" may be absent. Array,
// volume and LUN records that fail their own check are dropped one by one.
MissingSpace::MissingSpace(const Json::Value& value) {
  const Json::Value* raids = JsonMember(value, "raids");
  if (!raids || !raids->isArray()) {
    ZLOG(LOG_ERR, "space json has no raids");
    return;
  }
  const Json::Value* volumes = JsonMember(value, "volumes");
  if (!volumes || !volumes->isArray()) {
    ZLOG(LOG_ERR, "space json has no volumes");
    return;
  }
  JsonRead(value, "space_path", space_path_);
  JsonRead(value, "reference_path", reference_path_);
  JsonRead(value, "uuid", uuid_);
  JsonRead(value, "id", id_);
  JsonRead(value, "num_id", num_id_);
  // The enum is read by way of a plain integer that starts from the current value; the same goes
  // for the reference type below.
  int devType = dev_type_;
  JsonRead(value, "dev_type", devType);
  dev_type_ = static_cast<_space_dev_type_>(devType);
  unsigned int refType = reference_type_;
  JsonRead(value, "reference_type", refType);
  reference_type_ = static_cast<_space_reference_type_>(refType);
  JsonRead(value, "missing", missing_);
  JsonRead(value, "can_assemble", can_assemble_);
  JsonRead(value, "limited_raidgroup_num", limited_raidgroup_num_);
  JsonRead(value, "deleting_pid", deleting_pid_);
  for (const Json::Value& element : *raids) {
    RaidInfoRecord record(element);
    if (record.IsValid()) {
      raids_.push_back(std::move(record));
    } else {
      ZLOG(LOG_ERR, "raid [%s] is invalid", zelo::toString(element).c_str());
    }
  }
  for (const Json::Value& element : *volumes) {
    VolumeRecord record(element);
    if (record.IsValid()) {
      volumes_.push_back(std::move(record));
    } else {
      ZLOG(LOG_ERR, "volume[%s] is invalid", zelo::toString(element).c_str());
    }
  }
  const Json::Value* luns = JsonMember(value, "blk_luns");
  // The conditional yields a temporary, either a copy of the list or an empty array, which the
  // loop keeps alive while it runs.
  for (const Json::Value& element : luns && luns->isArray() ? *luns : Json::Value(Json::arrayValue)) {
    BlkLunRecord record(element);
    if (record.IsValid()) {
      blk_luns_.push_back(std::move(record));
    } else {
      ZLOG(LOG_ERR, "block lun [%s] is invalid", zelo::toString(element).c_str());
    }
  }
  if (const Json::Value* vg = JsonMember(value, "vg_info")) vg_info_ = LVMVgRecord(*vg);
  const Json::Value* faulty = JsonMember(value, "faulty_disks");
  for (const Json::Value& serial : faulty && faulty->isArray() ? *faulty : Json::Value(Json::arrayValue)) {
    if (serial.isString()) faulty_disks_.insert(serial.asString());
  }
}

// Looks the UUID up in a fresh reading of the table. When it is not there, or the table cannot be
// read, the entry stays without arrays and IsValid is false.
MissingSpace::MissingSpace(const std::string& uuid) {
  for (const MissingSpace& entry : Enum()) {
    if (entry.uuid_ != uuid) continue;
    *this = entry;
    return;
  }
}

// A null UUID gives an invalid entry; building a std::string from it would be undefined behaviour.
MissingSpace::MissingSpace(const char* uuid) {
  if (uuid) *this = MissingSpace(std::string(uuid));
}

// Sets of entries are ordered by UUID alone, so of two valid entries with the same UUID an insert
// keeps the first, whatever their other fields hold.
bool MissingSpace::operator<(const MissingSpace& other) const { return other.IsValid() && uuid_ < other.uuid_; }

// The gate for both directions: EntriesOf and WriteSpaceTable leave out entries that fail here.
// Volumes, LUNs and the volume group are not required, as an SSD cache has no consumers of its
// own.
bool MissingSpace::IsValid() const {
  return !space_path_.empty() && !reference_path_.empty() && !uuid_.empty() && !id_.empty() && num_id_ != -1 &&
         !raids_.empty();
}

// Counterpart of the JSON constructor: a key changed here must be changed there too, or the field
// is lost at the next read.
Json::Value MissingSpace::ToJson() const {
  Json::Value out(Json::objectValue);
  out["space_path"] = space_path_;
  out["reference_path"] = reference_path_;
  out["uuid"] = uuid_;
  out["id"] = id_;
  out["num_id"] = num_id_;
  out["dev_type"] = dev_type_;
  out["reference_type"] = static_cast<Json::UInt>(reference_type_);
  out["missing"] = missing_;
  out["can_assemble"] = can_assemble_;
  out["limited_raidgroup_num"] = limited_raidgroup_num_;
  // The arrays are created even when nothing is appended. An entry without volumes must still
  // write an empty "volumes" list, because the JSON constructor refuses an element that lacks it.
  for (const char* key : {"raids", "volumes", "blk_luns", "faulty_disks"}) out[key] = Json::Value(Json::arrayValue);
  for (const RaidInfoRecord& raid : raids_) out["raids"].append(raid.ToJson());
  for (const VolumeRecord& volume : volumes_) out["volumes"].append(volume.ToJson());
  for (const BlkLunRecord& lun : blk_luns_) out["blk_luns"].append(lun.ToJson());
  out["vg_info"] = vg_info_.IsValid() ? vg_info_.ToJson() : Json::Value(Json::objectValue);
  for (const std::string& serial : faulty_disks_) out["faulty_disks"].append(serial);
  if (deleting_pid_ > 0) out["deleting_pid"] = deleting_pid_;
  return out;
}

// The first array stands for the whole space; the fallback avoids calling front() on an empty
// vector.
_tag_raid_type_ MissingSpace::GetRaidLevel() const { return raids_.empty() ? RAID_TYPE_5 : raids_.front().level; }

std::string MissingSpace::GetDeviceTypeStr() const {
  if (raids_.empty()) return "basic";
  return StorageUtil::GetRaidTypeStr(dev_type_, raids_.front().level, raids_.front().designed_disk_cnt);
}

std::string MissingSpace::GetPoolAllocationStr() const {
  // The mask accepts any of the three types, whereas a pool must match exactly below.
  if (reference_type_ & (SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_UNUSED)) return "single";
  return reference_type_ == SPACE_REF_STORAGE_POOL ? "multiple" : "unknown";
}

// Hands out copies behind the common base, volumes first and then LUNs, so changing a returned
// record does not change the entry.
std::vector<std::shared_ptr<ReferenceRecord>> MissingSpace::GetReferenceRecordPtrs() const {
  std::vector<std::shared_ptr<ReferenceRecord>> records;
  for (const VolumeRecord& volume : volumes_) records.push_back(std::make_shared<VolumeRecord>(volume));
  for (const BlkLunRecord& lun : blk_luns_) records.push_back(std::make_shared<BlkLunRecord>(lun));
  return records;
}

bool MissingSpace::IsDiskLostCrashed() const {
  for (const RaidInfoRecord& raid : raids_) {
    if (raid.IsDiskLostCrashed()) return true;
  }
  return false;
}

// Entries from EnumReadable share one set, made in the same reading, that holds just the entries
// named as cache bindings, not the whole table. Other entries read the table anew at each call.
// The entries inside the shared set carry no pointer to it, which avoids an ownership cycle.
std::shared_ptr<const std::set<MissingSpace>> MissingSpace::TableOfViews() const {
  return read_with_ ? read_with_ : std::make_shared<const std::set<MissingSpace>>(Enum());
}

// The temporary pointer keeps the table alive until the call returns.
std::vector<RaidInfoRecord> MissingSpace::GetCacheRaidInfo() const { return GetCacheRaidInfo(*TableOfViews()); }

}  // namespace ZELO::QMX::STORAGE_MANAGER
