// The stand-in calls of missing-pool reassembly and removal: online reassembly of stopped
// arrays and what it refuses, the plug-in SDK, string hash sets, metadata-block removal and
// superblock clearing of a stopped array's members.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/sim_nas.h"
#include "zelo/plugin.h"
#include "zelo/raid_assemble.h"
#include "zelo/space.h"

using zelo::test::BuiltSpace;
using zelo::test::MakeTextList;
using zelo::test::SimNas;

namespace {

using HashSet = std::unique_ptr<QLIBSZHASHSET, decltype(&QLIBCSzHashSetFree)>;

// Add's result is dropped, so a text given twice ends up in the set once without any notice. The
// returned holder owns the set and frees it through QLIBCSzHashSetFree.
HashSet SetOf(const std::vector<std::string>& texts) {
  HashSet set(QLIBCSzHashSetAlloc(4), QLIBCSzHashSetFree);
  for (const std::string& text : texts) (void)QLIBCSzHashSetAdd(set.get(), text.c_str());
  return set;
}

// The list and the set are temporaries that live until the end of the return statement, so the raw
// pointers stay valid for the whole call. Keeping a get() result in a variable and calling in a
// later statement would leave it dangling.
int Reassemble(const std::vector<std::string>& partitions, const std::vector<std::string>& uuids) {
  return SpaceCtrlSpaceOnlineReassemble(MakeTextList(partitions).get(), SetOf(uuids).get());
}

// A pool whose drives were all pulled and slid back: its array is stopped, its partitions carry
// its superblock.
struct ReturnedPool {
  // Must stay declared before pool: members are built in declaration order, and pool is
  // initialised by a call on nas.
  SimNas nas;
  BuiltSpace pool;
  std::string uuid;
  explicit ReturnedPool(int drives = 2, _tag_raid_type_ level = RAID_TYPE_1) : pool(nas.AddRaidPool(drives, level)) {
    // Read before the pulls. Once its last drive is out, the array moves from "arrays" to
    // "stopped_arrays", and this lookup would find nothing.
    uuid = nas.World()["arrays"][0]["uuid"].asString();
    // Two separate loops on purpose. If each drive went back before the next was pulled, the array
    // would still be running and would simply take the drive back, so it would never stop.
    for (const std::string& d : pool.drives) nas.PullDrive(d);
    for (const std::string& d : pool.drives) nas.InsertDrive(d);
  }
  // The array member is partition 5 of each drive, so Part(1) of a two-drive pool is "/dev/sdb5".
  // The index must be below the number of drives.
  std::string Part(int i) const { return "/dev/" + pool.drives[static_cast<size_t>(i)] + "5"; }
  // Counts a failed lookup as not listed, because only a positive count passes. The list starts as
  // null and is handed to the free call whether or not a space was found.
  bool Listed() const {
    _space_info_* list = nullptr;
    const int found = ZELOSpaceInfoGet(pool.path.c_str(), &list);
    ZELOSpaceInfoFree(list);
    return found > 0;
  }
};

}  // namespace

TEST(SimOnlineReassembly, StartsTheNamedStoppedArrayAndBringsItsPoolBack) {
  ReturnedPool world;
  EXPECT_EQ(Reassemble({world.Part(0), world.Part(1)}, {world.uuid}), 1);
  EXPECT_TRUE(world.Listed());
  const Json::Value w = world.nas.World();
  ASSERT_EQ(w["arrays"].size(), 1u);
  // Status 1 is the array with its members complete; the next test gets 2 when one of the two is
  // left out.
  EXPECT_EQ(w["arrays"][0]["status"].asInt(), 1);
  // Index 2 is the third partition, sda5, which comes after sda1 and sda2. Its "sb" entry is there
  // only while the array is stopped.
  EXPECT_FALSE(w["drives"][0]["partitions"][2].isMember("sb")) << "the running array's superblock now";
  EXPECT_EQ(Reassemble({world.Part(0)}, {world.uuid}), 1) << "a running member is left as it is";
}

TEST(SimOnlineReassembly, MemberNotGivenStaysOutWithItsSuperblock) {
  ReturnedPool world;
  EXPECT_EQ(Reassemble({world.Part(0)}, {world.uuid}), 1);
  const Json::Value w = world.nas.World();
  EXPECT_EQ(w["arrays"][0]["members"].size(), 1u);
  // One member of a two-drive RAID 1 is enough to run, so the call succeeds but the array comes up
  // degraded.
  EXPECT_EQ(w["arrays"][0]["status"].asInt(), 2);
  _tag_raid_sb_ sb{};
  // A result of 1 means a superblock was found. The partition left out keeps its own, so it can
  // still be told which array it belongs to.
  EXPECT_EQ(RAIDSBGet(world.Part(1).c_str(), &sb), 1);
}

// One refused call: the label shown as the test's name, the call itself, run on a fresh world, and
// the error code it must leave behind.
struct Refused {
  const char* name;
  std::function<int(const ReturnedPool&)> call;
  int error;
};

class SimOnlineReassemblyRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(SimOnlineReassemblyRefusal, ChangesNothing) {
  // Three drives in RAID 5 need at least two members to run, which lets the TooFewMembers case
  // fail by giving one. With two drives in RAID 1 that same call would succeed.
  ReturnedPool world(3, RAID_TYPE_5);
  world.nas.AddRaidPool(2, RAID_TYPE_1);  // another pool, running on sdd and sde
  // Taken after the second pool is added; otherwise the comparison of "arrays" below would differ
  // for a reason that has nothing to do with the refused call.
  const Json::Value before = world.nas.World();
  EXPECT_EQ(GetParam().call(world), -1);
  EXPECT_EQ(QLIBCErrGet(), GetParam().error);
  EXPECT_EQ(world.nas.World()["arrays"], before["arrays"]);
  EXPECT_EQ(world.nas.World()["stopped_arrays"], before["stopped_arrays"]);
  EXPECT_TRUE(world.nas.Events("space_online_reassemble").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SimOnlineReassemblyRefusal,
    ::testing::Values(
        Refused{"UnknownUuid",
                [](const ReturnedPool& w) {
                  // The first uuid is good and the second unknown, so this also shows that one bad
                  // name refuses the whole call instead of starting the array that was found.
                  return Reassemble({w.Part(0)}, {w.uuid, "no-such-array"});
                },
                QLIBC_ERR_NOT_FOUND},
        Refused{"PartitionOfAnotherArray",
                [](const ReturnedPool& w) {
                  // sdd5 carries the second pool's array, whose uuid isn't among those named.
                  return Reassemble({w.Part(0), "/dev/sdd5"}, {w.uuid});
                },
                QLIBC_ERR_BAD_PARAMETERS},
        Refused{"AbsentDrive",
                [](const ReturnedPool& w) {
                  return Reassemble({w.Part(0), "/dev/sdz5"}, {w.uuid});
                },
                QLIBC_ERR_NOT_FOUND},
        Refused{"NoSuperblock",
                [](const ReturnedPool& w) {
                  // sda1 exists but isn't an array member, so the error is a bad parameter and not
                  // the "not found" of a missing drive.
                  return Reassemble({w.Part(0), "/dev/sda1"}, {w.uuid});
                },
                QLIBC_ERR_BAD_PARAMETERS},
        Refused{"TooFewMembers", [](const ReturnedPool& w) { return Reassemble({w.Part(0)}, {w.uuid}); }, QLIBC_ERR_IO},
        Refused{"NullList",
                [](const ReturnedPool& w) { return SpaceCtrlSpaceOnlineReassemble(nullptr, SetOf({w.uuid}).get()); },
                QLIBC_ERR_BAD_PARAMETERS}),
    [](const ::testing::TestParamInfo<Refused>& param) { return param.param.name; });

TEST(SimOnlineReassembly, StoppedArrayGivenNoMemberStaysStopped) {
  ReturnedPool world;
  // Giving no member at all is no error: the result is 0 arrays. Giving some members, but too few
  // to run, is refused with -1 instead.
  EXPECT_EQ(Reassemble({}, {world.uuid}), 0) << "nothing runs";
  EXPECT_FALSE(world.Listed());
}

TEST(SimSuperblocks, ClearingAStoppedArraysMembersLeavesNothingToAssemble) {
  ReturnedPool world;
  ASSERT_EQ(RAIDSBClean(world.Part(0).c_str()), 0);
  // Clearing one superblock takes only that member out of the stopped array; the entry itself goes
  // when the last member is cleared.
  EXPECT_EQ(world.nas.World()["stopped_arrays"][0]["members"].size(), 1u);
  ASSERT_EQ(RAIDSBClean(world.Part(1).c_str()), 0);
  EXPECT_TRUE(world.nas.World()["stopped_arrays"].empty());
  EXPECT_EQ(world.nas.AssembleReturnedArrays(), 0);
  EXPECT_FALSE(world.Listed());
}

TEST(SimZeloBlock, RemovalDropsTheBlocksOfFreePartitionsAndRefusesBusyOnes) {
  ReturnedPool world;
  world.nas.AddRaidPool(2, RAID_TYPE_1);  // running on sdc and sdd
  world.nas.Mutate([](Json::Value& w) {
    // All four drives get a block, the two of the returned pool and the two of the running one, so
    // the count starts at 4.
    for (Json::Value& d : w["drives"]) d["zelo_block"]["space_path"] = "/dev/vg1";
  });
  auto blocks = [&] {
    int count = 0;
    const Json::Value w = world.nas.World();  // a copy: a member of the temporary would dangle
    for (const Json::Value& d : w["drives"]) count += d.isMember("zelo_block") ? 1 : 0;
    return count;
  };
  // The free partition comes first in the list, so a call that removed as it checked would already
  // have dropped one block. The count of 4 below shows that the list is checked as a whole before
  // anything is removed.
  EXPECT_EQ(ZELOSpaceDiskBlockRemove(MakeTextList({world.Part(0), "/dev/sdc5"}).get()), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS) << "md holds sdc5";
  EXPECT_EQ(ZELOSpaceDiskBlockRemove(MakeTextList({"/dev/sdz5"}).get()), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(blocks(), 4);
  EXPECT_EQ(ZELOSpaceDiskBlockRemove(MakeTextList({world.Part(0), world.Part(1)}).get()), 0);
  EXPECT_EQ(blocks(), 2);
  // An empty list is a success with nothing to do, while a null list is refused.
  EXPECT_EQ(ZELOSpaceDiskBlockRemove(MakeTextList({}).get()), 0);
  EXPECT_EQ(ZELOSpaceDiskBlockRemove(nullptr), -1);
}

TEST(SimPluginSdk, ActionsCarryTheArgumentsAndAnswerAsTheWorldSays) {
  SimNas nas;
  QLIBPLUGIN_IMP* hook = nullptr;
  EXPECT_EQ(QLIBPluginSDKInit("space", "", &hook), -1);
  ASSERT_EQ(QLIBPluginSDKInit("space", "space/remove_missing", &hook), 0);
  EXPECT_EQ(QLIBPluginHasInit(hook), 1);
  EXPECT_EQ(QLIBPluginHasInit(nullptr), 0);
  EXPECT_EQ(QLIBPluginSetArg(hook, "UUID", "u-1"), 0);
  // The refused null leaves the earlier value in place: the first logged action still carries
  // "u-1".
  EXPECT_EQ(QLIBPluginSetArg(hook, "UUID", nullptr), -1);
  EXPECT_EQ(QLIBPluginActionEx(4, hook), 0);
  // The world's answer is looked up by hook name and then by action number as text. Action 4 has
  // no entry here and so answers 0.
  nas.Mutate([](Json::Value& w) { w["plugins"]["space/remove_missing"]["5"] = -1; });
  EXPECT_EQ(QLIBPluginSetArgByInt(hook, "RESULT", -1), 0);
  EXPECT_EQ(QLIBPluginAction(5, hook), -1);
  EXPECT_EQ(QLIBPluginAction(5, nullptr), -1);
  QLIBPluginExit(hook);
  const auto actions = nas.Events("plugin_action");
  // Two, not three: action 5 is logged although it answers -1, but the call with a null hook
  // leaves no event.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]["UUID"].asString(), "u-1");
  EXPECT_EQ(actions[1]["RESULT"].asInt(), -1);
  EXPECT_EQ(nas.Events("plugin_exit").size(), 1u);
}

TEST(SimHashSet, HoldsEachTextOnce) {
  SimNas nas;
  HashSet set = SetOf({"b", "a"});
  // Adding a text that is already held is a success, not an error; the count of 2 below shows that
  // it wasn't stored again.
  EXPECT_EQ(QLIBCSzHashSetAdd(set.get(), "a"), 0);
  EXPECT_EQ(QLIBCSzHashSetAdd(set.get(), nullptr), -1);
  EXPECT_EQ(QLIBCSzHashSetHas(set.get(), "b"), 1);
  EXPECT_EQ(QLIBCSzHashSetHas(set.get(), "c"), 0);
  auto list = MakeTextList({});
  // Enum takes the list by address and can put another one in its place. The holder gives up
  // ownership before the call and takes back whatever pointer comes out, so that it never frees a
  // stale one.
  QLIBSZLIST* raw = list.release();
  EXPECT_EQ(QLIBCSzHashSetEnum(set.get(), &raw), 2);
  list.reset(raw);
  // "b" was added before "a", so the texts come out sorted and not in the order they were added.
  EXPECT_STREQ(QLIBCSzListGet(list.get(), 0), "a");
}
