/*
 * Answers hot-spare and system-RAID requests by turning JSON into checked drive paths, pool lists
 * or trays and handing these to the storage library. A request that fails its checks is refused
 * before anything is logged or written. Hot-spare changes then run through Logged, which puts an
 * action-log entry on either side of the write. System-RAID changes hold a writer lock from before
 * the check of the trays until the handler returns. The lookup at the end maps a request's key to
 * its handler, which fills data and returns whether it succeeded.
 */
#include "util/space_info_holder.h"
#include "webapi_spare_handlers.h"

#include "webapi_reply.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "action_log.h"
#include "spare_lib/spare_lib.h"
#include "storage_util/storage_util.h"
#include "sys_raid_lib/sys_raid_lib.h"
#include "util/request_value.h"
#include "zelo/disk.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::ActionLog;
using ZELO::QMX::STORAGE_MANAGER::HoldSzList;
using ZELO::QMX::STORAGE_MANAGER::SpaceInfoHolder;
using ZELO::QMX::STORAGE_MANAGER::kMaxRequestDrives;
using ZELO::QMX::STORAGE_MANAGER::kMaxRequestSpaces;
using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;
using ZELO::QMX::STORAGE_MANAGER::PushHeld;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Spare;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::SysRaid;
using ZELO::QMX::STORAGE_MANAGER::SzListHolder;
using ZELO::QMX::STORAGE_MANAGER::TRAY_CONF;

// A refused request leaves the unit as it was; an operation the library or the platform could
// not carry out has its reason in the system log.
bool Refuse(Json::Value& error, const std::string& message) { return Invalid(error, message); }

// Meant for work that was attempted and failed, as opposed to Refuse. Handlers return its result
// directly, often as "ok || Failed(...)", so the message is built only when the operation did not
// succeed.
bool Failed(Json::Value& error, const std::string& message) {
  return HandlerError(error, kErrorTaskFailed, message + "; see the system log");
}

// ---- request values ----

// The device path of the drive named by request[key].
bool OneDrive(Json::Value& request, const char* key, std::string& path, std::string& why) {
  const Json::Value* value = RequestMember(request, key);
  // isString comes before asString because JsonCpp throws when an array or object is asked for its
  // text. On success path holds what ValidOneDisk wrote, which the callers pass on in place of the
  // name.
  if (value && value->isString() && StorageUtil::ValidOneDisk(value->asString(), path)) return true;
  why = std::string(key) + " must name a drive: " + (value ? RequestText(*value) : "missing");
  return false;
}

// Each element of request[key], an array of 1 to limit texts, through convert into a list that
// names nothing twice.
template <typename Convert>
bool TextList(Json::Value& request, const char* key, Json::ArrayIndex limit, Convert convert, SzListHolder& out,
              std::string& why) {
  const Json::Value* value = RequestMember(request, key);
  // The type is tested before the size, and an empty array is refused too, so the loop below runs
  // at least once. The limit also bounds the allocation and its cast to int.
  if (!value || !value->isArray() || value->empty() || value->size() > limit) {
    why = std::string(key) + " must be an array of 1 to " + std::to_string(limit) + " names";
    return false;
  }
  // A failed allocation is not reported here but by the test of out inside the loop.
  out = HoldSzList(QLIBCSzListAlloc(static_cast<int>(value->size())));
  // Holds converted values, not the texts of the request, so two different names that convert to
  // the same path still count as a duplicate.
  std::set<std::string> seen;
  for (const Json::Value& element : *value) {
    std::string converted;
    if (!element.isString() || !convert(element, converted)) {
      why = std::string(key) + ": no such name: " + RequestText(element);
      return false;
    }
    if (!seen.insert(converted).second) {
      why = std::string(key) + ": named twice: " + RequestText(element);
      return false;
    }
    // Elements are pushed one at a time, so out may hold part of the list when a later element is
    // refused. Callers must use it only after a true result.
    if (!out || !PushHeld(out, converted.c_str())) {
      why = "out of memory";
      return false;
    }
  }
  return true;
}

// The lambda can call asString without a check because TextList has tested isString before it
// calls convert.
bool DriveList(Json::Value& request, SzListHolder& out, std::string& why) {
  auto drive = [](const Json::Value& name, std::string& path) { return StorageUtil::ValidOneDisk(name.asString(), path); };
  return TextList(request, "disks", kMaxRequestDrives, drive, out, why);
}

// Works like DriveList, but limited by kMaxRequestSpaces. ValidPoolPath is given a copy of the id,
// so the call cannot alter the request's own element, which TextList still quotes in its error
// messages.
bool PoolList(Json::Value& request, SzListHolder& out, std::string& why) {
  auto pool = [](const Json::Value& id, std::string& path) {
    Json::Value copy = id;
    return StorageUtil::ValidPoolPath(copy, path);
  };
  return TextList(request, "pools", kMaxRequestSpaces, pool, out, why);
}

// One tray: {"disk": drive number, "unit": 0 for the unit's own bays (default), "join": bool}.
bool OneTray(const Json::Value& element, TRAY_CONF& tray) {
  // Bounds both numbers: a disk runs from 1 to 1024 and a unit from 0 to 1024.
  constexpr unsigned int kMaxNumber = 1024;
  Json::Value copy = element;
  const Json::Value* disk = RequestMember(copy, "disk");
  const Json::Value* unit = RequestMember(copy, "unit");
  const Json::Value* join = RequestMember(copy, "join");
  // isUInt turns away negative numbers and text, so the asUInt calls after it cannot throw.
  if (!disk || !disk->isUInt() || disk->asUInt() < 1 || disk->asUInt() > kMaxNumber) return false;
  if (unit && (!unit->isUInt() || unit->asUInt() > kMaxNumber)) return false;
  if (!join || !join->isBool()) return false;
  // Only unit may be left out: {"disk": 3, "join": true} becomes TRAY_CONF{3, 0, true}. tray is
  // written only once all the members have passed.
  tray = TRAY_CONF{disk->asUInt(), unit ? unit->asUInt() : 0, join->asBool()};
  return true;
}

// Appends to trays while it checks, so a false result can leave the earlier trays in the list. The
// handlers drop the list in that case.
bool Trays(Json::Value& request, std::list<TRAY_CONF>& trays, std::string& why) {
  const Json::Value* value = RequestMember(request, "trays");
  if (!value || !value->isArray() || value->empty() || value->size() > kMaxRequestDrives) {
    why = "trays must be an array of 1 to " + std::to_string(kMaxRequestDrives) + " trays";
    return false;
  }
  // The key is disk and unit without join, so one bay cannot be asked both to join and to leave.
  // {"disk": 3, "join": true} and {"disk": 3, "unit": 0, "join": false} both give the key {3, 0},
  // and the second is refused.
  std::set<std::pair<unsigned int, unsigned int>> seen;
  for (const Json::Value& element : *value) {
    TRAY_CONF tray{};
    if (!OneTray(element, tray)) {
      why = "a tray is {\"disk\": 1.., \"unit\": 0.., \"join\": bool}: " + RequestText(element);
      return false;
    }
    if (!seen.insert({tray.disk, tray.unit}).second) {
      why = "tray named twice: " + RequestText(element);
      return false;
    }
    trays.push_back(tray);
  }
  return true;
}

// ---- ZELO.Storage.CGI.HotSpare ----

bool HotSpareList(const Json::Value&, Json::Value& data) {
  // Collected apart from data, so a failed listing leaves no partial list in the answer.
  Json::Value spares(Json::arrayValue);
  if (!Spare::DumpSpares(spares)) return Failed(data, "the hot spares could not be listed");
  data["total"] = spares.size();
  data["hotspares"] = spares;
  return true;
}

// The library writes straight into data here, and one false result stands for both causes named in
// the message.
bool HotSparePotential(const Json::Value&, Json::Value& data) {
  if (!Spare::DumpPotentialSpares(data)) return Failed(data, "no space to protect, or the drives could not be listed");
  return true;
}

// GetSpareConf fills data itself. Failed runs only when it returns false.
bool HotSpareGetConf(const Json::Value&, Json::Value& data) {
  return Spare::GetSpareConf(data) || Failed(data, "the hot-spare setting could not be read");
}

// [auto_replacement: bool]
bool HotSpareSetConf(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  const Json::Value* value = RequestMember(request, "auto_replacement");
  // The setting has no default: a missing member is refused just like one of the wrong type.
  if (!value || !value->isBool()) return Refuse(data, "auto_replacement must be true or false");
  if (!Spare().SetSpareConf(value->asBool())) return Failed(data, "the hot-spare setting could not be stored");
  data["auto_replacement"] = value->asBool();
  return true;
}

// Runs a configuration writer between the start and end entries of its action log.
template <typename Log, typename Write>
bool Logged(Log log, Write write) {
  // The start entry carries false because no outcome exists yet.
  LOG_PARAMETER param{false, 1};
  log(param);
  // write() runs while this value is being built, hence after the start entry and before the end
  // entry. A write that returns false still gets its end entry, with false as the result.
  param = LOG_PARAMETER{write(), 2};
  log(param);
  return param.result;
}

// [disks: [drive names], pools: [pool ids]]
bool HotSpareAdd(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  SzListHolder drives = HoldSzList(nullptr), pools = HoldSzList(nullptr);
  std::string why;
  // Both lists are checked before Logged is entered, so a refused request leaves no action-log
  // entry. The drives are checked first, and when they fail the pools are not looked at.
  if (!DriveList(request, drives, why) || !PoolList(request, pools, why)) return Refuse(data, why);
  // The lambdas borrow the raw lists. The holders keep ownership and must outlive both log entries
  // and the write.
  const bool ok = Logged([&](LOG_PARAMETER& p) { ActionLog::AddHotSpare(p, drives.get(), pools.get()); },
                         [&] { return Spare().AddSpares(drives.get(), pools.get()); });
  return ok || Failed(data, "the drives did not become hot spares");
}

// [disk: drive name, pools: [pool ids]]
bool HotSpareEdit(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  SzListHolder pools = HoldSzList(nullptr);
  std::string drive, why;
  // pools is required here as well: an edit with a missing or empty array is refused and does not
  // clear the pools.
  if (!OneDrive(request, "disk", drive, why) || !PoolList(request, pools, why)) return Refuse(data, why);
  const bool ok = Logged([&](LOG_PARAMETER& p) { ActionLog::EditHotSpare(p, drive.c_str(), pools.get()); },
                         [&] { return Spare().EditSpare(drive.c_str(), pools.get()); });
  return ok || Failed(data, "the hot spare was not changed");
}

// [disk: drive name]
bool HotSpareDelete(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  std::string drive, why;
  if (!OneDrive(request, "disk", drive, why)) return Refuse(data, why);
  const bool ok = Logged([&](LOG_PARAMETER& p) { ActionLog::DeleteHotSpare(p, drive.c_str()); },
                         [&] { return Spare().DeleteSpare(drive.c_str()); });
  return ok || Failed(data, "the hot spare was not deleted");
}

// ---- ZELO.Storage.CGI.SystemRaid ----

using DriveHolder = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

// Each drive of the trays with its membership: "join", "not join" or "ssd cache".
bool SystemRaidList(const Json::Value&, Json::Value& data) {
  // Only one kind of drive is listed: bays when the unit reports a nonzero maximum of disks,
  // otherwise the drives of expansion boxes.
  const unsigned int kinds = QLIBCMaxDiskGet() != 0 ? DISK_KIND_BAY : DISK_KIND_EBOX;
  _tag_disk_info_list_* rawDrives = nullptr;
  _space_info_* rawSpaces = nullptr;
  // The spaces are not enumerated when the drives could not be, and rawSpaces then stays null.
  const bool listed = DiskInfoEnum(&kinds, &rawDrives) >= 0 && ZELOSpaceInfoEnum(SPACE_REF_ALL, &rawSpaces) >= 0;
  // Ownership is taken whether or not the enumeration succeeded, so a drive list is also freed
  // when the spaces fail after it.
  DriveHolder drives(rawDrives, &DiskInfoEnumFree);
  SpaceInfoHolder spaces(rawSpaces, &ZELOSpaceInfoFree);
  // Zeroed because RAIDSystemFree below also runs when the enumeration failed and RAIDSystemGet
  // was skipped.
  _tag_raid_for_system_ systemRaid{};
  const bool read = listed && RAIDSystemGet(&systemRaid) >= 0;
  SysRaid sysRaid;
  data["disks"] = Json::Value(Json::arrayValue);
  // After a failed read the loop starts at null and adds no rows, yet control still reaches the
  // free below.
  for (_tag_disk_info_list_* node = read ? drives.get() : nullptr; node; node = node->next) {
    if (!node->disk) continue;
    Json::Value disk(Json::objectValue);
    disk["disk"] = node->disk->id.number;
    disk["unit"] = static_cast<Json::UInt64>(node->disk->id.unit);
    disk["path"] = node->disk->dev_path;
    // A drive whose status cannot be told is still listed, just without the "status" member.
    std::string status;
    if (sysRaid.GetDiskTrayStatus(node->disk->dev_path, node->disk->id, spaces.get(), &systemRaid, status))
      disk["status"] = status;
    data["disks"].append(disk);
  }
  // Must stay after the loop, since GetDiskTrayStatus reads systemRaid for each drive.
  RAIDSystemFree(&systemRaid);
  return read || Failed(data, "the drives or the system RAID could not be read");
}

// [trays: [{"disk", "unit", "join"}]]
bool SystemRaidCheck(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  std::list<TRAY_CONF> trays;
  std::string why;
  if (!Trays(request, trays, why)) return Refuse(data, why);
  // Trays that do not fit are an answer, not an error: the request succeeds with "valid" false.
  // Only malformed trays are refused.
  data["valid"] = SysRaid::CheckValidSystemRaid(trays);
  return true;
}

// [trays]: checks the trays, then brings the system RAID in line with them.
bool SystemRaidSet(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  std::list<TRAY_CONF> trays;
  std::string why;
  if (!Trays(request, trays, why)) return Refuse(data, why);
  // Taken before the trays are checked and held until the return, so no other holder of the lock
  // can change the array between the check and the sync.
  const SysRaid::WriterLock lock;
  if (!lock.Held()) return Failed(data, "another change of the system RAID could not be waited for");
  if (!SysRaid::CheckValidSystemRaid(trays)) return Refuse(data, "the trays would leave the system RAID on too few drives");
  // TouchSync and TouchSyncDone bracket the sync. The second is called after a failed sync too, so
  // keep early returns out from between them.
  SysRaid::TouchSync();
  const bool ok = SysRaid::SyncSystemRaid(trays);
  SysRaid::TouchSyncDone();
  return ok || Failed(data, "the system RAID was not brought in line with the trays");
}

}  // namespace

// The table is built on the first call and shared by later ones. The key must match exactly, case
// included.
Handler FindSpareHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.HotSpare/list", HotSpareList},
      {"ZELO.Storage.CGI.HotSpare/list_potential", HotSparePotential},
      {"ZELO.Storage.CGI.HotSpare/get_conf", HotSpareGetConf},
      {"ZELO.Storage.CGI.HotSpare/set_conf", HotSpareSetConf},
      {"ZELO.Storage.CGI.HotSpare/add", HotSpareAdd},
      {"ZELO.Storage.CGI.HotSpare/edit", HotSpareEdit},
      {"ZELO.Storage.CGI.HotSpare/delete", HotSpareDelete},
      {"ZELO.Storage.CGI.SystemRaid/list", SystemRaidList},
      {"ZELO.Storage.CGI.SystemRaid/check", SystemRaidCheck},
      {"ZELO.Storage.CGI.SystemRaid/set", SystemRaidSet},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
