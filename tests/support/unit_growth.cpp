#include "support/unit_growth.h"

#include "detected_pool/detected_pool.h"
#include "missing_space/missing_space.h"
#include "support/sim_foreign.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

namespace zelo::test {

namespace {

using ZELO::QMX::STORAGE_MANAGER::DetectedPool;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;

constexpr int kWriteBack = 1;

// The block's own pools, LUN, spare, cache and blank drive; the pool to be pulled.
BuiltSpace AddBlock(SimNas& nas, UnitGrowth& unit) {
  const BuiltSpace pool = nas.AddHybridPool(4, 2);
  unit.pools.push_back(pool);
  unit.pools.push_back(nas.AddHybridPool(4, 2));
  nas.AddIscsiLun(pool);
  nas.AddHotSpare(nas.AddDrive(), {pool.path});
  nas.AttachSsdCache(nas.AddSsdCache(2), pool.volumes.front(), kWriteBack);
  nas.AddDrive();
  return nas.AddHybridPool(4, 1);
}

// A pool of another unit, told from the others by its host and reuse id.
void AddForeignBlockPool(int number) {
  ForeignPoolSpec spec;
  spec.hostname = "OTHER-NAS-" + std::to_string(number);
  spec.reuseId = "reuse_" + std::to_string(number);
  AddForeignPool(spec);
}

}  // namespace

void GrowUnit(SimNas& nas, UnitGrowth& unit, int blocks) {
  std::vector<BuiltSpace> leaving;
  sim::MutateWorld([&](Json::Value&) {
    for (int i = 0; i < blocks; ++i) leaving.push_back(AddBlock(nas, unit));
  });
  MissingSpace::DoUpdateAll();  // the table learns the pools before their drives leave
  sim::MutateWorld([&](Json::Value&) {
    for (const BuiltSpace& pool : leaving) {
      nas.PullDrives(pool);
      unit.missingUuids.push_back(pool.uuid);
    }
    for (int i = 0; i < blocks; ++i) AddForeignBlockPool(unit.blocks + i + 1);
  });
  MissingSpace::DoUpdateAll();
  (void)DetectedPool::DoScanDetectedPools();
  // A booted unit has its system arrays; the stand-in records them at their first reading.
  _tag_raid_system_ system{};
  if (RAIDSystemGet(&system) == 0) RAIDSystemFree(&system);
  unit.blocks += blocks;
}

size_t ProgramsRun(const SimNas& nas) { return nas.Events("exec").size() + nas.Events("spawn").size(); }

}  // namespace zelo::test
