// The drive list: every drive of the unit and of its expansion units as one object each, with
// the switched-off ports merged in.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk_lib/detail.h"
#include "disk_lib/disk_lib.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/listing_scope.h"
#include "sys_raid_lib/sys_raid_lib.h"
#include "util/json_read.h"
#include "util/log.h"
#include "util/marker_file.h"
#include "zelo/disk_init.h"
#include "zelo/disk_report.h"
#include "zelo/ha.h"
#include "zelo/hotspare.h"
#include "zelo/json_ext.h"
#include "zelo/sys_raid.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Walks each space, its RAIDs and their members, and strips the partition number to get the drive.
// emplace keeps the first entry, so a drive with partitions in two spaces belongs to the space
// that comes first in the list. The map stores pointers into that list, so the list must stay
// alive and in place as long as this object is used.
disk_lib_detail::DriveHolders::DriveHolders(Space& space) {
  for (_space_info_* holder = space.GetAll(); holder; holder = holder->next) {
    for (const _tag_raid_info_* raid = holder->raid_list; raid; raid = raid->next) {
      for (const _tag_raid_disk_* member = raid->members; member; member = member->next) {
        char drive[256] = {};
        // A member whose path gives no drive name is left out, and Of then answers null for it
        // unless another member names the same drive.
        if (DiskPartitionNumRemove(member->dev_path, drive, sizeof(drive)) == 0)
          byDrive_.emplace(Space::ToJsonSkipDev(drive), holder);
      }
    }
  }
}

// The path goes through the same ToJsonSkipDev conversion as the keys did in the constructor;
// change both together or no drive is found. Null means that no space holds the drive.
_space_info_* disk_lib_detail::DriveHolders::Of(const char* devicePath) const {
  const auto found = byDrive_.find(Space::ToJsonSkipDev(devicePath));
  return found == byDrive_.end() ? nullptr : found->second;
}

namespace {

using DriveListHolder = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

const char* const kSecureEraseOffFile = "/tmp/.disable_sec_erase";
const char* const kPartnerDrivesFile = "/tmp/ha/info_hd.remote";

// The drive kinds of the drive page on this unit; 0 when it has none to show.
unsigned int ListedKinds() {
  unsigned int kinds = 0;
  // Built-in kinds are assigned first and the expansion kind is added on top, so a unit with no
  // bays but with SAS support lists DISK_KIND_EBOX alone.
  if (QLIBCMaxDiskGet() > 0 && QLIBCIsVTMQ() == 0) kinds = DISK_KIND_BAY | DISK_KIND_CACHE | DISK_KIND_SYSTEM;
  if (SupportEBox() != 0 || QLIBCSupportSAS() != 0) kinds |= DISK_KIND_EBOX;
  return kinds;
}

// A drive cache key with the value the object has under it, and the value of a drive without a
// cache directory.
struct CacheKey {
  const char* key;
  Json::Value fallback;
};

// The table is built once, on the first call, and shared by every drive of every listing. A
// fallback also fixes the JSON type of its key for a drive without a cache entry, such as false
// for "isSsd" or -1 for "temp".
const std::vector<CacheKey>& CacheKeys() {
  static const std::vector<CacheKey> keys = {
      {"smart_status", ""},
      {"smart_progress", ""},
      {"adv_status", ""},
      {"adv_progress", ""},
      {"wdda_support", false},
      {"serial", ""},
      {"ui_serial", ""},
      {"firm", ""},
      {"erase_time", 0},
      {"isSsd", false},
      {"isZeloDrive", false},
      {"remain_life", -1},
      {"remain_life_danger", false},
      {"below_remain_life_thr", false},
      {"below_remain_life_show_thr", false},
      {"below_remain_life_mail_notify_thr", false},
      {"unc", -1},
      {"overview_status", ""},
      {"smart_test_limit", 0},
      {"temp", -1},
      {"disk_code", ""},
      {"vendor", ""},
      {"smart_testing", false},
      {"ihm_testing", false},
      {"perf_testing", false},
      {"testing_type", ""},
      {"testing_progress", ""},
      {"compatibility", ""},
  };
  return keys;
}

// The cache object's "smart" feeds the drive's "smart_status"; every other key keeps its name.
const char* CacheKeyOf(const char* driveKey) {
  return std::strcmp(driveKey, "smart_status") == 0 ? "smart" : driveKey;
}

// There are two kinds of absence. Without a cache object each key gets its fallback, so "temp" is
// -1; with a cache object that lacks the key, "temp" is JSON null.
void AddCacheKeys(const Json::Value* cached, Json::Value& object) {
  for (const CacheKey& entry : CacheKeys()) {
    if (!cached) {
      object[entry.key] = entry.fallback;
      continue;
    }
    const Json::Value* value = JsonMember(*cached, CacheKeyOf(entry.key));
    // The serial is text in every case: a missing or non-text value becomes the empty text instead
    // of null.
    if (std::strcmp(entry.key, "serial") == 0) {
      object[entry.key] = value && value->isString() ? *value : Json::Value("");
    } else {
      object[entry.key] = value ? *value : Json::Value();
    }
  }
}

// A member's text, or the empty text when it holds none.
std::string TextMember(const Json::Value& object, const char* key) {
  std::string text;
  JsonRead(object, key, text);
  return text;
}

// Keeps at most 31 characters and the terminating zero; longer text is cut, not refused.
void CopyCut(char (&field)[32], const std::string& text) { std::snprintf(field, sizeof(field), "%s", text.c_str()); }

// Reads its input back from the drive's object, so it must run after AddCacheKeys and AddUsage
// have set the status, usage, testing and compatibility keys. Run earlier, it would summarise
// empty texts.
void AddSummary(Json::Value& object) {
  ZELO_DISK_SUMMARY_INPUT input{};
  const std::string usedBy = TextMember(object, "used_by");
  // A hot spare is summarised by its role: "hotspare" takes the place of the status text.
  CopyCut(input.status, usedBy == "hotspare" ? usedBy : TextMember(object, "status"));
  CopyCut(input.smart, TextMember(object, "overview_status"));
  CopyCut(input.testing, TextMember(object, "testing_type"));
  CopyCut(input.compatibility, TextMember(object, "compatibility"));
  char category[32] = {};
  char key[32] = {};
  if (ZELODiskStatusSummaryCalculate(&input, category, sizeof(category), key, sizeof(key)) != 0) {
    ZLOG(LOG_DEBUG, "Failed to calculate summary status");
    // A failed calculation may leave one of the buffers filled, so both are emptied and the two
    // keys are still written.
    category[0] = key[0] = '\0';
  }
  object["summary_status_category"] = category;
  object["summary_status_key"] = key;
}

std::string FirmwareStatus(const _tag_disk_info_& record) {
  const int maker = ZELODiskIsZelotech(record.dev_path);
  if (maker < 0) ZLOG(LOG_ERR, "Failed to check %s is zelotech drive", record.dev_path);
  if (maker == 0) return "-";
  // Only the states 1, 3, 4 and 5 have a word of their own; state 2 and anything else read as "-",
  // like a drive for which the maker check gave 0.
  switch (ZELODriveBundleFWUpgradeStatusGet(&record)) {
    case 1: return "upgrading";
    case 3: return "upgrade_firmware";
    case 4: return "upgrade_tmq";
    case 5: return "upgrade_database";
    default: return "-";
  }
}

void AddBundleSsd(const char* devicePath, Json::Value& object) {
  int bundle = 0, days = 0, warning = 0, critical = 0;
  if (ZELOSSDBundleUIInfoGet(devicePath, &bundle, &days, &warning, &critical) < 0)
    ZLOG(LOG_ERR, "Failed to get UI info of bundle SSD %s", devicePath);
  object["is_bundle_ssd"] = bundle != 0;
  // This key changes type: a day count of -1 becomes the text "not_enough_time", while 30 stays
  // the number 30.
  object["sb_days_left"] = days == -1 ? Json::Value("not_enough_time") : Json::Value(days);
  object["sb_days_left_warning"] = warning != 0;
  object["sb_days_left_critical"] = critical != 0;
}

// The system RAID as the listing found it, released when the listing is done.
class SystemRaidOfListing {
 public:
  explicit SystemRaidOfListing(bool supportRaid) {
    if (supportRaid && RAIDSystemGet(&raid_) < 0) {
      ZLOG(LOG_ERR, "Failed to get system RAID");
      // Drops whatever a failed read left behind, so the tray and usage checks see an empty system
      // RAID and the destructor releases an empty one.
      raid_ = {};
    }
  }
  ~SystemRaidOfListing() { RAIDSystemFree(&raid_); }
  // A copy would hold the same RAID data and release it a second time.
  SystemRaidOfListing(const SystemRaidOfListing&) = delete;
  SystemRaidOfListing& operator=(const SystemRaidOfListing&) = delete;
  _tag_raid_for_system_* Get() { return &raid_; }

 private:
  _tag_raid_for_system_ raid_{};
};

// What one listing reads once and serves every drive with.
struct ListingContext {
  explicit ListingContext(Space& space) : holders(space) {}
  // Members are initialised in the order they are declared, so this must stay above systemRaid,
  // whose initialiser reads it.
  int supportRaid = QLIBCSupportRAID();
  SystemRaidOfListing systemRaid{supportRaid != 0};
  disk_lib_detail::DriveHolders holders;
  bool haRunning = false;
  bool secureEraseOffFile = false;
  Json::Value partner{Json::objectValue};
  std::map<std::string, Json::Value> cache;
  // The wrappers are obtained through this handle, and both go back together in the destructor.
  // They stay null on a unit without expansion support.
  EboxHandle* units = nullptr;
  _tag_EBOX_WRAPPER* wrappers = nullptr;
  _tag_ZELO_PCIE_CARD_INFO_LIST* cards = nullptr;
  SysRaid sysRaid;

  // This body runs before the members are destroyed, so the system RAID is released after the
  // cards and the expansion units.
  ~ListingContext() {
    ZELOExtM2CardInfoFree(cards);
    Disk::FreeEboxWrappers(wrappers, units);
  }
  ListingContext(const ListingContext&) = delete;
  ListingContext& operator=(const ListingContext&) = delete;
};

// The partner's view of the unit's bays under a running pair: a document of an object kind
// only, from a trusted file.
void ReadPartnerDrives(ListingContext& context) {
  // Reads haRunning, which the caller must have set before. Without a running pair the partner
  // document stays an empty object.
  if (!context.haRunning || !TrustedMarkerExists(kPartnerDrivesFile)) return;
  Json::Value document;
  // The document is parsed into a local value first, so a text that does not parse, or an array,
  // leaves context.partner as the empty object RemoteInfo can search.
  if (zelo::fromFile(document, zelo::SysPath(kPartnerDrivesFile)) && document.isObject()) context.partner = document;
}

// Starts from the answer for a bay the partner says nothing about, and replaces it only if a pair
// runs, the drive has a place and the partner's document has an entry for that bay. Container 1,
// slot 3 is looked up as "1-3".
Json::Value RemoteInfo(const ListingContext& context, bool located, unsigned int container, unsigned int slot) {
  Json::Value remote(Json::objectValue);
  remote["unc"] = 0;
  remote["compatibility"] = "disabled";
  if (!context.haRunning || !located) return remote;
  char bay[32];
  std::snprintf(bay, sizeof(bay), "%u-%u", container, slot);
  const Json::Value* entry = JsonMember(context.partner, bay);
  if (!entry || entry->isNull()) return remote;
  int unc = 0;
  // Once an entry exists, its own text counts: one without "compatibility" gives the empty text,
  // not "disabled".
  std::string compatibility;
  JsonRead(*entry, "unc", unc);
  JsonRead(*entry, "compatibility", compatibility);
  remote["unc"] = unc;
  remote["compatibility"] = compatibility;
  return remote;
}

bool SecureEraseDisabled(const ListingContext& context, const char* devicePath) {
  // The flag is tested first, so that the key file is not searched for each drive when the marker
  // check has already failed.
  return context.secureEraseOffFile && QLIBCFileCheckKeyValue(kSecureEraseOffFile, devicePath, "yes", 0) != 0;
}

bool HasSystem(bool supportRaid, const _tag_disk_info_& record) {
  // Without RAID support there is nothing to ask about, and each bay drive counts as holding the
  // system.
  if (!supportRaid) return record.id.port == DISK_KIND_BAY;
  // Both flags start at a value other than 1, so a call that leaves one untouched cannot make the
  // answer true. The drive must be in both places.
  int inRoot = 32, inSwap = 32;
  return ZELOSpaceDiskCheckSystemStatus(record.dev_path, 0, &inRoot, &inSwap) == 1 && inRoot == 1 && inSwap == 1;
}

// The drive's place in the spaces, the hot spares and the system RAID.
void AddUsage(Disk& disk, const _tag_disk_info_& record, ListingContext& context, int spares, Json::Value& object) {
  char* devicePath = const_cast<char*>(record.dev_path);
  _space_info_* holder = context.holders.Of(devicePath);
  std::string usedBy, status, tray;
  (void)Space::GetListedDiskStatus(devicePath, holder, context.systemRaid.Get(), usedBy, status);
  // The holder heads the list the tray status searches, so the search stops at it; a drive of
  // no space is asked about against a list of none.
  static _space_info_ noSpace{};
  (void)context.sysRaid.GetDiskTrayStatus(devicePath, record.id, holder ? holder : &noSpace, context.systemRaid.Get(),
                                          tray);
  // The sources are asked in order of precedence: the space status first, then the hot spares,
  // then the missing spaces. A later one fills the text only when the earlier ones left it empty,
  // so a drive in use is not relabelled as a spare.
  if (usedBy.empty() && spares >= 1) usedBy = "hotspare";
  if (usedBy.empty()) usedBy = MissingSpace::GetDriveUsedByStr(devicePath);
  object["used_by"] = usedBy;
  object["status"] = status;
  object["tray_status"] = tray;
  object["has_system"] = HasSystem(disk.IsSupportRAID(), record);
}

// The drive's bay numbers, when the platform can place it, and the partner's view of that bay.
void AddBay(const char* devicePath, const ListingContext& context, Json::Value& object) {
  _tag_disk_id_ parsed{};
  unsigned int container = 0, slot = 0;
  const bool located =
      DiskPathParse(devicePath, &parsed) == 0 && DiskGetLocation(&parsed, devicePath, &container, &slot) == 0;
  // An unplaced drive has neither key, rather than a misleading 0, but it still gets "remote_info"
  // with the default values.
  if (located) {
    object["slot_id"] = slot;
    object["container_id"] = container;
  }
  object["remote_info"] = RemoteInfo(context, located, container, slot);
}

// One drive's object, its keys in the order the drive page reads them.
Json::Value DriveObject(Disk& disk, const _tag_disk_info_& record, ListingContext& context) {
  const char* devicePath = record.dev_path;
  Json::Value object(Json::objectValue);
  object["is_erasing"] = record.erase_state != 0;
  std::string progress;
  // Progress is asked for in erase state 1 only, whereas "is_erasing" is true for any state but 0.
  // In another erase state, or when the progress cannot be read, the object has no
  // "erase_progress" key.
  if (record.erase_state == 1 &&
      disk_lib_detail::GetDiskEraseProgress(Disk::ToJsonDiskID(devicePath).c_str(), progress) == 0)
    object["erase_progress"] = progress;
  object["is4Kn"] = record.sector_size == 4096;
  object["disable_secera"] = SecureEraseDisabled(context, devicePath);
  // The cache is keyed by the record's name, not by its device path.
  const auto cached = context.cache.find(record.name);
  AddCacheKeys(cached == context.cache.end() ? nullptr : &cached->second, object);
  const std::string protocol = Disk::GetDriveProtocolTypeStr(
      static_cast<_scsi_disk_scsi_protocol_type>(ZELODiskScsiProtocolGet(devicePath)));
  // With SAS support an unknown protocol has no text, and the key is then left out instead of
  // being empty.
  if (!protocol.empty()) object["diskType"] = protocol;
  disk.ToJsonDiskStr(&record, context.cards, context.wrappers, object);
  _hotspare_query_ spareQuery{HOTSPARE_QUERY_DRIVE, devicePath};
  const int spares = ZELOHotSpareCount(&spareQuery);
  object["device"] = devicePath;
  object["id"] = Disk::ToJsonDiskID(devicePath);
  object["model"] = record.model;
  object["size_total"] = Disk::StrSize(record.size);
  AddUsage(disk, record, context, spares, object);
  // A bit test, so a port value that combines the cache kind with other bits also counts as cache.
  object["portType"] = (record.id.port & DISK_KIND_CACHE) ? "cache" : "normal";
  object["isZeloPartition"] = BlZELOCheckPartitionLayout(devicePath, context.supportRaid, 0) > 0;
  AddBay(devicePath, context, object);
  AddBundleSsd(devicePath, object);
  // Needs the keys that the calls above have written, so it cannot move up.
  AddSummary(object);
  object["firmware_status"] = FirmwareStatus(record);
  object["action"] = Disk::DiskCompatibilityAction(devicePath);
  return object;
}

}  // namespace

bool Disk::DumpDisks(Space& space, Json::Value& out) { return DumpInternalDisks(space, out); }

bool Disk::DumpInternalDisks(Space& space, Json::Value& out) {
  const unsigned int kinds = ListedKinds();
  // A unit with no drive kinds is a success, and the caller's list stays as it was.
  if (kinds == 0) return true;
  _tag_disk_info_list_* raw = nullptr;
  const bool listed = DiskInfoEnum(&kinds, &raw) >= 0;
  // The holder takes the list before the result is checked, so whatever a failed enumeration
  // handed out is freed too.
  DriveListHolder drives(raw, &DiskInfoEnumFree);
  if (!listed) {
    ZLOG(LOG_ERR, "failed to enum disk info");
    return false;
  }
  // The filter can replace the head of the list. The holder gives up ownership for the call and
  // takes back whatever head results; otherwise it would free a head that may be gone.
  raw = drives.release();
  (void)DiskListRemove(&raw, IsDiskSystemAndSatadomDiskInfoListFilter);
  drives.reset(raw);
  ToJsonDisk(drives.get(), space, out);
  Json::Value ports;
  // Runs after the drives are in the output, because the switched-off ports are merged into that
  // list. Zero ports or an error leave it unchanged.
  if (GetDisabledPorts(ports, VOL_LOCATION_INTERNAL) > 0) loadDisabledDisks(ports, out);
  return true;
}

void Disk::DumpSelectedDisks(_tag_disk_info_list_* list, Space& space, Json::Value& out) { ToJsonDisk(list, space, out); }

void Disk::ToJsonDisk(_tag_disk_info_list_* list, Space& space, Json::Value& out) {
  if (!list) return;
  // The listing's own scope (or its caller's): the space table and the waiting queue are read
  // once for all the drives.
  const SpaceStatus::ListingScope listing;
  // Created after the listing scope and so destroyed before it, which keeps every space read of
  // the context inside that scope.
  ListingContext context(space);
  // Must come before ReadPartnerDrives, which does nothing while this is false.
  context.haRunning = ZELOHAIsRunning() == 1;
  (void)GetDiskCacheInfo(list, context.cache);
  ReadPartnerDrives(context);
  context.secureEraseOffFile = TrustedMarkerExists(kSecureEraseOffFile);
  if (SupportEBox() != 0) context.wrappers = EboxWrappersGet(&context.units);
  if (ZELOExtCardInfoEnum(&context.cards, 1) < 0) {
    ZLOG(LOG_DEBUG, "Failed to enum m2 card");
    // The cards are optional: on failure the listing goes on, and a drive in a PCIe slot is then
    // located as "PCIe Unknown Slot".
    context.cards = nullptr;
  }
  // Reads the label texts once for all drives; ToJsonDiskStr uses them while they are set. They
  // are reset after the loop so that a later single call reads current texts.
  listingLabels_ = ReadNamingLabels();
  for (_tag_disk_info_list_* node = list; node; node = node->next) {
    // Nodes without a drive record are passed over and leave no gap in the output.
    if (node->disk) out.append(DriveObject(*this, *node->disk, context));
  }
  listingLabels_.reset();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
