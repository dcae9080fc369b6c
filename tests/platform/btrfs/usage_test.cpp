// The stand-in's usage accounting: the kernel's request refuses what a kernel would and moves
// through its states, subvolumes are added only where a Btrfs volume can hold them, the
// "/sbin/btrfs" stand-in lists them as the real tool does, and the calls under it (extended
// attributes, a program's output) fail as theirs do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "support/sim_usage.h"
#include "zelo/btrfs_usage.h"
#include "zelo/qlibc.h"
#include "zelo/sim_usage.h"
#include "zelo/xattr.h"

using zelo::test::AddSubvolume;
using zelo::test::SimNas;

namespace {

// Drives the simulated Btrfs usage request, the subvolume listing, the extended attributes and the
// program pipes, and checks that each fails with the expected error. The fixture prepares /volume1
// for accounting and turns /volume2 into an ext4 volume for the refusals. A test opens a directory
// with Open, which keeps the descriptor until TearDown closes it, and passes it to Send, which
// returns the errno and hands back the answered state. Results are also compared with the
// simulated world, so a refused request can be shown to have changed nothing.
class BtrfsUsagePlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    nas.AddRaidPool(3, RAID_TYPE_5, 2);
    nas.Mutate([](Json::Value& w) { w["volumes"][1]["fs"] = "ext4"; });
    zelo::test::PrepareUsageVolume(nas, "/volume1");
    // /volume2 needs a directory that can be opened, or a request on it would fail with EBADF
    // instead of the ENOTTY that the test looks for.
    ASSERT_TRUE(zelo::sim::MakeMountDirectory("/volume2"));
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }
  int Open(const std::string& systemPath) {
    const int fd = open(nas.Path(systemPath).c_str(), O_RDONLY);
    // ASSERT_GE cannot be used in a function that returns a value, so after a failed open the test
    // goes on with -1.
    EXPECT_GE(fd, 0) << systemPath;
    fds_.push_back(fd);
    return fd;
  }
  // The errno of the command (0 for success) and, on success, the state it answered.
  int Send(int fd, uint64_t command, uint64_t& state, uint8_t type = 0) {
    zelo_btrfs_usage_args args{};
    args.command = command;
    args.type = type;
    // On failure the caller's state keeps its old value, so it may be compared only when 0 is
    // returned.
    if (ZELOKernelIoctl(fd, ZELO_BTRFS_IOC_USAGE, &args) < 0) return errno;
    state = args.state;
    return 0;
  }

  SimNas nas;
  std::vector<int> fds_;
};

TEST_F(BtrfsUsagePlatform, AccountingMovesThroughItsStatesAndRefusesOutOfTurn) {
  const int fd = Open("/volume1");
  // A query can also move the state on. A rescan answers 2, then the queries give 3, 4 and 5 and
  // stay at 5. After disabling, two queries still answer 6 and the third gives 0. Commands out of
  // turn get EINVAL or EBUSY, and the unknown command 7 gets EINVAL.
  struct Step {
    uint64_t command;
    int error;
    uint64_t state;  // answered
  } steps[] = {
      {ZELO_USAGE_CMD_QUERY, 0, 0},   {ZELO_USAGE_CMD_RESCAN, EINVAL, 0},  {ZELO_USAGE_CMD_DISABLE, EINVAL, 0},
      {ZELO_USAGE_CMD_ENABLE, 0, 1},  {ZELO_USAGE_CMD_ENABLE, EBUSY, 1},   {ZELO_USAGE_CMD_QUERY, 0, 1},
      {ZELO_USAGE_CMD_RESCAN, 0, 2},  {ZELO_USAGE_CMD_RESCAN, EBUSY, 2},   {ZELO_USAGE_CMD_QUERY, 0, 3},
      {ZELO_USAGE_CMD_QUERY, 0, 4},   {ZELO_USAGE_CMD_QUERY, 0, 5},        {ZELO_USAGE_CMD_QUERY, 0, 5},
      {ZELO_USAGE_CMD_DISABLE, 0, 6}, {ZELO_USAGE_CMD_DISABLE, EINVAL, 6}, {ZELO_USAGE_CMD_QUERY, 0, 6},
      {ZELO_USAGE_CMD_QUERY, 0, 6},   {ZELO_USAGE_CMD_QUERY, 0, 0},        {7, EINVAL, 0},
  };
  // No step expects 99, so the first query has to write its answer to pass.
  uint64_t state = 99;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    EXPECT_EQ(Send(fd, step.command, state), step.error);
    // The stored state is checked after refused steps too, which shows that a refusal leaves it
    // where it was.
    EXPECT_EQ(zelo::test::Accounting(nas, "/volume1")["state"].asUInt64(), step.state);
    EXPECT_TRUE(step.error != 0 || state == step.state) << state;
  }
}

TEST_F(BtrfsUsagePlatform, RequestReachesOnlyTheSubvolumesOfAMountedBtrfsVolume) {
  AddSubvolume("/volume1", "@iSCSI", 0);
  // Writing a file is what creates the directory around it, here a plain one inside the volume.
  nas.WriteFile("/volume1/plain/file", "");
  nas.WriteFile("/etc/x/file", "");
  uint64_t state = 0;
  EXPECT_EQ(Send(Open("/volume1/@iSCSI"), ZELO_USAGE_CMD_SET_TYPE, state, 20), 0);
  EXPECT_EQ(zelo::test::SubvolumeType(nas, "/volume1", "@iSCSI"), 20);
  EXPECT_EQ(Send(Open("/volume1/plain"), ZELO_USAGE_CMD_SET_TYPE, state, 20), EINVAL) << "not a subvolume";
  EXPECT_EQ(Send(Open("/volume2"), ZELO_USAGE_CMD_QUERY, state), ENOTTY) << "ext4";
  EXPECT_EQ(Send(Open("/etc/x"), ZELO_USAGE_CMD_QUERY, state), ENOTTY) << "no volume";
  EXPECT_EQ(Send(-1, ZELO_USAGE_CMD_QUERY, state), EBADF);
  zelo_btrfs_usage_args args{};
  EXPECT_EQ(ZELOKernelIoctl(Open("/volume1"), 0x5401, &args), -1);
  EXPECT_EQ(errno, ENOTTY) << "another request";
  nas.Mutate([](Json::Value& w) { w["volumes"][0]["read_only"] = true; });
  // Accounting is off here, so a rescan or disable would normally give EINVAL. EROFS shows that
  // the read-only check comes before the check of the state.
  for (uint64_t command : {ZELO_USAGE_CMD_ENABLE, ZELO_USAGE_CMD_RESCAN, ZELO_USAGE_CMD_DISABLE})
    EXPECT_EQ(Send(Open("/volume1"), command, state), EROFS) << "read-only, command " << command;
  EXPECT_EQ(Send(Open("/volume1/@iSCSI"), ZELO_USAGE_CMD_SET_TYPE, state, 1), EROFS) << "read-only";
  // The refused request carried type 1, and the subvolume still has the 20 set before.
  EXPECT_EQ(zelo::test::SubvolumeType(nas, "/volume1", "@iSCSI"), 20);
  EXPECT_EQ(Send(Open("/volume1"), ZELO_USAGE_CMD_QUERY, state), 0) << "read-only, a query";
  nas.Mutate([](Json::Value& w) { w["volumes"][0]["mounted"] = false; });
  EXPECT_EQ(Send(Open("/volume1"), ZELO_USAGE_CMD_QUERY, state), ENOTTY) << "unmounted";
}

TEST_F(BtrfsUsagePlatform, SubvolumesAreListedAsTheRealToolListsThem) {
  EXPECT_EQ(AddSubvolume("/volume1", "@iSCSI", 0), 256);
  EXPECT_EQ(AddSubvolume("/volume1", "@iSCSI/LUN_1", 10), 257);
  EXPECT_EQ(AddSubvolume("/volume1", "photos", 5), 258);
  // Each path is malformed except the last, which is refused because photos already exists.
  for (const char* refused : {"", "/abs", "a/", "a//b", "../x", "a/./b", "photos"}) {
    EXPECT_EQ(zelo::sim::AddSubvolume("/volume1", refused, 0), -1) << "'" << refused << "'";
  }
  EXPECT_EQ(zelo::sim::AddSubvolume("/volume2", "x", 0), -1) << "ext4";
  EXPECT_EQ(zelo::sim::AddSubvolume("/volume9", "x", 0), -1) << "no such volume";
  // The sizes 0, 10 and 5 add up to 15, so the refused subvolumes used no space.
  EXPECT_EQ(nas.World()["volumes"][0]["used"].asUInt64(), 15u);

  std::string out;
  EXPECT_EQ(zelo::test::RunTool(nas.Path("/sbin/btrfs"), {"subvolume", "list", nas.Path("/volume1")}, out), 0);
  // The top level is the id of the parent: 256 for LUN_1, which lies in @iSCSI, and 5 for
  // subvolumes directly under the volume.
  EXPECT_EQ(out,
            "ID 256 gen 7 top level 5 path @iSCSI\n"
            "ID 257 gen 8 top level 256 path @iSCSI/LUN_1\n"
            "ID 258 gen 9 top level 5 path photos\n");
  // Three ways to fail with the same exit status: a volume that is not Btrfs, a subcommand other
  // than list, and a missing path.
  for (std::vector<std::string> args : {std::vector<std::string>{"subvolume", "list", nas.Path("/volume2")},
                                        {"subvolume", "show", "/volume1"},
                                        {"subvolume", "list"}}) {
    out.clear();
    EXPECT_EQ(zelo::test::RunTool(nas.Path("/sbin/btrfs"), args, out), 1) << args.back();
  }
}

TEST_F(BtrfsUsagePlatform, AttributesAndProgramOutputFailAsTheSystemCallsDo) {
  char value[4] = {};
  EXPECT_EQ(ZELOEAXattrGet("/volume1", "zelo.vsu_version", value, sizeof(value)), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(ZELOEAXattrSet("/volume1", "zelo.vsu_version", "12345", 5, 0), 0);
  // The stored value has five bytes and the buffer four, so the read fails with ERANGE rather than
  // returning a cut value.
  EXPECT_EQ(ZELOEAXattrGet("/volume1", "zelo.vsu_version", value, sizeof(value)), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(ZELOEAXattrSet("/volume1", "user.other", "1", 1, 0), -1);
  EXPECT_EQ(errno, EOPNOTSUPP) << "only the platform's own names";
  EXPECT_EQ(ZELOEAXattrSet("/volume9", "zelo.vsu_version", "1", 1, 0), -1);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(QLIBCPopen("w", "/sbin/btrfs", "subvolume", "list", "/volume1", nullptr), nullptr);
  // A program that fails still gives a stream; the failure shows only when the stream is closed.
  FILE* listing = QLIBCPopen("r", "/sbin/btrfs", "subvolume", "show", nullptr);
  ASSERT_NE(listing, nullptr);
  // This is the exit status itself, not the raw wait status of the C library's pclose, where an
  // exit with 1 usually reads as 256.
  EXPECT_EQ(QLIBCPclose(listing), 1) << "the program's exit status";
  EXPECT_EQ(nas.Events("exec").back()["status"].asInt(), 1);
  EXPECT_EQ(QLIBCPclose(listing), -1) << "a stream it no longer knows";
}

}  // namespace
