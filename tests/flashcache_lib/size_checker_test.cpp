// FlashcacheConfigureSizeChecker: the hard, soft and advised bounds of an SSD cache for a
// Btrfs volume of 1000 GiB, against the simulated NAS.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "flashcache_lib/size_checker.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/flashcache.h"
#include "zelo/sim.h"

using Checker = ZELO::QMX::STORAGE_MANAGER::FlashcacheConfigureSizeChecker;
using zelo::test::BuiltSpace;
using zelo::test::SetVolumeEntry;
using zelo::test::SimNas;

namespace {

constexpr unsigned long long kGiB = 1ULL << 30;
// 186 days of 86400 seconds. Signed, because ages are computed from it and an age can be negative
// for a result that ends in the future.
constexpr long long kAdvisorDays186 = 16070400;

// Order counts when the arrays are compared, so callers list the reasons in the order the checker
// adds them. No keys give an empty array, which differs from null: a check that passes must still
// write failure_reasons.
Json::Value Reasons(const std::vector<std::string>& keys) {
  Json::Value reasons(Json::arrayValue);
  for (const std::string& key : keys) reasons.append(key);
  return reasons;
}

// The checks answer 1 when a size meets every bound, 0 when it misses one that only warns, with
// the keys in failure_reasons, and -1 when they refuse or fail. A result still null after -1 shows
// that nothing was written for the caller.
class SizeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json::Value fields;
    fields["fs"] = "btrfs";
    fields["size"] = Json::UInt64(1000 * kGiB);
    fields["metadata_size"] = Json::UInt64(4 * kGiB);  // hard lower bound 5 GiB
    SetVolumeEntry(nas, kVolume, fields);
    SetPinned(false);
  }

  // Sends one field only and relies on the volume entry keeping the others: the hard bound exists
  // only while the file system from SetUp is still btrfs.
  void SetMetadata(unsigned long long bytes) const {
    Json::Value fields;
    fields["metadata_size"] = Json::UInt64(bytes);
    SetVolumeEntry(nas, kVolume, fields);
  }
  // The pin state is kept by device, not by volume path, so the device is looked up first. The
  // array is replaced by a single entry, which also removes the state an earlier call left.
  void SetPinned(bool pinned) const {
    const std::string device = zelo::test::VolumeEntry(nas, kVolume)["device"].asString();
    nas.Mutate([&](Json::Value& w) {
      Json::Value conf;
      conf["device"] = device;
      conf["pin_metadata"] = pinned;
      w["volume_confs"] = Json::Value(Json::arrayValue);
      w["volume_confs"].append(conf);
    });
  }
  // An advisor result ending secondsAgo ago: recommended sizes without and with pinning.
  void Advise(unsigned long long plain, unsigned long long pinned, long long secondsAgo, int hasResult = 1) const {
    Json::Value history;
    history["recommended"] = Json::UInt64(plain);
    history["recommended_pinned"] = Json::UInt64(pinned);
    history["has_result"] = hasResult;
    history["end_time"] = Json::Int64(static_cast<long long>(std::time(nullptr)) - secondsAgo);
    nas.Mutate([&](Json::Value& w) {
      // The history is kept by the uuid of the space, so the volume's space is searched by its
      // path. If none matches, nothing is stored and the checker sees no advisor result.
      for (const Json::Value& s : w["spaces"]) {
        if (s["ref_path"].asString() == kVolume) w["advisor_history"][s["uuid"].asString()] = history;
      }
    });
  }
  // Puts the fixture's SSD space before the volume and then sets the recorded size, which
  // CheckInSetting measures. The entry exists only after the attachment, hence the order.
  void AttachCache(unsigned long long size) {
    nas.AttachSsdCache(cache, kVolume, FLASHCACHE_MODE_WRITE_BACK);
    nas.Mutate([&](Json::Value& w) { w["caches"][0]["size"] = Json::UInt64(size); });
  }

  static constexpr const char* kVolume = "/volume1";
  SimNas nas;
  // The pool brings the volume that kVolume names. The SSD space next to it exists from the start
  // but serves nothing until AttachCache: creation is checked against its SSDs, while
  // CheckInSetting needs a configured cache.
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(2);
};

TEST_F(SizeCheckTest, HardLowerBoundIsTheMetadataOverEightyPercent) {
  // 8 GiB of metadata may fill at most 80 percent of the cache, so the bound is 8 / 0.8 = 10 GiB.
  SetMetadata(8 * kGiB);
  unsigned long long bound = 0;
  ASSERT_EQ(Checker::GetMetadataCacheHardLowerBoundSize(kVolume, bound), 0);
  EXPECT_EQ(bound, 10 * kGiB);

  Json::Value result;
  EXPECT_EQ(Checker::CheckInCreating(kVolume, true, 30 * kGiB, result), 1);
  result = Json::Value();
  // At 10 GiB the cache still lies under the soft bound of 20 GiB, so the answer is a warning and
  // not 1; the test asks only that it is no refusal.
  EXPECT_NE(Checker::CheckInCreating(kVolume, true, 10 * kGiB, result), -1);  // the bound itself passes
  result = Json::Value();
  EXPECT_EQ(Checker::CheckInCreating(kVolume, true, 10 * kGiB - 1, result), -1);
  EXPECT_TRUE(result.isNull());
  EXPECT_TRUE(nas.LogContains("is less than hard lower bound[10737418240]"));
  EXPECT_TRUE(nas.LogContains("Failed to check enable pin metadata on /volume1"));
}

TEST_F(SizeCheckTest, NoBoundForAVolumeThatIsNotBtrfs) {
  Json::Value fields;
  fields["fs"] = "ext4";
  SetVolumeEntry(nas, kVolume, fields);
  // Cleared after the volume entry is changed, so the empty log below speaks only of the query: an
  // unsupported file system is told through the error number, without a log line.
  nas.ClearLogs();
  // The odd start value shows that a failed query leaves the output alone.
  unsigned long long bound = 7;
  EXPECT_EQ(Checker::GetMetadataCacheHardLowerBoundSize(kVolume, bound), -1);
  EXPECT_EQ(bound, 7u);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_SUPPORTED);
  EXPECT_TRUE(nas.Logs().empty());
}

// Creating a pinned cache: the soft bound is 20 GiB (2 % of 1000 GiB); one warning for the
// larger bound a cache misses.
TEST_F(SizeCheckTest, PinnedCreationWarnsOfTheLargerBoundItMisses) {
  struct Case {
    unsigned long long advised;  // 0: no advisor result
    unsigned long long cache;
    int answer;
    std::vector<std::string> reasons;
  };
  // All sizes pass the hard bound of 5 GiB. With 50 GiB advised, a cache of 10 misses both 20 and
  // 50 and is told only of the 50. With 15 advised, a cache of 15 meets the advice but misses 20,
  // so the volume warning comes. 25 against 25 passes, since equality is enough.
  const std::vector<Case> cases = {
      {0, 10 * kGiB, 0, {"warning_volume_size"}},
      {0, 30 * kGiB, 1, {}},
      {50 * kGiB, 30 * kGiB, 0, {"warning_advisor_size"}},
      {50 * kGiB, 10 * kGiB, 0, {"warning_advisor_size"}},
      {15 * kGiB, 10 * kGiB, 0, {"warning_volume_size"}},
      {15 * kGiB, 15 * kGiB, 0, {"warning_volume_size"}},
      {25 * kGiB, 25 * kGiB, 1, {}},
  };
  for (const Case& c : cases) {
    nas.Mutate([](Json::Value& w) { w.removeMember("advisor_history"); });
    // The size without pinning is 1 byte, so a checker that read the wrong one of the two would
    // fail on recommended_size_byte.
    if (c.advised) Advise(1, c.advised, 3600);
    Json::Value result;
    EXPECT_EQ(Checker::CheckInCreating(kVolume, true, c.cache, result), c.answer) << c.advised << " " << c.cache;
    EXPECT_EQ(result["failure_reasons"], Reasons(c.reasons)) << c.advised << " " << c.cache;
    // Both bounds are reported whatever the answer, also the one that gave no warning.
    EXPECT_EQ(result["lower_bound_size_byte"], Json::UInt64(20 * kGiB));
    EXPECT_EQ(result["recommended_size_byte"], Json::UInt64(c.advised));
  }
}

TEST_F(SizeCheckTest, MetadataAlreadyPinnedNeedsNoCheck) {
  SetPinned(true);
  // Unpinned, this would ask for 1000 / 0.8 = 1250 GiB. That a cache of 1 byte gets 1 shows that
  // the pin state is looked at before the bounds, and the zeros below that none was computed.
  SetMetadata(1000 * kGiB);  // no cache could hold it
  Json::Value result;
  EXPECT_EQ(Checker::CheckInCreating(kVolume, true, 1, result), 1);
  EXPECT_EQ(result["failure_reasons"], Reasons({}));
  EXPECT_EQ(result["completed_time"], Json::Int64(0));
  EXPECT_EQ(result["recommended_size_byte"], Json::UInt64(0));
  EXPECT_EQ(result["lower_bound_size_byte"], Json::UInt64(0));
}

TEST_F(SizeCheckTest, SwitchingPinningOnWithoutAnAdvisorResultAsksForARecheck) {
  // 10 GiB passes the hard bound of 5 and misses the soft bound of 20. Unlike creation, which
  // passes over a missing advisor result in silence, switching pinning on adds a reason for it.
  AttachCache(10 * kGiB);
  Json::Value result;
  EXPECT_EQ(Checker::CheckInSetting(kVolume, true, result), 0);
  EXPECT_EQ(result["failure_reasons"], Reasons({"warning_advisor_recheck", "warning_volume_size"}));

  nas.Mutate([&](Json::Value& w) { w["caches"][0]["size"] = Json::UInt64(0); });  // not recorded
  result = Json::Value();
  EXPECT_EQ(Checker::CheckInSetting(kVolume, true, result), 0);  // the SSD space's size: above the soft bound
  EXPECT_EQ(result["failure_reasons"], Reasons({"warning_advisor_recheck"}));

  result = Json::Value();
  // Switching pinning off needs no bound, so the answer must come without one platform call.
  zelo::sim::ResetCallCounts();
  EXPECT_EQ(Checker::CheckInSetting(kVolume, false, result), 1);
  EXPECT_EQ(result["failure_reasons"], Reasons({}));
  EXPECT_EQ(zelo::sim::TotalCalls(), 0);
}

TEST_F(SizeCheckTest, AdvisorResultsOlderThan186DaysDoNotCount) {
  struct Case {
    long long secondsAgo;
    int hasResult;
    bool valid;
  };
  // The 5 seconds on either side of the limit leave room for the time between storing the result
  // and checking it. A result that ends a day in the future counts, and a recent one with
  // has_result 0 does not.
  const std::vector<Case> cases = {
      {kAdvisorDays186 + 5, 1, false}, {kAdvisorDays186 - 5, 1, true}, {-86400, 1, true}, {60, 0, false}};
  for (const Case& c : cases) {
    Advise(40 * kGiB, 50 * kGiB, c.secondsAgo, c.hasResult);
    // Start values no valid result has: when the answer is 0, both outputs must still hold them.
    long long end = -1;
    unsigned long long recommended = 1;
    EXPECT_EQ(Checker::GetValidRecSizeAndEndTime(kVolume, true, end, recommended), c.valid ? 1 : 0) << c.secondsAgo;
    EXPECT_EQ(recommended, c.valid ? 50 * kGiB : 1) << c.secondsAgo;
    EXPECT_EQ(end == -1, !c.valid);
  }
}

TEST_F(SizeCheckTest, CreationWithoutPinningMeetsTheAdvisorOnly) {
  // The two advised sizes differ, so a pass at exactly 30 GiB shows that creation without pinning
  // reads the plain one. The metadata bounds play no part, and the lower bound is reported as 0.
  Advise(30 * kGiB, 50 * kGiB, 60);
  Json::Value result;
  EXPECT_EQ(Checker::CheckInCreating(kVolume, false, 30 * kGiB, result), 1);  // equal to the advice
  EXPECT_EQ(result["recommended_size_byte"], Json::UInt64(30 * kGiB));
  EXPECT_GT(result["completed_time"].asInt64(), 0);
  EXPECT_EQ(result["lower_bound_size_byte"], Json::UInt64(0));
  result = Json::Value();
  EXPECT_EQ(Checker::CheckInCreating(kVolume, false, 30 * kGiB - 1, result), 0);
  EXPECT_EQ(result["failure_reasons"], Reasons({"warning_advisor_size"}));

  // Without pinning the advice is the only lower bound, so failing to read it fails the check.
  // With pinning the volume's own bounds remain, and 30 GiB clears the 20, so the answer is 1
  // although 50 GiB was advised.
  nas.FailEvery("ZELOCacheAdvisorHistoryGet", QLIBC_ERR_IO);
  result = Json::Value();
  EXPECT_EQ(Checker::CheckInCreating(kVolume, false, 30 * kGiB, result), -1);
  EXPECT_TRUE(result.isNull());
  EXPECT_TRUE(nas.LogContains("Failed to check match recommended if pin disable on /volume1"));
  result = Json::Value();
  EXPECT_EQ(Checker::CheckInCreating(kVolume, true, 30 * kGiB, result), 1);  // pinned: only no advice
}

// The two SSDs of the fixture hold 2 x 480103981056 bytes together: a cache to be created above
// that does not fit, with or without pinning, beside the lower bounds' own warnings.
TEST_F(SizeCheckTest, ACacheLargerThanTheSsdsCanHoldDoesNotFit) {
  constexpr unsigned long long kSsds = 2 * 480103981056ULL;
  constexpr unsigned long long kPiB = 1ULL << 50;
  struct Case {
    bool pinned;
    unsigned long long advised;  // 0: no advisor result
    unsigned long long cache;
    int answer;
    std::vector<std::string> reasons;
  };
  // The limit is the raw sum of both SSDs, 960207962112 bytes: exactly that fits and one byte more
  // does not. A cache can be too small for the advice and too large for the SSDs at once; then
  // both reasons come, the advisor's first.
  const std::vector<Case> cases = {
      {false, 0, 8 * kPiB, 0, {"warning_ssd_space_size"}},
      {true, 0, 8 * kPiB, 0, {"warning_ssd_space_size"}},
      {false, 0, kSsds, 1, {}},
      {false, 0, kSsds + 1, 0, {"warning_ssd_space_size"}},
      {false, 2 * kSsds, kSsds + 1, 0, {"warning_advisor_size", "warning_ssd_space_size"}},
      {false, 0, 1, 1, {}},  // no lower bound without pinning or advice
  };
  for (const Case& c : cases) {
    nas.Mutate([](Json::Value& w) { w.removeMember("advisor_history"); });
    if (c.advised) Advise(c.advised, c.advised, 60);
    Json::Value result;
    EXPECT_EQ(Checker::CheckInCreating(kVolume, c.pinned, c.cache, result), c.answer) << c.pinned << " " << c.cache;
    EXPECT_EQ(result["failure_reasons"], Reasons(c.reasons)) << c.pinned << " " << c.cache;
  }

  nas.PullDrives(cache);  // no SSD left to hold any cache
  Json::Value result;
  EXPECT_EQ(Checker::CheckInCreating(kVolume, false, 1, result), 0);
  EXPECT_EQ(result["failure_reasons"], Reasons({"warning_ssd_space_size"}));
  // Drives that cannot be read are an error and not an empty bay: the answer is -1 with no result,
  // whereas pulled SSDs above count as a capacity of 0 and give a warning.
  nas.FailEvery("DiskInfoEnum", QLIBC_ERR_IO);
  result = Json::Value();
  EXPECT_EQ(Checker::CheckInCreating(kVolume, false, 1, result), -1);
  EXPECT_TRUE(result.isNull());
  EXPECT_TRUE(nas.LogContains("Failed to enum disk info[0x0500"));
}

TEST_F(SizeCheckTest, EachRefusal) {
  const std::string lun = nas.AddIscsiLun(pool);
  struct Case {
    const char* name;
    std::function<int(Json::Value&)> check;
    const char* log;
  };
  // The rows stand for different stages: the arguments, the volume lookup, the type of space, the
  // cache configuration and the operation. The fixture's SSD space is not attached, so the setting
  // check finds no cache for the volume.
  const std::vector<Case> cases = {
      {"null path", [](Json::Value& r) { return Checker::CheckInCreating(nullptr, true, kGiB, r); },
       "Invaild Argument (__null != szVolPath)=[0]"},
      {"null path setting", [](Json::Value& r) { return Checker::CheckInSetting(nullptr, true, r); },
       "Invaild Argument (__null != szVolPath)=[0]"},
      {"no such volume", [](Json::Value& r) { return Checker::CheckInCreating("/volume9", true, kGiB, r); },
       "Failed to get config of volume[/volume9]"},
      {"not a volume", [&](Json::Value& r) { return Checker::CheckInSetting(lun.c_str(), true, r); },
       "Pin metadata is not supported on space type[2]"},
      {"no cache to pin with", [](Json::Value& r) { return Checker::CheckInSetting(kVolume, true, r); },
       "Failed to get cache config by /volume1, err=0"},
      {"unknown operation",
       [](Json::Value& r) {
         // Calls the shared check directly, because CheckInCreating and CheckInSetting take no
         // operation from their callers.
         return Checker::CheckEnablePinMetadata(kVolume, static_cast<Checker::_tag_CACHE_OPERATION>(7), kGiB, r);
       },
       "Unknown operation type: 7"},
  };
  for (const Case& c : cases) {
    Json::Value result;
    EXPECT_EQ(c.check(result), -1) << c.name;
    EXPECT_TRUE(result.isNull()) << c.name;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.name;
  }
  // Run once more on its own so that the error number read next belongs to this call; pinning is
  // off here, which shows that the path is checked in that case too.
  Json::Value result;
  ASSERT_EQ(Checker::CheckInCreating(nullptr, false, kGiB, result), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
}

TEST_F(SizeCheckTest, PinningRefusedWhereTheVolumeCannotPin) {
  Json::Value off;
  off["metadata_cache"] = false;
  SetVolumeEntry(nas, kVolume, off);
  Json::Value result;
  // 100 GiB is above the hard bound of 5 and the soft bound of 20, so the refusal cannot come from
  // the size.
  EXPECT_EQ(Checker::CheckInCreating(kVolume, true, 100 * kGiB, result), -1);
  EXPECT_TRUE(nas.LogContains("Not support metadata cache, err=2"));
  // Support is restored before the next failure is armed; otherwise the check could refuse for the
  // first reason again and never show the FSInfoGet error.
  off["metadata_cache"] = true;
  SetVolumeEntry(nas, kVolume, off);
  nas.FailEvery("FSInfoGet", QLIBC_ERR_IO);
  EXPECT_EQ(Checker::CheckInCreating(kVolume, true, 100 * kGiB, result), -1);
  EXPECT_TRUE(nas.LogContains("Failed to get volume info of /volume1, err=-1"));
}

}  // namespace
