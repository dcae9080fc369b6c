// Volume groups of hybrid-RAID spaces that hold one volume.
#include "zelo/lvm_vg.h"

#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space.h"

// Answers 1 when an online or offline space at vgPath is a ZQV volume and its own pool, 0 when
// none is, and -1 for a null path.
int LVMIsSingleZQV(const char* vgPath) {
  SIM_ENTER(-1);
  if (!vgPath) return -1;
  for (const char* key : {"spaces", "offline_spaces"}) {
    const Json::Value* s = zelo::sim::FindIn(zelo::sim::World(), key, "path", vgPath);
    if (s && (*s)["ref_type"].asUInt() == SPACE_REF_VOLUME && (*s)["dev_type"].asInt() == SPACE_DEV_ZQV &&
        (*s)["pool_path"].asString() == vgPath)
      return 1;
  }
  return 0;
}
