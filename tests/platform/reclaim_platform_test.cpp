// The stand-in calls under space reclamation refuse what a real unit refuses: pid files of any
// other form, processes that are gone, subvolume queries of volumes that are not Btrfs or of
// kinds it does not model, directories where a file stands.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/sim_nas.h"
#include "support/sim_reclaim.h"
#include "zelo/btrfs.h"
#include "zelo/fs.h"
#include "zelo/qlibc.h"

using zelo::test::SimNas;

// Checks the small system calls that reclamation builds on: reading a pid file, looking up a
// process, listing deleted subvolumes and making directories. Each test sets accepted input beside
// refused input and reads the error right after a failing call, from errno for pid files and from
// QLIBCErrGet for the others.
TEST(ReclaimPlatformTest, PidFileIsANumberAndNothingElse) {
  SimNas nas;
  struct Case {
    const char* text;
    int pid;
  };
  // Blanks around the number are accepted, text or a second number after it is not. 99999999999
  // does not fit an int and fails. "-1" is a valid number that looks like a failure, so the return
  // value alone cannot tell them apart.
  for (const Case& c : {Case{"123\n", 123}, Case{"  77 \n", 77}, Case{"-1", -1}, Case{"0", 0}, Case{"12ab", -1},
                        Case{"", -1}, Case{"99999999999", -1}, Case{"1 2", -1}}) {
    nas.WriteFile("/run/x.pid", c.text);
    EXPECT_EQ(QLIBCReadPidFile("/run/x.pid"), c.pid) << c.text;
  }
  // Written again so that errno comes from this text and not from the last case of the loop.
  nas.WriteFile("/run/x.pid", "12ab");
  ASSERT_EQ(QLIBCReadPidFile("/run/x.pid"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(QLIBCReadPidFile("/run/none.pid"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ReclaimPlatformTest, ProcessRecordsAreOfLiveProcessesOnly) {
  SimNas nas;
  QLIBCPROC* record = nullptr;
  ASSERT_EQ(QLIBCProcGetByPid(getpid(), &record), 0);
  EXPECT_EQ(record->pid, getpid());
  EXPECT_EQ(record->ppid, getppid());
  QLIBCProcFree(record);
  const pid_t zombie = fork();
  // The child ends at once but stays a zombie until the waitpid below. Reaping it earlier would
  // test a pid that no longer exists at all.
  if (zombie == 0) _exit(0);
  // Right after the fork the child may still be running, so the lookup is repeated until it fails.
  zelo::test::WaitUntil([&] {
    const bool gone = QLIBCProcGetByPid(zombie, &record) != 0;
    QLIBCProcFree(record);
    // Cleared so that the next round cannot free the same record twice.
    record = nullptr;
    return gone;
  }, 5);
  EXPECT_EQ(QLIBCProcGetByPid(zombie, &record), -1) << "a zombie is no process";
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  waitpid(zombie, nullptr, 0);
  EXPECT_EQ(QLIBCProcGetByPid(0, &record), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
}

TEST(ReclaimPlatformTest, SubvolumeListsAndUuidsAreOfMountedBtrfsVolumes) {
  SimNas nas;
  nas.AddHybridPool(4, 2);
  zelo::test::SetDeletedSubvolumes(nas, "/volume1", 2);
  zelo::test::SetVolumeField(nas, "/volume2", "fs", "ext4");
  QLIBSZLIST* list = QLIBCSzListAlloc(1);
  EXPECT_EQ(ZELOBtrfsListSubvolEx("/volume1", 0, BTRFS_SUBVOL_DELETED | BTRFS_SUBVOL_UNCLEANED, &list), 2);
  EXPECT_EQ(QLIBCSzListCount(list), 2);
  struct Case {
    const char* path;
    int parent, kinds, error;
  };
  // The first two cases fail because of the volume. The last two use the good volume and change
  // one argument each: kinds 8, then parent 5.
  for (const Case& c : {Case{"/volume2", 0, 24, QLIBC_ERR_BAD_PARAMETERS}, Case{"/volume9", 0, 24, QLIBC_ERR_NOT_FOUND},
                        Case{"/volume1", 0, 8, QLIBC_ERR_NOT_SUPPORTED}, Case{"/volume1", 5, 24, QLIBC_ERR_NOT_SUPPORTED}}) {
    EXPECT_EQ(ZELOBtrfsListSubvolEx(c.path, c.parent, c.kinds, &list), -1) << c.path << " " << c.kinds;
    EXPECT_EQ(QLIBCErrGet(), c.error) << c.path << " " << c.kinds;
  }
  QLIBCSzListFree(list);
  char uuid[40] = {};
  EXPECT_EQ(ZELOFSGetBTRFSUuid("/volume1", uuid, sizeof(uuid)), 0);
  EXPECT_EQ(std::string(uuid).size(), 36u);
  // The uuid has 36 characters and needs a 37th byte for the terminator.
  EXPECT_EQ(ZELOFSGetBTRFSUuid("/volume1", uuid, 36), -1) << "no room for it";
  EXPECT_EQ(ZELOFSGetBTRFSUuid("/volume2", uuid, sizeof(uuid)), -1);
  EXPECT_EQ(ZELOGetFSType("/volume2", 0), FS_TYPE_EXT4);
  EXPECT_EQ(ZELOGetFSType("/volume9", 0), -1);
}

TEST(ReclaimPlatformTest, DirectoriesAreMadeWithTheirParentsUnlessAFileStandsThere) {
  SimNas nas;
  std::string created;
  ASSERT_EQ(ZELOFSMkdirP("/var/lib/space/a/b", created, 1, -1, -1, 0755), 0);
  // /var/lib/space was there already, so the topmost new directory is reported, not the full path.
  EXPECT_EQ(created, "/var/lib/space/a") << "the first directory it made";
  EXPECT_TRUE(nas.Exists("/var/lib/space/a/b"));
  ASSERT_EQ(ZELOFSMkdirP("/var/lib/space/a/b", created, 1, -1, -1, 0755), 0);
  // The text from the first call is cleared, so a caller that removes what was created does not
  // act on an old path.
  EXPECT_EQ(created, "") << "it existed";
  EXPECT_EQ(ZELOFSMkdirP("/x/y", created, 0, -1, -1, 0755), -1) << "no parents without the flag";
  // A file in the place of a parent directory makes the call fail even with the parents flag set.
  nas.WriteFile("/run/file", "");
  EXPECT_EQ(ZELOFSMkdirP("/run/file/dir", created, 1, -1, -1, 0755), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_IO);
  EXPECT_EQ(ZELOFSMkdirP("relative", created, 1, -1, -1, 0755), -1);
}
