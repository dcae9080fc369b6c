#pragma once
// Progress records (build files) of space builds and tasks.
//
// Choices of the stand-in:
// - One build file per record, "/run/space/build/<name>", one JSON object. The name is the
//   record's path (else its reference path, else "pid_<pid>") with every character outside
//   [A-Za-z0-9-] written as %XX, so no name escapes the directory, two paths never share a
//   file ("/volume1" -> "%2Fvolume1"), and no build-file name holds a '.' (names that do,
//   such as the temporary files of a write, are not build files). A name longer than 200
//   bytes keeps its first 180 and gets "~" and a 16-digit hash of the whole key.
// - The file's keys: "pid", "status", "ref_type", "dev_type", "building_task",
//   "building_step", "path", "devices", "drives", "reference_path", "raid_type", "reuse_id",
//   "second_path", "finished_steps", "total_steps", and "text" (the last text an update gave).
//   The drive-group pointer is not kept in the file.
// - Set writes the whole record; Update changes only the file's step (and its text when one
//   is given), writing the whole record first when the file is not there; neither changes
//   the record in memory. Commit writes the whole record durably (file and directory
//   synced), so a build survives power loss and can be restored. Remove deletes the file.
// - Reuse ids: the pool's space record in the world holds "reuse_id" (a number above 0);
//   a space's pool is the record whose "path" is the space's pool path (its own path when it
//   has none). The id text is "reuse_<n>".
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

// A new zeroed record with its two lists allocated, or null.
_space_build_obj_* ZELOSpaceBuildFileObjAlloc();
void ZELOSpaceBuildFileObjFree(_space_build_obj_* record);  // frees a whole list; null is fine
// The four file calls return 0, or -1 (null record, or the file could not be written).
int ZELOSpaceBuildFileSet(_space_build_obj_* record);
int ZELOSpaceBuildFileUpdate(_space_building_step_ step, const char* text, _space_build_obj_* record);
int ZELOSpaceBuildFileRemove(_space_build_obj_* record);
int ZELOSpaceBuildFileCommit(_space_build_obj_* record);
// Every build file as a list of records; count, or -1.
int ZELOSpaceBuildFileGet(_space_build_obj_** records);

struct _space_build_search_ {
  const char* path;   // first member: the record's path or reference path
  const char* drive;  // second member: a drive of the record's drive list (by drive name)
};
// The first record matching every criterion that is set (not null, not empty), or null.
_space_build_obj_* ZELOSpaceBuildFileSearch(_space_build_obj_* records, const _space_build_search_* criteria);

// Writes the reuse id text of the pool behind a space into buf (truncated to size - 1) and
// returns the id's number. A null space, or one whose pool has no reuse id, leaves buf empty
// and returns -1 with the platform error 0x1400.
int ZELOSpaceStoagePoolReuseIDGet(const _space_info_* space, char* buf, int size);
