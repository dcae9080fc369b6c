#include "webapi_disk_handlers.h"

#include <map>
#include <memory>

#include "disk_lib/disk_lib.h"
#include "util/request_value.h"
#include "zelo/disk.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::IsDriveName;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::_tag_EBOX_WRAPPER;
using DriveListHolder = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

// Every drive the drive page shows: bays, expansion units, cache slots and the system device.
constexpr unsigned int kListedKinds = DISK_KIND_BAY | DISK_KIND_EBOX | DISK_KIND_CACHE | DISK_KIND_SYSTEM;

// The one node of the unit's drives whose name the request's "disk" gives.
bool RequestedDrive(const Json::Value& params, DriveListHolder& drives, _tag_disk_info_list_*& found,
                    Json::Value& error) {
  const Json::Value* value = RequestMember(params, "disk");
  if (!value || !value->isString() || !IsDriveName(value->asString()))
    return Invalid(error, "disk must name a drive: " + (value ? RequestText(*value) : std::string("missing")));
  _tag_disk_info_list_* raw = nullptr;
  const bool listed = DiskInfoEnum(&kListedKinds, &raw) >= 0;
  drives.reset(raw);
  if (!listed) return HandlerError(error, kErrorPlatform, "the drives could not be listed");
  for (_tag_disk_info_list_* node = drives.get(); node; node = node->next) {
    if (node->disk && value->asString() == node->disk->name) {
      found = node;
      return true;
    }
  }
  return Invalid(error, "disk must name a drive of the unit: " + RequestText(*value));
}

bool RequestedTestType(const Json::Value& params, std::string& type, Json::Value& error) {
  const Json::Value* value = RequestMember(params, "test_type");
  if (!value) return true;
  if (value->isString() && (value->asString() == "smart" || value->asString() == "adv" || value->asString() == "all")) {
    type = value->asString();
    return true;
  }
  return Invalid(error, "test_type must be \"smart\", \"adv\" or \"all\": " + RequestText(*value));
}

Json::Value NamingOf(Disk& disk, const _tag_disk_info_& record) {
  EboxHandle* units = nullptr;
  _tag_EBOX_WRAPPER* wrappers = disk.IsSupportEBox() ? Disk::EboxWrappersGet(&units) : nullptr;
  _tag_ZELO_PCIE_CARD_INFO_LIST* cards = nullptr;
  if (ZELOExtCardInfoEnum(&cards, 1) < 0) cards = nullptr;
  Json::Value naming(Json::objectValue);
  disk.ToJsonDiskStr(&record, cards, wrappers, naming);
  ZELOExtM2CardInfoFree(cards);
  Disk::FreeEboxWrappers(wrappers, units);
  naming["id"] = Disk::ToJsonDiskID(record.dev_path);
  naming["location"] = Disk::GetDiskLocation(record.dev_path);
  return naming;
}

// disk=NAME [test_type]
bool DiskGet(const Json::Value& params, Json::Value& data) {
  DriveListHolder drives(nullptr, &DiskInfoEnumFree);
  _tag_disk_info_list_* node = nullptr;
  std::string testType = "all";
  if (!RequestedDrive(params, drives, node, data) || !RequestedTestType(params, testType, data)) return false;
  _tag_disk_info_list_ one{node->disk, nullptr};
  Disk disk(true, false);
  Json::Value result(Json::objectValue);
  result["naming"] = NamingOf(disk, *node->disk);
  std::map<std::string, Json::Value> cache;
  (void)Disk::GetDiskCacheInfo(&one, cache);
  result["cache"] = cache.count(node->disk->name) ? cache[node->disk->name] : Json::Value(Json::objectValue);
  disk.SmartStatusGet(result["smart"], node->disk->dev_path);
  std::string type, progress;
  result["testing"]["known"] = Disk::DiskTestingStatusGet(node->disk->dev_path, type, progress);
  result["testing"]["type"] = type;
  result["testing"]["progress"] = progress;
  result["scheduled"] = Disk::DiskScheduledGet(node->disk->dev_path, testType, result["schedules"]);
  result["schedules"] = result["schedules"]["schedule_list"];
  data = result;
  return true;
}

bool DiskDisabledPorts(const Json::Value&, Json::Value& data) {
  Json::Value ports(Json::objectValue);
  const int count = Disk::GetDisabledPorts(ports, VOL_LOCATION_INTERNAL);
  if (count < 0) return HandlerError(data, kErrorPlatform, "the disabled ports could not be read; see the system log");
  data["ports"] = Json::Value(Json::arrayValue);
  for (const std::string& name : ports.getMemberNames()) data["ports"].append(ports[name]);
  data["total"] = count;
  return true;
}

}  // namespace

Handler FindDiskHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Disk/get", DiskGet},
      {"ZELO.Storage.CGI.Disk/disabled_ports", DiskDisabledPorts},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
