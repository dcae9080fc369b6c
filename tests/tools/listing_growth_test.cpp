// Every listing of the web API on a unit grown from n to 4n blocks, run as the web request runs
// it (the handler alone, no listing scope opened around it): per listed object, the stand-in's
// platform calls and the world's records it walked or built stay the same, the world is never
// written and no program runs. Counts, not times, so a fast machine cannot hide a term that
// grows with the unit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/sim_nas.h"
#include "support/unit_growth.h"
#include "webapi_handlers.h"
#include "zelo/sim.h"

namespace {

using zelo::test::SimNas;
using zelo::test::UnitGrowth;

// The request's parameters on this unit: none for a listing of every object, the one object's
// name for a get.
using Params = std::function<Json::Value(const UnitGrowth&)>;

struct Listing {
  const char* api;
  const char* method;
  Params params;  // null for none
  // A get lists its one object whatever the unit's size, unless it must read a whole table for
  // it (the space table is one file): it is then measured per block, as its listing is.
  bool wholeTable = false;
};

std::ostream& operator<<(std::ostream& out, const Listing& listing) { return out << listing.api << " " << listing.method; }

Json::Value One(const char* key, const std::string& value) {
  Json::Value params(Json::objectValue);
  params[key] = value;
  return params;
}

// What one request cost, per listed object: per block of the unit for a listing of every object.
struct Cost {
  double calls = 0;
  double records = 0;
  unsigned long long worldWrites = 0;
  size_t programsRun = 0;
};

Cost Measure(const SimNas& nas, const Listing& listing, const UnitGrowth& unit) {
  zelo::webapi::Request request;
  request.api = std::string("ZELO.Storage.CGI.") + listing.api;
  request.method = listing.method;
  if (listing.params) request.params = listing.params(unit);
  const size_t programs = zelo::test::ProgramsRun(nas);
  const unsigned long long writes = zelo::sim::WorldWrites();
  zelo::sim::ResetCallCounts();
  Json::Value response;
  EXPECT_TRUE(zelo::webapi::Dispatch(request, response)) << response;
  Cost cost;
  const double listed = listing.params && !listing.wholeTable ? 1.0 : unit.blocks;
  cost.calls = static_cast<double>(zelo::sim::TotalCalls()) / listed;
  cost.records = static_cast<double>(zelo::sim::RecordsWalked()) / listed;
  cost.worldWrites = zelo::sim::WorldWrites() - writes;
  cost.programsRun = zelo::test::ProgramsRun(nas) - programs;
  return cost;
}

// A per-object count at 4n may exceed the one at n by a tenth and a constant, never by a term
// that grows with the unit (at n to 4n such a term quadruples).
constexpr double kTolerance = 1.1;
constexpr double kSlack = 2.0;
constexpr int kBlocks = 2;

class ListingGrowth : public ::testing::TestWithParam<Listing> {};

TEST_P(ListingGrowth, CostsTheSamePerObjectAtFourTimesTheUnitAndWritesNothing) {
  SimNas nas;
  UnitGrowth unit;
  zelo::test::GrowUnit(nas, unit, kBlocks);
  const Cost small = Measure(nas, GetParam(), unit);
  zelo::test::GrowUnit(nas, unit, 3 * kBlocks);
  const Cost big = Measure(nas, GetParam(), unit);
  EXPECT_LE(big.calls, kTolerance * small.calls + kSlack) << "platform calls per block, n: " << small.calls;
  EXPECT_LE(big.records, kTolerance * small.records + kSlack) << "records walked per block, n: " << small.records;
  EXPECT_EQ(small.worldWrites + big.worldWrites, 0u) << "world writes";
  EXPECT_EQ(small.programsRun + big.programsRun, 0u) << "programs run";
}

const Listing kListings[] = {
    {"Space", "list", nullptr},
    {"Space", "dump", nullptr},
    {"Pool", "list", nullptr},
    {"Pool", "get_resources", [](const UnitGrowth&) { return One("space_id", "reuse_1"); }},  // the first pool
    {"Storage", "overview", nullptr},
    {"Volume", "list", nullptr},
    // The volume's status asks for its pool's entry of the space table, which one reading of
    // the file gives (kept while the file stays the same).
    {"Volume", "get", [](const UnitGrowth& u) { return One("vol_path", u.pools.front().volumes.front()); }, true},
    {"MissingPool", "list", nullptr},
    {"MissingPool", "get", [](const UnitGrowth& u) { return One("uuid", u.missingUuids.front()); }, true},
    {"MissingPool", "refresh", nullptr},
    {"DetectedPool", "list", nullptr},
    {"HotSpare", "list", nullptr},
    {"Disk", "list", nullptr},
    {"Disk", "esata", nullptr},
    {"Disk", "cache_ports", nullptr},
    {"Flashcache", "list", nullptr},
};

std::string RowName(const ::testing::TestParamInfo<Listing>& info) {
  return std::string(info.param.api) + "_" + info.param.method;
}

INSTANTIATE_TEST_SUITE_P(EveryListing, ListingGrowth, ::testing::ValuesIn(kListings), RowName);

}  // namespace
