// zelowebapi's volume requests on the demo NAS: a volume created on the hybrid-RAID pool,
// grown, unmounted and deleted; hostile values end in a clear error with the unit unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/run_tool.h"

namespace {

class DemoVolumeOps : public zelo::test::DemoRequests {
 protected:
  DemoVolumeOps() : DemoRequests("ZELO.Storage.CGI.Volume") {}
  Json::Value VolumeEntry(const std::string& mount) const {
    const Json::Value world = nas.World();
    for (const Json::Value& v : world["volumes"]) {
      if (v["path"].asString() == mount) return v;
    }
    return Json::Value();
  }
};

TEST_F(DemoVolumeOps, VolumeOnThePoolIsCreatedGrownUnmountedAndDeleted) {
  const Json::Value created = Request("create", {"space_id=reuse_1", "size_mb=2048", "desc=Media", "fs_type=ext4"}, 0);
  const std::string id = created["data"]["space_id"].asString(), mount = created["data"]["vol_path"].asString();
  ASSERT_FALSE(mount.empty()) << created;
  EXPECT_EQ(VolumeEntry(mount)["fs"], "ext4");
  EXPECT_EQ(VolumeEntry(mount)["size"].asUInt64(), 2048ULL << 20);

  EXPECT_TRUE(Request("expand", {"space_id=" + id, "size_mb=4096"}, 0)["success"].asBool());
  EXPECT_EQ(VolumeEntry(mount)["size"].asUInt64(), 4096ULL << 20);

  EXPECT_TRUE(Request("unmount", {"space_ids=[\"" + id + "\"]"}, 0)["success"].asBool());
  EXPECT_FALSE(VolumeEntry(mount)["mounted"].asBool());

  const Json::Value deleted = Request("delete", {"space_ids=[\"" + id + "\"]"}, 0);
  EXPECT_EQ(deleted["data"]["vol_paths"][0].asString(), mount);
  EXPECT_TRUE(VolumeEntry(mount).isNull());
}

// A volume with nothing left to grow into is not reported grown.
TEST_F(DemoVolumeOps, ExpandWithNoRoomLeftIsAnError) {
  const unsigned long long before = VolumeEntry("/volume1")["size"].asUInt64();
  ASSERT_TRUE(Request("expand", {"space_id=volume_1"}, 0)["success"].asBool());  // takes the pool's free room
  const unsigned long long grown = VolumeEntry("/volume1")["size"].asUInt64();
  ASSERT_GT(grown, before);
  const Json::Value unit = nas.UnitState();
  const Json::Value answer = Request("expand", {"space_id=volume_1"}, 1);
  EXPECT_NE(answer["error"]["message"].asString().find("/volume1 has no room to grow"), std::string::npos) << answer;
  EXPECT_EQ(VolumeEntry("/volume1")["size"].asUInt64(), grown);
  EXPECT_EQ(nas.UnitState(), unit);
}

// Only a mounted read-only volume can be made writable: anything else would count a transfer
// that never happened and tell the user it succeeded.
TEST_F(DemoVolumeOps, SetReadWriteNeedsAMountedReadOnlyVolume) {
  const Json::Value unit = nas.UnitState();
  const Json::Value writable = Request("set_rw", {"space_id=volume_1"}, 1);
  EXPECT_EQ(writable["error"]["code"].asInt(), 101);
  EXPECT_NE(writable["error"]["message"].asString().find("/volume1 is not read-only"), std::string::npos) << writable;
  EXPECT_EQ(nas.UnitState(), unit);
  EXPECT_TRUE(nas.Events("notification").empty());

  nas.Mutate([](Json::Value& w) { w["volumes"][0]["read_only"] = true; });
  EXPECT_TRUE(Request("set_rw", {"space_id=volume_1"}, 0)["success"].asBool());
  EXPECT_FALSE(VolumeEntry("/volume1")["read_only"].asBool());
}

// A volume whose SSD cache lost its drives must not grow at all: not even its space.
TEST_F(DemoVolumeOps, ExpandUnderAMissingCacheChangesNothing) {
  nas.Mutate([](Json::Value& w) { w["caches"][0]["missing"] = 1; });  // the cache of /volume1
  const Json::Value unit = nas.UnitState();
  const Json::Value answer = Request("expand", {"space_id=volume_1", "size_mb=4000000"}, 1);
  EXPECT_NE(answer["error"]["message"].asString().find("SSD cache of /volume1"), std::string::npos) << answer;
  EXPECT_EQ(nas.UnitState(), unit);
}

// Growing and making writable are for mounted file systems: an unmounted volume is refused
// with the unit unchanged.
TEST_F(DemoVolumeOps, UnmountedVolumeIsNeitherGrownNorMadeWritable) {
  ASSERT_TRUE(Request("unmount", {"space_ids=[\"volume_2\"]"}, 0)["success"].asBool());
  const Json::Value unit = nas.UnitState();
  for (const char* method : {"expand", "set_rw"}) {
    SCOPED_TRACE(method);
    const Json::Value answer = Request(method, {"space_id=volume_2"}, 1);
    EXPECT_EQ(answer["error"]["code"].asInt(), 101);
    EXPECT_NE(answer["error"]["message"].asString().find("/volume2 is not mounted"), std::string::npos) << answer;
  }
  EXPECT_EQ(nas.UnitState(), unit);
}

// The access-time option reaches a pool's new volume too.
TEST_F(DemoVolumeOps, VolumeOnThePoolGetsItsAccessTimeOption) {
  const Json::Value created = Request("create", {"space_id=reuse_1", "size_mb=1024", "atime_opt=noatime"}, 0);
  const std::string mount = created["data"]["vol_path"].asString();
  ASSERT_FALSE(mount.empty()) << created;
  EXPECT_EQ(VolumeEntry(mount)["atime_apply"], false);  // applied, and off
  EXPECT_EQ(Request("get", {"vol_path=" + mount}, 0)["data"]["volume"]["atime_opt"], "noatime");
}

TEST_F(DemoVolumeOps, HostileValuesChangeNothing) {
  const Json::Value before = nas.UnitState();
  struct Case {
    const char* method;
    std::vector<std::string> params;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"create", {"size_mb=1024"}, "space_id must name a storage pool or an unused RAID array"},
      {"create", {"space_id=volume_1", "size_mb=1024"}, "space_id must name a storage pool or an unused RAID array"},
      {"create", {"space_id=reuse_9", "size_mb=1024"}, "space_id must name a storage pool"},
      {"create", {"space_id=[\"reuse_1\"]", "size_mb=1024"}, "space_id must name a storage pool"},
      {"create", {"space_id=reuse_1"}, "size_mb is needed"},
      {"create", {"space_id=reuse_1", "size_mb=0"}, "size_mb must be a whole number"},
      {"create", {"space_id=reuse_1", "size_mb=\"1024\""}, "size_mb must be a whole number"},
      {"create", {"space_id=reuse_1", "size_mb=99999999999999999999"}, "size_mb must be a whole number"},
      {"create", {"space_id=reuse_1", "size_mb=1024", "fs_type=ntfs"}, "fs_type must be one of"},
      {"create", {"space_id=reuse_1", "size_mb=1024", "atime_opt=7"}, "atime_opt must be one of"},
      {"create", {"space_id=reuse_1", "size_mb=1024", "desc=" + std::string(256, 'x')}, "desc must be a text"},
      {"expand", {"space_id=reuse_1"}, "space_id must name a volume"},
      {"expand", {"space_id=volume_1", "size_mb=1"}, "size_mb must be larger than the volume's"},
      {"set_rw", {"space_id=cache_1"}, "space_id must name a volume"},
      {"unmount", {"space_ids=\"volume_1\""}, "space_ids must be a list of 1 to 64 volume ids"},
      {"unmount", {"space_ids=[]"}, "space_ids must be a list of 1 to 64 volume ids"},
      {"unmount", {"space_ids=[\"volume_1\",\"reuse_1\"]"}, "space_id must name a volume: reuse_1"},
      {"delete", {"space_ids=[\"volume_1\",\"volume_1\"]"}, "space_ids names volume_1 twice"},
      {"delete", {"space_ids=[\"volume_1\"]", "keep=1"}, "keep must be true or false"},
      {"delete", {"space_ids=[\"volume_1\"]", "remove_space=\"yes\""}, "remove_space must be true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + (c.params.empty() ? "" : c.params.back()));
    const Json::Value answer = Request(c.method, c.params, 1);
    EXPECT_EQ(answer["error"]["code"].asInt(), 101);
    EXPECT_NE(answer["error"]["message"].asString().find(c.message), std::string::npos) << answer;
  }
  EXPECT_EQ(nas.UnitState(), before);
}

// A creation killed while its volume was being allocated held the arrays' resync speed low
// and had reserved a mount path: the next creation gives both back, and takes the path itself.
TEST_F(DemoVolumeOps, ACreationKilledHalfWayHoldsNeitherTheResyncSpeedNorItsMountPath) {
  nas.Mutate([](Json::Value& w) {
    w["md_sync_speed"]["min"] = 1000;
    w["md_sync_speed"]["max"] = 200000;
  });
  nas.AddFault({"ZELOSpaceCreate", 1, Json::Value(), false, 0, 9});
  std::string out;
  ASSERT_EQ(zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"),
                                {"--exec", "api=ZELO.Storage.CGI.Volume", "version=1", "method=create",
                                 "space_id=reuse_1", "size_mb=1024"},
                                out),
            9);
  nas.ClearFaults();
  ASSERT_EQ(nas.World()["md_sync_speed"]["max"].asInt(), 1000) << "held low by the killed creation";
  ASSERT_EQ(nas.World()["reserved_volume_paths"].size(), 1u);
  const std::string reserved = nas.World()["reserved_volume_paths"][0].asString();
  ASSERT_TRUE(VolumeEntry(reserved).isNull());

  // A request that allocates nothing (no mount path could be had) still finds the dead holder.
  nas.AddFault({"ZELOStgCoreResourceAcquire", 1, Json::Value(), false, 0x0500, -1});
  Request("create", {"space_id=reuse_1", "size_mb=1024"}, 1);
  nas.ClearFaults();
  const Json::Value speed = nas.World()["md_sync_speed"];
  EXPECT_EQ(speed["max"].asInt(), 200000);
  EXPECT_FALSE(speed.isMember("held_max"));

  const Json::Value created = Request("create", {"space_id=reuse_1", "size_mb=1024"}, 0);
  EXPECT_EQ(created["data"]["vol_path"].asString(), reserved) << "the dead creation's path was given back";
}

// A creation killed after its volume existed but before its settings were written: the next
// creation gives that volume the description and access-time option it was asked for.
TEST_F(DemoVolumeOps, AVolumeLeftWithoutItsSettingsGetsThemOnTheNextCreation) {
  nas.AddFault({"ZELOVolumeConfSet", 1, Json::Value(), false, 0, 9});
  std::string out;
  ASSERT_EQ(zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"),
                                {"--exec", "api=ZELO.Storage.CGI.Volume", "version=1", "method=create",
                                 "space_id=reuse_1", "size_mb=1024", "desc=Media", "atime_opt=noatime"},
                                out),
            9);
  nas.ClearFaults();
  const std::string mount = nas.World()["reserved_volume_paths"][0].asString();
  ASSERT_FALSE(VolumeEntry(mount).isNull()) << "the volume was made";
  EXPECT_NE(Request("get", {"vol_path=" + mount}, 0)["data"]["volume"]["atime_opt"], "noatime");

  Request("create", {"space_id=reuse_1", "size_mb=1024"}, 0);
  EXPECT_EQ(VolumeEntry(mount)["atime_apply"], false);
  EXPECT_EQ(Request("get", {"vol_path=" + mount}, 0)["data"]["volume"]["atime_opt"], "noatime");
  std::string description;
  const Json::Value world = nas.World();
  for (const Json::Value& space : world["spaces"]) {
    if (space["ref_path"].asString() == mount) description = space["meta"]["vol_desc"].asString();
  }
  EXPECT_EQ(description, "Media");
}

// A deletion killed after the volume was gone but before its mount path was released: the
// next creation gets that path back.
TEST_F(DemoVolumeOps, ADeletionKilledHalfWayLeavesNoPathReserved) {
  const Json::Value created = Request("create", {"space_id=reuse_1", "size_mb=1024"}, 0);
  const std::string id = created["data"]["space_id"].asString(), mount = created["data"]["vol_path"].asString();
  nas.AddFault({"ZELOStgCoreResourceRelease", 1, Json::Value(), false, 0, 9});
  std::string out;
  ASSERT_EQ(zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"),
                                {"--exec", "api=ZELO.Storage.CGI.Volume", "version=1", "method=delete",
                                 "space_ids=[\"" + id + "\"]"},
                                out),
            9);
  nas.ClearFaults();
  ASSERT_TRUE(VolumeEntry(mount).isNull()) << "the volume is gone";
  EXPECT_EQ(Request("create", {"space_id=reuse_1", "size_mb=1024"}, 0)["data"]["vol_path"].asString(), mount);
}

}  // namespace
