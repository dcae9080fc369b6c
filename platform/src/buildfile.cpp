// Build files (progress records).
#include "zelo/buildfile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

void ZELOSpaceBuildFileObjFree(_space_build_obj_* record) {
  while (record) {
    _space_build_obj_* next = record->next;
    QLIBCSzListFree(record->devices);
    QLIBCSzListFree(record->drives);
    std::free(record);
    record = next;
  }
}

_space_build_obj_* ZELOSpaceBuildFileObjAlloc() {
  SIM_ENTER(nullptr);
  auto* record = static_cast<_space_build_obj_*>(std::calloc(1, sizeof(_space_build_obj_)));
  if (!record) return nullptr;
  record->devices = QLIBCSzListAlloc(16);
  record->drives = QLIBCSzListAlloc(16);
  return record;
}

// The record as JSON, one file per builder process under "/run/space/build".
int ZELOSpaceBuildFileSet(_space_build_obj_* record) {
  SIM_ENTER(-1);
  if (!record) return -1;
  Json::Value v;
  v["pid"] = record->pid;
  v["path"] = record->path;
  v["building_task"] = record->building_task;
  v["building_step"] = record->building_step;
  v["finished_steps"] = record->finished_steps;
  v["total_steps"] = record->total_steps;
  v["devices"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(record->devices); ++i) v["devices"].append(QLIBCSzListGet(record->devices, i));
  mkdir(zelo::SysPath("/run/space").c_str(), 0755);
  mkdir(zelo::SysPath("/run/space/build").c_str(), 0755);
  return zelo::toFile(v, zelo::SysPath("/run/space/build/" + std::to_string(record->pid))) ? 0 : -1;
}
