// The conversion of a single-volume hybrid-RAID space into a pool and the space table: the
// entry follows the space to the pool's UUID, also when the process died before it could.
#include <gtest/gtest.h>

#include "missing_space/fixture.h"
#include "runner_fixture.h"
#include "task/task_runner.h"

namespace zelo::test {
namespace {

using namespace ZELO::QMX::STORAGE_MANAGER;

class ConversionTable : public ::testing::Test {
 protected:
  void SetUp() override {
    nas_.AddHybridPool(3);
    FoldIntoSingleVolume(nas_);
    Json::Value reuse;
    reuse["reuse_id"] = 1;  // a single volume holds its pool's id
    nas_.SetSpace("/dev/vg1/volume_1", reuse);
    nas_.AddDrives(1);
    // The stand-in lists pools and caches only, not the volumes that are their own pools: the
    // volume's entry is written as a cycle would make it.
    const SpaceHolder volume = LiveSpace("/dev/vg1/volume_1");
    volumeUuid_ = volume->uuid;
    const MissingSpace entry(volume.get());
    ASSERT_TRUE(entry.IsValid());
    Json::Value table(Json::arrayValue);
    table.append(entry.ToJson());
    WriteTable(nas_, table);
  }

  static bool Convert() {
    Space space(SPACE_REF_VOLUME, "/volume1");
    CONVERT_ZQV_TO_POOL_INPUT input("/dev/vg1/volume_1", nullptr);
    QLIBCSzListPush(&input.disks, "/dev/sdd");
    return space.ConvertZQVToPoolByTaskQueue(input);
  }

  // The table holds one entry, under the pool's UUID, and nothing was announced missing.
  void ExpectEntryUnderThePool() {
    const std::string poolUuid = LiveSpace("/dev/vg1")->uuid;
    ASSERT_NE(poolUuid, volumeUuid_);
    EXPECT_TRUE(StoredEntry(nas_, volumeUuid_).isNull());
    const Json::Value entry = StoredEntry(nas_, poolUuid);
    EXPECT_EQ(entry["space_path"].asString(), "/dev/vg1");
    EXPECT_FALSE(entry["missing"].asBool());
    EXPECT_EQ(TableFile(nas_).size(), 1u);
    Cycle(nas_);
    EXPECT_TRUE(Notifications(nas_, "StgMgrDetectedPoolMissing").empty());
  }

  SimNas nas_;
  std::string volumeUuid_;
};

TEST_F(ConversionTable, EntryFollowsTheSpaceToThePool) {
  ASSERT_TRUE(Convert());
  ExpectEntryUnderThePool();
}

TEST_F(ConversionTable, ResumeRenamesTheEntryThatAProcessKilledBeforeTheRenameLeft) {
  Json::Value tableLock;
  tableLock["kind"] = 16;
  nas_.AddFault({.call = "ZELOStorageLock", .nth = 1, .args = tableLock, .exit = 9});
  const pid_t child = fork();
  if (child == 0) _exit(Convert() ? 0 : 1);
  ASSERT_EQ(WaitFor(child), 9) << "ended as the rename took the table lock";
  nas_.ClearFaults();
  ASSERT_FALSE(StoredEntry(nas_, volumeUuid_).isNull()) << "the conversion ran, the rename did not";

  auto runner = SpaceTaskCaretaker::Load(volumeUuid_);
  ASSERT_TRUE(runner);
  EXPECT_TRUE(runner->Resume());
  ExpectEntryUnderThePool();
}

TEST_F(ConversionTable, FailedConversionRefreshesTheTable) {
  nas_.FailEvery("ZELOStgCoreSpaceConvertZQVVolumeToPool", QLIBC_ERR_IO);
  std::remove(nas_.Path(MissingSpace::kRunTableFile).c_str());
  std::remove(nas_.Path(MissingSpace::kTableFile).c_str());
  EXPECT_FALSE(Convert());
  EXPECT_TRUE(nas_.Exists(MissingSpace::kRunTableFile)) << "the cycle wrote the table again";
}

}  // namespace
}  // namespace zelo::test
