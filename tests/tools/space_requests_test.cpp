// zelowebapi's creation, deletion and cancel of spaces and their data-scrubbing requests, on
// the demo NAS with blank drives sdi to sdl.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/creation_input.h"
#include "support/demo_requests.h"
#include "support/pool_growth.h"
#include "support/run_tool.h"
#include "zelo/buildfile.h"

using zelo::test::SpaceRecord;

namespace {

// Sends requests through the web-API program and compares its answers with the simulated unit's
// state. The last argument of the request helpers is the expected exit status: 0 for a request
// that is served, 1 for one that is refused with an error code.
class SpaceRequests : public zelo::test::DemoRequests {
 protected:
  SpaceRequests() : DemoRequests("ZELO.Storage.CGI.Pool") {}
  void SetUp() override {
    DemoRequests::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one has to stop by itself
    // before it touches the unit.
    if (IsSkipped()) return;
    nas.AddDrives(3);  // sdj, sdk, sdl
  }
  Json::Value Pool(const std::string& method, const std::vector<std::string>& params, int status) {
    return Request("ZELO.Storage.CGI.Pool", method, params, status);
  }
  Json::Value Scrubbing(const std::string& method, const std::vector<std::string>& params, int status) {
    return Request("ZELO.Storage.CGI.DataScrubbing", method, params, status);
  }
  // A snapshot of the unit's space records; the refusal tests compare one from before with one
  // from after to show that nothing changed.
  Json::Value Spaces() const { return nas.World()["spaces"]; }
  // Runs a pool request that the fault table ends half-way; its exit status.
  static int KilledPoolRequest(const std::string& method, const std::vector<std::string>& params) {
    // Starts the program directly instead of through Request, because a process that is ended
    // half-way has no answer to check. The caller compares the exit status with the one its fault
    // injects.
    std::vector<std::string> args{"--exec", "api=ZELO.Storage.CGI.Pool", "version=1", "method=" + method};
    args.insert(args.end(), params.begin(), params.end());
    std::string out;
    return zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"), args, out);
  }
  // Counts the progress records from the test process itself. No request runs for it, so looking
  // at the records does not set off the removal of a dead builder's record.
  static int BuildRecords() {
    _space_build_obj_* records = nullptr;
    const int count = ZELOSpaceBuildFileGet(&records);
    ZELOSpaceBuildFileObjFree(records);
    return count;
  }
};

// Takes one pool through its whole life. The demo unit already has reuse_1 and reuse_2, so the new
// pool gets reuse_3, which the later requests use directly.
TEST_F(SpaceRequests, Raid5PoolIsCreatedGuardedByASpareScrubbedAndDeleted) {
  Json::Value created = Pool("create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5", "is_disk_check=false"}, 0);
  EXPECT_EQ(created["data"]["space_id"].asString(), "reuse_3");
  const std::string path = created["data"]["space_path"].asString();
  EXPECT_EQ(SpaceRecord(nas, path)["dev_type"].asInt(), SPACE_DEV_RAID);
  Request("ZELO.Storage.CGI.HotSpare", "add", {R"(disks=["sdl"])", R"(pools=["reuse_3"])"}, 0);
  EXPECT_EQ(Scrubbing("start", {"space_id=reuse_3"}, 0)["data"]["scrubbing_status"].asString(), "1");
  // A stop with pause=true leaves the scrubbing resumable, status "7"; the plain stop after it
  // ends the paused run, back to "0".
  EXPECT_EQ(Scrubbing("stop", {"space_id=reuse_3", "pause=true"}, 0)["data"]["scrubbing_status"].asString(), "7");
  EXPECT_EQ(Scrubbing("stop", {"space_id=reuse_3"}, 0)["data"]["scrubbing_status"].asString(), "0");
  Pool("delete", {"space_id=reuse_3"}, 0);
  EXPECT_TRUE(SpaceRecord(nas, path).isNull());
  EXPECT_TRUE(nas.World()["hot_spares"].empty()) << "the spare of the pool went with it";
  // Creating the same pool again proves that the deletion released all three drives.
  Pool("create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5", "is_disk_check=false"}, 0);
}

TEST_F(SpaceRequests, HybridRaidPoolIsCreatedAndDeleted) {
  Json::Value created =
      Pool("create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=zqv_with_1_disk_protect", "is_disk_check=true"}, 0);
  const std::string path = created["data"]["space_path"].asString();
  EXPECT_EQ(SpaceRecord(nas, path)["dev_type"].asInt(), SPACE_DEV_ZQV);
  Pool("delete", {"space_id=" + created["data"]["space_id"].asString()}, 0);
  EXPECT_TRUE(SpaceRecord(nas, path).isNull());
}

// A pool deleted on request is forgotten, not lost: the refresh that follows shows no missing
// pool and announces none.
TEST_F(SpaceRequests, DeletedPoolIsNeitherListedNorAnnouncedAsMissing) {
  Json::Value created = Pool("create", {R"(disk_id=["sdi","sdj"])", "device_type=raid_1", "is_disk_check=false"}, 0);
  const std::string id = created["data"]["space_id"].asString();
  // This first refresh lets the table of known pools take in the new pool. Without it the deletion
  // would leave no entry behind, and the checks below would pass for the wrong reason.
  Request("ZELO.Storage.CGI.MissingPool", "refresh", {}, 0);
  Pool("delete", {"space_id=" + id}, 0);
  Request("ZELO.Storage.CGI.MissingPool", "refresh", {}, 0);
  const Json::Value missing = Request("ZELO.Storage.CGI.MissingPool", "list", {}, 0)["data"]["spaces"];
  for (const Json::Value& entry : missing) EXPECT_NE(entry["id"].asString(), id);
  for (const Json::Value& event : nas.Events("notification"))
    EXPECT_NE(event["tag"].asString(), "StgMgrDetectedPoolMissing") << zelo::toString(event);
}

// Hostile creation requests: each a clear error, the unit unchanged.
TEST_F(SpaceRequests, CreationRefusesBadValues) {
  // The drive list comes first in params and code is the expected error: 101 for a request refused
  // for its values, 117 for one whose values are well formed but which the platform can't carry
  // out.
  struct Case {
    std::vector<std::string> params;
    int code;
  };
  const std::string ok = "device_type=raid_5";
  // Each row spoils one thing in an otherwise valid request: a drive repeated, in use, unknown,
  // given as a path or not as a list, an unknown or mistyped RAID type, a missing or mistyped
  // flag, or an option that does not fit. The last row is well formed but has two drives, one
  // short of RAID 5.
  const std::vector<Case> cases = {
      {{R"(disk_id=["sdi","sdi","sdj"])", ok, "is_disk_check=false"}, 101},
      {{R"(disk_id=["sdi","sdj","sda"])", ok, "is_disk_check=false"}, 101},
      {{R"(disk_id=["sdi","sdj","sdz"])", ok, "is_disk_check=false"}, 101},
      {{R"(disk_id=["../sdi","sdj","sdk"])", ok, "is_disk_check=false"}, 101},
      {{"disk_id=sdi", ok, "is_disk_check=false"}, 101},
      {{R"(disk_id=[])", ok, "is_disk_check=false"}, 101},
      {{R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_7", "is_disk_check=false"}, 101},
      {{R"(disk_id=["sdi","sdj","sdk"])", "device_type=5", "is_disk_check=false"}, 101},
      {{R"(disk_id=["sdi","sdj","sdk"])", ok}, 101},
      {{R"(disk_id=["sdi","sdj","sdk"])", ok, "is_disk_check=1"}, 101},
      {{R"(disk_id=["sdi","sdj","sdk"])", ok, "is_disk_check=false", "is_pool_child=true", R"(allocate_size="100")"},
       101},
      {{R"(disk_id=["sdi","sdj","sdk"])", ok, "is_disk_check=false", "is_unused=true"}, 101},
      {{R"(disk_id=["sdi","sdj","sdk"])", ok, "is_disk_check=false", "limitNum=24"}, 101},
      {{R"(disk_id=["sdi","sdj"])", ok, "is_disk_check=false"}, 117},  // the platform's count for RAID 5
  };
  const Json::Value before = Spaces();
  for (const Case& c : cases) {
    const Json::Value answer = Pool("create", c.params, 1);
    EXPECT_EQ(answer["error"]["code"].asInt(), c.code) << c.params[0] << " " << c.params[1];
    // Compared after each case and not once at the end, so that a failure points to the request
    // that changed the unit.
    EXPECT_EQ(Spaces(), before) << c.params[0];
  }
}

TEST_F(SpaceRequests, DeletionRefusesWhatIsNotAnIdleEmptyPool) {
  // The list mixes a pool in use, a volume, an SSD cache, an id that no space has, a value of the
  // wrong kind and a misspelt parameter name. All are answered with 101.
  const std::vector<std::string> refused = {"space_id=reuse_1", "space_id=volume_1", "space_id=ssd_4",
                                            "space_id=reuse_9", "space_id=[1]", "space=reuse_2"};
  const Json::Value before = Spaces();
  for (const std::string& param : refused) {
    EXPECT_EQ(Pool("delete", {param}, 1)["error"]["code"].asInt(), 101) << param;
  }
  Json::Value created = Pool("create", {R"(disk_id=["sdi","sdj"])", "device_type=raid_1", "is_disk_check=false"}, 0);
  // Writes a running task into the record of an otherwise empty pool, so the task is the one thing
  // that stands in the way of its deletion.
  Json::Value acting;
  acting["task"] = 4;
  nas.SetSpace(created["data"]["space_path"].asString(), acting);
  EXPECT_NE(Pool("delete", {"space_id=reuse_3"}, 1)["error"]["message"].asString().find("a build or task runs on it"),
            std::string::npos);
  // The snapshot was taken before the pool was created, so one more space than before means that
  // the busy pool is still there.
  EXPECT_EQ(Spaces().size(), before.size() + 1);
}

TEST_F(SpaceRequests, SsdCacheIsCreatedAndOneInUseIsKept) {
  zelo::test::DriveSpec ssd;
  ssd.ssd = true;
  ssd.size = 480103981056ULL;
  // The names of the new SSDs are taken from the return value, as they depend on the drives the
  // unit already has.
  const auto ssds = nas.AddDrives(2, ssd);
  Json::Value created = Request("ZELO.Storage.CGI.SSDCache", "create",
                                {R"(disk_id=[")" + ssds[0] + R"(",")" + ssds[1] + R"("])", "device_type=raid_1",
                                 "is_disk_check=false"},
                                0);
  const std::string id = created["data"]["space_id"].asString();
  EXPECT_EQ(SpaceRecord(nas, created["data"]["space_path"].asString())["ref_type"].asUInt(), SPACE_REF_SSD_CACHE);
  Request("ZELO.Storage.CGI.SSDCache", "create", {R"(disk_id=["sdi","sdj"])", "device_type=raid_1", "is_disk_check=false"},
          1);  // hard drives make no SSD cache
  const Json::Value inUse = Request("ZELO.Storage.CGI.SSDCache", "delete", {"space_id=ssd_4"}, 1);
  EXPECT_NE(inUse["error"]["message"].asString().find("it still caches /volume1"), std::string::npos);
  // reuse_1 is a pool. The cache interface refuses it, so a space can't be deleted through the
  // wrong interface.
  Request("ZELO.Storage.CGI.SSDCache", "delete", {"space_id=reuse_1"}, 1);
  Request("ZELO.Storage.CGI.SSDCache", "delete", {"space_id=" + id}, 0);
  EXPECT_TRUE(SpaceRecord(nas, created["data"]["space_path"].asString()).isNull());
}

// A creation request still building in its zelowebapi process, cancelled by another request.
TEST_F(SpaceRequests, RunningCreationIsCancelled) {
  // Slows the creation down, with many sync steps and a pause between creation steps, so that it
  // is still running when the cancel request arrives.
  nas.Mutate([](Json::Value& w) {
    w["settings"]["raid_sync_steps"] = 100000;
    w["settings"]["create_step_pause_ms"] = 5;
  });
  // fork() is evaluated in the argument, so parent and child both build this object, and Pid() is
  // 0 in the child.
  zelo::test::BuilderProcess requester(nas, fork());
  if (requester.Pid() == 0) {
    std::string out;
    const int status = zelo::test::RunTool(
        zelo::test::ToolPath("zelowebapi"),
        {"--exec", "api=ZELO.Storage.CGI.Pool", "version=1", "method=create", R"(disk_id=["sdi","sdj","sdk"])",
         "device_type=raid_5", "is_disk_check=false"},
        out);
    // RunTool gives -1 when the program did not exit by itself. The child reports that as 0, so
    // the parent's check for status 0 means that the cancel ended the builder.
    _exit(status == -1 ? 0 : 1);  // the builder was killed
  }
  // Waits until the record shows step 4. A cancel sent earlier could find no space yet and be
  // refused for an unknown id.
  ASSERT_TRUE(zelo::test::WaitUntil([&] { return SpaceRecord(nas, "/dev/vg3")["step"].asInt() == 4; }));
  EXPECT_EQ(SpaceRecord(nas, "/dev/vg3")["builder"].asString(), "zelowebapi");
  Request("ZELO.Storage.CGI.Space", "cancel", {"space_id=reuse_3"}, 0);
  const int status = requester.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the building request ended by the cancel";
  EXPECT_TRUE(SpaceRecord(nas, "/dev/vg3").isNull());
  // Lifts the slow sync before the last creation, which has to run to its end to show that the
  // drives are free.
  nas.Mutate([](Json::Value& w) { w["settings"].removeMember("raid_sync_steps"); });
  Pool("create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5", "is_disk_check=false"}, 0);  // free again
}

// The two codes tell the cases apart: 117 for an existing space that is not being created, 101 for
// an id that belongs to no space.
TEST_F(SpaceRequests, CancelOfASpaceThatIsNotBeingCreatedIsRefused) {
  EXPECT_EQ(Request("ZELO.Storage.CGI.Space", "cancel", {"space_id=reuse_1"}, 1)["error"]["code"].asInt(), 117);
  EXPECT_EQ(Request("ZELO.Storage.CGI.Space", "cancel", {"space_id=reuse_9"}, 1)["error"]["code"].asInt(), 101);
  EXPECT_FALSE(SpaceRecord(nas, "/dev/vg1").isNull());
}

TEST_F(SpaceRequests, ScrubbingRequestsCheckTheirValues) {
  EXPECT_EQ(Scrubbing("start", {"space_id=reuse_9"}, 1)["error"]["code"].asInt(), 101);
  EXPECT_EQ(Scrubbing("stop", {"space_id=reuse_1", "pause=yes"}, 1)["error"]["code"].asInt(), 101);
  EXPECT_EQ(Scrubbing("stop", {"space_id=reuse_1"}, 1)["error"]["code"].asInt(), 117) << "nothing runs";
  // In turn: a flag given as a string, an unknown pool, one pool with two contradictory entries, a
  // pool twice in the order, no order at all, and a list that is not JSON.
  const std::vector<std::vector<std::string>> refused = {
      {R"(spaces=[{"space_id":"reuse_1","scheduled":"yes"}])", "order=[]"},
      {R"(spaces=[{"space_id":"reuse_9","scheduled":true}])", "order=[]"},
      {R"(spaces=[{"space_id":"reuse_1","scheduled":true},{"space_id":"reuse_1","scheduled":false}])", "order=[]"},
      {R"(spaces=[])", R"(order=["reuse_1","reuse_1"])"},
      {R"(spaces=[])"},
      {"spaces=reuse_1", "order=[]"},
  };
  for (const auto& params : refused) {
    EXPECT_EQ(Scrubbing("set_schedule", params, 1)["error"]["code"].asInt(), 101) << params[0];
  }
  // The file does not exist at first, so its absence here shows that every refusal came before the
  // first write.
  EXPECT_FALSE(nas.Exists("/usr/zelo/etc/data_scrubbing.conf")) << "nothing was written";
  const Json::Value set = Scrubbing(
      "set_schedule", {R"(spaces=[{"space_id":"reuse_1","scheduled":true}])", R"(order=["reuse_2","reuse_1"])"}, 0);
  // The order is kept as pool paths in the sequence of the request: reuse_2 then reuse_1 becomes
  // /dev/vg2 then /dev/vg1. reuse_2 may stand in the order without an entry in spaces.
  EXPECT_EQ(set["data"]["order"].asString(), "/dev/vg2 /dev/vg1");
  EXPECT_NE(nas.ReadFile("/usr/zelo/etc/data_scrubbing.conf").find("scheduled=yes"), std::string::npos);
}

// Scrubbing runs on pools only: a schedule that names a volume, an SSD cache or an LUN is
// refused whole, as start refuses them. A schedule that was set reads back.
TEST_F(SpaceRequests, TheScheduleTakesPoolsOnlyAndReadsBack) {
  // Each request has one name that is not a pool. In the second row a valid pool stands beside the
  // volume, which shows that a partly valid order is not kept in part.
  const std::vector<std::vector<std::string>> refused = {
      {R"(spaces=[{"space_id":"volume_1","scheduled":true}])", "order=[]"},
      {R"(spaces=[])", R"(order=["reuse_1","volume_1"])"},
      {R"(spaces=[{"space_id":"ssd_4","scheduled":true}])", "order=[]"},
  };
  for (const auto& params : refused) {
    EXPECT_EQ(Scrubbing("set_schedule", params, 1)["error"]["code"].asInt(), 101) << params[0] << " " << params[1];
  }
  EXPECT_FALSE(nas.Exists("/usr/zelo/etc/data_scrubbing.conf")) << "nothing was written";
  Scrubbing("set_schedule", {R"(spaces=[{"space_id":"reuse_1","scheduled":true}])", R"(order=["reuse_2","reuse_1"])"}, 0);
  const Json::Value got = Scrubbing("get_schedule", {}, 0);
  // The size is asserted first because jsoncpp gives a null value for an index past the end, which
  // would hide a short list behind an empty string.
  ASSERT_EQ(got["data"]["sche_pool_order"].size(), 2u);
  EXPECT_EQ(got["data"]["sche_pool_order"][0].asString(), "/dev/vg2");
}

// A basic pool still gets an array: RAID 1 with a single member.
TEST_F(SpaceRequests, ABasicPoolIsMadeOnOneDrive) {
  const Json::Value created = Pool("create", {R"(disk_id=["sdi"])", "device_type=basic", "is_disk_check=false"}, 0);
  const Json::Value pool = SpaceRecord(nas, created["data"]["space_path"].asString());
  ASSERT_EQ(pool["arrays"].size(), 1u);
  const Json::Value array = nas.Array(pool["arrays"][0].asString());
  EXPECT_EQ(array["level"].asInt(), RAID_TYPE_1);
  EXPECT_EQ(array["members"].size(), 1u);
}

// A creation request killed while its arrays are built leaves a pool whose builder is dead:
// that build is over. The pool may be deleted, its drives are free again, and the dead
// builder's progress record goes with the next request that records progress.
TEST_F(SpaceRequests, APoolWhoseCreationWasKilledIsDeletedAndItsRecordGoes) {
  // Ends the program at its second progress update. By then the first update has left a record on
  // disk, which is the one that BuildRecords finds below.
  nas.Mutate([](Json::Value& w) {
    Json::Value fault;
    fault["call"] = "ZELOSpaceBuildFileUpdate";
    fault["nth"] = 2;
    fault["exit"] = 9;
    w["faults"].append(fault);
  });
  ASSERT_EQ(KilledPoolRequest("create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5", "is_disk_check=false"}), 9);
  // The fault has to go before the next requests, which record progress too and must not be ended
  // by it.
  nas.ClearFaults();
  ASSERT_EQ(SpaceRecord(nas, "/dev/vg3")["task"].asInt(), SPACE_TASK_CREATE) << "the build stopped half-way";
  ASSERT_EQ(BuildRecords(), 1);
  // The refusal comes first to show that a dead builder alone does not release the drives; it
  // takes the deletion that follows.
  const Json::Value refused = Pool("create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5", "is_disk_check=false"}, 1);
  EXPECT_EQ(refused["error"]["code"].asInt(), 101) << "its drives are still the half-built pool's";
  Pool("delete", {"space_id=reuse_3"}, 0);
  EXPECT_TRUE(SpaceRecord(nas, "/dev/vg3").isNull());
  Pool("create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5", "is_disk_check=false"}, 0);
  // Zero covers both creations: the dead builder's record is gone and the finished request left
  // none of its own.
  EXPECT_EQ(BuildRecords(), 0) << "the dead builder's record went with the next request that recorded progress";
}

// A pool deletion killed after the platform deleted the pool leaves its spare naming a pool
// that is gone: that protection is dropped, and the next pool on the same path does not
// inherit it.
TEST_F(SpaceRequests, ASpareOfAPoolWhoseDeletionWasKilledProtectsNoOtherPool) {
  // Ends a deletion at its first ZELOHotSpareModifyBySpace call, where the pool's record is
  // already gone and the spare still names its path. The fault is cleared at once so that later
  // requests can change the spares.
  const auto killDeletion = [&](const std::string& id) {
    nas.AddFault({"ZELOHotSpareModifyBySpace", 1, Json::Value(), false, 0, 9});
    ASSERT_EQ(KilledPoolRequest("delete", {"space_id=" + id}), 9);
    nas.ClearFaults();
  };
  // Reads the stored spares directly instead of asking the list request, which hides a protection
  // for a pool that is gone. The world is kept in a local because the loops refer into it.
  const auto protects = [&](const std::string& path) {
    const Json::Value world = nas.World();
    for (const Json::Value& spare : world["hot_spares"]) {
      for (const Json::Value& pool : spare["pools"]) {
        if (pool.asString() == path) return true;
      }
    }
    return false;
  };
  const std::string first =
      Pool("create", {R"(disk_id=["sdi","sdj"])", "device_type=raid_1", "is_disk_check=false"}, 0)["data"]["space_id"].asString();
  Request("ZELO.Storage.CGI.HotSpare", "add", {R"(disks=["sdl"])", R"(pools=[")" + first + R"("])"}, 0);
  killDeletion(first);
  ASSERT_TRUE(SpaceRecord(nas, "/dev/vg3").isNull());
  ASSERT_TRUE(protects("/dev/vg3")) << "the deletion was killed before the spare's clean-up";
  const Json::Value again = Pool("create", {R"(disk_id=["sdi","sdj"])", "device_type=raid_1", "is_disk_check=false"}, 0);
  // The test depends on the path being reused; with another path, the check below would pass even
  // if the old protection were still stored.
  ASSERT_EQ(again["data"]["space_path"].asString(), "/dev/vg3");
  EXPECT_FALSE(protects("/dev/vg3")) << "the new pool on the same path inherited the spare";

  // The second half repeats the killed deletion without creating a pool afterwards, to look at a
  // listing and then at an unrelated write.
  const std::string second = again["data"]["space_id"].asString();
  Request("ZELO.Storage.CGI.HotSpare", "add", {R"(disks=["sdl"])", R"(pools=[")" + second + R"("])"}, 0);
  killDeletion(second);
  ASSERT_TRUE(protects("/dev/vg3"));
  const Json::Value listed = Request("ZELO.Storage.CGI.HotSpare", "list", {}, 0);
  EXPECT_EQ(listed["data"]["hotspares"].size(), 0u) << "a spare of a pool that is gone is listed: " << listed;
  EXPECT_TRUE(protects("/dev/vg3")) << "a listing writes nothing";
  Request("ZELO.Storage.CGI.HotSpare", "set_conf", {"auto_replacement=true"}, 0);
  EXPECT_FALSE(protects("/dev/vg3")) << "the next write of the configuration dropped the protection";
}

// Pool creations and hot-spare additions of the same drive, four of each at once: the drive
// ends up a member or a spare, never both, and exactly one request wins it.
TEST_F(SpaceRequests, CreationAndHotSpareAdditionOfOneDriveHaveOneWinner) {
  // The spare requests need a pool to protect, and it must not use sdi, the drive that both sides
  // compete for.
  const std::string pool =
      Pool("create", {R"(disk_id=["sdj","sdk"])", "device_type=raid_1", "is_disk_check=false"}, 0)["data"]["space_id"].asString();
  // Stretches the write of a hot spare to 30 ms, so that the competing requests overlap in
  // practice and do not just run one after another.
  nas.Mutate([](Json::Value& w) { w["settings"]["hot_spare_write_pause_ms"] = 30; });
  const std::vector<std::string> create = {"--exec", "api=ZELO.Storage.CGI.Pool", "version=1", "method=create",
                                           R"(disk_id=["sdi"])", "device_type=basic", "is_disk_check=false"};
  const std::vector<std::string> spare = {"--exec", "api=ZELO.Storage.CGI.HotSpare", "version=1", "method=add",
                                          R"(disks=["sdi"])", R"(pools=[")" + pool + R"("])"};
  for (int round = 0; round < 8; ++round) {
    std::vector<pid_t> requests;
    // Even numbers create a pool and odd ones add a spare, which gives four of each per round.
    for (int i = 0; i < 8; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        std::string out;
        _exit(zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"), i % 2 ? spare : create, out));
      }
      requests.push_back(pid);
    }
    int winners = 0;
    // All eight are waited for before the world is read, so the check sees the final state and no
    // child is left over for the next round.
    for (pid_t pid : requests) {
      int status = 0;
      waitpid(pid, &status, 0);
      // Counts normal exits with status 0; a refused request exits with another status and adds
      // nothing.
      winners += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    const Json::Value world = nas.World();
    const bool isSpare = !world["hot_spares"].empty();
    std::string member;
    for (const Json::Value& s : world["spaces"]) {
      // The protected pool is on /dev/vg3 and the demo pools sort before it, so a later path, such
      // as /dev/vg4, is the pool that took sdi. The ref_type check leaves out spaces that are not
      // pools.
      if (s["path"].asString() > "/dev/vg3" && s["ref_type"].asUInt() == SPACE_REF_STORAGE_POOL) member = s["path"].asString();
    }
    EXPECT_EQ(winners, 1) << "round " << round;
    // The two flags must differ: both true would make sdi a member and a spare, both false would
    // mean that no request got it.
    EXPECT_NE(isSpare, !member.empty()) << "round " << round << ": a member and a spare at once, or neither";
    // Whichever side won is undone here, so that sdi is free again when the next round starts.
    if (isSpare) Request("ZELO.Storage.CGI.HotSpare", "delete", {"disk=sdi"}, 0);
    if (!member.empty()) Pool("delete", {"space_id=reuse_" + SpaceRecord(nas, member)["reuse_id"].asString()}, 0);
  }
}

}  // namespace
