// The temperature refresh: every listed drive's "temperature" cache file rewritten from its
// sensor by a worker of its own; a drive without a reading, or whose worker dies, keeps its
// file while the others are refreshed, and no worker is left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk_lib/disk_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using zelo::test::SimNas;

namespace {

using DriveList = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;
using Temperatures = std::vector<std::string>;

bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Three drives whose cache files still hold 20 while their sensors read 41, 42 and 43.
struct WarmDrives {
  SimNas nas;
  std::vector<std::string> names = nas.AddDrives(3);
  Disk disk{false, false};

  WarmDrives() {
    nas.Mutate([](Json::Value& w) {
      for (Json::ArrayIndex i = 0; i < 3; ++i) {
        w["drives"][i]["temperature"] = static_cast<int>(41 + i);
        w["drives"][i]["cache"]["temperature"] = 20;
      }
    });
  }
  DriveList Drives() const {
    const unsigned int kinds = DISK_KIND_BAY;
    _tag_disk_info_list_* raw = nullptr;
    EXPECT_GE(DiskInfoEnum(&kinds, &raw), 0);
    return DriveList(raw, &DiskInfoEnumFree);
  }
  // The temperature files of the three drives, as they are after an enumeration.
  Temperatures Files() const {
    (void)Drives();
    Temperatures files;
    for (const std::string& name : names) files.push_back(nas.ReadFile("/run/zelostorage/disks/" + name + "/temperature"));
    return files;
  }
};

TEST(TemperatureRefresh, RewritesEveryDrivesFileFromItsSensor) {
  WarmDrives unit;
  ASSERT_EQ(unit.Files(), (Temperatures{"20", "20", "20"}));

  unit.disk.UpdateTemperature(unit.Drives().get());

  EXPECT_EQ(unit.Files(), (Temperatures{"41", "42", "43"}));
  EXPECT_TRUE(NoChildLeft());
  EXPECT_FALSE(unit.nas.LogContains("Failed to parallel update temperature"));
  unit.nas.AddDrive();
  EXPECT_EQ(unit.Files(), (Temperatures{"41", "42", "43"})) << "a later change of the unit keeps what was written";
}

TEST(TemperatureRefresh, ADriveWhoseWorkerFailsKeepsItsFileAndTheOthersAreRefreshed) {
  struct Case {
    const char* name;
    std::function<void(WarmDrives&)> arrange;  // makes the second drive's worker fail
  };
  const std::vector<Case> cases = {
      {"sensor without a reading",
       [](WarmDrives& u) { u.nas.Mutate([](Json::Value& w) { w["drives"][1]["temperature"] = Json::Value(); }); }},
      {"deactivated drive", [](WarmDrives& u) { u.nas.Mutate([](Json::Value& w) { w["drives"][1]["state"] = "deactivated"; }); }},
      {"file not written",
       [](WarmDrives& u) {
         zelo::test::Fault fault{"ZELODiskUpdateIntValueCacheFile"};
         fault.args["drive"] = u.names[1];
         u.nas.AddFault(fault);
       }},
      {"worker dies at the reading",
       [](WarmDrives& u) {
         zelo::test::Fault fault{"ZELODiskTemperatureGet"};
         fault.args["drive"] = "/dev/" + u.names[1];
         fault.exit = 139;
         u.nas.AddFault(fault);
       }},
  };
  for (const Case& c : cases) {
    WarmDrives unit;
    DriveList drives = unit.Drives();
    c.arrange(unit);

    unit.disk.UpdateTemperature(drives.get());

    EXPECT_EQ(unit.Files(), (Temperatures{"41", "20", "43"})) << c.name;
    EXPECT_TRUE(unit.nas.LogContains("Failed to parallel update temperature")) << c.name;
    EXPECT_TRUE(NoChildLeft()) << c.name;
  }
}

TEST(TemperatureRefresh, NoDrivesRunNoWorkerAndWriteNothing) {
  WarmDrives unit;
  _tag_disk_info_list_ empty{nullptr, nullptr};
  for (_tag_disk_info_list_* list : {static_cast<_tag_disk_info_list_*>(nullptr), &empty}) {
    const long before = zelo::sim::CallCount("QLIBCProcParallelProcess");
    unit.disk.UpdateTemperature(list);
    EXPECT_EQ(zelo::sim::CallCount("QLIBCProcParallelProcess"), before + 1) << "the platform runs zero workers";
  }
  EXPECT_EQ(zelo::sim::CallCount("ZELODiskTemperatureGet"), 0);
  EXPECT_EQ(unit.Files(), (Temperatures{"20", "20", "20"}));
}

// The worker's path is a device path or a bare drive name, as the platform's drive queries take
// either: only a device path loses its "/dev/".
TEST(TemperatureRefresh, AWorkerNamesTheDriveOfAPathWithOrWithoutItsPrefix) {
  WarmDrives unit;
  std::vector<std::string> paths = {"/dev/" + unit.names[0], unit.names[1], "/dev", "/dev/../" + unit.names[2]};
  EXPECT_EQ(Disk::UpdateTempCallback(0, &paths), 0);
  EXPECT_EQ(Disk::UpdateTempCallback(1, &paths), 0);
  EXPECT_EQ(Disk::UpdateTempCallback(2, &paths), -1);
  EXPECT_EQ(Disk::UpdateTempCallback(3, &paths), -1);
  EXPECT_EQ(Disk::UpdateTempCallback(4, &paths), -1) << "past the end of the list";
  EXPECT_EQ(Disk::UpdateTempCallback(0, nullptr), -1);
  EXPECT_EQ(unit.Files(), (Temperatures{"41", "42", "20"}));
}

}  // namespace
