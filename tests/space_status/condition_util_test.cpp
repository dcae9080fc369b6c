// The process-wide cache of status mappings: what a second evaluation within the window asks
// of the platform, where the window ends on the clock a test moves, and which conditions share
// an entry.
#include <gtest/gtest.h>

#include "space_status/condition_util.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/sim.h"
#include "zelo/space_health.h"

using ZELO::QMX::STORAGE_MANAGER::SpaceCondition::ConditionUtil;
using ZELO::QMX::STORAGE_MANAGER::SpaceCondition::StatusMapping;

namespace {

// A condition of the given kind whose mapping is what the platform says of the pool's health
// at the time of the evaluation.
class HealthProbe final : public ConditionUtil {
 public:
  HealthProbe(const _space_info_* space, int kind) : ConditionUtil(space), kind_(kind) {}
  StatusMapping GetStatusMappingPrivate() const override {
    if (ZELOSpaceIsDegrade(GetSpace()) == 1) return {"degrade", "degrade"};
    return {kind_ == 0 ? "pool_normal" : "fs_normal", "normal"};
  }
  int GetCondtitionType() const override { return kind_; }

 private:
  int kind_;
};

constexpr int kPool = 0, kVolume = 2, kBlkLun = 3;

long Evaluations() { return zelo::sim::CallCount("ZELOSpaceIsDegrade"); }

class MappingCache : public ::testing::Test {
 protected:
  void SetUp() override {
    nas.Mutate([](Json::Value& w) { w["clock"] = "manual"; });
    pool = nas.AddRaidPool(4, RAID_TYPE_5);
  }
  zelo::test::SimNas nas;
  zelo::test::BuiltSpace pool;
};

}  // namespace

TEST_F(MappingCache, WithoutARecordEveryCallEvaluates) {
  const HealthProbe probe(nullptr, kPool);
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "pool_normal");
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "pool_normal");
  EXPECT_EQ(Evaluations(), 2);
}

TEST_F(MappingCache, WithinTheWindowThePlatformIsNotAskedAgain) {
  const auto record = zelo::test::PlatformSpace(pool.path);
  const HealthProbe probe(record.get(), kPool);
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "pool_normal");
  const long asked = Evaluations();
  nas.PullDrive(pool.drives[0]);
  zelo::Sleep(5);
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "pool_normal") << "5 s after its stamp the entry holds";
  EXPECT_EQ(Evaluations(), asked);
  zelo::Sleep(1);
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "degrade") << "6 s after, it is evaluated again";
  EXPECT_EQ(Evaluations(), asked + 1);
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "degrade");
  EXPECT_EQ(Evaluations(), asked + 1) << "and restamped";
}

TEST_F(MappingCache, AWallClockSetBackDoesNotFreezeTheStatus) {
  const auto record = zelo::test::PlatformSpace(pool.path);
  const HealthProbe probe(record.get(), kPool);
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "pool_normal");
  zelo::sim::SetWallClockShift(-3600);
  nas.PullDrive(pool.drives[0]);
  zelo::Sleep(6);
  EXPECT_EQ(probe.GetStatusMapping().GetStatus(), "degrade");
  zelo::sim::SetWallClockShift(0);
}

TEST_F(MappingCache, EntriesAreKeyedByPathKindOfSpaceAndKindOfCondition) {
  const auto record = zelo::test::PlatformSpace(pool.path);
  const HealthProbe asPool(record.get(), kPool), asVolume(record.get(), kVolume), asLun(record.get(), kBlkLun);
  EXPECT_EQ(asPool.GetStatusMapping().GetStatus(), "pool_normal");
  EXPECT_EQ(asVolume.GetStatusMapping().GetStatus(), "fs_normal") << "a pool's entry is not a volume's";
  EXPECT_EQ(Evaluations(), 2);
  nas.PullDrive(pool.drives[0]);
  // A block LUN over the same record has its own entry: it does not read the volume's mapping.
  EXPECT_EQ(asLun.GetStatusMapping().GetStatus(), "degrade");
  EXPECT_EQ(asVolume.GetStatusMapping().GetStatus(), "fs_normal");
  EXPECT_EQ(Evaluations(), 3);
  // Another record of the same space shares the entry.
  const auto again = zelo::test::PlatformSpace(pool.path);
  EXPECT_EQ(HealthProbe(again.get(), kPool).GetStatusMapping().GetStatus(), "pool_normal");
  EXPECT_EQ(Evaluations(), 3);
}
