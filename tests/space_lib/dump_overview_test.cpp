// The storage overview of the unit and the fast-repair check of a space, against the simulated
// NAS put into each state the way the unit gets there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "detected_pool/fixture.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/sim_states.h"

using ZELO::QMX::STORAGE_MANAGER::DetectedPool;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::ForeignUnit;
using zelo::test::SimNas;

namespace {

// Puts a simulated NAS into one state at a time and checks two answers: the unit's overview, with
// its level and the pools behind it, and whether one space can do a fast repair. The overview
// tests change the state first and then call Overview, which outwaits cached status before it
// asks; PoolId and Ids build the lists to compare with. The fast-repair test opens a Space on the
// path each case returns.
Json::Value Overview() {
  zelo::Sleep(7);  // past the status mapping cache's window: the world as it is now
  Json::Value out(Json::objectValue);
  Space::DumpOverview(out);
  return out;
}

// JSON arrays compare by position, so ids must be given in the order the overview lists them. No
// ids gives an empty array and not null, so a missing key does not pass.
Json::Value Ids(std::vector<std::string> ids) {
  Json::Value out(Json::arrayValue);
  for (const std::string& id : ids) out.append(id);
  return out;
}

std::string PoolId(const BuiltSpace& pool) {
  return ZELO::QMX::STORAGE_MANAGER::StorageUtil::ToUISpaceID(SPACE_REF_STORAGE_POOL, pool.path.c_str());
}

TEST(StorageOverview, TheWorstStatusSetsTheLevelAndNamesItsPools) {
  // enter brings two healthy pools into the state and returns the ids the overview should then
  // name.
  struct Case {
    const char* state;
    std::function<std::vector<std::string>(SimNas&, const BuiltSpace&, const BuiltSpace&)> enter;
    const char* level;
  };
  const std::vector<Case> cases = {
      {"all healthy", [](SimNas&, const BuiltSpace&, const BuiltSpace&) { return std::vector<std::string>{}; }, "normal"},
      {"two volumes with file-system errors",
       [](SimNas&, const BuiltSpace& first, const BuiltSpace& second) {
         EXPECT_TRUE(zelo::sim::RecordFsError(first.volumes[0]));
         EXPECT_TRUE(zelo::sim::RecordFsError(second.volumes[0]));
         return std::vector<std::string>{PoolId(first), PoolId(second)};
       },
       "abnormal"},
      {"a degraded pool beside a volume with file-system errors",
       [](SimNas& nas, const BuiltSpace& first, const BuiltSpace& second) {
         // This error alone would read abnormal and name the first pool, as in the case before.
         // The degraded pool raises the level to danger, and the list then holds only the pool at
         // that level.
         EXPECT_TRUE(zelo::sim::RecordFsError(first.volumes[0]));
         nas.PullDrive(second.drives[0]);
         return std::vector<std::string>{PoolId(second)};
       },
       "danger"},
      {"a read-only volume",
       [](SimNas&, const BuiltSpace& first, const BuiltSpace&) {
         EXPECT_TRUE(zelo::sim::SetVolumeReadOnly(first.volumes[0]));
         return std::vector<std::string>{PoolId(first)};
       },
       "danger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    SimNas nas;
    BuiltSpace first = nas.AddRaidPool(2, RAID_TYPE_1, 1);
    BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1, 1);
    const std::vector<std::string> shown = c.enter(nas, first, second);
    const Json::Value out = Overview();
    EXPECT_EQ(out["status_level"], c.level);
    EXPECT_EQ(out["pools_to_show"]["storage_pool"], Ids(shown));
    EXPECT_EQ(out["pools_to_show"]["detected_pool"], Ids({}));
    EXPECT_EQ(out["sample_level_str"]["attention"], "abnormal");
    EXPECT_EQ(Space::IsOverviewStatusDanger(), std::string(c.level) == "danger");
  }
}

TEST(StorageOverview, AMissingPoolIsADangerWhateverTheLiveSpacesSay) {
  SimNas nas;
  nas.AddRaidPool(2, RAID_TYPE_1, 1);
  BuiltSpace gone = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  const std::string goneId = PoolId(gone);
  // Run while both pools are present, and again once the drives of one are gone: the second update
  // can find a pool missing because the first saw it.
  MissingSpace::DoUpdateAll();
  nas.PullDrives(gone);
  MissingSpace::DoUpdateAll();
  const Json::Value out = Overview();
  EXPECT_EQ(out["status_level"], "danger");
  EXPECT_EQ(out["pools_to_show"]["storage_pool"], Ids({goneId}));
}

TEST(StorageOverview, ADetectedPoolThatFailedToAssembleIsListedApart) {
  ForeignUnit unit;
  zelo::test::AddForeignHybridPool(2);
  // The scan must find one pool, since the next line addresses it by number; number 1 is
  // detected_1 in the overview.
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  ASSERT_TRUE(DetectedPool(1).SetAssembling(false, true));
  const Json::Value out = Overview();
  EXPECT_EQ(out["status_level"], "danger");
  EXPECT_EQ(out["pools_to_show"]["detected_pool"], Ids({"detected_1"}));
  EXPECT_EQ(out["pools_to_show"]["storage_pool"], Ids({}));
}

TEST(StorageOverview, AUnitThatCannotBeListedReadsNormalAndSaysWhy) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  // A degraded pool would otherwise read danger, so normal with an empty list comes from the
  // failed listing. The log line is what tells this from a healthy unit.
  nas.PullDrive(pool.drives[0]);
  nas.FailEvery("ZELOSpaceInfoEnum", 0x0500);
  const Json::Value out = Overview();
  EXPECT_EQ(out["status_level"], "normal");
  EXPECT_EQ(out["pools_to_show"]["storage_pool"], Ids({}));
  EXPECT_TRUE(nas.LogContains("failed to enum spaces"));
}

// extra names the one detail key that comes with can_do and status; a detail key not named there
// must be absent from the answer.
struct FastRepairCase {
  const char* state;
  std::function<std::string(SimNas&)> enter;  // the space path to check
  bool canDo;
  const char* status;
  const char* extra;  // the extra key, "" for none
  int extraValue;
};

TEST(FastRepairCheck, EachAnswerOfThePlatformHasItsStatus) {
  const auto fast = [](SimNas& nas, const BuiltSpace& pool) {
    Json::Value fields;
    fields["fast_repair"] = true;
    nas.SetSpace(pool.path, fields);
    return pool.path;
  };
  // Pairs of rows show which answer wins. A pool with hints and one volume is high_usage, but with
  // a file-system error it is volume_crashed. The basic pool and the cache get no hints either,
  // yet have answers of their own and not disable. high_usage_ratio is the maximum and not the
  // usage: 80 with no setting made, 10 when the setting is 10.
  const std::vector<FastRepairCase> cases = {
      {"write hints kept", [&](SimNas& nas) { return fast(nas, nas.AddRaidPool(2, RAID_TYPE_1, 0)); }, true, "normal", "", 0},
      {"no write hints", [](SimNas& nas) { return nas.AddRaidPool(2, RAID_TYPE_1, 1).path; }, false, "disable", "", 0},
      {"used beyond the maximum", [&](SimNas& nas) { return fast(nas, nas.AddRaidPool(2, RAID_TYPE_1, 1)); }, false,
       "high_usage", "high_usage_ratio", 80},
      {"used beyond a maximum set lower",
       [&](SimNas& nas) {
         nas.Mutate([](Json::Value& w) { w["settings"]["fast_repair_max_usage"] = 10; });
         return fast(nas, nas.AddHybridPool(3, 1));
       },
       false, "high_usage", "high_usage_ratio", 10},
      {"a crashed volume",
       [&](SimNas& nas) {
         BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
         EXPECT_TRUE(zelo::sim::RecordFsError(pool.volumes[0]));
         return fast(nas, pool);
       },
       false, "volume_crashed", "volume_id", 1},
      {"a basic pool", [](SimNas& nas) { return nas.AddBasicSpace().path; }, false, "unsupported", "", 0},
      {"an SSD cache", [](SimNas& nas) { return nas.AddSsdCache(2).path; }, false, "no_supported_space", "", 0},
      {"a check that fails",
       [](SimNas& nas) {
         // The same pool gets disable when the check works; its failure turns that into
         // internal_error.
         nas.FailEvery("ZELOFastRepairCheck", 0x0500);
         return nas.AddRaidPool(2, RAID_TYPE_1, 1).path;
       },
       false, "internal_error", "", 0},
  };
  for (const FastRepairCase& c : cases) {
    SCOPED_TRACE(c.state);
    // A NAS for each case, so a lowered maximum or a forced failure does not reach the next one.
    SimNas nas;
    const std::string path = c.enter(nas);
    Space space(path);
    Json::Value out(Json::objectValue);
    space.CheckFastRepair(out);
    EXPECT_EQ(out["can_do"], c.canDo);
    EXPECT_EQ(out["status"], c.status);
    for (const char* key : {"volume_id", "high_usage_ratio"}) {
      if (std::string(c.extra) == key)
        EXPECT_EQ(out[key], c.extraValue);
      else
        EXPECT_FALSE(out.isMember(key)) << key;
    }
  }
}

}  // namespace
