// Every journaled sub-task comes back from its type and data as the same step.
#include <gtest/gtest.h>

#include <functional>

#include "task/subtask/disk_init.h"
#include "task/subtask/expand_child_volume_unallocated.h"
#include "task/subtask/expand_fs_unallocated.h"
#include "task/subtask/expand_lvm_unallocated.h"
#include "task/subtask/expand_raid_unallocated.h"
#include "task/subtask/faulty_drive_deactivate.h"
#include "task/subtask/migrate_raid1_to_2dev.h"
#include "task/subtask/migrate_raid5_to_raid6.h"
#include "task/subtask/raid_create_to_expand.h"
#include "task/subtask/raid_disk_replace.h"
#include "task/subtask/raid_expand.h"
#include "task/subtask/raid_failed_part_replace.h"
#include "task/subtask/raid_level_change.h"
#include "task/subtask/raid_repair.h"
#include "task/subtask/subtask_fixture.h"
#include "task/subtask/system_partition_join.h"
#include "task/subtask/transfer_single_zqv_to_pool.h"
#include "task/subtask/virtual_space_resize.h"

using zelo::test::SubTaskTest;

namespace {

// Works on the fixture's pool: /dev/sdb5 is a member of md2, while sdd5, sde5 and sdf5 are
// partitions of new drives that have not joined it.
class FactoryTest : public SubTaskTest {
 protected:
  // One valid sub-task of every type, as a planner would make it.
  std::vector<std::shared_ptr<SpaceSubTask>> OneOfEach() const {
    DiskEntityArray drives(std::vector<std::string>{"/dev/sdd"});
    PartitionEntity sdb5("/dev/sdb5");
    PartitionEntity sdd5("/dev/sdd5");
    // The order matters: the sub-task at index i must have type number i + 1, and the tables in
    // BuildStepsAndLongStepsFollowTheCatalogue use the same index. A new type goes at the place
    // its number gives, with an entry in both tables.
    return {
        std::make_shared<DiskInit>(Space(), drives),
        std::make_shared<SystemPartitionJoin>(drives),
        std::make_shared<RaidRepair>(Space(), Raid(), Parts({"/dev/sdd5"})),
        std::make_shared<RaidDiskReplace>(Space(), Raid(), sdb5, sdd5),
        std::make_shared<RaidFailedPartReplace>(Space(), Raid(), sdb5, sdd5),
        std::make_shared<MigrateRaid1To2Dev>(Space(), Raid(), sdd5),
        std::make_shared<RaidLevelChange>(Raid(), RAID_TYPE_5),
        std::make_shared<RaidExpand>(Space(), Raid(), Parts({"/dev/sdd5", "/dev/sde5"})),
        std::make_shared<MigrateRaid5ToRaid6>(Space(), Raid(), Parts({"/dev/sdd5"})),
        std::make_shared<RaidCreateToExpand>(Space(), RAID_TYPE_1, Parts({"/dev/sde5", "/dev/sdf5"})),
        std::make_shared<TransferSingleZQVToPool>("/volume1"),
        std::make_shared<ExpandFsUnallocated>("/volume1"),
        std::make_shared<ExpandRaidUnallocated>(pool.uuid),
        std::make_shared<ExpandLVMUnallocated>(pool.uuid, true),
        std::make_shared<FaultyDriveDeactivate>(pool.uuid),
        std::make_shared<VirtualSpaceResize>(pool.uuid),
        std::make_shared<ExpandChildVolumeUnallocated>(pool.uuid),
    };
  }
};

TEST_F(FactoryTest, EveryTypeComesBackWithTheSameTypeAndData) {
  auto steps = OneOfEach();
  ASSERT_EQ(steps.size(), 17u);
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    SCOPED_TRACE(TypeNameOf(subTaskTypeNameMap, step->GetSubTaskType()));
    EXPECT_EQ(step->GetSubTaskType(), static_cast<int>(i + 1));
    ASSERT_TRUE(step->IsValid());
    Json::Value data = step->ToJson();
    // The factory refuses null data, so a step that wrote null here could not be rebuilt.
    ASSERT_TRUE(data.isObject());
    auto rebuilt = SpaceSubTaskFactory(step->GetSubTaskType(), data).ConstructSpaceSubTask();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->GetSubTaskType(), step->GetSubTaskType());
    // Equal JSON stands for equal data, so this sees only the fields ToJson writes; a field left
    // out of it is lost without failing here, as FastRepairIsNotJournaled shows.
    EXPECT_EQ(rebuilt->ToJson(), data);
    EXPECT_EQ(rebuilt->GetBuildStep(), step->GetBuildStep());
    EXPECT_TRUE(rebuilt->GetAbortPoint().empty());
  }
}

TEST_F(FactoryTest, BuildStepsAndLongStepsFollowTheCatalogue) {
  // Both tables hold 17 entries, indexed like OneOfEach. Index 1, SystemPartitionJoin, must report
  // build step 19 and be one-shot; index 7, RaidExpand, must report 5 and be long.
  const int steps[] = {1, 19, 4, 4, 4, 4, 5, 5, 4, 3, 5, 7, 20, 4, 4, 7, 7};
  const bool longStep[] = {false, false, true, true, true, false, false, true, true,
                           false, false, false, false, false, false, false, false};
  auto made = OneOfEach();
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i]->GetBuildStep(), steps[i]) << i + 1;
    EXPECT_EQ(!made[i]->IsOneShot(), longStep[i]) << i + 1;
  }
}

TEST_F(FactoryTest, UnknownTypesGiveNothingSilently) {
  // 0 and 18 lie just outside the range 1 to 17, and -1 is negative. The data is an empty object
  // rather than null, so that the refusal comes from the type and not from missing data.
  for (int type : {0, 18, -1}) {
    EXPECT_FALSE(SpaceSubTaskFactory(static_cast<_tag_SPACE_SUBTASK_TYPE>(type), Json::Value(Json::objectValue))
                     .ConstructSpaceSubTask());
  }
  EXPECT_FALSE(nas.LogContains("bad json subtask"));
}

TEST_F(FactoryTest, RefusedDataIsLoggedAndGivesNothing) {
  EXPECT_FALSE(SpaceSubTaskFactory(SPACE_SUBTASK_RAID_REPAIR, Json::Value()).ConstructSpaceSubTask());
  EXPECT_TRUE(nas.LogContains("bad json subtask [null]"));
}

TEST_F(FactoryTest, AbortTextComesFromTheDataOnlyWhenItIsText) {
  Json::Value data = RaidRepair(Space(), Raid(), Parts({"/dev/sdd5"})).ToJson();
  data["abort"] = "wait";
  auto step = SpaceSubTaskFactory(SPACE_SUBTASK_RAID_REPAIR, data).ConstructSpaceSubTask();
  ASSERT_TRUE(step);
  EXPECT_EQ(step->GetAbortPoint(), "wait");
  // JsonCpp would turn the number 2 into the text "2" if asked for a string, so the factory has to
  // look at the value's type first. A wrong type drops only the abort text; the step is still
  // built.
  data["abort"] = 2;
  step = SpaceSubTaskFactory(SPACE_SUBTASK_RAID_REPAIR, data).ConstructSpaceSubTask();
  ASSERT_TRUE(step);
  EXPECT_TRUE(step->GetAbortPoint().empty());
}

TEST_F(FactoryTest, FastRepairIsNotJournaled) {
  RaidRepair repair(Space(), Raid(), Parts({"/dev/sdd5"}));
  repair.fastRepair = true;
  auto rebuilt = SpaceSubTaskFactory(SPACE_SUBTASK_RAID_REPAIR, repair.ToJson()).ConstructSpaceSubTask();
  ASSERT_TRUE(rebuilt);
  // The static cast checks nothing at run time and relies on the factory making a RaidRepair for
  // this type. The flag lives only in the object, so a repair rebuilt from the journal goes on
  // without it.
  EXPECT_FALSE(std::static_pointer_cast<RaidRepair>(rebuilt)->fastRepair);
}

}  // namespace
