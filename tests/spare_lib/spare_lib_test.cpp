// Hot spares against the simulated NAS: the listing of spares and of the drives that may serve
// each pool, the automatic-replacement setting, the configuration writers and their lock, and
// the hot-spare requests of zelowebapi.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "spare_lib/spare_lib.h"
#include "support/demo_requests.h"
#include "support/sim_nas.h"
#include "zelo/hotspare.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

using ZELO::QMX::STORAGE_MANAGER::Spare;

namespace zelo::test {
namespace {

// Checks the Spare class and the hot-spare requests against a simulated NAS whose state is one
// JSON world. Tests set up pools and drives, call Spare or send a request, then compare the world,
// the returned JSON and the log; FailCall makes a chosen platform call fail. Drive letters follow
// the order of creation, so expected names and serials depend on drives being added in the order
// shown. The writers share one hot-spare lock, which is tried out with child processes that write
// at the same moment.
Json::Value Texts(const std::vector<std::string>& texts) {
  Json::Value array(Json::arrayValue);
  for (const auto& text : texts) array.append(text);
  return array;
}

// Puts the spare straight into the world, past the lock and the checks of AddSpares, so a test can
// start from states that no writer would produce. The drive is a bare name such as sdd, while the
// pools are device paths.
void AddSpareTo(const SimNas& nas, const std::string& drive, const std::vector<std::string>& pools,
                int state = HOTSPARE_STATE_STANDBY) {
  nas.Mutate([&](Json::Value& w) {
    Json::Value spare;
    spare["drive"] = drive;
    spare["pools"] = Texts(pools);
    spare["state"] = state;
    w["hot_spares"].append(spare);
  });
}

// A RAID 5 pool on sda-sdc (/dev/vg1 with one volume) and a blank drive sdd of the same size.
class SpareTest : public ::testing::Test {
 protected:
  void AddSpare(const std::string& drive, const std::vector<std::string>& pools, int state = HOTSPARE_STATE_STANDBY) {
    AddSpareTo(nas, drive, pools, state);
  }
  Json::Value Spares() const { return nas.World()["hot_spares"]; }
  void SetMember(int index, int state) {
    nas.Mutate([&](Json::Value& w) { w["arrays"][0]["members"][index]["state"] = state; });
  }
  // The text lists belong to this function and the writer gets raw pointers, which stay valid
  // until the call returns.
  bool Add(const std::vector<std::string>& drives, const std::vector<std::string>& pools) {
    TextList driveList = MakeTextList(drives), poolList = MakeTextList(pools);
    return Spare().AddSpares(driveList.get(), poolList.get());
  }
  bool Edit(const char* drive, const std::vector<std::string>& pools) {
    TextList poolList = MakeTextList(pools);
    return Spare().EditSpare(drive, poolList.get());
  }

  // Must stay first: pool and blank are initialised through it, in this order. That order gives
  // the pool sda to sdc and makes the blank drive sdd, names the tests rely on.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  std::string blank = nas.AddDrive();
};

// ---- the list of spares ----

TEST_F(SpareTest, ListsEachSpareWithItsStateAndTheSpacesItProtects) {
  Json::Value spares(Json::arrayValue);
  ASSERT_TRUE(Spare::DumpSpares(spares));
  EXPECT_EQ(spares.size(), 0u) << "no spares: nothing appended";

  BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1);  // sde, sdf
  // The pools are given with /dev/vg2 first, yet the listing is expected to name /dev/vg1 first.
  AddSpare(blank, {second.path, pool.path});
  const std::string busy = nas.AddDrive();  // sdg
  AddSpare(busy, {pool.path}, HOTSPARE_STATE_REPAIRING);
  nas.Mutate([&](Json::Value& w) {
    // Index 1 is the spare on sdg, since spares are appended in the order they are added. The
    // paths of the space and array under repair are set for this one alone; the standby spare must
    // report them as empty strings.
    w["hot_spares"][1]["space_path"] = pool.path;
    w["hot_spares"][1]["raid_path"] = "/dev/md2";
  });
  const std::string odd = nas.AddDrive();  // sdh
  AddSpare(odd, {pool.path}, 4);

  ASSERT_TRUE(Spare::DumpSpares(spares));
  ASSERT_EQ(spares.size(), 3u);
  const Json::Value& standby = spares[0];
  EXPECT_EQ(standby["id"].asString(), "sdd");
  EXPECT_EQ(standby["num_id"].asInt(), 0) << "an id without digits";
  EXPECT_EQ(standby["path"].asString(), "/dev/sdd");
  EXPECT_EQ(standby["model"].asString(), "SIM-HDD");
  EXPECT_EQ(standby["serial"].asString(), "SIM1003");
  // The type is tested on its own because asString would also turn a number into text and hide the
  // difference.
  ASSERT_TRUE(standby["size"].isString());
  EXPECT_EQ(standby["size"].asString(), "4000787030016");
  EXPECT_EQ(standby["protect_spaces"], Texts({"/dev/vg1", "/dev/vg2"}));
  EXPECT_EQ(standby["status"]["type"].asString(), "standby");
  EXPECT_EQ(standby["status"]["space_path"].asString(), "");
  EXPECT_EQ(standby["status"]["raid_path"].asString(), "");

  EXPECT_EQ(spares[1]["status"]["type"].asString(), "repairing");
  EXPECT_EQ(spares[1]["status"]["space_path"].asString(), "/dev/vg1");
  EXPECT_EQ(spares[1]["status"]["raid_path"].asString(), "/dev/md2");

  EXPECT_EQ(spares[2]["status"]["type"].asString(), "") << "state 4 is no state the listing knows";
  EXPECT_EQ(spares[2]["path"].asString(), "/dev/sdh") << "the rest of the object is filled as usual";
  EXPECT_TRUE(nas.LogContains("spare_lib/spare_lib.cpp:"));
  EXPECT_TRUE(nas.LogContains("Unknown spare status"));
}

TEST_F(SpareTest, ListingFailuresAreReported) {
  AddSpare(blank, {pool.path});
  // Other code may have made this call before, so the fault is aimed at the next one: after 3
  // calls, nth is 4. The same number comes back in the logged error text, which is why it is kept
  // in a variable.
  const int nth = static_cast<int>(zelo::sim::CallCount("ZELOHotSpareInfoEnum")) + 1;
  nas.FailCall("ZELOHotSpareInfoEnum", nth, 0x0500);
  Json::Value spares(Json::arrayValue);
  EXPECT_FALSE(Spare::DumpSpares(spares));
  EXPECT_EQ(spares.size(), 0u);
  EXPECT_TRUE(nas.LogContains("Enum spare disks error[0x0500 sim:" + std::to_string(nth) + "]"));

  // Aims at the second key enumeration from here, letting the first succeed. The listing as a
  // whole still returns true, and protect_spaces is an empty array instead of being absent.
  nas.FailCall("QLIBCSzHashEnumKey", static_cast<int>(zelo::sim::CallCount("QLIBCSzHashEnumKey")) + 2, 0x0500);
  ASSERT_TRUE(Spare::DumpSpares(spares)) << "the spare is listed without its spaces";
  ASSERT_EQ(spares.size(), 1u);
  EXPECT_EQ(spares[0]["protect_spaces"], Json::Value(Json::arrayValue));
  EXPECT_TRUE(nas.LogContains("Failed to enum keys of hash"));
}

// ---- the automatic-replacement setting ----

TEST_F(SpareTest, TheSettingIsStoredAndReadBack) {
  Json::Value conf(Json::objectValue);
  ASSERT_TRUE(Spare::GetSpareConf(conf));
  EXPECT_FALSE(conf["auto_replacement"].asBool());
  ASSERT_TRUE(Spare().SetSpareConf(true));
  ASSERT_TRUE(Spare::GetSpareConf(conf));
  EXPECT_TRUE(conf["auto_replacement"].asBool());

  // The two reads above were calls 1 and 2, so this hits the next one. A further read added
  // earlier in the test would need a higher number here.
  nas.FailCall("ZELOHotSpareRepairConfigGet", 3, 0x0500);
  Json::Value untouched(Json::objectValue);
  EXPECT_FALSE(Spare::GetSpareConf(untouched));
  EXPECT_EQ(untouched, Json::Value(Json::objectValue));
  EXPECT_TRUE(nas.LogContains("Failed to ZELOHotSpareRepairConfigGet."));
  // One set has succeeded above, so the second call is the one that fails.
  nas.FailCall("ZELOHotSpareRepairConfigSet", 2, 0x0500);
  EXPECT_FALSE(Spare().SetSpareConf(false));
  EXPECT_TRUE(nas.LogContains("Failed to ZELOHotSpareRepairConfigSet, auto_replacement=0."));
}

// ---- the writers ----

TEST_F(SpareTest, SparesAreAddedEditedAndDeleted) {
  BuiltSpace second = nas.AddRaidPool(3, RAID_TYPE_5);
  ASSERT_TRUE(Add({"/dev/sdd"}, {pool.path}));
  ASSERT_EQ(Spares().size(), 1u);
  // The writer is given a device path, and the configuration stores the bare drive name.
  EXPECT_EQ(Spares()[0]["drive"].asString(), "sdd");
  EXPECT_EQ(Spares()[0]["pools"], Texts({pool.path}));

  ASSERT_TRUE(Edit("/dev/sdd", {pool.path, second.path}));
  EXPECT_EQ(Spares()[0]["pools"], Texts({pool.path, second.path}));

  ASSERT_TRUE(Spare().DeleteSpare("/dev/sdd"));
  EXPECT_EQ(Spares().size(), 0u);
  // Taking the lock from the test itself would fail if an add, edit or delete had kept it. It is
  // given back at once.
  const int lock = ZELOStorageLock(2, 0);
  EXPECT_GE(lock, 0) << "every writer released the hot-spare lock";
  ZELOStorageUnLock(lock);
}

// One refusal: an optional change to the base unit, the arguments for AddSpares and the error code
// expected in the log. A null setup means the RAID 5 pool and one blank drive are enough.
struct AddRefusal {
  const char* name;
  std::function<void(SimNas&)> setup;
  std::vector<std::string> drives;
  std::vector<std::string> pools;
  const char* error;
};

TEST(SpareAdd, RefusesWhatCannotServeAndChangesNothing) {
  // Starts from a default DriveSpec and applies one change, so a row can state inline what is odd
  // about its drive.
  auto spec = [](auto change) {
    DriveSpec s;
    change(s);
    return s;
  };
  // The two rows that name something the unit lacks expect 0x1400; the rest expect 0x0D00. The
  // repeated drive is written once as a path and once as a bare name, so both spellings must be
  // seen as the same drive. The crashed pool has two of three RAID 5 members failed, one more than
  // parity can make up for. The small drive has 2000398934016 bytes against members of
  // 4000787030016.
  const AddRefusal rows[] = {
      {"drive of a pool", nullptr, {"/dev/sda"}, {"/dev/vg1"}, "0x0D00"},
      {"drive named twice", nullptr, {"/dev/sdd", "sdd"}, {"/dev/vg1"}, "0x0D00"},
      {"partition", nullptr, {"/dev/sdd5"}, {"/dev/vg1"}, "0x0D00"},
      {"drive the unit lacks", nullptr, {"/dev/sdz"}, {"/dev/vg1"}, "0x1400"},
      {"no pool", nullptr, {"/dev/sdd"}, {}, "0x0D00"},
      {"pool named twice", nullptr, {"/dev/sdd"}, {"/dev/vg1", "/dev/vg1"}, "0x0D00"},
      {"pool the unit lacks", nullptr, {"/dev/sdd"}, {"/dev/vg9"}, "0x1400"},
      {"volume of a pool", nullptr, {"/dev/sdd"}, {"/dev/vg1/volume_1"}, "0x0D00"},
      {"RAID 0 pool", [](SimNas& n) { n.AddRaidPool(2, RAID_TYPE_0); }, {"/dev/sdd"}, {"/dev/vg2"}, "0x0D00"},
      {"crashed pool", [](SimNas& n) { n.FailMembers("/dev/vg1", 2); },
       {"/dev/sdd"}, {"/dev/vg1"}, "0x0D00"},
      {"drive too small", [&](SimNas& n) { n.AddDrive(spec([](DriveSpec& s) { s.size = 2000398934016ULL; })); },
       {"/dev/sde"}, {"/dev/vg1"}, "0x0D00"},
      {"SSD for drives that are not", [&](SimNas& n) { n.AddDrive(spec([](DriveSpec& s) { s.ssd = true; })); },
       {"/dev/sde"}, {"/dev/vg1"}, "0x0D00"},
      {"drive that is a spare already", [](SimNas& n) { AddSpareTo(n, "sdd", {"/dev/vg1"}); }, {"/dev/sdd"},
       {"/dev/vg1"}, "0x0D00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimNas fresh;
    fresh.AddRaidPool(3, RAID_TYPE_5);
    fresh.AddDrive();
    // Runs on a unit that already has sda to sdd and /dev/vg1, so a drive added here is sde and a
    // pool added here is /dev/vg2, as the rows expect.
    if (row.setup) row.setup(fresh);
    // Read after the setup, because one row adds a spare of its own, which has to be there
    // afterwards as well.
    const Json::Value before = fresh.World()["hot_spares"];
    TextList drives = MakeTextList(row.drives), pools = MakeTextList(row.pools);
    EXPECT_FALSE(Spare().AddSpares(drives.get(), pools.get()));
    // The text stops right after the code, so whatever detail follows it in the log does not
    // matter.
    EXPECT_TRUE(fresh.LogContains(std::string("Add hotspare error [") + row.error));
    EXPECT_EQ(fresh.World()["hot_spares"], before);
  }
}

TEST_F(SpareTest, EditAndDeleteRefuseDrivesThatAreNoStandbySpare) {
  EXPECT_FALSE(Edit("/dev/sdd", {pool.path}));
  EXPECT_TRUE(nas.LogContains("Fail to set spare disk config of [/dev/sdd] "));
  EXPECT_FALSE(Spare().DeleteSpare("/dev/sdd"));
  EXPECT_TRUE(nas.LogContains("Fail to delete spare disk [/dev/sdd] "));

  // From here sdd is a standby spare, so the next two refusals come from the pool list and no
  // longer from the drive.
  AddSpare(blank, {pool.path});
  EXPECT_FALSE(Edit("/dev/sdd", {})) << "a spare protects at least one pool";
  EXPECT_FALSE(Edit("/dev/sdd", {"/dev/vg1/volume_1"}));

  // The drive is still a spare, but no longer on standby. The pool passed to the edit is a valid
  // RAID 5 pool, so the state is what stands in the way.
  nas.Mutate([](Json::Value& w) { w["hot_spares"][0]["state"] = HOTSPARE_STATE_REPLACING; });
  const Json::Value before = Spares();
  BuiltSpace second = nas.AddRaidPool(3, RAID_TYPE_5);
  EXPECT_FALSE(Edit("/dev/sdd", {second.path})) << "a replacing spare is at work";
  EXPECT_FALSE(Spare().DeleteSpare("/dev/sdd"));
  EXPECT_EQ(Spares(), before);
}

TEST_F(SpareTest, WritersFailWhenTheHotSpareLockCannotBeHad) {
  AddSpare(blank, {pool.path});
  // Stores the opposite of what SetSpareConf is about to write, so a write that slipped through
  // would show in the comparison.
  nas.Mutate([](Json::Value& w) { w["hot_spare_conf"]["auto_replacement"] = false; });
  // Copied before the fault is armed, so it holds the world without it.
  const Json::Value before = nas.World();
  nas.FailEvery("ZELOStorageLock", ZELO_STORAGE_ERR_LOCK_TIMEOUT);
  TextList drives = MakeTextList({"/dev/sdd"}), pools = MakeTextList({pool.path});
  EXPECT_FALSE(Spare().SetSpareConf(true));
  EXPECT_FALSE(Spare().AddSpares(drives.get(), pools.get()));
  EXPECT_FALSE(Spare().EditSpare("/dev/sdd", pools.get()));
  EXPECT_FALSE(Spare().DeleteSpare("/dev/sdd"));
  EXPECT_TRUE(nas.LogContains("failed to lock hotspare config, zeloerr=[20 "));
  // The lock comes before the platform call in each writer, so none of these four may have been
  // reached. Unchanged data alone would not prove that, since a call could have been made and
  // failed.
  for (const char* call :
       {"ZELOHotSpareRepairConfigSet", "ZELOHotSpareAdd", "ZELOHotSpareEdit", "ZELOHotSpareDelete"}) {
    EXPECT_EQ(zelo::sim::CallCount(call), 0) << call;
  }
  Json::Value after = nas.World();
  // Arming the fault is itself recorded in the world. That part is set back so the rest can be
  // compared as a whole.
  after["faults"] = before["faults"];
  EXPECT_EQ(after, before);
}

// Starts one child per writer, held until the parent releases them all at once; true when
// every child's writer succeeded.
bool RunAtOnce(const std::vector<std::function<bool()>>& writers) {
  int go[2];
  // Without a pipe there is nothing to hold the children back, so no child is started and the
  // caller sees a failure.
  if (pipe(go) != 0) return false;
  std::vector<pid_t> children;
  for (const auto& write : writers) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child has inherited the write end and must drop its copy. One copy left open anywhere
      // would keep the pipe from reaching end of file, and the children would wait forever.
      close(go[1]);
      char byte;
      // Nothing is ever written to the pipe. The read blocks until the last write end is closed
      // and then returns 0, which ends the loop.
      while (read(go[0], &byte, 1) > 0) {
      }
      // Leaves the child at once, without going on with the test or running exit handlers and
      // static destructors inherited from the parent. The exit status is the child's one way to
      // report back: 0 when its writer succeeded.
      _exit(write() ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // end of file for every child: they start together
  bool all = true;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    // The wait comes before this test, so each child is collected even after an earlier one has
    // failed. A child killed by a signal has not exited normally and counts as a failure.
    all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}

// A set, because it is not fixed which process writes first, and so neither is the order of the
// stored spares.
std::set<std::string> SpareDrives(const Json::Value& spares) {
  std::set<std::string> drives;
  for (const Json::Value& spare : spares) drives.insert(spare["drive"].asString());
  return drives;
}

TEST_F(SpareTest, TwoProcessesWritingAtOnceBothKeepTheirChange) {
  BuiltSpace second = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string other = nas.AddDrive();  // sdh
  // Each writer then holds its read of the configuration long enough for the other to run.
  nas.Mutate([](Json::Value& w) { w["settings"]["hot_spare_write_pause_ms"] = 300; });
  // The returned writer copies both strings, since the parameters of this lambda are gone by the
  // time it runs. It runs in a child process, so its effect can reach the parent through the
  // stored world but not through memory.
  auto adding = [](std::string drive, std::string poolPath) {
    return [=] {
      TextList drives = MakeTextList({drive}), pools = MakeTextList({poolPath});
      return Spare().AddSpares(drives.get(), pools.get());
    };
  };
  // If the two were not kept apart, both would read an empty list and the later write would store
  // its own drive alone, leaving one spare instead of two.
  ASSERT_TRUE(RunAtOnce({adding("/dev/sdd", pool.path), adding("/dev/" + other, second.path)}));
  EXPECT_EQ(SpareDrives(Spares()), (std::set<std::string>{"sdd", other}));

  // An edit of one spare runs against the deletion of the other, sdh. A lost deletion would leave
  // two entries, and a lost edit would leave sdd with one pool, so the two checks below catch
  // either case.
  ASSERT_TRUE(RunAtOnce({[&] { return Edit("/dev/sdd", {pool.path, second.path}); },
                         [] { return Spare().DeleteSpare("/dev/sdh"); }}));
  ASSERT_EQ(Spares().size(), 1u);
  EXPECT_EQ(Spares()[0]["pools"], Texts({pool.path, second.path}));
}

TEST_F(SpareTest, TheStandInsWritersWithoutTheLockLoseAChange) {
  // What the lock guards against: the platform reads its configuration and writes it whole.
  const std::string other = nas.AddDrive();
  nas.Mutate([](Json::Value& w) { w["settings"]["hot_spare_write_pause_ms"] = 300; });
  // The drive is copied because it is a parameter that ends with this call. The pool can stay a
  // reference, as the fixture outlives the writers.
  auto lockless = [&](std::string drive) {
    return [&, drive] {
      TextList drives = MakeTextList({drive}), pools = MakeTextList({pool.path});
      // Calls the platform directly instead of going through Spare, which is what leaves the lock
      // out.
      return ZELOHotSpareAdd(drives.get(), pools.get()) == 0;
    };
  };
  ASSERT_TRUE(RunAtOnce({lockless("/dev/sdd"), lockless("/dev/" + other)}));
  // Both calls reported success, yet one spare is left: each read the empty list during the 300 ms
  // pause, and the second write replaced the first. Two spares here would mean that the test above
  // could pass without any lock.
  EXPECT_EQ(Spares().size(), 1u);
}

// ---- the drives that may serve each pool ----

TEST_F(SpareTest, PotentialSparesAreSortedByEachPoolsChecks) {
  DriveSpec small, ssd, ebox;
  // About half of the 4000787030016 bytes of a pool member, so this drive falls under the pool's
  // minimum.
  small.size = 2000398934016ULL;
  ssd.ssd = true;
  ebox.unit = 1;
  const std::string tooSmall = nas.AddDrive(small);  // sde
  const std::string solid = nas.AddDrive(ssd);       // sdf
  const std::string fourK = nas.AddDrive();          // sdg
  const std::string outside = nas.AddDrive(ebox);    // sdh
  // Index 6 is sdg, counting sda as 0. Adding a drive earlier in this test would shift the index
  // onto another one.
  nas.Mutate([&](Json::Value& w) { w["drives"][6]["sector"] = 4096; });
  // Restricts the pool to internal drives. Without this there would be no stated reason for sdh, a
  // drive of unit 1, to land in diff_container.
  nas.SetSpace(pool.path, [] {
    Json::Value f;
    f["container"] = SPACE_CTN_INTERNAL;
    return f;
  }());
  // Added after the five candidates, so that those keep the letters sdd to sdh used in the
  // expectations.
  BuiltSpace raid0 = nas.AddRaidPool(2, RAID_TYPE_0);  // sdi, sdj
  AddSpare(nas.AddDrive(), {pool.path});               // sdk: a spare already

  Json::Value out(Json::objectValue);
  ASSERT_TRUE(Spare::DumpPotentialSpares(out));
  Json::Value disks(Json::arrayValue);
  for (const char* path : {"/dev/sdd", "/dev/sde", "/dev/sdf", "/dev/sdg", "/dev/sdh"}) {
    Json::Value disk;
    disk["path"] = path;
    disks.append(disk);
  }
  EXPECT_EQ(out["disks"], disks) << "members and spares are no candidates";
  ASSERT_EQ(out["spaces"].size(), 2u) << "the volume on the pool gets no object";

  const Json::Value& raid5 = out["spaces"][0];
  EXPECT_EQ(raid5["space_path"].asString(), pool.path);
  EXPECT_TRUE(raid5["support_hotspare"].asBool());
  EXPECT_FALSE(raid5.isMember("not_support_reason"));
  // The minimum is given as text and equals the size of the blank drive sdd, so a drive of exactly
  // this size still qualifies.
  EXPECT_EQ(raid5["min_hotspare_size"].asString(), "4000787030016");
  // Each of the five candidates shows up in one array: sdd passes the checks, and each of the
  // other four fails a different one.
  EXPECT_EQ(raid5["valid_spares"], Texts({"/dev/sdd"}));
  EXPECT_EQ(raid5["size_too_small"], Texts({"/dev/sde"}));
  EXPECT_EQ(raid5["diff_drive_type"], Texts({"/dev/sdf"}));
  EXPECT_EQ(raid5["diff_4kn"], Texts({"/dev/sdg"}));
  EXPECT_EQ(raid5["diff_container"], Texts({"/dev/sdh"}));
  // An array that no drive falls into is still present and empty, so a reader of the listing need
  // not test for it.
  EXPECT_EQ(raid5["diff_protocol_type"], Json::Value(Json::arrayValue));

  const Json::Value& striped = out["spaces"][1];
  EXPECT_EQ(striped["space_path"].asString(), raid0.path);
  EXPECT_FALSE(striped["support_hotspare"].asBool());
  EXPECT_EQ(striped["not_support_reason"].asString(), "wrong_raid_type");
  EXPECT_EQ(striped["valid_spares"], Json::Value(Json::arrayValue)) << "no drive is valid for an unsupported pool";
}

TEST(SparePotential, AUnitWithoutSpacesListsNothing) {
  SimNas nas;
  nas.AddDrives(2);
  Json::Value out(Json::objectValue);
  // The unit does have two drives, but without a space the call fails and leaves the object
  // without either key, not half filled.
  EXPECT_FALSE(Spare::DumpPotentialSpares(out));
  EXPECT_FALSE(out.isMember("disks"));
  EXPECT_FALSE(out.isMember("spaces"));
}

TEST_F(SpareTest, PotentialListingFailures) {
  nas.FailCall("DiskInfoEnum", 1, 0x0500);
  Json::Value out(Json::objectValue);
  EXPECT_FALSE(Spare::DumpPotentialSpares(out));
  EXPECT_TRUE(nas.LogContains("Failed to enum disks"));

  // Both faults can still aim at call 1, because the failed listing above ended at the drive
  // enumeration. Here the listing goes on: a failed minimum is shown as "0" and a failed check
  // leaves out the one drive.
  nas.FailCall("ZELOSpaceMinDiskSizeGet", 1, 0x0500);
  nas.FailCall("ZELOHotSpareValidCheck", 1, 0x0500);
  ASSERT_TRUE(Spare::DumpPotentialSpares(out));
  const Json::Value& pool0 = out["spaces"][0];
  EXPECT_EQ(pool0["min_hotspare_size"].asString(), "0");
  EXPECT_TRUE(nas.LogContains("Failed to get minial spare size of space: [/dev/vg1]"));
  EXPECT_EQ(pool0["valid_spares"], Json::Value(Json::arrayValue)) << "a failed check puts the drive in no array";
  EXPECT_EQ(pool0["size_too_small"], Json::Value(Json::arrayValue));
  EXPECT_TRUE(nas.LogContains("Failed to check spare [/dev/sdd] of space [/dev/vg1]"));
}

struct ReasonRow {
  const char* name;
  std::function<void(Json::Value& world)> change;  // of the pool's space (spaces[0]) and array
  const char* reason;                              // "" for none
};

TEST_F(SpareTest, WhyAPoolCannotHaveSpares) {
  // The rows also show which reason wins. A linear array with a failed member is reported for its
  // RAID type and not as crashed. One failed member of a three-drive RAID 5 leaves it degraded,
  // which is no obstacle, while three failed members make it crashed. A RAID 1 with a single
  // member is refused like RAID 0.
  const ReasonRow rows[] = {
      {"normal", [](Json::Value&) {}, ""},
      {"degraded", [](Json::Value& w) { w["arrays"][0]["members"][0]["state"] = RAID_DISK_FAILED; }, ""},
      {"crashed",
       [](Json::Value& w) {
         for (Json::Value& m : w["arrays"][0]["members"]) m["state"] = RAID_DISK_FAILED;
       },
       "crashed"},
      {"mixed drive types", [](Json::Value& w) { w["spaces"][0]["drive_type"] = 2; }, "wrong_drive_type"},
      {"unknown drive type", [](Json::Value& w) { w["spaces"][0]["drive_type"] = -1; }, "wrong_drive_type"},
      {"RAID 0", [](Json::Value& w) { w["arrays"][0]["level"] = RAID_TYPE_0; }, "wrong_raid_type"},
      {"linear, crashed",
       [](Json::Value& w) {
         w["arrays"][0]["level"] = RAID_TYPE_LINEAR;
         w["arrays"][0]["members"][0]["state"] = RAID_DISK_FAILED;
       },
       "wrong_raid_type"},
      {"RAID 1 of one member",
       [](Json::Value& w) {
         w["arrays"][0]["level"] = RAID_TYPE_1;
         w["arrays"][0]["members"].resize(1);
       },
       "wrong_raid_type"},
      {"RAID 5 with a spare", [](Json::Value& w) { w["arrays"][0]["members"][2]["state"] = RAID_DISK_SPARE; },
       "wrong_raid_type"},
      {"no array", [](Json::Value& w) { w["spaces"][0]["arrays"] = Json::Value(Json::arrayValue); },
       "wrong_raid_type"},
  };
  // The rows edit spaces[0] and arrays[0] by index, so they would change the wrong space if the
  // pool were not listed first.
  ASSERT_EQ(nas.World()["spaces"][0]["path"].asString(), pool.path);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Kept for each row and put back at its end, since a change such as cutting the members down
    // to one cannot be reversed field by field.
    const Json::Value saved = nas.World();
    nas.Mutate(row.change);
    _space_info_* space = nullptr;
    // Success is 1 here, not 0. The call hands over a record that the test must free, and the JSON
    // filled from it is still read after that.
    ASSERT_EQ(ZELOSpaceInfoGet(pool.path.c_str(), &space), 1);
    Json::Value out(Json::objectValue);
    Spare::ToJsonNotSupportReason(space, out);
    ZELOSpaceInfoFree(space);
    // The default turns a missing key into "", so one comparison serves the rows with a reason and
    // the rows without.
    EXPECT_EQ(out.get("not_support_reason", "").asString(), row.reason);
    nas.Mutate([&](Json::Value& w) { w = saved; });
  }

  // A pool the platform refuses spares in normal state gets no reason.
  nas.SetSpace(pool.path, [] {
    Json::Value f;
    f["support_hotspare"] = false;
    return f;
  }());
  Json::Value out(Json::objectValue);
  ASSERT_TRUE(Spare::DumpPotentialSpares(out));
  EXPECT_FALSE(out["spaces"][0]["support_hotspare"].asBool());
  // A pool can thus be unsupported with no reason beside it, and a reader of the listing has to
  // allow for the missing key.
  EXPECT_FALSE(out["spaces"][0].isMember("not_support_reason"));
}

// ---- the hot-spare requests ----

class SpareRequests : public DemoRequests {
 protected:
  SpareRequests() : DemoRequests("ZELO.Storage.CGI.HotSpare") {}

  // Keeps the ids in the order they were logged, so comparing the list also proves that each start
  // comes before its done entry.
  std::vector<unsigned long> LogIds() const {
    std::vector<unsigned long> ids;
    for (const Json::Value& e : nas.Events("log")) ids.push_back(e["id"].asUInt());
    return ids;
  }
};

TEST_F(SpareRequests, ASpareIsAddedListedEditedAndDeleted) {
  // Requests name drives and pools by id: sdi and reuse_1 go in, and the listing below shows the
  // pool as /dev/vg1. Lists are passed as JSON text, hence the raw strings.
  Json::Value added = Request("add", {R"(disks=["sdi"])", R"(pools=["reuse_1"])"}, 0);
  EXPECT_TRUE(added["success"].asBool()) << zelo::toString(added);
  Json::Value listed = Request("list", {}, 0);
  ASSERT_EQ(listed["data"]["total"].asInt(), 1);
  EXPECT_EQ(listed["data"]["hotspares"][0]["id"].asString(), "sdi");
  EXPECT_EQ(listed["data"]["hotspares"][0]["protect_spaces"], Texts({"/dev/vg1"}));

  EXPECT_TRUE(Request("edit", {"disk=sdi", R"(pools=["reuse_1","reuse_2"])"}, 0)["success"].asBool());
  EXPECT_EQ(nas.World()["hot_spares"][0]["pools"], Texts({"/dev/vg1", "/dev/vg2"}));
  Json::Value potential = Request("list_potential", {}, 0);
  EXPECT_EQ(potential["data"]["disks"].size(), 0u) << "the one blank drive is a spare now";

  EXPECT_TRUE(Request("delete", {"disk=sdi"}, 0)["success"].asBool());
  EXPECT_EQ(nas.World()["hot_spares"].size(), 0u);
  // Each writer's start and done entries of the action log.
  EXPECT_EQ(LogIds(), (std::vector<unsigned long>{0x13000055, 0x13000056, 0x13000104, 0x13000105, 0x13000085,
                                                  0x13000086}));

  EXPECT_TRUE(Request("set_conf", {"auto_replacement=true"}, 0)["success"].asBool());
  EXPECT_TRUE(Request("get_conf", {}, 0)["data"]["auto_replacement"].asBool());
}

TEST_F(SpareRequests, HostileValuesAreRefusedAndChangeNothing) {
  // These values fail on their form: repeated names, text or an object where a list belongs, a
  // list where text belongs, a path inside a name, a number as a name, an empty pool list and a
  // missing disk. The last row sends 1 for the setting, although the word true is accepted in the
  // test above.
  const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
      {"add", {R"(disks=["sdi","sdi"])", R"(pools=["reuse_1"])"}},
      {"add", {R"(disks="sdi")", R"(pools=["reuse_1"])"}},
      {"add", {R"(disks=["../sdi"])", R"(pools=["reuse_1"])"}},
      {"add", {R"(disks=[7])", R"(pools=["reuse_1"])"}},
      {"add", {R"(disks=["sdi"])", R"(pools=["reuse_1","reuse_1"])"}},
      {"add", {R"(disks=["sdi"])", R"(pools=[])"}},
      {"add", {R"(disks=["sdi"])", R"(pools={"a":1})"}},
      {"edit", {R"(disk=["sdi"])", R"(pools=["reuse_1"])"}},
      {"delete", {}},
      {"set_conf", {"auto_replacement=1"}},
  };
  const Json::Value before = nas.World();
  for (const auto& [method, params] : refused) {
    Json::Value response = Request(method, params, 1);
    // Code 101 marks a malformed value. The two requests after the loop are well formed and get
    // 117, because it is the unit that turns them down.
    EXPECT_EQ(response["error"]["code"].asInt(), 101) << method << " " << zelo::toString(response);
  }
  // Accepted values the unit refuses: a member drive, a drive that is no spare.
  EXPECT_EQ(Request("add", {R"(disks=["sda"])", R"(pools=["reuse_1"])"}, 1)["error"]["code"].asInt(), 117);
  EXPECT_EQ(Request("delete", {"disk=sdi"}, 1)["error"]["code"].asInt(), 117);
  // Compares the two parts of the world that the hot-spare writers change, and leaves the rest of
  // it out.
  EXPECT_EQ(nas.World()["hot_spares"], before["hot_spares"]);
  EXPECT_EQ(nas.World()["hot_spare_conf"], before["hot_spare_conf"]);
}

}  // namespace
}  // namespace zelo::test
