// Listing volumes: the volume listing of one pool with 1, 64, 1024 and 4096 volumes, some of
// them ext4, with the platform's cached file-system facts in place, written out as the web API
// writes it, side by side with its floor: the same document built node by node and written
// with jsoncpp alone. Reports the platform calls and the programs run per listed volume; the
// calls and the time per volume should not grow with the pool, and the listing runs no program.
#include <benchmark/benchmark.h>

#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "volume_lib/volume_lib.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/volume.h"

namespace {

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::Volume;

void LayOutVolumes(benchmark::State& state, zelo::test::SimNas& nas) {
  nas.AddHybridPool(4, static_cast<int>(state.range(0)));
  nas.Mutate([](Json::Value& w) {
    for (Json::ArrayIndex i = 0; i < w["volumes"].size(); i += 2) w["volumes"][i]["fs"] = "ext4";
  });
  if (ZELOVolFSCacheDump() != 0) state.SkipWithError("no cached file-system facts");
}

Json::Value ListVolumes() {
  Space space(SPACE_REF_VOLUME);
  Json::Value volumes(Json::arrayValue);
  benchmark::DoNotOptimize(Volume::DumpVolumes(space, space.Util(), volumes));
  return volumes;
}

void BM_ListVolumes(benchmark::State& state) {
  zelo::test::SimNas nas;
  LayOutVolumes(state, nas);
  const size_t programsBefore = nas.Events("exec").size();
  long listed = 0;
  zelo::sim::ResetCallCounts();
  for (auto _ : state) {
    const Json::Value volumes = ListVolumes();
    const std::string text = zelo::toString(volumes);
    benchmark::DoNotOptimize(text.data());
    listed += static_cast<long>(volumes.size());
  }
  const double perVolume = listed ? 1.0 / static_cast<double>(listed) : 0.0;
  state.counters["calls_per_volume"] = static_cast<double>(zelo::sim::TotalCalls()) * perVolume;
  state.counters["programs_run"] = static_cast<double>(nas.Events("exec").size() - programsBefore);
  state.counters["volumes"] = static_cast<double>(listed) / static_cast<double>(state.iterations());
  state.counters["per_volume"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListVolumes)->Arg(1)->Arg(64)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The floor of the listing above.
void BM_ListVolumesFloor(benchmark::State& state) {
  zelo::test::SimNas nas;
  LayOutVolumes(state, nas);
  const Json::Value listing = ListVolumes();
  long listed = 0;
  for (auto _ : state) {
    const Json::Value built = listing;
    const std::string text = zelo::toString(built);
    benchmark::DoNotOptimize(text.data());
    listed += static_cast<long>(built.size());
  }
  state.counters["per_volume"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListVolumesFloor)->Arg(1)->Arg(64)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The compact volume list of the same pools.
void BM_CompactVolumeList(benchmark::State& state) {
  zelo::test::SimNas nas;
  nas.AddHybridPool(4, static_cast<int>(state.range(0)));
  long listed = 0;
  zelo::sim::ResetCallCounts();
  for (auto _ : state) {
    Space space(SPACE_REF_VOLUME);
    Json::Value out;
    benchmark::DoNotOptimize(Volume::GetVolumeInfo(space.GetAll(), out));
    listed += static_cast<long>(out["vol_info"].size());
  }
  state.counters["calls_per_volume"] = listed ? static_cast<double>(zelo::sim::TotalCalls()) / static_cast<double>(listed) : 0.0;
  state.counters["per_volume"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompactVolumeList)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
