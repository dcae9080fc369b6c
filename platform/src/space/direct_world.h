#pragma once
// What the direct space operations share (space_direct.h gives their rules): the checks of
// their space and new drives, the partitions and members the drives get, and the run of the
// work an operation starts. The forms that take a world change it: call them on the draft
// of ChangeWorld.
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "zelo/space.h"
#include "zelo/space_raid.h"
#include "world/model.h"

namespace zelo::sim {

// Runs change on a copy of the world under the world lock; the world takes the copy only when
// change returns 0, so a refusal found half-way leaves it as it was. change's result.
int ChangeWorld(const std::function<int(Json::Value& draft)>& change);

// The world record of the space the input names; null when there is none.
Json::Value* DirectSpace(Json::Value& world, const _space_add_disk_input_* input);
// 0 when the space may take a direct operation, else the refusal (-1 with the error set).
int CheckDirectSpace(const Json::Value& world, const Json::Value* space);
// The space's arrays in its order.
std::vector<Json::Value*> SpaceArrays(Json::Value& world, const Json::Value& space);
std::vector<const Json::Value*> SpaceArrays(const Json::Value& world, const Json::Value& space);
bool IsDegraded(const Json::Value& array);
bool IsHybrid(const Json::Value& space);

// The names of the drives of the list after the new-drive checks (the size aside), appended to
// names, which may already hold drives of the same request. 0, or the refusal.
int CheckNewDrives(const Json::Value& world, const QLIBSZLIST* drives, std::vector<std::string>& names);

// The smallest data partition of the array's active members.
unsigned long long MemberSize(const Json::Value& world, const Json::Value& array);
// What a drive offers its data partitions: its size less the system and swap partitions.
unsigned long long DataRoom(const Json::Value& drive);
// The bytes the space would gain by growing its arrays' members into the room their drives
// have beyond them (what ZELOSpaceExpandUnalloc takes).
unsigned long long UnallocatedRoomOf(const Json::Value& world, const Json::Value& space);

// Gives each new drive a data partition for every array of its list (in order), each of that
// array's member size, and adds them to those arrays in state. The arrays' member sizes are
// taken before any drive joins. 0, or the refusal (0x0D00) of a drive too small for its arrays.
int JoinDrives(Json::Value& world, const std::vector<std::string>& names,
               const std::vector<std::vector<Json::Value*>>& arraysOfDrive, int state);
// Lays out the drive: system, swap and one "free" data partition per size; their device paths.
std::vector<std::string> LayOutDrive(Json::Value& world, const std::string& name,
                                     const std::vector<unsigned long long>& sizes);

// 0 when the array may hold its members (the pending ones counted), else the refusal. A limit
// of 0 takes the space's own.
int CheckMemberLimit(const Json::Value& world, const Json::Value& space, const Json::Value& array, unsigned int limit);
// 0 when the space, once its arrays' work is done, stays within the largest pool size.
int CheckGrownSize(Json::Value& world, const Json::Value& space);

// The space is being built by this process with task.
void MarkActing(Json::Value& space, _space_building_task_ task);
// The md names of the arrays that have work running.
std::vector<std::string> BusyArrays(Json::Value& world, const Json::Value& space);

// A direct operation on the input's space: change (on the draft, given the space's record)
// under the checks of every direct operation and the largest pool size; once the world took
// the change, the space is being built in task and FinishDirect runs with event. 0, or -1.
int RunDirect(const _space_add_disk_input_* input, _space_building_task_ task, Json::Value event,
              const std::function<int(Json::Value& draft, Json::Value& space)>& change);

// The second half of every direct operation, once the world took its changes: runs the work
// of the arrays to its end in virtual steps with a progress report each, sizes the space to
// its arrays, clears its building state and records event (its "drives" added from the
// input). 0, or -1 with the error of the step that failed.
int FinishDirect(const std::string& spacePath, const std::vector<std::string>& arrays,
                 const _space_add_disk_input_* input, Json::Value event);

// ---- the operations the calls share ----
// ZELOSpaceExpand of a space that is its own pool: by drives or drive groups.
int ExpandByDrives(const _space_add_disk_input_* input);
// The new drives join the arrays of the space, which grow (the rules of ZELOSpaceExpand
// without drive groups). 0, or the refusal.
int GrowArrays(Json::Value& world, Json::Value& space, const QLIBSZLIST* disks);
// A migration of the space with the input's drives, recorded as building task and in the
// event of kind.
int MigrateDirect(const _space_add_disk_input_* input, _space_building_task_ migration, _space_building_task_ task,
                  const char* kind);

}  // namespace zelo::sim
