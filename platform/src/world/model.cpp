/*
 * Finds and edits records of the world document. Const lookups meet in ForEachKeyed, which answers
 * from an index when given the loaded snapshot and scans any other document; the mutable FindIn
 * always scans. The indices are shared by the whole process and hold positions, so they are good
 * for one snapshot serial and are emptied at the first indexed lookup under another. The remaining
 * helpers convert between drive and partition names and keep track of which ids are held, released
 * or reserved.
 */
#include "world/model.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "zelo/sim.h"
#include "zelo/space_resource.h"

namespace zelo::sim {

namespace {

using Positions = std::vector<Json::ArrayIndex>;

// Indices of the loaded snapshot's arrays: index name -> key text -> positions.
struct SnapshotIndex {
  // The snapshot byName was built from; 0 matches none, as the serials of loaded snapshots start
  // at 1.
  unsigned long serial = 0;
  std::unordered_map<std::string, std::unordered_map<std::string, Positions>> byName;
};

SnapshotIndex& Index() {
  static auto* index = new SnapshotIndex();  // never destroyed: used from atexit paths
  return *index;
}

// The index of items (the snapshot's array) by the texts keysOf gives each item (items it gives
// none are left out), built at the first use under this name.
template <typename KeysOf>
const std::unordered_map<std::string, Positions>& IndexOf(const Json::Value& items, unsigned long serial,
                                                          const std::string& name, KeysOf keysOf) {
  SnapshotIndex& index = Index();
  // Positions from an earlier snapshot could point at other records or past the end of the array,
  // so all indices go at once.
  if (index.serial != serial) {
    index.byName.clear();
    index.serial = serial;
  }
  // The name is the whole identity of an index: using one name for two arrays or two key functions
  // would return the positions of whichever was built first.
  auto found = index.byName.find(name);
  if (found != index.byName.end()) return found->second;
  // keysOf may itself look something up and add another index while this one is being filled, as
  // UiIdOf does through PoolReuseIdOf. The reference survives that because unordered_map does not
  // move its elements on insertion.
  std::unordered_map<std::string, Positions>& byValue = index.byName[name];
  KeyTexts texts;
  // Not counted as walked, nor what keysOf looks up: an index stands for the records a platform
  // keeps in memory, built once per loaded world; what a lookup finds through it is.
  const UncountedWalks building;
  for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
    texts.clear();
    keysOf(items[i], texts);
    for (const std::string& text : texts) {
      // i only rises, so a repeat from the same item can only be the last position. A space at
      // index 2 whose two paths are both "/volume1" is stored as {2}, not {2, 2}.
      Positions& positions = byValue[text];
      if (positions.empty() || positions.back() != i) positions.push_back(i);  // a text given twice
    }
  }
  return byValue;
}

bool HasKey(const KeyTexts& texts, const std::string& value) {
  return std::find(texts.begin(), texts.end(), value) != texts.end();
}

// Calls visit on the items of world[key] that keysOf gives the text value, in world order,
// until it returns false; on the snapshot through the index of that name.
template <typename KeysOf, typename Visit>
void ForEachKeyed(const Json::Value& world, const char* key, const std::string& indexName, KeysOf keysOf,
                  const std::string& value, Visit visit) {
  const Json::Value& items = world[key];
  if (!items.isArray()) return;
  // Serial 0 means another document or a running MutateWorld, where positions could go stale; both
  // fall through to the scan.
  if (const unsigned long serial = SnapshotSerial(world)) {
    const auto& byValue = IndexOf(items, serial, indexName, keysOf);
    auto positions = byValue.find(value);
    if (positions == byValue.end()) return;
    for (Json::ArrayIndex i : positions->second) {
      // Through the index only the items visited are counted, whereas the scan below counts the
      // whole list up front.
      CountWalked(1);
      if (!visit(items[i])) return;
    }
    return;
  }
  KeyTexts texts;
  for (const Json::Value& item : Walked(items)) {
    texts.clear();
    keysOf(item, texts);
    if (HasKey(texts, value) && !visit(item)) return;
  }
}

// The text of an object's member field, when it is one.
bool FieldText(const Json::Value& item, const char* field, std::string& text) {
  // find throws on a value that is neither null nor an object, so odd list elements are passed
  // over here.
  if (!item.isObject()) return false;
  const Json::Value* member = item.find(field, field + std::strlen(field));
  // Only texts match: a member holding the number 3 is not found by "3".
  if (!member || !member->isString()) return false;
  text = member->asString();
  return true;
}

bool Holds(const Json::Value& item, const char* field, const std::string& value) {
  std::string text;
  return FieldText(item, field, text) && text == value;
}

template <typename Visit>
void ForEachHolding(const Json::Value& world, const char* key, const char* field, const std::string& value,
                    Visit visit) {
  const auto keysOf = [field](const Json::Value& item, KeyTexts& texts) {
    std::string text;
    if (FieldText(item, field, text)) texts.push_back(std::move(text));
  };
  // The newline keeps key and field apart in the index name, so "ab" with "c" and "a" with "bc" do
  // not share an index.
  ForEachKeyed(world, key, std::string(key) + '\n' + field, keysOf, value, visit);
}

}  // namespace

std::vector<const Json::Value*> FindAllIn(const Json::Value& world, const char* key, const char* field,
                                          const std::string& value) {
  // The pointers lead into world itself and last only until that document is changed or replaced.
  std::vector<const Json::Value*> found;
  ForEachHolding(world, key, field, value, [&](const Json::Value& item) {
    found.push_back(&item);
    return true;
  });
  return found;
}

const Json::Value* FindIn(const Json::Value& world, const char* key, const char* field, const std::string& value) {
  const Json::Value* found = nullptr;
  ForEachHolding(world, key, field, value, [&](const Json::Value& item) {
    found = &item;
    // Returning false ends the walk, so the first match in world order wins.
    return false;
  });
  return found;
}

std::vector<const Json::Value*> FindAllKeyedIn(const Json::Value& world, const char* key, const char* indexName,
                                               KeysOf keysOf, const std::string& value) {
  std::vector<const Json::Value*> found;
  ForEachKeyed(world, key, indexName, keysOf, value, [&](const Json::Value& item) {
    found.push_back(&item);
    return true;
  });
  return found;
}

bool IsOwnSpaceRecord(const Json::Value& world, const Json::Value& space) {
  if (SnapshotSerial(world) == 0) return false;  // no index to ask, and nothing is kept for it
  const Json::Value& path = space["path"];
  return path.isString() && FindIn(world, "spaces", "path", path.asString()) == &space;
}

Json::Value* FindIn(Json::Value& world, const char* key, const char* field, const std::string& value) {
  // On a mutable value this adds a null member when the key is missing, so even a failed lookup
  // can change the document.
  Json::Value& items = world[key];
  if (!items.isArray()) return nullptr;
  CountWalked(items.size());
  for (Json::Value& item : items) {
    if (Holds(item, field, value)) return &item;
  }
  return nullptr;
}

Json::Value PartitionRecord(int number, const char* use, unsigned long long size) {
  Json::Value p;
  p["number"] = number;
  p["use"] = use;
  // Size 0 stands for unknown and leaves the member out.
  if (size) p["size"] = static_cast<Json::UInt64>(size);
  return p;
}

Json::Value TextsOf(const QLIBSZLIST* list) {
  Json::Value texts(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(list); ++i) {
    // Null entries are skipped, so the result can be shorter than the list; it is an array even
    // when empty.
    if (const char* text = QLIBCSzListGet(list, i)) texts.append(text);
  }
  return texts;
}

const char* SpacePathOf(const _space_info_* space) { return space ? space->space_path : nullptr; }

std::string PartitionDeviceOf(const std::string& drive, int number) {
  // The "p" separates the partition number from a name ending in a digit; without it partition 3
  // of "nvme0n1" would read "nvme0n13". DriveNameOf relies on the same rule in reverse.
  const bool digitEnd = !drive.empty() && drive.back() >= '0' && drive.back() <= '9';
  return "/dev/" + drive + (digitEnd ? "p" : "") + std::to_string(number);
}

std::string DriveNameOf(const std::string& devicePath) {
  std::string name = devicePath;
  size_t dev = name.find("/dev/");
  if (dev != std::string::npos) name = name.substr(dev + 5);
  // nvme0n1p3 / mmcblk0p1: the partition number follows a 'p' after a digit.
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size()) return name;
  // The digit before the "p" matters: "nvme0n1p3" has "1" there and is cut to "nvme0n1", while
  // "sdp1" has "d" there, so its "p" belongs to the drive and the result is "sdp".
  bool pStyle = end >= 2 && name[end - 1] == 'p' && std::isdigit(static_cast<unsigned char>(name[end - 2]));
  if (pStyle) return name.substr(0, end - 1);
  // Without this test the whole drive "nvme0n1" would lose its own last digit and become "nvme0n".
  if (name.rfind("nvme", 0) == 0 || name.rfind("mmcblk", 0) == 0) return name;  // no partition
  return name.substr(0, end);
}

int PoolReuseIdOf(const std::string& poolPath) {
  const Json::Value* pool = FindIn(World(), "spaces", "path", poolPath);
  if (!pool || !(*pool)["reuse_id"].isInt()) return -1;
  int id = (*pool)["reuse_id"].asInt();
  return id > 0 ? id : -1;
}

bool HasMemberOnDrive(const _space_info_* space, const std::string& drive) {
  // Both sides are reduced to drive names, so the member "/dev/sda5" matches "sda" as well as
  // "/dev/sda1". The space must not be null.
  const std::string wanted = DriveNameOf(drive);
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    for (const _tag_raid_disk_* m = raid->members; m; m = m->next) {
      if (DriveNameOf(m->dev_path) == wanted) return true;
    }
  }
  return false;
}

bool HoldsIds(const Json::Value& record, int kind) {
  // "released" lists the kinds given back; a record without that list still holds its ids.
  for (const Json::Value& released : record["released"]) {
    if (released.isInt() && released.asInt() == kind) return false;
  }
  return true;
}

void ReleaseHeldIds(Json::Value& world, int kind, const std::string& key, const std::string& extra) {
  // Both group kinds are stored as STG_RESOURCE_VG, so HoldsIds has to be asked with that kind.
  const int given = kind == STG_RESOURCE_SINGLE_ZQV_VG ? STG_RESOURCE_VG : kind;  // one group path either way
  const auto give = [&](const char* list, const std::function<bool(const Json::Value&)>& holds) {
    for (Json::Value& record : world[list]) {
      // The HoldsIds test keeps a repeated release from listing the same kind twice.
      if (holds(record) && HoldsIds(record, given)) record["released"].append(given);
    }
  };
  switch (kind) {
    case STG_RESOURCE_VOLUME: give("offline_volumes", [&](const Json::Value& v) { return v["path"] == key; }); break;
    case STG_RESOURCE_POOL:
      // Pools are named by UI id here: a "reuse_id" of 3 matches the key "reuse_3".
      give("offline_spaces", [&](const Json::Value& s) { return "reuse_" + s["reuse_id"].asString() == key; });
      break;
    case STG_RESOURCE_MD:
      // Name and uuid must both match, so another stopped array with the same name keeps its hold.
      give("stopped_arrays", [&](const Json::Value& a) { return "/dev/" + a["name"].asString() == key && a["uuid"] == extra; });
      break;
    case STG_RESOURCE_VG:
    case STG_RESOURCE_SINGLE_ZQV_VG:
      give("offline_spaces", [&](const Json::Value& s) { return s["path"] == key; });
      break;
    default: break;
  }
}

int SmallNumber(const std::string& digits) {
  // stoi throws on text without a number and on overflow; one to six plain digits can cause
  // neither.
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

const char* ReservationsKey(int kind) {
  switch (kind) {
    case STG_RESOURCE_VOLUME: return "reserved_volume_paths";
    case STG_RESOURCE_MD: return "reserved_array_paths";
    case STG_RESOURCE_VG: return "reserved_group_paths";
    default: return nullptr;
  }
}

bool IsReserved(const Json::Value& world, int kind, const std::string& path) {
  const char* key = ReservationsKey(kind);
  if (!key) return false;
  for (const Json::Value& reserved : world[key]) {
    if (reserved.asString() == path) return true;
  }
  return false;
}

int HighestReserved(const Json::Value& world, int kind, const std::string& prefix) {
  const char* key = ReservationsKey(kind);
  int highest = 0;
  // A kind without a list yields a null value, which the loop passes over, leaving 0.
  for (const Json::Value& reserved : key ? world[key] : Json::Value()) {
    const std::string path = reserved.asString();
    // With the prefix "/volume", "/volume12" gives 12, while "/volume12a" gives -1, which never
    // beats the starting 0.
    if (path.rfind(prefix, 0) == 0) highest = std::max(highest, SmallNumber(path.substr(prefix.size())));
  }
  return highest;
}

void DropReservation(Json::Value& world, int kind, const std::string& path) {
  const char* key = ReservationsKey(kind);
  // Checked first because the assignment below would otherwise add an empty list to the world.
  if (!key || !world.isMember(key)) return;
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& reserved : world[key]) {
    if (reserved.asString() != path) kept.append(reserved);
  }
  world[key] = kept;
}

}  // namespace zelo::sim
