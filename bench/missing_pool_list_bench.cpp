// The missing-pool list as the web API serves it (every view of each missing pool of the space
// table), for 1, 4, 16, 32 and 128 missing pools (four drives and two volumes each, one
// SSD cache bound to a volume of every eighth pool), side by side with its floor: reading and
// parsing the table file once, then building and writing the same document with jsoncpp alone.
// The listing should cost a constant times its floor, whatever the number of pools.
#include <benchmark/benchmark.h>

#include "missing_space/missing_space.h"
#include "support/sim_nas.h"
#include "webapi_missing_handlers.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;

constexpr int kFlashcacheWriteBack = 1;

void LayOutMissingPools(zelo::test::SimNas& nas, int pools) {
  std::vector<zelo::test::BuiltSpace> built;
  zelo::sim::MutateWorld([&](Json::Value&) {
    for (int i = 0; i < pools; ++i) {
      built.push_back(nas.AddHybridPool(4, 2));
      if (i % 8 == 0) nas.AttachSsdCache(nas.AddSsdCache(2), built.back().volumes.front(), kFlashcacheWriteBack);
    }
  });
  MissingSpace::DoUpdateAll();
  zelo::sim::MutateWorld([&](Json::Value&) {
    for (const auto& pool : built) nas.PullDrives(pool);
  });
  MissingSpace::DoUpdateAll();
}

// The list as the web API serves it, written out.
std::string ListMissingPools() {
  static const zelo::webapi::Handler list = zelo::webapi::FindMissingHandler("ZELO.Storage.CGI.MissingPool/list");
  Json::Value data(Json::objectValue);
  if (!list(Json::Value(Json::objectValue), data)) return {};
  return zelo::toString(data);
}

void BM_MissingPoolList(benchmark::State& state) {
  zelo::test::SimNas nas;
  LayOutMissingPools(nas, static_cast<int>(state.range(0)));
  zelo::sim::ResetCallCounts();
  long listed = 0;
  for (auto _ : state) {
    const std::string text = ListMissingPools();
    benchmark::DoNotOptimize(text.data());
    listed += state.range(0);
  }
  state.counters["calls_per_pool"] =
      listed ? static_cast<double>(zelo::sim::TotalCalls()) / static_cast<double>(listed) : 0.0;
  state.counters["per_pool"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: one read and parse of the table file, the same document built node by node, and
// written as the listing writes it.
void BM_MissingPoolListFloor(benchmark::State& state) {
  zelo::test::SimNas nas;
  LayOutMissingPools(nas, static_cast<int>(state.range(0)));
  Json::Value listing;
  if (!zelo::fromString(listing, ListMissingPools())) state.SkipWithError("no listing");
  const std::string tablePath = zelo::SysPath(MissingSpace::kRunTableFile);
  long listed = 0;
  for (auto _ : state) {
    Json::Value table;
    benchmark::DoNotOptimize(zelo::fromFile(table, tablePath));
    const Json::Value built = listing;
    const std::string text = zelo::toString(built);
    benchmark::DoNotOptimize(text.data());
    listed += state.range(0);
  }
  state.counters["per_pool"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_MissingPoolList)->Arg(1)->Arg(4)->Arg(16)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MissingPoolListFloor)->Arg(1)->Arg(4)->Arg(16)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
