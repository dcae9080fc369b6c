// The file-system type of a mounted volume.
#include <string>

#include "raid_world.h"
#include "world_model.h"
#include "zelo/fs.h"
#include "zelo/sim.h"

// Finds the volume at path and maps its "fs" name to a type; "mounted" set to false counts as not
// found, while an absent "mounted" passes.
int ZELOGetFSType(const char* path, int flags) {
  SIM_ENTER(-1);
  if (!path || flags != 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::FindIn(zelo::sim::World(), "volumes", "path", path);
  if (!volume || (*volume)["mounted"] == false) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& fs = (*volume)["fs"];
  return ZELOFSGetFSIdByName(fs.isString() ? fs.asCString() : "");
}
