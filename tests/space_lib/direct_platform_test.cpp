// Stand-in rules of the direct space calls that the library's operations do not reach on their
// own: what a caller's progress callback sees while a call runs, and refusals of inputs the
// library never builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/space_direct.h"

namespace zelo::test {
namespace {

// What one progress callback saw: the step and arrays it was given, and the task the space was
// acting on at that moment.
struct Report {
  int step;
  std::vector<std::string> devices;
  int actingTask;
};
// The progress callback is a plain function pointer that gets nothing but the report, so the test
// passes its vector and space through these two globals.
std::vector<Report>* gReports = nullptr;
const _space_info_* gSpace = nullptr;

// Copies the names out of the report, then asks the platform for the acting task while the repair
// call is still running. Both globals must be set before a call that reports here.
int Observe(const _space_create_progress_* report) {
  Report seen{report->step, {}, 0};
  for (int i = 0; i < QLIBCSzListCount(report->drives); ++i)
    seen.devices.emplace_back(QLIBCSzListGet(report->drives, i));
  _space_building_task_ task = SPACE_TASK_NONE;
  ZELOSpaceIsActing(gSpace, &task);
  seen.actingTask = task;
  gReports->push_back(seen);
  return 0;
}

TEST(DirectPlatformCalls, ASpaceReadsAsBuildingWhileItsRebuildTakesItsSteps) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  TextList drives = MakeDriveList({nas.AddDrive()});
  nas.SetMemberState("md2", "/dev/sdc5", RAID_DISK_FAILED);
  // Two sync steps instead of the default three, hence the two reports expected below.
  nas.Mutate([](Json::Value& w) { w["settings"]["raid_sync_steps"] = 2; });
  SpaceInfoHolder space = PlatformSpace(pool.path);
  std::vector<Report> reports;
  gReports = &reports;
  gSpace = space.get();
  _space_add_disk_input_ input{};
  input.space = space.get();
  input.disks = drives.get();
  input.progress = Observe;
  ASSERT_EQ(ZELOSpaceRepair(&input), 0);
  ASSERT_EQ(reports.size(), 2u);
  for (const Report& r : reports) {
    EXPECT_EQ(r.step, SPACE_STEP_WAITING);
    EXPECT_EQ(r.devices, std::vector<std::string>{"/dev/md2"});
    EXPECT_EQ(r.actingTask, SPACE_TASK_REPAIR);
  }
  // The space reads as idle as soon as the call has returned; a null task pointer is accepted when
  // only the answer matters.
  EXPECT_EQ(ZELOSpaceIsActing(space.get(), nullptr), 0);
  // The vector is a local of this test, so the pointer is cleared before it dangles.
  gReports = nullptr;
}

TEST(DirectPlatformCalls, RefusesWhatNoRealUnitTakes) {
  SimNas nas;
  BuiltSpace raid10 = nas.AddRaidPool(4, RAID_TYPE_10);
  // The RAID 10 pool took sda to sdd, so this one gets sde to sdg; the replacement cases use sdf,
  // its middle member.
  BuiltSpace raid5 = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::vector<std::string> fresh = nas.AddDrives(2);
  SpaceInfoHolder ten = PlatformSpace(raid10.path), five = PlatformSpace(raid5.path);
  TextList one = MakeDriveList({fresh[0]}), two = MakeDriveList(fresh);
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  // Fills the platform's input directly, which allows combinations the library does not build.
  // snprintf cuts an overlong name to fit and keeps it terminated.
  auto input = [](const _space_info_* space, QLIBSZLIST* disks, const char* replaced = "") {
    _space_add_disk_input_ in{};
    in.space = space;
    in.disks = disks;
    std::snprintf(in.replaced_disk, sizeof(in.replaced_disk), "%s", replaced);
    return in;
  };
  // Each call makes its input as a local and passes its address, so nothing is shared between
  // cases except the unit itself.
  const std::vector<Case> cases = {
      {"RAID 10 grown by one drive",
       [&] {
         auto in = input(ten.get(), one.get());
         return ZELOSpaceExpand(&in);
       }},
      {"a replacement by two drives",
       [&] {
         auto in = input(five.get(), two.get(), "/dev/sdf");
         return ZELOSpaceDiskReplace(&in);
       }},
      {"a replaced partition instead of a drive",
       [&] {
         auto in = input(five.get(), one.get(), "/dev/sdf5");
         return ZELOSpaceDiskReplace(&in);
       }},
      {"more members than the unit's arrays hold",
       [&] {
         // The limit equals the array's present three members, so one more drive exceeds it. It
         // stays set for the cases that follow.
         nas.Mutate([](Json::Value& w) { w["unit"]["max_raid_disks"] = 3; });
         auto in = input(five.get(), one.get());
         return ZELOSpaceExpand(&in);
       }},
      {"an unknown action",
       [&] {
         auto in = input(five.get(), one.get());
         return ZELOSpaceExpandUnfinishedZQV(&in, static_cast<_tag_enum_space_zqv_action_>(7));
       }},
  };
  const Json::Value before = nas.UnitState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), -1);
    // Read straight after the call, before another library call can replace the error.
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
    EXPECT_EQ(nas.UnitState(), before);
  }
}

}  // namespace
}  // namespace zelo::test
