// What the families that make, take away and work on whole spaces share (space/build_world.h).
#include "space/build_world.h"

#include <cstdio>

#include "world/model.h"
#include "zelo/space_resource.h"
#include "zelo/raid.h"

namespace zelo::sim {

// Supplies redundancy tests, new ids, parent and child lookup and text helpers to the code that
// builds and removes spaces. The functions hold no state of their own: the UUID counter lives in
// the world they are passed.
bool IsRedundantLevel(int level) {
  return (level & (RAID_TYPE_1 | RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_10 | RAID_TYPE_K6)) != 0;
}

bool IsRedundantArray(const Json::Value& array) {
  return IsRedundantLevel(array["level"].asInt()) && array["members"].size() > 1;
}

// Gives one more than the highest pool id in use, so ids 1 and 4 lead to 5 and the gap stays open.
// Offline spaces count too, which keeps their ids from being given out again.
int NextReuseId(const Json::Value& world) {
  int next = 1;
  for (const char* list : {"spaces", "offline_spaces"}) {
    for (const Json::Value& s : world[list]) {
      if (s["reuse_id"].isInt() && s["reuse_id"].asInt() >= next && HoldsIds(s, STG_RESOURCE_POOL))
        next = s["reuse_id"].asInt() + 1;
    }
  }
  return next;
}

std::string NewSpaceUuid(Json::Value& world) {
  const unsigned int n = world["counters"]["uuid"].asUInt() + 1;
  world["counters"]["uuid"] = n;
  char text[40];
  // The last group holds the full counter and keeps the texts distinct; the first group repeats
  // its low 16 bits.
  std::snprintf(text, sizeof(text), "c7ea%04x-0000-4000-8000-%012x", n & 0xFFFF, n);
  return text;
}

Json::Value TextsOfList(const QLIBSZLIST* list) {
  Json::Value texts(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(list); ++i) texts.append(QLIBCSzListGet(list, i));
  return texts;
}

bool IsMounted(const Json::Value& volume) { return !volume.isMember("mounted") || volume["mounted"].asBool(); }

std::vector<Json::Value*> SpaceAndChildren(Json::Value& world, const std::string& path) {
  std::vector<Json::Value*> found;
  if (Json::Value* space = FindIn(world, "spaces", "path", path)) found.push_back(space);
  if (found.empty()) return found;
  for (Json::Value& s : world["spaces"]) {
    // A space that is its own pool would match itself, and it is already first in the list.
    if (s["pool_path"].asString() == path && s["path"].asString() != path) found.push_back(&s);
  }
  return found;
}

bool FileSystemName(_tag_FSTYPE type, std::string& name) {
  if (type != FS_TYPE_DEFAULT) {
    char buf[32];
    if (ZELOFSGetFSNameById(type, buf, sizeof(buf)) < 0) return false;
    name = buf;
    return true;
  }
  char buf[32] = "";
  // The file in /etc is asked first, then the defaults, and btrfs is used when neither has a
  // value.
  for (const char* file : {"/etc/zeloinfo.conf", "/etc.defaults/zeloinfo.conf"}) {
    if (QLIBCFileGetKeyValue(file, "defaultfs", buf, sizeof(buf)) > 0) {
      name = buf;
      return true;
    }
  }
  name = "btrfs";
  return true;
}

void CopyText(char* buf, int size, const std::string& text) {
  if (buf && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace zelo::sim
