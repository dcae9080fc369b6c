/*
 * Builds string lists, rewrites the build record's devices and step from them, and renders a list
 * as text.
 */
#include "task/subtask/subtask_util.h"

SzListHolder MakeSzList(const std::vector<std::string>& items) {
  QLIBSZLIST* list = QLIBCSzListAlloc(512);
  for (const std::string& item : items) {
    if (list) QLIBCSzListPush(&list, item.c_str());  // a push may move the list
  }
  return SzListHolder(list, &QLIBCSzListFree);
}

void SubTaskProgressUpdate(_space_build_obj_* record, const std::vector<std::string>& devices,
                           _space_building_step_ step) {
  if (!record) return;
  SzListHolder list = MakeSzList(devices);
  if (!list) return;
  // The replacement list already exists here, so a failed allocation leaves the old devices
  // untouched. Clearing before merging drops the previous step's devices, even when the new list
  // is empty.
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
