// The space table: one update cycle over a unit of 1, 8, 32 and 128 pools (four drives and two
// volumes each, half of them missing), side by side with its floor (reading and parsing the
// table once, and writing both copies of it through the durable writer), and loading the table
// it wrote. Reports the platform calls made per table entry.
#include <benchmark/benchmark.h>

#include "missing_space/missing_space.h"
#include "support/sim_nas.h"
#include "util/durable_dir.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;

// Pools of which every second one has had its drives pulled after the table knew it.
void LayOut(zelo::test::SimNas& nas, int pools) {
  std::vector<zelo::test::BuiltSpace> built;
  zelo::sim::MutateWorld([&](Json::Value&) {
    for (int i = 0; i < pools; ++i) built.push_back(nas.AddHybridPool(4, 2));
  });
  MissingSpace::DoUpdateAll();
  zelo::sim::MutateWorld([&](Json::Value&) {
    for (size_t i = 1; i < built.size(); i += 2) nas.PullDrives(built[i]);
  });
  MissingSpace::DoUpdateAll();
}

void Report(benchmark::State& state, long entries) {
  state.counters["calls_per_entry"] =
      entries ? static_cast<double>(zelo::sim::TotalCalls()) / static_cast<double>(entries) : 0.0;
}

void BM_UpdateCycle(benchmark::State& state) {
  zelo::test::SimNas nas;
  LayOut(nas, static_cast<int>(state.range(0)));
  zelo::sim::ResetCallCounts();
  long entries = 0;
  for (auto _ : state) {
    MissingSpace::DoUpdateAll();
    entries += state.range(0);
  }
  Report(state, entries);
}
BENCHMARK(BM_UpdateCycle)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// The floor of a cycle that finds nothing new: the table read and parsed once, both copies
// written durably.
void BM_UpdateCycleFloor(benchmark::State& state) {
  zelo::test::SimNas nas;
  LayOut(nas, static_cast<int>(state.range(0)));
  const std::string persistent = zelo::SysPath(MissingSpace::kTableFile);
  const std::string runTime = zelo::SysPath(MissingSpace::kRunTableFile);
  for (auto _ : state) {
    Json::Value table;
    if (!zelo::fromFile(table, persistent)) state.SkipWithError("no table");
    if (!WriteDurableJson(persistent, table) || !WriteDurableJson(runTime, table)) state.SkipWithError("not written");
  }
}
BENCHMARK(BM_UpdateCycleFloor)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_LoadTable(benchmark::State& state) {
  zelo::test::SimNas nas;
  LayOut(nas, static_cast<int>(state.range(0)));
  zelo::sim::ResetCallCounts();
  long entries = 0;
  for (auto _ : state) {
    const auto table = MissingSpace::Enum();
    entries += static_cast<long>(table.size());
    benchmark::DoNotOptimize(table);
  }
  Report(state, entries);
}
BENCHMARK(BM_LoadTable)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
