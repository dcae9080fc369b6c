// The checks around an add-drive task: crashed space, drive registration, drives in use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "operation_target/operation_target.h"
#include "support/sim_nas.h"
#include "task/task_runner.h"
#include "zelo/sim.h"

using zelo::test::PoolSpec;
using zelo::test::SimNas;

namespace {

// Tests build this fixture, a simulated NAS holding one hybrid pool of three drives and two free
// ones, then hand the space and a drive list to the pre-action. The pre-action fills a target
// handle passed by reference, and a forked process probes from outside whether a drive is still
// held. A filled handle has to go to the post-action, which lets the drives go, even when the
// pre-action itself returned false.
struct Fixture {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3);
  std::vector<std::string> fresh = nas.AddDrives(2);  // sdd, sde
  std::shared_ptr<SpaceInfoEntity> space = std::make_shared<SpaceInfoEntity>(pool.uuid);

  std::shared_ptr<DiskEntityArray> Drives(const std::vector<std::string>& names) const {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back("/dev/" + n);
    return std::make_shared<DiskEntityArray>(paths);
  }
};

// Whether another process could register the drive now.
bool OtherProcessCanRegister(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    TargetInfoWrapper* handle = nullptr;
    // _exit ends the child without running destructors or exit handlers, so the simulated NAS
    // inherited through fork is torn down only by the parent.
    _exit(ZELOStgOperationTargetRegisterDisk(&handle, path.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(AddDiskRunnerPreAction, RegistersFreeDrivesUntilThePostAction) {
  Fixture f;
  TargetInfoWrapper* targets = nullptr;
  ASSERT_TRUE(SpaceTaskRunnerUtils::AddDiskRunnerPreAction(f.space, f.Drives(f.fresh), targets));
  EXPECT_NE(targets, nullptr);
  EXPECT_FALSE(OtherProcessCanRegister("/dev/sdd"));
  SpaceTaskRunnerUtils::AddDiskRunnerPostAction(targets);
  EXPECT_EQ(targets, nullptr);
  EXPECT_TRUE(OtherProcessCanRegister("/dev/sdd"));
  SpaceTaskRunnerUtils::AddDiskRunnerPostAction(targets);  // a null handle is a no-op
}

TEST(AddDiskRunnerPreAction, DrivesOfTheSpaceNeedNoInUseTest) {
  Fixture f;
  TargetInfoWrapper* targets = nullptr;
  // Building the fixture may make platform calls too, so the counters start again here and the
  // zero below covers the pre-action alone.
  zelo::sim::ResetCallCounts();
  EXPECT_TRUE(SpaceTaskRunnerUtils::AddDiskRunnerPreAction(f.space, f.Drives(f.pool.drives), targets));
  EXPECT_EQ(zelo::sim::CallCount("ZELOStorageIsDiskIdle"), 0);
  SpaceTaskRunnerUtils::AddDiskRunnerPostAction(targets);
}

TEST(AddDiskRunnerPreAction, CrashedSpaceFailsBeforeAnyRegistration) {
  Fixture f;
  // Two of the three members failing is enough for the pool to be reported as crashed.
  f.nas.FailMembers(f.pool.path, 2);
  TargetInfoWrapper* targets = nullptr;
  zelo::sim::ResetCallCounts();
  EXPECT_FALSE(SpaceTaskRunnerUtils::AddDiskRunnerPreAction(f.space, f.Drives(f.fresh), targets));
  EXPECT_EQ(targets, nullptr);
  EXPECT_TRUE(f.nas.LogContains("task/task_runner.cpp:"));
  EXPECT_TRUE(f.nas.LogContains("space [" + f.pool.path + "] is crashed"));
  EXPECT_TRUE(OtherProcessCanRegister("/dev/sdd"));
}

TEST(AddDiskRunnerPreAction, DriveUsedByAnotherSpaceFailsAndStaysRegisteredForThePostRun) {
  Fixture f;
  PoolSpec other;
  // Only sde is taken; sdd stays free, so one used drive in the list fails the whole request.
  other.useDrives = {"sde"};
  other.level = RAID_TYPE_1;
  f.nas.AddPool(other);
  TargetInfoWrapper* targets = nullptr;
  EXPECT_FALSE(SpaceTaskRunnerUtils::AddDiskRunnerPreAction(f.space, f.Drives(f.fresh), targets));
  EXPECT_TRUE(f.nas.LogContains("space operation failed, disk is already used."));
  // Registration comes before the in-use test, so this failure leaves a live handle that the
  // caller still has to pass to the post-action.
  EXPECT_NE(targets, nullptr);
  SpaceTaskRunnerUtils::AddDiskRunnerPostAction(targets);
  EXPECT_TRUE(OtherProcessCanRegister("/dev/sdd"));
}

TEST(AddDiskRunnerPreAction, ADriveHeldByAnotherRunnerIsRefused) {
  Fixture f;
  TargetInfoWrapper* held = nullptr;
  ASSERT_EQ(ZELOStgOperationTargetRegisterDisk(&held, "/dev/sde"), 0);
  pid_t pid = fork();
  if (pid == 0) {
    TargetInfoWrapper* targets = nullptr;
    // The parent holds only sde, yet the request for sdd and sde must fail as a whole; status 1
    // reports the refusal.
    _exit(SpaceTaskRunnerUtils::AddDiskRunnerPreAction(f.space, f.Drives(f.fresh), targets) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(f.nas.LogContains("failed to register disk list"));
  ZELOStgOperationTargetRelease(&held);
}

TEST(AddDiskRunnerPreAction, NoDriveListIsNothingToCheck) {
  Fixture f;
  TargetInfoWrapper* targets = nullptr;
  EXPECT_TRUE(SpaceTaskRunnerUtils::AddDiskRunnerPreAction(f.space, std::make_shared<DiskEntityArray>(), targets));
  EXPECT_EQ(targets, nullptr);
}
