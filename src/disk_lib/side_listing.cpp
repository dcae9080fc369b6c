// The two short drive lists beside the drive list: drives on the eSATA ports and SSDs in the
// dedicated cache ports.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "disk_lib/detail.h"
#include "disk_lib/disk_lib.h"
#include "space_lib/space_lib.h"
#include "space_status/listing_scope.h"
#include "util/log.h"
#include "zelo/conf.h"
#include "zelo/disk_report.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using Buffer = std::unique_ptr<char, decltype(&std::free)>;
using DriveListHolder = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;
using DriveRecord = std::unique_ptr<DISK_INFO, decltype(&DiskInfoFree)>;

// A drive plugged in between sizing and filling the eSATA listing makes the fill refuse the
// buffer; the listing is sized again that many times before it gives up.
constexpr int kEnumAttempts = 3;

// The names of a filled listing buffer: count pointers, each to a text that ends inside the
// buffer after the pointers. False when the answer does not fit the buffer it was given.
bool NamesFit(const char* buffer, int size, int count, int used) {
  // The pointer table comes first: with 8-byte pointers, 2 names take 16 bytes, so in a 40-byte
  // buffer a text may start at offsets 16 to 39. A count of 0 passes whenever used is within size.
  const size_t pointers = static_cast<size_t>(count) * sizeof(char*);
  if (used > size || pointers > static_cast<size_t>(size)) return false;
  const char* const* names = reinterpret_cast<const char* const*>(buffer);
  const char* textStart = buffer + pointers;
  const char* end = buffer + size;
  for (int i = 0; i < count; ++i) {
    // The two range tests must come before memchr, whose length end - names[i] would wrap to a
    // huge value for a pointer past the end. Finding the terminator is what lets callers read the
    // name as a plain C string.
    if (names[i] < textStart || names[i] >= end || !std::memchr(names[i], '\0', static_cast<size_t>(end - names[i])))
      return false;
  }
  return true;
}

// Sizes and fills the listing of the eSATA drives into buffer; the count, or -1 (logged).
int EnumEsataNames(Buffer& buffer) {
  for (int attempt = 0; attempt < kEnumAttempts; ++attempt) {
    int size = 0;
    if (ZELOUSBDevEnum(ZELO_DEV_CLASS_ESATA, nullptr, 0, &size) < 0 || size < 0) {
      ZLOG(LOG_ERR, "Failed to enum ESATA device.");
      return -1;
    }
    // No bytes needed means no drives, so the caller gets 0 and must not touch the buffer, which
    // is still null on a first attempt.
    if (size == 0) return 0;
    // Zeroed memory makes a name pointer that the fill left unwritten null, and NamesFit rejects
    // that. The reset also frees the buffer of the previous attempt.
    buffer.reset(static_cast<char*>(std::calloc(1, static_cast<size_t>(size))));
    if (!buffer) {
      ZLOG(LOG_ERR, "Failed to calloc(%d).", size);
      return -1;
    }
    int used = size;
    const int count = ZELOUSBDevEnum(ZELO_DEV_CLASS_ESATA, buffer.get(), size, &used);
    if (count >= 0 && NamesFit(buffer.get(), size, count, used)) return count;
    // Only a refused fill that now needs more room is tried again: size 40, count -1 and used 64
    // loops, while count -1 with used 40, or count 2 with used 64, ends here.
    if (count >= 0 || used <= size) {
      ZLOG(LOG_ERR, "the eSATA listing does not fit the %d bytes it asked for", size);
      return -1;
    }
    ZLOG(LOG_WARNING, "the eSATA devices changed while listed (%d bytes, now %d), listing again", size, used);
  }
  ZLOG(LOG_ERR, "Failed to enum ESATA device.");
  return -1;
}

Json::Value EsataContainer() {
  Json::Value container(Json::objectValue);
  container["str"] = "eSATA";
  container["type"] = "eSATA";
  return container;
}

}  // namespace

bool Disk::SmartInSideListings() {
  // The flag is tested first, so the configuration is read only when it is set; "yes" counts in
  // any letter case.
  return smartInSideListings_ && strcasecmp(GetZeloConf().Def("supportsmart", "").c_str(), "yes") == 0;
}

// Appends to list and returns false only when the enumeration fails; a drive whose record cannot
// be had is left out and the result is still true. The names point into buffer, which therefore
// has to outlive the loop.
bool Disk::DumpSATADev(Json::Value& list) {
  Buffer buffer(nullptr, &std::free);
  const int count = EnumEsataNames(buffer);
  if (count < 0) return false;
  const Json::Value container = EsataContainer();
  const char* const* names = reinterpret_cast<const char* const*>(buffer.get());
  for (int i = 0; i < count; ++i) {
    char path[128];
    std::snprintf(path, sizeof(path), "/dev/%s", names[i]);
    DISK_INFO* raw = nullptr;
    const bool found = DiskInfoGet(path, &raw) > 0;
    // Takes ownership before the result is tested, so a record handed over by an unsuccessful call
    // is released too.
    DriveRecord record(raw, &DiskInfoFree);
    if (!found || !record) continue;
    Json::Value object(Json::objectValue);
    object["container"] = container;
    object["id"] = names[i];
    object["model"] = record->model;
    object["name"] = "eSATA";
    object["size_total"] = StrSize(record->size);
    object["status"] = "";
    object["used_by"] = "";
    object["device"] = path;
    if (SmartInSideListings()) SmartStatusGet(object, path);
    object["temp"] = record->temperature;
    object["portType"] = "esata";
    list.append(object);
  }
  return true;
}

bool Disk::DumpCacheDevices(Space& space, Json::Value& out) {
  std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)> names(QLIBCSzListAlloc(1024), &QLIBCSzListFree);
  // The enumeration gets the address of the list pointer and may replace the list, so the owner
  // lets go first and then adopts whatever pointer comes back, on failure as well.
  QLIBSZLIST* raw = names.release();
  const bool listed = raw && ZELODiskPortEnum(DISK_PORT_CACHE_CARD, &raw) >= 0;
  names.reset(raw);
  if (!listed) {
    ZLOG(LOG_ERR, "Enum cache drives error");
    return false;
  }
  _tag_disk_info_list_* drives = nullptr;
  for (int i = 0; i < QLIBCSzListCount(names.get()); ++i) {
    const char* item = QLIBCSzListGet(names.get(), i);
    DISK_INFO* record = nullptr;
    const int found = DiskInfoGet(item, &record);
    if (found < 0) ZLOG(LOG_ERR, "Failed to get disk information %s", item);
    // Zero skips the entry silently, while a negative result has been logged just above; neither
    // stops the remaining entries.
    if (found <= 0) {
      DiskInfoFree(record);
      continue;
    }
    if (DiskListPush(&drives, record) < 0) ZLOG(LOG_ERR, "Failed to get disk information %s", item);
  }
  // Ownership starts only after the loop, because DiskListPush receives the address of the head
  // and can change it with each drive.
  DriveListHolder holder(drives, &DiskInfoEnumFree);
  if (drives) ToJsonCacheDevice(drives, space, out);
  return true;
}

void Disk::ToJsonCacheDevice(const _tag_disk_info_list_* drives, Space& space, Json::Value& out) {
  const SpaceStatus::ListingScope listing;
  const disk_lib_detail::DriveHolders holders(space);
  // Zeroed so that the status calls and the final free get a defined record even when RAID is
  // unsupported or the query fails; a failure is logged and the drives are still listed.
  _tag_raid_for_system_ sys{};
  if (QLIBCSupportRAID() != 0 && RAIDSystemGet(&sys) < 0) ZLOG(LOG_ERR, "Failed to get system RAID");
  for (const _tag_disk_info_list_* node = drives; node; node = node->next) {
    if (!node->disk) continue;
    char* devicePath = node->disk->dev_path;
    Json::Value object(Json::objectValue);
    if (SmartInSideListings()) SmartStatusGet(object, devicePath);
    object["diskType"] = "SSD";
    object["device"] = devicePath;
    object["id"] = ToJsonDiskID(devicePath);
    object["model"] = node->disk->model;
    object["size_total"] = StrSize(node->disk->size);
    // Fresh strings for each drive keep one drive's texts from showing up under the next, since
    // the status call's result is ignored and whatever they hold is stored.
    std::string usedBy, status;
    (void)Space::GetListedDiskStatus(devicePath, holders.Of(devicePath), &sys, usedBy, status);
    object["used_by"] = usedBy;
    object["status"] = status;
    out.append(object);
  }
  // Freed only after the loop, as the status call for every listed drive is given this record.
  RAIDSystemFree(&sys);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
