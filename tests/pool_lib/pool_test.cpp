// Pool: the pool listings with their children and usage, and the objections to deleting a pool,
// against the simulated NAS.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pool_lib/pool_lib.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/sim_states.h"

using ZELO::QMX::STORAGE_MANAGER::Pool;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// Builds a new Space and Pool at each call, so a test can change the unit and list again without
// seeing what an earlier object held. If DumpPools returns false, the failure is recorded but the
// test goes on, and the caller gets whatever was written to the array by then.
Json::Value ListPools() {
  zelo::Sleep(7);  // past the status mapping cache's window
  Space space(SPACE_REF_ALL);
  Pool pool;
  Json::Value out(Json::arrayValue);
  EXPECT_TRUE(pool.DumpPools(space, out));
  return out;
}

// Finds an entry by its path, so the tests don't depend on the order in which the pools are
// listed.
Json::Value EntryOf(const Json::Value& list, const std::string& spacePath) {
  for (const Json::Value& entry : list) {
    if (entry["space_path"] == spacePath) return entry;
  }
  // The failure has to be recorded here: the null returned below reads as false through asBool(),
  // so a check such as EXPECT_FALSE on "has_full_child_vol" would pass for a pool that was not
  // listed at all.
  ADD_FAILURE() << "no entry of " << spacePath;
  return Json::Value();
}

TEST(PoolList, ChildrenFollowThePoolsOrderEachInItsOwnForm) {
  SimNas nas;
  BuiltSpace empty = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  BuiltSpace pool = nas.AddHybridPool(3, 1);
  const std::string lun = nas.AddIscsiLun(pool);
  nas.Mutate([&](Json::Value& w) {  // the LUN was made before the volume
    for (Json::Value& s : w["spaces"]) {
      if (s["path"] != pool.path) continue;
      Json::Value& lvs = s["vg"]["lvs"];
      // After the swap the LUN is at index 0 and the volume at index 1, the order in which the
      // children are expected below.
      std::swap(lvs[0], lvs[1]);
    }
  });
  const Json::Value list = ListPools();
  ASSERT_EQ(list.size(), 2U);
  // Compared with an empty array rather than by size, because a null or absent "pool_child" also
  // has size 0 but is not equal to an empty array.
  EXPECT_EQ(EntryOf(list, empty.path)["pool_child"], Json::Value(Json::arrayValue));
  const Json::Value children = EntryOf(list, pool.path)["pool_child"];
  ASSERT_EQ(children.size(), 2U);
  EXPECT_EQ(children[0]["id"], StorageUtil::ToUISpaceID(SPACE_REF_ISCSI, lun.c_str()));
  EXPECT_EQ(children[0]["name"], lun);
  EXPECT_EQ(children[0]["size"]["used"], "0");
  // Sizes are decimal strings, not JSON numbers. This one is 1024 * 1024 * 1024, or 1 GiB.
  EXPECT_EQ(children[0]["size"]["total"], "1073741824");
  EXPECT_EQ(children[1]["id"], "volume_1");
  EXPECT_FALSE(children[1].isMember("name"));
  EXPECT_FALSE(children[1]["size"].isMember("used")) << "a volume child with a known size gives its total only";
  for (const Json::Value& entry : list) {
    EXPECT_TRUE(entry.isMember("can_do")) << "every entry starts as the space object";
    EXPECT_FALSE(entry["has_full_child_vol"].asBool());
  }
}

TEST(PoolList, UsageTellsTheAllocatedPartAndAFullChildVolumeShows) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  BuiltSpace lunsOnly = nas.AddHybridPool(3, 0);
  nas.AddIscsiLun(lunsOnly);
  unsigned long long size = 0, used = 0, child = 0;
  // Taken as a copy, so the loop doesn't depend on how long the value returned by World() lives.
  const Json::Value spaces = nas.World()["spaces"];
  for (const Json::Value& s : spaces) {
    // The comma puts both assignments under the one condition; a semicolon there would take "used"
    // from whichever space came last.
    if (s["path"] == lunsOnly.path) size = s["size"].asUInt64(), used = s["vg"]["used"].asUInt64();
    if (s["ref_path"] == pool.volumes[0]) child = s["size"].asUInt64();
  }
  // The two checks make sure the figures can be told apart. If "used" were 0 or equal to the size,
  // the comparisons below could pass with a default value or with the total in its place.
  ASSERT_LT(used, size);
  ASSERT_GT(used, 0U);
  Json::Value entry = EntryOf(ListPools(), lunsOnly.path);
  EXPECT_EQ(entry["size"]["total"], std::to_string(size));
  EXPECT_EQ(entry["size"]["used"], std::to_string(used)) << "the volume group's allocation, not its free room";
  EXPECT_FALSE(EntryOf(ListPools(), pool.path)["has_full_child_vol"].asBool());
  // Filling the volume to its own size is the only change between the two listings, so the flag
  // turning true comes from it. The wait in ListPools() keeps the second listing from using the
  // status cached for the first.
  ASSERT_TRUE(zelo::sim::FillVolume(pool.volumes[0], child));
  EXPECT_TRUE(EntryOf(ListPools(), pool.path)["has_full_child_vol"].asBool());
}

TEST(PoolList, UnusedArraysListTheirWholeSizeAsFree) {
  SimNas nas;
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  Space space(SPACE_REF_ALL);
  Pool pool;
  Json::Value out(Json::arrayValue);
  ASSERT_TRUE(pool.DumpUnDeployed(space, out));
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(out[0]["space_path"], unused.path);
  // With a total other than zero and nothing used, the whole size counts as free.
  EXPECT_NE(out[0]["size"]["total"], "0");
  EXPECT_EQ(out[0]["size"]["used"], "0");
  EXPECT_TRUE(out[0]["is_writable"].asBool());
  EXPECT_FALSE(out[0].isMember("pool_child"));
}

TEST(PoolWritable, OnlyACrashedPoolOrOneBeingCreatedOrDeletedTakesNoWrites) {
  struct Case {
    const char* state;
    std::function<void(SimNas&, const BuiltSpace&)> enter;
    bool writable;
  };
  // Makes the step that puts a pool under the given task. The inner lambda must copy the task: it
  // runs from the case table, long after this call has returned, and a reference to the parameter
  // would dangle.
  const auto building = [](int task) {
    return [task](SimNas&, const BuiltSpace& pool) {
      zelo::sim::BuildSpec spec;
      spec.task = task;
      EXPECT_TRUE(zelo::sim::BeginBuild(pool.path, spec));
    };
  };
  const std::vector<Case> cases = {
      {"idle", [](SimNas&, const BuiltSpace&) {}, true},
      {"expanding", building(SPACE_TASK_EXPAND_BY_DISK), true},
      {"being created", building(SPACE_TASK_CREATE), false},
      {"being deleted", building(3), false},
      {"crashed", [](SimNas& nas, const BuiltSpace& pool) { nas.PullDrives(pool); }, false},
  };
  // A new unit for each case, so a build begun or drives pulled in one case can't affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    SimNas nas;
    BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 1);
    c.enter(nas, pool);
    Space space(pool.path);
    // GoBegin() has to come before GoCur(), which then tells whether there is a space at the
    // cursor for IsWritable() to judge.
    space.GoBegin(SPACE_REF_ALL);
    if (!space.GoCur()) {  // a crashed pool whose drives are all gone is no longer listed
      // Only a case that expects no writes may end here. An idle or expanding pool that vanished
      // from the listing would fail instead of being skipped.
      EXPECT_FALSE(c.writable);
      continue;
    }
    Pool p;
    EXPECT_EQ(p.IsWritable(space), c.writable);
  }
}

// The objections the unit's services registered against deleting what lives on a pool.
void Object(SimNas& nas, int item, const std::string& subject, int level, const std::string& text) {
  Json::Value objection;
  // In the tests below, item 0 goes with a share's name as subject and item 24 with a pool's path.
  // Level 1 is reported under "hard" and level 2 under "soft".
  objection["item"] = item;
  objection["subject"] = subject;
  objection["level"] = level;
  objection["text"] = text;
  nas.Mutate([&](Json::Value& w) { w["feasibility"].append(objection); });
}

void AddShare(SimNas& nas, const std::string& name, const std::string& volume) {
  Json::Value share;
  share["name"] = name;
  // The path is the volume, a slash and the share's name, so "Public" lies at the volume's path
  // followed by "/Public".
  share["path"] = volume + "/" + name;
  share["volume"] = volume;
  nas.Mutate([&](Json::Value& w) { w["shares"].append(share); });
}

// Four objections are registered but three are counted: two hard ones on the share and a soft one
// on the pool. The share's soft objection is left out because hard ones exist for the same share.
TEST(PoolDeletion, ObjectionsAreCountedByWhatTheyObjectTo) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  AddShare(nas, "Public", pool.volumes[0]);
  Object(nas, 0, "Public", 1, "Photo Station uses it");
  Object(nas, 0, "Public", 1, "Backup writes to it");
  Object(nas, 0, "Public", 2, "a soft objection hidden by the hard ones");
  Object(nas, 24, pool.path, 2, "the pool holds the system's database");
  Pool p;
  Json::Value out(Json::objectValue);
  ASSERT_TRUE(p.DumpResources(pool.path, out));
  // The answer names a pool by its interface id, while the objection was registered under its
  // path.
  const std::string id = StorageUtil::ToUISpaceID(SPACE_REF_STORAGE_POOL, pool.path.c_str());
  Json::Value check;
  check["shares"]["Public"]["hard"].append("Photo Station uses it");
  check["shares"]["Public"]["hard"].append("Backup writes to it");
  check["pools"][id]["soft"].append("the pool holds the system's database");
  // The whole object is compared, so a "soft" list under the share or a group for the volumes
  // would fail the test too.
  EXPECT_EQ(out["check"], check);
  EXPECT_EQ(out["volumes"][0]["name"], "volume_1");
  EXPECT_EQ(out["shares"][0]["name"], "Public");
  // These keys must hold arrays even with nothing to list. A key that was never written reads as
  // null here, and null is not an array.
  for (const char* key : {"services", "iscsiluns", "pkgs", "vstorages"}) EXPECT_TRUE(out[key].isArray()) << key;

  Json::Value none(Json::arrayValue);
  Json::Value count(Json::objectValue);
  Json::Value shares(Json::arrayValue);
  shares.append(out["shares"][0]);
  // Asked directly, with just the share and no entries in the last two lists, the check returns
  // the number of objections: 2 + 1 = 3.
  EXPECT_EQ(p.FeasibilityCheckDeletePool(pool.path, count, shares, none, none), 3);
}

TEST(PoolDeletion, AFailedCheckStopsWithItsPlaceAndNoObjections) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  AddShare(nas, "Public", pool.volumes[0]);
  Object(nas, 24, pool.path, 1, "objection found before the failure");
  nas.FailCall("ZELOFeasibilityCheck", 1, 0x0500);
  Pool p;
  Json::Value out(Json::objectValue);
  EXPECT_FALSE(p.DumpResources(pool.path, out));
  EXPECT_FALSE(out.isMember("check"));
  EXPECT_FALSE(out.isMember("shares")) << "no array is written after a failed check";
  Json::Value errinfo;
  errinfo["sec"] = "error";
  errinfo["key"] = "error_subject";
  // The whole "errinfo" object is compared, so this number must change along with the one the
  // library reports.
  errinfo["line"] = 140;
  EXPECT_EQ(out["errinfo"], errinfo);
  EXPECT_TRUE(nas.LogContains("FeasibilityCheckDeletePool internal error. [" + pool.path + "]"));
}

TEST(PoolAllocation, TheRequestNamesAPoolAndASize) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  const std::string id = StorageUtil::ToUISpaceID(SPACE_REF_STORAGE_POOL, pool.path.c_str());
  Pool p;
  struct Case {
    // A null value means that the member is left out of the request, which tests an absent field
    // apart from a bad one.
    Json::Value poolPath, size;
    bool accepted;
    const char* log;
  };
  const std::vector<Case> cases = {
      {id, "1024", true, ""},
      {Json::Value(), "1024", false, "illegal pool_path"},
      {"reuse_99", "1024", false, "illegal pool_path"},
      {id, Json::Value(), false, "illegal allocate_size"},
      {id, "-1", false, "illegal allocate_size"},
  };
  for (const Case& c : cases) {
    Json::Value request(Json::objectValue);
    if (!c.poolPath.isNull()) request["pool_path"] = c.poolPath;
    if (!c.size.isNull()) request["allocate_size"] = c.size;
    // Both outputs start afresh for each case, so the values of the accepted request can't carry
    // over to a later one.
    std::string path;
    unsigned long long size = 0;
    // Several cases expect the same message. Without clearing, the second bad pool path would pass
    // on the line logged by the first.
    nas.ClearLogs();
    EXPECT_EQ(p.AllocInputValidate(request, path, size), c.accepted) << request.toStyledString();
    if (c.accepted) {
      EXPECT_EQ(path, pool.path);
      EXPECT_EQ(size, 1024U);
    } else {
      EXPECT_TRUE(nas.LogContains(c.log)) << c.log;
    }
  }
}

}  // namespace

TEST(PoolFreePaths, EachCallReservesAPathOfItsOwnAndAFailureSaysSo) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  std::string first, second, raid;
  ASSERT_TRUE(Pool::FindUnsedPoolPath(first));
  // No pool is created between the two calls, so the second path can differ only because the first
  // call itself reserved one.
  ASSERT_TRUE(Pool::FindUnsedPoolPath(second));
  ASSERT_TRUE(Pool::FindUnsedUnusedSpacePath(raid));
  // rfind() from position 0 can match only at the start of the string, so a result of 0 means the
  // path begins with the prefix.
  EXPECT_EQ(first.rfind("/dev/vg", 0), 0U) << first;
  EXPECT_NE(first, second);
  EXPECT_NE(first, pool.path);
  EXPECT_EQ(raid.rfind("/dev/md", 0), 0U) << raid;
  // The pool lists its arrays by bare name, so "/dev/" is added before comparing with the full
  // path.
  for (const std::string& array : pool.arrays) EXPECT_NE(raid, "/dev/" + array);

  // The fault stays in force for both calls below, as pool paths and RAID paths are acquired
  // through the same platform call.
  nas.AddFault({"ZELOStgCoreResourceAcquire", 0, Json::Value(), false, 0x1400, -1});
  // A value set beforehand shows that a failed call leaves its output alone; an empty string could
  // not tell that from being cleared.
  std::string none = "unchanged";
  EXPECT_FALSE(Pool::FindUnsedPoolPath(none));
  EXPECT_EQ(none, "unchanged");
  EXPECT_TRUE(nas.LogContains("Failed to get acquire pool id"));
  EXPECT_FALSE(Pool::FindUnsedUnusedSpacePath(none));
  EXPECT_TRUE(nas.LogContains("failed to acquire RAID path"));
}
