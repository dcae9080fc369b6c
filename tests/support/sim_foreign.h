#pragma once
// Fixture helpers for drives that come from another unit (see zelo/sim_foreign.h).
#include <string>

#include "support/sim_nas.h"
#include "zelo/sim_foreign.h"

namespace zelo::test {

using zelo::sim::ForeignPool;
using zelo::sim::ForeignPoolSpec;

// Slides the drives of a pool of another unit into free bays; the test fails when that many
// drives of that kind cannot be laid out.
ForeignPool AddForeignPool(const ForeignPoolSpec& spec = ForeignPoolSpec());
// A hybrid-RAID pool of another unit: RAID 1 on two drives, RAID 5 on three or more.
ForeignPool AddForeignHybridPool(int drives);
// The superblock the other unit left on a partition ("/dev/sdi5"); null when it has none.
Json::Value LeftSuperblock(const SimNas& nas, const std::string& partition);

}  // namespace zelo::test
