#pragma once
// The simulated Btrfs subvolumes and usage accounting of volumes (see zelo/btrfs_usage.h),
// for the tests, zelosimctl and the subvolume lister.
#include <json/json.h>

#include <string>

namespace zelo::sim {

// Makes the mount directory of a mounted world volume under the root. False when the world
// has no such volume mounted or the directory cannot be made.
bool MakeMountDirectory(const std::string& volume);

// Adds a subvolume at path (relative to the volume root, no "." or ".." parts, no empty part)
// to a mounted Btrfs volume, using bytes (which the volume's "used" grows by), and makes its
// directory under the root. Its id is the
// next free one from 256; its top level the id of the subvolume that holds it, else 5 (the
// volume root). The new id, or -1 when the volume or the path is refused or taken.
int AddSubvolume(const std::string& volume, const std::string& path, unsigned long long used);

// The subvolumes of a volume as the real "btrfs subvolume list" prints them: one line
// "ID <id> gen <gen> top level <top> path <path>" each, in id order.
std::string SubvolumeListing(const std::string& volume);

// Installs program (the project's subvolume lister) as "/sbin/btrfs" under the root, a
// symbolic link to it. False when it cannot.
bool InstallBtrfsProgram(const std::string& program);

}  // namespace zelo::sim
