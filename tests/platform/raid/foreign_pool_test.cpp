// The stand-in calls behind detected pools: the partition scan, assemble objects grouped from
// the superblocks another unit left, their pool metadata blocks, and the online assembly of such
// pools with what it refuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/sim_foreign.h"
#include "support/sim_nas.h"
#include "zelo/raid_assemble.h"
#include "zelo/space.h"

using namespace zelo::test;

namespace {

using Objects = std::unique_ptr<_tag_RAID_ASSEMBLE_OBJ_, decltype(&SpaceCtrlRAIDObjFree)>;

// Follows a pool left by another unit from discovery to use: scan the partitions, group them into
// assemble objects by superblock, read the pool's metadata block, then assemble it online. The
// three helpers turn the platform's C lists into owned C++ values, and the output of one can be
// fed to the next. A local pool is present in the tests, so that its running members and its names
// can get in the way. The refusal suite runs one test body over several bad requests and demands
// that the unit stays unchanged.
std::vector<std::string> Scanned() {
  QLIBSZLIST* list = nullptr;
  EXPECT_GE(SpaceCtrlParitionScan(&list), 0);
  std::vector<std::string> partitions;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) partitions.push_back(QLIBCSzListGet(list, i));
  QLIBCSzListFree(list);
  return partitions;
}

// The temporary text list lives until the end of the call's full expression. The returned holder
// owns the head of the object list and releases it with the platform's own free function.
Objects Enumerated(const std::vector<std::string>& partitions) {
  _tag_RAID_ASSEMBLE_OBJ_* objects = nullptr;
  EXPECT_GE(SpaceCtrlRAIDObjEnum(MakeTextList(partitions).get(), &objects, 0), 0);
  return Objects(objects, SpaceCtrlRAIDObjFree);
}

// Gives the platform's answer unchanged: 1 for the pool assembled below, -1 for a refusal.
int Assemble(const std::vector<std::string>& partitions) {
  return SpaceCtrlSpaceOnlineAssemble(MakeTextList(partitions).get());
}

}  // namespace

TEST(SimForeignPool, ScanAndObjectsShowTheArraysOfFreeDrivesOnly) {
  SimNas nas;
  const BuiltSpace local = nas.AddHybridPool(2);
  ForeignPoolSpec spec;
  spec.drives = 3;
  spec.level = RAID_TYPE_5;
  // Three drives with two arrays give six partitions, which the enumeration must group into two
  // objects of three members each.
  spec.arrays = 2;
  const ForeignPool foreign = AddForeignPool(spec);
  EXPECT_EQ(Scanned(), foreign.partitions) << "the local pool's running members are not listed";

  Objects objects = Enumerated(Scanned());
  ASSERT_NE(objects, nullptr);
  const _tag_RAID_ASSEMBLE_OBJ_* first = objects.get();
  EXPECT_EQ(std::string(first->uuid), foreign.uuids[0]);
  EXPECT_EQ(first->designed_disk_count, 3);
  EXPECT_EQ(first->level, RAID_TYPE_5);
  EXPECT_EQ(QLIBCSzListCount(first->members), 3);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(std::string(first->next->uuid), foreign.uuids[1]);
  EXPECT_EQ(first->next->next, nullptr);

  std::unique_ptr<_zelo_block_, decltype(&ZELOSpaceBlockFree)> block(ZELOSpaceBlockAlloc(), ZELOSpaceBlockFree);
  EXPECT_EQ(SpaceCtrlRAIDObjZeloBlockGet(first, block.get()), 1);
  EXPECT_EQ(std::string(block->space_path), "/dev/vg1");
  // The block read through the first array describes the whole pool, so it lists the uuids of both
  // arrays.
  EXPECT_EQ(QLIBCSzListCount(block->raid_uuids), 2);
  _tag_raid_sb_ sb{};
  EXPECT_EQ(RAIDSBCacheGet(foreign.partitions[0].c_str(), &sb), 1);
  EXPECT_EQ(std::string(sb.hostname), "OTHER-NAS");

  // The filter takes the address of the head and may change it, which a unique_ptr cannot offer.
  // Ownership is given up for the two calls and taken back afterwards; the checks between are
  // EXPECTs, so no early return can leak the list.
  _tag_RAID_ASSEMBLE_OBJ_* raw = objects.release();
  EXPECT_EQ(SpaceCtrlRAIDObjFilterSilently(13, 0, &raw), 2);
  EXPECT_EQ(SpaceCtrlRAIDObjFilterSilently(2, 0, &raw), -1) << "unknown filter bits";
  objects.reset(raw);
}

TEST(SimForeignPool, AssemblyStartsTheArraysAndAddsThePoolUnderAFreePath) {
  SimNas nas;
  const BuiltSpace local = nas.AddHybridPool(2);  // has /dev/vg1 and md2
  const ForeignPool foreign = AddForeignHybridPool(2);
  EXPECT_EQ(Assemble(foreign.partitions), 1);

  const auto events = nas.Events("space_online_assemble");
  ASSERT_EQ(events.size(), 1u);
  // The assembly chooses the array name and the pool path itself, so the test learns them from the
  // event.
  const std::string md = events[0]["arrays"][0].asString();
  const std::string path = events[0]["spaces"][0].asString();
  EXPECT_NE(md, local.arrays[0]);
  // The local pool already holds /dev/vg1, so the assembled pool moves to the next path.
  EXPECT_EQ(path, "/dev/vg2");
  const Json::Value array = nas.Array(md);
  // The array may get another name, but its uuid stays the one from the superblock.
  EXPECT_EQ(array["uuid"].asString(), foreign.uuids[0]);
  EXPECT_EQ(array["members"].size(), 2u);
  EXPECT_EQ(array["status"].asInt(), 1);
  EXPECT_TRUE(LeftSuperblock(nas, foreign.partitions[0]).isNull()) << "the running array's superblock now";
  SpaceInfoHolder pool = PlatformSpace(path);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->dev_type, SPACE_DEV_ZQV);
  // The partitions are running members now, so a new scan no longer offers them.
  EXPECT_TRUE(Scanned().empty());
}

struct Refusal {
  // Becomes the suffix of the test name, so it must be unique and contain no spaces.
  const char* name;
  // May change the unit first, then returns the partitions to ask for.
  std::function<std::vector<std::string>(SimNas&, const ForeignPool&, const BuiltSpace&)> setUp;
  int error;
};

class SimForeignAssemblyRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SimForeignAssemblyRefusal, ChangesNothing) {
  SimNas nas;
  const BuiltSpace local = nas.AddRaidPool(2, RAID_TYPE_1);
  ForeignPoolSpec spec;
  spec.drives = 2;
  // Two drives with two arrays give four partitions, listed drive by drive: 0 and 2 belong to the
  // first array, 1 and 3 to the second.
  spec.arrays = 2;
  const ForeignPool foreign = AddForeignPool(spec);
  const std::vector<std::string> partitions = GetParam().setUp(nas, foreign, local);
  // Taken after setUp, because some cases alter the unit themselves and only changes made by the
  // assembly count.
  const Json::Value before = nas.UnitState();
  EXPECT_EQ(Assemble(partitions), -1);
  EXPECT_EQ(QLIBCErrGet(), GetParam().error);
  EXPECT_EQ(nas.UnitState(), before);
  EXPECT_TRUE(nas.Events("space_online_assemble").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SimForeignAssemblyRefusal,
    ::testing::Values(
        Refusal{"ALocalRunningMember",
                [](SimNas&, const ForeignPool& f, const BuiltSpace& l) {
                  std::vector<std::string> p = f.partitions;
                  // The foreign partitions are complete, so the single local member is enough to
                  // refuse the whole request.
                  p.push_back("/dev/" + l.drives[0] + "5");
                  return p;
                },
                QLIBC_ERR_BAD_PARAMETERS},
        Refusal{"APartitionTwice",
                [](SimNas&, const ForeignPool& f, const BuiltSpace&) {
                  std::vector<std::string> p = f.partitions;
                  p.push_back(f.partitions[0]);
                  return p;
                },
                QLIBC_ERR_BAD_PARAMETERS},
        Refusal{"APartitionTheUnitDoesNotHave",
                [](SimNas& n, const ForeignPool& f, const BuiltSpace&) {
                  std::vector<std::string> p = f.partitions;
                  // The new drive has no partitions yet, so this name leads nowhere.
                  p.push_back("/dev/" + n.AddDrive() + "5");
                  return p;
                },
                QLIBC_ERR_NOT_FOUND},
        Refusal{"AnArrayOfThePoolLeftOut",
                [](SimNas&, const ForeignPool& f, const BuiltSpace&) {
                  return std::vector<std::string>{f.partitions[0], f.partitions[2]};  // the first array only
                },
                QLIBC_ERR_NOT_FOUND},
        Refusal{"TooFewMembers",
                [](SimNas& n, const ForeignPool& f, const BuiltSpace&) {
                  n.Mutate([](Json::Value& w) {
                    for (Json::Value& d : w["drives"]) {
                      for (Json::Value& p : d["partitions"]) {
                        // RAID 0 has no redundancy, so once one of the two drives is pulled
                        // neither array can start. The request names both partitions of the drive
                        // that remains, so no array is left out and the missing members alone
                        // cause the error.
                        if (p.isMember("sb")) p["sb"]["level"] = RAID_TYPE_0;
                      }
                    }
                  });
                  n.PullDrive(f.drives[1]);
                  return std::vector<std::string>{f.partitions[0], f.partitions[1]};
                },
                QLIBC_ERR_IO},
        Refusal{"AUnitFullOfPools",
                [](SimNas& n, const ForeignPool& f, const BuiltSpace&) {
                  // The local pool already fills the single place.
                  n.Mutate([](Json::Value& w) { w["unit"]["max_pools"] = 1; });
                  return f.partitions;
                },
                SPACE_ASSEMBLE_ERR_UNIT_FULL}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });
