// Space records built from the world's "spaces", "arrays" and volume groups.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "raid/health.h"
#include "raid/world.h"
#include "space/status.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space.h"

using zelo::sim::CopyField;
using zelo::sim::World;

namespace {

_lvm_vg_info_* BuildVg(const Json::Value& world, const Json::Value& vg) {
  auto* record = static_cast<_lvm_vg_info_*>(std::calloc(1, sizeof(_lvm_vg_info_)));
  CopyField(record->name, vg["name"].asString());
  record->used_size = vg["used"].asUInt64();
  CopyField(record->uuid, vg["uuid"].asString());
  record->designed_pv_count = vg["pv_count"].isInt() ? vg["pv_count"].asInt() : -1;
  _lvm_lv_info_** tail = &record->lv_list;
  for (const Json::Value& lv : vg["lvs"]) {
    auto* item = static_cast<_lvm_lv_info_*>(std::calloc(1, sizeof(_lvm_lv_info_)));
    CopyField(item->path, lv["path"].asString());
    item->ref_type = static_cast<_lvm_lv_reference_type_>(lv["type"].asInt());
    if (const Json::Value* child = zelo::sim::FindIn(world, "spaces", "path", lv["path"].asString())) {
      CopyField(item->reference_path, (*child)["ref_path"].asString());
      item->size = (*child)["size"].asUInt64();
    }
    *tail = item;
    tail = &item->next;
  }
  return record;
}

// The status of the world space s and the record's words that follow it.
void SetStatus(const Json::Value& world, const Json::Value& s, _space_info_& space) {
  space.status = zelo::sim::SpaceStatusOf(world, s);
  space.condition = static_cast<int>(space.status.flags);
  space.state = static_cast<int>(space.status.build_type);
  space.building_task = static_cast<_space_building_task_>(space.status.building_task);
  space.building_step = static_cast<_space_building_step_>(space.status.building_step);
}

_space_info_* BuildRecord(const Json::Value& world, const Json::Value& s) {
  zelo::sim::CountWalked(1);
  auto* space = static_cast<_space_info_*>(std::calloc(1, sizeof(_space_info_)));
  CopyField(space->space_path, s["path"].asString());
  CopyField(space->reference_path, s["ref_path"].asString());
  CopyField(space->pool_path, s["pool_path"].asString());
  CopyField(space->dev_path, s["dev_path"].asString());
  CopyField(space->display_name, s["name"].asString());
  CopyField(space->uuid, s["uuid"].asString());
  space->ref_type = static_cast<_space_reference_type_>(s["ref_type"].asUInt());
  space->dev_type = static_cast<_space_dev_type_>(s["dev_type"].asInt());
  SetStatus(world, s, *space);
  space->builder_pid = s["pid"].asInt();
  CopyField(space->builder_name, s["builder"].asString());
  space->size = s["size"].asUInt64();
  space->drive_type = s["drive_type"].asInt();
  space->container = static_cast<_space_container_type_>(s.get("container", SPACE_CTN_CROSS).asInt());
  space->limited_disk_num = s["limited_disk_num"].asInt();
  if (s["vg"].isObject()) space->vg = BuildVg(world, s["vg"]);
  _tag_raid_info_** tail = &space->raid_list;
  for (const Json::Value& name : s["arrays"]) {
    const Json::Value* array = zelo::sim::FindIn(world, "arrays", "name", name.asString());
    if (!array) continue;
    *tail = zelo::sim::BuildRaidRecord(*array);
    tail = &(*tail)->next;
  }
  return space;
}

_tag_raid_info_* CopyRaidRecords(const _tag_raid_info_* raid) {
  _tag_raid_info_* head = nullptr;
  _tag_raid_info_** tail = &head;
  for (; raid; raid = raid->next) {
    auto* copy = static_cast<_tag_raid_info_*>(std::malloc(sizeof(_tag_raid_info_)));
    *copy = *raid;
    copy->next = nullptr;
    _tag_raid_disk_** members = &copy->members;
    for (const _tag_raid_disk_* m = raid->members; m; m = m->next) {
      auto* member = static_cast<_tag_raid_disk_*>(std::malloc(sizeof(_tag_raid_disk_)));
      *member = *m;
      member->next = nullptr;
      *members = member;
      members = &member->next;
    }
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

_lvm_vg_info_* CopyVg(const _lvm_vg_info_* vg) {
  if (!vg) return nullptr;
  auto* copy = static_cast<_lvm_vg_info_*>(std::malloc(sizeof(_lvm_vg_info_)));
  *copy = *vg;
  _lvm_lv_info_** tail = &copy->lv_list;
  for (const _lvm_lv_info_* lv = vg->lv_list; lv; lv = lv->next) {
    auto* item = static_cast<_lvm_lv_info_*>(std::malloc(sizeof(_lvm_lv_info_)));
    *item = *lv;
    item->next = nullptr;
    *tail = item;
    tail = &item->next;
  }
  *tail = nullptr;
  return copy;
}

// A record of the caller's own, equal to the given one (its list link aside).
_space_info_* CopyRecord(const _space_info_* record) {
  auto* copy = static_cast<_space_info_*>(std::malloc(sizeof(_space_info_)));
  *copy = *record;
  copy->next = nullptr;
  copy->vg = CopyVg(record->vg);
  copy->raid_list = CopyRaidRecords(record->raid_list);
  return copy;
}

struct FreeRecord {
  void operator()(_space_info_* record) const { ZELOSpaceInfoFree(record); }
};
using KeptRecord = std::unique_ptr<_space_info_, FreeRecord>;

// The records of the world's spaces, built once per snapshot and state of the build files (a
// status reads them) and handed out as copies: building each anew at every enumeration made a
// listing of n spaces derive n records n times. Null when nothing may be kept.
using KeptRecords = zelo::sim::SnapshotMemo<KeptRecord>::Kept;
KeptRecords* KeptRecordsOf(const Json::Value& world) {
  static auto* built = new zelo::sim::SnapshotMemo<KeptRecord>();  // never destroyed: used from atexit paths
  return built->For(world);
}

// The record of the world space s (an element of world["spaces"]), the caller's own.
_space_info_* RecordOf(KeptRecords* kept, const Json::Value& world, const Json::Value& s) {
  if (!kept) return BuildRecord(world, s);
  KeptRecord& record = (*kept)[&s];
  if (!record) record.reset(BuildRecord(world, s));
  _space_info_* copy = CopyRecord(record.get());
  SetStatus(world, s, *copy);  // a TRIM may have started or ended since it was kept
  return copy;
}

bool Matches(const _space_info_* space, const _space_info_filter_* filter) {
  if (!filter) return true;
  auto text = [&](int i) { return static_cast<const char*>(filter->criteria[i]); };
  if (text(SPACE_FILTER_REF_PATH) && std::strcmp(space->reference_path, text(SPACE_FILTER_REF_PATH)) != 0) return false;
  if (text(SPACE_FILTER_SPACE_PATH) && std::strcmp(space->space_path, text(SPACE_FILTER_SPACE_PATH)) != 0) return false;
  if (text(SPACE_FILTER_DISK_PATH) && !zelo::sim::HasMemberOnDrive(space, text(SPACE_FILTER_DISK_PATH))) return false;
  if (text(SPACE_FILTER_POOL_PATH) && std::strcmp(space->pool_path, text(SPACE_FILTER_POOL_PATH)) != 0) return false;
  if (auto* mask = static_cast<const unsigned int*>(filter->criteria[SPACE_FILTER_REF_MASK]);
      mask && (space->ref_type & *mask) == 0)
    return false;
  if (auto* state = static_cast<const int*>(filter->criteria[SPACE_FILTER_STATE]); state && space->state != *state)
    return false;
  return true;
}

using Candidates = std::vector<const Json::Value*>;

Candidates AllSpaces(const Json::Value& world) {
  Candidates all;
  for (const Json::Value& s : zelo::sim::Walked(world["spaces"])) all.push_back(&s);
  return all;
}

// The world spaces with their reference types, in world order: kept for the loaded snapshot,
// since every enumeration walks them all.
using TypedSpaces = std::vector<std::pair<const Json::Value*, unsigned int>>;
TypedSpaces ReadTypedSpaces(const Json::Value& world) {
  TypedSpaces spaces;
  for (const Json::Value* s : AllSpaces(world)) spaces.emplace_back(s, (*s)["ref_type"].asUInt());
  return spaces;
}

// The world spaces whose reference type shares a bit with the mask, as their records' would.
Candidates SpacesOfTypes(const Json::Value& world, unsigned int mask) {
  static auto* kept = new std::pair<unsigned long, TypedSpaces>();  // never destroyed: used from atexit paths
  const unsigned long serial = zelo::sim::SnapshotSerial(world);
  TypedSpaces unkept;
  if (serial == 0) {
    unkept = ReadTypedSpaces(world);
  } else if (kept->first != serial) {
    *kept = {serial, ReadTypedSpaces(world)};
  }
  Candidates candidates;
  zelo::sim::CountWalked(serial == 0 ? unkept.size() : kept->second.size());
  for (const auto& [s, refType] : serial == 0 ? unkept : kept->second) {
    if ((refType & mask) != 0) candidates.push_back(s);
  }
  return candidates;
}

// The world spaces whose field is value, found through the snapshot's index.
Candidates SpacesWith(const Json::Value& world, const char* field, const char* value) {
  return zelo::sim::FindAllIn(world, "spaces", field, value);
}

// The candidates whose reference type shares a bit with the mask, as their records' would.
Candidates WithRefTypeIn(const Candidates& candidates, unsigned int mask) {
  Candidates kept;
  for (const Json::Value* s : candidates) {
    if (((*s)["ref_type"].asUInt() & mask) != 0) kept.push_back(s);
  }
  return kept;
}

// The world field of the record's text criterion, for the criteria an index answers exactly: a
// criterion as long as the record's field may equal the cut copy of a longer world text, which
// the index by whole texts would miss.
struct IndexedCriterion {
  int criterion;
  const char* field;
};
constexpr IndexedCriterion kIndexedCriteria[] = {
    {SPACE_FILTER_SPACE_PATH, "path"}, {SPACE_FILTER_POOL_PATH, "pool_path"}, {SPACE_FILTER_REF_PATH, "ref_path"}};
constexpr size_t kLongestIndexedText = sizeof(_space_info_::space_path) - 2;
static_assert(sizeof(_space_info_::space_path) == sizeof(_space_info_::pool_path) &&
              sizeof(_space_info_::space_path) == sizeof(_space_info_::reference_path));

// The spaces whose records the filter may accept: those an indexed criterion names, else all;
// those of its reference mask. Matches decides on the records.
Candidates FilterCandidates(const Json::Value& world, const _space_info_filter_* filter) {
  Candidates candidates;
  bool narrowed = false;
  for (const IndexedCriterion& indexed : kIndexedCriteria) {
    const auto* text = static_cast<const char*>(filter->criteria[indexed.criterion]);
    if (!text || std::strlen(text) > kLongestIndexedText) continue;
    candidates = SpacesWith(world, indexed.field, text);
    narrowed = true;
    break;
  }
  const auto* mask = static_cast<const unsigned int*>(filter->criteria[SPACE_FILTER_REF_MASK]);
  if (!narrowed) return mask ? SpacesOfTypes(world, *mask) : AllSpaces(world);
  return mask ? WithRefTypeIn(candidates, *mask) : candidates;
}

// Builds the list of the candidate spaces that pred accepts, in world order.
template <typename Pred>
int BuildList(const Json::Value& world, const Candidates& candidates, Pred pred, _space_info_** list) {
  _space_info_* head = nullptr;
  _space_info_** tail = &head;
  int count = 0;
  KeptRecords* kept = KeptRecordsOf(world);  // once per list: the list is of one snapshot
  for (const Json::Value* s : candidates) {
    _space_info_* record = RecordOf(kept, world, *s);
    if (!pred(record)) {
      ZELOSpaceInfoFree(record);
      continue;
    }
    *tail = record;
    tail = &record->next;
    ++count;
  }
  *list = head;
  return count;
}

}  // namespace

int ZELOSpaceInfoEnum(unsigned int mask, _space_info_** list) {
  SIM_ENTER(-1);
  if (!list) return -1;
  const Json::Value& world = World();
  return BuildList(world, SpacesOfTypes(world, mask), [](const _space_info_*) { return true; }, list);
}

int ZELOSpaceInfoGet(const char* spacePath, _space_info_** list) {
  SIM_ENTER(-1);
  if (!spacePath || !list) return -1;
  const Json::Value& world = World();
  return BuildList(world, SpacesWith(world, "path", spacePath),
                   [&](const _space_info_* s) { return std::strcmp(s->space_path, spacePath) == 0; }, list);
}

int ZELOSpaceInfoGetByUUID(const char* uuid, _space_info_** list) {
  SIM_ENTER(-1);
  if (!uuid || !list) return -1;
  const Json::Value& world = World();
  return BuildList(world, SpacesWith(world, "uuid", uuid),
                   [&](const _space_info_* s) { return std::strcmp(s->uuid, uuid) == 0; }, list);
}

int ZELOSpaceInfoFilter(const _space_info_filter_* filter, _space_info_** list) {
  SIM_ENTER(-1);
  if (!filter || !list) return -1;
  const Json::Value& world = World();
  return BuildList(world, FilterCandidates(world, filter), [&](const _space_info_* s) { return Matches(s, filter); },
                   list);
}

int ZELOSpaceInfoSearch(_space_info_* list, const _space_info_filter_* filter, _space_info_** found) {
  SIM_ENTER(-1);
  for (_space_info_* s = list; s; s = s->next) {
    if (Matches(s, filter)) {
      if (found) *found = s;
      return 1;
    }
  }
  if (found) *found = nullptr;
  return 0;
}

void ZELOSpaceInfoFree(_space_info_* list) {
  while (list) {
    _space_info_* next = list->next;
    zelo::sim::FreeRaidRecords(list->raid_list);
    if (list->vg) {
      for (_lvm_lv_info_* lv = list->vg->lv_list; lv;) {
        _lvm_lv_info_* nextLv = lv->next;
        std::free(lv);
        lv = nextLv;
      }
      std::free(list->vg);
    }
    std::free(list);
    list = next;
  }
}

int RAIDDiskCount(const _tag_raid_disk_* members, int mask) {
  int count = 0;
  for (; members; members = members->next) count += (members->state & mask) ? 1 : 0;
  return count;
}

namespace zelo::sim {

_tag_raid_info_* BuildRaidRecord(const Json::Value& array) {
  CountWalked(1);
  auto* raid = static_cast<_tag_raid_info_*>(std::calloc(1, sizeof(_tag_raid_info_)));
  CopyField(raid->md_path, "/dev/" + array["name"].asString());
  CopyField(raid->uuid, array["uuid"].asString());
  raid->level = static_cast<_tag_raid_type_>(array["level"].asInt());
  raid->status = zelo::sim::ArrayStateOf(array);
  raid->designed_disk_count = array["designed"].asInt();
  raid->crashed_reason = zelo::sim::CrashedReasonOf(array);
  raid->misaligned_64k = static_cast<unsigned short>(array["misaligned_64k"].asUInt());
  _tag_raid_disk_** tail = &raid->members;
  for (const Json::Value& m : array["members"]) {
    auto* member = static_cast<_tag_raid_disk_*>(std::calloc(1, sizeof(_tag_raid_disk_)));
    CopyField(member->dev_path, m["dev"].asString());
    member->state = m.get("state", RAID_DISK_NORMAL).asInt();
    member->slot = m["slot"].asInt();
    *tail = member;
    tail = &member->next;
  }
  return raid;
}

void FreeRaidRecords(_tag_raid_info_* raid) {
  while (raid) {
    _tag_raid_info_* nextRaid = raid->next;
    for (_tag_raid_disk_* m = raid->members; m;) {
      _tag_raid_disk_* nextMember = m->next;
      std::free(m);
      m = nextMember;
    }
    std::free(raid);
    raid = nextRaid;
  }
}

}  // namespace zelo::sim

int ZELOSpaceInfoGetByReferencePath(const char* path, _space_info_** list) {
  SIM_ENTER(-1);
  if (!path || !list) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  return BuildList(world, SpacesWith(world, "ref_path", path),
                   [&](const _space_info_* s) { return std::strcmp(s->reference_path, path) == 0; }, list);
}

char* ZELOSpaceUUIDGet(const _space_info_* space) {
  SIM_ENTER(nullptr);
  if (!space || space->uuid[0] == '\0') return nullptr;
  return strndup(space->uuid, sizeof(space->uuid));
}
