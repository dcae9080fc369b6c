#pragma once
// Drives from another unit, as a user slides the drives of a pool of another NAS into free bays.
//
// World grain: each drive carries the system and swap partitions and one data partition per
// array of the pool (5, 6, ... for a hybrid-RAID pool, 3 for a plain RAID pool), each data
// partition with the superblock the other unit left ("sb": uuid, hostname, role, level,
// designed, md), and the pool metadata block of the other unit ("zelo_block", see space.h). No
// array of this unit knows those UUIDs.
#include <string>
#include <vector>

namespace zelo::sim {

struct ForeignPoolSpec {
  int drives = 2;
  bool hybrid = true;  // hybrid-RAID partitions (5, 6, ...); else one RAID array on partition 3
  int level = 2;       // md level bit (2 RAID 1)
  int arrays = 1;      // hybrid-RAID pools only: arrays one above the other on every drive
  int absent = 0;      // member slots of each array whose drives the other unit kept
  int refType = 4;     // what the metadata block describes: 4 storage pool, 8 SSD cache
  bool ssd = false;
  std::string hostname = "OTHER-NAS";
  std::string spacePath = "/dev/vg1";
  std::string reuseId = "reuse_1";
  std::string raidGroupLimit;
  // SSD caches bound to the pool, by cache array UUID and write mode, as its block lists them.
  std::vector<std::pair<std::string, int>> caches;
};

struct ForeignPool {
  std::vector<std::string> drives;      // the drive names given ("sdi")
  std::vector<std::string> uuids;       // the arrays' UUIDs, in partition order
  std::vector<std::string> partitions;  // every data partition, drive by drive
};

// Puts the pool's drives into the free bays of the unit, lowest first (past its last bay, as
// zelosimctl add-drive does, when they are all taken). Empty when the drives cannot be laid out.
ForeignPool InsertForeignPool(const ForeignPoolSpec& spec);

}  // namespace zelo::sim
