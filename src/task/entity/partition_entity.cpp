/*
 * Resolves a partition to a number plus a drive entity and derives its device path from those two,
 * not from stored text. Both constructors fill partNo and disk first and then call RebuildPath,
 * which reads them; IsValid() needs all three. The array keeps the valid entities and a platform
 * string list side by side, and is judged by both.
 */
#include "task/entity/partition_entity.h"

#include "task/entity/entity_list.h"
#include "util/log.h"
#include "util/sz_list.h"
#include "zelo/json_ext.h"
#include "zelo/partition.h"

namespace {
constexpr int kListCapacity = 512;
}  // namespace

PartitionEntity::PartitionEntity(const std::string& partitionPath) {
  // A negative number leaves the default disk and an empty path. A result of 0 passes the test
  // below, but RebuildPath then makes no path, so the entity is still invalid.
  partNo = ZELOStorageDiskPartitionNumGet(partitionPath.c_str());
  if (partNo < 0) return;
  disk = DiskEntity(partitionPath);
  RebuildPath();
}

PartitionEntity::PartitionEntity(const Json::Value& value) {
  if (!value.isObject() || !value["part_no"].isInt() || !value["disk"].isObject()) return;
  partNo = value["part_no"].asInt();
  disk = DiskEntity(value["disk"]);
  RebuildPath();
}

void PartitionEntity::RebuildPath() {
  path.clear();
  if (partNo <= 0) return;
  // If the drive of partition 3 moved from /dev/sda to /dev/sdb, disk.path is /dev/sdb by now and
  // the call asks for partition 3 of that.
  char buffer[4096] = {0};
  if (ZELODiskDevicePartitionPathGet(disk.path.c_str(), partNo, buffer, sizeof(buffer)) >= 0) path = buffer;
}

bool PartitionEntity::IsValid() const { return partNo >= 1 && !path.empty() && disk.IsValid(); }

Json::Value PartitionEntity::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value out(Json::objectValue);
  out["part_no"] = partNo;
  out["disk"] = disk.ToJson();
  return out;
}

bool PartitionEntityArray::AllocPartList() {
  if (!list) list = QLIBCSzListAlloc(kListCapacity);
  return list != nullptr;
}

PartitionEntityArray::PartitionEntityArray(QLIBSZLIST* given) {
  if (!given || !AllocPartList()) return;
  for (int i = 0; i < QLIBCSzListCount(given); ++i) {
    const char* item = QLIBCSzListGet(given, i);
    PartitionEntity partition(item);
    if (!partition.IsValid()) {
      ZLOG(LOG_ERR, "invalid part ent for [%s]", item);
      continue;
    }
    entities.push_back(partition);
    QLIBCSzListPush(&list, item);
  }
}

PartitionEntityArray::PartitionEntityArray(const Json::Value& value) {
  if (!value.isArray() || !AllocPartList()) return;
  for (const Json::Value& element : value) {
    PartitionEntity partition(element);
    if (!partition.IsValid()) {
      ZLOG(LOG_ERR, "invalid disk entity for [%s]", zelo::toString(element).c_str());
      continue;
    }
    entities.push_back(partition);
    QLIBCSzListPush(&list, partition.path.c_str());
  }
}

PartitionEntityArray::PartitionEntityArray(const PartitionEntityArray& other) { *this = other; }

PartitionEntityArray& PartitionEntityArray::operator=(const PartitionEntityArray& other) {
  if (this == &other || !other.IsValid() || !AllocPartList()) return *this;
  QLIBCSzListRemoveAll(list);
  if (!SzListAppendAll(&list, other.list)) {  // a short list must not pass for the whole array
    QLIBCSzListFree(list);
    list = nullptr;
  }
  // Copied even after a failed append: with list null, IsValid() is false and ToJson() writes an
  // empty array whatever entities holds.
  entities = other.entities;
  return *this;
}

PartitionEntityArray::~PartitionEntityArray() { QLIBCSzListFree(list); }

bool PartitionEntityArray::IsValid() const { return EntityListIsValid(entities, list); }

Json::Value PartitionEntityArray::ToJson() const { return EntityListToJson(entities, list); }
