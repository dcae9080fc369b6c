// The progress of an acting space as the listings render it, and the progress a RAID-level
// operation's status record gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_status/progress.h"

using ZELO::QMX::STORAGE_MANAGER::SpaceCondition::GetRaidBuildingProgress;
using ZELO::QMX::STORAGE_MANAGER::SpaceCondition::Progress;

namespace {

// The comparisons against this take the whole JSON object, so an extra member fails them as surely
// as a wrong value. jsoncpp also tells signed from unsigned numbers when it compares, which is why
// the zeros are built as UInt64 and UInt and not as plain ints.
Json::Value Cleared() {
  Json::Value json(Json::objectValue);
  json["remaining_time"] = Json::UInt64(0);
  json["cur_step"] = Json::UInt(0);
  json["total_step"] = Json::UInt(0);
  json["step"] = "none";
  json["percent"] = "-1";
  return json;
}

// Only the three numbers that choose the step name vary. The figures are fixed so that each lands
// in a different member: 30 of 120 must render as 25.00, the steps as 2 of 3 and the time as 77.
// The braces zero every field not set here.
_space_status_ Status(unsigned int buildType, unsigned int task, unsigned int step) {
  _space_status_ status{};
  status.build_type = buildType;
  status.building_task = task;
  status.building_step = step;
  status.cur_step = 2;
  status.total_steps = 3;
  status.current = 30;
  status.total = 120;
  status.remaining_time = 77;
  return status;
}

}  // namespace

// A progress never set and one cleared after use must look the same, so Clear has to drop the step
// name, the counts, the remaining time and the step numbers together.
TEST(Progress, ClearedProgressRendersNoneAndMinusOne) {
  EXPECT_EQ(Progress().ToJson(), Cleared());
  Progress progress("migrating", 1, 2);
  progress.AddRemainingTime(9);
  progress.AddStepInfo(1, 4);
  progress.Clear();
  EXPECT_EQ(progress.ToJson(), Cleared());
}

TEST(Progress, CountedPercentIsATextWithTwoDecimals) {
  // A total of 0 has no percentage and gives the -1 of a cleared progress, while the step name
  // stays. The last row shows floating-point arithmetic: ~0ULL rounds to 2^64, and 2^64 times 100
  // is 1844674407370955161600. Multiplying as 64-bit integers would wrap instead.
  const std::vector<std::tuple<unsigned long long, unsigned long long, const char*>> cases = {
      {25, 100, "25.00"}, {1, 3, "33.33"}, {5, 0, "-1"}, {0, 7, "0.00"},
      // Counts the platform got wrong still render whole, however long the text.
      {~0ULL, 1, "1844674407370955161600.00"}};
  for (const auto& [current, total, percent] : cases) {
    const Json::Value json = Progress("migrating", current, total).ToJson();
    EXPECT_EQ(json["percent"], percent) << current << " of " << total;
    EXPECT_TRUE(json["percent"].isString());
    EXPECT_EQ(json["step"], "migrating");
  }
}

// For defrag the two counts are files and not a share of work: 7 of 40 appears as two members, and
// the percent stays "0" where another step would show 17.50.
TEST(Progress, CountedDefragShowsFileCounts) {
  const Json::Value json = Progress("defrag", 7, 40).ToJson();
  EXPECT_EQ(json["percent"], "0");
  EXPECT_EQ(json["defragged_files"].asUInt64(), 7u);
  EXPECT_EQ(json["analyzed_files"].asUInt64(), 40u);
}

// A ready-made text is passed through as it is and, even for defrag, brings no file counts with
// it. The next Set drops the text again, so 1 of 2 shows 50.00 and not the earlier 12.00.
TEST(Progress, PercentTextWinsUntilTheNextCountedSet) {
  Progress progress;
  progress.SetPercent("defrag", "12.00");
  Json::Value json = progress.ToJson();
  EXPECT_EQ(json["percent"], "12.00");
  EXPECT_FALSE(json.isMember("defragged_files"));
  progress.SetPercent("flushing", "12.00");
  progress.Set("flushing", 1, 2);
  EXPECT_EQ(progress.ToJson()["percent"], "50.00");
}

// Despite their names the Add methods overwrite: 10 and then 4 leaves 4, not 14, and the later
// step pair 2 of 6 replaces 1 of 5.
TEST(Progress, RemainingTimeAndStepsReplace) {
  Progress progress("waiting", 0, 1);
  progress.AddRemainingTime(10);
  progress.AddRemainingTime(4);
  progress.AddStepInfo(1, 5);
  progress.AddStepInfo(2, 6);
  const Json::Value json = progress.ToJson();
  EXPECT_EQ(json["remaining_time"].asUInt64(), 4u);
  EXPECT_EQ(json["cur_step"].asUInt(), 2u);
  EXPECT_EQ(json["total_step"].asUInt(), 6u);
}

TEST(Progress, RaidBuildingStepNames) {
  struct Case {
    unsigned int buildType, task, step;
    const char* name;  // null: the progress stays as it was
  };
  // The name depends on all three numbers: step 20 is raid_expand_resync under task 6 but waiting
  // under task 7, and task 6 with step 1 is disk_initialize for build type 3 but none for build
  // type 2.
  const std::vector<Case> cases = {
      {2, 22, 0, "waiting"}, {2, 13, 8, "waiting"}, {2, 6, 1, "none"},
      {3, 6, 0, "none"},     {3, 6, 1, "disk_initialize"}, {3, 6, 2, "disk_check"},
      {3, 6, 3, "waiting"},  {3, 6, 14, "waiting"}, {3, 6, 13, "finalize"}, {3, 6, 19, "join_system"},
      {3, 7, 20, "waiting"}, {3, 6, 20, "raid_expand_resync"}, {3, 6, 21, "none"}, {3, 6, 40, "none"},
      {1, 6, 8, nullptr},    {3, 6, 6, nullptr}, {3, 6, 12, nullptr}, {3, 6, 15, nullptr}, {3, 6, 18, nullptr},
  };
  for (const Case& c : cases) {
    Progress progress;
    GetRaidBuildingProgress(Status(c.buildType, c.task, c.step), progress);
    const Json::Value json = progress.ToJson();
    // A step named "none" is not the same as no answer. The first still carries the percent, time
    // and step numbers of the record; the second leaves the fresh progress untouched, so it must
    // equal the cleared one.
    if (!c.name) {
      EXPECT_EQ(json, Cleared()) << c.buildType << "/" << c.task << "/" << c.step;
      continue;
    }
    EXPECT_EQ(json["step"], c.name) << c.buildType << "/" << c.task << "/" << c.step;
    EXPECT_EQ(json["percent"], "25.00");
    EXPECT_EQ(json["remaining_time"].asUInt64(), 77u);
    EXPECT_EQ(json["cur_step"].asUInt(), 2u);
    EXPECT_EQ(json["total_step"].asUInt(), 3u);
  }
}
