#include "zelo/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "disk/drive_record.h"
#include "world/model.h"
#include "raid/world.h"
#include "zelo/disk_smart.h"
#include "zelo/sim.h"
#include "zelo/json_ext.h"
#include "zelo/sysroot.h"

using zelo::sim::World;

namespace {

namespace fs = std::filesystem;

const char* const kCacheDir = "/run/zelostorage/disks";

// The kind bit of a drive from its port type (see ZELODiskPortCheck): cache-card slots are
// 0x20, expansion-unit drives 0x02, USB and eSATA drives none, the rest the unit's bays 0x01;
// "system": true marks the unit's system device (0x80).
unsigned int PortOf(const Json::Value& drive) {
  if (drive["system"].asBool()) return DISK_KIND_SYSTEM;
  const int port = drive["port"].isInt() ? drive["port"].asInt() : (drive["unit"].asInt() > 0 ? DISK_PORT_EBOX : DISK_PORT_INTERNAL);
  switch (port) {
    case DISK_PORT_CACHE_CARD: return DISK_KIND_CACHE;
    case DISK_PORT_EBOX: return DISK_KIND_EBOX;
    case DISK_PORT_USB:
    case DISK_PORT_ESATA: return 0;
    default: return DISK_KIND_BAY;
  }
}

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[256];
  ssize_t got = 0;
  while ((got = read(fd, chunk, sizeof(chunk))) > 0) text.append(chunk, static_cast<size_t>(got));
  close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

// Replaces the file whole (temporary file and rename), so a reader in another process never
// sees it half written.
void WriteText(const std::string& path, const std::string& text) { (void)zelo::sim::ReplaceFileWhole(path, text); }

// What the platform writes from a drive's SSD wear: the remaining life and the thresholds it
// passed (the stand-in's thresholds: danger at 1 %, warning below 10 %, shown below 15 %,
// mailed below 20 %).
void AddLifeValues(const Json::Value& drive, std::map<std::string, Json::Value>& values) {
  if (!drive["remain_life"].isInt()) return;
  const int life = drive["remain_life"].asInt();
  values["remain_life"] = life;
  values["remain_life_danger"] = life <= 1 ? 1 : 0;
  values["below_remain_life_thr"] = life < 10 ? 1 : 0;
  values["below_remain_life_show_thr"] = life < 15 ? 1 : 0;
  values["below_remain_life_mail_notify_thr"] = life < 20 ? 1 : 0;
}

// The running test's progress file, and the secure-erase files (see disk_smart.h).
void AddTestValues(const Json::Value& drive, std::map<std::string, Json::Value>& values) {
  const Json::Value& test = drive["test"];
  const std::string type = test["type"].isString() ? test["type"].asString() : "";
  const std::string progress = std::to_string(test["progress"].isInt() ? test["progress"].asInt() : 0) + "%";
  if (type == "smart") values["smart_progress"] = progress;
  if (type == "adv") values["adv_progress"] = progress;
  const Json::Value& erase = drive["erase"];
  if (!erase.isObject()) return;
  values["erase_time"] = erase["minutes"].isInt() ? erase["minutes"].asInt() : 0;
  if (zelo::sim::EraseRunning(drive)) values["erase_start_time"] = erase["start"].isInt64() ? erase["start"].asInt64() : 0;
}

// The cache values of one world drive, as the platform writes them from the drive's state;
// the drive's optional "cache" object sets or, with null, removes files beyond that.
std::map<std::string, Json::Value> CacheValuesOf(const Json::Value& drive) {
  std::map<std::string, Json::Value> values;
  for (const char* key : {"serial", "model", "firm", "smart", "vendor", "adv_status"}) {
    if (drive[key].isString()) values[key] = drive[key];
  }
  values["compatibility"] = drive["compatibility"].isString() ? drive["compatibility"].asString() : "support";
  if (drive["serial"].isString()) values["ui_serial"] = drive["serial"];
  values["type"] = drive["ssd"].asBool() ? "SSD" : "HDD";
  if (drive["temperature"].isInt()) values["temperature"] = drive["temperature"];
  values["is_zelo_drive"] = drive["zelo_drive"].asBool() ? 1 : 0;
  values["bad_sec_ct"] = drive["bad_sectors"].isInt() ? drive["bad_sectors"].asInt() : 0;
  values["wdda_support"] = drive["wdda"].asBool() ? 1 : 0;
  if (drive["ironwolf"].isInt()) values["ironwolf"] = drive["ironwolf"];
  // The update marker exists while the platform refreshes the drive's files.
  values["updating"] = drive["updating_since"].isInt64() ? drive["updating_since"] : Json::Value();
  AddLifeValues(drive, values);
  AddTestValues(drive, values);
  const Json::Value& extra = drive["cache"];
  if (extra.isObject()) {
    for (const std::string& key : extra.getMemberNames()) {
      if (key.find('/') == std::string::npos && key != "." && key != "..") values[key] = extra[key];
    }
  }
  return values;
}

std::string ValueText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  if (value.isIntegral() || value.isBool()) return value.asString();
  return zelo::toString(value);
}

// The files of one drive as the platform writes them: the text of each, or nullopt for a file
// it removes.
using DriveFiles = std::map<std::string, std::optional<std::string>>;

DriveFiles FilesOf(const Json::Value& drive) {
  DriveFiles files;
  for (const auto& [key, value] : CacheValuesOf(drive)) {
    files[key] = value.isNull() ? std::nullopt : std::optional<std::string>(ValueText(value));
  }
  return files;
}

// A directory's identity and last change of its entries: a file written (through a rename) or
// removed in it changes it.
struct DirStamp {
  ino_t inode = 0;
  long long seconds = -1;
  long nanoseconds = 0;
  bool operator==(const DirStamp&) const = default;
};

DirStamp StampOf(const std::string& dir) {
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) return DirStamp{};
  return DirStamp{info.st_ino, static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
}

void WriteDriveFiles(const std::string& dir, const DriveFiles& files) {
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  for (const auto& [key, text] : files) {
    const std::string file = dir + "/" + key;
    if (!text) {
      fs::remove(file, ignored);
    } else if (ReadText(file) != *text) {
      WriteText(file, *text);
    }
  }
}

// What this process last brought in line under one root: per drive the files it wrote and
// its directory as they left it, and the cache directory itself. A drive whose files and
// directory are as they were is not read again.
struct SyncedCache {
  std::string root;
  std::map<std::string, std::pair<DriveFiles, DirStamp>> drives;
  DirStamp base;
};

// Brings the cache files in line with the drives of world, touching only files that differ,
// and reading only the files of drives that changed since this process last did.
void SyncDiskCache(const Json::Value& world, SyncedCache& synced) {
  const std::string base = zelo::SysPath(kCacheDir);
  if (synced.root != zelo::SysRoot()) synced = SyncedCache{zelo::SysRoot(), {}, {}};
  std::map<std::string, std::pair<DriveFiles, DirStamp>> now;
  for (const Json::Value& drive : world["drives"]) {
    if (!drive["name"].isString()) continue;
    const std::string name = drive["name"].asString();
    const std::string dir = base + "/" + name;
    DriveFiles files = FilesOf(drive);
    const auto known = synced.drives.find(name);
    if (known == synced.drives.end() || known->second.first != files || known->second.second != StampOf(dir))
      WriteDriveFiles(dir, files);
    now[name] = {std::move(files), StampOf(dir)};
  }
  const bool sameDrives = now.size() == synced.drives.size() &&
                          std::equal(now.begin(), now.end(), synced.drives.begin(),
                                     [](const auto& a, const auto& b) { return a.first == b.first; });
  if (!sameDrives || StampOf(base) != synced.base) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(base, ignored)) {
      if (!now.count(entry.path().filename().string())) fs::remove_all(entry.path(), ignored);
    }
  }
  synced.drives = std::move(now);
  synced.base = StampOf(base);
}

// The platform keeps the cache files as the drives change, so a read costs one file read.
// The stand-in writes them from the world once per loaded snapshot (any change of the world,
// by this process or another, loads a new one), under a shared world lock and from the
// world as its file holds it, so a process with an older snapshot never writes its files
// over newer ones.
void KeepDiskCacheFiles() {
  struct Synced {
    std::mutex lock;
    std::string root;
    unsigned long serial = 0;
    SyncedCache files;
  };
  static auto* synced = new Synced();  // never destroyed: used from atexit paths
  const unsigned long serial = zelo::sim::SnapshotSerial(World());
  const std::string root = zelo::SysRoot();
  const std::lock_guard<std::mutex> held(synced->lock);
  if (serial != 0 && synced->serial == serial && synced->root == root) return;
  const bool done = zelo::sim::WithCurrentWorld([](const Json::Value& world) { SyncDiskCache(world, synced->files); });
  if (done && serial != 0) {
    synced->root = root;
    synced->serial = serial;
  }
}

_tag_disk_id_ IdOf(const Json::Value& drive) {
  _tag_disk_id_ id{};
  id.number = drive["slot"].asUInt();
  id.port = PortOf(drive);
  id.unit = drive["unit"].asUInt64();
  id.pci_slot = drive["pci_slot"].isInt() ? drive["pci_slot"].asInt() : -1;
  return id;
}

}  // namespace

namespace zelo::sim {

_tag_disk_info_list_* NewDriveNode(const Json::Value& drive) {
  CountWalked(1);
  auto* disk = static_cast<_tag_disk_info_*>(std::calloc(1, sizeof(_tag_disk_info_)));
  disk->id = IdOf(drive);
  CopyField(disk->name, drive["name"].asString());
  CopyField(disk->dev_path, "/dev/" + drive["name"].asString());
  CopyField(disk->model, drive["model"].asString());
  disk->size = drive["size"].asUInt64();
  disk->erase_state = EraseRunning(drive) ? 1 : drive["erase_state"].asInt();
  disk->sector_size = drive.get("sector", 512).asInt();
  auto* node = static_cast<_tag_disk_info_list_*>(std::calloc(1, sizeof(_tag_disk_info_list_)));
  node->disk = disk;
  return node;
}

}  // namespace zelo::sim

int SupportEBox() {
  SIM_ENTER(0);
  return zelo::sim::World()["support"].get("support_ebox", 0).asInt();
}

int DiskInfoEnum(const unsigned int* kinds, _tag_disk_info_list_** list) {
  SIM_ENTER(-1);
  if (!list) return -1;
  KeepDiskCacheFiles();
  *list = nullptr;
  _tag_disk_info_list_** tail = list;
  int count = 0;
  for (const Json::Value& drive : zelo::sim::Walked(World()["drives"])) {
    if (!drive["name"].isString()) continue;
    if (kinds && (IdOf(drive).port & *kinds) == 0) continue;
    *tail = zelo::sim::NewDriveNode(drive);
    tail = &(*tail)->next;
    ++count;
  }
  return count;
}

void DiskInfoEnumFree(_tag_disk_info_list_* list) {
  while (list) {
    _tag_disk_info_list_* next = list->next;
    std::free(list->disk);
    std::free(list);
    list = next;
  }
}

int ZELODiskCacheGet(const char* drivePath, const char* key, char* buf, int size) {
  SIM_ENTER(-1);
  if (!key || !buf || size <= 0 || std::string(key).find('/') != std::string::npos) return -1;
  KeepDiskCacheFiles();
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  if (!drive) return -1;
  const std::string file = zelo::SysPath(kCacheDir) + "/" + (*drive)["name"].asString() + "/" + key;
  const std::optional<std::string> text = ReadText(file);
  if (!text) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "%s", text->c_str());
  return 0;
}

int ZELODiskCompatibilityCacheUpdate(const char* drivePath) {
  SIM_ENTER(-1);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const std::string dir = zelo::SysPath(kCacheDir) + "/" + (*drive)["name"].asString();
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  WriteText(dir + "/compatibility", (*drive)["compatibility"].isString() ? (*drive)["compatibility"].asString() : "support");
  return 0;
}

int DiskPathParse(const char* path, _tag_disk_id_* id) {
  SIM_ENTER(-1);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(path);
  if (!drive || !id) return -1;
  *id = IdOf(*drive);
  return 0;
}

int DiskIdToString(const _tag_disk_id_* id, char* buf, int size) {
  SIM_ENTER(-1);
  if (!id || !buf || size <= 0) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "%llu-%u", id->unit, id->number);
  return 0;
}
