#pragma once
// Progress records (build files) of space builds and tasks.
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

struct _space_multi_diskgroup_input_;  // drive groups of a request with several RAID groups

struct _space_build_obj_ {
  int pid;
  int status;  // written by the library, never read back
  _space_reference_type_ ref_type;
  _space_dev_type_ dev_type;
  _space_building_task_ building_task;
  _space_building_step_ building_step;
  char path[257];
  QLIBSZLIST* devices;
  QLIBSZLIST* drives;
  char reference_path[128];
  _tag_raid_type_ raid_type;
  char reuse_id[128];
  char second_path[257];
  _space_multi_diskgroup_input_* disk_groups;  // kept, not owned
  int finished_steps;
  int total_steps;
  _space_build_obj_* next;  // lists of ZELOSpaceBuildFileGet
};

_space_build_obj_* ZELOSpaceBuildFileObjAlloc();
void ZELOSpaceBuildFileObjFree(_space_build_obj_* record);  // frees a whole list; null is fine
int ZELOSpaceBuildFileSet(_space_build_obj_* record);
int ZELOSpaceBuildFileUpdate(_space_building_step_ step, const char* text, _space_build_obj_* record);
int ZELOSpaceBuildFileRemove(_space_build_obj_* record);
int ZELOSpaceBuildFileCommit(_space_build_obj_* record);
// Every build file as a list of records; count, or -1.
int ZELOSpaceBuildFileGet(_space_build_obj_** records);

struct _space_build_search_ {
  const char* path;   // first member
  const char* drive;  // second member
};
// The first record matching the criteria, or null.
_space_build_obj_* ZELOSpaceBuildFileSearch(_space_build_obj_* records, const _space_build_search_* criteria);

// Writes the reuse id of the pool behind a space (may be null) into buf. 0 or -1.
int ZELOSpaceStoagePoolReuseIDGet(const _space_info_* space, char* buf, int size);
