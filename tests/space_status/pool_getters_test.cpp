// The advice about a pool itself, on the simulated NAS: which arrays make a pool protected,
// the plain and recreate forms, the space table's advice, the repair note with the smallest
// drive to buy, the plural forms by the count of drives, the size an expansion would add.
#include "space_status/pool_getters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/suggestion_world.h"
#include "zelo/volume.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::PoolSpec;
using zelo::test::SimNas;
using zelo::test::Spec;
using zelo::test::SuggestionsOf;

namespace {

constexpr unsigned long long kGiB = 1ULL << 30;

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. With any
// count other than one it returns an empty key, so the caller's comparison fails too and nothing
// is read from an empty list.
std::string OnlyKey(const std::string& path) {
  const Json::Value suggestions = SuggestionsOf(path);
  EXPECT_EQ(suggestions.size(), 1u) << suggestions;
  return suggestions.size() == 1 ? suggestions[0]["str"].asString() : "";
}

// Moves the arrays of the second pool into the first, which then stands on both; the second
// pool is gone.
void JoinPools(SimNas& nas, const BuiltSpace& into, const BuiltSpace& from) {
  // Only the world changes. The from object keeps the names of its drives and arrays, so a test
  // can still pull its drives after its pool is gone, and they then count against the joined pool.
  nas.Mutate([&](Json::Value& w) {
    for (const std::string& array : from.arrays)
      zelo::test::WorldEntry(w, "spaces", "path", into.path)["arrays"].append(array);
    // The remaining spaces are copied to a new list, because removing entries while looping over
    // them would disturb the loop.
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& s : w["spaces"]) {
      if (s["path"].asString() != from.path) kept.append(s);
    }
    w["spaces"] = kept;
  });
}

// Sets the SMART state of the pool's first drives by name and leaves other drives alone. The count
// must not exceed the pool's own drives, since the names are indexed without a check.
void SetSmart(SimNas& nas, const BuiltSpace& pool, int drives, const char* state) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      for (int i = 0; i < drives; ++i) {
        if (d["name"].asString() == pool.drives[static_cast<size_t>(i)]) d["smart"] = state;
      }
    }
  });
}

}  // namespace

TEST(PoolGetters, ProtectedPoolsGetThePlainAdviceOthersTheRecreateOne) {
  struct Case {
    const char* what;
    std::function<BuiltSpace(SimNas&)> build;
    bool protectedPool;
  };
  // One array with redundancy is enough to make the whole pool protected: RAID 0 joined with RAID
  // 6 counts as protected. The level alone does not decide, since a RAID 1 with a single member
  // has no second copy and is unprotected.
  const std::vector<Case> cases = {
      {"RAID 5 of 3", [](SimNas& n) { return n.AddRaidPool(3, RAID_TYPE_5); }, true},
      {"RAID 1 of 2", [](SimNas& n) { return n.AddRaidPool(2, RAID_TYPE_1); }, true},
      {"RAID 1 of 1", [](SimNas& n) { return n.AddRaidPool(1, RAID_TYPE_1); }, false},
      {"RAID 0 of 2", [](SimNas& n) { return n.AddRaidPool(2, RAID_TYPE_0); }, false},
      {"linear of 2", [](SimNas& n) { return n.AddRaidPool(2, RAID_TYPE_LINEAR); }, false},
      {"RAID 0 and RAID 6",
       [](SimNas& n) {
         const BuiltSpace striped = n.AddRaidPool(2, RAID_TYPE_0);
         JoinPools(n, striped, n.AddPool(Spec(4, SPACE_DEV_RAID, RAID_TYPE_6, 0)));
         return striped;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimNas nas;
    const BuiltSpace pool = c.build(nas);
    EXPECT_EQ(IsProtectedSpace(PlatformSpace(pool.path).get()), c.protectedPool);
    nas.Mutate([](Json::Value& w) { w["drives"][0]["compatibility"] = "incompatible"; });
    EXPECT_EQ(OnlyKey(pool.path),
              c.protectedPool ? "pool_incompatible_disk_suggestion" : "pool_incompatible_disk_recreate_suggestion");
    // The same drive goes from incompatible to unverified, so the first finding is replaced and
    // does not compete with the second.
    nas.Mutate([](Json::Value& w) { w["drives"][0]["compatibility"] = "unverified"; });
    const Json::Value unverified = SuggestionsOf(pool.path);
    EXPECT_EQ(unverified[0]["str"],
              c.protectedPool ? "pool_unverified_disk_suggestion" : "pool_unverified_disk_recreate_suggestion");
    EXPECT_EQ(unverified[0]["section"], "storage_pool");
    EXPECT_FALSE(unverified[0].isMember("arg"));
  }
  EXPECT_FALSE(IsProtectedSpace(nullptr));
}

TEST(PoolGetters, ACrashedPoolGetsTheSpaceTablesAdvice) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // A RAID 5 of 3 survives one loss, so pulling two drives crashes it.
  nas.PullDrive(pool.drives[0]);
  nas.PullDrive(pool.drives[1]);
  EXPECT_EQ(SuggestionsOf(pool.path), Json::Value(Json::arrayValue)) << "a pool the space table does not know";
  // The pool's advice is taken from the space table, so until this update has entered the crashed
  // pool there is nothing to show and the list is empty.
  MissingSpace::UpdateAll();
  const Json::Value suggestions = SuggestionsOf(pool.path);
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(suggestions[0], MissingSpace(pool.uuid).ToJsonSuggestion());
  EXPECT_EQ(suggestions[0]["section"], "storage_pool");
}

TEST(PoolGetters, APoolInErrorAdvisesABackup) {
  struct Case {
    const char* what;
    _tag_raid_type_ level;
    int volumes;
    const char* key;
  } cases[] = {
      {"protected, a volume that does not mount", RAID_TYPE_5, 2, "pool_raid_error_volume_no_mount_suggestion"},
      {"unprotected, a volume that does not mount", RAID_TYPE_0, 2, "pool_no_p_raid_error_volume_no_mount_suggestion"},
      {"protected, no volumes", RAID_TYPE_5, 0, "volume_suggestion_pool_bkp"},
      {"unprotected, no volumes", RAID_TYPE_0, 0, "pool_no_p_raid_error_volume_ro_suggestion"},
  };
  // The key depends on protection and on the state of the volumes. Rows with volumes have two, of
  // which /volume1 is unmounted and the other stays mounted, so one that fails to mount is enough
  // to change the advice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(3, c.level, c.volumes);
    nas.Mutate([](Json::Value& w) {
      w["arrays"][0]["status"] = 4;
      w["arrays"][0]["crashed_reason"] = 2;  // md recorded an array error
    });
    if (c.volumes > 0) {
      ASSERT_EQ(VolumeUnmount("/volume1"), 0);
    }
    const Json::Value suggestions = SuggestionsOf(pool.path);
    ASSERT_EQ(suggestions.size(), 1u) << "the mounted volume's advice is the pool's too, shown once";
    EXPECT_EQ(suggestions[0]["str"], c.key);
  }
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_0);
  const auto poolRecord = PlatformSpace(pool.path);
  const auto lunRecord = PlatformSpace(nas.AddIscsiLun(pool));
  // The getter is called directly with a LUN and a null cache. The pool is an unprotected RAID 0,
  // yet the key is the one that a protected pool without volumes gets.
  const Suggestion lun = SugPoolError().GetSuggestion(PoolCondition(poolRecord.get()), CacheCondition(nullptr),
                                                      BlkLunCondition(lunRecord.get()));
  EXPECT_EQ(lun.ToJson()["str"], "volume_suggestion_pool_bkp") << "a LUN, protected pool or not";
  EXPECT_TRUE(lun.IsExclusive());
}

// Sizes are rounded up, so a drive bought by the note is never too small. 100 GiB less 512 bytes
// still reads 100, while 512 bytes more already reads 101. The same number fills both {0} places
// in the text.
TEST(PoolGetters, TheRepairNoteNamesTheSmallestDriveInWholeGiBRoundedUp) {
  struct Case {
    unsigned long long driveSize;
    const char* note;
  } cases[] = {
      {100 * kGiB, "at least 100 GB, not less than 100 GB"},
      {100 * kGiB - 512, "at least 100 GB, not less than 100 GB"},
      {100 * kGiB + 512, "at least 101 GB, not less than 101 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driveSize);
    SimNas nas;
    // The texts file is written before advice is requested, so the note is built from this known
    // wording and the test does not depend on installed strings.
    nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings",
                  "[common]\nsize_gb=GB\n[volume]\nvolume_min_disk_size_note=at least {0}, not less than {0}\n");
    const BuiltSpace pool = nas.AddPool([&] {
      PoolSpec spec = Spec(4, SPACE_DEV_RAID, RAID_TYPE_5, 1);
      spec.driveSize = c.driveSize;
      return spec;
    }());
    nas.PullDrive(pool.drives[2]);
    const Json::Value suggestions = SuggestionsOf(pool.path);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0]["str"], "volume_status_repair_note");
    ASSERT_EQ(suggestions[0]["arg"].size(), 1u);
    EXPECT_EQ(suggestions[0]["arg"][0], c.note);
  }
}

TEST(PoolGetters, AHybridPoolThatLostMoreThanItToleratesAsksToPullNoFurtherDrive) {
  SimNas nas;
  const BuiltSpace pool = nas.AddHybridPool(3);
  const BuiltSpace second = nas.AddPool(Spec(3, SPACE_DEV_ZQV, RAID_TYPE_5, 0));
  // The joined pool stands on two hybrid arrays of three drives. Losing one drive in each leaves
  // both arrays degraded but running, so the pool has lost two drives where it tolerates one and
  // still has not crashed. That is the case where the advice changes from repairing to pulling no
  // further drive.
  JoinPools(nas, pool, second);
  nas.PullDrive(pool.drives[0]);
  EXPECT_EQ(OnlyKey(pool.path), "volume_status_repair_note") << "one lost drive of one tolerated";
  nas.PullDrive(second.drives[0]);
  EXPECT_EQ(OnlyKey(pool.path), "pool_degraded_drive_cannot_plug_out_suggestion");

  // If the tolerated number of drives cannot be read, no advice is given, since neither of the two
  // texts could be chosen.
  nas.FailEvery("ZELOSpaceZQVDiskProtectGet", QLIBC_ERR_IO);
  EXPECT_EQ(SuggestionsOf(pool.path), Json::Value(Json::arrayValue));
  nas.ClearFaults();
  nas.FailEvery("ZELOSpaceMinDiskSizeGet", QLIBC_ERR_IO);
  // With this drive back and its array assembled, one lost drive remains and the repair note
  // applies again. That note needs the smallest drive size, so the failing call leaves the list
  // empty and a log entry.
  nas.InsertDrive(second.drives[0]);
  nas.AssembleReturnedArrays();
  EXPECT_EQ(SuggestionsOf(pool.path), Json::Value(Json::arrayValue));
  EXPECT_TRUE(nas.LogContains("Failed to get minial disk size of space: [" + pool.path + "]"));
}

TEST(PoolGetters, UnhealthyDrivesInThePluralFromTwo) {
  struct Case {
    const char* what;
    std::function<BuiltSpace(SimNas&)> build;
    int unhealthy;
    const char* key;
  };
  // The singular and plural keys differ from two drives on. The last row turns off RAID support
  // before its space is built and gets a key of its own, not the recreate advice of other
  // unprotected pools.
  const std::vector<Case> cases = {
      {"protected, one drive", [](SimNas& n) { return n.AddRaidPool(4, RAID_TYPE_5); }, 1,
       "volume_status_repair_warning_note"},
      {"protected, three drives", [](SimNas& n) { return n.AddRaidPool(4, RAID_TYPE_5); }, 3,
       "volume_status_repair_warning_note_multiple"},
      {"unprotected, one drive", [](SimNas& n) { return n.AddRaidPool(2, RAID_TYPE_0); }, 1,
       "pool_unhealthy_recreate_suggestion"},
      {"unprotected, two drives", [](SimNas& n) { return n.AddRaidPool(2, RAID_TYPE_0); }, 2,
       "pool_unhealthy_recreate_suggestion_multiple"},
      {"a basic space on a model without RAID",
       [](SimNas& n) {
         n.Mutate([](Json::Value& w) { w["support"]["support_raid"] = 0; });
         return n.AddBasicSpace();
       },
       1, "pool_disk_warning_1bay_suggestion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimNas nas;
    const BuiltSpace pool = c.build(nas);
    SetSmart(nas, pool, c.unhealthy, "warning");
    EXPECT_EQ(OnlyKey(pool.path), c.key);
  }
  SimNas nas;
  const auto record = PlatformSpace(nas.AddRaidPool(4, RAID_TYPE_5).path);
  // The type decides, not the value: the text "3" and the real number 3.0 both count as one drive,
  // as does null. A new condition is made in each round, so data set earlier cannot carry over.
  for (const Json::Value& data : {Json::Value("3"), Json::Value(3.0), Json::Value()}) {
    PoolCondition pool(record.get());
    pool.SetData(data);
    EXPECT_EQ(SugPoolUnhealthy().GetSuggestion(pool).ToJson()["str"], "volume_status_repair_warning_note")
        << "data that is no integer counts one drive: " << data;
  }
}

TEST(PoolGetters, FailedDrivesToRemoveInThePluralFromTwo) {
  for (int failed : {1, 2}) {
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
    // The mirror keeps its two working members and the failed ones are added beside them, so the
    // advice is about removal and not repair.
    zelo::test::AddFailedMembers(nas, pool.arrays[0], failed);
    EXPECT_EQ(OnlyKey(pool.path), failed == 1 ? "volume_storage_pool_remove_failed_disk_suggestion"
                                              : "volume_storage_pool_remove_failed_disk_suggestion_multiple");
  }
}

TEST(PoolGetters, AnExpandablePoolIsToldTheBytesAnExpansionAdds) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  nas.SetMemberPartitionSize(Json::UInt64(1) << 40);
  const auto record = PlatformSpace(pool.path);
  std::string expected;
  // Checks that there is something to gain before comparing, because a zero size would make the
  // comparison below meaningless.
  ASSERT_NE(ZELO::QMX::STORAGE_MANAGER::Space(pool.path).ToJsonSpaceSizeUnalloc(record.get(), expected), 0u);
  const Json::Value suggestions = SuggestionsOf(pool.path);
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(suggestions[0]["str"], "pool_suggestion_expand_link");
  EXPECT_EQ(suggestions[0]["note"], "one size argument");
  // Text keeps a 64-bit byte count exact, where a reader that stores numbers as doubles loses
  // precision above 2 to the power of 53.
  ASSERT_TRUE(suggestions[0]["arg"][0].isString()) << "a decimal text, not a number";
  EXPECT_EQ(suggestions[0]["arg"][0].asString(), expected);

  const PoolCondition expandable(record.get());
  nas.FailEvery("ZELOSpaceSizeEstimate", QLIBC_ERR_IO);
  // When the estimate fails, or there is no record, the getter returns a suggestion without a
  // value instead of one that names a zero size.
  EXPECT_FALSE(SugPoolExpand().GetSuggestion(expandable).HasValue());
  EXPECT_FALSE(SugPoolExpand().GetSuggestion(PoolCondition(nullptr)).HasValue());
}
