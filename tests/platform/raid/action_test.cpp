// The stand-in's hybrid-RAID decisions and member changes: what the task engine relies on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/disk_init.h"
#include "zelo/raid_action.h"
#include "zelo/space_raid.h"

using zelo::test::SimNas;

namespace {

// Checks which RAID actions the platform picks for a task and which member changes it refuses, on
// a three-drive hybrid pool whose array is /dev/md2. InitDrives has to run first: it fills the
// fixture's space, disks and partitions, which Decide then passes to the decision call. Decide
// copies the returned linked list into these plain values, so a whole decision can be compared
// with one ==. The remaining tests call the member-change functions directly and look at the
// answer, the platform error and the arrays in the world.
struct Action {
  int kind;
  std::string md;
  std::vector<std::string> partitions;
  std::string replaced;
  int raidType;
  bool operator==(const Action&) const = default;
};

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override { pool = nas.AddHybridPool(3); }
  // Releases what InitDrives stored. InitDrives overwrites these pointers without freeing them, so
  // a test should call it once.
  void TearDown() override {
    ZELOSpacePartitionListFree(partitions);
    QLIBCSzListFree(disks);
    ZELOSpaceInfoFree(space);
  }

  // Initialises the drives for the pool, as the drive-initialisation step does.
  void InitDrives(const std::vector<std::string>& names) {
    ZELOSpaceInfoGetByUUID(pool.uuid.c_str(), &space);
    disks = QLIBCSzListAlloc(4);
    // The push gets the address of the pointer because the list may move; the request takes the
    // pointer after the last push.
    for (const auto& n : names) QLIBCSzListPush(&disks, ("/dev/" + n).c_str());
    _space_disk_init_req_ request{};
    request.disks = disks;
    request.space = space;
    // A failed ASSERT leaves this helper but not the calling test, which would carry on without
    // partitions.
    ASSERT_EQ(ZELOSpaceDiskInit(&request, 0, &partitions), 0);
  }

  // The order of the list is kept, and tests rely on it: actions[1] is the second action decided.
  std::vector<Action> Decide(int task, const char* replaced = nullptr) {
    _space_raid_action_* list = nullptr;
    std::vector<Action> out;
    EXPECT_EQ(ZELOSpaceRAIDActionDecide(static_cast<_space_building_task_>(task), space, partitions, &list, 0, replaced),
              0);
    for (_space_raid_action_* a = list; a; a = a->next) {
      Action action{a->kind, a->md_path, {}, a->replaced, a->raid_type};
      for (int i = 0; i < QLIBCSzListCount(a->partitions); ++i) action.partitions.push_back(QLIBCSzListGet(a->partitions, i));
      out.push_back(action);
    }
    // Freed only after the texts were copied into strings, so the result outlives the platform's
    // list.
    ZELOSpaceRAIDActionFree(list);
    return out;
  }

  // Sets the state on whichever array lists the partition. A name that no array holds changes
  // nothing and raises no failure, so a typing error here shows up later as an unexpected
  // decision.
  void SetMember(const std::string& dev, int state) const {
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        for (Json::Value& m : a["members"]) {
          if (m["dev"].asString() == dev) m["state"] = state;
        }
      }
    });
  }

  SimNas nas;
  zelo::test::BuiltSpace pool;
  _space_info_* space = nullptr;
  QLIBSZLIST* disks = nullptr;
  _space_partition_list_* partitions = nullptr;
};

TEST_F(StandInTest, DefaultDecisionByTask) {
  nas.AddDrives(2);
  InitDrives({"sdd", "sde"});
  // Both new partitions go into the existing array. Task 6 gives action kind 8, while task 10
  // below gives kind 10 for the same partitions.
  EXPECT_EQ(Decide(6), (std::vector<Action>{{8, "/dev/md2", {"/dev/sdd5", "/dev/sde5"}, "", 0}}));
  EXPECT_EQ(Decide(10), (std::vector<Action>{{10, "/dev/md2", {"/dev/sdd5", "/dev/sde5"}, "", 0}}));
  EXPECT_TRUE(Decide(4).empty()) << "nothing is degraded";
  SetMember("/dev/sdc5", RAID_DISK_FAILED);
  // One member failed, so one partition is used: sdd5, the first of the two, and sde5 is left out.
  EXPECT_EQ(Decide(4), (std::vector<Action>{{4, "/dev/md2", {"/dev/sdd5"}, "", 0}}));
  // The caller names a drive and the action names its partition, here /dev/sdc to /dev/sdc5. The
  // kind depends on the member's state: 25 for the failed sdc5, 5 for sdb5, which still works.
  EXPECT_EQ(Decide(5, "/dev/sdc"), (std::vector<Action>{{25, "/dev/md2", {"/dev/sdd5"}, "/dev/sdc5", 0}}));
  EXPECT_EQ(Decide(5, "/dev/sdb"), (std::vector<Action>{{5, "/dev/md2", {"/dev/sdd5"}, "/dev/sdb5", 0}}));
}

TEST_F(StandInTest, LargerDrivesMakeANewArrayOfTheRoomLeft) {
  zelo::test::DriveSpec big;
  // Larger than the pool's own drives, so room is left on each new drive after partition 5.
  big.size = 8001563222016ULL;
  nas.AddDrives(3, big);
  InitDrives({"sdd", "sde", "sdf"});
  auto actions = Decide(6);
  ASSERT_EQ(actions.size(), 2u);
  // The room left becomes partition 6 on each of the three drives. The md path is empty because
  // this array does not exist yet.
  EXPECT_EQ(actions[1], (Action{1, "", {"/dev/sdd6", "/dev/sde6", "/dev/sdf6"}, "", RAID_TYPE_5}));
}

TEST_F(StandInTest, TestsOverrideTheDecision) {
  nas.AddDrives(1);
  InitDrives({"sdd"});
  nas.Mutate([](Json::Value& w) {
    // Planned answers are stored under the name of the call. Kind 6 differs from the 8 that task 6
    // gives by default, so the match below shows that the plan was used. Fields left out come back
    // as an empty text and 0.
    w["decisions"]["ZELOSpaceRAIDActionDecide"][0]["kind"] = 6;
    w["decisions"]["ZELOSpaceRAIDActionDecide"][0]["md"] = "/dev/md2";
    w["decisions"]["ZELOSpaceRAIDActionDecide"][0]["partitions"][0] = "/dev/sdd5";
  });
  EXPECT_EQ(Decide(6), (std::vector<Action>{{6, "/dev/md2", {"/dev/sdd5"}, "", 0}}));
}

TEST_F(StandInTest, InitialisationRefusesDrivesInUseAndPlansWithoutChanging) {
  nas.AddDrives(1);
  InitDrives({"sdd"});
  _space_disk_init_req_ used{};
  QLIBSZLIST* sda = QLIBCSzListAlloc(1);
  QLIBCSzListPush(&sda, "/dev/sda");
  used.disks = sda;
  used.space = space;
  _space_partition_list_* list = nullptr;
  // sda already belongs to the pool, so initialising it is refused.
  EXPECT_EQ(ZELOSpaceDiskInit(&used, 0, &list), -1);
  const int one = 1;
  // The plan takes the very request that was just refused and names the partition it would use.
  ASSERT_EQ(ZELOSpaceDiskDataPartitionPlan(&used, 1, &list, &one, nullptr), 0);
  EXPECT_STREQ(QLIBCSzListGet(list->partitions, 0), "/dev/sda5");
  _space_partition_list_* copy = ZELOSpacePartitionListClone(partitions);
  ASSERT_TRUE(copy);
  // The copy has a string list of its own. If it shared the list, freeing the copy would leave the
  // fixture's partitions dangling for TearDown.
  EXPECT_NE(copy->partitions, partitions->partitions);
  EXPECT_STREQ(QLIBCSzListGet(copy->partitions, 0), "/dev/sdd5");
  ZELOSpacePartitionListFree(copy);
  ZELOSpacePartitionListFree(list);
  QLIBCSzListFree(sda);
}

TEST_F(StandInTest, MemberChangesRefuseWhatMdWouldRefuse) {
  nas.AddDrives(1);
  InitDrives({"sdd"});
  QLIBSZLIST* list = QLIBCSzListAlloc(1);
  QLIBCSzListPush(&list, "/dev/sda5");
  EXPECT_EQ(ZELOSpaceRAIDAddDisk(space, "/dev/md2", list), -1) << "already a member";
  EXPECT_EQ(RAIDDevCountChange("/dev/md2", 1), -1) << "no spare to activate";
  EXPECT_EQ(RAIDSysfsSet("/dev/md2", "level", "raid7"), -1);
  // The old member comes before the new one. sdd5 was initialised but never joined md2, so it
  // cannot be replaced.
  EXPECT_EQ(RAIDDiskReplace("/dev/md2", "/dev/sdd5", "/dev/sda5"), -1) << "the old one is no member";
  int status = 0;
  EXPECT_EQ(RAIDSyncStatusGet("/dev/md9", &status), -1);
  QLIBCSzListFree(list);
}

TEST_F(StandInTest, PartitionsJoinOnlyArraysOfTheirSpaceAndOnlyWhenNoArrayHoldsThem) {
  zelo::test::BuiltSpace other = nas.AddHybridPool(2);
  const std::string otherMd = "/dev/" + other.arrays.at(0);
  const std::string fresh = nas.AddDrives(1).at(0);
  InitDrives({fresh});
  const std::string freePart = "/dev/" + fresh + "5";
  const std::string otherDrive = other.drives.at(0);
  nas.Mutate([&](Json::Value& w) {  // a partition not in any array yet, on a drive of the other pool
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() != otherDrive) continue;
      Json::Value part;
      // Number 6 is in no array, so in the second case below the refusal can come only from the
      // drive belonging to the other pool.
      part["number"] = 6;
      part["use"] = "md";
      d["partitions"].append(part);
    }
  });
  // The cases share one world, so each is compared with this snapshot; a refusal that changed an
  // array would also spoil the cases after it.
  const Json::Value before = nas.World()["arrays"];
  struct Case {
    const char* what;
    std::function<int(QLIBSZLIST*)> add;
    std::string partition;
  } cases[] = {
      {"an array of another space", [&](QLIBSZLIST* l) { return ZELOSpaceRAIDAddDisk(space, otherMd.c_str(), l); },
       freePart},
      {"a drive of another space", [&](QLIBSZLIST* l) { return ZELOSpaceRAIDAddDisk(space, "/dev/md2", l); },
       "/dev/" + otherDrive + "6"},
      {"a member of another array",
       [&](QLIBSZLIST* l) { return RAIDDiskReplace("/dev/md2", "/dev/sda5", QLIBCSzListGet(l, 0)); },
       "/dev/" + otherDrive + "5"},
      {"no such partition",
       [&](QLIBSZLIST* l) { return RAIDDiskReplace("/dev/md2", "/dev/sda5", QLIBCSzListGet(l, 0)); },
       "/dev/" + fresh + "9"},
      {"a member to a RAID 6 migration", [&](QLIBSZLIST* l) {
         _tag_raid_info_* raid = nullptr;
         // The migration takes the array's info instead of its path, so the case reads it first
         // and frees it once the call has answered.
         EXPECT_GE(RAIDInfoGet("/dev/md2", &raid), 1);
         int result = RAIDMigrate2RAID6(raid, l);
         RAIDInfoFree(raid);
         return result;
       },
       "/dev/" + otherDrive + "5"},
  };
  for (const Case& c : cases) {
    QLIBSZLIST* list = QLIBCSzListAlloc(1);
    QLIBCSzListPush(&list, c.partition.c_str());
    EXPECT_EQ(c.add(list), -1) << c.what;
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS) << c.what;
    EXPECT_EQ(nas.World()["arrays"], before) << c.what;
    QLIBCSzListFree(list);
  }
  QLIBSZLIST* own = QLIBCSzListAlloc(1);
  QLIBCSzListPush(&own, freePart.c_str());
  // The same partition that the first case refused is accepted by its own pool's array, so that
  // refusal was about the array and not the partition.
  EXPECT_EQ(ZELOSpaceRAIDAddDisk(space, "/dev/md2", own), 0);
  QLIBCSzListFree(own);
}

}  // namespace
