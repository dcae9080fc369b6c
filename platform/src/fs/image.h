#pragma once
// Real file systems behind the simulated volumes: an ext4 volume's device path holds a small
// sparse image under the system root, so that the e2fsprogs tools read a real superblock.
#include <string>

namespace zelo::sim {

// Makes an ext4 file system of min(bytes, 8 MiB) in a sparse file at the device's path under
// the root ("/dev/vg1/volume_1" -> $ZELO_ROOT/dev/vg1/volume_1), replacing what was there.
// "/sbin/mkfs.ext4" runs with an argument vector. False, with no image left behind, when the
// device path is not under "/dev/", the size is below 1 MiB or mkfs.ext4 is not there or fails.
bool MakeExt4Image(const std::string& device, unsigned long long bytes);

// MakeExt4Image for a world "volumes" entry whose "fs" is "ext4"; nothing for any other.
void MakeImageOfVolume(const std::string& fs, const std::string& device, unsigned long long bytes);

}  // namespace zelo::sim
