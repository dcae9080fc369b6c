#include "auto_repair/auto_repair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "missing_space/fixture.h"
#include "operation_target/operation_target.h"
#include "support/sim_autorepair.h"
#include "support/sim_nas.h"
#include "zelo/disk_location.h"

namespace zelo::test {
namespace {

using ZELO::QMX::STORAGE_MANAGER::AutoRepair;

// Keeps the order of texts, so comparing two results also checks the order of the arguments. An
// empty list gives an empty array, not null.
Json::Value Argv(const std::vector<std::string>& texts) {
  Json::Value argv(Json::arrayValue);
  for (const std::string& text : texts) argv.append(text);
  return argv;
}

// The pool arguments after the program, "--exec", the API, version and method.
Json::Value PoolArgv(const std::string& drive, const std::string& groups, bool fast) {
  // The drive is a bare name and is wrapped as a JSON list, so "sdd" becomes disk_id=["sdd"]. The
  // groups text is inserted as it is and must already be valid JSON, with "[]" for none.
  return Argv({AutoRepair::kWebApiProgram, "--exec", "api=ZELO.Storage.CGI.Pool", "version=1", "method=repair",
               "space_id=\"reuse_1\"", "disk_id=[\"" + drive + "\"]", "diskGroups=" + groups,
               fast ? "do_fast_repair=true" : "do_fast_repair=false", "force=true", "auto_repair=true"});
}

// The table entry of uuid with serial added to its faulty drives.
void RecordFaulty(const SimNas& nas, const std::string& uuid, const std::string& serial) {
  // The whole table is read, changed in memory and written back. A uuid that matches no entry
  // leaves the entries as they were, without an error.
  Json::Value table = TableFile(nas);
  for (Json::Value& entry : table) {
    if (entry["uuid"].asString() == uuid) entry["faulty_disks"].append(serial);
  }
  WriteTable(nas, table);
}

// Overwrites one field of a simulated drive. The world stores bare names, so "sdd" is compared as
// "/dev/sdd"; a path that matches no drive changes nothing and reports nothing.
void SetDrive(const SimNas& nas, const std::string& devPath, const char* key, const Json::Value& value) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if ("/dev/" + d["name"].asString() == devPath) d[key] = value;
    }
  });
}

// Returns an empty string when no drive has that path, so a caller must ask while the drive still
// goes by that name.
std::string SerialOf(const SimNas& nas, const std::string& devPath) {
  const Json::Value world = nas.World();
  for (const Json::Value& d : world["drives"]) {
    if ("/dev/" + d["name"].asString() == devPath) return d["serial"].asString();
  }
  return "";
}

// A repair handed over never leaves the caller a child to wait for.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// The simulated NAS is a member, so each test starts with a fresh one. Tests that loop over cases
// build a local one per case instead, which keeps logs and recorded programs of one case out of
// the next.
class AutoRepairTest : public ::testing::Test {
 protected:
  // The program run does not matter here: only that it is a real one, and what it is given.
  void SetUp() override { InstallWebApi(nas, "/bin/true"); }

  bool Run(const std::string& drive) { return AutoRepair::CheckAndRun(drive, space); }

  SimNas nas;
  // A marker value rather than an empty string: a refused run that wrote to its output argument
  // would be noticed.
  std::string space = "unchanged";
};

TEST_F(AutoRepairTest, DriveInTheBayOfALostMemberStartsThePoolRepairDetached) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string drive = SwapForBlank(nas, pool.drives[1]);
  // The expected arguments below spell out "sdd", so the name given to the blank drive is pinned
  // first.
  ASSERT_EQ(drive, "/dev/sdd");
  ASSERT_TRUE(Run(drive));
  EXPECT_EQ(space, pool.path);
  // The size is asserted, not just expected, because the next line indexes the first element.
  ASSERT_EQ(SpawnedArgv(nas).size(), 1u);
  EXPECT_EQ(SpawnedArgv(nas)[0], PoolArgv("sdd", "[]", false));
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(AutoRepairTest, ArgumentsFollowTheSpace) {
  struct Case {
    const char* name;
    std::function<BuiltSpace(SimNas&)> build;
    std::function<Json::Value(const BuiltSpace&, const std::string& drive)> expected;
  };
  const std::vector<Case> cases = {
      {"several RAID groups name the array that lost the member",
       [](SimNas& n) { return AddMultiRaidPool(n, 3); },
       [](const BuiltSpace&, const std::string& drive) {
         // Only a pool with several arrays has to say which one is meant. For a drive sdx the text
         // is [{"disks":["sdx"],"isNew":false,"raidPath":"/dev/md2"}], so the case relies on the
         // first drive of the pool being a member of md2.
         return PoolArgv(drive, "[{\"disks\":[\"" + drive + "\"],\"isNew\":false,\"raidPath\":\"/dev/md2\"}]", false);
       }},
      {"a pool that keeps write hints repairs the fast way",
       [](SimNas& n) {
         BuiltSpace pool = n.AddRaidPool(3, RAID_TYPE_5);
         Json::Value fields;
         // The pool is otherwise the same as in the first test, so this field alone accounts for
         // do_fast_repair=true.
         fields["fast_repair"] = true;
         n.SetSpace(pool.path, fields);
         return pool;
       },
       [](const BuiltSpace&, const std::string& drive) { return PoolArgv(drive, "[]", true); }},
      {"an SSD cache is repaired through its own API",
       AddServingSsdCache,
       [](const BuiltSpace& cache, const std::string& drive) {
         // Unlike the pool call, this one names the cache by path and id and carries neither
         // diskGroups nor a fast repair flag.
         return Argv({AutoRepair::kWebApiProgram, "--exec", "api=ZELO.Storage.CGI.Flashcache", "version=1",
                      "method=repair", "reference_path=volume_1", "ssd_path=" + cache.path, "ssd_id=cache_1",
                      "disk_id=[\"" + drive + "\"]", "force=true", "auto_repair=true"});
       }},
  };
  for (const Case& c : cases) {
    SimNas own;
    InstallWebApi(own, "/bin/true");
    const BuiltSpace built = c.build(own);
    // rfind with position 0 is a prefix test. A cache has an md device as its path and needs an
    // SSD as replacement, while a pool path such as /dev/vg1 gives false and so a hard drive.
    const bool ssd = built.path.rfind("/dev/md", 0) == 0;
    const std::string drive = SwapForBlank(own, built.drives[0], {.ssd = ssd});
    std::string found;
    ASSERT_TRUE(AutoRepair::CheckAndRun(drive, found)) << c.name;
    EXPECT_EQ(found, built.path) << c.name;
    ASSERT_EQ(SpawnedArgv(own).size(), 1u) << c.name;
    // substr(5) cuts off "/dev/", so "/dev/sdd" is passed on as "sdd", the form the arguments use.
    EXPECT_EQ(SpawnedArgv(own)[0], c.expected(built, drive.substr(5))) << c.name;
  }
}

// These are the counterparts of two refusals in the next test. Large sectors are fine once the
// members have them too, and a SAS drive is fine as long as support_sas has not been set to 1.
TEST_F(AutoRepairTest, ADriveLikeTheMembersRepairs) {
  struct Case {
    const char* name;
    std::function<void(SimNas&, const BuiltSpace&, const std::string& drive)> setUp;
  };
  const std::vector<Case> cases = {
      {"4Kn sectors in a pool of 4Kn drives",
       [](SimNas& n, const BuiltSpace& p, const std::string& d) {
         // Members are listed by bare name while the new drive comes as a full path, hence the
         // prefix here and none on the next call.
         for (const std::string& member : p.drives) SetDrive(n, "/dev/" + member, "sector", 4096);
         SetDrive(n, d, "sector", 4096);
       }},
      {"a SAS drive in a SATA pool on a model without SAS support",
       [](SimNas& n, const BuiltSpace&, const std::string& d) { SetDrive(n, d, "protocol", SCSI_PROTOCOL_SAS); }},
  };
  for (const Case& c : cases) {
    SimNas own;
    InstallWebApi(own, "/bin/true");
    const BuiltSpace pool = own.AddRaidPool(3, RAID_TYPE_5);
    const std::string drive = SwapForBlank(own, pool.drives[1]);
    c.setUp(own, pool, drive);
    std::string found;
    EXPECT_TRUE(AutoRepair::CheckAndRun(drive, found)) << c.name;
    EXPECT_EQ(SpawnedArgv(own).size(), 1u) << c.name;
  }
}

// Each case starts from the same degraded pool and spoils one condition, either through the
// properties of the blank drive or through a change made after the swap. The expected log text
// ties the refusal to that condition and not to some other check.
TEST_F(AutoRepairTest, ADriveThatDoesNotFitOrIsNotFreeIsRefused) {
  struct Case {
    const char* name;
    zelo::sim::BlankDrive spec;
    std::function<void(SimNas&, const BuiltSpace&, const std::string& drive)> after;
    const char* log;
  };
  // For the cases in which the properties of the blank drive are enough to cause the refusal.
  const auto nothing = [](SimNas&, const BuiltSpace&, const std::string&) {};
  const std::vector<Case> cases = {
      {"recorded as faulty", {},
       [](SimNas& n, const BuiltSpace& p, const std::string& d) { RecordFaulty(n, p.uuid, SerialOf(n, d)); },
       " is faulty disk in space table, don't do auto repairing"},
      {"too small", {.size = 1000204886016ULL}, nothing, "Disk size not enough"},
      {"4Kn sectors in a pool of 512-byte sectors", {.sector = 4096}, nothing, "Disk 4Kn check not pass"},
      {"an SSD in a pool of hard drives", {.ssd = true, .size = 4000787030016ULL}, nothing, "Disk type not match"},
      {"a pool of an unknown drive type",
       {},
       [](SimNas& n, const BuiltSpace& p, const std::string&) {
         Json::Value fields;
         // Elsewhere in these tests 0 is accepted for a hard drive and 1 is not; 2 is neither, and
         // must be refused rather than taken as matching.
         fields["drive_type"] = 2;
         n.SetSpace(p.path, fields);
       },
       "Disk type not match"},
      {"a SAS drive in a SATA pool on a SAS model",
       {},
       [](SimNas& n, const BuiltSpace&, const std::string& d) {
         // Both changes are needed: the same SAS drive is accepted in the previous test, where the
         // model flag is left alone.
         n.Mutate([](Json::Value& w) { w["support"]["support_sas"] = 1; });
         SetDrive(n, d, "protocol", SCSI_PROTOCOL_SAS);
       },
       "Disk protocol type not match"},
      {"a pool that is being built on",
       {},
       [](SimNas& n, const BuiltSpace& p, const std::string&) {
         Json::Value fields;
         fields["task"] = SPACE_TASK_EXPAND_BY_DISK;
         n.SetSpace(p.path, fields);
       },
       "Cannot do repair"},
      {"a superblock of another array",
       {},
       [](SimNas& n, const BuiltSpace&, const std::string& d) {
         Json::Value partition;
         // The expected log text begins with this number because the partition's path ends in it,
         // as in /dev/sdd5. The drive name in front is left out of the comparison.
         partition["number"] = 5;
         partition["use"] = "free";
         partition["sb"]["uuid"] = "f0e19000-0000-4000-8000-000000000001";
         partition["sb"]["hostname"] = "OTHERNAS";
         partition["sb"]["role"] = 0;
         Json::Value partitions(Json::arrayValue);
         partitions.append(partition);
         SetDrive(n, d, "partitions", partitions);
       },
       "5 carries a superblock of array f0e19000-0000-4000-8000-000000000001, don't do auto repairing"},
      {"a drive of a missing pool",
       {},
       [](SimNas& n, const BuiltSpace&, const std::string& d) {
         // The order counts here. The table is updated while the second pool is whole and again
         // after its drives are pulled, and the serial is taken before the pull. Given to the new
         // drive, that serial makes it pass for a member of the missing pool, although it sits in
         // the bay of the first one.
         const BuiltSpace other = n.AddRaidPool(2, RAID_TYPE_1);
         ZELO::QMX::STORAGE_MANAGER::MissingSpace::DoUpdateAll();
         const std::string serial = SerialOf(n, "/dev/" + other.drives[0]);
         n.PullDrives(other);
         ZELO::QMX::STORAGE_MANAGER::MissingSpace::DoUpdateAll();
         SetDrive(n, d, "serial", serial);  // the pulled drive of that pool, in this bay
       },
       "belongs to /dev/vg2 in space table, don't do auto repairing"},
  };
  for (const Case& c : cases) {
    SimNas own;
    InstallWebApi(own, "/bin/true");
    const BuiltSpace pool = own.AddRaidPool(3, RAID_TYPE_5);
    const std::string drive = SwapForBlank(own, pool.drives[1], c.spec);
    c.after(own, pool, drive);
    // Taken after the case's own changes, so the later comparison shows only what the refused call
    // did to the units.
    const Json::Value before = own.UnitState();
    std::string found = "unchanged";
    EXPECT_FALSE(AutoRepair::CheckAndRun(drive, found)) << c.name;
    EXPECT_EQ(found, "unchanged") << c.name;
    EXPECT_TRUE(SpawnedArgv(own).empty()) << c.name;
    EXPECT_TRUE(own.LogContains(c.log)) << c.name;
    EXPECT_EQ(own.UnitState(), before) << c.name;
  }
}

// Drives whose names end in a digit number their partitions after a "p" ("nvme1n1p1"): a
// superblock of another array there is found as on any other drive.
TEST_F(AutoRepairTest, ASuperblockOfAnotherArrayOnAnNvmeDriveIsFound) {
  const BuiltSpace cache = AddServingSsdCache(nas);
  // The replacement has to be an SSD to suit the cache, so that the superblock is what stands in
  // the way.
  const std::string blank = SwapForBlank(nas, cache.drives[0], {.ssd = true});
  Json::Value partition;
  partition["number"] = 1;
  partition["use"] = "free";
  partition["sb"]["uuid"] = "f0e19000-0000-4000-8000-000000000002";
  partition["sb"]["role"] = 0;
  // The drive is renamed in place and keeps its bay and other properties. From here on the path in
  // blank no longer names it, which is why the run below uses the new path.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if ("/dev/" + d["name"].asString() != blank) continue;
      d["name"] = "nvme5n1";
      d["partitions"].append(partition);
    }
  });
  EXPECT_FALSE(Run("/dev/nvme5n1"));
  EXPECT_TRUE(nas.LogContains("/dev/nvme5n1p1 carries a superblock of array f0e19000-0000-4000-8000-000000000002"));
  EXPECT_TRUE(SpawnedArgv(nas).empty());
}

TEST_F(AutoRepairTest, ADriveAnotherProcessRegisteredIsRefused) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string drive = SwapForBlank(nas, pool.drives[1]);
  TargetInfoWrapper* handle = nullptr;
  ChildHolder holder([&] { return ZELOStgOperationTargetRegisterDisk(&handle, drive.c_str()) == 0; },
                     [&] {
                       ZELOStgOperationTargetRelease(&handle);
                       return true;
                     });
  // Without a registration in place the run would be free to start a repair, so the test stops
  // here if it was not obtained.
  ASSERT_TRUE(holder.Took());
  EXPECT_FALSE(Run(drive));
  EXPECT_TRUE(nas.LogContains(drive + " is in use, don't do auto repairing"));
  EXPECT_EQ(holder.Release(), 0);
  // The same drive is accepted once the registration is released, which shows that nothing else
  // about it caused the refusal.
  EXPECT_TRUE(Run(drive));
}

TEST_F(AutoRepairTest, SpacesThatAreNotToBeRepairedThisWayAreLeftAlone) {
  const BuiltSpace hybrid = nas.AddHybridPool(3);
  const std::string drive = SwapForBlank(nas, hybrid.drives[1]);
  EXPECT_FALSE(Run(drive));  // a hybrid-RAID pool, whatever its table entry says
  EXPECT_FALSE(Run(""));
  EXPECT_TRUE(nas.LogContains("Bad parameter"));
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string other = SwapForBlank(nas, pool.drives[1]);
  // Switched off only now, so that the two earlier refusals cannot be put down to the switch.
  ASSERT_TRUE(AutoRepair::Set(false));
  EXPECT_FALSE(Run(other));
  // One simulated NAS serves all three refused runs, so this check and the next cover them
  // together.
  EXPECT_TRUE(SpawnedArgv(nas).empty());
  EXPECT_EQ(space, "unchanged");
}

TEST_F(AutoRepairTest, OnlyTheFirstDegradedSpaceThatLostAMemberThereIsConsidered) {
  const BuiltSpace first = nas.AddRaidPool(3, RAID_TYPE_5);
  const BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1);
  const std::string drive = SwapForBlank(nas, first.drives[1]);
  SwapForBlank(nas, second.drives[1]);
  // The second pool's table entry also had a member in the first pool's bay.
  Json::Value table = TableFile(nas);
  for (Json::Value& entry : table) {
    if (entry["uuid"].asString() != second.uuid) continue;
    // Bay "0-2" is where the first pool lost its member. With this location in the second pool's
    // entry, the new drive there matches both pools, and the order of the spaces decides.
    for (Json::Value& member : entry["raids"][0]["devs"]) member["loc"] = "0-2";
  }
  WriteTable(nas, table);
  Json::Value ssdOnly;
  // Makes the first pool unfit for the hard drive. The run must then fail, and not fall through to
  // the second pool, which also lost a member in that bay.
  ssdOnly["drive_type"] = 1;
  nas.SetSpace(first.path, ssdOnly);
  EXPECT_FALSE(Run(drive));
  EXPECT_TRUE(nas.LogContains("Disk type not match"));
  EXPECT_TRUE(SpawnedArgv(nas).empty());
  Json::Value hdd;
  hdd["drive_type"] = 0;
  nas.SetSpace(first.path, hdd);
  EXPECT_TRUE(Run(drive));
  EXPECT_EQ(space, first.path);
  // A degraded space the table does not know is passed over for the next one.
  Json::Value known(Json::arrayValue);
  // Rebuilds the table without the first pool. That pool is still degraded, but its lost members
  // can no longer be looked up.
  for (const Json::Value& entry : TableFile(nas)) {
    if (entry["uuid"].asString() != first.uuid) known.append(entry);
  }
  WriteTable(nas, known);
  StopSpawned(nas);
  EXPECT_TRUE(Run(drive));
  EXPECT_TRUE(nas.LogContains("Failed to find missing space"));
  // The variable still held the first pool's path from the run before, so this also proves that it
  // was written again.
  EXPECT_EQ(space, second.path);
}

// A drive with a file system of its own, on the whole drive or on a partition, carries data but
// no md superblock: it is never overwritten, not even when the skip marker forces the repair.
TEST_F(AutoRepairTest, ADriveWithAFileSystemOfItsOwnIsRefusedEvenWhenForced) {
  for (const bool wholeDrive : {true, false}) {
    SimNas own;
    InstallWebApi(own, "/bin/true");
    const BuiltSpace pool = own.AddRaidPool(3, RAID_TYPE_5);
    const std::string drive = SwapForBlank(own, pool.drives[1]);
    Json::Value fs;
    fs["type"] = "ext4";
    fs["uuid"] = "0fa0e1e2-0000-4000-8000-00000000f5f5";
    // The same file system description is placed either on the drive itself or inside partition 1,
    // since a check of only one of the two places would miss the other.
    if (wholeDrive) {
      SetDrive(own, drive, "fs", fs);
    } else {
      Json::Value partition;
      partition["number"] = 1;
      partition["use"] = "free";
      partition["fs"] = fs;
      Json::Value partitions(Json::arrayValue);
      partitions.append(partition);
      SetDrive(own, drive, "partitions", partitions);
    }
    // creat returns -1 on failure and close(-1) fails as well, so one comparison covers both
    // calls. The marker is an empty regular file, the form that does lift the check for faulty
    // drives in the next test.
    ASSERT_EQ(close(creat(own.Path(AutoRepair::kSkipCheckMarker).c_str(), 0644)), 0);
    const Json::Value before = own.UnitState();
    std::string found;
    EXPECT_FALSE(AutoRepair::CheckAndRun(drive, found)) << wholeDrive;
    EXPECT_TRUE(SpawnedArgv(own).empty()) << wholeDrive;
    EXPECT_TRUE(own.LogContains("carries a file system of its own, don't do auto repairing")) << wholeDrive;
    EXPECT_EQ(own.UnitState(), before) << wholeDrive;
  }
}

TEST_F(AutoRepairTest, TheSkipMarkerCountsOnlyAsARegularFileOfRootOrThisUser) {
  struct Case {
    const char* name;
    std::function<void(const std::string& marker)> make;
    bool repairs;
  };
  const std::vector<Case> cases = {
      {"absent", [](const std::string&) {}, false},
      {"a regular file", [](const std::string& m) { ASSERT_EQ(close(creat(m.c_str(), 0644)), 0); }, true},
      {"a link to a regular file",
       [](const std::string& m) {
         // The target is itself a regular file that would count, so what is turned down is the
         // link and not what it points to.
         ASSERT_EQ(close(creat((m + ".real").c_str(), 0644)), 0);
         ASSERT_EQ(symlink((m + ".real").c_str(), m.c_str()), 0);
       },
       false},
      {"a directory", [](const std::string& m) { ASSERT_EQ(mkdir(m.c_str(), 0755), 0); }, false},
  };
  for (const Case& c : cases) {
    SimNas own;
    InstallWebApi(own, "/bin/true");
    const BuiltSpace pool = own.AddRaidPool(3, RAID_TYPE_5);
    const std::string drive = SwapForBlank(own, pool.drives[1]);
    // A drive recorded as faulty is normally refused, so whether the repair starts shows whether
    // the marker was honoured.
    RecordFaulty(own, pool.uuid, SerialOf(own, drive));
    // A failed ASSERT inside one of these functions only returns from that function. The loop goes
    // on, and the expectations below then judge the case without its marker.
    c.make(own.Path(AutoRepair::kSkipCheckMarker));
    std::string found;
    EXPECT_EQ(AutoRepair::CheckAndRun(drive, found), c.repairs) << c.name;
    EXPECT_EQ(SpawnedArgv(own).size(), c.repairs ? 1u : 0u) << c.name;
    const bool ignored = own.LogContains("ignoring [/tmp/auto_repair_skip_check]");
    // The message is expected only for a marker that exists but does not count. The prefix test
    // matches "a regular file" but not "a link to a regular file", where the words come later, so
    // the link and the directory remain.
    EXPECT_EQ(ignored, std::string(c.name).rfind("a regular", 0) != 0 && std::string(c.name) != "absent") << c.name;
  }
}

TEST_F(AutoRepairTest, TwoDrivesSlidInAtOnceStartOneRepairOfTheArray) {
  // RAID 6 survives the loss of two members, so the array is still repairable with both drives
  // swapped.
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_6);
  const std::string one = SwapForBlank(nas, pool.drives[1]);
  const std::string two = SwapForBlank(nas, pool.drives[2]);
  // The started program is this test binary, which waits until it is stopped: the first repair
  // still runs when the second drive is handled.
  InstallWebApi(nas, "/proc/self/exe");
  // The started program idles until it is stopped, and a failed ASSERT leaves the test early. The
  // destructor stops it on either way out.
  struct StopAtEnd {
    const SimNas& nas;
    ~StopAtEnd() { StopSpawned(nas); }
  } stop{nas};
  // Set before the forks so that the children, and through them the started program, inherit it.
  // The parent removes it once both children exist.
  setenv("ZELO_TEST_IDLE", "1", 1);
  std::vector<pid_t> children;
  // Both children are forked before either is waited for, so the two calls can overlap.
  for (const std::string& drive : {one, two}) {
    const pid_t child = fork();
    if (child == 0) {
      std::string found;
      // _exit skips the destructors and exit handlers the child shares with the parent, which
      // would otherwise stop programs and tear down the simulated NAS while the test still uses
      // them.
      _exit(AutoRepair::CheckAndRun(drive, found) ? 0 : 1);
    }
    children.push_back(child);
  }
  unsetenv("ZELO_TEST_IDLE");
  int started = 0;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    // The conditional binds looser than the && before it, so 1 is added only for a normal exit
    // with status 0. A child killed by a signal adds 0 and is not mistaken for a started repair.
    started += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
  }
  EXPECT_EQ(started, 1);
  ASSERT_EQ(SpawnedPids(nas).size(), 1u);
  EXPECT_TRUE(nas.LogContains("A repair of /dev/vg1 on /dev/md2 already runs in process " +
                              std::to_string(SpawnedPids(nas)[0])));
  // Once that program has ended, the array may be repaired again.
  StopSpawned(nas);
  // Being told to stop is not yet having ended: the next run would still find the repair alive if
  // it came too early.
  ASSERT_TRUE(WaitSpawnedEnded(nas));
  InstallWebApi(nas, "/bin/true");
  EXPECT_TRUE(Run(two));
  // The list keeps pids of ended programs, so the count is the first repair plus this one.
  EXPECT_EQ(SpawnedPids(nas).size(), 2u);
}

// A process whose name is only the start of the program's name ("zelo") that took the
// recorded pid over is not the repair: the array may be repaired.
TEST_F(AutoRepairTest, AProcessNamedByAPrefixOfTheProgramIsNotTheRunningRepair) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string drive = SwapForBlank(nas, pool.drives[1]);
  // The pipe keeps the other process alive for as long as needed: it blocks in read until the
  // parent closes the write end, then gets end of file, which is 0, and exits.
  int toChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t other = fork();
  if (other == 0) {
    // The child holds a copy of the write end too. Left open, it would keep end of file from ever
    // arriving, and the waitpid below would hang.
    close(toChild[1]);
    prctl(PR_SET_NAME, "zelo");
    char byte;
    _exit(read(toChild[0], &byte, 1) < 0 ? 1 : 0);
  }
  close(toChild[0]);
  // Until prctl has run, the child still bears the name of the test binary, so the record is
  // written only after the new name can be read back.
  ASSERT_TRUE(WaitUntil([&] {
    std::ifstream comm("/proc/" + std::to_string(other) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "zelo";
  }));
  Json::Value started;
  // The record maps the pool's uuid and the array's path, joined by a space, to the pid of the
  // repair. Here it points at a process that is alive but is not the program.
  started[pool.uuid + " /dev/" + pool.arrays[0]] = static_cast<int>(other);
  nas.WriteFile(AutoRepair::kStartedFile, started.toStyledString());
  // The result is kept and checked later. The other process has to live through this call, since a
  // dead pid would be dismissed without its name being compared.
  const bool repaired = Run(drive);
  close(toChild[1]);
  waitpid(other, nullptr, 0);
  EXPECT_TRUE(repaired);
  EXPECT_EQ(SpawnedArgv(nas).size(), 1u);
  EXPECT_FALSE(nas.LogContains("already runs"));
}

// The record of the repairs started is written through the library's durable writer: one killed
// before its rename leaves its temporary, which the next record removes.
TEST_F(AutoRepairTest, ARecordOfARepairKilledBeforeItsRenameLeavesNothingForGood) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string drive = SwapForBlank(nas, pool.drives[1]);
  // The child is to end with status 9 at its first file sync. Its normal endings are 0 and 1, so 9
  // can only mean that it got there.
  nas.ExitAt("file:fsync", 1, 9);
  const pid_t child = fork();
  if (child == 0) _exit(Run(drive) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  // The parent makes the same call below and must get past the sync that ended the child.
  nas.ClearFaults();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "no synced record of the started repair";
  // The temporary's name carries the pid of its writer. The parent has another pid, so it cannot
  // simply overwrite this file and has to remove it.
  const std::string temporary = std::string(AutoRepair::kStartedFile) + ".tmp." + std::to_string(child);
  EXPECT_TRUE(nas.Exists(temporary));
  EXPECT_TRUE(Run(drive));
  EXPECT_FALSE(nas.Exists(temporary));
  EXPECT_TRUE(nas.Exists(AutoRepair::kStartedFile));
}

TEST_F(AutoRepairTest, TheSwitchLogsEachStoredChange) {
  // A NAS on which the switch was never set counts as enabled.
  EXPECT_TRUE(AutoRepair::IsEnabled());
  ASSERT_TRUE(AutoRepair::Set(false));
  EXPECT_FALSE(AutoRepair::IsEnabled());
  ASSERT_TRUE(AutoRepair::Set(true));
  EXPECT_TRUE(AutoRepair::IsEnabled());
  // The failing store must leave the earlier value in force and add no event, which is why the
  // list below holds two ids for three calls.
  nas.FailEvery("ZELOStgCoreAutoRepairConfigSet", QLIBC_ERR_IO);
  EXPECT_FALSE(AutoRepair::Set(false));
  EXPECT_TRUE(AutoRepair::IsEnabled());
  std::vector<Json::UInt64> ids;
  for (const Json::Value& event : nas.Events("log")) ids.push_back(event["id"].asUInt64());
  // The first id belongs to switching off and the second to switching on, in the order of the
  // calls.
  EXPECT_EQ(ids, (std::vector<Json::UInt64>{0x13000123, 0x13000122}));
}

TEST_F(AutoRepairTest, AProgramThatCannotRunIsAFailure) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string drive = SwapForBlank(nas, pool.drives[1]);
  // Takes away the program that SetUp installed. The drive itself is suitable, so the run gets as
  // far as starting the repair and fails there.
  std::remove(nas.Path(AutoRepair::kWebApiProgram).c_str());
  EXPECT_FALSE(Run(drive));
  EXPECT_TRUE(nas.LogContains("Failed to exec repair zelowebapi"));
  // The space is reported only for a repair that did start, even though a fitting one had been
  // found.
  EXPECT_EQ(space, "unchanged");
}

}  // namespace
}  // namespace zelo::test
