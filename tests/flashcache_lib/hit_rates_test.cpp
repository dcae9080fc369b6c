// Flashcache's hit rates: the figures since the last listing over the live counters and the
// counters file, and the history periods over replies of the real statistics service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flashcache_lib/config_query.h"
#include "flashcache_lib/flashcache_lib.h"
#include "support/sim_nas.h"
#include "support/stat_service.h"
#include "zelo/flashcache.h"
#include "zelo/sim.h"
#include "zelo/sim_stat.h"

using ZELO::QMX::STORAGE_MANAGER::CacheConfigHolder;
using ZELO::QMX::STORAGE_MANAGER::CacheConfigQuery;
using ZELO::QMX::STORAGE_MANAGER::Flashcache;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;
using zelo::test::StatService;

namespace {

// The names double as keys in the kept history, in the service's reply and in the resulting rates,
// so they have to match exactly.
constexpr const char* kPeriods[] = {"Minutely", "Daily", "Weekly", "Monthly", "HalfYearly", "Yearly"};
// A path inside the simulated unit; direct system calls have to go through nas.Path to reach it.
constexpr const char* kCountersFile = "/run/zelostorage/flashcache_curr_stat";


// Builds the JSON expected for one period. The two counters are unsigned on purpose: jsoncpp
// treats a signed and an unsigned number as unequal, even when their values are the same.
Json::Value Entry(bool success, int dataSize, unsigned long long hit, unsigned long long need) {
  Json::Value entry;
  entry["success"] = success;
  entry["data_size"] = dataSize;
  entry["io_hit"] = Json::UInt64(hit);
  entry["io_need_acceleration"] = Json::UInt64(need);
  return entry;
}
// What a period holds when no figure could be obtained. A period with success true and zeros is a
// different result: it was measured and nothing happened.
const Json::Value kDefault = Entry(false, 0, 0, 0);

// Kept counters of one period: 1000 reads, 100 of them skipped sequential ones, 600 hits.
Json::Value KeptPeriod(int dataSize) {
  Json::Value kept;
  kept["data_size"] = dataSize;
  // The write counters are zero but have to be present, because a period with a counter missing is
  // dropped as a whole.
  for (const char* counter : {"write_total", "write_seq_skip", "write_hit", "write_miss_ssd"}) kept[counter] = 0;
  kept["read_total"] = 1000;
  kept["read_seq_skip"] = 100;
  kept["read_hit"] = 600;
  return kept;
}

// Each test gets a unit with one SSD cache attached to a volume and a statistics service that
// answers for it. The helpers change the simulated unit, and Rates then runs the code under test
// on a configuration read afresh.
class HitRatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.Listening());
    nas.AttachSsdCache(cache, pool.volumes[0], FLASHCACHE_MODE_WRITE_AROUND);
  }

  // The returned holder owns the configuration and frees it with the platform's function. EXPECT
  // is used because an ASSERT returns without a value and does not compile in a function that
  // returns one.
  CacheConfigHolder Config() const {
    const FlashCacheConfigQuery query = CacheConfigQuery(FLASHCACHE_QUERY_BY_CACHE_UUID, cache.uuid.c_str());
    FlashCacheConfig* raw = nullptr;
    EXPECT_EQ(ZELOFlashCacheConfigGet(&query, &raw), 1);
    return CacheConfigHolder(raw, &ZELOFlashCacheConfigFree);
  }

  void SetCache(const char* key, const Json::Value& value) const {
    nas.Mutate([&](Json::Value& w) { w["caches"][0][key] = value; });
  }
  // Replaces the whole counters object, so a counter set by an earlier step does not survive. With
  // no skipped reads given, the I/Os needing acceleration equal the total.
  void SetLiveReads(unsigned long long total, unsigned long long hits) const {
    Json::Value counters;
    counters["read_total"] = Json::UInt64(total);
    counters["read_hit"] = Json::UInt64(hits);
    SetCache("counters", counters);
  }
  // Sets what the statistics service answers from, not what the live figure uses.
  void KeepHistory(const Json::Value& history) const { SetCache("history", history); }

  // With withCurrent set, a successful call also stores the reading in the counters file, so
  // calling it twice is not the same as calling it once: the second result is counted from the
  // first.
  Json::Value Rates(bool withCurrent = true) const {
    Json::Value rates;
    Flashcache::SetHitRates(Config().get(), withCurrent, rates);
    return rates;
  }

  // The order of these members matters: the pool, the cache and the service are made from nas, and
  // the service is destroyed before it.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(2);
  StatService service{nas};
};

TEST_F(HitRatesTest, CurrentIsTheWholeFigureFirstThenTheDifferenceToTheLastListing) {
  SetLiveReads(1000, 400);
  EXPECT_EQ(Rates()["Current"], Entry(true, 1, 400, 1000));
  const std::string file = nas.ReadFile(kCountersFile);
  EXPECT_EQ(file, "[" + cache.uuid + "]\n\tio_hit = 400\n\tio_need_acceleration = 1000\n");
  EXPECT_FALSE(nas.Exists("/tmp/flashcache_curr_stat"));

  SetLiveReads(1500, 650);
  // Against the stored reading this is 650 - 400 = 250 hits in 1500 - 1000 = 500 I/Os.
  EXPECT_EQ(Rates()["Current"], Entry(true, 1, 250, 500));
  SetLiveReads(1500, 650);
  // No I/O since the last listing is still a valid reading, so success stays true with both
  // figures at 0.
  EXPECT_EQ(Rates()["Current"], Entry(true, 1, 0, 0));
}

TEST_F(HitRatesTest, CountersThatWentDownStartAgainInsteadOfWrapping) {
  SetLiveReads(1000, 400);
  (void)Rates();
  SetLiveReads(300, 100);  // the cache was made anew
  // Taking the old 1000 from 300 would wrap in unsigned arithmetic; the new counters are reported
  // whole instead.
  EXPECT_EQ(Rates()["Current"], Entry(true, 1, 100, 300));
}

TEST_F(HitRatesTest, OtherCachesSectionsStayInTheCountersFile) {
  nas.WriteFile(kCountersFile, "[other-cache]\n\tio_hit = 7\n\tio_need_acceleration = 9\n");
  SetLiveReads(10, 5);
  // The section of the other cache is no earlier reading of this one, so the figure is 5 of 10 and
  // not a difference to 7 and 9.
  EXPECT_EQ(Rates()["Current"], Entry(true, 1, 5, 10));
  const std::string file = nas.ReadFile(kCountersFile);
  EXPECT_NE(file.find("[other-cache]\n\tio_hit = 7\n"), std::string::npos) << file;
  EXPECT_NE(file.find("[" + cache.uuid + "]\n\tio_hit = 5\n"), std::string::npos) << file;
}

// A link planted where the counters file or its temporary file would be is never followed:
// what it points to stays as it was.
TEST_F(HitRatesTest, ALinkInPlaceOfTheCountersFileIsNotFollowed) {
  nas.WriteFile("/etc/victim", "precious\n");
  SetLiveReads(1000, 400);
  ASSERT_EQ(symlink(nas.Path("/etc/victim").c_str(), nas.Path(kCountersFile).c_str()), 0);
  EXPECT_EQ(Rates()["Current"], Entry(true, 1, 400, 1000));  // no previous reading is read through it
  EXPECT_EQ(nas.ReadFile("/etc/victim"), "precious\n");

  // Clears the path, so that the second half tests the link at the temporary name alone.
  ASSERT_EQ(unlink(nas.Path(kCountersFile).c_str()), 0);
  // The temporary name ends in the process id. The test can predict it because the code under test
  // runs in this same process.
  const std::string temporary = "/run/zelostorage/.flashcache_curr_stat.tmp." + std::to_string(getpid());
  ASSERT_EQ(symlink(nas.Path("/etc/victim").c_str(), nas.Path(temporary).c_str()), 0);
  EXPECT_EQ(Rates()["Current"], Entry(true, 1, 400, 1000));
  EXPECT_EQ(nas.ReadFile("/etc/victim"), "precious\n");
  struct stat st {};
  // lstat looks at the entry itself. With stat, a link to a regular file would pass as well.
  ASSERT_EQ(lstat(nas.Path(kCountersFile).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A hit rate is never above 100 % nor negative: a stored reading that is not an earlier point of
// the same counters counts as none, and so does a counters file that cannot be read, which is
// then left as it is.
TEST_F(HitRatesTest, AStoredReadingThatCannotBeAnEarlierPointCountsAsNone) {
  struct Case {
    const char* what;
    std::function<void()> lay;
    bool stored;  // the new reading replaces the section
  };
  const std::string section = "[" + cache.uuid + "]\n";
  // The entries are copied into the returned function because the parameter is gone by the time a
  // case runs it; the section text outlives the cases and can be held by reference.
  const auto stored = [&](const std::string& entries) { return [&, entries] { nas.WriteFile(kCountersFile, section + entries); }; };
  // 2 << 20 is 2,097,152 characters, which is 2 MiB and above what the reader accepts.
  const std::string large(2 << 20, '#');
  // In the fourth case both counters did grow, but 4200 - 100 = 4100 hits in 10000 - 9000 = 1000
  // I/Os would be 410 %, so the stored pair is discarded.
  const std::vector<Case> cases = {
      {"a damaged hit figure", stored("\tio_hit = 4x00\n\tio_need_acceleration = 10000\n"), true},
      {"no hit figure", stored("\tio_need_acceleration = 10000\n"), true},
      {"a damaged I/O figure", stored("\tio_hit = 4000\n\tio_need_acceleration = ten\n"), true},
      {"more hits than I/Os since", stored("\tio_hit = 100\n\tio_need_acceleration = 9000\n"), true},
      {"a directory in place of the file", [&] { ASSERT_EQ(mkdir(nas.Path(kCountersFile).c_str(), 0755), 0); }, false},
      {"a file too large to read", [&] { nas.WriteFile(kCountersFile, large); }, false},
  };
  for (const Case& c : cases) {
    SetLiveReads(10000, 4200);
    c.lay();
    Json::Value current;
    // The result tells only whether the new reading could be stored. On -1 the current figure is
    // filled in all the same, as the next check shows.
    EXPECT_EQ(Flashcache::SetCurrentHitRate(Config().get(), current), c.stored ? 0 : -1) << c.what;
    EXPECT_EQ(current, Entry(true, 1, 4200, 10000)) << c.what;
    struct stat st {};
    ASSERT_EQ(lstat(nas.Path(kCountersFile).c_str(), &st), 0) << c.what;
    if (c.stored) {
      // Comparing the whole file shows that the damaged entries were replaced and not kept beside
      // the new ones.
      EXPECT_EQ(nas.ReadFile(kCountersFile), section + "\tio_hit = 4200\n\tio_need_acceleration = 10000\n") << c.what;
      ASSERT_EQ(unlink(nas.Path(kCountersFile).c_str()), 0);
    } else if (S_ISDIR(st.st_mode)) {
      ASSERT_EQ(rmdir(nas.Path(kCountersFile).c_str()), 0);
    } else {
      EXPECT_EQ(static_cast<size_t>(st.st_size), large.size()) << c.what;
      ASSERT_EQ(unlink(nas.Path(kCountersFile).c_str()), 0);
    }
  }
}

TEST_F(HitRatesTest, CurrentKeepsItsDefaultWhereTheLiveCountersCannotTellAndWritesNothing) {
  SetLiveReads(1000, 400);
  EXPECT_EQ(Rates(false)["Current"], kDefault);  // listed without live usage
  EXPECT_FALSE(nas.Exists(kCountersFile));

  Json::Value text;
  text["read_total"] = "a lot";
  SetCache("counters", text);
  EXPECT_EQ(Rates()["Current"], kDefault);
  // The log names the device without its "/dev/", which is the five characters cut off here.
  EXPECT_TRUE(nas.LogContains("Parser error to get proc flashcache stat from [" + cache.path.substr(5) + "+"));

  // Puts valid counters back, so that the default below can come only from the cache not being
  // loaded.
  SetLiveReads(1000, 400);
  nas.PullDrives(pool);  // the served volume is gone: the cache is not loaded
  EXPECT_EQ(Rates()["Current"], kDefault);
  EXPECT_TRUE(nas.LogContains("SSD[UUID: " + cache.uuid + "] is not loaded, so cannot get flashcache count stat"));
  // Covers all the steps above: none of the failed readings may leave a baseline for a later
  // listing to be measured against.
  EXPECT_FALSE(nas.Exists(kCountersFile));
}

TEST_F(HitRatesTest, HistoryPeriodsComeFromTheServiceReply) {
  Json::Value history;
  history["Minutely"] = KeptPeriod(20);
  history["Daily"] = KeptPeriod(0);  // no data in that period
  history["Weekly"] = KeptPeriod(7);
  history["Weekly"].removeMember("write_miss_ssd");  // a counter missing
  history["Monthly"] = KeptPeriod(30);
  history["Monthly"]["success"] = false;
  history["HalfYearly"] = KeptPeriod(180);
  history["HalfYearly"]["read_hit"] = "600";  // a counter as text
  KeepHistory(history);
  const Json::Value rates = Rates(false);
  // The skipped sequential reads do not count as I/Os to accelerate: 1000 - 100 = 900, with 600
  // hits.
  EXPECT_EQ(rates["Minutely"], Entry(true, 20, 600, 900));
  EXPECT_EQ(rates["Daily"], kDefault);
  // One missing counter drops the whole Weekly period, although its six other counters are usable,
  // and the periods around it are judged on their own.
  EXPECT_EQ(rates["Weekly"], kDefault);
  EXPECT_EQ(rates["Monthly"], kDefault);
  EXPECT_EQ(rates["HalfYearly"], kDefault);
  EXPECT_EQ(rates["Yearly"], kDefault);  // the service keeps nothing of it
  EXPECT_TRUE(nas.LogContains("Failed to get write_miss_ssd hit rate in"));
  EXPECT_TRUE(nas.LogContains("Failed to change count to hit rate of " + cache.uuid + " about Weekly"));
}

// Replies the service may give as a whole: each period keeps its default where the reply
// cannot be used.
TEST_F(HitRatesTest, UnusableRepliesLeaveTheDefaults) {
  Json::Value history;
  for (const char* period : kPeriods) history[period] = KeptPeriod(5);
  KeepHistory(history);
  struct Case {
    const char* name;
    std::function<void(Json::Value&)> change;
    int filledPeriods;
  };
  const std::vector<Case> cases = {
      {"as kept", [](Json::Value&) {}, 6},
      {"success as text", [](Json::Value& r) { r["success"] = "true"; }, 0},
      {"no data", [](Json::Value& r) { r.removeMember("data"); }, 0},
      {"data of the wrong kind", [](Json::Value& r) { r["data"] = "FlashCache"; }, 0},
      {"a period missing", [](Json::Value& r) { r["data"]["FlashCache"].removeMember("Daily"); }, 5},
      {"not an object", [](Json::Value& r) { r = Json::Value(17); }, 0},
  };
  Json::Value request;
  request["request"] = "brief_hist";
  request["dev_type"] = "FlashCache";
  request["name"].append(cache.uuid);
  // Starting from a reply the simulated service gives itself, each case changes a single thing.
  // The unchanged first case proves that handing the reply in this way works at all.
  const Json::Value kept = zelo::sim::StatServiceReply(request);
  ASSERT_TRUE(kept["success"].asBool());
  for (const Case& c : cases) {
    Json::Value reply = kept;
    c.change(reply);
    // Replaces the previous case's answer to brief_hist, and reply was copied from kept, so
    // changes do not add up over the cases.
    nas.Mutate([&](Json::Value& w) { w["decisions"]["brief_hist"] = reply; });
    const Json::Value rates = Rates(false);
    int filled = 0;
    for (const char* period : kPeriods) {
      // Periods at their default are only counted as not filled; the count after the loop is what
      // catches one that should have had figures.
      if (rates[period] == kDefault) continue;
      EXPECT_EQ(rates[period], Entry(true, 5, 600, 900)) << c.name << " " << period;
      ++filled;
    }
    EXPECT_EQ(filled, c.filledPeriods) << c.name;
  }
}

TEST_F(HitRatesTest, AHungServiceDoesNotHangTheListing) {
  Json::Value history;
  // A usable period is kept on purpose: without it the defaults checked below would appear even if
  // the service had answered.
  history["Minutely"] = KeptPeriod(20);
  KeepHistory(history);
  service.Hang();
  const auto start = std::chrono::steady_clock::now();
  const Json::Value rates = Rates(false);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The service is woken before the first check, after the waiting time has been taken, so that it
  // is not left hanging while the checks run.
  service.Wake();
  EXPECT_LT(waited, std::chrono::seconds(10));
  for (const char* period : kPeriods) EXPECT_EQ(rates[period], kDefault) << period;
  EXPECT_TRUE(nas.LogContains("Failed to get hit rate history of " + cache.uuid));
  // A second cache listed right after does not wait for the hung service again.
  const auto again = std::chrono::steady_clock::now();
  (void)Rates(false);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
}

TEST_F(HitRatesTest, NoRequestForACacheBeingBuiltNorOnThePassiveNode) {
  zelo::sim::ResetCallCounts();
  Json::Value rates;
  // A null configuration stands for a cache still being built. The periods and the current figure
  // still get their default entries, so a reader of the result finds every key.
  Flashcache::SetHitRates(nullptr, true, rates);
  EXPECT_EQ(rates["Current"], kDefault);
  for (const char* period : kPeriods) EXPECT_EQ(rates[period], kDefault) << period;
  EXPECT_EQ(zelo::sim::CallCount("Transmit"), 0);

  // Live reads are present, so it is the passive role, not a lack of data, that keeps the current
  // figure at its default and the counters file unwritten.
  SetLiveReads(1000, 400);
  nas.Mutate([](Json::Value& w) {
    w["unit"]["ha"]["running"] = true;
    w["unit"]["ha"]["active"] = false;
  });
  EXPECT_EQ(Rates()["Current"], kDefault);
  EXPECT_EQ(zelo::sim::CallCount("Transmit"), 0);
  EXPECT_FALSE(nas.Exists(kCountersFile));
}

TEST(HitRateCalculation, ANewReadingWithoutNumbersReadsAsZero) {
  SimNas nas;
  QLIBSZHASH* now = QLIBCHashAlloc(8);
  QLIBCHashSet(now, "io_hit", "12");
  QLIBCHashSet(now, "io_need_acceleration", "-3");
  Json::Value current = kDefault;
  // There is no previous reading, so the figures are taken whole. "-3" is no valid count and reads
  // as 0, while the valid "12" beside it is kept.
  Flashcache::CalcCurrentHitRate(current, &now, nullptr);
  EXPECT_EQ(current, Entry(true, 1, 12, 0));
  Json::Value untouched = kDefault;
  QLIBSZHASH* none = nullptr;
  // Here the hash itself is missing, not just a number in it, and the entry is left exactly as it
  // was, with success still false.
  Flashcache::CalcCurrentHitRate(untouched, &none, nullptr);
  EXPECT_EQ(untouched, kDefault);
  QLIBCHashFree(now);
}

}  // namespace
