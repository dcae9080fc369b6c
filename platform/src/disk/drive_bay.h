#pragma once
// What starting arrays again shares with the drive bays (see sim_bays.h). Call inside
// MutateWorld.
#include <json/json.h>

#include <string>

namespace zelo::sim {

// The platform's view of an array from its working members: "status" and "crashed_reason".
void UpdateArrayStatus(Json::Value& array);
// Starts the stopped array of that name with the members it holds: it moves to "arrays", its
// status follows its members, and their partitions' superblocks become the running array's.
void StartStoppedArray(Json::Value& world, const std::string& name);
// The first kernel drive name (sda .. sdz, sdaa ...) that no present or pulled drive has.
std::string FreeKernelName(const Json::Value& world);
// Brings back every offline space whose arrays all run again, with its volumes and caches.
void BringSpacesOnline(Json::Value& world);

}  // namespace zelo::sim
