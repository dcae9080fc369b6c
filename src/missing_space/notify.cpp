// Announces a degraded or crashed pool: an event-log entry and a mail naming the drives that
// left it or failed in it.
#include <cstdio>
#include <memory>
#include <set>

#include "missing_space/missing_space.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/notify.h"
#include "zelo/space_health.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kPoolIdBuffer = 32;
constexpr unsigned long kEventPoolDegraded = 0x116000A6;
constexpr unsigned long kEventPoolCrashed = 0x116000A7;
constexpr int kEventFacility = 1;
constexpr int kEventLevelError = 3;

// The mail body is HTML: texts that come from the drives themselves (model, serial) or name
// them must not become markup.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Failed, in use and failed, or gone from the live array.
bool IsAbnormalInRaid(int status) {
  return status == RAID_DISK_FAILED || status == RAID_DISK_CRASHED || status == kRaidDevAbsent;
}

// Appends {"name", "model", "serial"} for each drive of the arrays that the live space lost or
// that failed in it, each serial once. An array the live space does not list (or that cannot be
// searched) counts all its members.
void CollectAbnormalRaidDrives(const _space_info_* space, const std::vector<RaidInfoRecord>& raids, Json::Value& out) {
  std::set<std::string> taken;
  for (const RaidInfoRecord& raid : raids) {
    _tag_raid_search_ key{};
    std::snprintf(key.md_path, sizeof(key.md_path), "%s", raid.md_path.c_str());
    key.selector = RAID_SEARCH_MD_PATH;
    _tag_raid_info_* live = nullptr;
    const int searched = RAIDListSearch(space->raid_list, &key, &live);
    if (searched < 0)
      ZLOG(LOG_ERR, "Failed to search raid [%s] in space [%s]", raid.md_path.c_str(), space->space_path);
    for (const auto& [slot, dev] : raid.devs) {
      if (!dev.IsValid() || taken.count(dev.serial) != 0) continue;
      if (searched > 0 && live && !IsAbnormalInRaid(GetDevStatusInRaid(live, dev.dev_path.c_str()))) continue;
      taken.insert(dev.serial);
      Json::Value drive(Json::objectValue);
      drive["name"] = dev.GetL10nNotificationDriveName();
      drive["model"] = dev.model;
      drive["serial"] = dev.serial;
      out.append(drive);
    }
  }
}

// "%_ABNORMAL_DISK%" and per drive "<br>name, %_DISK_MODEL%: model, %_DISK_SERIAL%: serial";
// empty without drives.
void FormatAbnormalDiskText(Json::Value drives, std::string& out) {
  out.clear();
  if (!drives.isArray() || drives.empty()) return;
  out = "%_ABNORMAL_DISK%";
  for (const Json::Value& drive : drives) {
    out += "<br>" + HtmlEscape(drive["name"].asString()) + ", %_DISK_MODEL%: " + HtmlEscape(drive["model"].asString()) +
           ", %_DISK_SERIAL%: " + HtmlEscape(drive["serial"].asString());
  }
}

}  // namespace

bool MissingSpace::SpaceAbnormalNotify() const {
  _space_info_* raw = nullptr;
  const int found = ZELOSpaceInfoGet(space_path_.c_str(), &raw);
  SpaceInfoHolder space(raw, ZELOSpaceInfoFree);
  if (found < 1 || !space) {
    ZLOG(LOG_ERR, "Failed to get space info [%s]", space_path_.c_str());
    return false;
  }
  // A health query that fails (-1) says nothing about the pool: only a clear answer is announced.
  const bool degraded = ZELOSpaceIsDegrade(space.get()) > 0;
  if (!degraded && ZELOSpaceIsCrashed(space.get()) <= 0) {
    ZLOG(LOG_ERR, "Space [%s] is not degraded or crashed", space_path_.c_str());
    return false;
  }
  char poolId[kPoolIdBuffer] = {0};
  if (ZELOSpaceUIPoolIDGet(space.get(), poolId, sizeof(poolId)) < 0) {
    ZLOG(LOG_ERR, "Failed to get pool id [%s]", space_path_.c_str());
    return false;
  }
  std::string active;
  std::string total;
  if (degraded) {
    const int totalCount = ZELOSpaceDiskTotalCountGet(space.get());
    // A pool without drives has no count worth announcing.
    const int failedCount = totalCount > 0 ? GetSpaceDiskFailureCount(space.get()) : -1;
    if (failedCount < 0) {
      ZLOG(LOG_ERR, "Failed to get space total disk count [%s]", space_path_.c_str());
      return false;
    }
    active = std::to_string(totalCount - failedCount);
    total = std::to_string(totalCount);
  }
  Json::Value drives(Json::arrayValue);
  CollectAbnormalRaidDrives(space.get(), raids_, drives);
  std::string text;
  FormatAbnormalDiskText(drives, text);
  // Both results are ignored: once the pool and its counts are known, the pool was announced.
  if (degraded) {
    ZELOLogSet1(kEventFacility, kEventLevelError, kEventPoolDegraded, poolId, active.c_str(), total.c_str(), nullptr);
    ZELOSpaceL10nSendNotification("RaidGroupDegraded", "%RAID_ID%", poolId, "%ACTIVE_DISK%", active.c_str(),
                                  "%TOTAL_DISK%", total.c_str(), "%DISK_INFO%", text.c_str(), "%_ABNORMAL_DISK%",
                                  "tmq:volume:pool_with_abnormal_disks", "%_DISK_MODEL%", "tmq:volume:volume_diskmodel",
                                  "%_DISK_SERIAL%", "tmq:smart:smart_disk_serial", "MAIL_TYPE", "html", nullptr);
  } else {
    ZELOLogSet1(kEventFacility, kEventLevelError, kEventPoolCrashed, poolId, nullptr, nullptr, nullptr);
    ZELOSpaceL10nSendNotification("RaidGroupCrashed", "%RAID_ID%", poolId, "%DISK_INFO%", text.c_str(),
                                  "%_ABNORMAL_DISK%", "tmq:volume:pool_with_abnormal_disks", "%_DISK_MODEL%",
                                  "tmq:volume:volume_diskmodel", "%_DISK_SERIAL%", "tmq:smart:smart_disk_serial",
                                  "MAIL_TYPE", "html", nullptr);
  }
  return true;
}

bool MissingSpace::NotifySpaceAbnormal(const std::string& uuid) {
  const MissingSpace entry(uuid);
  if (!entry.IsValid()) {
    ZLOG(LOG_ERR, "invalid missing space for %s", uuid.c_str());
    return false;
  }
  return entry.SpaceAbnormalNotify();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
