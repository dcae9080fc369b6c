// The hot-spare role of a replacement's new drive: taken before the replacement, given back
// when the replacement fails.
#include <cstring>
#include <memory>

#include "space_lib/detail.h"
#include "util/hotspare_config_lock.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/hotspare.h"

namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail {

namespace {

using SpareList = std::unique_ptr<_hotspare_info_, decltype(&ZELOHotSpareInfoEnumFree)>;

constexpr int kPoolListCapacity = 16;

// The pools the spare on drivePath protects; false when the list of spares cannot be read.
bool ProtectedPools(const char* drivePath, std::vector<std::string>& pools) {
  _hotspare_info_* raw = nullptr;
  const int count = ZELOHotSpareInfoEnum(0, &raw);
  SpareList spares(raw, &ZELOHotSpareInfoEnumFree);
  if (count < 0) return false;
  for (const _hotspare_info_* spare = spares.get(); spare; spare = spare->next) {
    if (std::strcmp(spare->disk.path, drivePath) != 0) continue;
    for (int i = 0; i < QLIBCHashCount(spare->disk.spaces); ++i)
      pools.emplace_back(QLIBCHashKeyAt(spare->disk.spaces, i));
  }
  return true;
}

SzListHolder ListOf(const std::vector<std::string>& texts) {
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(kPoolListCapacity));
  for (const std::string& text : texts) {
    if (!list || !PushHeld(list, text.c_str())) return HoldSzList(nullptr);
  }
  return list;
}

}  // namespace

HotSpareRole RemoveDiskFromHotSpareList(const char* drivePath) {
  HotSpareRole role;
  {
    HotSpareConfigLock lock;
    if (!lock.Held()) return role;
    _hotspare_query_ query{HOTSPARE_QUERY_DRIVE, drivePath};
    if (ZELOHotSpareCount(&query) == 1) {
      // What it protected is read first, so that a failed replacement can give the role back.
      if (!ProtectedPools(drivePath, role.pools))
        ZLOG_PERR(LOG_ERR, "failed to read the pools that hot spare [%s] protects ", drivePath);
      role.taken = ZELOHotSpareConfigDeleteLockless(drivePath) == 0;
    }
  }
  ZELOHotSpareEmitHotSpareList();
  return role;
}

void RestoreHotSpareRole(const char* drivePath, const HotSpareRole& role) {
  if (!role.taken) return;
  {
    HotSpareConfigLock lock;
    if (!lock.Held()) return;
    SzListHolder drives = ListOf({drivePath});
    SzListHolder pools = ListOf(role.pools);
    if (!drives || !pools || ZELOHotSpareAdd(drives.get(), pools.get()) < 0) {
      ZLOG_PERR(LOG_ERR, "failed to restore hot spare [%s] after the replacement failed ", drivePath);
      return;
    }
  }
  ZELOHotSpareEmitHotSpareList();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail
