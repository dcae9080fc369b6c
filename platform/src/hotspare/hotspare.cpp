// Hot-spare configuration over the world's "hot_spares".
#include "zelo/hotspare.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hotspare/world.h"
#include "raid/world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

// Counts, lists, adds, edits and deletes the hot spares kept in the world's "hot_spares" array.
// Add, edit and delete check the request against the world first, change a copy of the array, and
// hand the whole copy to WriteSpares, so a refused request leaves the configuration as it was.
// Listing goes the other way: ListSpares joins each entry with its drive record and builds a
// linked list of C records, which the caller releases with ZELOHotSpareInfoEnumFree. The state of
// an entry matters to edit and delete, which refuse a spare that is at work.
bool IsSpareOf(const Json::Value& spare, const std::string& name) {
  return spare["drive"].isString() && spare["drive"].asString() == name;
}

// The copy comes from strdup and belongs to the record; ZELOHotSpareInfoEnumFree frees it.
// Missing, non-string and empty values all become null.
char* CopyOrNull(const Json::Value& text) {
  return text.isString() && !text.asString().empty() ? strdup(text.asCString()) : nullptr;
}

_hotspare_info_* BuildRecord(const Json::Value& spare, const Json::Value& drive) {
  // Zeroed memory leaves next null, so the newest record always ends the list, even if building
  // stops halfway.
  auto* record = static_cast<_hotspare_info_*>(std::calloc(1, sizeof(_hotspare_info_)));
  if (!record) return nullptr;
  zelo::sim::CopyField(record->disk.path, "/dev/" + drive["name"].asString());
  zelo::sim::CopyField(record->disk.model, drive["model"].asString());
  zelo::sim::CopyField(record->disk.serial, drive["serial"].asString());
  record->disk.size = drive["size"].asUInt64();
  record->disk.spaces = QLIBCHashAlloc(16);
  for (const Json::Value& pool : spare["pools"]) {
    // The hash serves as a set: the pool paths are the keys and the value "1" carries nothing
    // more.
    if (pool.isString()) QLIBCHashSet(record->disk.spaces, pool.asCString(), "1");
  }
  record->state = spare.get("state", HOTSPARE_STATE_STANDBY).asInt();
  record->space_path = CopyOrNull(spare["space_path"]);
  record->raid_path = CopyOrNull(spare["raid_path"]);
  return record;
}

std::vector<std::string> TextsOf(const QLIBSZLIST* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) texts.emplace_back(QLIBCSzListGet(list, i));
  return texts;
}

// The configuration as written back: every spare the world had when the writer read it,
// changed by the writer. Writing it whole, as the platform rewrites its file, drops what
// another writer did in between unless the storage lock 2 keeps writers apart.
void WriteSpares(const Json::Value& spares) {
  // The callers have read their copy by now, so a pause here widens the gap between that read and
  // the write. The setting is in milliseconds and usleep takes microseconds, so 50 becomes 50000.
  const int pause = World()["settings"]["hot_spare_write_pause_ms"].asInt();
  if (pause > 0) usleep(static_cast<useconds_t>(pause) * 1000);
  zelo::sim::MutateWorld([&](Json::Value& w) { w["hot_spares"] = spares; });
}

// The pointer leads into the caller's array, so a change through it changes that array. It holds
// only while the array keeps its entries.
Json::Value* SpareIn(Json::Value& spares, const std::string& name) {
  for (Json::Value& spare : spares) {
    if (IsSpareOf(spare, name)) return &spare;
  }
  return nullptr;
}

// Refuses a spare that repairs or replaces: its drive is at work in a pool.
int CheckStandby(const Json::Value* spare) {
  if (!spare) return Fail(QLIBC_ERR_NOT_FOUND);
  // An entry without a state counts as standby and may be changed.
  const int state = spare->get("state", HOTSPARE_STATE_STANDBY).asInt();
  return state == HOTSPARE_STATE_REPAIRING || state == HOTSPARE_STATE_REPLACING ? Fail(QLIBC_ERR_BAD_PARAMETERS) : 0;
}

Json::Value PoolsValue(const std::vector<std::string>& pools) {
  // Starting from an array value makes an empty list come out as [] and not as null.
  Json::Value value(Json::arrayValue);
  for (const auto& pool : pools) value.append(pool);
  return value;
}

}  // namespace

int ZELOHotSpareCount(const _hotspare_query_* query) {
  SIM_ENTER(-1);
  if (!query || (query->kind == HOTSPARE_QUERY_DRIVE && !query->drive)) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // Only a drive query has a name to compare; an "all" query counts entries without looking at
  // their drive, so a spare whose drive was pulled still counts here though it is not listed.
  const std::string name = query->kind == HOTSPARE_QUERY_DRIVE ? zelo::sim::DriveNameOf(query->drive) : "";
  int count = 0;
  for (const Json::Value& spare : zelo::sim::Walked(World()["hot_spares"])) {
    count += (query->kind == HOTSPARE_QUERY_ALL || IsSpareOf(spare, name)) ? 1 : 0;
  }
  return count;
}

int ZELOHotSpareConfigDeleteLockless(const char* drive) {
  SIM_ENTER(-1);
  if (!drive) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const std::string name = zelo::sim::DriveNameOf(drive);
  // The list is read and filtered inside the mutation, not written back from an earlier copy, so
  // the pause in WriteSpares does not apply. Neither the state nor the presence of the spare is
  // checked: deleting an unknown drive returns 0.
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& spare : w["hot_spares"]) {
      if (!IsSpareOf(spare, name)) kept.append(spare);
    }
    w["hot_spares"] = kept;
  });
  return 0;
}

int ZELOHotSpareEmitHotSpareList() {
  SIM_ENTER(-1);
  Json::Value event;
  event["kind"] = "hotspare_list_emit";
  // Set up front so that a world without spares records an empty array.
  event["drives"] = Json::Value(Json::arrayValue);
  for (const Json::Value& spare : World()["hot_spares"]) event["drives"].append(spare["drive"]);
  zelo::sim::RecordEvent(event);
  return 0;
}

namespace {

using Spares = std::vector<const Json::Value*>;

// The pointers lead into the world itself, so they must be used before the world is changed.
Spares AllSpares() {
  Spares all;
  for (const Json::Value& spare : zelo::sim::Walked(World()["hot_spares"])) all.push_back(&spare);
  return all;
}

void PoolsOf(const Json::Value& spare, zelo::sim::KeyTexts& texts) {
  // Looking up a member by name in a value that is neither an object nor null throws in jsoncpp,
  // so such entries are passed over.
  if (!spare.isObject()) return;
  for (const Json::Value& pool : spare["pools"]) {
    if (pool.isString()) texts.push_back(pool.asString());
  }
}

// The spares that protect the pool, in configuration order: looked up by the pool, since every
// listed space asks for its own.
Spares SparesProtecting(const Json::Value& world, const std::string& poolPath) {
  return zelo::sim::FindAllKeyedIn(world, "hot_spares", "hot spares by pool", PoolsOf, poolPath);
}

// The records of those spares that are present and keep answers true, in configuration order.
template <typename Keep>
int ListSpares(const Spares& spares, _hotspare_info_** list, Keep keep) {
  *list = nullptr;
  // tail points at the slot that takes the next record, first the caller's pointer and then the
  // next field of the last record. This keeps the order and needs no special case for the first
  // record.
  _hotspare_info_** tail = list;
  int count = 0;
  for (const Json::Value* listed : spares) {
    const Json::Value& spare = *listed;
    const Json::Value* drive = zelo::sim::FindIn(World(), "drives", "name", spare["drive"].asString());
    if (!drive || !keep(*drive)) continue;  // a spare whose drive was pulled is not listed
    _hotspare_info_* record = BuildRecord(spare, *drive);
    if (!record) {
      // Frees the records built so far and clears the caller's pointer, so a failed call leaves
      // nothing to free.
      ZELOHotSpareInfoEnumFree(*list);
      *list = nullptr;
      return Fail(QLIBC_ERR_IO);
    }
    *tail = record;
    tail = &record->next;
    ++count;
  }
  return count;
}

}  // namespace

int ZELOHotSpareInfoEnum(int /*flags*/, _hotspare_info_** list) {
  SIM_ENTER(-1);
  if (!list) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Every present drive is kept, whatever space it would suit. With none to list, the result is 0
  // and the list is null.
  return ListSpares(AllSpares(), list, [](const Json::Value&) { return true; });
}

int ZELOHotSpareInfoEnum(const _hotspare_query_* query, _hotspare_info_** list, const _tag_raid_info_* raid,
                         bool /*perRaid*/) {
  // The arguments are gathered before the checks below, so each expression here has to cope with a
  // null query or raid.
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(query ? query->space : nullptr)},
                 {"raid", raid ? raid->md_path : nullptr});
  if (!query || query->kind != HOTSPARE_QUERY_SPACE || !query->space || !list || !raid)
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* space = zelo::sim::SpaceRecordOf(world, query->space);
  if (!space) return Fail(QLIBC_ERR_NOT_FOUND);
  const std::string mdPath = raid->md_path;
  // Arrays are recorded without the directory: "/dev/md2" is cut after its first 5 characters to
  // "md2", and a path without the prefix is compared as it is.
  const std::string arrayName = mdPath.rfind("/dev/", 0) == 0 ? mdPath.substr(5) : mdPath;
  bool ofSpace = false;
  // The raid only has to belong to the space; it does not narrow the list, which is chosen by pool
  // and suitability.
  for (const Json::Value* array : zelo::sim::ArraysOfSpace(world, *space)) ofSpace |= (*array)["name"] == arrayName;
  if (!ofSpace) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string path = (*space)["path"].asString();
  // Being configured for the pool is not enough: a spare that no longer passes the check for this
  // space is left out.
  return ListSpares(SparesProtecting(world, path), list, [&](const Json::Value& drive) {
    return zelo::sim::IsSuitableSpare(world, *space, drive);
  });
}

void ZELOHotSpareInfoEnumFree(_hotspare_info_* list) {
  while (list) {
    // The link is read before the record that holds it is freed. A null list is accepted and does
    // nothing.
    _hotspare_info_* next = list->next;
    QLIBCHashFree(list->disk.spaces);
    std::free(list->space_path);
    std::free(list->raid_path);
    std::free(list);
    list = next;
  }
}

int ZELOHotSpareRepairConfigGet(bool* autoReplacement) {
  SIM_ENTER(-1);
  if (!autoReplacement) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *autoReplacement = World()["hot_spare_conf"]["auto_replacement"].asBool();
  return 0;
}

int ZELOHotSpareRepairConfigSet(bool autoReplacement) {
  SIM_ENTER(-1);
  zelo::sim::MutateWorld([&](Json::Value& w) { w["hot_spare_conf"]["auto_replacement"] = autoReplacement; });
  return 0;
}

int ZELOHotSpareAdd(const QLIBSZLIST* drives, const QLIBSZLIST* pools) {
  SIM_ENTER(-1);
  // Every drive and pool is checked before anything is written, so one bad entry refuses the whole
  // request.
  if (QLIBCSzListCount(drives) < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const std::string& text : TextsOf(drives)) {
    const std::string name = zelo::sim::WholeDriveName(text);
    // Duplicates are found after the text is reduced to a drive name, so two texts that give the
    // same name are refused as well.
    if (name.empty() || !seen.insert(name).second) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    if (int refused = zelo::sim::CheckCanServe(World(), name)) return refused;
    names.push_back(name);
  }
  const std::vector<std::string> poolPaths = TextsOf(pools);
  // This also refuses an empty pool list, so each new spare has at least one pool.
  if (int refused = zelo::sim::CheckSparesForPools(World(), names, poolPaths)) return refused;
  // When the world holds no array yet, the copy starts as an empty one.
  Json::Value spares = World()["hot_spares"].isArray() ? World()["hot_spares"] : Json::Value(Json::arrayValue);
  for (const auto& name : names) {
    Json::Value spare;
    spare["drive"] = name;
    spare["pools"] = PoolsValue(poolPaths);
    spare["state"] = HOTSPARE_STATE_STANDBY;
    spares.append(spare);
  }
  WriteSpares(spares);
  return 0;
}

int ZELOHotSpareEdit(const char* drive, const QLIBSZLIST* pools) {
  SIM_ENTER(-1);
  const std::string name = drive ? zelo::sim::WholeDriveName(drive) : "";
  if (name.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value spares = World()["hot_spares"];
  Json::Value* spare = SpareIn(spares, name);
  // A drive that is no spare is refused here, so spare is not null further down. CheckCanServe is
  // not asked, since it refuses any drive that is already a spare.
  if (int refused = CheckStandby(spare)) return refused;
  const std::vector<std::string> poolPaths = TextsOf(pools);
  if (int refused = zelo::sim::CheckSparesForPools(World(), {name}, poolPaths)) return refused;
  (*spare)["pools"] = PoolsValue(poolPaths);
  WriteSpares(spares);
  return 0;
}

int ZELOHotSpareDelete(const char* drive) {
  SIM_ENTER(-1);
  const std::string name = drive ? zelo::sim::WholeDriveName(drive) : "";
  if (name.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value spares = World()["hot_spares"];
  // The state is checked before the entry is dropped, so a spare that repairs or replaces stays
  // configured.
  if (int refused = CheckStandby(SpareIn(spares, name))) return refused;
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& spare : spares) {
    if (!IsSpareOf(spare, name)) kept.append(spare);
  }
  WriteSpares(kept);
  return 0;
}

int ZELOHotSpareModifyBySpace(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value kept(Json::arrayValue);
  // Each entry is a copy, so the world stays unchanged until WriteSpares. States are not checked
  // here, unlike in edit and delete.
  for (Json::Value spare : zelo::sim::Walked(World()["hot_spares"])) {
    Json::Value pools(Json::arrayValue);
    for (const Json::Value& pool : spare["pools"]) {
      if (pool.asString() != space->space_path) pools.append(pool);
    }
    // A spare left without pools is dropped. If "/volume1" is removed, a spare for "/volume1" and
    // "/volume2" keeps the second, while one for "/volume1" alone disappears.
    if (pools.empty()) continue;
    spare["pools"] = pools;
    kept.append(spare);
  }
  WriteSpares(kept);
  return 0;
}
