// The condition of a storage pool on the simulated NAS: drives pulled one by one from every
// kind of pool, the decision table in its order, the decoration, and the acting texts with
// their progress.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "space_status/pool_condition.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

namespace {

using WorldChange = std::function<void(Json::Value& world)>;

// Returns a reference into the world, so a caller edits the space in place and must do so inside
// the Mutate callback. A path that matches no space yields the first one, which is the right
// answer only where the world holds a single pool.
Json::Value& SpaceAt(Json::Value& world, const std::string& path) {
  for (Json::Value& s : world["spaces"]) {
    if (s["path"].asString() == path) return s;
  }
  return world["spaces"][0];
}
// Arrays are kept in a list of their own beside the spaces. The tests that use this build one RAID
// pool, so the first array is that pool's.
Json::Value& FirstArray(Json::Value& world) { return world["arrays"][0]; }

// The defaults describe a path without a record. Condition -1 keeps that case apart from a healthy
// pool, whose condition is 0.
struct Evaluation {
  bool found = false;
  int condition = -1;
  StatusMapping mapping;
};

// The pool's condition and its mapping as evaluated now (not from the cache).
Evaluation Evaluate(const std::string& path) {
  const auto record = PlatformSpace(path);
  if (!record) return {};
  const PoolCondition condition(record.get());
  // GetStatusMapping could answer with an entry up to 5 seconds old, so a pool evaluated right
  // after a pull would still look as it did before. The private form skips that cache and sees
  // each change at once.
  return {true, condition.GetCondition(), condition.GetStatusMappingPrivate()};
}

}  // namespace

TEST(PoolCondition, PullingDrivesOneByOneNeverLeavesANormalPool) {
  struct Kind {
    const char* what;
    std::function<BuiltSpace(SimNas&)> build;
    // The status after each pull; "" once the pool's arrays all stopped and it has no record.
    std::vector<const char*> afterPull;
  };
  // The pulls add up, so a row reads as the life of one pool. RAID 6 of 5 stays degraded through
  // two lost drives, crashes at the third, is still listed as crashed after the fourth, and has no
  // record after the fifth. RAID 0 crashes at its first loss, and a basic space is gone with its
  // only drive.
  const std::vector<Kind> kinds = {
      {"hybrid RAID 5 of 4", [](SimNas& n) { return n.AddHybridPool(4); },
       {"degrade", "pool_crashed", "pool_crashed", ""}},
      {"hybrid RAID 1 of 2", [](SimNas& n) { return n.AddHybridPool(2); }, {"degrade", ""}},
      {"RAID 1 of 3", [](SimNas& n) { return n.AddRaidPool(3, RAID_TYPE_1); }, {"degrade", "degrade", ""}},
      {"RAID 5 of 4", [](SimNas& n) { return n.AddRaidPool(4, RAID_TYPE_5); },
       {"degrade", "pool_crashed", "pool_crashed", ""}},
      {"RAID 6 of 5", [](SimNas& n) { return n.AddRaidPool(5, RAID_TYPE_6); },
       {"degrade", "degrade", "pool_crashed", "pool_crashed", ""}},
      {"RAID 10 of 4", [](SimNas& n) { return n.AddRaidPool(4, RAID_TYPE_10); },
       {"degrade", "pool_crashed", "pool_crashed", ""}},
      {"RAID 0 of 2", [](SimNas& n) { return n.AddRaidPool(2, RAID_TYPE_0); }, {"pool_crashed", ""}},
      {"basic", [](SimNas& n) { return n.AddBasicSpace(); }, {""}},
  };
  for (const Kind& kind : kinds) {
    SimNas nas;
    const BuiltSpace pool = kind.build(nas);
    Evaluation now = Evaluate(pool.path);
    EXPECT_EQ(now.mapping.GetStatus(), "pool_normal") << kind.what;
    // The loop below indexes afterPull by drive, so a row with too few entries must stop the test
    // here instead of reading past the end of the vector.
    ASSERT_EQ(kind.afterPull.size(), pool.drives.size()) << kind.what;
    for (size_t pulled = 0; pulled < pool.drives.size(); ++pulled) {
      nas.PullDrive(pool.drives[pulled]);
      now = Evaluate(pool.path);
      const std::string expected = kind.afterPull[pulled];
      const std::string where = std::string(kind.what) + ", " + std::to_string(pulled + 1) + " pulled";
      EXPECT_EQ(now.found, !expected.empty()) << where;
      // Without a record the mapping is only default-constructed, so there is no status to check.
      if (!now.found) continue;
      EXPECT_EQ(now.mapping.GetStatus(), expected) << where;
      // These two checks hold whatever the row expects: a pool that has lost a drive must not pass
      // for normal, either by its status or by its summary.
      EXPECT_FALSE(now.mapping.IsNormal()) << where;
      EXPECT_NE(now.mapping.GetSummary(), "normal") << where;
    }
  }
}

TEST(PoolCondition, DecisionTable) {
  struct Case {
    const char* what;
    WorldChange change;
    int condition;
    const char* status;
    const char* summary;
  };
  // Each row makes one change to a healthy RAID 5 pool, so the condition comes from that change
  // alone. The last row sets state 3, which makes a pool acting for tasks such as 4 or 6, but with
  // task 28 the pool stays at condition 0.
  const std::vector<Case> cases = {
      {"healthy", [](Json::Value&) {}, 0, "pool_normal", "normal"},
      {"an array md marked crashed with an error", [](Json::Value& w) {
         FirstArray(w)["status"] = 4; FirstArray(w)["crashed_reason"] = 2;
       }, 6, "pool_error", "danger"},
      {"three drives with a bad SMART state",
       [](Json::Value& w) { for (int i = 0; i < 3; ++i) w["drives"][i]["smart"] = "warning"; }, 13,
       "pool_drive_unhealthy", "attention"},
      {"a parity array misaligned to 64 KiB", [](Json::Value& w) { FirstArray(w)["misaligned_64k"] = 1; }, 1,
       "pool_not_optimized", "attention"},
      {"misaligned but writing by read-modify-write already",
       [](Json::Value& w) { FirstArray(w)["misaligned_64k"] = 1; FirstArray(w)["rmw"] = true; }, 0, "pool_normal",
       "normal"},
      {"tasks 24, 28 and 29 are no pool's acting",
       [](Json::Value& w) { SpaceAt(w, "/dev/vg1")["state"] = 3; SpaceAt(w, "/dev/vg1")["task"] = 28; }, 0,
       "pool_normal", "normal"},
  };
  for (const Case& c : cases) {
    SimNas nas;
    nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate(c.change);
    // The first pool built on a fresh SimNas has the path /dev/vg1, which the rows rely on when
    // they look up the space by name.
    const Evaluation now = Evaluate("/dev/vg1");
    EXPECT_EQ(now.condition, c.condition) << c.what;
    EXPECT_EQ(now.mapping.GetStatus(), c.status) << c.what;
    EXPECT_EQ(now.mapping.GetSummary(), c.summary) << c.what;
  }
}

TEST(PoolCondition, UnhealthyDrivesAreCountedInTheData) {
  SimNas nas;
  nas.AddRaidPool(4, RAID_TYPE_5);
  nas.Mutate([](Json::Value& w) { for (int i = 0; i < 3; ++i) w["drives"][i]["smart"] = "abnormal"; });
  const auto record = PlatformSpace("/dev/vg1");
  const PoolCondition condition(record.get());
  EXPECT_EQ(condition.GetCondition(), POOL_CONDITION_DRIVE_UNHEALTHY);
  // The data carries the number of unhealthy drives, which the advice later uses to choose between
  // singular and plural. The state "abnormal" counts here just as "warning" does in the decision
  // table.
  EXPECT_EQ(condition.GetData().asUInt(), 3u);
}

TEST(PoolCondition, DegradedWinsOverNotOptimised) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  // Misalignment alone gives pool_not_optimized, so with a drive pulled as well both conditions
  // apply and the result shows which is tested first.
  nas.Mutate([](Json::Value& w) { FirstArray(w)["misaligned_64k"] = 1; });
  nas.PullDrive(pool.drives[0]);
  EXPECT_EQ(Evaluate(pool.path).condition, POOL_CONDITION_DEGRADE);
}

TEST(PoolCondition, AFailedDriveBeyondTheDesignedCountIsToRemove) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  const std::string extra = nas.AddDrive();
  nas.Mutate([&](Json::Value& w) {
    Json::Value member;
    member["dev"] = "/dev/" + extra + "5";
    // The mirror is designed for two members, in slots 0 and 1, so slot 2 lies beyond it. Both
    // real members still work, which is why the pool is not degraded and the failed drive is
    // merely one to take out.
    member["slot"] = 2;
    member["state"] = RAID_DISK_FAILED;
    FirstArray(w)["members"].append(member);
  });
  const Evaluation now = Evaluate(pool.path);
  EXPECT_EQ(now.condition, POOL_CONDITION_REMOVE_UNUSED);
  EXPECT_EQ(now.mapping.GetStatus(), "pool_remove_unused");
}

TEST(PoolCondition, UnfinishedHybridExpansion) {
  SimNas nas;
  const BuiltSpace pool = nas.AddHybridPool(4);
  // The lambda is called on the spot, and SetSpace receives the fields it returns. On a hybrid
  // pool a nonzero unfinished_size is enough for this condition; the next test shows the same
  // field having no effect on a RAID pool.
  nas.SetSpace(pool.path, [] {
    Json::Value fields;
    fields["unfinished_size"] = Json::UInt64(1) << 40;
    return fields;
  }());
  EXPECT_EQ(Evaluate(pool.path).condition, POOL_CONDITION_UNFINISHED_ZQV);
}

TEST(PoolCondition, ExpandableWithTheUnallocatedRoomOfItsDrives) {
  {
    // An unfinished size is a hybrid-RAID expansion's: a RAID pool holding one is not expandable.
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate([&](Json::Value& w) { SpaceAt(w, pool.path)["unfinished_size"] = 1000; });
    EXPECT_EQ(Evaluate(pool.path).condition, POOL_CONDITION_NORMAL);
  }
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  // The members take half of what their drives offer: the arrays can grow into the rest.
  nas.SetMemberPartitionSize(Json::UInt64(1) << 40);
  const Evaluation now = Evaluate(pool.path);
  EXPECT_EQ(now.condition, POOL_CONDITION_EXPANSIBLE);
  EXPECT_EQ(now.mapping.GetStatus(), "pool_expansible");
}

TEST(PoolCondition, AFailedAssemblyWinsOverACrash) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  // Runs while the pool is still whole, so the space table has it before its drives go. The action
  // written next is keyed by the pool's uuid.
  ZELO::QMX::STORAGE_MANAGER::MissingSpace::UpdateAll();
  Json::Value action;
  action[pool.uuid]["status"] = "assemble_fail";
  nas.WriteFile("/run/zelostorage/missing_pools.action", action.toStyledString());
  // Two drives lost from a RAID 5 would by themselves give pool_crashed, so the result below shows
  // that the recorded assembly failure is considered first.
  nas.PullDrive(pool.drives[0]);
  nas.PullDrive(pool.drives[1]);
  const Evaluation now = Evaluate(pool.path);
  EXPECT_EQ(now.condition, POOL_CONDITION_ASSEMBLE_FAIL);
  EXPECT_EQ(now.mapping.GetSummary(), "assemble_fail");
}

TEST(PoolCondition, DecorationLiesOverTheConditionBeneath) {
  {
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate([](Json::Value& w) { w["drives"][1]["compatibility"] = "incompatible"; });
    // Drive 0 is lost and drive 1 is incompatible, so two findings hold together. The decoration
    // decides the condition and the mapping, while the degraded state stays readable through
    // GetNonDecorateStatusMapping.
    nas.PullDrive(pool.drives[0]);
    const auto record = PlatformSpace(pool.path);
    const PoolCondition condition(record.get());
    EXPECT_EQ(condition.GetCondition(), POOL_CONDITION_INCOMPATIBLE);
    EXPECT_TRUE(condition.HasDecorateCondition());
    EXPECT_EQ(condition.GetStatusMappingPrivate().GetStatus(), "pool_incompatible");
    EXPECT_EQ(condition.GetStatusMappingPrivate().GetSummary(), "has_incompat_disk");
    EXPECT_EQ(condition.GetNonDecorateStatusMapping().GetStatus(), "degrade");
  }
  {
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
    // Here the pool beneath the decoration is healthy, so the mapping underneath is pool_normal
    // and not an empty one.
    nas.Mutate([](Json::Value& w) { w["drives"][2]["compatibility"] = "unverified"; });
    const auto record = PlatformSpace(pool.path);
    const PoolCondition condition(record.get());
    EXPECT_EQ(condition.GetCondition(), POOL_CONDITION_UNVERIFIED);
    EXPECT_EQ(condition.GetNonDecorateStatusMapping().GetStatus(), "pool_normal");
  }
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const auto record = PlatformSpace(pool.path);
  const PoolCondition condition(record.get());
  EXPECT_FALSE(condition.HasDecorateCondition());
  // An undecorated pool gets an empty mapping here, not its ordinary status. A caller has to check
  // HasDecorateCondition, or the empty status, before showing the result.
  EXPECT_TRUE(condition.GetNonDecorateStatusMapping().GetStatus().empty());
}

TEST(PoolCondition, ActingPoolShowsItsOperationAndProgress) {
  struct Case {
    const char* what;
    int task, step;
    const char* text;
    const char* progressStep;
  };
  // The progress step depends on the task as well as the step number: step 20 is
  // raid_expand_resync under task 6 but waiting under task 7. A step without progress, such as 8
  // under task 6, reports "none".
  const std::vector<Case> cases = {
      {"expanding by drives", 6, 20, "expanding", "raid_expand_resync"},
      {"expanding, a step without progress", 6, 8, "expanding", "none"},
      {"repairing", 4, 14, "repairing", "waiting"},
      {"expanding with unallocated size", 7, 20, "expand_with_unalloc_size", "waiting"},
      {"migrating", 9, 13, "migrating", "finalize"},
  };
  for (const Case& c : cases) {
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate([&](Json::Value& w) {
      // State 3 is what makes the task count; the task and the step then choose the texts.
      SpaceAt(w, pool.path)["state"] = 3;
      SpaceAt(w, pool.path)["task"] = c.task;
      SpaceAt(w, pool.path)["step"] = c.step;
    });
    const Evaluation now = Evaluate(pool.path);
    EXPECT_EQ(now.condition, POOL_CONDITION_ACTING) << c.what;
    EXPECT_EQ(now.mapping.GetStatus(), c.text) << c.what;
    EXPECT_EQ(now.mapping.GetSummary(), c.text) << c.what;
    EXPECT_EQ(now.mapping.GetProgress().ToJson()["step"], c.progressStep) << c.what;
  }
}

TEST(PoolCondition, CancelingAndReplacingAPartitionRankAsUnknownNames) {
  // Tasks 17 and 25 do make the condition acting, but their status names have no place in the
  // priority table. The condition and IsActing therefore disagree for them, and code that needs to
  // know whether a pool is busy gets different answers from the two.
  for (int task : {17, 25}) {
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate([&](Json::Value& w) {
      SpaceAt(w, pool.path)["state"] = 3;
      SpaceAt(w, pool.path)["task"] = task;
    });
    const Evaluation now = Evaluate(pool.path);
    EXPECT_EQ(now.condition, POOL_CONDITION_ACTING);
    EXPECT_EQ(now.mapping.GetStatus(), task == 17 ? "canceling" : "replace_partition");
    EXPECT_FALSE(now.mapping.IsActing()) << "outside the priority table: -1";
    // A priority of -1 sorts below pool_normal, so taking the greater of the two mappings would
    // give the normal one.
    EXPECT_TRUE(now.mapping < StatusMapping("pool_normal", "normal"));
  }
}

TEST(PoolCondition, RecordsThatAreNoPool) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const BuiltSpace cache = nas.AddSsdCache(2);
  for (const std::string& path : {pool.path + "/volume_1", cache.path}) {
    const auto record = PlatformSpace(path);
    // The record must exist, or the constructor would take the null path checked further down and
    // the wrong-type case would go untested.
    ASSERT_TRUE(record) << path;
    // A volume or an SSD cache is not rejected with an error. It reads as a normal pool, and the
    // log line is the only sign of the mistake.
    EXPECT_EQ(PoolCondition(record.get()).GetCondition(), POOL_CONDITION_NORMAL) << path;
    EXPECT_TRUE(nas.LogContains("Wrong space type " + path)) << path;
  }
  const PoolCondition none(nullptr);
  EXPECT_EQ(none.GetStatusMapping().GetStatus(), "pool_normal");
  EXPECT_TRUE(nas.LogContains("space_status/pool_condition.cpp:"));
  EXPECT_TRUE(nas.LogContains("Bad parameter"));
}

TEST(PoolCondition, MappingComesThroughTheCacheUnderThePoolKind) {
  SimNas nas;
  // With a manual clock only Sleep moves time, so a slow test run cannot let the cache window
  // expire between two checks.
  nas.Mutate([](Json::Value& w) { w["clock"] = "manual"; });
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const auto record = PlatformSpace(pool.path);
  EXPECT_EQ(PoolCondition(record.get()).GetStatusMapping().GetStatus(), "pool_normal");
  nas.PullDrive(pool.drives[0]);
  const auto after = PlatformSpace(pool.path);
  // A new condition over a new record still shares the cached entry, since entries are keyed by
  // path and kinds, not by object. GetCondition already reports the loss while GetStatusMapping
  // lags behind it.
  const PoolCondition degraded(after.get());
  EXPECT_EQ(degraded.GetCondition(), POOL_CONDITION_DEGRADE);
  EXPECT_EQ(degraded.GetStatusMapping().GetStatus(), "pool_normal") << "within the window the cached mapping holds";
  // An entry holds through 5 seconds after its stamp, so 6 is the first whole second at which the
  // mapping is evaluated again.
  zelo::Sleep(6);
  EXPECT_EQ(degraded.GetStatusMapping().GetStatus(), "degrade");
}

// The value 17 acts as a wildcard on either side; other values match only when they are equal, so
// 5 against 6 fails.
TEST(PoolConditionMatch, SeventeenMatchesAny) {
  using P = _tag_POOL_CONDITION_TYPE_;
  EXPECT_TRUE(PoolCondition::Match(P(17), P(5)));
  EXPECT_TRUE(PoolCondition::Match(P(5), P(17)));
  EXPECT_TRUE(PoolCondition::Match(P(5), P(5)));
  EXPECT_FALSE(PoolCondition::Match(P(5), P(6)));
}
