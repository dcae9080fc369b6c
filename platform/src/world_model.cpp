/*
 * Looks up records in the world document and matches drives to the storage spaces built on them.
 * Lookups scan a named array for an object whose string field equals the wanted value, and the
 * first match wins. Drives are compared by whole-disk name, so a partition and its disk count as
 * the same drive.
 */
#include "world_model.h"

#include <cctype>

#include "zelo/sim.h"

namespace zelo::sim {

// The result points into world, so it must not be used after the document changes or is reloaded.
const Json::Value* FindIn(const Json::Value& world, const char* key, const char* field, const std::string& value) {
  const Json::Value& items = world[key];
  if (!items.isArray()) return nullptr;
  for (const Json::Value& item : items) {
    if (item.isObject() && item[field].isString() && item[field].asString() == value) return &item;
  }
  return nullptr;
}

// For use on a document being changed: jsoncpp's non-const operator[] adds a missing key as null,
// which then fails the array check.
Json::Value* FindIn(Json::Value& world, const char* key, const char* field, const std::string& value) {
  Json::Value& items = world[key];
  if (!items.isArray()) return nullptr;
  for (Json::Value& item : items) {
    if (item.isObject() && item[field].isString() && item[field].asString() == value) return &item;
  }
  return nullptr;
}

// Gives "sda" for "/dev/sda3" and "nvme0n1" for "/dev/nvme0n1p3".
std::string DriveNameOf(const std::string& devicePath) {
  std::string name = devicePath;
  size_t dev = name.find("/dev/");
  if (dev != std::string::npos) name = name.substr(dev + 5);
  // nvme0n1p3 / mmcblk0p1: the partition number follows a 'p' after a digit.
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size()) return name;
  // For "nvme0n1p3" end is 8, with 'p' at index 7 and '1' before it. "sdp1" has 'd' before its
  // 'p', so it falls through and gives "sdp".
  bool pStyle = end >= 2 && name[end - 1] == 'p' && std::isdigit(static_cast<unsigned char>(name[end - 2]));
  if (pStyle) return name.substr(0, end - 1);
  // In a bare "nvme0n1" the last digit belongs to the disk's own name and must stay.
  if (name.rfind("nvme", 0) == 0 || name.rfind("mmcblk", 0) == 0) return name;  // no partition
  return name.substr(0, end);
}

// An unknown pool, a non-integer id and an id of 0 or less all give -1.
int PoolReuseIdOf(const std::string& poolPath) {
  const Json::Value* pool = FindIn(World(), "spaces", "path", poolPath);
  if (!pool || !(*pool)["reuse_id"].isInt()) return -1;
  int id = (*pool)["reuse_id"].asInt();
  return id > 0 ? id : -1;
}

// space must not be null; an empty raid or member list gives false.
bool HasMemberOnDrive(const _space_info_* space, const std::string& drive) {
  const std::string wanted = DriveNameOf(drive);
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    for (const _tag_raid_disk_* m = raid->members; m; m = m->next) {
      if (DriveNameOf(m->dev_path) == wanted) return true;
    }
  }
  return false;
}

}  // namespace zelo::sim
