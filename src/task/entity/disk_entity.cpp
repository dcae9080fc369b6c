/*
 * Turns device paths or journaled serial numbers into drive entities, and lists of them into an
 * array that pairs the entities with a platform string list. A path is cut to its whole drive and
 * its serial read from the platform's cache; a journaled serial goes the other way, through an
 * enumeration of the present drives until one reports it. A constructor that finds nothing leaves
 * path or serial empty, so callers must ask IsValid().
 */
#include "task/entity/disk_entity.h"

#include <memory>

#include "task/entity/entity_list.h"
#include "util/log.h"
#include "util/sz_list.h"
#include "zelo/disk.h"
#include "zelo/json_ext.h"
#include "zelo/partition.h"

namespace {

constexpr int kListCapacity = 512;
constexpr unsigned int kAllDriveKinds = 0xA3;  // bays, expansion units, cache slots, system device

// The drive's serial from the platform's per-drive cache; empty when it cannot be read.
std::string CachedSerial(const std::string& drivePath) {
  char serial[32] = {0};
  if (ZELODiskCacheGet(drivePath.c_str(), "serial", serial, sizeof(serial)) != 0) return std::string();
  return serial;
}

using DriveList = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

}  // namespace

DiskEntity::DiskEntity(std::string devicePath) {
  if (devicePath.empty()) return;
  char drive[4096] = {0};
  if (DiskPartitionNumRemove(devicePath.c_str(), drive, sizeof(drive)) < 0) return;
  path = drive;
  serial = CachedSerial(path);
}

DiskEntity::DiskEntity(const Json::Value& value) {
  if (!value.isObject() || !value["serial"].isString()) return;
  const std::string wanted = value["serial"].asString();
  // An unreadable serial also comes back as an empty text, so an empty wanted serial would match
  // the first such drive.
  if (wanted.empty()) return;
  _tag_disk_info_list_* raw = nullptr;
  unsigned int kinds = kAllDriveKinds;
  int count = DiskInfoEnum(&kinds, &raw);
  DriveList drives(raw, DiskInfoEnumFree);
  if (count < 0) {
    ZLOG(LOG_ERR, "failed to enum disk info");
    return;
  }
  for (const _tag_disk_info_list_* node = drives.get(); node; node = node->next) {
    if (!node->disk || CachedSerial(node->disk->dev_path) != wanted) continue;
    if (node->disk->dev_path[0] == '\0') return;
    path = node->disk->dev_path;
    serial = wanted;
    return;
  }
}

Json::Value DiskEntity::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value out(Json::objectValue);
  out["serial"] = serial;
  out["path"] = path;
  return out;
}

DiskEntityArray::DiskEntityArray(QLIBSZLIST* given) {
  if (!given) return;
  std::vector<std::string> paths;
  for (int i = 0; i < QLIBCSzListCount(given); ++i) paths.emplace_back(QLIBCSzListGet(given, i));
  AddPaths(paths);
}

DiskEntityArray::DiskEntityArray(const std::vector<std::string>& paths) {
  AddPaths(paths);
  // Replaces the names AddPaths gathered, so names need not line up with entities: of three paths
  // with a bad second one, names holds 3 while entities and list hold 2.
  if (list) names = paths;
}

void DiskEntityArray::AddPaths(const std::vector<std::string>& paths) {
  // Overwrites list without freeing it, so this may run only from a constructor, while list is
  // still null.
  list = QLIBCSzListAlloc(kListCapacity);
  if (!list) return;
  for (const std::string& item : paths) {
    DiskEntity drive(item);
    if (!drive.IsValid()) {
      ZLOG(LOG_ERR, "invalid disk ent for [%s]", item.c_str());
      continue;
    }
    entities.push_back(drive);
    // The list keeps the text as given, while the entity holds the whole drive; the JSON form
    // pushes the entity's path instead.
    QLIBCSzListPush(&list, item.c_str());
    names.push_back(item);
  }
}

DiskEntityArray::DiskEntityArray(const Json::Value& value) {
  if (!value.isArray()) return;
  list = QLIBCSzListAlloc(kListCapacity);
  if (!list) return;
  for (const Json::Value& element : value) {
    DiskEntity drive(element);
    if (!drive.IsValid()) {
      ZLOG(LOG_ERR, "invalid disk entity for [%s]", zelo::toString(element).c_str());
      continue;
    }
    entities.push_back(drive);
    QLIBCSzListPush(&list, drive.path.c_str());
    names.push_back(drive.path);
  }
}

DiskEntityArray::DiskEntityArray(const DiskEntityArray& other) { *this = other; }

DiskEntityArray& DiskEntityArray::operator=(const DiskEntityArray& other) {
  if (this == &other || !other.IsValid()) return *this;
  // Fills a new list before touching the members: if the allocation or the append fails, this
  // array stays as it was, and the caller is not told.
  QLIBSZLIST* fresh = QLIBCSzListAlloc(kListCapacity);
  if (!fresh) return *this;
  if (!SzListAppendAll(&fresh, other.list)) {
    QLIBCSzListFree(fresh);
    return *this;
  }
  QLIBCSzListFree(list);
  list = fresh;
  entities = other.entities;
  names = other.names;
  return *this;
}

DiskEntityArray::~DiskEntityArray() { QLIBCSzListFree(list); }

bool DiskEntityArray::IsValid() const { return EntityListIsValid(entities, list); }

Json::Value DiskEntityArray::ToJson() const { return EntityListToJson(entities, list); }
