#pragma once
// What the automatic-repair tests share: the unit's storage web-API program, a member drive of
// a space swapped for a blank one in its bay, and the programs the storage core started.
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/sim_bays.h"

namespace zelo::test {

// The spaces automatic repair serves besides a plain RAID pool: a pool of several RAID groups
// (device type 6) on new drives, and an SSD cache of two SSDs serving /volume1 of a new RAID 1
// pool, in write-back mode.
BuiltSpace AddMultiRaidPool(SimNas& nas, int drives);
BuiltSpace AddServingSsdCache(SimNas& nas);
// Installs a copy of program (a real executable) as "/usr/zelo/bin/zelowebapi" under the root.
void InstallWebApi(const SimNas& nas, const std::string& program);
// The bay (slot in the unit) of a present drive; -1 when none.
int BayOf(const SimNas& nas, const std::string& drive);
// As a user swaps a drive: the space table learns where the members sit, the drive is pulled
// (the table learns it is gone), and a blank drive slides into the same bay. The blank drive's
// device path ("/dev/sdi").
std::string SwapForBlank(const SimNas& nas, const std::string& drive, const zelo::sim::BlankDrive& spec = {});
// The argument vectors the storage core started programs with, in order, and their process ids.
std::vector<Json::Value> SpawnedArgv(const SimNas& nas);
std::vector<int> SpawnedPids(const SimNas& nas);
// Stops (SIGKILL) every program the storage core started that still runs as the web-API program,
// so that a test that stops early leaves none behind.
void StopSpawned(const SimNas& nas);
// Waits until every program the storage core started has ended (gone, or a zombie of init).
bool WaitSpawnedEnded(const SimNas& nas, int seconds = 30);

}  // namespace zelo::test
