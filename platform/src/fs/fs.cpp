// File-system type names.
#include "zelo/fs.h"

#include <cstdio>
#include <cstring>

#include "zelo/qlibc.h"
#include "zelo/sim.h"

namespace {
// Translates file-system types to names and back through one table. The type's value is the index,
// so the entries must keep the order of _tag_FSTYPE, and the null first slot must never reach
// strcmp or the format.
const char* const kNames[] = {nullptr, "ext3", "ext4", "btrfs", "xfs", "vfat", "ntfs", "exfat", "hfsplus"};
}  // namespace

int ZELOFSGetFSNameById(_tag_FSTYPE type, char* buf, int size) {
  SIM_ENTER(-1);
  if (!buf || size < 1) return -1;
  if (type <= FS_TYPE_UNKNOWN || type > FS_TYPE_HFSPLUS) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  // A short buffer cuts the name and still gives 0: with size 4, "btrfs" becomes "btr".
  std::snprintf(buf, static_cast<size_t>(size), "%s", kNames[type]);
  return 0;
}

_tag_FSTYPE ZELOFSGetFSIdByName(const char* name) {
  SIM_ENTER(FS_TYPE_UNKNOWN);
  for (int type = FS_TYPE_EXT3; name && type <= FS_TYPE_HFSPLUS; ++type) {
    if (std::strcmp(name, kNames[type]) == 0) return static_cast<_tag_FSTYPE>(type);
  }
  return FS_TYPE_UNKNOWN;
}
