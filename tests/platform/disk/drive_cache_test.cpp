// Stand-in drive enumeration, per-drive cache files, partition numbers and md lookups.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/sim_nas.h"
#include "zelo/disk.h"
#include "zelo/partition.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

using zelo::test::SimNas;

namespace {

// Checks the simulated drives as callers see them: listed by kind, read through cache files, split
// into drive and partition, and grouped into arrays. The cache files under /run/zelostorage/disks
// are derived from the simulated world, so most cache tests change the world and then read a value
// through CachedValue or look at the file itself. Some changes are made in a forked child, which
// leaves the parent to notice them by itself. Enumerate returns the single entry "failed" on an
// error, so that it differs from an empty list.
std::vector<std::string> Enumerate(unsigned int kinds) {
  _tag_disk_info_list_* list = nullptr;
  std::vector<std::string> names;
  if (DiskInfoEnum(&kinds, &list) < 0) return {"failed"};
  for (auto* node = list; node; node = node->next) names.emplace_back(node->disk->dev_path);
  DiskInfoEnumFree(list);
  return names;
}

// Another process changes the world and reads no drive cache itself; true when it did.
bool ChangeInAnotherProcess(const std::function<void(Json::Value&)>& change) {
  const pid_t child = fork();
  if (child == 0) {
    zelo::sim::MutateWorld(change);
    // _exit ends the child without running exit handlers or writing out buffered output inherited
    // from the parent a second time.
    _exit(0);
  }
  int status = -1;
  // Waiting for the child means that its change is complete before the parent reads again.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One change covers three cases: a new serial, a new cache entry and a drive that is gone, as the
// resize keeps just the first.
void RenewFirstDrive(Json::Value& w) {
  w["drives"][0]["serial"] = "NEW1";
  w["drives"][0]["cache"]["firm"] = "FW2";
  w["drives"].resize(1);  // sdb unplugged
}

std::string CachedValue(const char* drive, const char* key) {
  char text[32] = {0};
  // Either result is copied into the returned string before the local buffer goes away.
  return ZELODiskCacheGet(drive, key, text, sizeof(text)) == 0 ? text : "(none)";
}

}  // namespace

TEST(SimDriveCache, FilesFollowAWorldChangeOfAnotherProcess) {
  SimNas nas;
  nas.AddDrives(2);
  // These reads create the files for the old world first, so the later checks show that old files
  // are replaced and removed.
  ASSERT_EQ(CachedValue("/dev/sda", "serial"), "SIM1000");
  ASSERT_EQ(CachedValue("/dev/sdb", "serial"), "SIM1001");
  ASSERT_TRUE(ChangeInAnotherProcess(RenewFirstDrive));
  EXPECT_EQ(CachedValue("/dev/sda", "serial"), "NEW1");
  EXPECT_EQ(nas.ReadFile("/run/zelostorage/disks/sda/serial"), "NEW1");
  EXPECT_EQ(CachedValue("/dev/sda", "firm"), "FW2");
  EXPECT_EQ(CachedValue("/dev/sdb", "serial"), "(none)");
  EXPECT_FALSE(nas.Exists("/run/zelostorage/disks/sdb"));
}

// A call that loaded the world before another process changed it neither reads nor writes
// the drive files of its older world: they are the platform's, and follow the newest one.
TEST(SimDriveCache, ACallOnAnOlderWorldReadsTheFilesOfTheNewest) {
  SimNas nas;
  nas.AddDrives(2);
  {
    zelo::sim::CallScope outer("Outer");  // its nested calls keep the world it loaded now
    // The outer call has now loaded the old world and keeps it while the child changes the stored
    // one.
    ASSERT_EQ(zelo::sim::World()["drives"][0]["serial"].asString(), "SIM1000");
    ASSERT_TRUE(ChangeInAnotherProcess(RenewFirstDrive));
    // The nested read must give the new serial, although the scope around it still holds a world
    // with SIM1000.
    EXPECT_EQ(CachedValue("/dev/sda", "serial"), "NEW1");
    EXPECT_FALSE(nas.Exists("/run/zelostorage/disks/sdb"));
  }
  // Checked again after the scope has closed, since its end must not write the old serial back.
  EXPECT_EQ(nas.ReadFile("/run/zelostorage/disks/sda/serial"), "NEW1");
  EXPECT_EQ(CachedValue("/dev/sda", "firm"), "FW2");
}

TEST(SimDriveCache, FilesFollowTheWorldDrives) {
  SimNas nas;
  nas.AddDrives(2);
  nas.Mutate([](Json::Value& w) {
    w["drives"][1]["cache"]["firm"] = "FW1";
    // A null entry in the cache part suppresses the file, though the drive itself still has a
    // serial.
    w["drives"][1]["cache"]["serial"] = Json::Value();  // no serial file
  });
  char text[32] = {0};
  ASSERT_EQ(ZELODiskCacheGet("/dev/sda", "serial", text, sizeof(text)), 0);
  EXPECT_STREQ(text, "SIM1000");
  EXPECT_EQ(nas.ReadFile("/run/zelostorage/disks/sda/serial"), "SIM1000");  // no line feed
  EXPECT_EQ(ZELODiskCacheGet("/dev/sdb", "serial", text, sizeof(text)), -1);
  ASSERT_EQ(ZELODiskCacheGet("/dev/sdb", "firm", text, sizeof(text)), 0);
  EXPECT_STREQ(text, "FW1");
  // The file this key points to exists and was read just above, so the refusal is due to the key
  // and not to a missing file.
  EXPECT_EQ(ZELODiskCacheGet("/dev/sda", "../sdb/firm", text, sizeof(text)), -1);
  nas.Mutate([](Json::Value& w) { w["drives"].resize(1); });  // sdb unplugged
  EXPECT_EQ(ZELODiskCacheGet("/dev/sdb", "firm", text, sizeof(text)), -1);
  EXPECT_FALSE(nas.Exists("/run/zelostorage/disks/sdb"));
}

TEST(SimDriveCache, EnumerationSelectsDriveKinds) {
  SimNas nas;
  nas.AddDrives(2);
  zelo::test::DriveSpec ebox;
  ebox.unit = 1;
  nas.AddDrive(ebox);                                                     // sdc
  nas.AddDrive();                                                         // sdd
  // Index 3 is sdd, the last drive added. Its port takes it out of the bay list below, while the
  // wider mask still finds it.
  nas.Mutate([](Json::Value& w) { w["drives"][3]["port"] = DISK_PORT_CACHE_CARD; });
  EXPECT_EQ(Enumerate(DISK_KIND_BAY), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
  EXPECT_EQ(Enumerate(DISK_KIND_EBOX), std::vector<std::string>{"/dev/sdc"});
  EXPECT_EQ(Enumerate(0xA3), (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}));
  _tag_disk_id_ id{};
  char text[32] = {0};
  ASSERT_EQ(DiskPathParse("/dev/sdc3", &id), 0);
  ASSERT_EQ(DiskIdToString(&id, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "1-3");
}

TEST(SimPartitions, NumbersAndPaths) {
  SimNas nas;
  nas.AddDrives(1);
  nas.Mutate([](Json::Value& w) {
    Json::Value nvme;
    // The NVMe drive has to be in the world, because a partition path is built only for a drive
    // that exists there.
    nvme["name"] = "nvme0n1";
    nvme["slot"] = 9;
    w["drives"].append(nvme);
  });
  struct Case {
    const char* path;
    int number;
    const char* drive;
  };
  // Zero means the whole drive and -1 a path that cannot be used. For sda5 without /dev/ the
  // number is refused, yet the suffix can still be removed to give sda.
  for (const Case& c : {Case{"/dev/sda5", 5, "/dev/sda"}, Case{"/dev/sda", 0, "/dev/sda"},
                        Case{"/dev/nvme0n1p3", 3, "/dev/nvme0n1"}, Case{"/dev/nvme0n1", 0, "/dev/nvme0n1"},
                        Case{"sda5", -1, "sda"}, Case{"", -1, nullptr}}) {
    EXPECT_EQ(ZELOStorageDiskPartitionNumGet(c.path), c.number) << c.path;
    char drive[64] = {0};
    if (c.drive) {
      ASSERT_EQ(DiskPartitionNumRemove(c.path, drive, sizeof(drive)), 0) << c.path;
      EXPECT_STREQ(drive, c.drive);
    } else {
      EXPECT_EQ(DiskPartitionNumRemove(c.path, drive, sizeof(drive)), -1);
    }
  }
  char path[64] = {0};
  ASSERT_EQ(ZELODiskDevicePartitionPathGet("/dev/sda", 5, path, sizeof(path)), 0);
  EXPECT_STREQ(path, "/dev/sda5");
  ASSERT_EQ(ZELODiskDevicePartitionPathGet("/dev/nvme0n1", 5, path, sizeof(path)), 0);
  // A drive name that ends in a digit gets a "p" before the number; without it, partition 5 would
  // read as nvme0n15.
  EXPECT_STREQ(path, "/dev/nvme0n1p5");
  EXPECT_EQ(ZELODiskDevicePartitionPathGet("/dev/sdz", 5, path, sizeof(path)), -1);   // no such drive
  EXPECT_EQ(ZELODiskDevicePartitionPathGet("/dev/sda1", 5, path, sizeof(path)), -1);  // not a drive
  EXPECT_EQ(ZELODiskDevicePartitionPathGet("", 5, path, sizeof(path)), -1);
  // Zero stands for the whole drive, so it is no valid partition number here.
  EXPECT_EQ(ZELODiskDevicePartitionPathGet("/dev/sda", 0, path, sizeof(path)), -1);
}

TEST(SimRaid, ArrayByDeviceAndItsUuid) {
  SimNas nas;
  auto pool = nas.AddHybridPool(3);
  const std::string md = "/dev/" + pool.arrays[0];
  _tag_raid_info_* record = nullptr;
  ASSERT_EQ(RAIDInfoGet(md.c_str(), &record), 1);
  EXPECT_EQ(std::string(record->md_path), md);
  EXPECT_EQ(RAIDDiskCount(record->members, RAID_DISK_NORMAL), 3);
  RAIDInfoFree(record);
  // An unknown array is not an error here but a count of 0. The variable still holds the freed
  // address, so the null below shows that the call reset it.
  EXPECT_EQ(RAIDInfoGet("/dev/md9", &record), 0);
  EXPECT_EQ(record, nullptr);
  char uuid[64] = {0};
  EXPECT_GT(RAIDUUIDGet(md.c_str(), uuid, sizeof(uuid)), 0);
  // Unlike the lookup of the record, the lookup of the UUID treats an unknown array as a failure.
  EXPECT_EQ(RAIDUUIDGet("/dev/md9", uuid, sizeof(uuid)), -1);
}

// Files of a drive the world did not change are not read again at a world change, yet a file
// removed from under the platform comes back with the next change of any drive.
TEST(SimDriveCache, AChangeOfOneDriveRestoresTheRemovedFilesOfAnother) {
  SimNas nas;
  nas.AddDrives(2);
  ASSERT_EQ(CachedValue("/dev/sdb", "serial"), "SIM1001");
  // The file is removed directly on disk, so the world has no trace of it and sdb itself counts as
  // unchanged.
  ASSERT_EQ(unlink(nas.Path("/run/zelostorage/disks/sdb/serial").c_str()), 0);
  nas.Mutate([](Json::Value& w) { w["drives"][0]["serial"] = "NEW1"; });
  EXPECT_EQ(CachedValue("/dev/sda", "serial"), "NEW1");
  EXPECT_EQ(CachedValue("/dev/sdb", "serial"), "SIM1001");
  std::filesystem::remove_all(nas.Path("/run/zelostorage/disks/sdb"));
  // The serial must differ from NEW1, or this would not be a change and nothing would prompt the
  // files to be restored.
  nas.Mutate([](Json::Value& w) { w["drives"][0]["serial"] = "NEW2"; });
  EXPECT_EQ(CachedValue("/dev/sdb", "serial"), "SIM1001") << "its whole directory";
}
