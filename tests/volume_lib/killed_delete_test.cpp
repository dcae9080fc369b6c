// A volume's deletion killed at each of its platform calls (zelowebapi as the real
// program), then the unit's update cycle and the same request again while the volume is there:
// the volume, its pool and the space table end as after an uninterrupted deletion.
#include <gtest/gtest.h>

#include <string>

#include "support/kill_walk.h"
#include "support/sim_nas.h"

namespace zelo::test {
namespace {

// A RAID 5 pool with one volume, known to the space table.
WebRequest PoolWithVolume(SimNas& nas) {
  nas.AddRaidPool(3, RAID_TYPE_5, 1);
  RunUpdateCycle();
  return {"ZELO.Storage.CGI.Volume", "delete", {"space_ids=[\"volume_1\"]"}};
}

bool VolumeIsThere(const SimNas& nas) {
  const Json::Value world = nas.World();
  for (const Json::Value& space : world["spaces"]) {
    if (space["ref_path"].asString() == "/volume1") return true;
  }
  return false;
}

void DeleteAgainWhileTheVolumeIsThere(SimNas& nas, const WebRequest& remove) {
  RunUpdateCycle();
  if (VolumeIsThere(nas)) {
    EXPECT_TRUE(Succeeds(remove)) << "a deletion cut short is finished by a retry";
  }
  RunUpdateCycle();
}

constexpr int kShards = 4;  // the walk is split so that its parts run side by side

class KilledVolumeDelete : public ::testing::TestWithParam<int> {};

TEST_P(KilledVolumeDelete, EndsAsAnUninterruptedDeletion) {
  KillAtEveryCall({PoolWithVolume, DeleteAgainWhileTheVolumeIsThere, TableAndUnit}, GetParam(), kShards);
}

INSTANTIATE_TEST_SUITE_P(Shards, KilledVolumeDelete, ::testing::Range(0, kShards));

}  // namespace
}  // namespace zelo::test
