#pragma once
// What the volume and space-growth families share about the world's volumes.
#include <json/json.h>

#include <string>

namespace zelo::sim {

// The world space on a device: the one whose "dev_path", when set, else whose "path" is the
// device; null when none.
const Json::Value* SpaceOnDevice(const Json::Value& world, const std::string& device);
// The world "volumes" entry whose "device" is the device path; null when none.
const Json::Value* VolumeOnDevice(const Json::Value& world, const std::string& device);
// The largest size the volume's file system may reach: its "max_size" when set, else 16 TiB
// for ext3/ext4 and 1 PiB for any other file system.
unsigned long long VolumeMaxSize(const Json::Value& volume);

// Why a file-system check of the world volume is advised: a recorded error ("fs_error"), a
// power loss ("power_loss"), bad blocks ("bad_blocks" above 0); it is advised for any of them
// or when the volume asks for one itself ("suggest_fsck").
struct FsckReasons {
  bool fsError, powerLoss, badBlocks, advised;
};
FsckReasons FsckReasonsOf(const Json::Value& volume);
// Why a data scrubbing of the world space is advised: a drive holding one of its arrays' members
// lost power ("power_failures") or has bad sectors ("bad_sectors"); advised for either or when
// the space asks for one itself ("suggest_scrubbing").
struct ScrubbingReasons {
  bool powerFailure, badSectors, advised;
};
ScrubbingReasons ScrubbingReasonsOf(const Json::Value& world, const Json::Value& space);

}  // namespace zelo::sim
