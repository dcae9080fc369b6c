/*
 * Lays out pools from another unit on the simulated NAS and reads back what superblock a partition
 * holds in its world record.
 */
#include "support/sim_foreign.h"

#include <gtest/gtest.h>

#include "zelo/raid.h"

namespace zelo::test {

ForeignPool AddForeignPool(const ForeignPoolSpec& spec) {
  ForeignPool pool = zelo::sim::InsertForeignPool(spec);
  EXPECT_EQ(static_cast<int>(pool.drives.size()), spec.drives) << "the foreign pool was not laid out";
  return pool;
}

ForeignPool AddForeignHybridPool(int drives) {
  ForeignPoolSpec spec;
  spec.drives = drives;
  spec.level = drives >= 3 ? RAID_TYPE_5 : RAID_TYPE_1;
  return AddForeignPool(spec);
}

Json::Value LeftSuperblock(const SimNas& nas, const std::string& partition) {
  const Json::Value world = nas.World();
  for (const Json::Value& drive : world["drives"]) {
    const std::string prefix = "/dev/" + drive["name"].asString();
    // The prefix only narrows the search: "/dev/sdaa1" also passes for sda, but no number appended
    // to "/dev/sda" equals it, so the full comparison below decides.
    if (partition.rfind(prefix, 0) != 0) continue;
    for (const Json::Value& p : drive["partitions"]) {
      if (prefix + std::to_string(p["number"].asInt()) == partition) return p["sb"];
    }
  }
  return Json::Value();
}

}  // namespace zelo::test
