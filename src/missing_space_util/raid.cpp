// Array records: built from the live array or the table file, merged, refreshed from the drives
// present, judged for online assembly and released.
#include <memory>
#include <utility>

#include "missing_space_util/missing_space_util.h"
#include "space_table_helper/space_table_helper.h"
#include "storage_util/storage_util.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/json_ext.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Keeps an array as a map from slot to member and judges what it could become. Both constructors
// fill the slots with placeholders and then overwrite those with a valid member, which lets
// IsValid compare the map's size with the designed count. Merge adds stored knowledge to a live
// record, and UpdateMissingDev brings paths and missing flags in line with the drives present.
// GetEstimatedStatus and CanOnlineAssemble work on an assemble object made from the in-use,
// present members, so their answer is only as fresh as those flags.
constexpr int kUuidBuffer = 256;
// More member slots than any md array of a unit and its expansion units has; a stored count
// beyond it is damage, and such a record stays invalid rather than filling memory.
constexpr int kMaxDesignedDevs = 1024;

using AssembleObj = std::unique_ptr<_tag_RAID_ASSEMBLE_OBJ_, decltype(&SpaceCtrlRAIDObjFree)>;

// A placeholder counts the same as an absent slot.
bool ValidAt(const std::map<unsigned int, RaidDevRecord>& devs, int slot) {
  auto it = devs.find(static_cast<unsigned int>(slot));
  return it != devs.end() && it->second.IsValid();
}

}  // namespace

RaidInfoRecord::RaidInfoRecord(const _tag_raid_info_* raid) {
  if (!raid) return;
  md_path = raid->md_path;
  char text[kUuidBuffer] = {0};
  // If the lookup does not return 1 the UUID stays empty, and IsValid then refuses the whole
  // record.
  if (RAIDUUIDGetByCache(md_path.c_str(), text, sizeof(text), 0) == 1) uuid = text;
  level = raid->level;
  raid_status = raid->status;
  designed_disk_cnt = raid->designed_disk_count;
  crashed_reason = raid->crashed_reason;
  assembled = true;
  // Has to run after designed_disk_cnt is set and before the members are stored, since it
  // overwrites the slots it fills.
  InitRaidDev();
  int working = 0;
  for (const _tag_raid_disk_* member = raid->members; member; member = member->next) {
    RaidDevRecord dev(member);
    if (!dev.IsValid()) {
      ZLOG(LOG_ERR, "raid dev[%s] is invalid", member->dev_path);
      continue;
    }
    // Skipped before the count and the store, so that a partition still being filled neither
    // counts as working nor takes over a slot in the map.
    if (dev.IsReplaceDev()) {
      ZLOG(LOG_WARNING, "raid dev[%s] is replacing", member->dev_path);
      continue;
    }
    // These are the two states that DecideDevStatus marks as in use; spare, rebuilding and failed
    // members do not count as working.
    if (member->state == RAID_DISK_NORMAL || member->state == RAID_DISK_CRASHED) ++working;
    dev.DecideDevStatus(member->state);
    if (!dev.in_use) {
      ZLOG(LOG_WARNING, "raid dev [%s] is set unused, raid status [0x%x] dev stat [0x%x]", dev.dev_path.c_str(),
           raid_status, member->state);
    }
    if (dev.failed) {
      ZLOG(LOG_WARNING, "raid dev [%s] is set failed, raid status [0x%x] dev stat [0x%x]", dev.dev_path.c_str(),
           raid_status, member->state);
    }
    // A slot number at or above the designed count adds an extra entry, the map outgrows
    // designed_disk_cnt, and IsValid fails. If two members report the same slot, the later one
    // stays.
    devs[static_cast<unsigned int>(dev.slot)] = std::move(dev);
  }
  // A crash the platform already reported keeps its own crashed_reason; the count is used only
  // when there is none.
  if (raid_status != kRaidCrashed) DecideCrash(working);
}

RaidInfoRecord::RaidInfoRecord(const Json::Value& value) {
  const Json::Value* members = JsonMember(value, "devs");
  // Without a member array the record keeps its defaults, and the designed count of -1 makes it
  // invalid.
  if (!members || !members->isArray()) return;
  JsonRead(value, "uuid", uuid);
  JsonRead(value, "md_path", md_path);
  // The level is stored as a number, so it is read through an int and cast back to the
  // enumeration.
  int stored = level;
  JsonRead(value, "level", stored);
  level = static_cast<_tag_raid_type_>(stored);
  JsonRead(value, "designed_disk_cnt", designed_disk_cnt);
  // The key has this spelling in ToJson as well. Changing it on either side alone would lose the
  // flag, and changing both would lose it from tables already written.
  JsonRead(value, "assemembled", assembled);
  InitRaidDev();
  for (const Json::Value& element : *members) {
    RaidDevRecord dev(element);
    if (!dev.IsValid()) {
      ZLOG(LOG_DEBUG, "raid dev[%s] is invalid", zelo::toString(element).c_str());
      continue;
    }
    devs[static_cast<unsigned int>(dev.slot)] = std::move(dev);
  }
}

bool RaidInfoRecord::IsValid() const {
  // Placeholders count towards the size: an array designed for 4 disks with one known member and
  // three placeholders has 4 entries and is valid.
  return !uuid.empty() && !md_path.empty() && designed_disk_cnt >= 0 &&
         devs.size() == static_cast<size_t>(designed_disk_cnt);
}

Json::Value RaidInfoRecord::ToJson() const {
  Json::Value out(Json::objectValue);
  out["uuid"] = uuid;
  out["md_path"] = md_path;
  out["level"] = level;
  out["level_str"] = StorageUtil::GetRaidLevelStr(level);
  out["designed_disk_cnt"] = designed_disk_cnt;
  out["assemembled"] = assembled;
  // Set to an array before the loop, so that a record without members still writes one; the JSON
  // constructor refuses anything else. Placeholders are written too, are rejected as invalid on
  // reading, and are put back by InitRaidDev.
  out["devs"] = Json::Value(Json::arrayValue);
  for (const auto& [slot, dev] : devs) out["devs"].append(dev.ToJson());
  return out;
}

void RaidInfoRecord::InitRaidDev() {
  // The map is left as it is, so its size cannot match such a count unless other code fills it. A
  // negative count simply skips the loop below.
  if (designed_disk_cnt > kMaxDesignedDevs) return;
  for (int slot = 0; slot < designed_disk_cnt; ++slot) devs[static_cast<unsigned int>(slot)] = RaidDevRecord::Placeholder();
}

void RaidInfoRecord::DecideCrash(int working) {
  // With 4 designed disks and 2 working, lost is 2: RAID 5 has crashed, while RAID 6 needs a third
  // loss. RAID 1 ignores this number and holds out until no member works.
  const int lost = designed_disk_cnt - working;
  bool crashed = false;
  switch (level) {
    case RAID_TYPE_1: crashed = working == 0; break;
    case RAID_TYPE_5:
    case RAID_TYPE_K6: crashed = lost >= 2; break;
    case RAID_TYPE_6: crashed = lost >= 3; break;
    // RAID 10 goes by position rather than number. With 4 slots, having no valid member in 0 and 2
    // leaves one in each pair, but having none in 0 and 1 is a crash.
    case RAID_TYPE_10: crashed = designed_disk_cnt >= 1 && IsPairLost(); break;
    default: break;  // RAID 0 and linear never crash by this count
  }
  if (!crashed) return;
  raid_status = kRaidCrashed;
  crashed_reason = 1;
}

// Slots pair up as (0, 1), (2, 3), ...; a pair without any valid member has lost its data. With
// an odd count the last slot stands alone. Slots are looked up, never inserted.
bool RaidInfoRecord::IsPairLost() const {
  for (int first = 0; first < designed_disk_cnt && first < kMaxDesignedDevs; first += 2) {
    const bool second = first + 1 < designed_disk_cnt && ValidAt(devs, first + 1);
    if (!ValidAt(devs, first) && !second) return true;
  }
  return false;
}

void RaidInfoRecord::Merge(const RaidInfoRecord& stored) {
  // A live record that could not be built fully is replaced as a whole, status fields included,
  // and nothing is merged slot by slot.
  if (!IsValid() && stored.IsValid()) {
    *this = stored;
    return;
  }
  // Slots are comparable only between arrays of the same shape; otherwise the live record stays
  // untouched.
  if (level != stored.level || designed_disk_cnt != stored.designed_disk_cnt) {
    ZLOG(LOG_ERR, "found diffent raid level or designed disk cnt (%s)", md_path.c_str());
    return;
  }
  for (int i = 0; i < designed_disk_cnt && i < kMaxDesignedDevs; ++i) {
    const unsigned int slot = static_cast<unsigned int>(i);
    auto cur = devs.find(slot);
    auto old = stored.devs.find(slot);
    // An invalid stored member has nothing to contribute, so the live entry or placeholder stays.
    if (cur == devs.end() || old == stored.devs.end() || !old->second.IsValid()) continue;
    if (!cur->second.IsValid()) {
      MergeLostSlot(stored, slot, old->second);
      continue;
    }
    RaidDevRecord& live = cur->second;
    const RaidDevRecord& kept = old->second;
    if (raid_status == kRaidCrashed) {
      if (live.in_use != kept.in_use) {
        ZLOG(LOG_WARNING, "raid dev [%s] is set to old status [%s]", kept.dev_path.c_str(),
             kept.in_use ? "used" : "unused");
      }
      // ToRaidAssembleObj picks members by this flag, so in a crashed array the stored mark
      // decides which members are offered for assembly.
      live.in_use = kept.in_use;
    }
    // The serials must agree, or a new drive put into the slot would inherit the failure of the
    // one it replaced. The flag is only ever set here, not cleared.
    if (live.serial == kept.serial && !live.failed && kept.failed) {
      live.failed = true;
      ZLOG(LOG_WARNING, "raid dev [%s] is set to old status [failed]", kept.dev_path.c_str());
    }
  }
}

// A slot the live array lost takes the stored member back.
void RaidInfoRecord::MergeLostSlot(const RaidInfoRecord& stored, unsigned int slot, RaidDevRecord old) {
  // In these states the stored member comes back only as a failed one, which ToRaidAssembleObj
  // leaves out. In other states it keeps its stored flags at this point.
  if (raid_status == kRaidDegraded || (raid_status == kRaidCrashed && crashed_reason == 2)) {
    old.in_use = false;
    old.failed = true;
    ZLOG(LOG_WARNING, "raid dev [%s] is set unused and failed, since raid is %s", old.dev_path.c_str(),
         raid_status == kRaidDegraded ? "degraded" : "crashed");
  }
  // Placeholders have an empty location, so without this test a stored member with no location
  // would match one of them.
  if (!old.loc.empty()) {
    for (const auto& [key, member] : devs) {
      if (member.loc != old.loc) continue;
      auto moved = member.slot >= 0 && member.slot < stored.designed_disk_cnt
                       ? stored.devs.find(static_cast<unsigned int>(member.slot))
                       : stored.devs.end();
      if (moved != stored.devs.end()) {
        const int ownSlot = old.slot;
        old = moved->second;
        old.slot = ownSlot;
      }
      break;
    }
  }
  // The caller found an entry for this slot, so this replaces it and the map's size, which IsValid
  // checks, does not change.
  devs[slot] = old;
}

void RaidInfoRecord::UpdateMissingDev() {
  if (!IsValid()) {
    ZLOG(LOG_DEBUG, "raid info record [%s] is invalid", zelo::toString(ToJson()).c_str());
    return;
  }
  // One map serves the whole loop, and the local handle keeps it at hand until the last member is
  // done.
  const auto drives = SpaceTableHelper::SharedDiskSerialMap();
  for (auto& [slot, dev] : devs) {
    (void)dev.UpdateDevPath(*drives);  // a member whose drive is not here keeps its path and is missing
    // The flag follows the serial alone, whatever UpdateDevPath returned.
    dev.missing = drives->find(dev.serial) == drives->end();
  }
}

void RaidInfoRecord::ClearRepeatedLocation(const std::map<std::string, std::string>& locationToSerial) {
  if (!IsValid()) {
    ZLOG(LOG_DEBUG, "raid info record [%s] is invalid", zelo::toString(ToJson()).c_str());
    return;
  }
  for (auto& [slot, dev] : devs) {
    auto owner = locationToSerial.find(dev.loc);
    // If a member is recorded at "0-3" and the map gives "0-3" to another serial, its location is
    // cleared. A location that nobody occupies is kept, so an absent drive still shows where it
    // last was.
    if (owner != locationToSerial.end() && owner->second != dev.serial) dev.loc.clear();
  }
}

_tag_RAID_ASSEMBLE_OBJ_* ToRaidAssembleObj(const RaidInfoRecord& record) {
  if (!record.IsValid()) {
    ZLOG(LOG_DEBUG, "raid [%s] is invalid", record.md_path.c_str());
    return nullptr;
  }
  _tag_RAID_ASSEMBLE_OBJ_* obj = SpaceCtrlRAIDObjAlloc();
  if (!obj) {
    ZLOG(LOG_ERR, "Failed to alloc raid obj");
    return nullptr;
  }
  // snprintf cuts a text that is too long and still terminates it, so the fixed fields cannot
  // overflow.
  std::snprintf(obj->md_path, sizeof(obj->md_path), "%s", record.md_path.c_str());
  std::snprintf(obj->dev_name, sizeof(obj->dev_name), "%s", record.md_path.c_str());
  std::snprintf(obj->uuid, sizeof(obj->uuid), "%s", record.uuid.c_str());
  // The designed count goes in unreduced, while the member list below holds only the devices that
  // can be used now.
  obj->designed_disk_count = record.designed_disk_cnt;
  obj->level = record.level;
  for (const auto& [slot, dev] : record.devs) {
    // One slot per device: a damaged table naming a partition twice must not count it twice.
    if (!dev.in_use || dev.missing || QLIBCSzListFind(obj->members, dev.dev_path.c_str()) >= 0) continue;
    QLIBCSzListPush(&obj->members, dev.dev_path.c_str());
  }
  return obj;
}

int RaidInfoRecord::GetEstimatedStatus() const {
  AssembleObj obj(ToRaidAssembleObj(*this), SpaceCtrlRAIDObjFree);
  if (!obj) {
    ZLOG(LOG_DEBUG, "empty raid obj");
    return kRaidCrashed;
  }
  // An empty list is called crashed without asking the platform. Crashed is tested before
  // degraded, and normal is what remains when neither check answers 1.
  if (QLIBCSzListCount(obj->members) == 0 || SpaceCtrlRAIDObjStatusCheck(obj.get(), kRaidCrashed) == 1) return kRaidCrashed;
  return SpaceCtrlRAIDObjStatusCheck(obj.get(), kRaidDegraded) == 1 ? kRaidDegraded : kRaidNormal;
}

bool RaidInfoRecord::CanOnlineAssemble() const {
  const int status = GetEstimatedStatus();
  return status == kRaidNormal || status == kRaidDegraded;
}

bool RaidInfoRecord::IsDiskLostCrashed() const {
  // The record's own status fields cannot answer this, since one read from the table has
  // placeholder values there; the live array is asked instead.
  if (!assembled) return false;
  _tag_raid_info_* raw = nullptr;
  const int found = RAIDInfoGet(md_path.c_str(), &raw);
  std::unique_ptr<_tag_raid_info_, decltype(&RAIDInfoFree)> live(raw, RAIDInfoFree);
  if (found < 1 || !live) {
    ZLOG(LOG_ERR, "Failed to get raid info for [%s] ret [%d]", md_path.c_str(), found);
    return false;
  }
  return live->status == kRaidCrashed && live->crashed_reason == 1;
}

bool RaidInfoRecord::Release() const {
  if (!IsValid()) return false;
  // With a limit of one component "/dev/md2" passes and "/dev/vg1/lv" does not.
  if (!IsTablePath(md_path, "/dev/", 1)) {
    ZLOG(LOG_ERR, "md path [%s] of the space table is no md device, not released", md_path.c_str());
    return false;
  }
  // A failure returns before the loop below, so the members' faulty flags are left alone while the
  // array still holds its resource.
  if (ZELOStgCoreResourceRelease(STG_RESOURCE_MD, md_path.c_str(), uuid.c_str()) < 0) {
    ZLOG(LOG_ERR, "Failed to release md path [%s] with [%s]", md_path.c_str(), uuid.c_str());
    return false;
  }
  // The device path may name another drive by now: only the drive the member recorded.
  for (const auto& [slot, dev] : devs) {
    if (SpaceTableHelper::IsDiskMatch(dev.GetDiskPath(), dev)) ZELOSpaceDiskFaultyFlagClear(dev.GetDiskPath().c_str());
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
