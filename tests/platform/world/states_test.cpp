// zelosimctl puts the demo unit into the states its statuses name, and the platform's answers
// follow from them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/flashcache.h"
#include "zelo/ha.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/volume_conf.h"

using zelo::test::PlatformSpace;
using zelo::test::RunTool;
using zelo::test::SimNas;
using zelo::test::ToolPath;

namespace {

// Starts every test from a new demo layout and then changes it only through the command-line tool,
// while the answers are read in this process.
class SimStates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(ToolPath("zelosimctl").c_str(), X_OK) != 0) GTEST_SKIP() << "zelosimctl not built";
    ASSERT_EQ(Ctl({"demo-layout"}), 0);
  }
  // Gives the tool's exit status. In these tests 0 means done, 1 that the unit has nothing fitting
  // at that place, and 2 that an argument is malformed or out of range. The output is cleared
  // first, so out_ holds the last command's text alone.
  int Ctl(const std::vector<std::string>& args) {
    out_.clear();
    return RunTool(ToolPath("zelosimctl"), args, out_, true);
  }
  // Reads the world anew on each call, so it shows what the last command wrote. An unknown path
  // gives a null value.
  Json::Value Volume(const std::string& path) const {
    const Json::Value world = nas_.World();
    for (const Json::Value& v : world["volumes"]) {
      if (v["path"].asString() == path) return v;
    }
    return Json::Value();
  }
  SimNas nas_;
  std::string out_;
};

}  // namespace

TEST_F(SimStates, ABuilderAtWorkMakesItsSpaceActingWithItsProgress) {
  // The last two numbers are the steps done and the steps in total, here 1 of 3; the 6 is read
  // back as the task of expanding by a disk.
  ASSERT_EQ(Ctl({"begin-build", "/dev/vg1", "6", "14", "1", "3"}), 0) << out_;
  auto pool = PlatformSpace("/dev/vg1");
  _space_building_task_ task = SPACE_TASK_NONE;
  EXPECT_EQ(ZELOSpaceIsActing(pool.get(), &task), 1);
  EXPECT_EQ(task, SPACE_TASK_EXPAND_BY_DISK);
  EXPECT_EQ(pool->status.cur_step, 1u);
  EXPECT_EQ(pool->status.total_steps, 3u);
  // Two counts run side by side: the task is at step 1 of 3, while the reshape of its array is at
  // 1 of 4.
  EXPECT_EQ(pool->status.current, 1u) << "its arrays reshape";
  EXPECT_EQ(pool->status.total, 4u);
  EXPECT_EQ(nas_.World()["arrays"][0]["sync"]["action"].asString(), "reshape");

  // The progress arguments may be left out; the task alone is enough to start a build.
  ASSERT_EQ(Ctl({"begin-build", "/dev/vg2", "1"}), 0) << out_;
  EXPECT_EQ(PlatformSpace("/dev/vg2")->status.building_task, static_cast<unsigned int>(SPACE_TASK_CREATE));
  EXPECT_EQ(Ctl({"begin-build", "/dev/vg9", "6"}), 1);
  EXPECT_EQ(Ctl({"begin-build", "/dev/vg2", "x"}), 2);
  EXPECT_EQ(Ctl({"begin-build", "/dev/vg2", "6", "14", "4", "3"}), 2) << "more steps done than the task has";
}

TEST_F(SimStates, VolumeAndDriveFaults) {
  ASSERT_EQ(Ctl({"volume-read-only", "/volume1"}), 0);
  FS_INFO* info = nullptr;
  ASSERT_EQ(FSInfoGet("/volume1", &info), 1);
  // A read-only volume is reported as 2, not as 0, so testing this field for non-zero does not
  // tell whether the volume can be written.
  EXPECT_EQ(info->writable, 2);
  FSInfoFree(info);
  ASSERT_EQ(Ctl({"fill-volume", "/volume2", "97"}), 0);
  // The division comes first, and the tool's result has to match that order: a size of 1050 would
  // give 10 * 97 = 970, where multiplying first would give 1018.
  EXPECT_EQ(Volume("/volume2")["used"].asUInt64(), Volume("/volume2")["size"].asUInt64() / 100 * 97);
  EXPECT_EQ(Ctl({"fill-volume", "/volume2", "101"}), 2);
  ASSERT_EQ(Ctl({"fs-error", "/volume3"}), 0);
  EXPECT_TRUE(Volume("/volume3")["fs_error"].asBool());
  EXPECT_EQ(Ctl({"fs-error", "/volume9"}), 1);
  ASSERT_EQ(Ctl({"bad-sectors", "2", "12"}), 0);
  // Bays count from 1 and the drives array from 0, so bay 2 is entry 1.
  EXPECT_EQ(nas_.World()["drives"][1]["bad_sectors"].asInt(), 12);
  EXPECT_EQ(Ctl({"bad-sectors", "9", "12"}), 1) << "an empty bay";
}

TEST_F(SimStates, CacheModeUnfinishedExpansionLunAndHaPair) {
  ASSERT_EQ(Ctl({"cache-mode", "/dev/md4", "1"}), 0);
  EXPECT_EQ(nas_.World()["caches"][0]["mode"].asInt(), FLASHCACHE_MODE_WRITE_BACK);
  EXPECT_EQ(Ctl({"cache-mode", "/dev/md4", "7"}), 2);

  ASSERT_EQ(Ctl({"unfinished-expansion", "/dev/vg1", "4096"}), 0);
  _space_estimate_size_params_ params{};
  std::snprintf(params.target_path, sizeof(params.target_path), "/dev/vg1");
  // The same pool is asked twice, and the task decides which room counts: the 4096 left over from
  // the unfinished expansion here, and the unallocated room on the drives below.
  params.building_task = SPACE_TASK_EXPAND_UNFINISHED_ZQV;
  unsigned long long size = 0;
  int result = 0;
  ASSERT_EQ(ZELOSpaceSizeEstimate(&params, &size, &result), 0);
  EXPECT_EQ(size, 4096u);
  params.building_task = SPACE_TASK_EXPAND_UNALLOC;
  ASSERT_EQ(ZELOSpaceSizeEstimate(&params, &size, &result), 0);
  // The variable still held 4096 from the first estimate, so the 0 was written by the second call.
  EXPECT_EQ(size, 0u) << "the drives have no room beyond the arrays";

  ASSERT_EQ(Ctl({"add-lun", "/dev/vg1"}), 0);
  // The tool prints the new LUN's path on its first line, and the path is used to look the LUN up.
  const std::string lun = out_.substr(0, out_.find('\n'));
  auto record = PlatformSpace(lun);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->ref_type, SPACE_REF_ISCSI);
  EXPECT_STREQ(record->pool_path, "/dev/vg1");
  EXPECT_EQ(Ctl({"add-lun", "/dev/md4"}), 1) << "an SSD cache holds no LUN";

  ASSERT_EQ(Ctl({"ha-pair", "passive", "3=5:compatible", "1-2=0:incompatible"}), 0) << out_;
  EXPECT_EQ(ZELOHAIsRunning(), 1);
  Json::Value remote;
  ASSERT_TRUE(zelo::fromString(remote, nas_.ReadFile("/tmp/ha/info_hd.remote")));
  // A bay given without a unit, like 3, is stored under 0-3, while 1-2 already names both and is
  // kept. The number after the equals sign becomes the drive's unc count.
  EXPECT_EQ(remote["0-3"]["unc"].asInt(), 5);
  EXPECT_EQ(remote["1-2"]["compatibility"].asString(), "incompatible");
  // Without the part after the colon the drive description is incomplete, which counts as a usage
  // error.
  EXPECT_EQ(Ctl({"ha-pair", "passive", "3=5"}), 2);
}
