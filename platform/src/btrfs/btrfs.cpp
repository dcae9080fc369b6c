// Btrfs volumes: their UUID and the deleted subvolumes their cleaner has still to remove.
#include "zelo/btrfs.h"

#include <cstdio>
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/sim.h"

using zelo::sim::Fail;

namespace {

// The mounted Btrfs volume at path, or null with the platform error set.
const Json::Value* BtrfsVolume(const char* path) {
  if (!path || !path[0]) {
    Fail(QLIBC_ERR_BAD_PARAMETERS);
    return nullptr;
  }
  const Json::Value* volume = zelo::sim::FindIn(zelo::sim::World(), "volumes", "path", path);
  // Only an explicit false counts as unmounted: a record without "mounted" yields null here, which
  // differs from false, and passes as mounted.
  if (!volume || (*volume)["mounted"] == Json::Value(false)) {
    Fail(QLIBC_ERR_NOT_FOUND);
    return nullptr;
  }
  if ((*volume)["fs"].asString() != "btrfs") {
    Fail(QLIBC_ERR_BAD_PARAMETERS);
    return nullptr;
  }
  return volume;
}

}  // namespace

int ZELOFSGetBTRFSUuid(const char* volumePath, char* buf, int size) {
  SIM_ENTER(-1);
  if (!buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = BtrfsVolume(volumePath);
  if (!volume) return -1;
  const Json::Value& uuid = (*volume)["fs_uuid"];
  if (!uuid.isString() || uuid.asString().empty()) return Fail(QLIBC_ERR_NOT_FOUND);
  // The terminator needs a byte too, so a 36-character UUID requires size 37; a smaller buffer is
  // refused and left untouched rather than given a cut UUID.
  if (uuid.asString().size() >= static_cast<size_t>(size)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s", uuid.asCString());
  return 0;
}

int ZELOBtrfsListSubvolEx(const char* volumePath, int parentId, int kinds, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!list || !*list) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = BtrfsVolume(volumePath);
  if (!volume) return -1;
  // Checked after the lookup, so a missing volume reports not found even when the parent or kinds
  // are unsupported too.
  if (parentId != 0 || kinds != (BTRFS_SUBVOL_DELETED | BTRFS_SUBVOL_UNCLEANED)) return Fail(QLIBC_ERR_NOT_SUPPORTED);
  int count = 0;
  for (const Json::Value& subvolume : (*volume)["deleted_subvolumes"]) {
    // A failed push ends the call with the names added so far still in the caller's list. The
    // count covers this call's names only, not those already there.
    if (QLIBCSzListPush(list, subvolume.asString().c_str()) < 0) return Fail(QLIBC_ERR_IO);
    ++count;
  }
  return count;
}
