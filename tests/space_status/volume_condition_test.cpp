// The condition of a volume's file system and of a block LUN, decided on the simulated NAS:
// one case per row of the decision table, the acting texts with their progress, and the
// unmounted volume.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "space_status/volume_condition.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"
#include "zelo/volume.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::PlatformSpace;

namespace {

using WorldChange = std::function<void(Json::Value& world)>;

// The accessors return references into the world, so the changes write through them. Such a
// reference is meant for use inside the change that received the world.
Json::Value& Volume(Json::Value& world) { return world["volumes"][0]; }
// Finds the space by its kind, since the list also holds other spaces. Its size is that of the
// device, while the size in Volume is that of the file system; several cases set them apart. The
// first space is returned if no volume is found, because a reference needs a target.
Json::Value& VolumeSpace(Json::Value& world) {
  for (Json::Value& s : world["spaces"]) {
    if (s["ref_type"].asInt() == SPACE_REF_VOLUME) return s;
  }
  return world["spaces"][0];
}
Json::Value& FirstDrive(Json::Value& world) { return world["drives"][0]; }

// Relies on the pool of each test being the first one of its simulated NAS, which gives it the
// name vg1.
constexpr const char* kVolumeSpace = "/dev/vg1/volume_1";

// A RAID 5 pool of four drives with one Btrfs volume ("/volume1" on kVolumeSpace), changed.
struct VolumeNas {
  // The pool is built before the change runs, because the accessors above index entries that exist
  // only then.
  explicit VolumeNas(const WorldChange& change) {
    pool = nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate(change);
  }
  zelo::test::SimNas nas;
  zelo::test::BuiltSpace pool;
};

// The condition and the mapping (evaluated, not from the cache) of the volume.
std::pair<int, StatusMapping> Evaluate() {
  const auto record = PlatformSpace(kVolumeSpace);
  // A missing record gives -1, which is no expected condition, so the case fails with its name
  // instead of passing for a healthy volume.
  if (!record) return {-1, StatusMapping()};
  const VolumeCondition condition(record.get());
  return {condition.GetCondition(), condition.GetStatusMappingPrivate()};
}

}  // namespace

// The condition numbers are no order of precedence. Read-only (8) wins over a file-system error
// (4), almost full (7) wins over expandable (1), and expandable wins over fragmented free space
// (3). The inode limit is strict: 4 of 100 free is running out, 5 of 100 is not.
TEST(VolumeCondition, MountedVolumeDecisionTable) {
  struct Case {
    const char* what;
    WorldChange change;
    int condition;
    const char* status;
    const char* summary;
  };
  const std::vector<Case> cases = {
      {"healthy", [](Json::Value&) {}, 0, "fs_normal", "normal"},
      {"mounted read-only, with an error too",
       [](Json::Value& w) { Volume(w)["read_only"] = true; Volume(w)["fs_error"] = true; }, 8, "fs_read_only",
       "read_only"},
      {"a recorded file-system error", [](Json::Value& w) { Volume(w)["fs_error"] = true; }, 4, "fs_fs_error",
       "attention"},
      {"cut off by a power loss", [](Json::Value& w) { Volume(w)["power_loss"] = true; }, 5, "disk_power_abnormal",
       "attention"},
      {"a member drive lost power", [](Json::Value& w) { FirstDrive(w)["power_failures"] = 2; }, 5,
       "disk_power_abnormal", "attention"},
      {"bad blocks in the file system", [](Json::Value& w) { Volume(w)["bad_blocks"] = 3; }, 6, "fs_bad_sector",
       "attention"},
      {"a member drive with bad sectors", [](Json::Value& w) { FirstDrive(w)["bad_sectors"] = 8; }, 6,
       "fs_bad_sector", "attention"},
      {"95 of 100 used: the fixed 0.05 in single precision is above the free fraction",
       [](Json::Value& w) {
         // The free fraction is 5 / 100 = 0.05. As a float, 0.05 is about 0.0500000007, which is
         // larger, so the volume counts as almost full. The volume's own threshold of 0.01 would
         // not have triggered, so the fixed one decides.
         Volume(w)["size"] = 100; Volume(w)["used"] = 95; Volume(w)["cap_warn_pct"] = 0.01;
       },
       7, "fs_almost_full", "attention"},
      {"94 of 100 used, threshold 0.01",
       [](Json::Value& w) {
         // Here 6 / 100 = 0.06 is free, above both the fixed 0.05 and the volume's 0.01.
         Volume(w)["size"] = 100; Volume(w)["used"] = 94; Volume(w)["cap_warn_pct"] = 0.01;
         // The device must shrink along with the file system. Otherwise it would be larger than
         // the 100 bytes in use by the file system and the result would be "fs_can_expand" instead
         // of "fs_normal".
         VolumeSpace(w)["size"] = 100;
       },
       0, "fs_normal", "normal"},
      {"10 % free under its threshold of 0.15",
       [](Json::Value& w) { Volume(w)["size"] = 100; Volume(w)["used"] = 90; Volume(w)["cap_warn_pct"] = 0.15; },
       7, "fs_almost_full", "attention"},
      {"a file system of 0 bytes in all is not full",
       [](Json::Value& w) { Volume(w)["size"] = 0; Volume(w)["used"] = 0; VolumeSpace(w)["size"] = 0; }, 0,
       "fs_normal", "normal"},
      {"its device grew beyond its file system",
       [](Json::Value& w) { VolumeSpace(w)["size"] = VolumeSpace(w)["size"].asUInt64() * 2; }, 1, "fs_can_expand",
       "normal"},
      {"expandable but nearly full",
       [](Json::Value& w) {
         // Both conditions hold at once: the device is twice the file system and nothing is free.
         // Lack of space must win, since it calls for attention while room to expand is a normal
         // state.
         VolumeSpace(w)["size"] = VolumeSpace(w)["size"].asUInt64() * 2;
         Volume(w)["used"] = Volume(w)["size"].asUInt64();
       },
       7, "fs_almost_full", "attention"},
      {"ext4 with 4 of 100 inodes free",
       [](Json::Value& w) { Volume(w)["fs"] = "ext4"; Volume(w)["inodes"] = 100; Volume(w)["free_inodes"] = 4; }, 2,
       "fs_inode_run_out", "normal"},
      {"ext4 with 5 of 100 inodes free",
       [](Json::Value& w) { Volume(w)["fs"] = "ext4"; Volume(w)["inodes"] = 100; Volume(w)["free_inodes"] = 5; }, 0,
       "fs_normal", "normal"},
      {"ext4 reporting no inodes at all is not running out",
       [](Json::Value& w) { Volume(w)["fs"] = "ext4"; Volume(w)["inodes"] = 0; Volume(w)["free_inodes"] = 0; }, 0,
       "fs_normal", "normal"},
      {"Btrfs never runs out of inodes",
       [](Json::Value& w) { Volume(w)["inodes"] = 100; Volume(w)["free_inodes"] = 0; }, 0, "fs_normal", "normal"},
      {"Btrfs with fragmented free space", [](Json::Value& w) { Volume(w)["free_space_frag"] = true; }, 3,
       "fs_free_space_frag", "normal"},
      {"expandable with fragmented free space",
       [](Json::Value& w) {
         // Both are normal states, and the room to expand is tested first.
         VolumeSpace(w)["size"] = VolumeSpace(w)["size"].asUInt64() * 2;
         Volume(w)["free_space_frag"] = true;
       },
       1, "fs_can_expand", "normal"},
  };
  for (const Case& c : cases) {
    // A new NAS for each case, so no change leaks into the next row.
    const VolumeNas world(c.change);
    const auto [condition, mapping] = Evaluate();
    EXPECT_EQ(condition, c.condition) << c.what;
    EXPECT_EQ(mapping.GetStatus(), c.status) << c.what;
    EXPECT_EQ(mapping.GetSummary(), c.summary) << c.what;
  }
}

// Read-only is decided before any advice is asked for, so a later test cannot replace it and no
// advice call is spent.
TEST(VolumeCondition, ReadOnlyVolumeAsksForNoAdvice) {
  const VolumeNas world([](Json::Value& w) { Volume(w)["read_only"] = true; });
  // The counter may already hold calls from elsewhere, so the test compares it with its value from
  // before the evaluation.
  const long before = zelo::sim::CallCount("ZELOVolumeIsSuggestFsckWithReason");
  EXPECT_EQ(Evaluate().first, VOLUME_CONDITION_READ_ONLY);
  EXPECT_EQ(zelo::sim::CallCount("ZELOVolumeIsSuggestFsckWithReason"), before);
}

TEST(VolumeCondition, EachAdviceIsAskedOnceForTheTestsThatShareIt) {
  // Bad sectors are found by the last test that needs an advice, so the tests before it have run
  // and had their chance to ask again.
  const VolumeNas world([](Json::Value& w) { FirstDrive(w)["bad_sectors"] = 1; });
  const long fsck = zelo::sim::CallCount("ZELOVolumeIsSuggestFsckWithReason");
  const long scrubbing = zelo::sim::CallCount("ZELOVolumeIsSuggestScrubbingWithReason");
  EXPECT_EQ(Evaluate().first, VOLUME_CONDITION_BAD_SECTOR) << "decided by the last test that asks";
  EXPECT_EQ(zelo::sim::CallCount("ZELOVolumeIsSuggestFsckWithReason") - fsck, 1);
  EXPECT_EQ(zelo::sim::CallCount("ZELOVolumeIsSuggestScrubbingWithReason") - scrubbing, 1);
}

TEST(VolumeCondition, AFailedAdviceIsLoggedAndItsTestSkipped) {
  {
    // Two reasons are present, so a normal result can only come from skipped tests and not from a
    // healthy volume.
    VolumeNas world([](Json::Value& w) { Volume(w)["fs_error"] = true; FirstDrive(w)["bad_sectors"] = 1; });
    world.nas.FailEvery("ZELOVolumeIsSuggestFsckWithReason", 0x1400);
    const long scrubbingAsked = zelo::sim::CallCount("ZELOVolumeIsSuggestScrubbingWithReason");
    // With the check advice failed, the file-system error goes unseen, and the bad sectors too,
    // because the scrubbing question is not asked either. The log line is then the only trace of
    // the failure.
    EXPECT_EQ(Evaluate().first, VOLUME_CONDITION_NORMAL);
    EXPECT_TRUE(world.nas.LogContains("Failed to check whether volume [/volume1] is suggested to do fsck."));
    EXPECT_EQ(zelo::sim::CallCount("ZELOVolumeIsSuggestScrubbingWithReason"), scrubbingAsked)
        << "the scrubbing advice follows only a check advice that answered";
  }
  VolumeNas world([](Json::Value& w) { FirstDrive(w)["bad_sectors"] = 1; });
  // This time the check advice answers and only the scrubbing advice fails, so the bad sectors are
  // the one thing lost.
  world.nas.FailEvery("ZELOVolumeIsSuggestScrubbingWithReason", 0x1400);
  EXPECT_EQ(Evaluate().first, VOLUME_CONDITION_NORMAL);
  EXPECT_TRUE(world.nas.LogContains("Failed to check whether volume [/volume1] is suggested to do scrubbing."));
}

// Once unmounted, the volume is judged by why it is not mounted: an unsupported file system, a
// size over the unit's limit, or simply no mount. On the passive node of a pair being unmounted is
// expected and counts as normal, unless the volume's configuration marks it as switched to
// read-only.
TEST(VolumeCondition, UnmountedVolume) {
  struct Case {
    const char* what;
    WorldChange change;
    int condition;
  };
  const std::vector<Case> cases = {
      {"a supported file system that does not mount", [](Json::Value&) {}, VOLUME_CONDITION_NO_MOUNT},
      {"an unsupported file system on its device", [](Json::Value& w) { Volume(w)["fs"] = "ntfs"; },
       VOLUME_CONDITION_NOT_SUPPORT},
      {"larger than the unit mounts", [](Json::Value& w) { w["unit"]["fs_size_limit"] = 1024; },
       VOLUME_CONDITION_ORLA_NOT_SUPPORT},
      {"the passive node of a pair, switched to read-only",
       [](Json::Value& w) {
         w["unit"]["ha"]["running"] = true; w["unit"]["ha"]["active"] = false;
         Json::Value conf;
         // The configuration entry is matched to the volume by device, so it has to carry the same
         // device text.
         conf["device"] = Volume(w)["device"];
         conf["transfer"] = 1;
         w["volume_confs"].append(conf);
       },
       VOLUME_CONDITION_READ_ONLY},
      {"the passive node of a pair",
       [](Json::Value& w) { w["unit"]["ha"]["running"] = true; w["unit"]["ha"]["active"] = false; },
       VOLUME_CONDITION_NORMAL},
  };
  for (const Case& c : cases) {
    const VolumeNas world(c.change);
    // Unmounts after the world was changed, so the evaluation meets the changed unit or file
    // system in the unmounted state.
    ASSERT_EQ(VolumeUnmount("/volume1"), 0);
    EXPECT_EQ(Evaluate().first, c.condition) << c.what;
  }
}

// A running task sets the condition to acting, and the mapping then tells which task it is. A
// percent of "-1" means that the step has no measurable progress.
TEST(VolumeCondition, ActingVolumeShowsItsTaskAndProgress) {
  struct Case {
    const char* what;
    WorldChange change;
    const char* status;
    const char* summary;
    const char* step;
    const char* percent;
  };
  const auto task = [](int t, int step) {
    // The inner function copies both numbers, because it is stored in the table and runs long
    // after the outer call has returned.
    return [t, step](Json::Value& w) { VolumeSpace(w)["state"] = 3; VolumeSpace(w)["task"] = t; VolumeSpace(w)["step"] = step; };
  };
  // The summary can differ from the status: initializing inode tables runs in the background, so
  // its summary stays "normal". For the free-space tree, "100" stands until the file system has
  // answered.
  const std::vector<Case> cases = {
      {"trimming", task(24, 14), "ssd_trimming", "ssd_trimming", "waiting", "-1"},
      {"creating, making the file system", task(1, 6), "creating", "creating", "mk_filesystem", "-1"},
      {"resizing, step without progress", task(32, 3), "resize_filesystem", "resize_filesystem", "none", "-1"},
      {"a RAID volume's drive check has no progress", task(1, 2), "creating", "creating", "none", "-1"},
      // Not a name of the priority table: it ranks as an unknown name, -1, below normal.
      {"canceling", task(17, 0), "canceling", "canceling", "none", "-1"},
      {"free-space tree, no answer yet", task(28, 17), "enable_btrfs_free_space_tree",
       "enable_btrfs_free_space_tree", "waiting", "100"},
      {"free-space tree running",
       [task](Json::Value& w) {
         // Starts from the plain task and adds the file system's answer on top, so this row
         // differs from the one before it only in that answer.
         task(28, 17)(w);
         Volume(w)["free_space_tree"]["state"] = 4;
         Volume(w)["free_space_tree"]["done"] = 1;
         // 1 of 4 done gives the text "25.00", with two decimals.
         Volume(w)["free_space_tree"]["total"] = 4;
       },
       "enable_btrfs_free_space_tree", "enable_btrfs_free_space_tree", "waiting", "25.00"},
      {"ext4 inode tables 10 of 40",
       [](Json::Value& w) {
         Volume(w)["fs"] = "ext4";
         // 10 of 40 initialized also gives "25.00". No task is set on the space here, so the
         // acting state comes from the file system alone.
         Volume(w)["inode_tables"]["initialized"] = 10;
         Volume(w)["inode_tables"]["total"] = 40;
       },
       "initializing_inode_table", "normal", "initializing_inode_table", "25.00"},
      {"defragmenting",
       [](Json::Value& w) { Volume(w)["defrag"]["defragged"] = 7; Volume(w)["defrag"]["analyzed"] = 40; }, "defrag",
       "defrag", "defrag", "0"},
  };
  for (const Case& c : cases) {
    const VolumeNas world(c.change);
    const auto [condition, mapping] = Evaluate();
    EXPECT_EQ(condition, VOLUME_CONDITION_ACTING) << c.what;
    EXPECT_EQ(mapping.GetStatus(), c.status) << c.what;
    EXPECT_EQ(mapping.GetSummary(), c.summary) << c.what;
    const Json::Value progress = mapping.GetProgress().ToJson();
    EXPECT_EQ(progress["step"], c.step) << c.what;
    EXPECT_EQ(progress["percent"], c.percent) << c.what;
  }
}

// The two counters are extra fields of the progress, compared as numbers, unlike the percent,
// which is text.
TEST(VolumeCondition, DefragProgressCountsFiles) {
  const VolumeNas world([](Json::Value& w) { Volume(w)["defrag"]["defragged"] = 7; Volume(w)["defrag"]["analyzed"] = 40; });
  const StatusMapping mapping = Evaluate().second;
  const Json::Value progress = mapping.GetProgress().ToJson();
  EXPECT_EQ(progress["defragged_files"].asUInt64(), 7u);
  EXPECT_EQ(progress["analyzed_files"].asUInt64(), 40u);
}

// A condition built on the wrong kind of record, or on none, falls back to normal, so a caller
// gets a usable mapping. Only the wrong kind is looked for in the log here.
TEST(VolumeCondition, RecordsOfOtherKindsAndNoRecord) {
  const VolumeNas world([](Json::Value&) {});
  const zelo::test::SimNas& nas = world.nas;
  const std::string pool = world.pool.path;
  const auto poolRecord = PlatformSpace(pool);
  const VolumeCondition ofPool(poolRecord.get());
  EXPECT_EQ(ofPool.GetCondition(), VOLUME_CONDITION_NORMAL);
  EXPECT_TRUE(nas.LogContains("space_status/volume_condition.cpp:"));
  EXPECT_TRUE(nas.LogContains("Wrong space type " + pool));
  // A default-made condition and one made from a null pointer both end at the normal mapping.
  EXPECT_EQ(VolumeCondition().GetStatusMapping().GetStatus(), "fs_normal");
  EXPECT_EQ(VolumeCondition(nullptr).GetStatusMapping().GetSummary(), "normal");
}

TEST(VolumeCondition, BlockLunIsNormalEvenWhileItIsCreated) {
  VolumeNas world([](Json::Value&) {});
  const std::string lun = world.nas.AddIscsiLun(world.pool);
  // The function is called on the spot to build the fields. They are the state and task that make
  // a volume "creating", yet the LUN stays normal.
  world.nas.SetSpace(lun, [] {
    Json::Value fields;
    fields["state"] = 3;
    fields["task"] = 1;
    return fields;
  }());
  // The record is read after the change, so it does carry the creating task and the normal result
  // is the condition's own decision.
  const auto record = PlatformSpace(lun);
  const BlkLunCondition condition(record.get());
  EXPECT_EQ(condition.GetCondition(), BLKLUN_CONDITION_NORMAL);
  EXPECT_EQ(condition.GetStatusMapping().GetStatus(), "lun_normal");
  EXPECT_EQ(condition.GetStatusMapping().GetSummary(), "normal");
  EXPECT_FALSE(condition.GetStatusMapping().IsNormal()) << "lun_normal has no priority code";
}

// Two keys are special. 13 matches nothing here, not even itself, and 14 matches the real
// condition 7 but not 13. The other keys match by equality.
TEST(VolumeConditionMatch, RuleKeys) {
  using V = _tag_VOLUME_CONDITION_TYPE_;
  EXPECT_FALSE(VolumeCondition::Match(V(13), V(13)));
  EXPECT_FALSE(VolumeCondition::Match(V(14), V(13)));
  EXPECT_TRUE(VolumeCondition::Match(V(14), V(7)));
  EXPECT_TRUE(VolumeCondition::Match(V(7), V(7)));
  EXPECT_FALSE(VolumeCondition::Match(V(7), V(8)));
  using B = _tag_BLKLUN_CONDITION_TYPE_;
  // The LUN keys follow the same pattern with other numbers: 1 does not match itself, and 2
  // matches the normal condition 0.
  EXPECT_FALSE(BlkLunCondition::Match(B(1), B(1)));
  EXPECT_TRUE(BlkLunCondition::Match(B(2), B(0)));
  EXPECT_TRUE(BlkLunCondition::Match(B(0), B(0)));
}
