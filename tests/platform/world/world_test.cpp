// The simulated NAS itself: one world across processes, the fault table, atomic files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/disk.h"
#include "zelo/disk_init.h"
#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/space_raid.h"
#include "zelo/sysroot.h"

using zelo::test::SimNas;

namespace {

// Runs body in a forked process and gives its exit status, or -1 if a signal ended it. An
// expectation that fails inside the child is not seen by the parent, so a body has to report
// through its return value, which must fit in 0 to 255.
int RunChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child whose ZELO_ROOT is root (unset for null); its exit status and what it
// printed.
int RunChildWithRoot(const char* root, const std::function<void()>& body, std::string& out) {
  // The environment is changed in the child alone, so the parent keeps the root its own NAS needs.
  // An empty string is set as such, which is a different case from null.
  return zelo::test::RunCaptured(
      [&] {
        if (root) {
          setenv("ZELO_ROOT", root, 1);
        } else {
          unsetenv("ZELO_ROOT");
        }
        body();
      },
      out, true);
}

// Gives the number of spaces the mask selects, or -1 when the call fails. The list is freed either
// way.
int CountSpaces(unsigned mask) {
  _space_info_* list = nullptr;
  int count = ZELOSpaceInfoEnum(mask, &list);
  ZELOSpaceInfoFree(list);
  return count;
}

int SpacesOnPath(const char* path) {
  _space_info_* list = nullptr;
  int count = ZELOSpaceInfoGet(path, &list);
  ZELOSpaceInfoFree(list);
  return count;
}

// Takes the array by its bare name, such as md3, but the member by its full device path. Gives -1
// if either is not found.
int MemberState(const SimNas& nas, const std::string& md, const std::string& dev) {
  const Json::Value world = nas.World();
  for (const Json::Value& a : world["arrays"]) {
    if (a["name"].asString() != md) continue;
    for (const Json::Value& m : a["members"]) {
      if (m["dev"].asString() == dev) return m["state"].asInt();
    }
  }
  return -1;
}

// Builds the drive list, makes one join call with it and frees the list again. The result is kept
// before the free, so the caller gets the join's answer.
int JoinSystem(std::initializer_list<const char*> drives) {
  QLIBSZLIST* list = QLIBCSzListAlloc(4);
  for (const char* drive : drives) QLIBCSzListPush(&list, drive);
  int result = ZELOSpaceDiskSysPartitionJoin(list);
  QLIBCSzListFree(list);
  return result;
}

}  // namespace

TEST(SimWorld, ChildProcessChangesAreSeenByTheParent) {
  SimNas nas;
  nas.AddHybridPool(4);
  // Asked before the child writes, so that this process has already read the world once and has to
  // notice that it changed.
  EXPECT_EQ(CountSpaces(SPACE_REF_STORAGE_POOL), 1);
  EXPECT_EQ(RunChild([] {
              zelo::sim::MutateWorld([](Json::Value& w) { w["spaces"][0]["ref_type"] = SPACE_REF_UNUSED; });
              return 0;
            }),
            0);
  EXPECT_EQ(CountSpaces(SPACE_REF_STORAGE_POOL), 0);
  // The space has not vanished; it has moved from one type to the other, and each mask must see
  // that.
  EXPECT_EQ(CountSpaces(SPACE_REF_UNUSED), 1);
}

TEST(SimWorld, ConcurrentWritersLoseNoUpdate) {
  SimNas nas;
  // Four processes add 50 each, so the counter has to end at 200.
  constexpr int kChildren = 4, kIncrements = 50;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      // The old value is read inside the callback. The sum is right only if reading and writing
      // form one step that no other process can enter; otherwise two writers could both turn 7
      // into 8.
      for (int i = 0; i < kIncrements; ++i)
        zelo::sim::MutateWorld([](Json::Value& w) { w["counter"] = w["counter"].asInt() + 1; });
      // The child must leave here. If it went on, it would run the rest of the loop and fork
      // children of its own.
      _exit(0);
    }
    children.push_back(pid);
  }
  // The counter is read only after every writer has ended.
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  EXPECT_EQ(nas.World()["counter"].asInt(), kChildren * kIncrements);
}

TEST(SimWorld, LookupsFollowEveryChangeOfTheWorld) {
  SimNas nas;
  nas.AddHybridPool(4);
  // This first lookup comes before any change, so an answer remembered by path would be caught by
  // the checks that follow.
  ASSERT_EQ(SpacesOnPath("/dev/vg1"), 1);
  // A change made by this same process: the old path must stop matching and the new one must start
  // to.
  zelo::sim::MutateWorld([](Json::Value& w) { w["spaces"][0]["path"] = "/dev/vg7"; });
  EXPECT_EQ(SpacesOnPath("/dev/vg1"), 0);
  EXPECT_EQ(SpacesOnPath("/dev/vg7"), 1);
  // The second change comes from another process and brings the old path back, so a remembered
  // "not there" for /dev/vg1 would also be caught.
  EXPECT_EQ(RunChild([] {
              zelo::sim::MutateWorld([](Json::Value& w) {
                Json::Value copy = w["spaces"][0];
                copy["path"] = "/dev/vg1";
                w["spaces"].append(copy);
              });
              return 0;
            }),
            0);
  EXPECT_EQ(SpacesOnPath("/dev/vg1"), 1);
  EXPECT_EQ(SpacesOnPath("/dev/vg7"), 1);
}

TEST(SimFaults, NthCallFailsWithTheGivenError) {
  SimNas nas;
  nas.AddHybridPool(2);
  // The fault is for the second call alone: the first and the third still count 2 spaces, and the
  // second gives -1 with the error code set here.
  nas.FailCall("ZELOSpaceInfoEnum", 2, 0x2E00);
  EXPECT_EQ(CountSpaces(SPACE_REF_ALL), 2);
  EXPECT_EQ(CountSpaces(SPACE_REF_ALL), -1);
  EXPECT_EQ(QLIBCErrGet(), 0x2E00);
  EXPECT_EQ(CountSpaces(SPACE_REF_ALL), 2);
}

TEST(SimFaults, EveryCallFailsUntilCleared) {
  SimNas nas;
  nas.FailEvery("ZELOSpaceInfoEnum", 0x0D00);
  EXPECT_EQ(CountSpaces(SPACE_REF_ALL), -1);
  EXPECT_EQ(CountSpaces(SPACE_REF_ALL), -1);
  nas.ClearFaults();
  // The NAS is empty, so a working call gives 0. The -1 above was therefore the fault and not an
  // absence of spaces.
  EXPECT_EQ(CountSpaces(SPACE_REF_ALL), 0);
}

TEST(SimFaults, ExitFaultEndsTheProcessAtThatCall) {
  SimNas nas;
  nas.ExitAt("ZELOSpaceInfoEnum", 2, 42);
  // The fault ends the process that makes the call, so the calls have to be made in a child. A
  // status of 0 would mean that the second call came back.
  int status = RunChild([] {
    CountSpaces(SPACE_REF_ALL);
    CountSpaces(SPACE_REF_ALL);
    return 0;  // not reached
  });
  EXPECT_EQ(status, 42);
}

TEST(SimFaults, WildcardCountsEveryPlatformCall) {
  SimNas nas;
  // Cleared first, because the wildcard counts calls of all names and the third one should be
  // counted from here.
  zelo::sim::ResetCallCounts();
  nas.ExitAt("*", 3, 7);
  // Five calls are tried although the third should end the child. If the fault never came, the
  // status would be 0 instead of 7.
  int status = RunChild([] {
    for (int i = 0; i < 5; ++i) CountSpaces(SPACE_REF_ALL);
    return 0;
  });
  EXPECT_EQ(status, 7);
}

TEST(SimFaults, CallsAreCountedByName) {
  SimNas nas;
  zelo::sim::ResetCallCounts();
  CountSpaces(SPACE_REF_ALL);
  CountSpaces(SPACE_REF_ALL);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoEnum"), 2);
}

TEST(SimFaults, ArgumentsAimAtOneArrayAndCountOnlyItsCalls) {
  SimNas nas;
  nas.AddHybridPool(4);  // md2 on sda..sdd
  nas.AddHybridPool(4);  // md3 on sde..sdh
  // Only calls whose raid argument is /dev/md3 count towards nth. If the md2 call below counted
  // too, the fault would strike there, as the second call overall.
  nas.AddFault({.call = "ZELOStgCoreRAIDSetPartFail", .nth = 2, .args = zelo::sim::Args({{"raid", "/dev/md3"}}),
                .error = 0x2E00});
  EXPECT_EQ(ZELOStgCoreRAIDSetPartFail("/dev/md3", "/dev/sde5"), 0);
  EXPECT_EQ(ZELOStgCoreRAIDSetPartFail("/dev/md2", "/dev/sda5"), 0);
  EXPECT_EQ(ZELOStgCoreRAIDSetPartFail("/dev/md3", "/dev/sdf5"), -1);  // the second call on md3
  EXPECT_EQ(QLIBCErrGet(), 0x2E00);
  // A fault without the "after" setting strikes before the work, so the member is still normal
  // although its removal was asked for.
  EXPECT_EQ(MemberState(nas, "md3", "/dev/sdf5"), RAID_DISK_NORMAL);
  // The third call on md3 works again: nth means that one call and not every call from there on.
  EXPECT_EQ(ZELOStgCoreRAIDSetPartFail("/dev/md3", "/dev/sdg5"), 0);
}

TEST(SimFaults, ArgumentInAListMatchesOneElement) {
  SimNas nas;
  nas.AddHybridPool(4);
  nas.AddDrives(2);  // sde, sdf
  nas.AddFault({.call = "ZELOSpaceDiskSysPartitionJoin", .nth = 0, .args = zelo::sim::Args({{"drives", "/dev/sdf"}}),
                .error = 0x1400});
  // This list holds sde alone, so the fault, which names /dev/sdf, does not apply. In the next
  // call one matching element out of two is enough.
  EXPECT_EQ(JoinSystem({"/dev/sde"}), 0);
  EXPECT_EQ(JoinSystem({"/dev/sde", "/dev/sdf"}), -1);
  EXPECT_EQ(QLIBCErrGet(), 0x1400);
}

// "After" lets the call do its work first: the member is failed, then the call fails or the
// process ends. Without it nothing happens to the member.
TEST(SimFaults, AfterTheEffectTheWorkIsDoneThenTheCallFailsOrTheProcessEnds) {
  struct Case {
    bool after;
    int exit;  // -1: the call fails with 0x2E00
  };
  // All four pairings of before or after with error or exit. The member's final state depends on
  // the first value, and the child's status on the second.
  for (const Case c : {Case{false, -1}, Case{true, -1}, Case{false, 42}, Case{true, 42}}) {
    // A new NAS for each pairing, since a member failed in one round would spoil the next.
    SimNas nas;
    nas.AddHybridPool(4);
    nas.AddFault({.call = "ZELOStgCoreRAIDSetPartFail", .after = c.after, .error = 0x2E00, .exit = c.exit});
    // The child answers with 0 when the call failed with the right error, 1 when it did not fail,
    // and 2 when the error was another one. None of these can be confused with the exit fault's
    // 42.
    const int status = RunChild([] {
      if (ZELOStgCoreRAIDSetPartFail("/dev/md2", "/dev/sdb5") != -1) return 1;
      return QLIBCErrGet() == 0x2E00 ? 0 : 2;
    });
    const std::string label = std::string(c.after ? "after" : "before") + (c.exit < 0 ? ", error" : ", exit");
    EXPECT_EQ(status, c.exit < 0 ? 0 : c.exit) << label;
    EXPECT_EQ(MemberState(nas, "md2", "/dev/sdb5"), c.after ? RAID_DISK_FAILED : RAID_DISK_NORMAL) << label;
  }
}

TEST(SimFaults, AnArrayChangeFailsAfterItsEffect) {
  SimNas nas;
  nas.AddHybridPool(4);
  nas.AddFault({.call = "RAIDEnableRMW", .args = zelo::sim::Args({{"raid", "/dev/md2"}}), .after = true,
                .error = 0x2E00});
  EXPECT_EQ(RAIDEnableRMW("/dev/md2", 1), -1);
  EXPECT_EQ(QLIBCErrGet(), 0x2E00);
  // The call reported failure, yet its change is in the world: a caller cannot take -1 to mean
  // that nothing happened.
  EXPECT_TRUE(nas.World()["arrays"][0]["rmw"].asBool());
  // The fault is used up by the first call. This one goes through, and success is 1 here, not 0.
  EXPECT_EQ(RAIDEnableRMW("/dev/md2", 0), 1);
}

TEST(SimTrace, RecordsEachCallWithItsKeyArguments) {
  SimNas nas;
  nas.AddHybridPool(4);
  // Set around the one call, after the pool is built, so the first line of the trace is that call
  // and not one made by the setup.
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  ZELOStgCoreRAIDSetPartFail("/dev/md2", "/dev/sdb5");
  unsetenv("ZELO_PLATFORM_TRACE");
  std::ifstream trace(nas.Path("/.platform/calls.jsonl"));
  std::string text;
  ASSERT_TRUE(std::getline(trace, text));
  Json::Value line;
  // The trace holds one JSON object per line, so a single line can be parsed by itself.
  ASSERT_TRUE(zelo::fromString(line, text));
  EXPECT_EQ(line["call"], "ZELOStgCoreRAIDSetPartFail");
  EXPECT_EQ(line["args"], zelo::sim::Args({{"raid", "/dev/md2"}, {"partition", "/dev/sdb5"}}));
}

TEST(SimFiles, ReaderNeverSeesHalfAWrittenFile) {
  SimNas nas;
  const std::string path = nas.Path("/var/lib/space/doc.json");
  Json::Value big(Json::objectValue);
  // 2000 values of 64 characters make at least 128,000 bytes, enough for a reader to meet a
  // half-written file if the writer did not replace it in one step.
  for (int i = 0; i < 2000; ++i) big["key" + std::to_string(i)] = std::string(64, 'x');
  // Written before the writer starts, so the reader finds a complete file from its first try.
  ASSERT_TRUE(zelo::toFile(big, path, true));
  pid_t writer = fork();
  if (writer == 0) {
    for (int i = 0; i < 100; ++i) {
      // The added key takes a complete document from 2000 to 2001 entries, so fewer than 2000 can
      // only be a partial one. A file that does not parse counts as torn as well.
      big["round"] = i;
      zelo::toFile(big, path);
    }
    _exit(0);
  }
  int torn = 0;
  for (int i = 0; i < 300; ++i) {
    Json::Value read;
    if (!zelo::fromFile(read, path) || read.size() < 2000) ++torn;
  }
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(torn, 0);
}

TEST(SimFiles, ExitDuringAWriteLeavesTheOldOrTheNewFile) {
  SimNas nas;
  const std::string path = nas.Path("/var/lib/space/doc.json");
  Json::Value oldDoc, newDoc;
  oldDoc["v"] = "old";
  newDoc["v"] = "new";
  for (const bool after : {false, true}) {
    // The steps of one file write in their order. The child is ended before and after each of
    // them, ten cases in all.
    for (const std::string step : {"toFile:open", "toFile:write", "toFile:fsync", "toFile:rename", "toFile:fsyncdir"}) {
      // Puts the old document back, since a round that got past the rename has left the new one in
      // place.
      ASSERT_TRUE(zelo::toFile(oldDoc, path, true));
      nas.ClearFaults();
      nas.AddFault({.call = step, .after = after, .exit = 9});
      // The child returns 0 or 1 if the write runs to its end, so 9 proves that the fault was
      // reached at this step.
      EXPECT_EQ(RunChild([&] { return zelo::toFile(newDoc, path, true) ? 0 : 1; }), 9) << step;
      nas.ClearFaults();
      Json::Value read;
      ASSERT_TRUE(zelo::fromFile(read, path)) << step;
      // The rename is the moment of change: ending just after it, or at the later directory sync,
      // leaves the new document. That makes three of the ten cases; the other seven still read the
      // old one.
      const bool renamed = step == "toFile:fsyncdir" || (after && step == "toFile:rename");
      EXPECT_EQ(read, renamed ? newDoc : oldDoc) << step << (after ? " after" : " before");
    }
  }
}

// A call made with plain Enter has no end of its own: its exit comes at the next stand-in call.
// The stand-in's own writers (the world, the per-drive caches, key files) remove what writers
// that died before their rename left, and follow no link planted at a temporary name.
TEST(SimFiles, WritersRemoveWhatDeadWritersLeftAndFollowNoLink) {
  SimNas nas;
  const std::string drive = nas.AddDrive();
  // Yields a process number that belonged to a real process and is now free. The wait is needed,
  // because a child that has ended but is not reaped still counts as existing.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string suffix = ".tmp." + std::to_string(dead);
  const std::string world = nas.Root() + "/.platform/world.json" + suffix;
  const std::string serial = "/run/zelostorage/disks/" + drive + "/serial" + suffix;
  nas.WriteFile("/run/zelostorage/disks/" + drive + "/serial" + suffix, "x");
  { std::ofstream(world) << "{"; }
  // Rewrites the world and changes the drive's serial, so both the world file and the drive's
  // cached serial have to be written again beside their leftovers.
  nas.Mutate([&](Json::Value& w) { w["drives"][0]["serial"] = "RENEWED"; });
  char text[32] = {0};
  // Reading the serial back through the cache shows that the new value arrived there, not just in
  // the world.
  ASSERT_EQ(ZELODiskCacheGet(("/dev/" + drive).c_str(), "serial", text, sizeof(text)), 0);
  EXPECT_STREQ(text, "RENEWED");
  EXPECT_FALSE(std::ifstream(world).good());
  EXPECT_FALSE(nas.Exists(serial));

  nas.WriteFile("/etc/victim", "kept\n");
  // The link sits at the temporary name of the key file. Writing through it would overwrite the
  // victim, so the victim's text and the key's value are both checked.
  ASSERT_EQ(symlink(nas.Path("/etc/victim").c_str(), nas.Path("/etc/zelo_test.conf.tmp").c_str()), 0);
  ASSERT_EQ(QLIBCFileSetKeyValue("/etc/zelo_test.conf", "key", "value"), 0);
  EXPECT_EQ(nas.ReadFile("/etc/victim"), "kept\n");
  char value[16] = {0};
  EXPECT_GT(QLIBCFileGetKeyValue("/etc/zelo_test.conf", "key", value, sizeof(value)), 0);
  EXPECT_STREQ(value, "value");
}

TEST(SimFaults, ExitAfterAPlainCallComesAtTheNextCall) {
  SimNas nas;
  nas.AddFault({.call = "Sleep", .after = true, .exit = 42});
  const std::string marker = nas.Path("/tmp/slept");
  // Three things happen in order: the sleep returns normally, the marker is written, and the next
  // platform call ends the child. A marker together with status 42 proves that the exit came late.
  EXPECT_EQ(RunChild([&] {
              zelo::Sleep(1);
              std::ofstream(marker) << "x";
              CountSpaces(SPACE_REF_ALL);
              return 0;
            }),
            42);
  EXPECT_TRUE(nas.Exists("/tmp/slept"));
}

TEST(SimRoot, SystemPathsResolveUnderTheRoot) {
  SimNas nas;
  EXPECT_EQ(zelo::SysPath("/var/lib/space/task_journal"), nas.Root() + "/var/lib/space/task_journal");
  // A program that the root does not hold resolves to the real one, while the /var/lib path above
  // gets the root although no such file was made here. Once the root has its own /bin/true, that
  // one is taken.
  EXPECT_EQ(zelo::SysPath("/bin/true"), "/bin/true");
  nas.WriteFile("/bin/true", "#!/bin/sh\n");
  chmod(nas.Path("/bin/true").c_str(), 0755);
  EXPECT_EQ(zelo::SysPath("/bin/true"), nas.Root() + "/bin/true");
}

// Without a root the simulated NAS would read and write the real "/": the first system path
// or platform call ends the process with a message instead.
TEST(SimRoot, WithoutARootTheStandInRefusesToRun) {
  // The two ways into the simulated NAS, kept as functions so that each runs inside a child,
  // because the refusal ends the process that makes the call.
  const std::pair<const char*, std::function<void()>> probes[] = {
      {"a system path", [] { (void)zelo::SysPath("/var/lib/space/task_journal"); }},
      {"a platform call", [] { (void)CountSpaces(SPACE_REF_ALL); }},
  };
  // Null stands for an unset variable and "" for an empty one, and both must be refused. The cast
  // gives the two elements the same type, which the loop's list needs.
  for (const char* root : {static_cast<const char*>(nullptr), ""}) {
    for (const auto& [what, probe] : probes) {
      SCOPED_TRACE(std::string(what) + (root ? " with an empty ZELO_ROOT" : " without ZELO_ROOT"));
      std::string err;
      // The fixed exit code tells a deliberate refusal from a crash, which would give no exit
      // status of its own.
      EXPECT_EQ(RunChildWithRoot(root, probe, err), zelo::kNoSysRootExit);
      EXPECT_NE(err.find(": ZELO_ROOT is not set; the simulated NAS refuses to run"), std::string::npos) << err;
    }
  }
}
