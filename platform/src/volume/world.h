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

}  // namespace zelo::sim
