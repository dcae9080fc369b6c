// The space listings of the web API, called as its modules call them (no listing scope open):
// on a unit grown from n to 4 n pools, no platform call is asked more often per listed object,
// and the unit's spaces are enumerated as often as on the small unit, not once per object.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "pool_lib/pool_lib.h"
#include "space_lib/space_lib.h"
#include "space_status/space_status.h"
#include "space_status/status_priority.h"
#include "space_status/summary_suggestions.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/sim.h"

namespace {

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Pool;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::PoolSpec;

constexpr int kSmallUnit = 2;  // pools
constexpr unsigned kPastEveryMapping = 60;  // seconds

// Each pool: RAID 1 on two drives, two volumes and a block LUN; the space table knows them all.
void AddPools(zelo::test::SimNas& nas, int pools, std::vector<BuiltSpace>& built) {
  zelo::sim::MutateWorld([&](Json::Value&) {
    for (int i = 0; i < pools; ++i) {
      PoolSpec spec;
      spec.drives = 2;
      spec.devType = SPACE_DEV_RAID;
      spec.level = RAID_TYPE_1;
      spec.volumes = 2;
      built.push_back(nas.AddPool(spec));
      nas.AddIscsiLun(built.back());
    }
  });
  MissingSpace::UpdateAll();
}

// The Space list: every space with its status object, level and suggestions.
void ListSpaces() {
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  for (space.GoBegin(SPACE_REF_ALL); space.GoCur(); space.GoNext()) {
    const _space_info_* info = space.GetCurrent();
    Json::Value out;
    unsigned long long total = 0, used = 0;
    (void)space.GetSize(total, used);
    (void)space.IsActing();
    (void)space.IsCrashed();
    (void)space.GetSpaceDiskSet();
    const bool child = std::string(info->space_path) != info->pool_path;
    ZELO::QMX::STORAGE_MANAGER::SpaceStatus::DumpSpaceStatus(info, child, out);
    out["level"] = ZELO::QMX::STORAGE_MANAGER::StatusPriority::GetStatusPriorityLevelStr(
        out["status"]["summary_status"].asString());
    ZELO::QMX::STORAGE_MANAGER::SpaceCondition::GetSummarySuggestions(info, out["suggestions"]);
  }
  space.GoEnd();
}

void DumpSpaces() {
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  for (space.GoBegin(SPACE_REF_ALL); space.GoCur(); space.GoNext()) {
    const _space_info_* current = space.GetCurrent();
    Json::Value entry(Json::objectValue);
    entry["dumpVol"] = std::string(current->space_path) != current->pool_path;
    (void)space.DumpSpace(current, entry);
  }
  space.GoEnd();
}

void ListPools() {
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  Pool pool;
  Json::Value pools, undeployed;
  (void)pool.DumpPools(space, pools);
  (void)pool.DumpUnDeployed(space, undeployed);
  (void)pool.DumpDeployed(space, static_cast<_space_reference_type_>(SPACE_REF_VOLUME | SPACE_REF_ISCSI), undeployed);
}

void Overview() {
  Json::Value out;
  Space::DumpOverview(out);
}

struct Listing {
  const char* name;
  std::function<void(const std::vector<BuiltSpace>&)> run;
  bool perPool;  // lists the unit's spaces; else one pool's resources, whatever the unit's size
};

// The platform calls of one run of the listing, by name, with no status mapping of an earlier
// run still fresh: the clock stands still but for the sleep that lets them all go stale.
std::map<std::string, long> CallsOf(const Listing& listing, const std::vector<BuiltSpace>& pools) {
  zelo::Sleep(kPastEveryMapping);
  zelo::sim::ResetCallCounts();
  listing.run(pools);
  return zelo::sim::CallCounts();
}

TEST(ListingCost, EveryListingAsksThePlatformAtMostAsOftenPerObjectOnAFourTimesLargerUnit) {
  const std::vector<Listing> listings = {
      {"Space list", [](const auto&) { ListSpaces(); }, true},
      {"Space dump", [](const auto&) { DumpSpaces(); }, true},
      {"Pool list", [](const auto&) { ListPools(); }, true},
      {"Storage overview", [](const auto&) { Overview(); }, true},
      {"Pool get_resources",
       [](const auto& pools) {
         Json::Value out;
         (void)Pool().DumpResources(pools.front().path, out);
       },
       false},
  };
  for (const Listing& listing : listings) {
    zelo::test::SimNas nas;
    nas.Mutate([](Json::Value& w) { w["clock"] = "manual"; });
    std::vector<BuiltSpace> pools;
    AddPools(nas, kSmallUnit, pools);
    const std::map<std::string, long> small = CallsOf(listing, pools);
    AddPools(nas, 3 * kSmallUnit, pools);
    const std::map<std::string, long> large = CallsOf(listing, pools);
    const long growth = listing.perPool ? 4 : 1;
    for (const auto& [call, count] : large) {
      const auto before = small.find(call);
      const long asked = before == small.end() ? 0 : before->second;
      EXPECT_LE(count, growth * asked) << listing.name << ": " << call << " asked " << asked << " times for "
                                       << kSmallUnit << " pools, " << count << " for " << 4 * kSmallUnit;
    }
    // A whole-unit enumeration costs what the unit holds: one per object makes the listing
    // quadratic.
    EXPECT_EQ(large.count("ZELOSpaceInfoEnum") ? large.at("ZELOSpaceInfoEnum") : 0,
              small.count("ZELOSpaceInfoEnum") ? small.at("ZELOSpaceInfoEnum") : 0)
        << listing.name;
  }
}

}  // namespace
