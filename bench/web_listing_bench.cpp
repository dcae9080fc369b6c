// Every listing of the web API as its request runs it (the handler's whole road: statuses,
// levels, progress and suggestions included, no listing scope opened around it), on a demo-like
// unit of n and 4n blocks (tests/support/unit_growth.h), each beside its floor: the same
// document built node by node and written with jsoncpp alone.
//
// Counters: objects (the elements of the listing's array), calls_per_object and
// records_per_object (the stand-in's platform calls and the world records it walked or built,
// per listed object), world_writes and programs_run (both must stay 0). At the end a table
// gives, per listing, the time at n and 4n, the growth for 4 x the objects (at most 4.4 is
// wanted) and the ratio to the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "support/unit_growth.h"
#include "webapi_handlers.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"

namespace {

using zelo::test::SimNas;
using zelo::test::UnitGrowth;

constexpr int kBlocks = 8;  // n; 4n is four times that

struct Listing {
  const char* api;
  const char* method;
  const char* param = nullptr;  // the one parameter a get names, filled from the unit
};

const Listing kListings[] = {
    {"Space", "list"},          {"Space", "dump"},           {"Pool", "list"},
    {"Pool", "get_resources", "space_id"},                   {"Storage", "overview"},
    {"Volume", "list"},         {"Volume", "get", "vol_path"}, {"MissingPool", "list"},
    {"MissingPool", "get", "uuid"},                          {"MissingPool", "refresh"},
    {"DetectedPool", "list"},   {"HotSpare", "list"},        {"Disk", "list"},
    {"Disk", "esata"},          {"Disk", "cache_ports"},     {"Flashcache", "list"},
};

std::string NameOf(const Listing& listing) { return std::string(listing.api) + "/" + listing.method; }

zelo::webapi::Request RequestOf(const Listing& listing, const UnitGrowth& unit) {
  zelo::webapi::Request request;
  request.api = std::string("ZELO.Storage.CGI.") + listing.api;
  request.method = listing.method;
  const std::string param = listing.param ? listing.param : "";
  if (param == "space_id") request.params[param] = "reuse_1";  // the first pool
  if (param == "vol_path") request.params[param] = unit.pools.front().volumes.front();
  if (param == "uuid") request.params[param] = unit.missingUuids.front();
  return request;
}

// The response, written as the web API writes it.
std::string Serve(const zelo::webapi::Request& request, Json::Value& response) {
  response = Json::Value(Json::objectValue);
  (void)zelo::webapi::Dispatch(request, response);
  return zelo::toString(response);
}

// The elements of the largest array of the answer's data (1 for an answer of one object).
long ObjectsOf(const Json::Value& response) {
  long objects = 1;
  const Json::Value& data = response["data"];
  for (const std::string& key : data.getMemberNames()) {
    if (data[key].isArray()) objects = std::max(objects, static_cast<long>(data[key].size()));
  }
  return objects;
}

// The document rebuilt node by node from its values alone.
Json::Value Rebuilt(const Json::Value& value) {
  if (value.isArray()) {
    Json::Value copy(Json::arrayValue);
    for (const Json::Value& element : value) copy.append(Rebuilt(element));
    return copy;
  }
  if (!value.isObject()) return value;
  Json::Value copy(Json::objectValue);
  for (const std::string& key : value.getMemberNames()) copy[key] = Rebuilt(value[key]);
  return copy;
}

void BM_Listing(benchmark::State& state, const Listing& listing) {
  SimNas nas;
  UnitGrowth unit;
  zelo::test::GrowUnit(nas, unit, static_cast<int>(state.range(0)));
  const zelo::webapi::Request request = RequestOf(listing, unit);
  const size_t programs = zelo::test::ProgramsRun(nas);
  const unsigned long long writes = zelo::sim::WorldWrites();
  zelo::sim::ResetCallCounts();
  long objects = 0;
  for (auto _ : state) {
    Json::Value response;
    const std::string text = Serve(request, response);
    benchmark::DoNotOptimize(text.data());
    if (!response["success"].asBool()) state.SkipWithError(text.c_str());
    objects = ObjectsOf(response);
  }
  const double listed = static_cast<double>(objects) * static_cast<double>(state.iterations());
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["calls_per_object"] = static_cast<double>(zelo::sim::TotalCalls()) / listed;
  state.counters["records_per_object"] = static_cast<double>(zelo::sim::RecordsWalked()) / listed;
  state.counters["world_writes"] = static_cast<double>(zelo::sim::WorldWrites() - writes);
  state.counters["programs_run"] = static_cast<double>(zelo::test::ProgramsRun(nas) - programs);
}

void BM_Floor(benchmark::State& state, const Listing& listing) {
  SimNas nas;
  UnitGrowth unit;
  zelo::test::GrowUnit(nas, unit, static_cast<int>(state.range(0)));
  Json::Value response;
  (void)Serve(RequestOf(listing, unit), response);
  for (auto _ : state) {
    const std::string text = zelo::toString(Rebuilt(response));
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["objects"] = static_cast<double>(ObjectsOf(response));
}

// The console's report, and each run's time per iteration kept for the growth table.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.iterations > 0 && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  void PrintGrowth() const {
    std::printf("\n%-26s %12s %12s %8s %10s %10s\n", "listing", "n (us)", "4n (us)", "growth", "floor n", "floor 4n");
    for (const Listing& listing : kListings) {
      const std::string name = NameOf(listing);
      const double small = TimeOf("Listing/" + name, kBlocks), big = TimeOf("Listing/" + name, 4 * kBlocks);
      const double floorSmall = TimeOf("Floor/" + name, kBlocks), floorBig = TimeOf("Floor/" + name, 4 * kBlocks);
      std::printf("%-26s %12.0f %12.0f %8.2f %9.1fx %9.1fx\n", name.c_str(), small, big, small > 0 ? big / small : 0.0,
                  floorSmall > 0 ? small / floorSmall : 0.0, floorBig > 0 ? big / floorBig : 0.0);
    }
  }

 private:
  double TimeOf(const std::string& name, int blocks) const {
    const auto found = times_.find(name + "/" + std::to_string(blocks));
    return found == times_.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Listing& listing : kListings) {
    benchmark::RegisterBenchmark(("Listing/" + NameOf(listing)).c_str(), BM_Listing, listing)
        ->Arg(kBlocks)->Arg(4 * kBlocks)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Floor/" + NameOf(listing)).c_str(), BM_Floor, listing)
        ->Arg(kBlocks)->Arg(4 * kBlocks)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGrowth();
  benchmark::Shutdown();
  return 0;
}
