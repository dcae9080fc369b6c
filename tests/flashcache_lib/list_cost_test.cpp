// What the SSD-cache list costs the platform, called as the web-API module calls it: the same
// platform calls per cache at n and at 4 n caches, and not one write of the world.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flashcache_lib/flashcache_lib.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/flashcache.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Flashcache;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

constexpr unsigned int kWebApiSpaces =
    SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL | SPACE_REF_SSD_CACHE | SPACE_REF_UNUSED;

struct Listing {
  std::map<std::string, long> calls;
  long total = 0;
  uint64_t worldWrites = 0;
  unsigned listed = 0;
};

// A unit of caches SSD caches, each of two SSDs in a mirror before a volume of its own, half of
// them write-back, and when lostHalf the SSDs of every second one pulled after the space table
// learnt them; listed once to lay the counters file, then listed again and counted.
Listing ListCaches(int caches, bool lostHalf) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, caches);
  std::vector<BuiltSpace> lost;
  for (int i = 0; i < caches; ++i) {
    const BuiltSpace cache = nas.AddSsdCache(2);
    nas.AttachSsdCache(cache, pool.volumes[i], i % 2 == 0 ? FLASHCACHE_MODE_WRITE_BACK : FLASHCACHE_MODE_WRITE_AROUND);
    if (lostHalf && i % 2 == 1) lost.push_back(cache);
  }
  if (lostHalf) {
    MissingSpace::DoUpdateAll();
    for (const BuiltSpace& cache : lost) nas.PullDrives(cache);
    MissingSpace::DoUpdateAll();
  }
  Json::Value first(Json::arrayValue);
  {
    Space spaces(kWebApiSpaces);
    EXPECT_TRUE(Flashcache::DumpFlashcaches(spaces, first));
  }
  Listing listing;
  const uint64_t before = zelo::sim::WorldWrites();
  zelo::sim::ResetCallCounts();
  Space spaces(kWebApiSpaces);
  Json::Value out(Json::arrayValue);
  EXPECT_TRUE(Flashcache::DumpFlashcaches(spaces, out));
  listing.calls = zelo::sim::CallCounts();
  listing.total = zelo::sim::TotalCalls();
  listing.worldWrites = zelo::sim::WorldWrites() - before;
  listing.listed = out.size();
  return listing;
}

}  // namespace

// Missing caches are listed from the space table, which the list reads once, not once per cache.
TEST(CacheListCost, PlatformCallsPerCacheStayTheSameAndTheWorldIsNotWritten) {
  for (const bool lostHalf : {false, true}) {
    SCOPED_TRACE(lostHalf ? "half of the caches lost" : "every cache present");
    constexpr int kSmall = 4;
    const Listing small = ListCaches(kSmall, lostHalf);
    const Listing large = ListCaches(4 * kSmall, lostHalf);
    ASSERT_EQ(small.listed, static_cast<unsigned>(kSmall));
    ASSERT_EQ(large.listed, static_cast<unsigned>(4 * kSmall));
    EXPECT_EQ(small.worldWrites, 0u);
    EXPECT_EQ(large.worldWrites, 0u);
    // The one thing the list writes, the counters file, it replaces once, whatever the caches.
    for (const Listing* listing : {&small, &large}) {
      const auto renamed = listing->calls.find("file:rename");
      EXPECT_EQ(renamed == listing->calls.end() ? 0 : renamed->second, 1) << listing->listed << " caches";
    }
    // What a listing asks once costs the larger unit nothing more; what it asks per cache grows
    // with the caches and no faster.
    EXPECT_LE(large.total, 4 * small.total);
    for (const auto& [call, count] : large.calls) {
      const auto found = small.calls.find(call);
      const long atSmall = found == small.calls.end() ? 0 : found->second;
      EXPECT_LE(count, 4 * atSmall) << call << ": " << atSmall << " calls for " << kSmall << " caches, " << count
                                    << " for " << 4 * kSmall;
    }
  }
}
