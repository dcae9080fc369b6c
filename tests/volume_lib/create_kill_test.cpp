// A volume creation killed after each platform call of its road (the web-API program, a real
// process ended by the fault table), then one update cycle of the space table: the unit is as
// an uninterrupted creation left it, and the next creation takes the lowest free path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "missing_space/exports.h"
#include "support/demo_requests.h"
#include "support/run_tool.h"
#include "zelo/json_ext.h"

namespace {

constexpr const char* kReserversFile = "/run/zelostorage/volume_path_reservers";
constexpr const char* kHolderFile = "/run/zelostorage/resync_speed_holder";

// One platform call of the road: its name and which of its calls in the process.
struct RoadCall {
  const char* call;
  int nth;
};

// Every platform call, in order, that a volume creation on a storage pool makes (the demo's
// pool reuse_1, a description and an access-time option asked for).
const std::vector<RoadCall> kCreateRoad = {
    {"Volume::ToSpacePath", 1},
    {"fromFile", 1},  // the resync speed's holder
    // the mount path and its reserver
    {"ZELOStorageLockByFile", 1},
    {"fromFile", 2},
    {"ZELOStgCoreResourceAcquire", 1},
    {"ZELOStorageUnLock", 1},
    // the settings still to apply
    {"ZELOStorageLockByFile", 2},
    {"fromFile", 3},
    {"ZELOStorageUnLock", 2},
    // the allocation, with the resync speed held low
    {"ZELOStorageLock", 1},
    {"ZELORAIDResyncSpeedMinimize", 1},
    {"ZELOSpaceAllocatableSizeGet", 1},
    {"ZELOSpaceCreate", 1},
    {"ZELOFSGetFSNameById", 1},
    {"ZELOVolIDParse", 1},
    {"ZELORAIDResyncSpeedUpdate", 1},
    {"ZELOStorageUnLock", 3},
    // the settings
    {"ZELOVolumeConfSet", 1},
    {"ZELOVolumeAtimeOptApply", 1},
    {"ZELOSpaceInfoGet", 1},
    {"fromFile", 4},
    {"ZELOSpaceMetaVolumeDescriptionUpdate", 1},
    // the reservation done with
    {"ZELOStorageLockByFile", 3},
    {"fromFile", 5},
    {"ZELOStorageUnLock", 4},
    {"Volume::ToUISpaceID", 1},
};

const std::vector<std::string> kCreate = {"space_id=reuse_1", "size_mb=1024", "desc=Media", "atime_opt=noatime"};

class VolumeCreateKill : public zelo::test::DemoRequests {
 protected:
  VolumeCreateKill() : DemoRequests("ZELO.Storage.CGI.Volume") {}

  void SetUp() override {
    DemoRequests::SetUp();
    nas.Mutate([](Json::Value& w) {
      w["md_sync_speed"]["min"] = 1000;
      w["md_sync_speed"]["max"] = 200000;
    });
  }

  // The creation in a process of its own; its exit status.
  int CreateInChild() const {
    std::vector<std::string> args{"--exec", "api=ZELO.Storage.CGI.Volume", "version=1", "method=create"};
    args.insert(args.end(), kCreate.begin(), kCreate.end());
    std::string out;
    return zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"), args, out);
  }

  // The mount path of the volume the request made.
  std::string Create() { return Request("create", kCreate, 0)["data"]["vol_path"].asString(); }

  // The lowest "/volume<n>" that no volume or space of the world uses.
  std::string LowestFreePath() const {
    const Json::Value world = nas.World();
    for (int n = 1;; ++n) {
      const std::string path = "/volume" + std::to_string(n);
      bool used = false;
      for (const Json::Value& v : world["volumes"]) used = used || v["path"].asString() == path;
      for (const Json::Value& s : world["spaces"]) used = used || s["ref_path"].asString() == path;
      if (!used) return path;
    }
  }

  // What the volume at mount got: its file system, size, description and access-time option.
  Json::Value Settings(const std::string& mount) const {
    const Json::Value world = nas.World();
    Json::Value settings(Json::objectValue);
    for (const Json::Value& v : world["volumes"]) {
      if (v["path"].asString() != mount) continue;
      settings["fs"] = v["fs"];
      settings["size"] = v["size"];
      settings["atime_apply"] = v["atime_apply"];
      for (const Json::Value& c : world["volume_confs"]) {
        if (c["device"] == v["device"]) settings["atime_opt"] = c["atime_opt"];
      }
    }
    for (const Json::Value& s : world["spaces"]) {
      if (s["ref_path"].asString() == mount) settings["desc"] = s["meta"]["vol_desc"];
    }
    return settings;
  }

  // What nobody may hold once no request runs: the resync speed, paths reserved for no
  // volume, the records of reservers and of the speed's holder, and temporaries of their
  // writers.
  Json::Value Held() const {
    const Json::Value world = nas.World();
    Json::Value held(Json::objectValue);
    held["md_sync_speed"] = world["md_sync_speed"];
    // A volume keeps its path reserved with the platform for as long as it exists.
    Json::Value reserved(Json::arrayValue);
    for (const Json::Value& path : world["reserved_volume_paths"]) {
      if (Settings(path.asString()).empty()) reserved.append(path);
    }
    held["paths_reserved_for_no_volume"] = reserved;
    Json::Value reservers(Json::objectValue);
    if (nas.Exists(kReserversFile)) (void)zelo::fromString(reservers, nas.ReadFile(kReserversFile));
    held["reservers"] = reservers;
    held["speed_holder"] = nas.Exists(kHolderFile);
    Json::Value leftovers(Json::arrayValue);
    for (const auto& entry : std::filesystem::directory_iterator(nas.Path("/run/zelostorage"))) {
      if (entry.path().filename().string().find(".tmp.") != std::string::npos)
        leftovers.append(entry.path().filename().string());
    }
    held["temporaries"] = leftovers;
    return held;
  }

  static Json::Value NothingHeld() {
    Json::Value held(Json::objectValue);
    held["md_sync_speed"]["min"] = 1000;
    held["md_sync_speed"]["max"] = 200000;
    held["paths_reserved_for_no_volume"] = Json::Value(Json::arrayValue);
    held["reservers"] = Json::Value(Json::objectValue);
    held["speed_holder"] = false;
    held["temporaries"] = Json::Value(Json::arrayValue);
    return held;
  }
};

// The road above is the one the creation takes: a call added to it gets its kill too.
TEST_F(VolumeCreateKill, TheRoadListsEveryPlatformCallOfACreation) {
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  const std::string mount = Create();
  unsetenv("ZELO_PLATFORM_TRACE");
  std::map<std::string, int> counts;
  std::vector<std::string> road, traced;
  for (const RoadCall& step : kCreateRoad) road.push_back(std::string(step.call) + " " + std::to_string(step.nth));
  for (const Json::Value& call : nas.Calls()) {
    const std::string name = call["call"].asString();
    traced.push_back(name + " " + std::to_string(++counts[name]));
  }
  EXPECT_EQ(traced, road);
  EXPECT_EQ(Settings(mount)["desc"], "Media");
  EXPECT_EQ(Held(), NothingHeld());
}

class VolumeCreateKilledAfter : public VolumeCreateKill, public ::testing::WithParamInterface<RoadCall> {};

TEST_P(VolumeCreateKilledAfter, OneUpdateCycleLeavesTheUnitAsAnUninterruptedCreation) {
  const RoadCall step = GetParam();
  const std::string lowest = LowestFreePath();
  nas.AddFault({step.call, step.nth, Json::Value(), true, 0, 9});
  ASSERT_EQ(CreateInChild(), 9) << "not killed after " << step.call << " " << step.nth;
  nas.ClearFaults();
  const bool made = !Settings(lowest).empty();

  ZELOSpaceTableUpdateAll();
  EXPECT_EQ(Held(), NothingHeld());

  // The next creation takes the lowest free path: the killed one's when it made no volume.
  const std::string free = LowestFreePath();
  if (!made) {
    EXPECT_EQ(free, lowest);
  }
  const std::string next = Create();
  EXPECT_EQ(next, free);
  EXPECT_EQ(Held(), NothingHeld());
  if (made) {
    EXPECT_EQ(Settings(lowest), Settings(next)) << "the killed creation's volume against the next one's";
  }
}

std::string RoadCallName(const ::testing::TestParamInfo<RoadCall>& info) {
  std::string name = std::string(info.param.call) + "_" + std::to_string(info.param.nth);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, VolumeCreateKilledAfter, ::testing::ValuesIn(kCreateRoad), RoadCallName);

}  // namespace
