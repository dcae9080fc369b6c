// A drive deactivation killed after each platform call of its road, on a pool member and on a
// hot spare, then asked again or left to the space table's update cycle: once the platform has
// taken the drive out of service the unit ends as an uninterrupted deactivation leaves it, and
// a kill before that leaves the drive in service for the cycle and deactivated by the retry.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "disk_lib/disk_lib.h"
#include "missing_space/missing_space.h"
#include "space_lib/dump_fixture.h"
#include "spare_lib/spare_lib.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Spare;
using zelo::test::SimNas;

extern "C" void ZELOSpaceTableUpdateAll(void);

namespace {

enum class Role { kPoolMember, kHotSpare };
enum class NextStep { kRetry, kUpdateCycle };

// A RAID 5 pool of four drives, known to the space table, with a fifth drive as its standby
// hot spare; the drive to deactivate is a member of the pool or the spare.
struct Unit {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  std::string spare = nas.AddDrive();
  std::string drive;

  explicit Unit(Role role) {
    nas.AddHotSpare(spare, {pool.path});
    ZELOSpaceTableUpdateAll();
    drive = "/dev/" + (role == Role::kPoolMember ? pool.drives[1] : spare);
  }

  std::string DriveState() const {
    const Json::Value world = nas.World();  // kept: the loop reads into it
    for (const Json::Value& d : world["drives"])
      if ("/dev/" + d["name"].asString() == drive) return d["state"].asString();
    return "";
  }

  // What users and the unit see of a deactivation, read by a fresh process: the status of a
  // pool is kept for a while by the process that read it.
  Json::Value Outcome() const {
    const std::string file = nas.Root() + "/outcome.json";
    const pid_t pid = fork();
    if (pid == 0) _exit(zelo::toFile(OutcomeHere(), file) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    Json::Value outcome;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && zelo::fromFile(outcome, file));
    return outcome;
  }

  // The drives' states and the arrays, the configured and listed spares, the pool's entry in
  // the space table and its status, the system-log entries naming the drive; and no record
  // left behind.
  Json::Value OutcomeHere() const {
    const Json::Value world = nas.World();
    Json::Value out;
    for (const Json::Value& d : world["drives"]) out["drives"][d["name"].asString()] = d["state"];
    for (const Json::Value& a : world["arrays"]) out["arrays"][a["name"].asString()] = a["members"];
    out["hot_spares"] = world["hot_spares"];
    Json::Value listed(Json::arrayValue);
    EXPECT_TRUE(Spare::DumpSpares(listed));
    out["spare_list"] = listed;
    Json::Value table;
    zelo::fromFile(table, nas.Path(MissingSpace::kTableFile));
    for (const Json::Value& entry : table)
      if (entry["uuid"].asString() == pool.uuid) out["table"] = entry;
    const Json::Value dump = zelo::test::DumpOf(SPACE_REF_STORAGE_POOL, pool.path, false);
    for (const char* key : {"space_status", "disk_failure_number", "missing_drives", "disks"}) out["pool"][key] = dump[key];
    int entries = 0;
    for (const Json::Value& e : nas.Events("log"))
      entries += e["category"] == "disk" && e["id"] == 99 && e["texts"][4].asString() == drive;
    out["log_entries"] = entries;
    out["records_left"] = nas.Exists(std::string("/var/lib/space/drive_deactivation/") + drive.substr(5));
    return out;
  }
};

// The exit status of a child process that deactivates the drive: 0 deactivated, 1 refused, 9
// ended by the fault table. With trace, the child's platform calls are traced.
int DeactivateInChild(const std::string& drive, bool trace = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (trace) setenv("ZELO_PLATFORM_TRACE", "1", 1);
    zelo::sim::ResetCallCounts();
    _exit(Disk::DiskDeactivate(drive) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each platform call of an uninterrupted deactivation, as the fault-table entry that ends the
// process once that call has done its work.
std::vector<zelo::test::Fault> KillPoints(Role role) {
  Unit unit(role);
  EXPECT_EQ(DeactivateInChild(unit.drive, true), 0);
  std::vector<zelo::test::Fault> points;
  std::map<std::string, int> seen;
  for (const Json::Value& call : unit.nas.Calls()) {
    const std::string name = call["call"].asString();
    points.push_back({.call = name, .nth = ++seen[name], .after = true, .exit = 9});
  }
  return points;
}

Json::Value UninterruptedOutcome(Role role) {
  Unit unit(role);
  EXPECT_EQ(DeactivateInChild(unit.drive), 0);
  ZELOSpaceTableUpdateAll();
  return unit.Outcome();
}

Json::Value UntouchedOutcome(Role role) {
  Unit unit(role);
  ZELOSpaceTableUpdateAll();
  return unit.Outcome();
}

class KilledDeactivation : public testing::TestWithParam<std::tuple<Role, NextStep>> {};

TEST_P(KilledDeactivation, EndsAsAnUninterruptedOneOnceThePlatformTookTheDrive) {
  const auto [role, next] = GetParam();
  const Json::Value deactivated = UninterruptedOutcome(role);
  const Json::Value untouched = UntouchedOutcome(role);
  ASSERT_NE(deactivated, untouched);
  const std::vector<zelo::test::Fault> points = KillPoints(role);
  ASSERT_FALSE(points.empty());
  int afterThePlatformStep = 0;
  for (const zelo::test::Fault& point : points) {
    SCOPED_TRACE("killed after " + point.call + " #" + std::to_string(point.nth));
    Unit unit(role);
    unit.nas.AddFault(point);
    // The lock calls end no process after their effect: such a deactivation runs to its end.
    const int status = DeactivateInChild(unit.drive);
    ASSERT_TRUE(status == 9 || (status == 0 && point.call.find("Lock") != std::string::npos)) << status;
    unit.nas.ClearFaults();
    const bool platformDone = unit.DriveState() == "deactivated";
    afterThePlatformStep += platformDone;
    if (next == NextStep::kRetry) {
      EXPECT_TRUE(Disk::DiskDeactivate(unit.drive)) << "the retry answers success";
      ZELOSpaceTableUpdateAll();
      EXPECT_EQ(unit.Outcome(), deactivated);
    } else {
      ZELOSpaceTableUpdateAll();
      EXPECT_EQ(unit.Outcome(), platformDone ? deactivated : untouched);
    }
    if (HasFailure()) {
      for (const zelo::test::LogLine& line : unit.nas.Logs()) std::printf("  log: %s\n", line.message.c_str());
      return;  // one explained failure says more than a hundred
    }
  }
  EXPECT_GT(afterThePlatformStep, 0) << "kills after the platform's step were tried";
}

INSTANTIATE_TEST_SUITE_P(DiskDeactivate, KilledDeactivation,
                         testing::Combine(testing::Values(Role::kPoolMember, Role::kHotSpare),
                                          testing::Values(NextStep::kRetry, NextStep::kUpdateCycle)),
                         [](const testing::TestParamInfo<KilledDeactivation::ParamType>& param) {
                           return std::string(std::get<0>(param.param) == Role::kPoolMember ? "PoolMember" : "HotSpare") +
                                  (std::get<1>(param.param) == NextStep::kRetry ? "ThenRetry" : "ThenUpdateCycle");
                         });

}  // namespace
