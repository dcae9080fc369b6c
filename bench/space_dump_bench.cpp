// The full space dump of a large unit: 96 drives, 64 pools and 1,024 volumes (and the same unit
// at a quarter of that size), listed through the library as the web-API modules list it — every
// space's object, every pool with its children, written as JSON text — side by side with its
// floor, building and writing the same JSON document with jsoncpp alone.
//
// Counters: floor_us and ratio (the listing's time over the floor's), calls_per_object (platform
// calls per listed space), and programs_run, forks and files_written, which must stay 0: a
// listing runs no program, forks nothing and writes nothing.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pool_lib/pool_lib.h"
#include "space_lib/space_lib.h"
#include "space_status/listing_scope.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

namespace {

using ZELO::QMX::STORAGE_MANAGER::Pool;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::PoolSpec;

long gForks = 0;

// Half the pools on two drives (RAID 1), half on one (basic), the volumes spread evenly.
void LayOut(zelo::test::SimNas& nas, int drives, int pools, int volumes) {
  const int twoDrivePools = drives - pools;
  for (int i = 0; i < pools; ++i) {
    PoolSpec spec;
    spec.drives = i < twoDrivePools ? 2 : 1;
    spec.devType = spec.drives == 2 ? SPACE_DEV_RAID : SPACE_DEV_BASIC;
    spec.level = RAID_TYPE_1;
    spec.volumes = volumes / pools;
    nas.AddPool(spec);
  }
}

// The document of the listing: every space's object, and the pools with their children.
std::string ListThroughTheLibrary(long& objects) {
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  Json::Value document(Json::objectValue);
  Json::Value& spaces = document["spaces"] = Json::Value(Json::arrayValue);
  const ZELO::QMX::STORAGE_MANAGER::SpaceStatus::ListingScope listing;  // as the web API lists
  for (space.GoBegin(SPACE_REF_ALL); space.GoCur(); space.GoNext()) {
    const _space_info_* current = space.GetCurrent();
    Json::Value entry(Json::objectValue);
    entry["dumpVol"] = std::string(current->space_path) != current->pool_path;
    if (space.DumpSpace(current, entry)) spaces.append(entry);
  }
  space.GoEnd();
  Pool pool;
  document["pools"] = Json::Value(Json::arrayValue);
  (void)pool.DumpPools(space, document["pools"]);
  objects += static_cast<long>(spaces.size() + document["pools"].size());
  return Json::FastWriter().write(document);
}

// The same document built member by member by jsoncpp alone, then written.
Json::Value Rebuilt(const Json::Value& value) {
  if (value.isObject()) {
    Json::Value out(Json::objectValue);
    for (auto it = value.begin(); it != value.end(); ++it) out[it.name()] = Rebuilt(*it);
    return out;
  }
  if (value.isArray()) {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& element : value) out.append(Rebuilt(element));
    return out;
  }
  return value;
}

double FloorMicroseconds(const Json::Value& document, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(Json::FastWriter().write(Rebuilt(document)));
  const auto spent = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::micro>(spent).count() / rounds;
}

// Every file under the root with its size and change time.
std::map<std::string, std::pair<long long, long long>> Files(const std::string& root) {
  std::map<std::string, std::pair<long long, long long>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      files[entry.path()] = {st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

long Differences(const std::map<std::string, std::pair<long long, long long>>& before,
                 const std::map<std::string, std::pair<long long, long long>>& after) {
  long changed = 0;
  for (const auto& [path, facts] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != facts) ++changed;
  }
  return changed + static_cast<long>(before.size() > after.size() ? before.size() - after.size() : 0);
}

// The platform calls per listed object by call name, the most asked first, on the error stream
// beside the counters: a name whose share grows with the unit is a per-object enumeration.
void ReportCallsByName(const std::string& run, long objects) {
  if (objects <= 0) return;
  std::vector<std::pair<long, std::string>> byCount;
  for (const auto& [name, count] : zelo::sim::CallCounts()) byCount.emplace_back(count, name);
  std::sort(byCount.rbegin(), byCount.rend());
  std::fprintf(stderr, "%s: platform calls per object by name\n", run.c_str());
  for (const auto& [count, name] : byCount)
    std::fprintf(stderr, "  %10.3f %s\n", static_cast<double>(count) / static_cast<double>(objects), name.c_str());
}

void BM_FullSpaceDump(benchmark::State& state) {
  zelo::test::SimNas nas;
  const int scale = static_cast<int>(state.range(0));  // 4: the full unit, 1: a quarter of it
  LayOut(nas, 24 * scale, 16 * scale, 256 * scale);
  long warm = 0;
  Json::Value document;
  Json::Reader().parse(ListThroughTheLibrary(warm), document);  // first read makes the table's run-time copy
  const auto filesBefore = Files(nas.Root());
  const size_t programsBefore = nas.Events("exec").size();
  gForks = 0;
  zelo::sim::ResetCallCounts();
  long objects = 0;
  double spent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ListThroughTheLibrary(objects));
    spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  const double calls = static_cast<double>(zelo::sim::TotalCalls());
  ReportCallsByName("scale " + std::to_string(scale), objects);
  const double listing = spent / static_cast<double>(state.iterations());
  const double floor = FloorMicroseconds(document, 5);
  state.counters["objects"] = static_cast<double>(objects) / static_cast<double>(state.iterations());
  state.counters["calls_per_object"] = objects ? calls / static_cast<double>(objects) : 0.0;
  state.counters["floor_us"] = floor;
  state.counters["ratio"] = floor > 0 ? listing / floor : 0.0;
  state.counters["programs_run"] = static_cast<double>(nas.Events("exec").size() - programsBefore);
  state.counters["forks"] = static_cast<double>(gForks);
  state.counters["files_written"] = static_cast<double>(Differences(filesBefore, Files(nas.Root())));
}
BENCHMARK(BM_FullSpaceDump)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  pthread_atfork(nullptr, [] { ++gForks; }, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
