// The test or erase that runs on a drive, SMART state, and the drive-test schedules.
#include <gtest/gtest.h>

#include <ctime>

#include "disk_lib/disk_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"
#include "zelo/clock.h"
#include "zelo/sched.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using zelo::test::SimNas;

namespace {

// The path names sda because the first drive added to a new SimNas gets that name.
const char* const kEraseStart = "/run/zelostorage/disks/sda/erase_start_time";

// Lays the drive's cache files out as the platform keeps them.
void SyncCacheFiles() {
  // The enumeration is called for its effect on the files and its list is dropped at once. A fatal
  // failure here leaves only this helper, and the calling test goes on.
  _tag_disk_info_list_* list = nullptr;
  ASSERT_GE(DiskInfoEnum(nullptr, &list), 0);
  DiskInfoEnumFree(list);
}

}  // namespace

TEST(DriveTestState, EachRunningTestAndItsProgress) {
  const Json::Int64 now = static_cast<Json::Int64>(std::time(nullptr));  // no root yet: the real clock, which the stand-in follows
  struct Case {
    const char* test;  // "" none, "erase" a secure erase
    Json::Value progressFile;
    const char* type;
    const char* progress;
    // The expected return value. False goes with a test that runs but whose progress cannot be
    // read: the type is still set and the progress string keeps what the caller had in it.
    bool known;
  };
  // An empty progress file and an absent one both count as unreadable. A performance test has no
  // percentage to read, so its "-1" comes with a true result.
  const Case cases[] = {
      {"", Json::Value(), "none", "", true},
      {"perf", Json::Value(), "perf_testing", "-1", true},
      {"smart", "25%", "smart_testing", "25%", true},
      {"smart", "", "smart_testing", "unchanged", false},
      {"adv", "70%", "adv_testing", "70%", true},
      {"adv", Json::Value(), "adv_testing", "unchanged", false},
      {"erase", Json::Value(), "secure_erasing", "50%", true},
  };
  for (const Case& c : cases) {
    SimNas nas;
    nas.AddDrive();
    nas.Mutate([&](Json::Value& w) {
      Json::Value& d = w["drives"][0];
      const std::string test = c.test;
      if (test == "erase") {
        d["erase"] = Json::Value(Json::objectValue);
        d["erase"]["running"] = true;
        d["erase"]["minutes"] = 60;
        // The erase began 30 of its 60 minutes ago, so 1800 of 3600 seconds give 50%. One percent
        // lasts 36 seconds, which leaves room for the moments the test itself takes.
        d["erase"]["start"] = static_cast<Json::Int64>(now - 30 * 60);
      } else if (!test.empty()) {
        d["test"]["type"] = test;
      }
      // The extended test has its own progress entry; all other rows fill the SMART one, with null
      // where no file is wanted.
      d["cache"][test == "adv" ? "adv_progress" : "smart_progress"] = c.progressFile;
    });
    // This must follow the changes above, since the files are laid out from the cache values just
    // set.
    SyncCacheFiles();
    std::string type = "unchanged", progress = "unchanged";
    EXPECT_EQ(Disk::DiskTestingStatusGet("/dev/sda", type, progress), c.known) << c.test;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(progress, c.progress) << c.test;
  }
}

TEST(DriveTestState, AnIdleDriveLosesItsStaleEraseStart) {
  SimNas nas;
  nas.AddDrive();
  SyncCacheFiles();
  // The file is written after the layout, so the status call is the only step left that can remove
  // it. The "x" in progress likewise shows that an idle drive clears the string.
  nas.WriteFile(kEraseStart, "1700000000");
  std::string type, progress = "x";
  EXPECT_TRUE(Disk::DiskTestingStatusGet("/dev/sda", type, progress));
  EXPECT_EQ(type, "none");
  EXPECT_EQ(progress, "");
  EXPECT_FALSE(nas.Exists(kEraseStart));
}

// A path whose drive part is no plain drive name reaches no file: nothing is unlinked.
TEST(DriveTestState, APathOfNoPlainDriveNameUnlinksNothing) {
  SimNas nas;
  nas.AddDrive();
  SyncCacheFiles();
  nas.WriteFile(kEraseStart, "1700000000");
  // This is where "/dev/.." would lead if its drive part were joined to the disks directory:
  // disks/../erase_start_time. In the same way "../disks/sda" would lead back to sda's own file.
  nas.WriteFile("/run/zelostorage/erase_start_time", "keep");
  for (const std::string& path : {std::string("/dev/../disks/sda"), std::string("/dev/sda/.."), std::string("/dev/.."),
                                  "/dev/" + std::string(40, 'a'), std::string("sda")}) {
    std::string type, progress;
    (void)Disk::DiskTestingStatusGet(path.c_str(), type, progress);
    EXPECT_EQ(type, "none") << path;
  }
  EXPECT_TRUE(nas.Exists(kEraseStart));
  EXPECT_TRUE(nas.Exists("/run/zelostorage/erase_start_time"));
  EXPECT_TRUE(nas.LogContains("bad drive name"));
}

TEST(DriveTestState, KeyConversionFailureKeepsTheResult) {
  SimNas nas;
  nas.AddDrive();
  // FailCall goes by the call's number, so the counts are reset to make 1 mean the next
  // conversion.
  zelo::sim::ResetCallCounts();
  nas.FailCall("ZELODiskProcessingStatusKeyTransfer", 1, 0x0D00);
  std::string type = "x", progress;
  // The conversion error is logged but does not turn the result false. The type is emptied, so the
  // caller's "x" does not survive as if it were an answer.
  EXPECT_TRUE(Disk::DiskTestingStatusGet("/dev/sda", type, progress));
  EXPECT_EQ(type, "");
  EXPECT_TRUE(nas.LogContains("Failed to tranfer key with status 1, errno 0xD00"));
}

TEST(DriveSmart, StatusAndProgress) {
  SimNas nas;
  nas.AddDrive();
  nas.Mutate([](Json::Value& w) {
    w["drives"][0]["smart"] = "warning";
    w["drives"][0]["test"]["type"] = "smart";
    w["drives"][0]["test"]["progress"] = 10;
  });
  Disk disk(true, false);
  Json::Value out;
  char path[] = "/dev/sda";
  EXPECT_TRUE(disk.SmartStatusGet(out, path));
  EXPECT_EQ(out["smart_status"], "warning");
  EXPECT_EQ(out["smart_progress"], "10%");
  // The same output object is used again, so the empty status for an absent drive must overwrite
  // the earlier "warning". The call still returns true.
  char none[] = "/dev/sdz";
  EXPECT_TRUE(disk.SmartStatusGet(out, none));
  EXPECT_EQ(out["smart_status"], "");
  // The answer depends on the bytes within the given length: 512 zeros give false, one nonzero
  // byte at 300 gives true, and length 0 gives false even with that byte set.
  unsigned char log[512] = {};
  EXPECT_FALSE(disk.SmartTestLogIsEmpty(log, sizeof(log)));
  log[300] = 1;
  EXPECT_TRUE(disk.SmartTestLogIsEmpty(log, sizeof(log)));
  EXPECT_FALSE(disk.SmartTestLogIsEmpty(log, 0));
}

namespace {

void AddSchedule(SimNas& nas, const std::string& args, bool enabled = true, const char* app = "ZELO.QMX.TaskScheduler.SMART",
                 bool listable = true) {
  nas.Mutate([&](Json::Value& w) {
    Json::Value task;
    task["app"] = app;
    task["enabled"] = enabled;
    task["args"] = args;
    // The number is the task's position among all schedules, taken before it is appended. Tasks
    // that a listing skips therefore still use one up.
    task["next"] = "next-" + std::to_string(w["schedules"].size());
    task["listable"] = listable;
    w["schedules"].append(task);
  });
}

}  // namespace

TEST(DriveSchedules, WhichSchedulesCoverADrive) {
  struct Case {
    const char* args;
    const char* serial;  // of the drive asked about
    // Schedules select drives by serial number, not by device name. The drive is sda in every row
    // and only its serial changes.
    bool smart, adv, other;
  };
  // Without a test_type the schedule counts as a SMART one. A selection may be an array or a
  // single string, array elements that are not strings are passed over, and an object selects
  // nothing. The last column follows test_range: a test_type of 5 still gives true there, while
  // smart and adv give false.
  const Case cases[] = {
      {R"({"test_range":"all"})", "S1", true, false, true},
      {R"({"test_type":"adv","adv_test_range":"sel","selected_adv_disks":["S1","S2"]})", "S2", false, true, false},
      {R"({"test_type":"adv","adv_test_range":"sel","selected_adv_disks":["S1","S2"]})", "S3", false, false, false},
      {R"({"test_type":"all","test_range":"sel","selected_disks":"S1"})", "S1", true, false, true},
      {R"({"test_type":"all","test_range":"all","adv_test_range":"all"})", "S1", true, true, true},
      {R"({"test_type":"smart","test_range":"sel","selected_disks":[1,{"a":1},"S1"]})", "S1", true, false, true},
      {R"({"test_type":"smart","test_range":"sel","selected_disks":{"S1":1}})", "S1", false, false, false},
      {R"({"test_type":5,"test_range":"all"})", "S1", false, false, true},
      {R"({"test_type":"smart","test_range":7})", "S1", false, false, false},
      {R"([1,2])", "S1", false, false, false},
      {R"(not json)", "S1", false, false, false},
  };
  for (const Case& c : cases) {
    SimNas nas;
    nas.AddDrive();
    nas.Mutate([&](Json::Value& w) { w["drives"][0]["serial"] = c.serial; });
    AddSchedule(nas, c.args);
    for (const auto& [type, expected] : {std::pair{"smart", c.smart}, std::pair{"adv", c.adv}, std::pair{"any", c.other}}) {
      Json::Value out;
      EXPECT_EQ(Disk::DiskScheduledGet("/dev/sda", type, out), expected) << c.args << " " << type;
      // The list member is present even when no schedule covers the drive, so its size can be read
      // either way.
      EXPECT_EQ(out["schedule_list"].size(), expected ? 1u : 0u);
      if (expected) {
        EXPECT_EQ(out["schedule_list"][0]["next_trigger_time"], "next-0");
      }
    }
  }
}

TEST(DriveSchedules, OnlyEnabledListableSmartTasksInOrder) {
  SimNas nas;
  nas.AddDrive();
  const char* all = R"({"test_range":"all"})";
  AddSchedule(nas, all);                                     // next-0
  AddSchedule(nas, all, false);                              // disabled
  AddSchedule(nas, all, true, "ZELO.QMX.TaskScheduler.Backup");  // another application
  AddSchedule(nas, all, true, "ZELO.QMX.TaskScheduler.SMART", false);  // not listable
  AddSchedule(nas, all);                                     // next-4
  Json::Value out;
  ASSERT_TRUE(Disk::DiskScheduledGet("/dev/sda", "smart", out));
  // The tasks numbered 1 to 3 each fail one condition, so 0 and 4 remain, in the order they were
  // added.
  ASSERT_EQ(out["schedule_list"].size(), 2u);
  EXPECT_EQ(out["schedule_list"][0]["next_trigger_time"], "next-0");
  EXPECT_EQ(out["schedule_list"][1]["next_trigger_time"], "next-4");
}

TEST(DriveSchedules, FailuresGiveAnEmptyList) {
  SimNas nas;
  nas.AddDrive();
  AddSchedule(nas, R"({"test_range":"all"})");
  Json::Value out;
  // Without a serial there is nothing to match against the schedules, so the call fails, but it
  // still leaves an empty array for the caller.
  EXPECT_FALSE(Disk::DiskScheduledGet("/dev/sdz", "smart", out));
  EXPECT_TRUE(out["schedule_list"].isArray() && out["schedule_list"].empty());
  EXPECT_TRUE(nas.LogContains("Failed to get serial"));
  zelo::sim::ResetCallCounts();
  nas.FailCall("ZELOSchedTaskListGet", 1, 0x0500);
  EXPECT_FALSE(Disk::DiskScheduledGet("/dev/sda", "smart", out));
  EXPECT_TRUE(nas.LogContains("get task list failed. [0x0500"));
  // A null task counts as not listable, and the error code it leaves is checked below.
  EXPECT_EQ(Disk::onlyListable(nullptr), 0);
  EXPECT_TRUE(nas.LogContains("Invaild Argument (__null != pTask)=[0]"));
  EXPECT_EQ(QLIBCErrGet(), 0x0D00);
}

TEST(DriveSchedules, TaskKind) {
  SimNas nas;
  AddSchedule(nas, "{}");
  AddSchedule(nas, "{}", true, "ZELO.QMX.TaskScheduler.Backup");
  _tag_zelo_sched_task_* tasks = nullptr;
  // The result is the number of tasks in one chain, in the order they were added: the head is the
  // SMART task and the next one the backup task.
  ASSERT_EQ(ZELOSchedTaskListGet(&tasks, nullptr), 2);
  EXPECT_TRUE(Disk::IsDiskTestSchedule(tasks));
  EXPECT_FALSE(Disk::IsDiskTestSchedule(ZELOSchedTaskNext(tasks)));
  EXPECT_FALSE(Disk::IsDiskTestSchedule(nullptr));
  EXPECT_TRUE(nas.LogContains("Failed to get App of Task"));
  // The chain is released once through its head, after the last use of the task reached from it.
  ZELOSchedTaskListFree(tasks);
}
