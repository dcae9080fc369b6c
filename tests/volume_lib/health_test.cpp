// Volume: the health tests of a volume's file system (a recorded error read by the real
// tune2fs from a real ext4 image, suggested checks, inodes running out).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_lib/space_lib.h"
#include "support/creation_input.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "volume_lib/volume_lib.h"
#include "zelo/fs.h"
#include "zelo/volume_conf.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::Volume;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// Runs argv quietly (no shell); its exit status.
int RunQuietly(const std::vector<std::string>& argv) {
  // execv needs an array of char pointers ending in a null. The entries point into argv's own
  // strings, which outlive the call, and execv does not write to them despite the cast.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  // Just the child takes this branch. It leaves with _exit rather than exit, so a failed execv
  // neither runs the test program's exit handlers nor flushes its copied output buffers a second
  // time.
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit status can equal, so the checks against 0
  // fail for it too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Picks the tune2fs runs out of the simulator's exec events by argv[0]. Programs started through
// RunQuietly leave no such event, so a test may run tune2fs itself and still count just the runs
// made by the code under test.
std::vector<Json::Value> Tune2fsRuns(const SimNas& nas) {
  std::vector<Json::Value> runs;
  for (const Json::Value& e : nas.Events("exec")) {
    if (e["argv"][0].asString() == "/sbin/tune2fs") runs.push_back(e);
  }
  return runs;
}

// A pool with one ext4 volume, made as the platform makes it: a real image behind its device.
class Ext4VolumeTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may rely on device and
  // image being filled. The device is the name the unit uses; image is the path of the same thing
  // on the host, for stat and the real tools.
  void SetUp() override {
    ASSERT_TRUE(Space::Allocate(pool.path, 1024, "/volume1", SPACE_REF_VOLUME, FS_TYPE_EXT4, device));
    image = nas.Path(device);
  }
  // Records file-system errors in the image's superblock, as the kernel does.
  void RecordErrors(int count) const {
    // The -w opens the image for writing and -R runs the one request that follows. The assertion
    // leaves just this helper when it fails, so the calling test goes on with the error count
    // unchanged.
    ASSERT_EQ(RunQuietly({"/sbin/debugfs", "-w", "-R", "ssv error_count " + std::to_string(count), image}), 0);
  }

  // The order of declaration matters: pool is built by calling nas, so nas must be constructed
  // first.
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 0);
  std::string device;
  std::string image;
};

TEST_F(Ext4VolumeTest, VolumeDeviceHoldsASmallSparseExt4Image) {
  struct stat st {};
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 8 << 20);
  // st_blocks counts units of 512 bytes whatever the block size of the host's file system.
  EXPECT_LT(st.st_blocks * 512, st.st_size);  // sparse
  EXPECT_EQ(RunQuietly({"/sbin/tune2fs", "-l", image}), 0);  // a real file system
}

TEST_F(Ext4VolumeTest, RecordedErrorIsFoundAndFlagged) {
  EXPECT_FALSE(Volume::IsFSError(device.c_str(), "/volume1"));  // a clean file system
  EXPECT_TRUE(nas.Events("auto_fsck").empty());
  std::vector<Json::Value> runs = Tune2fsRuns(nas);
  ASSERT_EQ(runs.size(), 1u);
  // The tool is given the image's path on the host although the caller passed the unit's device
  // name. Comparing the whole array also rules out extra arguments.
  EXPECT_EQ(runs[0]["argv"], Json::Value([&] {
              Json::Value argv(Json::arrayValue);
              for (const std::string& arg : {std::string("/sbin/tune2fs"), std::string("-l"), image}) argv.append(arg);
              return argv;
            }()));

  RecordErrors(3);
  EXPECT_TRUE(Volume::IsFSError(device.c_str(), "/volume1"));
  // The check before the error was recorded left no event, so this single one belongs to the
  // second check.
  ASSERT_EQ(nas.Events("auto_fsck").size(), 1u);
  EXPECT_EQ(nas.Events("auto_fsck")[0]["device"], device);
  EXPECT_EQ(zelo::test::VolumeEntry(nas, "/volume1")["fs_error"], true);
}

TEST_F(Ext4VolumeTest, ErrorThatCannotBeFlaggedIsStillReported) {
  RecordErrors(1);
  // With the flagging call failing, the answer must still be true, but fs_error must not appear in
  // the volume's entry.
  nas.FailEvery("FSSetAutoFsck", QLIBC_ERR_IO);
  EXPECT_TRUE(Volume::IsFSError(device.c_str(), "/volume1"));
  EXPECT_TRUE(nas.LogContains("Fail to set auto fsck file: [" + device + "]"));
  EXPECT_FALSE(zelo::test::VolumeEntry(nas, "/volume1").isMember("fs_error"));
}

TEST_F(Ext4VolumeTest, ErrorCountOfZeroIsNoError) {
  // A tool that prints the error line with a zero count (as a cleared superblock may read).
  nas.WriteFile("/sbin/tune2fs", "#!/bin/sh\necho 'Errors behavior:          Continue'\necho 'FS Error count:           0'\n");
  // WriteFile puts a script in the tool's place inside the simulated unit; it needs the execute
  // bit before it can be started.
  ASSERT_EQ(chmod(nas.Path("/sbin/tune2fs").c_str(), 0755), 0);
  EXPECT_FALSE(Volume::IsFSError(device.c_str(), "/volume1"));
  // One run shows that the false answer came from reading the tool's output and not from a refusal
  // to start it.
  EXPECT_EQ(Tune2fsRuns(nas).size(), 1u);
  EXPECT_TRUE(nas.Events("auto_fsck").empty());
}

TEST_F(Ext4VolumeTest, OnlyTheVolumesOwnDeviceIsRead) {
  // The error is recorded first, so a false answer below cannot come from an image without errors.
  // The other paths are a second volume's device, an ordinary file, the right device with shell
  // text behind it and a relative path; each must be turned down before a tool starts.
  RecordErrors(2);
  for (const std::string& other : {std::string("/dev/vg1/volume_2"), std::string("/etc/passwd"),
                                   device + "; rm -rf /", std::string("../") + device}) {
    EXPECT_FALSE(Volume::IsFSError(other.c_str(), "/volume1")) << other;
  }
  EXPECT_FALSE(Volume::IsFSError(device.c_str(), "/volume9"));
  EXPECT_FALSE(Volume::IsFSError(nullptr, "/volume1"));
  EXPECT_TRUE(Tune2fsRuns(nas).empty());
  EXPECT_TRUE(nas.Events("auto_fsck").empty());
  EXPECT_TRUE(nas.LogContains("Refused to read [/etc/passwd]: not the device of volume [/volume1]"));
}

TEST_F(Ext4VolumeTest, ToolThatCannotStartDecidesNothing) {
  RecordErrors(2);
  // The image does hold two errors, but without the tool's output the answer stays false and no
  // check is scheduled. The log names the device, not the image path.
  nas.FailEvery("QLIBCPopenArgv", QLIBC_ERR_IO);
  EXPECT_FALSE(Volume::IsFSError(device.c_str(), "/volume1"));
  EXPECT_TRUE(nas.LogContains("Failed to '/sbin/tune2fs -l " + device + "'"));
  EXPECT_TRUE(nas.Events("auto_fsck").empty());
}

TEST(FsErrorTest, BtrfsVolumeRunsNoTool) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 1);
  EXPECT_FALSE(Volume::IsFSError((pool.path + "/volume_1").c_str(), "/volume1"));
  EXPECT_TRUE(Tune2fsRuns(nas).empty());
}

TEST(FsImageTest, VolumeOnArraysOfItsOwnGetsAnImageToo) {
  SimNas nas;
  zelo::test::TextList drives = zelo::test::MakeDriveList(nas.AddDrives(2));
  ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT input =
      zelo::test::CreationInput(SPACE_REF_VOLUME, RAID_TYPE_1, drives.get());
  std::string path;
  ASSERT_TRUE(Space::Create(input, "/volume1", FS_TYPE_EXT4, path));
  // The device is taken from the volume's entry, because this volume sits on its own arrays and
  // not at a path below a pool.
  const std::string device = zelo::test::VolumeEntry(nas, "/volume1")["device"].asString();
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(RunQuietly({"/sbin/tune2fs", "-l", nas.Path(device)}), 0);
  EXPECT_FALSE(Volume::IsFSError(device.c_str(), "/volume1"));
  EXPECT_EQ(Tune2fsRuns(nas).size(), 1u);
}

TEST(FsImageTest, OnlyExt4VolumesGetAnImage) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 0);
  std::string device;
  ASSERT_TRUE(Space::Allocate(pool.path, 1024, "/volume1", SPACE_REF_VOLUME, FS_TYPE_BTRFS, device));
  EXPECT_FALSE(nas.Exists(device));
  // The same variable receives the second device, so the check on the first one has to come before
  // this call.
  ASSERT_TRUE(Space::Allocate(pool.path, 1024, "/volume2", SPACE_REF_ISCSI, FS_TYPE_EXT4, device));
  EXPECT_FALSE(nas.Exists(device));  // a LUN holds no file system of the unit's
}

// ---- suggested checks ----

class SuggestTest : public ::testing::Test {
 protected:
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 1);
  // Built from pool.path, so it has to stay below pool.
  std::string lv = pool.path + "/volume_1";
};

TEST_F(SuggestTest, PlatformSuggestionsAreReported) {
  EXPECT_FALSE(Volume::IsSuggestFsck("/volume1"));
  EXPECT_FALSE(Volume::IsSuggestScrubbing("/volume1"));
  Json::Value fsck;
  // The two suggestions are kept in different places: the one for fsck in the volume's entry, the
  // one for scrubbing in the space record found by the device path.
  fsck["suggest_fsck"] = true;
  zelo::test::SetVolumeEntry(nas, "/volume1", fsck);
  Json::Value scrub;
  scrub["suggest_scrubbing"] = true;
  nas.SetSpace(lv, scrub);
  EXPECT_TRUE(Volume::IsSuggestFsck("/volume1"));
  EXPECT_TRUE(Volume::IsSuggestScrubbing("/volume1"));
}

TEST_F(SuggestTest, UndecidableSuggestionsAreNo) {
  EXPECT_FALSE(Volume::IsSuggestFsck("/volume9"));
  EXPECT_TRUE(nas.LogContains("Failed to get dev path of volume [/volume9]"));
  EXPECT_FALSE(Volume::IsSuggestScrubbing("/volume9"));
  EXPECT_TRUE(nas.LogContains("Failed to check volume [/volume9] is suggested do scrubbing"));
  // The suggestion is really set here, so the false answer that follows can come just from the
  // failing call.
  Json::Value fsck;
  fsck["suggest_fsck"] = true;
  zelo::test::SetVolumeEntry(nas, "/volume1", fsck);
  nas.FailEvery("ZELOVolumeIsSuggestFsck", QLIBC_ERR_IO);
  EXPECT_FALSE(Volume::IsSuggestFsck("/volume1"));
  EXPECT_TRUE(nas.LogContains("Failed to check volume [/volume1] is suggested fsck"));
  nas.FailEvery("ZELOSpaceInfoGetByReferencePath", QLIBC_ERR_IO);
  EXPECT_FALSE(Volume::IsSuggestScrubbing("/volume1"));
  EXPECT_TRUE(nas.LogContains("Failed to get space info of volume [/volume1]"));
}

// ---- inodes ----

// A file system with 1,000,000 inodes of which 80,000 (8 %) are free.
FS_INFO EightPercentFree() {
  FS_INFO fs{};
  fs.total_inodes = 1000000;
  fs.free_inodes = 80000;
  fs.total_bytes = 1ULL << 30;
  fs.writable = 1;
  return fs;
}

TEST(InodeThresholdTest, SettingDecidesAtEachTest) {
  SimNas nas;
  struct Case {
    const char* setting;  // null: not set
    bool full;            // 8 % free against the threshold in force
    bool warns;
  };
  // The free share is 80,000 / 1,000,000 = 0.08. Against 0.05 that is enough, against 0.2 it is
  // not. Unset, "0" and "junk" all give full without a warning, while "1" and "-0.3" also warn.
  // The second "0.05" shows that nothing of the earlier rows sticks.
  const Case cases[] = {{nullptr, true, false}, {"0", true, false},  {"0.05", false, false},
                        {"0.2", true, false},   {"1", true, true},   {"-0.3", true, true},
                        {"0.05", false, false}, {"junk", true, false}};
  for (const Case& c : cases) {  // one process: each test reads the setting as it is then
    // Without this, the warning from the "1" row would still be found in the rows after it.
    nas.ClearLogs();
    nas.WriteFile("/etc/zeloinfo.conf", c.setting ? std::string("disk_inode_warning_percent=") + c.setting + "\n" : "");
    FS_INFO fs = EightPercentFree();
    EXPECT_EQ(Volume::CheckInodeFullFromFS(&fs), c.full) << (c.setting ? c.setting : "unset");
    EXPECT_EQ(nas.LogContains("Warning: The inode threshold is insignificant"), c.warns) << (c.setting ? c.setting : "unset");
  }
  EXPECT_FALSE(Volume::CheckInodeFullFromFS(nullptr));
}

TEST(InodeThresholdTest, FewInodesLeftIsFullWhateverTheThreshold) {
  SimNas nas;
  nas.WriteFile("/etc/zeloinfo.conf", "disk_inode_warning_percent=0.001\n");
  FS_INFO fs = EightPercentFree();
  // 9,000 of 1,000,000 is 0.9 %, well above the threshold of 0.1 %, so just the absolute count can
  // make this full. The 20,000 below pass both tests.
  fs.free_inodes = 9000;  // fewer than 10,000 left
  EXPECT_TRUE(Volume::CheckInodeFullFromFS(&fs));
  fs.free_inodes = 20000;
  EXPECT_FALSE(Volume::CheckInodeFullFromFS(&fs));
}

}  // namespace
