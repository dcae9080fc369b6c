#include "task/subtask/subtask_util.h"

void SubTaskProgressUpdate(_space_build_obj_* record, const std::vector<std::string>& devices,
                           _space_building_step_ step) {
  if (!record) return;
  SzListHolder list = MakeSzList(512);
  if (!list) return;
  QLIBSZLIST* raw = list.get();
  for (const std::string& device : devices) QLIBCSzListPush(&raw, device.c_str());
  list.release();
  list.reset(raw);
  QLIBCSzListRemoveAll(record->devices);
  QLIBCSzListOr(&record->devices, list.get(), 0);
  record->building_step = step;
  ZELOSpaceBuildFileSet(record);
}

std::string PartitionListText(const QLIBSZLIST* list) {
  char buffer[1024] = {};
  QLIBCSzListDump2Str(list, " ", buffer, sizeof(buffer));
  return buffer;
}
