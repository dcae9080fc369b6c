// The high-availability remote checks answer for what they are asked about, from the pair's
// state in the world, and only while the pair runs and the remote server can be reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/ha.h"
#include "zelo/json_ext.h"
#include "zelo/qlibc.h"

using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// Sets up a running pair with two pools, of three and two drives, where the remote side has
// mismatches for sda and sde and a failure for /dev/vg1. The tests ask about one drive, space or
// memory size at a time and expect findings about the others to stay out of the answer. Ha changes
// the pair's state between checks, and Drives wraps the list handling of the drive check. A
// finding about a drive comes back in the result list, a finding about a space as the return value
// 1.
class HaRemoteCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = nas.AddHybridPool(3);
    other = nas.AddHybridPool(2);
    Ha(R"({"running": true, "remote_disk_mismatch": {"/dev/sda": "(1) Disk 1", "/dev/sde": "(5) Disk 5"},
           "remote_space_failed": ["/dev/vg1"]})");
  }
  void Ha(const std::string& fields) const {
    Json::Value values;
    ASSERT_TRUE(zelo::fromString(values, fields));
    nas.Mutate([&](Json::Value& w) {
      // Merges key by key, so fields set by earlier calls stay. Setting only remote_memory_mib
      // therefore leaves the pair running.
      for (const auto& key : values.getMemberNames()) w["unit"]["ha"][key] = values[key];
    });
  }
  // The remote drive check of the drives (device paths): its result and the answers pushed.
  static int Drives(const std::vector<std::string>& drives, std::vector<std::string>* answers = nullptr) {
    QLIBSZLIST* asked = QLIBCSzListAlloc(4);
    // The list goes in by address because a push may move it, so only the updated pointer may be
    // used afterwards.
    for (const std::string& d : drives) QLIBCSzListPush(&asked, d.c_str());
    QLIBSZLIST* result = QLIBCSzListAlloc(4);
    int checked = ZELOHACheckRemoteHddDL(asked, &result, 0);
    for (int i = 0; answers && i < QLIBCSzListCount(result); ++i) answers->emplace_back(QLIBCSzListGet(result, i));
    // The answers were copied into strings before this, since the list's texts go with it. Callers
    // read QLIBCErrGet after Drives returns, so they depend on these frees leaving the error code
    // alone.
    QLIBCSzListFree(result);
    QLIBCSzListFree(asked);
    return checked;
  }

  SimNas nas;
  BuiltSpace pool;
  BuiltSpace other;
};

TEST_F(HaRemoteCheck, DriveCheckAnswersForTheDrivesAskedAbout) {
  std::vector<std::string> answers;
  // A mismatch does not change the return value, which is 0 here as well. Only the pushed text
  // tells of it, and the entry for sde stays out because that drive was not asked about.
  EXPECT_EQ(Drives({"/dev/sdb", "/dev/sda"}, &answers), 0);
  EXPECT_EQ(answers, std::vector<std::string>{"(1) Disk 1"});
  answers.clear();
  EXPECT_EQ(Drives({"/dev/sdb", "/dev/sdc"}, &answers), 0);
  EXPECT_TRUE(answers.empty());
  // One unknown drive fails the whole check, although sdb is valid.
  EXPECT_EQ(Drives({"/dev/sdb", "/dev/sdz"}), -1) << "a drive this unit does not have";
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  QLIBSZLIST* result = QLIBCSzListAlloc(4);
  EXPECT_EQ(ZELOHACheckRemoteHddDL(nullptr, &result, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  QLIBCSzListFree(result);
}

TEST_F(HaRemoteCheck, SpaceCheckAnswersForTheSpaceAskedAbout) {
  EXPECT_EQ(ZELOHACheckRemoteSpaceDL(pool.path.c_str(), HA_REMOTE_CHECK_SPACE_EXPAND), 1);
  EXPECT_EQ(ZELOHACheckRemoteSpaceDL(other.path.c_str(), HA_REMOTE_CHECK_SPACE_EXPAND), 0);
  EXPECT_EQ(ZELOHACheckRemoteSpaceDL("/dev/vg9", HA_REMOTE_CHECK_SPACE_CACHE), -1) << "no such space";
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  // The same missing path that fails for the cache check passes here, because a space about to be
  // created cannot exist yet.
  EXPECT_EQ(ZELOHACheckRemoteSpaceDL("/dev/vg9", HA_REMOTE_CHECK_SPACE_CREATE), 0) << "a space to be made";
  EXPECT_EQ(ZELOHACheckRemoteSpaceDL(nullptr, HA_REMOTE_CHECK_SPACE_EXPAND), -1);
  // The path is valid, so it is the kind of check that is refused.
  EXPECT_EQ(ZELOHACheckRemoteSpaceDL(pool.path.c_str(), HA_REMOTE_CHECK_MEMORY), -1) << "not a space check";
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
}

TEST_F(HaRemoteCheck, MemoryCheckComparesBothServersMemory) {
  EXPECT_EQ(ZELOHACheckRemoteMemorySizeDL(0), 0) << "the remote has this unit's memory by default";
  // This unit is raised to 16384 and the remote set to 8192, which gives -1. Setting the remote to
  // 16384 as well brings back 0.
  nas.Mutate([](Json::Value& w) { w["unit"]["memory_mib"] = 16384; });
  Ha(R"({"remote_memory_mib": 8192})");
  EXPECT_EQ(ZELOHACheckRemoteMemorySizeDL(0), -1);
  Ha(R"({"remote_memory_mib": 16384})");
  EXPECT_EQ(ZELOHACheckRemoteMemorySizeDL(0), 0);
}

TEST_F(HaRemoteCheck, EveryCheckNeedsARunningPairAndAReachableRemote) {
  // The second state has to set running to true again, because the merge would otherwise keep the
  // false of the first round and hide the effect of remote_online.
  for (const char* state : {R"({"running": false})", R"({"running": true, "remote_online": false})"}) {
    Ha(state);
    EXPECT_EQ(Drives({"/dev/sdb"}), -1) << state;
    // The second pool has no failure recorded, so the -1 can only come from the state of the pair.
    EXPECT_EQ(ZELOHACheckRemoteSpaceDL(other.path.c_str(), HA_REMOTE_CHECK_SPACE_EXPAND), -1) << state;
    EXPECT_EQ(ZELOHACheckRemoteMemorySizeDL(0), -1) << state;
  }
}

}  // namespace
