// What the management interface may offer for a space: the "can_do" abilities by the kind and
// state of the space, the operations on its layers, data scrubbing, TRIM and whether an
// operation stops the space's services.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"
#include "zelo/sim_bays.h"
#include "zelo/sim_states.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

namespace {

// The expected documents are written by hand: a typo in one must fail, not compare as null.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  // A parse error is recorded but doesn't end the test, and the text in the message shows which
  // document is at fault.
  EXPECT_TRUE(zelo::fromString(value, text)) << text;
  return value;
}

// The space path of the volume mounted at mount.
std::string VolumeSpace(const SimNas& nas, const std::string& mount) {
  const Json::Value world = nas.World();
  for (const Json::Value& s : world["spaces"])
    if (s["ref_path"].asString() == mount) return s["path"].asString();
  // With no volume at that mount point the result is an empty path, and no failure is recorded
  // here.
  return std::string();
}

// Asks for the abilities of one space and returns them in an object that starts empty, so "{}"
// means that nothing is offered. The platform's record is a temporary that lives until the end of
// the statement, long enough for the pointer passed from it.
Json::Value CanDoOf(const std::string& path) {
  Space space;
  Json::Value canDo(Json::objectValue);
  space.ToJsonSpaceCanDo(canDo, PlatformSpace(path).get());
  return canDo;
}

void SetArraySync(SimNas& nas, const std::string& array, const char* action) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& a : w["arrays"]) {
      // An array name that matches nothing changes nothing and reports nothing, so callers pass a
      // name taken from the pool they built.
      if (a["name"].asString() != array) continue;
      a["sync"]["action"] = action;
      a["sync"]["steps"] = 4;
      // Three of four steps are left, so the sync is a quarter done: begun, but not finished.
      a["sync"]["steps_left"] = 3;
    }
  });
}

}  // namespace

// Each case builds a unit, asks about one path and compares the whole answer. An ability not named
// in the expected document must therefore be absent from the answer; one reported as false or 0
// would fail the case.
TEST(SpaceAbilities, EachAbilityIsOfferedOnlyWhereTheSpaceAllowsIt) {
  struct Case {
    const char* name;
    std::function<std::string(SimNas&)> setup;  // the space path to ask about
    const char* expected;
  };
  const Case cases[] = {
      {"healthy RAID 5 pool with a free drive",
       [](SimNas& nas) {
         // This free drive is what the counts of 1 under "expand_by_disk" and "to_raid6" refer to.
         nas.AddDrive();
         return nas.AddRaidPool(3, RAID_TYPE_5).path;
       },
       R"({"delete": true, "disk_replace": true, "expand_by_disk": 1, "migrate": {"to_raid6": 1}})"},
      {"the same on the virtual edition",
       [](SimNas& nas) {
         nas.AddDrive();
         // The setup is otherwise that of the case before, and the only ability lost is "delete".
         nas.Mutate([](Json::Value& w) { w["unit"]["virtual"] = true; });
         return nas.AddRaidPool(3, RAID_TYPE_5).path;
       },
       R"({"disk_replace": true, "expand_by_disk": 1, "migrate": {"to_raid6": 1}})"},
      {"cross-unit RAID allowed by the settings, space being expanded",
       [](SimNas& nas) {
         nas.WriteFile("/etc/zeloinfo.conf", "supportraidcross=\"yes\"\n");
         const std::string path = nas.AddRaidPool(3, RAID_TYPE_5).path;
         // The build is begun after the pool exists and is still under way when the question is
         // asked, so not even "delete" is offered beside "raid_cross".
         zelo::sim::BeginBuild(path);
         return path;
       },
       R"({"raid_cross": true})"},
      {"pool resyncing in the background",
       [](SimNas& nas) {
         nas.AddDrive();
         const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
         // The first case has the same pool and free drive, so the resync alone takes away
         // replacing, expanding and migrating. Deleting stays possible.
         SetArraySync(nas, pool.arrays[0], "resync");
         return pool.path;
       },
       R"({"delete": true})"},
      {"degraded pool after a drive was pulled",
       [](SimNas& nas) {
         nas.AddDrive();
         const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
         // RAID 5 survives the loss of one drive, so the pool is degraded rather than crashed, and
         // the free drive gives the repair count of 1.
         nas.PullDrive(pool.drives[2]);
         return pool.path;
       },
       R"({"delete": true, "repair": 1})"},
      {"crashed pool",
       [](SimNas& nas) {
         const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
         // Two of three drives are gone, more than RAID 5 can lose. Repair is no longer offered,
         // only deletion.
         nas.PullDrive(pool.drives[1]);
         nas.PullDrive(pool.drives[2]);
         return pool.path;
       },
       R"({"delete": true})"},
      {"volume carved out of a pool",
       [](SimNas& nas) { return VolumeSpace(nas, nas.AddRaidPool(3, RAID_TYPE_5).volumes[0]); },
       R"({"delete": true})"},
      {"volume of a crashed pool",
       [](SimNas& nas) {
         // The same loss as in the crashed pool above, but asked about the volume: the pool can
         // still be deleted, while its volume offers nothing.
         const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
         nas.PullDrive(pool.drives[1]);
         nas.PullDrive(pool.drives[2]);
         return VolumeSpace(nas, pool.volumes[0]);
       },
       R"({})"},
      {"pool whose volume went read-only",
       [](SimNas& nas) {
         nas.AddDrive();
         // The status engine keeps a volume's status for a few seconds by its path: this
         // volume gets a path no case before used.
         nas.AddRaidPool(2, RAID_TYPE_1);
         const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
         // A free drive is there, as in the first case, yet expanding and migrating are gone. The
         // state of the volume limits what its pool may do.
         zelo::sim::SetVolumeReadOnly(pool.volumes[0]);
         return pool.path;
       },
       R"({"delete": true, "disk_replace": true})"},
      {"pool on expansion-unit drives",
       [](SimNas& nas) {
         zelo::test::PoolSpec spec;
         spec.devType = SPACE_DEV_RAID;
         spec.drives = 2;
         spec.level = RAID_TYPE_1;
         zelo::test::DriveSpec ebox;
         ebox.unit = 1;
         // The pool is built on the two drives just added to unit 1, so the number asked for must
         // match "spec.drives".
         spec.useDrives = nas.AddDrives(2, ebox);
         const std::string path = nas.AddPool(spec).path;
         // The container is set on the space itself as well. This is the one case that expects
         // "eject".
         nas.SetSpace(path, Parse(R"({"container": 4})"));
         return path;
       },
       R"({"delete": true, "eject": true, "disk_replace": true})"},
      {"two-drive mirror with a free drive migrates instead of growing",
       [](SimNas& nas) {
         // With two drives in the mirror, the free one is counted under "to_raid5", and
         // "expand_by_disk" is absent.
         nas.AddDrive();
         return nas.AddRaidPool(2, RAID_TYPE_1).path;
       },
       R"({"delete": true, "disk_replace": true, "migrate": {"to_raid5": 1}})"},
      {"basic space with a free drive",
       [](SimNas& nas) {
         // The one free drive is counted under both "add_mirror" and "to_raid1", as either could
         // use it.
         nas.AddDrive();
         return nas.AddBasicSpace().path;
       },
       R"({"delete": true, "migrate": {"add_mirror": 1, "to_raid1": 1}})"},
      {"hybrid-RAID pool left with an unfinished expansion",
       [](SimNas& nas) {
         const std::string path = nas.AddHybridPool(3).path;
         // The shift gives 1,099,511,627,776. The ULL suffix is needed because a plain int is too
         // narrow to be shifted by 40.
         zelo::sim::LeaveExpansionUnfinished(path, 1ULL << 40);
         return path;
       },
       R"({"delete": true, "disk_replace": true,
           "expand_unfinished_zqv": {"hotspare_repair": true, "add_disk": true, "migrate_to_zqv2": 1}})"},
      {"an answer without counts shows zero, not the count of the question before",
       [](SimNas& nas) {
         nas.AddDrive();
         nas.AddDrive();
         const std::string path = nas.AddRaidPool(3, RAID_TYPE_5).path;
         // This answer has a result but no count, so "convert_zqv_to_pool" must show 0. The other
         // counts in the document are 2 and 1, so a number left over from another question would
         // be seen.
         nas.SetSpace(path, Parse(R"({"can_do": {"26": {"result": 1}}})"));
         return path;
       },
       R"({"delete": true, "disk_replace": true, "expand_by_disk": 2, "convert_zqv_to_pool": 0,
           "migrate": {"to_raid6": 1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unit is new for each case, but the volume status kept by path, mentioned above, can
    // outlast it. A case that changes a volume's status needs a path that earlier cases did not
    // use.
    SimNas nas;
    const std::string path = c.setup(nas);
    EXPECT_EQ(CanDoOf(path), Parse(c.expected));
  }
}

TEST(SpaceAbilities, NullSpaceWritesNothing) {
  SimNas nas;
  Space space;
  Json::Value canDo(Json::objectValue);
  space.ToJsonSpaceCanDo(canDo, nullptr);
  // The object passed in must come back as it was, still an empty object and not null.
  EXPECT_EQ(canDo, Json::Value(Json::objectValue));
  EXPECT_TRUE(nas.LogContains("bad parameters"));
}

TEST(SpaceAbilities, LayerOperationsOfAVolumeWithAndWithoutItsCache) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 2);
  const BuiltSpace cache = nas.AddSsdCache(2);
  // Only the first volume gets the cache. The second stays without one, for comparison on the same
  // pool.
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  const auto vspace = [](const std::string& path) {
    Space space;
    Json::Value out(Json::objectValue);
    space.ToJsonVSpaceCanDo(out, PlatformSpace(path).get());
    return out;
  };
  // Kept as text because it is joined into the JSON below, which has no hexadecimal numbers:
  // 0xD900 is 13 * 4096 + 9 * 256 = 55552.
  const char* notSupported = "55552";  // 0xD900
  const std::string cached = std::string(R"({
    "flashcache": {"apply":  {"can_do": false, "errCode": )") + notSupported + R"(, "stopService": false},
                   "remove": {"can_do": true, "errCode": 0, "stopService": false},
                   "resize": {"can_do": true, "errCode": 0, "stopService": false}},
    "snapshot": {"resize": {"can_do": true, "errCode": 0, "stopService": false}},
    "drbd": {"resize": {"can_do": false, "errCode": )" + notSupported + R"(, "stopService": false}}})";
  EXPECT_EQ(vspace(VolumeSpace(nas, pool.volumes[0])), Parse(cached));
  const Json::Value plain = vspace(VolumeSpace(nas, pool.volumes[1]));
  // The reverse of the cached volume: a cache can be applied where there is none, and there is
  // nothing to remove.
  EXPECT_EQ(plain["flashcache"]["apply"]["can_do"], true);
  EXPECT_EQ(plain["flashcache"]["remove"]["can_do"], false);

  // A question that fails (neither yes nor no) still gives its object, with no error code.
  nas.FailEvery("ZELOVSpaceCanDo", 0x0500);
  // The code of the failed call, 0x0500, is not passed on: "errCode" stays 0, unlike a plain
  // refusal, which carries its reason. One text serves for all five questions.
  const char* no = R"({"can_do": false, "errCode": 0, "stopService": false})";
  const std::string failed = std::string(R"({"flashcache": {"apply": )") + no + R"(, "remove": )" + no +
                             R"(, "resize": )" + no + R"(}, "snapshot": {"resize": )" + no +
                             R"(}, "drbd": {"resize": )" + no + "}}";
  // The same volume could apply a cache a moment ago, so the false now comes from the failing
  // call.
  EXPECT_EQ(vspace(VolumeSpace(nas, pool.volumes[1])), Parse(failed));
}

TEST(SpaceAbilities, DataScrubbingAnswersCopyThePlatformsRuling) {
  SimNas nas;
  const BuiltSpace redundant = nas.AddRaidPool(3, RAID_TYPE_5);
  // RAID 0 keeps no redundant data, so the platform refuses scrubbing and its reason is copied
  // into the answer.
  const BuiltSpace stripe = nas.AddRaidPool(2, RAID_TYPE_0);
  const auto scrubbing = [](const std::string& path) {
    Space space;
    Json::Value out(Json::objectValue);
    space.ToJsonSpaceScrubbing(out, PlatformSpace(path).get());
    return out;
  };
  EXPECT_EQ(scrubbing(redundant.path), Parse(R"({"can_do_schedule": true, "can_do_manual": true, "reason": ""})"));
  EXPECT_EQ(scrubbing(stripe.path),
            Parse(R"({"can_do_schedule": false, "can_do_manual": false, "reason": "not_redundant"})"));
  nas.FailEvery("ZELOSpaceCanDoDataScrubbing", 0x0500);
  // Here a failed question leaves the object empty, while the layer operations above still write
  // an entry for each one.
  EXPECT_EQ(scrubbing(redundant.path), Json::Value(Json::objectValue));
}

TEST(SpaceAbilities, TrimSupportSettingAndSchedule) {
  // Gives the local date without leading zeros. tm_year counts from 1900 and tm_mon from 0, so
  // 127, 0 and 2 become "2027/1/2".
  const auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900) + "/" + std::to_string(local.tm_mon + 1) + "/" +
           std::to_string(local.tm_mday);
  };
  struct Case {
    const char* name;
    int support;                      // the platform's TRIM support type of the volume
    const char* setting;              // world "trim" of the pool; null for none
    bool epochVault;                  // the package directory is there
    // A function rather than a value, so that a document holding today's date is made when the
    // answer is compared and not when the table is built.
    std::function<Json::Value()> expected;
  };
  const Case cases[] = {
      {"no TRIM", 1, nullptr, false, [] { return Parse(R"({"support": "not support"})"); }},
      {"no TRIM whatever the package", 1, nullptr, true, [] { return Parse(R"({"support": "not support"})"); }},
      {"unknown support goes on with the setting", 0, nullptr, false,
       [&] {
         // With no setting stored for the pool, the answer is switched off but still has a full
         // default schedule, covering all seven days.
         Json::Value v = Parse(R"({"support": "not support", "enable": 0, "schedule": {"date_type": 0, "repeat": 0,
            "hour": 0, "min": 0, "repeat_hour": 0, "last_work_hour": 0, "week_name": "0,1,2,3,4,5,6"}})");
         // The default schedule starts on the current day, so its date can't be written into the
         // text above.
         v["schedule"]["date"] = today();
         return v;
       }},
      {"enabled with its schedule", 3, R"({"enable": 1, "schedule_id": 7})", false,
       [] {
         return Parse(R"({"support": "full support", "enable": 1,
                          "schedule": {"week_name": "6", "hour": 2, "next_trigger_time": "2027-01-02 02:00"}})");
       }},
      {"epoch vault disables it", 2, R"({"enable": 1, "schedule_id": 7})", true,
       [] {
         // Only the "support" text changes: the stored setting and its schedule are still
         // reported, so "enable" can be 1 while TRIM is disabled.
         return Parse(R"({"support": "disabled by epoch vault", "enable": 1,
                          "schedule": {"week_name": "6", "hour": 2, "next_trigger_time": "2027-01-02 02:00"}})");
       }},
      {"enabled with a schedule the scheduler lost", 3, R"({"enable": 1, "schedule_id": 8})", false,
       [] { return Parse(R"({"support": "full support", "enable": 1})"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
    const std::string volume = VolumeSpace(nas, pool.volumes[0]);
    nas.SetSpace(volume, Parse("{\"trim_support\": " + std::to_string(c.support) + "}"));
    nas.Mutate([&](Json::Value& w) {
      // The setting is stored under the pool's path although the question is about its volume. The
      // support type, in contrast, is set on the volume.
      if (c.setting) w["trim"][pool.path] = Parse(c.setting);
      // Each case gets this one schedule, with id 7. A setting that names 7 picks up its fields,
      // with "next" shown as "next_trigger_time"; one that names 8 finds nothing, and "schedule"
      // is left out.
      w["schedules"].append(Parse(R"({"app": "ZELO.QMX.TaskScheduler.SSDTrim", "enabled": true, "id": 7,
          "next": "2027-01-02 02:00", "schedule": {"week_name": "6", "hour": 2}})"));
    });
    // The file is empty: that it exists is enough to change the answer.
    if (c.epochVault) nas.WriteFile("/var/packages/EpochVault/INFO", "");
    Space space;
    Json::Value trim(Json::objectValue);
    space.ToJsonSsdTrim(trim, PlatformSpace(volume).get());
    EXPECT_EQ(trim, c.expected());
  }
}

TEST(SpaceAbilities, TrimQueriesThatFailEndTheObjectWhereItGot) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string volume = VolumeSpace(nas, pool.volumes[0]);
  nas.SetSpace(volume, Parse(R"({"trim_support": 3})"));
  Space space;
  Json::Value trim(Json::objectValue);
  // Held in a variable because both calls below use the same record.
  const zelo::test::SpaceInfoHolder record = PlatformSpace(volume);
  nas.FailEvery("ZELOSpaceTrimSupport", 0x0500);
  space.ToJsonSsdTrim(trim, record.get());
  EXPECT_EQ(trim, Json::Value(Json::objectValue));
  EXPECT_TRUE(nas.LogContains("Failed to get trim support type, zeloerr=0x0500"));
  // Without this the support query would fail again first, and the query for the enable status
  // would not be reached.
  nas.ClearFaults();
  nas.FailEvery("ZELOSpaceTrimEnableGet", 0x0500);
  space.ToJsonSsdTrim(trim, record.get());
  // The support text was written before the second query failed, and it stays. The object ends
  // there, with neither "enable" nor "schedule".
  EXPECT_EQ(trim, Parse(R"({"support": "full support"})"));
  EXPECT_TRUE(nas.LogContains("Failed to get " + pool.path + " trim enable status. zeloerr=0x0500"));
}

TEST(SpaceAbilities, WhetherAnOperationStopsTheServices) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 2);
  const BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  const BuiltSpace mirror = nas.AddRaidPool(2, RAID_TYPE_1);
  // Marks the mirror's array as misaligned, which sets it apart from the RAID 5 pool in the two
  // migration cases below.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& a : w["arrays"])
      if (a["name"] == mirror.arrays[0]) a["misaligned_64k"] = 1;
  });
  std::string cached = VolumeSpace(nas, pool.volumes[0]), plain = VolumeSpace(nas, pool.volumes[1]);
  // The table holds pointers to these strings, so they are named variables that outlive it. One
  // path belongs to no space and one is empty; both must give "none" rather than fail.
  std::string poolPath = pool.path, mirrorPath = mirror.path, nowhere = "/dev/vg99", empty;
  struct Case {
    std::string* path;
    _space_building_task_ task;
    int options;
    const char* expected;
  };
  // Neighbouring cases differ in one respect where they can. Expanding stops the services for the
  // cached volume with options 1, but not for the volume without a cache, nor for the cached one
  // with options 0.
  const Case cases[] = {
      {&poolPath, SPACE_TASK_CONVERT_ZQV_TO_POOL, 0, "stop_in_minutes"},
      {&nowhere, SPACE_TASK_CONVERT_ZQV_TO_POOL, 0, "none"},
      {&empty, SPACE_TASK_REPAIR, 1, "none"},
      {&cached, SPACE_TASK_EXPAND_BY_DISK, 1, "stop_in_minutes"},  // resizing a cached volume
      {&plain, SPACE_TASK_EXPAND_BY_DISK, 1, "none"},
      {&cached, SPACE_TASK_EXPAND_BY_DISK, 0, "none"},   // the caller does not touch the volume
      {&poolPath, SPACE_TASK_EXPAND_BY_DISK, 1, "none"},  // no volume or LUN
      {&cached, SPACE_TASK_DATA_SCRUBBING, 1, "none"},
      {&mirrorPath, SPACE_TASK_MIGRATE_RAID5, 2, "stop_in_minutes"},  // a mirror not aligned to 64 KiB
      {&poolPath, SPACE_TASK_MIGRATE_RAID6, 2, "none"},
  };
  for (const Case& c : cases) {
    // The task number is part of the trace because the same path appears in several cases.
    SCOPED_TRACE(*c.path + " task " + std::to_string(c.task));
    EXPECT_EQ(Space::ToJsonStopServiceType(c.path->data(), c.task, c.options), c.expected);
  }
}
