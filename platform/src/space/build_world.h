#pragma once
// What the families that make, take away and work on whole spaces share about the world (see
// space_build.h). Call inside MutateWorld for the mutable forms.
#include <json/json.h>

#include <string>
#include <vector>

#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/space_build.h"

namespace zelo::sim {

// RAID 1, 5, 6, 10 and K6: levels whose arrays of two or more members hold redundancy.
bool IsRedundantLevel(int level);
// The world array is of a redundant level and has more than one member.
bool IsRedundantArray(const Json::Value& array);
// The next reuse id no pool of the world has.
int NextReuseId(const Json::Value& world);
// A UUID no space of this world had, from the world's own counter.
std::string NewSpaceUuid(Json::Value& world);
// The texts of a platform list as a JSON array.
Json::Value TextsOfList(const QLIBSZLIST* list);
// A world "volumes" entry is mounted until VolumeUnmount says otherwise.
bool IsMounted(const Json::Value& volume);
// The world's space records that are the space of that path or a child of it (a volume or LUN
// of a pool), the space first.
std::vector<Json::Value*> SpaceAndChildren(Json::Value& world, const std::string& path);
// The name of the live process pid, "" when there is none.
std::string ProcessName(int pid);
// The name of a volume's file system of that type; FS_TYPE_DEFAULT is the system's default
// file system. False for a type without a name.
bool FileSystemName(_tag_FSTYPE type, std::string& name);
// Copies text into buf, cut to size - 1.
void CopyText(char* buf, int size, const std::string& text);
// The allocation of a volume or LUN in a pool that ZELOSpaceCreate makes for a record with a
// pool path (space/allocate.cpp).
int AllocateInPool(const _space_create_input_& record, char* spacePath, int size);
// The space's data scrubbing is over: it no longer runs, waits or pauses (space/data_scrubbing.cpp).
void ForgetScrubbing(const std::string& spacePath);
// The lowest volume mount path no volume, space or reservation uses; "" when none is left
// (volume/create.cpp).
std::string FreeVolumeMountPath(const Json::Value& world);
// "/dev/vg<n>" after the highest pool path a space holds or a reservation took (space/create.cpp).
std::string NextGroupPath(const Json::Value& world);

}  // namespace zelo::sim
