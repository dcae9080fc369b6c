// StorageUtil's value validators: booleans, size and count texts, RAID levels, layouts and
// add-drive tasks, on every kind of value a request may hold.
#include "fuzz_world.h"
#include "storage_util/storage_util.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  Json::Value request = zelo::fuzz::RequestOf(data, size);
  QLIBSZLIST* firstBay = QLIBCSzListAlloc(1);
  QLIBCSzListPush(&firstBay, "/dev/sda");
  for (Json::Value* value : zelo::fuzz::ValuesOf(request)) {
    bool flag = false;
    StorageUtil::ValidBool(*value, flag);
    unsigned long long bytes = 0;
    StorageUtil::ValidSize(*value, bytes);
    if (value->isString()) StorageUtil::ValidSize(value->asCString(), bytes);
    unsigned int counts = 0;
    StorageUtil::ValidCounts(*value, counts);
    _tag_raid_type_ level = RAID_TYPE_NONE;
    StorageUtil::ValidRaidLevel(*value, level);
    _space_dev_type_ devType = SPACE_DEV_NONE;
    unsigned int protection = 0;
    StorageUtil::ValidSpaceDevType(*value, devType, level, protection, firstBay);
    _space_building_task_ task = SPACE_TASK_NONE;
    StorageUtil::ValidAddDiskType(*value, task);
  }
  QLIBCSzListFree(firstBay);
  return 0;
}
