#include "space_input.h"

#include <cerrno>
#include <cstring>

#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

CONVERT_ZQV_TO_POOL_INPUT::CONVERT_ZQV_TO_POOL_INPUT(const std::string& path, _space_build_obj_* progressRecord)
    : ownsList(true), spacePath(path), disks(QLIBCSzListAlloc(512)), progress(progressRecord) {
  // "%m" spelled out: the build's pedantic format check refuses it.
  if (!disks) ZLOG(LOG_ERR, "Failed to alloc list: %s", std::strerror(errno));
}

CONVERT_ZQV_TO_POOL_INPUT::~CONVERT_ZQV_TO_POOL_INPUT() {
  if (ownsList) QLIBCSzListFree(disks);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
