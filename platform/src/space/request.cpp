// Request records of the space library: drive-group chains and drive containers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/space.h"

namespace {

// Builds, chains and frees the request records for drive groups, and tells what kind of container
// a list of drives sits in. The records come zeroed from calloc, so their pointers start out null.
// A chain is freed through its head, which also releases the raid record and drive list of each
// group. The container query does not touch these records: it looks up each drive in the world by
// its "/dev/" path.
const Json::Value* DriveOfPath(const char* path) {
  if (!path || std::strncmp(path, "/dev/", 5) != 0) return nullptr;
  return zelo::sim::FindIn(zelo::sim::World(), "drives", "name", path + 5);
}

}  // namespace

_space_multi_diskgroup_input_* ZELOSpaceMultiDiskGroupInAlloc() {
  SIM_ENTER(nullptr);
  return static_cast<_space_multi_diskgroup_input_*>(std::calloc(1, sizeof(_space_multi_diskgroup_input_)));
}

_space_multi_raid_add_disk_input_* ZELOSpaceMultiRAIDAddDiskInAlloc(const char* raidPath, bool isNew) {
  SIM_ENTER(nullptr);
  auto* raid = static_cast<_space_multi_raid_add_disk_input_*>(std::calloc(1, sizeof(_space_multi_raid_add_disk_input_)));
  if (!raid) return nullptr;
  zelo::sim::CopyField(raid->raid_path, raidPath ? raidPath : "");
  raid->is_new = isNew;
  return raid;
}

_space_multi_diskgroup_input_* ZELOSpaceMultiDiskGroupInPush(_space_multi_diskgroup_input_* group,
                                                             _space_multi_diskgroup_input_* head) {
  if (!group) return head;
  if (!head) return group;
  // The group's own next is kept, so a whole chain can be pushed at once. A group already in the
  // chain must not be pushed again, as the chain would then loop.
  _space_multi_diskgroup_input_* tail = head;
  while (tail->next) tail = tail->next;
  tail->next = group;
  return head;
}

void ZELOSpaceMultiDiskGroupInFree(_space_multi_diskgroup_input_* head) {
  while (head) {
    // Read before the record is freed, since next lies inside it.
    _space_multi_diskgroup_input_* next = head->next;
    std::free(head->raid);
    QLIBCSzListFree(head->disks);
    std::free(head);
    head = next;
  }
}

int ZELOSpaceDiskListContainerType(const QLIBSZLIST* drives, _space_container_type_* container) {
  SIM_ENTER(-1);
  if (!drives || !container) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  bool internal = false, ebox = false;
  // Units 0 and 2 in one list set both flags and give SPACE_CTN_CROSS. A drive without an integer
  // unit counts as internal, and an empty list ends as SPACE_CTN_INTERNAL.
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    const Json::Value* drive = DriveOfPath(QLIBCSzListGet(drives, i));
    if (!drive) {
      QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
      return -1;
    }
    ((*drive)["unit"].isInt() && (*drive)["unit"].asInt() > 0 ? ebox : internal) = true;
  }
  *container = internal && ebox ? SPACE_CTN_CROSS : (ebox ? SPACE_CTN_EBOX : SPACE_CTN_INTERNAL);
  return 0;
}
