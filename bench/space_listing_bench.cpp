// Listing spaces: building a Space over every space of the unit and walking it with the
// queries a listing asks of each space, for units of 1 to 512 pools (two volumes each, so 3 to
// 1536 spaces). Reports the platform calls made per listed space; the time per space should not
// grow with the unit.
#include <benchmark/benchmark.h>

#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

namespace {

using ZELO::QMX::STORAGE_MANAGER::Space;

void BM_ListSpaces(benchmark::State& state) {
  zelo::test::SimNas nas;
  // One world change for the whole unit: the builders' own changes nest inside it.
  zelo::sim::MutateWorld([&](Json::Value&) {
    for (int i = 0; i < state.range(0); ++i) nas.AddHybridPool(4, 2);
  });
  long listed = 0;
  zelo::sim::ResetCallCounts();
  for (auto _ : state) {
    Space spaces(SPACE_REF_ALL);
    for (spaces.GoBegin(SPACE_REF_ALL); spaces.GoCur(); spaces.GoNext()) {
      unsigned long long total = 0, used = 0;
      benchmark::DoNotOptimize(spaces.GetSize(total, used));
      benchmark::DoNotOptimize(spaces.GetSpaceDiskSet());
      benchmark::DoNotOptimize(spaces.IsActing());
      ++listed;
    }
    spaces.GoEnd();
  }
  state.counters["calls_per_space"] =
      listed ? static_cast<double>(zelo::sim::TotalCalls()) / static_cast<double>(listed) : 0.0;
  state.counters["spaces"] = static_cast<double>(listed) / static_cast<double>(state.iterations());
  state.counters["per_space"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListSpaces)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
