#pragma once
// What the space-health and hot-spare families read of a world space: its record, its arrays
// and the drives of its active members.
#include <json/json.h>

#include <string>
#include <vector>

#include "zelo/space.h"

namespace zelo::sim {

// The world record of the space with the record's space path; null when none.
const Json::Value* SpaceRecordOf(const Json::Value& world, const _space_info_* space);
// The world arrays the space names, in its order (names without an array are skipped).
std::vector<const Json::Value*> ArraysOfSpace(const Json::Value& world, const Json::Value& space);
// The world drives that hold a member of the space's arrays in neither the failed, the spare
// nor the crashed state, each once, in member order.
std::vector<const Json::Value*> ActiveMemberDrives(const Json::Value& world, const Json::Value& space);
// The smallest drive the space takes (see ZELOSpaceMinDiskSizeGet); false when it has no active
// member to measure by.
bool MinDiskSizeOf(const Json::Value& world, const Json::Value& space, unsigned long long& size);
// The same over the arrays of the names given (a subset of the space's).
bool MinDiskSizeOf(const Json::Value& world, const Json::Value& space, const Json::Value& arrayNames,
                   unsigned long long& size);
// The drive name a whole-drive text names ("sde" or "/dev/sde"); "" for a partition or anything
// else.
std::string WholeDriveName(const std::string& text);
// The world drive carries a partition that an array or a cache uses ("use" "md" or "cache").
bool HasPartitionInUse(const Json::Value& drive);
// 1 normal, 2 degraded, 4 crashed (see space_health.h).
int HealthOf(const Json::Value& world, const Json::Value& space);
enum : int { SPACE_HEALTH_NORMAL = 1, SPACE_HEALTH_DEGRADED = 2, SPACE_HEALTH_CRASHED = 4 };
// The space is crashed, or an array of it lost more members than its level tolerates: it holds
// no data to put a new volume on or to grow one into.
bool IsPastRedundancy(const Json::Value& world, const Json::Value& space);
// A hybrid-RAID space whose volume group lost a physical volume that its health does not show
// (see ZELOStgCoreSpaceIsZQVFakeNoraml).
bool IsZQVFakeNormal(const Json::Value& world, const Json::Value& space);
// Why the space is crashed: 1 or 2 (see ZELOSpaceRAIDCrashedReasonGet), else 0.
int CrashedReasonOfSpace(const Json::Value& world, const Json::Value& space);

}  // namespace zelo::sim
