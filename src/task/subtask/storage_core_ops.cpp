/*
 * Logs an error and returns false for the three growth and conversion requests, touching no
 * storage, and looks up the space record of a volume by its path.
 */
#include "task/subtask/storage_core_ops.h"

#include "util/log.h"

bool StorageCoreExpandPoolChild(const _space_info_* pool) {
  ZLOG(LOG_ERR, "growing the child volume of [%s] is not available in this build", pool ? pool->space_path : "");
  return false;
}

bool StorageCoreExpandVolumeFs(const std::string& volumePath) {
  ZLOG(LOG_ERR, "growing the file system of [%s] is not available in this build", volumePath.c_str());
  return false;
}

bool StorageCoreConvertVolumeToPool(const std::string& volumePath) {
  ZLOG(LOG_ERR, "converting [%s] to a storage pool is not available in this build", volumePath.c_str());
  return false;
}

SpaceRecordHolder FindVolumeRecord(const std::string& volumePath) {
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_REF_PATH] = volumePath.c_str();
  _space_info_* list = nullptr;
  SpaceRecordHolder holder(nullptr, &ZELOSpaceInfoFree);
  if (ZELOSpaceInfoFilter(&filter, &list) > 0) holder.reset(list);
  else ZELOSpaceInfoFree(list);
  // Only a volume counts; the filter also matches a pool whose path is the same text.
  while (holder && holder->ref_type != SPACE_REF_VOLUME) {
    // The rest of the list is unlinked first, so freeing the rejected head cannot reach records
    // still to be checked. With pool -> volume, the pool is freed and the volume returned.
    _space_info_* next = holder->next;
    holder->next = nullptr;
    holder.reset(next);
  }
  return holder;
}
