// Volume creation and deployment against the simulated NAS: the file system and settings a new
// volume gets, the lock around a deployment, the description, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "support/sim_volumes.h"
#include "volume_lib/volume_lib.h"
#include "volume_space_usage/volume_space_usage.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::Volume;
using namespace zelo::test;

namespace {

// The world "volume_confs" entry of a device, or null.
Json::Value ConfOf(const SimNas& nas, const std::string& device) {
  // The loop walks a local copy of the world, so the entry it refers to stays alive until the
  // return copies it out.
  const Json::Value world = nas.World();
  for (const Json::Value& c : world["volume_confs"]) {
    if (c["device"].asString() == device) return c;
  }
  // A device with no entry gives null, which a test can check with isNull(). Indexing it gives
  // null again, so a comparison with an expected setting fails instead of crashing.
  return Json::Value();
}

// Holds one unit with an unused array and a reserved mount path. The members are built in
// declaration order, and both the array and the path need the simulated unit to exist first.
class DeployTest : public ::testing::Test {
 protected:
  bool Deploy(_tag_FSTYPE type = FS_TYPE_EXT4, const std::string& atime = "relatime",
              _tag_VOL_ATTRIBUTE attribute = VOL_ATTRIBUTE_NORMAL) {
    // The record is looked up again on each call, so a test that puts another array into unused
    // deploys that one. The holder is a local and keeps the record until the deployment has
    // returned.
    SpaceInfoHolder record = PlatformSpace(unused.path);
    return Volume::DeployUnusedWithFsType(record.get(), mount.c_str(), type, util, atime, attribute);
  }
  int SpaceRefType() const { return SpaceRecord(nas, unused.path)["ref_type"].asInt(); }

  SimNas nas;
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  StorageUtil util;
  // AcquireUnusedPath hands the path back through its argument, hence the lambda called on the
  // spot. It checks with EXPECT_TRUE because an ASSERT macro returns void and cannot stand in a
  // function that returns a string.
  std::string mount = [] {
    std::string path;
    EXPECT_TRUE(Volume::AcquireUnusedPath(path));
    return path;
  }();
};

TEST_F(DeployTest, UnusedArrayBecomesAnExt4VolumeWithItsSettings) {
  EXPECT_EQ(mount, "/volume1");
  // The directory is there before any deployment: reserving the path is enough to make it.
  EXPECT_TRUE(std::filesystem::is_directory(nas.Path(mount)));
  // Traced is needed here because the order check at the end of the test reads the platform calls
  // from nas.Calls().
  ASSERT_TRUE(Traced([&] { return Deploy(FS_TYPE_EXT4, "noatime"); }));
  const Json::Value space = SpaceRecord(nas, unused.path);
  EXPECT_EQ(space["ref_type"].asInt(), SPACE_REF_VOLUME);
  EXPECT_EQ(space["ref_path"].asString(), mount);
  const Json::Value volume = VolumeEntry(nas, mount);
  EXPECT_EQ(volume["fs"], "ext4");
  EXPECT_EQ(volume["device"].asString(), unused.path);
  // noatime leaves atime_apply false while the configuration holds the option by name; with
  // relatime, as in the next test, the flag is true.
  EXPECT_FALSE(volume["atime_apply"].asBool());
  EXPECT_EQ(ConfOf(nas, unused.path)["atime_opt"], "noatime");
  EXPECT_EQ(volume["attribute"].asString(), "");
  // A real ext4 file system backs the device when the machine can make one.
  if (std::filesystem::exists("/sbin/mkfs.ext4")) {
    EXPECT_TRUE(std::filesystem::exists(nas.Path(unused.path)));
  }
  // Lock 256 covers the deployment only: it is released before the file system is made.
  std::vector<std::string> order;
  // Locks are filtered by kind 256, but an unlock is recorded whatever lock it ends. The exact
  // comparison therefore also fails if some other lock is released anywhere in the deployment.
  for (const Json::Value& call : nas.Calls()) {
    const std::string name = call["call"].asString();
    if (name == "ZELOStorageLock" && call["args"]["kind"] == 256) order.push_back("lock");
    if (name == "ZELOStorageUnLock" || name == "ZELOSpaceUnusedRAIDDeploy" || name == "ZELOVolumeCreate")
      order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"lock", "ZELOSpaceUnusedRAIDDeploy", "ZELOStorageUnLock",
                                             "ZELOVolumeCreate"}));
}

TEST_F(DeployTest, ColdStorageAndRelatimeAreApplied) {
  ASSERT_TRUE(Deploy(FS_TYPE_BTRFS, "relatime", VOL_ATTRIBUTE_COLD_STORAGE));
  const Json::Value volume = VolumeEntry(nas, mount);
  EXPECT_EQ(volume["fs"], "btrfs");
  EXPECT_EQ(volume["attribute"], "cold_storage");
  EXPECT_TRUE(volume["atime_apply"].asBool());
  // A Btrfs volume has its space usage accounted from the start.
  EXPECT_FALSE(nas.LogContains("Failed to enable space usage"));
  // The accounting may become ready only after Deploy has returned, so the test waits for it
  // instead of checking once.
  EXPECT_TRUE(WaitUntil([&] { return ZELO::QMX::STORAGE_MANAGER::VolumeSpaceUsage(mount).isVolumeSpaceUsageReady(); }));
}

// The first three cases fail before the array is deployed and leave its ref_type at
// SPACE_REF_UNUSED. The last two fail on the file system or its attribute, when the array is
// already a volume's space, and the deployment is not rolled back.
TEST_F(DeployTest, RefusalsBeforeTheFileSystemLeaveTheArrayUnused) {
  struct Case {
    const char* name;
    // Runs after the case has its array and its path, so the trouble it sets up meets the
    // deployment and not the preparation.
    std::function<void()> arrange;
    const char* log;
    int refType;  // of the array afterwards: a deployed one stays deployed
  };
  const std::vector<Case> cases = {
      {"no room left on the unit",
       [&] { nas.Mutate([](Json::Value& w) { w["unit"]["allocatable_size"] = static_cast<Json::UInt64>(1); }); },
       "Reach space size limit, abort creating volume", SPACE_REF_UNUSED},
      {"the lock cannot be had", [&] { nas.FailEvery("ZELOStorageLock", 0x2E00); },
       "failed to lock space allocate", SPACE_REF_UNUSED},
      {"the deployment fails", [&] { nas.FailEvery("ZELOSpaceUnusedRAIDDeploy", 0x0500); },
       "failed to deploy unused space [", SPACE_REF_UNUSED},
      {"the file system cannot be made", [&] { nas.FailEvery("ZELOVolumeCreate", 0x0500); },
       "Failed to create file system on ", SPACE_REF_VOLUME},
      {"the cold-storage attribute fails", [&] { nas.FailEvery("QLIBVolumeAttributeSet", 0x0500); },
       "as cold storage volume", SPACE_REF_VOLUME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault left from the case before would end this one too early: the lock is taken before
    // ZELOSpaceUnusedRAIDDeploy, so a lock that still fails would hide the deployment failure of
    // the third case.
    nas.ClearFaults();
    // The first case sets the size to 1. Left there, it would make the later cases stop for lack
    // of room.
    nas.Mutate([](Json::Value& w) { w["unit"].removeMember("allocatable_size"); });
    unused = nas.AddUnusedRaid(2, RAID_TYPE_1);  // each case on an array and path of its own
    ASSERT_TRUE(Volume::AcquireUnusedPath(mount));
    c.arrange();
    // Cold storage is asked for in every case because the last one fails in
    // QLIBVolumeAttributeSet, the call that sets this attribute.
    EXPECT_FALSE(Deploy(FS_TYPE_EXT4, "relatime", VOL_ATTRIBUTE_COLD_STORAGE));
    EXPECT_TRUE(nas.LogContains(c.log));
    // SpaceRefType reads through unused, which now names the array of this case and not the
    // fixture's first one.
    EXPECT_EQ(SpaceRefType(), c.refType);
  }
}

// Once the file system exists, a setting that fails no longer fails the deployment. Both calls are
// made to fail together, and both messages must appear, so the first failure does not keep the
// second setting from being tried.
TEST_F(DeployTest, SettingsAfterTheFileSystemOnlyLog) {
  nas.FailEvery("ZELOVolumeConfSet", 0x0500);
  nas.FailEvery("ZELOVolumeAtimeOptApply", 0x0500);
  EXPECT_TRUE(Deploy());
  EXPECT_TRUE(nas.LogContains("failed to set volume conf [0x0500"));
  EXPECT_TRUE(nas.LogContains("failed to apply volume atime option [0x0500"));
  EXPECT_FALSE(VolumeEntry(nas, mount).isNull());
}

// A space that is a volume but has no file system yet: the pool's child, or the whole space.
class CreateOnSpaceTest : public ::testing::Test {
 protected:
  // Only the entry in "volumes" is dropped. The space keeps its own record, which gives the state
  // these tests start from: a space meant for a volume with nothing mounted.
  void DropFileSystem(const std::string& mountPath) {
    nas.Mutate([&](Json::Value& w) {
      // Built as an array from the start, so dropping the only volume leaves an empty list and not
      // null.
      Json::Value kept(Json::arrayValue);
      for (const Json::Value& v : w["volumes"]) {
        if (v["path"].asString() != mountPath) kept.append(v);
      }
      w["volumes"] = kept;
    });
  }
  // Both texts are set beforehand, so a test can tell which of them the creation replaced, emptied
  // or kept.
  void SetMeta(const std::string& path, const char* desc, const char* volDesc) {
    Json::Value fields;
    fields["meta"]["desc"] = desc;
    fields["meta"]["vol_desc"] = volDesc;
    nas.SetSpace(path, fields);
  }

  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 1);
  // The device path has an underscore that the mount path lacks: "volume_1" under the pool is
  // mounted at "/volume1". It is built from pool and so has to be declared after it.
  std::string lv = pool.path + "/volume_1";
  StorageUtil util;
};

TEST_F(CreateOnSpaceTest, PoolVolumeGetsAFreshDescriptionRecord) {
  DropFileSystem("/volume1");
  SetMeta(lv, "old space text", "old volume text");
  ASSERT_TRUE(Volume::Create(lv, "/volume1", "Media", util));
  const Json::Value volume = VolumeEntry(nas, "/volume1");
  EXPECT_EQ(volume["device"].asString(), lv);
  EXPECT_TRUE(volume["atime_apply"].asBool());
  // This call passes no access-time option, and the volume gets relatime.
  EXPECT_EQ(ConfOf(nas, lv)["atime_opt"], "relatime");
  const Json::Value meta = SpaceRecord(nas, lv)["meta"];
  EXPECT_EQ(meta["vol_desc"], "Media");
  // The old space text is emptied, not kept: for a volume in a pool the whole description record
  // is written anew.
  EXPECT_EQ(meta["desc"], "");
}

TEST_F(CreateOnSpaceTest, OnlyVolumeOfASpaceKeepsTheSpaceDescription) {
  // From here on the device is pool.path itself and not its child lv, so the description in "desc"
  // belongs to the space and has to survive the creation.
  MakeSingleVolumeSpace(nas, pool);
  DropFileSystem("/volume1");
  SetMeta(pool.path, "the space", "old volume text");
  ASSERT_TRUE(Volume::Create(pool.path, "/volume1", "Media", util));
  const Json::Value meta = SpaceRecord(nas, pool.path)["meta"];
  EXPECT_EQ(meta["desc"], "the space");
  EXPECT_EQ(meta["vol_desc"], "Media");
}

// DropFileSystem is left out on purpose here, so the pool's volume is still mounted at the path
// asked for. The refusal must neither remove that volume nor add a second one.
TEST_F(CreateOnSpaceTest, RefusedWhereAFileSystemIsAlreadyMounted) {
  EXPECT_FALSE(Volume::Create(lv, "/volume1", "Media", util));
  EXPECT_TRUE(nas.LogContains("Failed to create file system on " + lv));
  EXPECT_EQ(nas.World()["volumes"].size(), 1u);
}

TEST(CreateOneBayTest, UnknownSpaceIsMadeOnlyOnAOneBayUnit) {
  for (const bool raid : {false, true}) {
    SCOPED_TRACE(raid ? "RAID model" : "one-bay model");
    // Each model needs a unit of its own: the one-bay run comes first and makes /volume1, which
    // would break the check that the RAID run makes none.
    SimNas nas;
    nas.AddDrive();
    nas.Mutate([&](Json::Value& w) { w["support"]["support_raid"] = raid ? 1 : 0; });
    StorageUtil util;
    // The device has no space record on either model. With support_raid at 0 the volume is made
    // all the same; with 1 the call fails, logs the message checked below and leaves no volume.
    EXPECT_EQ(Volume::Create("/dev/nothing", "/volume1", "One", util), !raid);
    EXPECT_EQ(VolumeEntry(nas, "/volume1").isNull(), raid);
    EXPECT_EQ(nas.LogContains("Non 1 bay model should not be here. Can't get space info of [/dev/nothing]"), raid);
  }
}

TEST(SetDescriptionTest, UpdatesOnlyAKnownSpace) {
  SimNas nas;
  const BuiltSpace pool = nas.AddHybridPool(3, 1);
  EXPECT_TRUE(Volume::SetDescription(pool.path + "/volume_1", "Photos"));
  EXPECT_EQ(SpaceRecord(nas, pool.path + "/volume_1")["meta"]["vol_desc"], "Photos");
  // No space of the unit has this path, so the call must fail and log the path it was given.
  EXPECT_FALSE(Volume::SetDescription("/dev/vg9/volume_9", "Photos"));
  EXPECT_TRUE(nas.LogContains("Failed to get space info of volume [/dev/vg9/volume_9]."));
}

TEST(UnusedPathTest, EachReservationGetsItsOwnPathUntilReleased) {
  SimNas nas;
  nas.AddHybridPool(3, 1);
  std::string first, second;
  ASSERT_TRUE(Volume::AcquireUnusedPath(first));
  // No volume exists at /volume2 yet. The reservation alone makes the second call pass over it and
  // return /volume3; /volume1 is taken by the pool's volume.
  ASSERT_TRUE(Volume::AcquireUnusedPath(second));
  EXPECT_EQ(first, "/volume2");
  EXPECT_EQ(second, "/volume3");
  Volume::ReleaseUnusedPath(first);
  EXPECT_EQ(nas.Events("resource_release").back()["key"], "/volume2");
}

}  // namespace

namespace {

class ReadWriteTransferTest : public ::testing::Test {
 protected:
  // Every test starts from a read-only volume and one array member in state 4, which a successful
  // transfer brings back to 1. The member is on drives[1], hence the index 1 given to MemberState.
  void SetUp() override {
    Json::Value readOnly;
    readOnly["read_only"] = true;
    SetVolumeEntry(nas, "/volume1", readOnly);
    nas.SetMemberState(pool.arrays[0], "/dev/" + pool.drives[1] + "5", 4);
  }
  int MemberState(const BuiltSpace& space, int member) const {
    return nas.Array(space.arrays[0])["members"][member]["state"].asInt();
  }
  // Searches the whole event as text, so the tag is found in whichever field it stands. The
  // success and failure tags do not contain each other and cannot be mixed up.
  bool Notified(const std::string& tag) const {
    for (const Json::Value& e : nas.Events("notification")) {
      if (e.toStyledString().find(tag) != std::string::npos) return true;
    }
    return false;
  }

  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 1);
};

TEST_F(ReadWriteTransferTest, ErredMembersAreClearedAndTheVolumeIsWritableAgain) {
  ASSERT_TRUE(Volume::VolumeRWTransfer("/volume1"));
  EXPECT_EQ(MemberState(pool, 1), 1);
  EXPECT_FALSE(VolumeEntry(nas, "/volume1")["read_only"].asBool());
  EXPECT_EQ(ConfOf(nas, pool.path + "/volume_1")["transfer"], 1);  // no configuration yet: the first
  // The volume is writable by now, yet a second transfer succeeds too and is counted: "transfer"
  // goes from 1 to 2.
  ASSERT_TRUE(Volume::VolumeRWTransfer("/volume1"));
  EXPECT_EQ(ConfOf(nas, pool.path + "/volume_1")["transfer"], 2);
  EXPECT_TRUE(Notified("volume_transfer_rw_notify_success"));
  EXPECT_TRUE(nas.Events("ssd_cache_target_block").empty());
}

TEST_F(ReadWriteTransferTest, WriteThroughCacheGoesBackToWriteBackWithItsArraysCleared) {
  const BuiltSpace cache = nas.AddSsdCache(2);
  // The cache is attached with 5 and must end at mode 1. One of its own members is in state 4 as
  // well, so the transfer has to clear the cache's array besides the pool's.
  nas.AttachSsdCache(cache, "/volume1", 5);
  nas.SetMemberState(cache.arrays[0], "/dev/" + cache.drives[0] + "5", 4);
  ASSERT_TRUE(Volume::VolumeRWTransfer("/volume1"));
  EXPECT_EQ(nas.World()["caches"][0]["mode"], 1);
  EXPECT_EQ(MemberState(cache, 0), 1);
  EXPECT_EQ(nas.Events("ssd_cache_target_block").size(), 1u);
}

TEST_F(ReadWriteTransferTest, FailuresEndTheTransferAndAreAnnounced) {
  nas.FailEvery("RAIDDevSysfsSet", 0x0500);
  EXPECT_FALSE(Volume::VolumeRWTransfer("/volume1"));
  EXPECT_TRUE(nas.LogContains("Failed to clear the error state of RAID disks of /volume1"));
  // The volume is still read-only: a transfer that cannot clear the members stops before it makes
  // the volume writable.
  EXPECT_TRUE(VolumeEntry(nas, "/volume1")["read_only"].asBool());
  EXPECT_TRUE(Notified("volume_transfer_rw_notify_fail"));

  // Without this the sysfs fault would still be in force, and the failures below could not be put
  // down to the unknown path and the null pointer.
  nas.ClearFaults();
  EXPECT_FALSE(Volume::VolumeRWTransfer("/volume9"));
  EXPECT_TRUE(nas.LogContains("Failed to get space info of /volume9"));
  EXPECT_FALSE(Volume::VolumeRWTransfer(nullptr));
  EXPECT_TRUE(nas.LogContains("invalid parameter"));
}

}  // namespace

namespace {

TEST(CreateForVirtualEditionTest, OnlyTheVirtualEditionMakesItsVolume) {
  SimNas nas;
  StorageUtil util;
  // The refused call must leave nothing behind, because the same device and mount path are used
  // again for the call that succeeds.
  EXPECT_FALSE(Volume::CreateForVTMQ("/dev/vda3", "/volume1", "Virtual", util));
  EXPECT_TRUE(nas.Events("volume_create").empty());

  nas.Mutate([](Json::Value& w) { w["unit"]["virtual"] = true; });
  nas.WriteFile("/etc.defaults/zeloinfo.conf", "support_btrfs=\"yes\"\n");
  ASSERT_TRUE(Volume::CreateForVTMQ("/dev/vda3", "/volume1", "Virtual", util));
  EXPECT_EQ(VolumeEntry(nas, "/volume1")["fs"], "btrfs");
  // The text lands in "desc" here, whereas Volume::Create puts it in "vol_desc".
  EXPECT_EQ(SpaceRecord(nas, "/dev/vda3")["meta"]["desc"], "Virtual");
  EXPECT_TRUE(ConfOf(nas, "/dev/vda3").isNull()) << "the virtual edition writes no volume configuration";
}

}  // namespace
