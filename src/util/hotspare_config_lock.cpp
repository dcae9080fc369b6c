/*
 * The constructor takes the lock and the destructor gives it back, with id_ as the only state: a
 * negative id means that no lock was had, so there is none to release.
 */
#include "util/hotspare_config_lock.h"

#include "util/log.h"
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {
constexpr int kHotSpareConfigLock = 2;
constexpr int kHotSpareLockWait = 10;
}  // namespace

HotSpareConfigLock::HotSpareConfigLock() : id_(ZELOStorageLock(kHotSpareConfigLock, kHotSpareLockWait)) {
  if (id_ < 0) {
    ZLOG(LOG_ERR, "failed to lock hotspare config, zeloerr=[%d %s:%d]", ZELOStorageErrGet(), ZELOStorageErrFileGet(),
         ZELOStorageErrLineGet());
  }
}

HotSpareConfigLock::~HotSpareConfigLock() {
  if (id_ >= 0) ZELOStorageUnLock(id_);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
