#pragma once
// A demo-like unit that grows block by block, for the listings' growth test and benchmarks:
// every block adds the same objects of every kind a listing lists, so a listing's cost per
// block is its cost per listed object, whatever the unit's size.
#include <json/json.h>

#include <string>
#include <vector>

#include "support/sim_nas.h"

namespace zelo::test {

// What one block adds: two hybrid-RAID pools of four drives and two volumes each, an iSCSI LUN
// on the first, a hot spare guarding it, an SSD cache serving its first volume, a blank drive,
// a pool whose drives were pulled (missing from the space table) and a pool of another unit
// whose drives slid in (a detected pool, found by the last scan).
struct UnitGrowth {
  int blocks = 0;
  std::vector<BuiltSpace> pools;         // the unit's own pools, in the order built
  std::vector<std::string> missingUuids;  // the missing pools' space UUIDs
};

// Adds blocks to the unit (all in one world change), then runs the space table's update cycle
// and the detected-pool scan, as the unit does on its own.
void GrowUnit(SimNas& nas, UnitGrowth& unit, int blocks);

// The programs the stand-in ran or started so far (a listing runs none).
size_t ProgramsRun(const SimNas& nas);

}  // namespace zelo::test
