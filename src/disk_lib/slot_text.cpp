// Slot texts ("3", "Cache device 2", "System device 1") as localised drive names and back.
#include <cstdio>
#include <cstring>
#include <string>

#include "disk_lib/disk_lib.h"
#include "zelo/disk_smart.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

const char kCacheSlot[] = "Cache device";
const char kSystemSlot[] = "System device";

// The first word after "Cache device" (at most 1023 characters), "" when none follows.
std::string CacheWord(const char* after) {
  char word[1024] = {};
  return std::sscanf(after, "%1023s", word) == 1 ? word : "";
}

// The text from one character after "System device" (its separating blank), "" when the slot
// text ends sooner: the rest is never read past the end of the text.
std::string SystemRest(const char* after) { return *after ? after + 1 : ""; }

void Write(char* out, int size, const std::string& text) {
  if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

int Disk::DiskSlotConverter(const char* diskName, const char* slotText, bool cacheAware, char* out, int size) {
  if (!slotText || !out || !diskName) return -1;
  StorageUtil util;
  StringBundle& strings = util.GetString();
  const int slots = QLIBCMaxDiskGet();
  if (!*slotText) return 0;
  if (const char* cache = std::strstr(slotText, kCacheSlot)) {
    Write(out, size, strings.Text("dedicated_ssd_cache", "") + " " + CacheWord(cache + sizeof(kCacheSlot) - 1));
  } else if (const char* system = std::strstr(slotText, kSystemSlot)) {
    Write(out, size, strings.Text("volume_system_disk", "") + " " + SystemRest(system + sizeof(kSystemSlot) - 1));
  } else if (std::strstr(diskName, "nvc") || ZELONVMeCheckSupportAndNVMeSSD(diskName) != 0) {
    // An NVMe drive's slot text is no bay number.
  } else {
    int number = 0;
    if (std::sscanf(slotText, "%d", &number) != 1) number = 0;
    const bool cacheSlot = cacheAware && number > slots;
    if (cacheSlot) number -= slots;
    Write(out, size, strings.Text(cacheSlot ? "dedicated_ssd_cache" : "volume_disk", "") + " " + std::to_string(number));
  }
  return 0;
}

int Disk::DiskSlotReverseConverter(const char* text, char* out, int size) {
  if (!text || !out || size <= 0) return -1;
  StorageUtil util;
  const std::string drive = util.GetString().Text("volume_disk", "");
  const std::string cache = util.GetString().Text("dedicated_ssd_cache", "");
  const std::string name = text;
  std::string slot;
  if (const size_t at = drive.empty() ? std::string::npos : name.find(drive); at != std::string::npos) {
    slot = name.substr(at + drive.size());
  } else if (const size_t cacheAt = cache.empty() ? std::string::npos : name.find(cache); cacheAt != std::string::npos) {
    slot = std::string(kCacheSlot) + " " + name.substr(cacheAt + cache.size());
  } else {
    return -1;
  }
  Write(out, size, slot);
  return static_cast<int>(std::strlen(out));
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
