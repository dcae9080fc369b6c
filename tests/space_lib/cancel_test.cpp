// Space: cancelling the creation of a space against the simulated NAS: the builder (only the
// one the record names), the programs of the build step, and what the build made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "space_input.h"
#include "space_lib/space_lib.h"
#include "support/creation_input.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/fs.h"
#include "zelo/sim.h"
#include "zelo/space_build.h"
#include "zelo/storage_core.h"

using ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::IdleProcess;
using zelo::test::SimNas;
using zelo::test::SpaceRecord;
using zelo::test::VolumeEntry;
using zelo::test::WaitUntil;

namespace {

// The kernel's name for this process. A child made by fork without an exec keeps it, so the name
// also holds for a ForkedBuilder. If the file can't be read, the result is an empty string.
std::string OwnName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// A builder for a record to name: a child of this test, waiting, under this binary's name.
class ForkedBuilder {
 public:
  // In the child, fork returns 0 and the loop never leaves the constructor, so the child can't run
  // the rest of the test. pause returns after a handled signal, hence the loop around it.
  ForkedBuilder() : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  // Once ended_ is set, the child has been reaped and the system may give its pid to another
  // process, so nothing may be signalled. Otherwise the child is killed and then reaped, which
  // leaves no zombie behind.
  ~ForkedBuilder() {
    if (ended_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // A copy would own the same pid, and the second destructor would signal and reap a process that
  // the first one had already ended.
  ForkedBuilder(const ForkedBuilder&) = delete;
  ForkedBuilder& operator=(const ForkedBuilder&) = delete;
  pid_t Pid() const { return pid_; }
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. That
  // successful call also reaps the child and can't be repeated, so the outcome is stored in ended_
  // and the status in status_ for EndedBy to read.
  bool Alive() { return !ended_ && !(ended_ = waitpid(pid_, &status_, WNOHANG) == pid_); }
  // The signal that ended it, waiting a few seconds for the end; 0 when it did not end so.
  int EndedBy() {
    // Skipped when Alive has already reaped the child, because a further waitpid would fail and
    // the poll would run until its limit.
    if (!ended_) ended_ = WaitUntil([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, 5);
    return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  }

 private:
  pid_t pid_;
  int status_ = 0;
  bool ended_ = false;
};

class CancelTest : public ::testing::Test {
 protected:
  // Writes the record of a build in progress. The pid and the builder name belong together: a
  // cancel signals the pid only if the process there runs under the recorded name. The default
  // name fits a ForkedBuilder, which shares this process's name.
  void Building(const std::string& path, int task, int step, pid_t pid, const std::string& builder = OwnName()) {
    Json::Value fields;
    fields["task"] = task;
    fields["step"] = step;
    fields["pid"] = static_cast<int>(pid);
    fields["builder"] = builder;
    nas.SetSpace(path, fields);
  }
  bool Gone(const std::string& path) const { return SpaceRecord(nas, path).isNull(); }
  // Counts the progress records that exist now. A negative result of the call becomes a huge
  // number in the cast, so a comparison with 0 fails instead of passing for an empty list.
  size_t BuildFiles() const {
    _space_build_obj_* records = nullptr;
    const int count = ZELOSpaceBuildFileGet(&records);
    ZELOSpaceBuildFileObjFree(records);
    return static_cast<size_t>(count);
  }
  // Creates a volume on arrays of its own, as its build leaves it.
  std::string OwnVolume(const std::string& mount) {
    // The input is built from the raw pointer, so the list has to stay in scope until Create has
    // returned.
    auto list = zelo::test::MakeTextList(zelo::test::DrivePaths(nas.AddDrives(2)));
    CREATE_SPACE_INPUT input = zelo::test::CreationInput(SPACE_REF_VOLUME, RAID_TYPE_1, list.get());
    std::string path;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and can't be used in
    // a function that returns a string.
    EXPECT_TRUE(Space::Create(input, mount, FS_TYPE_EXT4, path));
    return path;
  }

  SimNas nas;
};

TEST_F(CancelTest, OnlyACreatingSpaceIsCancelled) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  ForkedBuilder builder;
  EXPECT_FALSE(Space(pool.path).Cancel()) << "idle";
  // The step is the one at which a creation would be killed and its pool deleted, so the task
  // alone makes the difference here. A refused cancel must leave the builder running, the pool in
  // place and no progress record.
  Building(pool.path, SPACE_TASK_REPAIR, SPACE_STEP_RAID_BUILD, builder.Pid());
  EXPECT_FALSE(Space(pool.path).Cancel()) << "a repair is no creation";
  EXPECT_TRUE(nas.LogContains("space [" + pool.path + "] is not creating, skip cancel"));
  EXPECT_TRUE(builder.Alive());
  EXPECT_FALSE(Gone(pool.path));
  EXPECT_EQ(BuildFiles(), 0u);
}

TEST_F(CancelTest, RaidStepKillsTheBuilderAndDeletesTheNewPool) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  ForkedBuilder builder;
  Building(pool.path, SPACE_TASK_CREATE, SPACE_STEP_RAID_BUILD, builder.Pid());
  ASSERT_TRUE(Space(pool.path).Cancel());
  EXPECT_EQ(builder.EndedBy(), SIGKILL);
  EXPECT_TRUE(Gone(pool.path));
  EXPECT_EQ(BuildFiles(), 0u) << "the cancel's own record ended";
}

TEST_F(CancelTest, WaitingStepDeletesUnlessTheTaskMakesNothingToDelete) {
  // Both tasks are cancelled successfully and lose their builder. The last expectation compares
  // two truth values: the pool has to be gone when the task equals SPACE_TASK_CREATE and has to be
  // still there when it doesn't.
  for (int task : {1, 18}) {
    const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
    ForkedBuilder builder;
    Building(pool.path, task, SPACE_STEP_WAITING, builder.Pid());
    ASSERT_TRUE(Space(pool.path).Cancel()) << task;
    EXPECT_EQ(builder.EndedBy(), SIGKILL) << task;
    EXPECT_EQ(Gone(pool.path), task == SPACE_TASK_CREATE) << task;
  }
}

TEST_F(CancelTest, DriveCheckStopsTheDriveReaders) {
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  IdleProcess first({"/bin/zelodd", "/dev/" + pool.drives[0]});
  IdleProcess second({"/bin/zelodd", "/dev/" + pool.drives[1]});
  // Its command line is the same as that of the first reader, and only ZELO_ROOT in its
  // environment differs. Matching on program and drive alone would stop it too.
  IdleProcess otherNas({"/bin/zelodd", "/dev/" + pool.drives[0]}, {"ZELO_ROOT=/elsewhere"});
  ForkedBuilder builder;
  Building(pool.path, SPACE_TASK_CREATE, SPACE_STEP_DISK_CHECK, builder.Pid());
  ASSERT_TRUE(Space(pool.path).Cancel());
  EXPECT_EQ(builder.EndedBy(), SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return !first.Running() && !second.Running(); }, 5));
  EXPECT_TRUE(otherNas.Running()) << "a process of another NAS is not ours to stop";
  EXPECT_FALSE(Gone(pool.path)) << "the drive check made nothing yet";
}

TEST_F(CancelTest, FileSystemStepRollsBackAndDeletesTheVolume) {
  const std::string path = OwnVolume("/volume1");
  // Read before the cancel, because the record that holds the device path is gone afterwards.
  const std::string device = SpaceRecord(nas, path)["dev_path"].asString();
  // The maker has the volume's device as its argument, which is how the cancel tells it from
  // makers working on other devices.
  IdleProcess mkfs({"/sbin/mkfs.ext4", device});
  ForkedBuilder builder;
  Building(path, SPACE_TASK_CREATE, SPACE_STEP_MKFS, builder.Pid());
  ASSERT_TRUE(Space(path).Cancel());
  EXPECT_EQ(builder.EndedBy(), SIGUSR1) << "told to roll back, not killed";
  EXPECT_TRUE(WaitUntil([&] { return !mkfs.Running(); }, 5)) << "the simulated clock makes the cancel's waits instant";
  EXPECT_TRUE(VolumeEntry(nas, "/volume1").isNull());
  EXPECT_TRUE(Gone(path));
  EXPECT_EQ(nas.Events("space_meta_remove").size(), 1u);
}

TEST_F(CancelTest, FileSystemStepOnAnUnusedRaidGivesTheRaidBack) {
  const BuiltSpace raid = nas.AddUnusedRaid(2, RAID_TYPE_1);
  // The array existed before the volume, so the record and the volume list are first made to look
  // like a creation on top of it: the space refers to /volume5, and /volume5 names the array as
  // its device.
  Json::Value volume;
  volume["ref_type"] = SPACE_REF_VOLUME;
  volume["ref_path"] = "/volume5";
  nas.SetSpace(raid.path, volume);
  nas.Mutate([&](Json::Value& w) {
    Json::Value fs;
    fs["path"] = "/volume5";
    fs["device"] = raid.path;
    fs["fs"] = "ext4";
    w["volumes"].append(fs);
  });
  ForkedBuilder builder;
  Building(raid.path, SPACE_TASK_CREATE, SPACE_STEP_MKFS, builder.Pid());
  ASSERT_TRUE(Space(raid.path).Cancel());
  // The record must survive with its type set back to unused, unlike a volume built on arrays of
  // its own, whose record disappears.
  EXPECT_EQ(SpaceRecord(nas, raid.path)["ref_type"].asUInt(), SPACE_REF_UNUSED);
  EXPECT_TRUE(VolumeEntry(nas, "/volume5").isNull());
}

TEST_F(CancelTest, PoolMadeForTheVolumeGoesWithItButAPoolThatOthersUseStays) {
  const BuiltSpace shared = nas.AddRaidPool(3, RAID_TYPE_5, 2);  // /volume1 and /volume2
  const BuiltSpace fresh = nas.AddRaidPool(2, RAID_TYPE_1, 1);   // made for /volume3
  // Volume numbers run on across pools, so the fresh pool holds only volume_3. Cancelling it
  // leaves that pool empty, and the pool goes too. Cancelling volume_2 leaves volume_1 in the
  // shared pool, which therefore stays.
  for (const std::string& child : {fresh.path + "/volume_3", shared.path + "/volume_2"}) {
    ForkedBuilder builder;
    Building(child, SPACE_TASK_CREATE, SPACE_STEP_MKFS, builder.Pid());
    ASSERT_TRUE(Space(child).Cancel()) << child;
    EXPECT_TRUE(Gone(child)) << child;
  }
  EXPECT_TRUE(Gone(fresh.path));
  EXPECT_FALSE(Gone(shared.path));
  EXPECT_TRUE(nas.LogContains("pool [" + shared.path + "] holds other volumes or LUNs: it stays"));
  EXPECT_FALSE(Gone(shared.path + "/volume_1")) << "another volume of the pool";
}

TEST_F(CancelTest, RefusalsOfTheSteps) {
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  {
    // The inner block ends this builder before the next part records another one on the same pool.
    ForkedBuilder builder;
    // No step has the number 9. The builder is killed before the step is judged, so the cancel
    // returns false although the signal was sent.
    Building(pool.path, SPACE_TASK_CREATE, 9, builder.Pid());
    EXPECT_FALSE(Space(pool.path).Cancel());
    EXPECT_EQ(builder.EndedBy(), SIGKILL) << "the builder is stopped all the same";
    EXPECT_TRUE(nas.LogContains("unknown space [" + pool.path + "] step: 9"));
  }
  {
    ForkedBuilder builder;
    Building(pool.path, SPACE_TASK_CREATE, SPACE_STEP_RAID_BUILD, builder.Pid());
    // The unmount comes before the deletion. When it fails, the cancel stops there and the pool
    // keeps its record.
    nas.FailCall("VolumeUnmount", 1, 0x0500);
    EXPECT_FALSE(Space(pool.path).Cancel());
    EXPECT_TRUE(nas.LogContains("Failed to umount [" + pool.path + "][0x0500"));
    EXPECT_FALSE(Gone(pool.path));
  }
}

// A cancel that could not take the half-built space away says so, and no refused cancel
// leaves its own progress record behind.
TEST_F(CancelTest, AFailedOrRefusedCancelIsFalseAndLeavesNoRecord) {
  struct Case {
    const char* name;
    int step;
    // The platform call that is made to fail; an empty string injects no fault.
    const char* failing;
  };
  const std::vector<Case> cases = {
      {"unknown step", 9, ""},
      {"unmount fails", SPACE_STEP_RAID_BUILD, "VolumeUnmount"},
      {"deletion fails in a RAID step", SPACE_STEP_RAID_BUILD, "ZELOSpaceDeleteByInfo"},
      {"deletion fails while waiting", SPACE_STEP_WAITING, "ZELOSpaceDeleteByInfo"},
  };
  for (const Case& c : cases) {
    // Each round has its own pool and builder, as a failed cancel leaves its pool behind with a
    // creation still recorded on it.
    const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
    ForkedBuilder builder;
    Building(pool.path, SPACE_TASK_CREATE, c.step, builder.Pid());
    // Call counts carry over from one round to the next, so the call to fail is the number made so
    // far plus one: after two earlier calls, the third.
    if (c.failing[0]) nas.FailCall(c.failing, static_cast<int>(zelo::sim::CallCount(c.failing)) + 1, 0x0500);
    EXPECT_FALSE(Space(pool.path).Cancel()) << c.name;
    EXPECT_FALSE(Gone(pool.path)) << c.name;
    EXPECT_EQ(BuildFiles(), 0u) << c.name;
    nas.ClearFaults();
  }
}

// Only the live builder that the record names is signalled.
TEST_F(CancelTest, StaleOrMissingBuilderIsNotSignalled) {
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  IdleProcess stranger({"/usr/bin/stranger"});  // took over a builder's old pid
  // The child exits at once and is reaped, so its pid belongs to no process. Without the waitpid
  // it would remain as a zombie, which still counts as an existing process for kill.
  pid_t reaped = fork();
  if (reaped == 0) _exit(0);
  waitpid(reaped, nullptr, 0);
  struct Case {
    pid_t pid;
    std::string builder;
    std::string log;
  };
  // The pids 1, 0 and -1 must be refused before any kill: 1 is the init process, 0 addresses the
  // caller's whole process group, and -1 addresses every process the caller may signal. The
  // stranger is alive but runs under another name, or has no recorded name to be compared with.
  const std::vector<Case> cases = {
      {stranger.Pid(), OwnName(), "refuse to signal pid " + std::to_string(stranger.Pid()) + " for [" + pool.path +
                                      "]: it runs exe, not the builder " + OwnName()},
      {stranger.Pid(), "", "not the builder (none recorded)"},
      {1, OwnName(), "no builder to signal for [" + pool.path + "]: recorded pid 1"},
      {0, OwnName(), "recorded pid 0"},
      {-1, OwnName(), "recorded pid -1"},
      {reaped, OwnName(), "pid " + std::to_string(reaped) + " is not alive"},
  };
  for (const Case& c : cases) {
    nas.ClearLogs();
    Building(pool.path, SPACE_TASK_CREATE, SPACE_STEP_WAITING, c.pid, c.builder);
    Space space(pool.path);
    // The two signalling methods are called directly. A whole Cancel at the waiting step would
    // also delete the pool, which the following cases still need for their records.
    space.CancelCGI(space.GetCurrent());
    space.NotifyCGIRollback(space.GetCurrent());
    EXPECT_TRUE(nas.LogContains(c.log)) << c.log;
    EXPECT_TRUE(stranger.Running()) << c.log;
  }
}

// A build in a real child process, cancelled from this one while its arrays sync.
TEST_F(CancelTest, BuildInAChildProcessIsCancelled) {
  const auto drives = nas.AddDrives(3);
  // Stretches the build so that it is still in its RAID step when the wait below looks at it. The
  // settings are made before the fork, so the child starts with them.
  nas.Mutate([](Json::Value& w) {
    w["settings"]["raid_sync_steps"] = 100000;
    w["settings"]["create_step_pause_ms"] = 5;
  });
  auto list = zelo::test::MakeTextList(zelo::test::DrivePaths(drives));
  // Both processes run this line: the parent gets the child's pid, the child gets 0 and takes the
  // branch below.
  zelo::test::BuilderProcess child(nas, fork());
  if (child.Pid() == 0) {
    CREATE_SPACE_INPUT input = zelo::test::CreationInput(SPACE_REF_STORAGE_POOL, RAID_TYPE_5, list.get());
    std::string path;
    // _exit ends the child without returning into the test runner and without running the
    // destructors of the simulated NAS, which belongs to the parent.
    _exit(Space::Create(input, "", FS_TYPE_DEFAULT, path) ? 0 : 1);
  }
  ASSERT_TRUE(WaitUntil([&] { return SpaceRecord(nas, "/dev/vg1")["step"].asInt() == SPACE_STEP_RAID_BUILD; }));
  // Here the build itself wrote the pid into the record, not the Building helper.
  EXPECT_EQ(SpaceRecord(nas, "/dev/vg1")["pid"].asInt(), child.Pid());
  ASSERT_TRUE(Space(std::string("/dev/vg1")).Cancel());
  const int status = child.Wait();
  // A build that ran to its end would exit with 0 or 1 and fail this check, so it also proves that
  // the cancel came in time.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(Gone("/dev/vg1"));
  EXPECT_TRUE(nas.World()["arrays"].empty());
  // SIGKILL can't be caught, so the child had no chance to release the lock in its own code.
  _storage_lock_state_ state{};
  ASSERT_EQ(ZELOStorageLockGet("/run/space/lock/storage_256", &state), 0);
  EXPECT_EQ(state.unlocked, 1) << "the killed builder's lock went with it";
}

TEST_F(CancelTest, FileSystemMakerByTheDefaultFileSystem) {
  struct Case {
    const char* defaultfs;
    std::string program;  // empty: nothing is stopped
    std::string log;
  };
  // Without a configured default the ext4 maker is the one to stop. For btrfs and xfs nothing is
  // stopped, and of these two only xfs is expected to leave a line in the log.
  const std::vector<Case> cases = {
      {nullptr, "/sbin/mkfs.ext4", ""},
      {"ext3", "/sbin/mkfs.ext3", ""},
      {"btrfs", "", ""},
      {"xfs", "", "unknown fs type: 4"},
  };
  for (const Case& c : cases) {
    nas.ClearLogs();
    nas.WriteFile("/etc.defaults/zeloinfo.conf", c.defaultfs ? std::string("defaultfs=\"") + c.defaultfs + "\"\n" : "");
    IdleProcess ext4({"/sbin/mkfs.ext4", "/dev/md7"});
    IdleProcess ext3({"/sbin/mkfs.ext3", "/dev/md7"});
    Space().CancelMkfs("/dev/md7");
    // The simulated clock makes the cancel's waits instant: the stopped maker's end may come later.
    const auto ended = [](IdleProcess& maker) { return WaitUntil([&] { return !maker.Running(); }, 5); };
    // Each maker is tested one of two ways: the one the case names must end within the wait, the
    // other must still be running. For ext3, this line checks that the ext4 maker runs and the
    // next that the ext3 maker ends; for btrfs both must run.
    EXPECT_EQ(c.program == "/sbin/mkfs.ext4" ? ended(ext4) : ext4.Running(), true) << (c.defaultfs ? c.defaultfs : "none");
    EXPECT_EQ(c.program == "/sbin/mkfs.ext3" ? ended(ext3) : ext3.Running(), true) << (c.defaultfs ? c.defaultfs : "none");
    if (!c.log.empty()) {
      EXPECT_TRUE(nas.LogContains(c.log));
    }
  }
}

TEST_F(CancelTest, MakerThatStaysIsWaitedForAtMost101Times) {
  IdleProcess other({"/sbin/mkfs.ext4", "/dev/md8"});  // another device: not stopped
  zelo::sim::ResetCallCounts();
  Space().CancelMkfs("/dev/md7");
  // The wait is bounded by a count of sleeps, not by real time, so it gives up after the 101st
  // even though a maker is still running.
  EXPECT_EQ(zelo::sim::CallCount("Sleep"), 101);
  EXPECT_TRUE(other.Running());
}

}  // namespace
