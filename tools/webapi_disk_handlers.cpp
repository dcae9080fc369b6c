/*
 * Answers the drive requests, from one drive's details and event log to deactivation, temperatures
 * and short listings. FindDiskHandler picks the function for a key; that function checks the
 * request's keys first, then its values, and only then reads or changes anything. Requests about
 * chosen drives enumerate the unit's drives into a holder that frees the list, and the nodes they
 * work with point into it, so the holder must outlive them. An error goes into the same data value
 * as a reply, and the return value tells which it is.
 */
#include "webapi_disk_handlers.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk_lib/disk_lib.h"
#include "space_lib/space_lib.h"
#include "util/request_value.h"
#include "zelo/disk.h"
#include "zelo/disk_log.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::IsDriveName;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::_tag_EBOX_WRAPPER;
using DriveListHolder = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

// Every drive the drive page shows: bays, expansion units, cache slots and the system device.
constexpr unsigned int kListedKinds = DISK_KIND_BAY | DISK_KIND_EBOX | DISK_KIND_CACHE | DISK_KIND_SYSTEM;

// Every key of the request is one the method knows: a misspelt key is refused, never ignored.
bool KnownKeys(const Json::Value& params, const std::set<std::string>& known, Json::Value& error) {
  std::string why;
  return OnlyKeys(params, known, why) || Invalid(error, why);
}

// The one node of the unit's drives whose name the request's "disk" gives.
bool RequestedDrive(const Json::Value& params, DriveListHolder& drives, _tag_disk_info_list_*& found,
                    Json::Value& error) {
  const Json::Value* value = RequestMember(params, "disk");
  // The form of the name is checked before the enumeration, so a malformed one is refused without
  // listing the drives.
  if (!value || !value->isString() || !IsDriveName(value->asString()))
    return Invalid(error, "disk must name a drive: " + (value ? RequestText(*value) : std::string("missing")));
  _tag_disk_info_list_* raw = nullptr;
  const bool listed = DiskInfoEnum(&kListedKinds, &raw) >= 0;
  // The holder takes the list before the result is looked at, so whatever a failed enumeration
  // handed back is freed too.
  drives.reset(raw);
  if (!listed) return HandlerError(error, kErrorPlatform, "the drives could not be listed");
  for (_tag_disk_info_list_* node = drives.get(); node; node = node->next) {
    if (node->disk && value->asString() == node->disk->name) {
      // Points into the list that drives owns, so the caller may use it only as long as that
      // holder lives.
      found = node;
      return true;
    }
  }
  return Invalid(error, "disk must name a drive of the unit: " + RequestText(*value));
}

bool RequestedTestType(const Json::Value& params, std::string& type, Json::Value& error) {
  const Json::Value* value = RequestMember(params, "test_type");
  // Without the key the type is left alone and the caller's default stands, "all" in DiskGet.
  if (!value) return true;
  if (value->isString() && (value->asString() == "smart" || value->asString() == "adv" || value->asString() == "all")) {
    type = value->asString();
    return true;
  }
  return Invalid(error, "test_type must be \"smart\", \"adv\" or \"all\": " + RequestText(*value));
}

Json::Value NamingOf(Disk& disk, const _tag_disk_info_& record) {
  EboxHandle* units = nullptr;
  // The expansion unit wrappers are fetched only on a unit that supports them; otherwise both
  // pointers stay null and go to the free call as they are.
  _tag_EBOX_WRAPPER* wrappers = disk.IsSupportEBox() ? Disk::EboxWrappersGet(&units) : nullptr;
  _tag_ZELO_PCIE_CARD_INFO_LIST* cards = nullptr;
  if (ZELOExtCardInfoEnum(&cards, 1) < 0) cards = nullptr;
  Json::Value naming(Json::objectValue);
  disk.ToJsonDiskStr(&record, cards, wrappers, naming);
  // The cards and wrappers are lent to the naming call above, so they are freed only after it has
  // written its texts.
  ZELOExtM2CardInfoFree(cards);
  Disk::FreeEboxWrappers(wrappers, units);
  naming["id"] = Disk::ToJsonDiskID(record.dev_path);
  naming["location"] = Disk::GetDiskLocation(record.dev_path);
  return naming;
}

// disk=NAME [test_type]
bool DiskGet(const Json::Value& params, Json::Value& data) {
  // The deleter is a function pointer, so it has to be given even while the holder is empty.
  DriveListHolder drives(nullptr, &DiskInfoEnumFree);
  _tag_disk_info_list_* node = nullptr;
  std::string testType = "all";
  // The checks run left to right and stop at the first failure, so the error in data belongs to
  // the first check that failed.
  if (!KnownKeys(params, {"disk", "test_type"}, data) || !RequestedDrive(params, drives, node, data) ||
      !RequestedTestType(params, testType, data))
    return false;
  // A list of one node that borrows the drive's record, so the cache lookup covers this drive and
  // not the whole unit. The record stays owned by drives.
  _tag_disk_info_list_ one{node->disk, nullptr};
  Disk disk(true, false);
  Json::Value result(Json::objectValue);
  result["naming"] = NamingOf(disk, *node->disk);
  std::map<std::string, Json::Value> cache;
  (void)Disk::GetDiskCacheInfo(&one, cache);
  // A drive without a cache entry gets an empty object, so the member always has the same shape.
  result["cache"] = cache.count(node->disk->name) ? cache[node->disk->name] : Json::Value(Json::objectValue);
  disk.SmartStatusGet(result["smart"], node->disk->dev_path);
  std::string type, progress;
  result["testing"]["known"] = Disk::DiskTestingStatusGet(node->disk->dev_path, type, progress);
  result["testing"]["type"] = type;
  result["testing"]["progress"] = progress;
  result["scheduled"] = Disk::DiskScheduledGet(node->disk->dev_path, testType, result["schedules"]);
  // Replaces the object the call filled with the list inside it, which drops one level from the
  // reply.
  result["schedules"] = result["schedules"]["schedule_list"];
  data = result;
  return true;
}

// Events are shown whose sentence holds the keyword: their names, from the drive library.
bool KeywordEvents(const Json::Value& params, std::set<std::string>& events, bool& filtered, Json::Value& error) {
  constexpr size_t kMaxKeyword = 64;
  const Json::Value* value = RequestMember(params, "keyword");
  // Set by the key's presence and not by the matches, so a keyword that fits no event gives an
  // empty log rather than the full one.
  filtered = value != nullptr;
  if (!value) return true;
  // A null byte is refused because the keyword goes on as a C string, which would end there: "a",
  // null, "b" would search for "a" alone.
  if (!value->isString() || value->asString().empty() || value->asString().size() > kMaxKeyword ||
      value->asString().find('\0') != std::string::npos)
    return Invalid(error, "keyword must be a text of 1 to 64 characters: " + RequestText(*value));
  std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)> names(QLIBCSzListAlloc(64), &QLIBCSzListFree);
  // The call receives the address of the pointer and may replace the list. Ownership is given up
  // before it and taken back after it, so the holder never frees a stale pointer.
  QLIBSZLIST* raw = names.release();
  (void)Disk::DiskLogKeywordTranform(value->asCString(), &raw);
  names.reset(raw);
  for (int i = 0; i < QLIBCSzListCount(names.get()); ++i) events.insert(QLIBCSzListGet(names.get(), i));
  return true;
}

// disk=NAME [keyword]: the drive's events as sentences, oldest first.
bool DiskLog(const Json::Value& params, Json::Value& data) {
  DriveListHolder drives(nullptr, &DiskInfoEnumFree);
  _tag_disk_info_list_* node = nullptr;
  std::set<std::string> wanted;
  bool filtered = false;
  if (!KnownKeys(params, {"disk", "keyword"}, data) || !RequestedDrive(params, drives, node, data) ||
      !KeywordEvents(params, wanted, filtered, data))
    return false;
  ZELO_DISK_LOG_EVENT* raw = nullptr;
  const bool listed = ZELODiskLogEventEnum(node->disk->dev_path, &raw) >= 0;
  // Owns the events before the result is checked, so the early return below frees them as well.
  std::unique_ptr<ZELO_DISK_LOG_EVENT, decltype(&ZELODiskLogEventFree)> events(raw, &ZELODiskLogEventFree);
  if (!listed) return HandlerError(data, kErrorPlatform, "the drive's events could not be read");
  Json::Value lines(Json::arrayValue);
  for (const ZELO_DISK_LOG_EVENT* e = events.get(); e; e = e->next) {
    if (filtered && !wanted.count(e->event)) continue;
    char text[1024] = {};
    Json::Value line;
    line["time"] = static_cast<Json::Int64>(e->time);
    line["event"] = e->event;
    // An event that cannot be turned into a sentence stays in the list with an empty text, so its
    // time and name are still shown.
    line["text"] = Disk::DiskLogConverter(e->event, e->args, text, sizeof(text)) == 0 ? text : "";
    lines.append(line);
  }
  data["lines"] = lines;
  // Counts the lines after the keyword filter, not the events read from the drive.
  data["total"] = lines.size();
  return true;
}

bool DiskDisabledPorts(const Json::Value& params, Json::Value& data) {
  if (!KnownKeys(params, {}, data)) return false;
  Json::Value ports(Json::objectValue);
  const int count = Disk::GetDisabledPorts(ports, VOL_LOCATION_INTERNAL);
  if (count < 0) return HandlerError(data, kErrorPlatform, "the disabled ports could not be read; see the system log");
  data["ports"] = Json::Value(Json::arrayValue);
  // The ports come as an object keyed by name. The reply turns it into an array in the sorted
  // order of the keys and leaves the keys out.
  for (const std::string& name : ports.getMemberNames()) data["ports"].append(ports[name]);
  data["total"] = count;
  return true;
}

// ---- drive deactivation and the temperature refresh ----

// disk=NAME: takes the drive out of service when no array needs it and no operation holds it.
bool DiskDeactivate(const Json::Value& params, Json::Value& data) {
  if (!KnownKeys(params, {"disk"}, data)) return false;
  DriveListHolder drives(nullptr, &DiskInfoEnumFree);
  _tag_disk_info_list_* node = nullptr;
  if (!RequestedDrive(params, drives, node, data)) return false;
  // Works on the device path from the unit's own list, never on text taken from the request.
  if (!Disk::DiskDeactivate(node->disk->dev_path))
    return HandlerError(data, kErrorTaskFailed, std::string("drive ") + node->disk->name + " was not deactivated; see the system log");
  data["disk"] = node->disk->name;
  data["deactivated"] = true;
  return true;
}

// The drives "disks" names (an array of drive names of the unit, each once), or every listed
// drive without it: nodes of drives, chained in request order.
bool TemperatureDrives(const Json::Value& params, const DriveListHolder& drives, std::vector<_tag_disk_info_list_>& chosen,
                       Json::Value& error) {
  const Json::Value* value = RequestMember(params, "disks");
  // Maps each name to its record, which stays owned by drives; the nodes in chosen borrow these
  // pointers.
  std::map<std::string, _tag_disk_info_*> byName;
  for (_tag_disk_info_list_* node = drives.get(); node; node = node->next)
    if (node->disk) byName[node->disk->name] = node->disk;
  std::vector<std::string> names;
  if (!value) {
    // Without the key the drives follow the order of the map, by text and not by bay: "sda",
    // "sdaa", "sdb".
    for (const auto& [name, disk] : byName) names.push_back(name);
  } else if (!value->isArray() || value->empty()) {
    return Invalid(error, "disks must be a non-empty array of drive names: " + RequestText(*value));
  } else {
    std::set<std::string> seen;
    for (const Json::Value& item : *value) {
      if (!item.isString() || !byName.count(item.asString()))
        return Invalid(error, "disks must name drives of the unit: " + RequestText(item));
      // The insert reports false for a name already seen, so ["sda", "sda"] is refused and no
      // drive is chained twice.
      if (!seen.insert(item.asString()).second) return Invalid(error, "disks names a drive twice: " + RequestText(item));
      names.push_back(item.asString());
    }
  }
  for (const std::string& name : names) chosen.push_back({byName[name], nullptr});
  // The links are set only once the vector is complete, since a push_back may move the nodes and
  // leave earlier pointers dangling. For the same reason the caller must not add to chosen
  // afterwards.
  for (size_t i = 0; i + 1 < chosen.size(); ++i) chosen[i].next = &chosen[i + 1];
  return true;
}

// [disks]: refreshes the drives' temperature files, then answers what each file holds; a drive
// whose refresh failed (the system log says why) shows the temperature it had.
bool DiskUpdateTemperature(const Json::Value& params, Json::Value& data) {
  if (!KnownKeys(params, {"disks"}, data)) return false;
  _tag_disk_info_list_* raw = nullptr;
  const bool listed = DiskInfoEnum(&kListedKinds, &raw) >= 0;
  DriveListHolder drives(raw, &DiskInfoEnumFree);
  if (!listed) return HandlerError(data, kErrorPlatform, "the drives could not be listed");
  std::vector<_tag_disk_info_list_> chosen;
  if (!TemperatureDrives(params, drives, chosen, data)) return false;
  // A unit with no listed drives leaves chosen empty when no names are given, and an empty vector
  // has no first element to point to. The calls below then get a null list.
  _tag_disk_info_list_* first = chosen.empty() ? nullptr : &chosen[0];
  Disk disk(false, false);
  // Has to run before the cache is read below, or the reply would show the temperatures from
  // before the refresh.
  disk.UpdateTemperature(first);
  std::map<std::string, Json::Value> cache;
  (void)Disk::GetDiskCacheInfo(first, cache);
  data["disks"] = Json::Value(Json::arrayValue);
  for (const _tag_disk_info_list_& node : chosen) {
    Json::Value entry;
    entry["disk"] = node.disk->name;
    // Indexing creates a missing entry, so a drive without cached values is answered with a null
    // temperature instead of being left out.
    entry["temp"] = cache[node.disk->name]["temp"];
    data["disks"].append(entry);
  }
  return true;
}

// ---- the drive list and the short listings ----
// Each lists what the unit holds now; a listing the platform cannot give is an error, never an
// empty list that reads as "no drives".
bool ListReply(bool listed, Json::Value& drives, Json::Value& data, const char* what) {
  if (!listed) return HandlerError(data, kErrorPlatform, std::string(what) + " could not be listed; see the system log");
  // Whatever the dump left in drives, the reply carries an array, so a client can loop over it
  // even when it holds nothing.
  if (!drives.isArray()) drives = Json::Value(Json::arrayValue);
  data["total"] = drives.size();
  data["disks"] = drives;
  return true;
}

bool DiskList(const Json::Value& params, Json::Value& data) {
  if (!KnownKeys(params, {}, data)) return false;
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  Disk disk(false, false);
  Json::Value drives(Json::arrayValue);
  // The dump is an argument of the call, so it has run before ListReply starts, and drives, passed
  // by reference, is already filled there. The other two listings rely on the same order.
  return ListReply(disk.DumpDisks(spaces, drives), drives, data, "the drives");
}

bool DiskEsata(const Json::Value& params, Json::Value& data) {
  if (!KnownKeys(params, {}, data)) return false;
  Disk disk(true, false);
  Json::Value drives(Json::arrayValue);
  return ListReply(disk.DumpSATADev(drives), drives, data, "the eSATA drives");
}

bool DiskCachePorts(const Json::Value& params, Json::Value& data) {
  if (!KnownKeys(params, {}, data)) return false;
  // The cache-port dump takes the spaces along with the drives, as the full list does; the eSATA
  // dump needs none.
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  Disk disk(true, false);
  Json::Value drives(Json::arrayValue);
  return ListReply(disk.DumpCacheDevices(spaces, drives), drives, data, "the cache-port drives");
}

}  // namespace

Handler FindDiskHandler(const std::string& key) {
  // Built once, on the first call, and only read after that. A key outside the table gives a null
  // handler, which the caller must check before calling it.
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Disk/get", DiskGet},
      {"ZELO.Storage.CGI.Disk/disabled_ports", DiskDisabledPorts},
      {"ZELO.Storage.CGI.Disk/log", DiskLog},
      {"ZELO.Storage.CGI.Disk/deactivate", DiskDeactivate},
      {"ZELO.Storage.CGI.Disk/update_temperature", DiskUpdateTemperature},
      {"ZELO.Storage.CGI.Disk/list", DiskList},
      {"ZELO.Storage.CGI.Disk/esata", DiskEsata},
      {"ZELO.Storage.CGI.Disk/cache_ports", DiskCachePorts},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
