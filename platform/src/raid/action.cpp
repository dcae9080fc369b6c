// Space library: the RAID actions a hybrid-RAID task needs, decided from the new partitions.
#include "zelo/raid_action.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/disk_init.h"
#include "zelo/sim.h"

using zelo::sim::World;

namespace {

// DefaultRule matches the first array of a space with partitions of this number, the second with
// the next, and so on.
const int kFirstDataPartition = 5;

// Under the default rule an empty md marks an array still to be created, raidType is set for that
// case alone, and replaced is set just for a replacement.
struct Action {
  std::string md;
  int raidType = 0;
  int kind = 0;
  std::vector<std::string> partitions;
  std::string replaced;
};

// Reads the digits at the end of the path: "/dev/sda12" gives 12. A negative answer from
// SmallNumber is raised to 0, which is below the first data partition and so matches no array.
int PartitionNumber(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(path[end - 1]))) --end;
  return std::max(0, zelo::sim::SmallNumber(path.substr(end)));
}

// The new partitions with data partition number n, in drive order.
std::vector<std::string> PartitionsNumbered(const _space_partition_list_* list, int number) {
  std::vector<std::string> found;
  for (; list; list = list->next) {
    for (int i = 0; i < QLIBCSzListCount(list->partitions); ++i) {
      const std::string path = QLIBCSzListGet(list->partitions, i);
      if (PartitionNumber(path) == number) found.push_back(path);
    }
  }
  return found;
}

// The pointers lead into world and hold only while it is unchanged. A name without an array record
// is skipped and takes no place, so the arrays after it move up in the partition numbering.
std::vector<const Json::Value*> ArraysOf(const Json::Value& world, const _space_info_* space) {
  std::vector<const Json::Value*> arrays;
  const Json::Value* s = zelo::sim::FindIn(world, "spaces", "uuid", space->uuid);
  if (!s) return arrays;
  for (const Json::Value& name : (*s)["arrays"]) {
    if (const Json::Value* a = zelo::sim::FindIn(world, "arrays", "name", name.asString())) arrays.push_back(a);
  }
  return arrays;
}

// Uses no more partitions than the array lacks: with 4 designed, 3 active and 2 new partitions,
// the first is taken and the second dropped. A full array gets no action.
void DecideRepair(const Json::Value& array, std::vector<std::string> parts, std::vector<Action>& out) {
  int missing = array["designed"].asInt() - zelo::sim::ActiveMembers(array);
  if (missing <= 0 || parts.empty()) return;
  if (static_cast<int>(parts.size()) > missing) parts.resize(static_cast<size_t>(missing));
  out.push_back({"/dev/" + array["name"].asString(), 0, RAID_ACTION_REPAIR, parts, ""});
}

void DecideReplace(const Json::Value& array, const std::vector<std::string>& parts, const std::string& replacedDisk,
                   std::vector<Action>& out) {
  if (parts.empty()) return;
  for (const Json::Value& m : array["members"]) {
    const std::string dev = m["dev"].asString();
    // Drives are compared, not paths, so the member matches whichever of its partitions the array
    // uses.
    if (zelo::sim::DriveNameOf(dev) != zelo::sim::DriveNameOf(replacedDisk)) continue;
    int kind = m["state"].asInt() == RAID_DISK_FAILED ? RAID_ACTION_FAILED_PART_REPLACE : RAID_ACTION_REPLACE;
    // Just the first new partition goes in, since one member is being exchanged; dev names the
    // member it takes over from.
    out.push_back({"/dev/" + array["name"].asString(), 0, kind, {parts.front()}, dev});
  }
}

void DecideGrowth(int task, const Json::Value& array, const std::vector<std::string>& parts, std::vector<Action>& out) {
  if (parts.empty()) return;
  const int level = array["level"].asInt();
  int kind = RAID_ACTION_EXPAND;
  // A RAID 1 of two drives needs two new partitions to migrate here; with one it stays an
  // expansion.
  if (task == 9 && level == RAID_TYPE_1 && array["designed"].asInt() <= 2 && parts.size() >= 2)
    kind = RAID_ACTION_MIGRATE_RAID1_TO_RAID5;
  if (task == 10 && level == RAID_TYPE_5) kind = RAID_ACTION_MIGRATE_RAID5_TO_RAID6;
  out.push_back({"/dev/" + array["name"].asString(), 0, kind, parts, ""});
}

std::vector<Action> DefaultRule(int task, const _space_info_* space, const _space_partition_list_* partitions,
                                const char* replacedDisk) {
  std::vector<Action> actions;
  const std::vector<const Json::Value*> arrays = ArraysOf(World(), space);
  // The number advances for each array even when no action comes of it, which keeps arrays and
  // partitions in step. After the loop it is the first number that no array uses: with two arrays,
  // 7.
  int number = kFirstDataPartition;
  for (const Json::Value* array : arrays) {
    std::vector<std::string> parts = PartitionsNumbered(partitions, number++);
    if (task == SPACE_TASK_REPAIR) DecideRepair(*array, parts, actions);
    else if (task == SPACE_TASK_REPLACE) DecideReplace(*array, parts, replacedDisk ? replacedDisk : "", actions);
    else DecideGrowth(task, *array, parts, actions);
  }
  // Repair and replacement only fill existing arrays, so leftover partitions must not start a new
  // one.
  if (task == SPACE_TASK_REPAIR || task == SPACE_TASK_REPLACE) return actions;
  std::vector<std::string> left = PartitionsNumbered(partitions, number);
  // Two leftover partitions make a RAID 1 and three or more a RAID 5; a single one is left unused.
  if (left.size() >= 2) actions.push_back({"", left.size() >= 3 ? RAID_TYPE_5 : RAID_TYPE_1, RAID_ACTION_CREATE, left, ""});
  return actions;
}

// Reads actions laid down in the world instead of deciding them. Entries that are not objects are
// skipped, and a field of the wrong type becomes an empty text or 0 instead of raising an error.
std::vector<Action> FromWorld(const Json::Value& decided) {
  std::vector<Action> actions;
  auto text = [](const Json::Value& v) { return v.isString() ? v.asString() : std::string(); };
  auto number = [](const Json::Value& v) { return v.isInt() ? v.asInt() : 0; };
  for (const Json::Value& a : decided) {
    if (!a.isObject()) continue;
    Action action{text(a["md"]), number(a["raid_type"]), number(a["kind"]), {}, text(a["replaced"])};
    for (const Json::Value& p : a["partitions"]) action.partitions.push_back(text(p));
    actions.push_back(action);
  }
  return actions;
}

_space_raid_action_* ToRecords(const std::vector<Action>& actions) {
  // tail points at the link to fill next, so the records keep the order of the actions and the
  // first needs no special case. calloc leaves the last next null, which ends the chain.
  _space_raid_action_* head = nullptr;
  _space_raid_action_** tail = &head;
  for (const Action& a : actions) {
    auto* record = static_cast<_space_raid_action_*>(std::calloc(1, sizeof(_space_raid_action_)));
    zelo::sim::CopyField(record->md_path, a.md);
    record->raid_type = static_cast<_tag_raid_type_>(a.raidType);
    record->kind = a.kind;
    record->partitions = QLIBCSzListAlloc(8);
    // The field's own address is passed because a push moves the list header and must update the
    // record.
    for (const auto& p : a.partitions) QLIBCSzListPush(&record->partitions, p.c_str());
    zelo::sim::CopyField(record->replaced, a.replaced);
    *tail = record;
    tail = &record->next;
  }
  return head;
}

}  // namespace

// The caller frees the result with ZELOSpaceRAIDActionFree. When there is nothing to do the call
// still returns 0, with *actions null.
int ZELOSpaceRAIDActionDecide(_space_building_task_ task, const _space_info_* space,
                              const _space_partition_list_* partitions, _space_raid_action_** actions,
                              int /*haRunning*/, const char* replacedDisk) {
  SIM_ENTER(-1);
  if (!space || !actions) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& decided = World()["decisions"]["ZELOSpaceRAIDActionDecide"];
  // The world's decision comes first: an object with a whole-number error makes the call fail with
  // that code, an array is used as the answer, and anything else, such as a missing entry, falls
  // to the default rule.
  if (decided.isObject() && decided["error"].isInt()) return zelo::sim::Fail(decided["error"].asInt());
  *actions = ToRecords(decided.isArray() ? FromWorld(decided) : DefaultRule(task, space, partitions, replacedDisk));
  return 0;
}

void ZELOSpaceRAIDActionFree(_space_raid_action_* actions) {
  while (actions) {
    // The link is read before the record that holds it is freed.
    _space_raid_action_* next = actions->next;
    QLIBCSzListFree(actions->partitions);
    std::free(actions);
    actions = next;
  }
}
