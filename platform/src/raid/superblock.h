#pragma once
// md superblocks of the world's partitions, for the RAID families.
#include <json/json.h>

#include <string>

#include "zelo/raid.h"

namespace zelo::sim {

// The partition number of a partition device path ("/dev/sda5" 5, "/dev/nvme0n1p3" 3); -1 for
// any other text.
int PartitionNumberOf(const std::string& device);
// The world's partition record of a device path ("/dev/sda5") of a drive present now, or null.
const Json::Value* PartitionOf(const std::string& device);
// The superblock of a partition: the one its record keeps ("sb"), else that of the live array
// it belongs to. False, sb cleared, when it has none.
bool SuperblockOf(const std::string& device, _tag_raid_sb_& sb);
// The running array that has the partition as a member (md holds it busy), or null.
const Json::Value* RunningArrayOf(const std::string& device);

// What a superblock left on a partition that no running array holds says of its array: UUID,
// member slot, and the level, designed count and md name from the superblock itself or, when
// it lacks them, from the stopped array of that UUID (0 and "" when neither says).
struct LeftArray {
  std::string uuid;
  int role = 0;
  int level = 0;
  int designed = 0;
  std::string md;
};
// False when the partition is not on a present drive, a running array holds it, or it carries
// no left superblock.
bool LeftArrayOf(const std::string& device, LeftArray& left);

}  // namespace zelo::sim
