// The shared folders on a volume (see volume_delete.h).
#include "raid_world.h"
#include "world_model.h"
#include "zelo/sim.h"
#include "zelo/volume_delete.h"

// An unknown volume is an error, while a known one without shares gives 0. The caller must pass an
// existing list.
int ZELOShareEnumByMntPath(QLIBSZLIST** list, const char* path) {
  SIM_ENTER(-1);
  if (!list || !*list || !path || !path[0]) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!zelo::sim::FindIn(zelo::sim::World(), "volumes", "path", path)) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  int count = 0;
  for (const Json::Value& share : zelo::sim::World()["shares"]) {
    if (share["volume"].asString() != path) continue;
    // Names added before a failed push stay in the caller's list.
    if (QLIBCSzListPush(list, share["name"].asCString()) < 0) return zelo::sim::Fail(QLIBC_ERR_IO);
    ++count;
  }
  return count;
}
