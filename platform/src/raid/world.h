#pragma once
// What the md RAID, drive-initialisation and RAID-action families share about the world's
// arrays, members and partitions. Call inside MutateWorld for the mutable forms.
#include <json/json.h>

#include <string>

#include "zelo/qlibc.h"

namespace zelo::sim {

// Sets the platform error to code and gives the failure result -1.
int Fail(int code);

// The world array on "/dev/<name>"; null when none.
Json::Value* ArrayOnDev(Json::Value& world, const std::string& mdPath);
const Json::Value* ArrayOnDev(const Json::Value& world, const std::string& mdPath);
// The member of array whose "dev" is dev; null when none.
Json::Value* MemberOf(Json::Value& array, const std::string& dev);
// The array on "/dev/<name>" has a member whose "dev" is dev; the second form, a member on the
// drive (a name or device path). On the loaded snapshot an index of the arrays by their members
// answers, so the question costs what the drive's own arrays hold.
bool ArrayHasMember(const Json::Value& world, const std::string& mdPath, const std::string& dev);
bool ArrayHasMemberOnDrive(const Json::Value& world, const std::string& mdPath, const std::string& drive);
// Members that are neither failed nor spare.
int ActiveMembers(const Json::Value& array);
// Appends a member in state; the partition's drive record says it belongs to the array.
void AddMember(Json::Value& world, Json::Value& array, const std::string& dev, int state);
// The partition record of a partition device path; null when none.
const Json::Value* PartitionRecord(const Json::Value& world, const std::string& partPath);
Json::Value* PartitionRecord(Json::Value& world, const std::string& partPath);
// The partition exists on a present drive and no array has it as a member (md refuses a busy
// device); for a list, every partition is such and there is at least one.
bool PartitionFree(Json::Value& world, const std::string& partPath);
bool PartitionsFree(Json::Value& world, const QLIBSZLIST* partitions);
// The size of a partition: its "size", else its drive's size less the 8 GiB of system and
// swap partitions.
unsigned long long PartitionSize(const Json::Value& world, const std::string& partPath);
// What the array offers, in bytes: its active members' smallest partition (a partition without
// a "size" takes its drive's size less the 8 GiB of system and swap partitions) by its level.
unsigned long long ArrayCapacity(Json::Value& world, const Json::Value& array);
// Starts work on the array: "recover", "reshape" or "resize".
void StartSync(const Json::Value& world, Json::Value& array, const char* action);
// The sync code the array reports now (RAID_SYNC_IDLE when no work runs).
int SyncCodeOf(const Json::Value& array);
// Moves the array's work one step on (or to its end); returns the code it reported.
int AdvanceSync(Json::Value& world, Json::Value& array, bool toEnd);
// A fresh array name ("mdN" after the highest) and UUID.
std::string NewArrayName(const Json::Value& world);
std::string NewArrayUuid(const Json::Value& world);
// Creates md0 (root) and md1 (swap) of every drive in a data array when missing.
void EnsureSystemArrays(Json::Value& world);
// The md level bit of an md level name, 0 when unknown; and back.
int LevelOfName(const std::string& name);
std::string NameOfLevel(int level);

}  // namespace zelo::sim
