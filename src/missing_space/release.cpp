// Release of an entry dropped for good: everything kept for its space is given back.
#include <cstdio>

#include "missing_space/missing_space.h"
#include "task/task_caretaker.h"
#include "util/log.h"
#include "zelo/flashcache.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

void DeleteCacheConfig(const std::string& cacheUuid) {
  FlashCacheConfigDeleteReq request{};
  request.kind = FLASHCACHE_QUERY_BY_CACHE_UUID;
  std::snprintf(request.uuid, sizeof(request.uuid), "%s", cacheUuid.c_str());
  if (ZELOFlashCacheConfigDelete(&request) < 0) ZLOG(LOG_ERR, "Failed to remove cache config of %s", cacheUuid.c_str());
}

}  // namespace

bool MissingSpace::Release() const {
  std::set<std::string> visited;
  return ReleaseVisiting(visited);
}

// visited: the entries released in this call, so entries that name each other end the walk.
bool MissingSpace::ReleaseVisiting(std::set<std::string>& visited) const {
  visited.insert(uuid_);
  SpaceTaskCaretaker::Remove(uuid_);
  if (IsCacheSpace()) {
    if (ZELOStgCoreResourceRelease(STG_RESOURCE_SSD_CACHE, id_.c_str(), uuid_.c_str()) < 0)
      ZLOG(LOG_ERR, "Failed to release ssd cache id [%s] with [%s]", id_.c_str(), uuid_.c_str());
  } else if (!IsTablePath(space_path_, "/dev/", 2)) {
    ZLOG(LOG_ERR, "space path [%s] of the space table is no device path, pool id [%s] not released",
         space_path_.c_str(), id_.c_str());
  } else if (ZELOStgCoreResourceRelease(STG_RESOURCE_POOL, id_.c_str(), space_path_.c_str()) < 0) {
    ZLOG(LOG_ERR, "Failed to release pool id [%s] with [%s]", id_.c_str(), space_path_.c_str());
  }
  for (const RaidInfoRecord& raid : raids_) (void)raid.Release();  // each refusal is logged; the rest go on
  std::set<std::string> caches;
  for (const auto& record : GetReferenceRecordPtrs()) {
    record->Release();
    if (record->HasCache()) caches.insert(record->GetCacheUUID());
  }
  // A cache that another entry still serves keeps its configuration and its entry.
  std::set<std::string> unused;
  for (const std::string& cache : caches) {
    if (!visited.count(cache) && !AnyOtherEntryUsesCache(cache, visited)) unused.insert(cache);
  }
  for (const std::string& cache : unused) DeleteCacheConfig(cache);
  for (const std::string& cache : unused) {
    MissingSpace entry(cache);
    if (entry.IsValid() && !visited.count(cache)) (void)entry.ReleaseVisiting(visited);  // logged within
  }
  const bool released = vg_info_.Release();
  ClearFaultyFlags();
  return released;
}

bool MissingSpace::AnyOtherEntryUsesCache(const std::string& cacheUuid, const std::set<std::string>& leaving) {
  for (const MissingSpace& entry : Enum()) {
    if (leaving.count(entry.uuid_)) continue;
    for (const auto& record : entry.GetReferenceRecordPtrs()) {
      if (record->HasCache() && record->GetCacheUUID() == cacheUuid) return true;
    }
  }
  return false;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
