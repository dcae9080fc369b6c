// zelosimctl: sets up the simulated NAS under $ZELO_ROOT.
//   zelosimctl demo-layout       lays out the demo unit (replaces the world) and starts it
//   zelosimctl add-drive         slides a blank hard drive into the next free bay
//   zelosimctl add-drive-places  adds the demo's drives beyond the unit's bays (an expansion
//                                unit, NVMe SSDs in the cache slots), a SMART test and schedules
//   zelosimctl pull-drive BAY    pulls the drive out of a bay ("3", or "1-3" for bay 3 of
//                                expansion unit 1); a pool whose drives are all out goes missing
//   zelosimctl insert-drive BAY  slides a pulled drive back into its bay
//   zelosimctl assemble-arrays   starts the arrays whose drives are all back, as at boot
//   zelosimctl insert-blank-drive BAY [ssd]
//                                slides a new blank hard drive (or SSD) into an empty bay
//   zelosimctl install-webapi PATH
//                                installs the program at PATH as the unit's storage web-API
//                                program "/usr/zelo/bin/zelowebapi", which the storage core runs
//   zelosimctl insert-foreign-pool [DRIVES]
//                                slides the drives of a hybrid-RAID pool of another unit (RAID 1
//                                on 2 drives, the default; RAID 5 on 3 to 8) into free bays
//   zelosimctl add-subvolume VOLUME PATH BYTES
//                                adds a subvolume using BYTES to a Btrfs volume ("/volume1",
//                                PATH relative to its root) and installs the stand-in
//                                "/sbin/btrfs" that lists them
//   zelosimctl add-share VOLUME NAME BYTES
//                                adds a shared folder with its subvolume NAME to the volume
//   zelosimctl disable-port TYPE-PORT / enable-port TYPE-PORT
//                                switches a drive port off or on ("1-8": bay 8 of the unit)
//   zelosimctl begin-build SPACE TASK [STEP [FINISHED TOTAL]]
//                                a builder at work on the space (a building task number: 1
//                                create, 4 repair, 6 expand, ...): its progress record, with
//                                the arrays of a RAID task at work
//   zelosimctl volume-read-only VOLUME
//                                the volume ("/volume1") remounted read-only
//   zelosimctl fill-volume VOLUME PERCENT
//                                the file system of the volume filled to PERCENT of its size
//   zelosimctl fs-error VOLUME   an error recorded in the file system of the volume
//   zelosimctl bad-sectors BAY COUNT
//                                COUNT unreadable sectors on the drive in the bay
//   zelosimctl cache-mode SSDSPACE MODE
//                                the write mode of the caches of an SSD-cache space ("/dev/md4";
//                                5: write errors made it a crashed write cache)
//   zelosimctl unfinished-expansion SPACE BYTES
//                                an interrupted hybrid-RAID expansion that left BYTES unused
//   zelosimctl add-lun POOL      an iSCSI block LUN of 1 GiB on the pool; prints its path
//   zelosimctl ha-pair active|passive [BAY=UNC:COMPATIBILITY ...]
//                                this unit in a running high-availability pair, with the
//                                partner's view of its bays
//
// As the unit's own platform does once its spaces may have changed, the start of the unit and
// the hot-plug handling of a pulled or inserted drive run the storage library's space-table
// update cycle (ZELOSpaceTableUpdateAll): the table learns the pools, and marks the ones whose
// drives went missing.
//
// The demo unit has eight drives: sda..sdd carry a hybrid-RAID pool (RAID 5, md2) with two
// volumes, sde and sdf a RAID 1 pool (md3) with one volume, and the SSDs sdg and sdh an SSD
// cache (RAID 1, md4) that caches /volume1. With add-drive-places, expansion unit 1 (a ZX1200)
// holds the blank drives sdy and sdz in its bays 1 and 2; the NVMe SSDs nvme0n1 (an M.2 slot of
// the board) and nvme1n1 (an M.2 card in PCIe slot 2) sit in the cache slots.
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "missing_space/exports.h"
#include "zelo/flashcache.h"
#include "zelo/raid.h"
#include "zelo/sim.h"
#include "zelo/sim_bays.h"
#include "zelo/sim_foreign.h"
#include "zelo/sim_states.h"
#include "zelo/sim_usage.h"
#include "zelo/space.h"
#include "zelo/sysroot.h"

namespace {

constexpr unsigned long long kGiB = 1ULL << 30;
constexpr unsigned long long kHddSize = 4000787030016ULL;
constexpr unsigned long long kSsdSize = 480103981056ULL;
constexpr unsigned long long kReserved = 8 * kGiB;  // system and swap partitions of each drive

struct ArrayPlan {
  std::string md;
  _tag_raid_type_ level;
  std::vector<std::string> drives;
  unsigned long long size;  // usable bytes
};

Json::Value Drive(int index, bool ssd) {
  Json::Value d;
  d["name"] = std::string("sd") + static_cast<char>('a' + index);
  d["slot"] = index + 1;
  d["unit"] = 0;
  d["serial"] = "DEMO" + std::to_string(1000 + index);
  d["model"] = ssd ? "DEMO-SSD" : "DEMO-HDD";
  d["size"] = static_cast<Json::UInt64>(ssd ? kSsdSize : kHddSize);
  d["sector"] = 512;
  d["ssd"] = ssd;
  d["state"] = "normal";
  d["smart"] = "normal";
  d["temperature"] = ssd ? 35 : 31;
  d["partitions"] = Json::Value(Json::arrayValue);
  d["cache"]["vendor"] = "DEMO";
  return d;
}

std::string Uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof(text), "de30%04x-0000-4000-8000-%012x", n, n);
  return text;
}

// Gives each drive of the array its system, swap and data partitions and adds the array.
void AddArray(Json::Value& w, const ArrayPlan& plan, int uuid) {
  Json::Value a;
  a["name"] = plan.md;
  a["uuid"] = Uuid(uuid);
  a["level"] = plan.level;
  a["designed"] = static_cast<int>(plan.drives.size());
  a["status"] = 1;
  a["sync"]["action"] = "idle";
  a["sync"]["steps_left"] = 0;
  for (size_t slot = 0; slot < plan.drives.size(); ++slot) {
    Json::Value m;
    m["dev"] = "/dev/" + plan.drives[slot] + "5";
    m["slot"] = static_cast<int>(slot);
    m["state"] = RAID_DISK_NORMAL;
    a["members"].append(m);
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() != plan.drives[slot]) continue;
      for (int number : {1, 2, 5}) {
        Json::Value p;
        p["number"] = number;
        p["use"] = number == 1 ? "system" : number == 2 ? "swap" : "md";
        if (number == 5) p["array"] = plan.md;
        d["partitions"].append(p);
      }
    }
  }
  w["arrays"].append(a);
}

Json::Value SpaceRecord(const std::string& path, const std::string& refPath, const std::string& poolPath,
                        _space_reference_type_ refType, _space_dev_type_ devType, unsigned long long size,
                        const std::string& md, int uuid, const std::string& name) {
  Json::Value s;
  s["path"] = path;
  s["ref_path"] = refPath;
  s["pool_path"] = poolPath;
  s["dev_path"] = "";
  s["uuid"] = Uuid(uuid);
  s["name"] = name;
  s["ref_type"] = refType;
  s["dev_type"] = devType;
  s["state"] = 1;
  s["size"] = static_cast<Json::UInt64>(size);
  s["container"] = SPACE_CTN_CROSS;
  s["arrays"].append(md);
  return s;
}

// A storage pool on one array, with equal volumes numbered from firstVolume.
void AddPool(Json::Value& w, int pool, const ArrayPlan& plan, _space_dev_type_ devType, int volumes, int firstVolume,
             int& uuid) {
  std::string vg = "/dev/vg" + std::to_string(pool);
  Json::Value record = SpaceRecord(vg, vg, vg, SPACE_REF_STORAGE_POOL, devType, plan.size, plan.md, ++uuid,
                                   "Storage Pool " + std::to_string(pool));
  record["reuse_id"] = pool;
  record["vg"]["name"] = "vg" + std::to_string(pool);
  record["vg"]["uuid"] = Uuid(100 + pool);
  record["vg"]["pv_count"] = 1;
  record["vg"]["lvs"] = Json::Value(Json::arrayValue);
  unsigned long long volumeSize = plan.size / static_cast<unsigned long long>(volumes + 1);  // leaves room to grow
  std::vector<Json::Value> volumeRecords;
  for (int v = firstVolume; v < firstVolume + volumes; ++v) {
    std::string lv = vg + "/volume_" + std::to_string(v), mount = "/volume" + std::to_string(v);
    Json::Value lvRecord;
    lvRecord["path"] = lv;
    lvRecord["type"] = LVM_LV_VOLUME;
    record["vg"]["lvs"].append(lvRecord);
    volumeRecords.push_back(
        SpaceRecord(lv, mount, vg, SPACE_REF_VOLUME, devType, volumeSize, plan.md, ++uuid, "Volume " + std::to_string(v)));
    Json::Value mounted;
    mounted["path"] = mount;
    mounted["device"] = lv;
    mounted["fs"] = "btrfs";
    mounted["size"] = static_cast<Json::UInt64>(volumeSize);
    mounted["used"] = static_cast<Json::UInt64>(volumeSize / 5);
    mounted["fs_uuid"] = Uuid(200 + v);
    w["volumes"].append(mounted);
    Json::Value conf;  // made with the volume, as the platform does
    conf["device"] = lv;
    conf["fs_uuid"] = mounted["fs_uuid"];
    w["volume_confs"].append(conf);
  }
  record["vg"]["used"] = static_cast<Json::UInt64>(volumeSize * static_cast<unsigned long long>(volumes));
  w["spaces"].append(record);  // the platform lists a pool before its volumes
  for (const Json::Value& v : volumeRecords) w["spaces"].append(v);
}

// Hit counters of a write-back cache after samples periods of light traffic: 3 of every 5
// reads hit, a tenth of the I/O is skipped sequential I/O; perPeriod scales the traffic.
Json::Value CacheCounters(int samples, int perPeriod) {
  const auto count = [&](unsigned long long each) { return Json::UInt64(each * samples * perPeriod); };
  Json::Value counters;
  counters["read_total"] = count(5000);
  counters["read_seq_skip"] = count(500);
  counters["read_hit"] = count(2700);
  counters["write_total"] = count(2000);
  counters["write_seq_skip"] = count(200);
  counters["write_hit"] = count(1500);
  counters["write_miss_ssd"] = count(300);
  return counters;
}

// Drives beyond the unit's bays: an expansion unit with two blank drives, and two NVMe SSDs in
// the cache slots (one in an M.2 slot of the board, one on an add-in card in PCIe slot 2). A
// SMART test runs on sdb, and two drive-test schedules cover the drives.
void AddDrivePlaces(Json::Value& w) {
  Json::Value ebox;
  ebox["unit"] = 1;
  ebox["name"] = "Zelotech-ZX1200";
  ebox["power_button"] = true;
  w["eboxes"].append(ebox);
  for (int bay = 1; bay <= 2; ++bay) {
    Json::Value d = Drive(23 + bay, false);  // sdy, sdz: the kernel names them after the unit's own
    d["unit"] = 1;
    d["slot"] = bay;
    w["drives"].append(d);
  }
  Json::Value card;
  card["name"] = "ZELO-M2P2";
  card["pci_slot"] = 2;
  w["cards"].append(card);
  for (int n = 0; n < 2; ++n) {
    Json::Value d = Drive(6, true);
    d["name"] = "nvme" + std::to_string(n) + "n1";
    d["serial"] = "DEMONV" + std::to_string(n);
    d["model"] = "DEMO-NVME";
    d["port"] = 7;  // a cache slot
    d["slot"] = 1;
    d["pci_slot"] = n == 0 ? 0 : 2;
    d["remain_life"] = n == 0 ? 97 : 12;
    w["drives"].append(d);
  }
  w["drives"][1]["test"]["type"] = "smart";
  w["drives"][1]["test"]["progress"] = 40;
  w["drives"][1]["firm"] = "DM01";
  Json::Value all;
  all["app"] = "ZELO.QMX.TaskScheduler.SMART";
  all["enabled"] = true;
  all["args"] = R"({"test_type":"smart","test_range":"all"})";
  all["next"] = "2026-12-28 03:00";
  w["schedules"].append(all);
  Json::Value selected = all;
  selected["args"] = R"({"test_type":"adv","adv_test_range":"sel","selected_adv_disks":["DEMO1024"]})";
  selected["next"] = "2027-01-01 01:00";
  w["schedules"].append(selected);
  for (const char* line : {"sdb|bad_sector|sdb 12", "sdb|switch_led|3 sda sdb sdc", "sdb|temp_high|sdb 61"}) {
    const std::string text = line;
    const size_t first = text.find('|'), second = text.find('|', first + 1);
    Json::Value event;
    event["drive"] = text.substr(0, first);
    event["event"] = text.substr(first + 1, second - first - 1);
    event["args"] = text.substr(second + 1);
    event["time"] = static_cast<Json::Int64>(1798416000 + 60 * w["drive_events"].size());
    w["drive_events"].append(event);
  }
}

// The platform's mapping of drive events to the UI strings of their sentences.
const char* const kDriveLogMapping =
    "[bad_sector]\nsection=\"disk_info\"\nkey=\"disk_log_event_bad_sector\"\n"
    "[switch_led]\nsection=\"disk_info\"\n"
    "[temp_high]\nsection=\"disk_info\"\nkey=\"disk_log_event_temp_high\"\n"
    "[disk_deactivate]\nsection=\"disk_info\"\nkey=\"disk_log_event_deactivate\"\n";
const char* const kDriveLogStrings =
    "[disk_info]\ndisk_log_event_bad_sector=\"Drive {0} has {1} bad sectors\"\n"
    "disk_log_event_switch_singular=\"The locator light of drive {1} was switched\"\n"
    "disk_log_event_switch=\"Locator lights switched (count and drives): {0} and {1}\"\n"
    "disk_log_event_temp_high=\"Drive {0} is too hot ({1} C)\"\n"
    "disk_log_event_deactivate=\"Drive {0} was deactivated\"\n";

Json::Value DemoWorld() {
  Json::Value w(Json::objectValue);
  w["version"] = 1;
  w["unit"]["model"] = "demo";
  w["unit"]["bays"] = 8;
  w["unit"]["boot_step"] = 4;
  w["unit"]["ha"]["running"] = false;
  w["support"]["support_raid"] = 1;
  w["support"]["support_ebox"] = 1;
  w["support"]["support_ssd_cache"] = 1;
  w["support"]["support_write_cache"] = 1;
  for (const char* key : {"drives", "arrays", "spaces", "volumes", "caches", "faults"})
    w[key] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 8; ++i) w["drives"].append(Drive(i, i >= 6));

  const unsigned long long hddPart = kHddSize - kReserved, ssdPart = kSsdSize - kReserved;
  ArrayPlan hybrid{"md2", RAID_TYPE_5, {"sda", "sdb", "sdc", "sdd"}, 3 * hddPart};
  ArrayPlan mirror{"md3", RAID_TYPE_1, {"sde", "sdf"}, hddPart};
  ArrayPlan ssd{"md4", RAID_TYPE_1, {"sdg", "sdh"}, ssdPart};
  int uuid = 0;
  for (const ArrayPlan* plan : {&hybrid, &mirror, &ssd}) AddArray(w, *plan, ++uuid);
  AddPool(w, 1, hybrid, SPACE_DEV_ZQV, 2, 1, uuid);
  AddPool(w, 2, mirror, SPACE_DEV_RAID, 1, 3, uuid);
  Json::Value cache = SpaceRecord("/dev/md4", "/dev/md4", "/dev/md4", SPACE_REF_SSD_CACHE, SPACE_DEV_RAID, ssd.size,
                                  ssd.md, ++uuid, "SSD Cache 1");
  cache["cache_id"] = 1;
  cache["drive_type"] = 1;  // a space of SSDs
  w["spaces"].append(cache);

  Json::Value config;
  config["id"] = "cache_1";
  config["uuid"] = Uuid(++uuid);
  config["ssd_path"] = "/dev/md4";
  config["ssd_uuid"] = cache["uuid"];
  config["ref_path"] = "/volume1";
  config["space_uuid"] = w["spaces"][1]["uuid"];  // volume 1
  config["mode"] = FLASHCACHE_MODE_WRITE_BACK;
  config["missing"] = 0;
  config["counters"] = CacheCounters(1, 1);
  config["stat"]["used_blocks"] = 1200000;  // 73 GiB of 64 KiB blocks in use
  config["stat"]["read_hit_rate"] = 54;
  config["stat"]["write_hit_rate"] = 75;
  // What the statistics service keeps of it: fewer samples the longer the period.
  const std::pair<const char*, int> kept[] = {{"Minutely", 20}, {"Daily", 1440}, {"Weekly", 10080},
                                              {"Monthly", 8640}, {"HalfYearly", 8640}, {"Yearly", 4320}};
  for (const auto& [period, samples] : kept) {
    Json::Value entry = CacheCounters(samples, 20);
    entry["data_size"] = samples;
    config["history"][period] = entry;
  }
  w["caches"].append(config);
  return w;
}

// The root and every directory of it that the unit's programs use, made whole, or nothing laid
// out: a world without them would be a unit that half exists.
int DemoLayout() {
  for (const char* dir : {"/.platform", "/etc", "/etc.defaults", "/run/space", "/run/zelostorage", "/tmp",
                          "/usr/zelo/etc", "/usr/zelo/etc.defaults", "/var/lib/space"}) {
    std::error_code error;
    std::filesystem::create_directories(zelo::SysPath(dir), error);
    if (error) {
      std::fprintf(stderr, "zelosimctl: cannot make %s: %s\n", zelo::SysPath(dir).c_str(), error.message().c_str());
      return 1;
    }
  }
  Json::Value world = DemoWorld();
  zelo::sim::MutateWorld([&](Json::Value& w) { w = world; });
  // The model's name and the English UI strings the drive names and the repair advice are made of.
  std::filesystem::create_directories(zelo::SysPath("/usr/zelo/zeloman/webman/texts/enu"));
  std::FILE* strings = std::fopen(zelo::SysPath("/usr/zelo/zeloman/webman/texts/enu/strings").c_str(), "w");
  std::FILE* conf = std::fopen(zelo::SysPath("/etc.defaults/zeloinfo.conf").c_str(), "a");
  if (!strings || !conf) return 1;
  std::fputs("[volume]\nvolume_disk=\"Drive\"\nvolume_system_disk=\"System Drive\"\n"
             "volume_expansion=\"Expansion Unit\"\ndedicated_ssd_cache=\"Cache device\"\n"
             "size_gb=\"GB\"\nvolume_min_disk_size_note=\"The new drive needs at least {0}.\"\n", strings);
  std::fputs(kDriveLogStrings, strings);
  std::fputs("upnpmodelname=\"ZN-8\"\n", conf);
  std::FILE* mapping = std::fopen(zelo::SysPath("/usr/zelo/etc.defaults/disk_log_convert_mapping.conf").c_str(), "w");
  if (mapping) std::fputs(kDriveLogMapping, mapping);
  const bool closed = !mapping || std::fclose(mapping) == 0;
  if (std::fclose(strings) != 0 || std::fclose(conf) != 0 || !mapping || !closed) return 1;
  ZELOSpaceTableUpdateAll();
  return 0;
}

// A new blank hard drive in the next free bay, as a user slides one in.
int AddBlankDrive() {
  std::string name;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    // Pulled drives keep their names and bays.
    Json::Value drive = Drive(zelo::sim::UnitDiskDriveCount(w), false);
    name = drive["name"].asString();
    w["drives"].append(drive);
  });
  std::printf("%s\n", name.c_str());
  return 0;
}

// "3" is bay 3 of the unit, "1-3" bay 3 of expansion unit 1.
bool ParseBay(const std::string& text, int& unit, int& slot) {
  unsigned int u = 0, b = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%u-%u%c", &u, &b, &extra) == 2) {
    unit = static_cast<int>(u);
    slot = static_cast<int>(b);
    return b > 0 && u < 64;
  }
  if (std::sscanf(text.c_str(), "%u%c", &b, &extra) != 1 || b == 0) return false;
  unit = 0;
  slot = static_cast<int>(b);
  return true;
}

int ChangeBay(const std::string& command, const std::string& bay) {
  int unit = 0, slot = 0;
  if (!ParseBay(bay, unit, slot)) {
    std::fprintf(stderr, "zelosimctl: bad bay '%s' (a number, or UNIT-NUMBER)\n", bay.c_str());
    return 2;
  }
  const bool pull = command == "pull-drive";
  const std::string name = pull ? zelo::sim::PullDrive(unit, slot) : zelo::sim::InsertDrive(unit, slot);
  if (name.empty()) {
    std::fprintf(stderr, "zelosimctl: %s\n", pull ? "that bay is empty" : "no drive was pulled from that bay, or it is taken");
    return 1;
  }
  ZELOSpaceTableUpdateAll();
  std::printf("%s\n", name.c_str());
  return 0;
}

// A blank drive in an empty bay, as a user slides a new one in where another was pulled.
int InsertBlankDrive(const std::string& bay, const std::string& kind) {
  int unit = 0, slot = 0;
  if (!ParseBay(bay, unit, slot) || (!kind.empty() && kind != "ssd")) {
    std::fprintf(stderr, "zelosimctl: bad bay '%s' or kind '%s' (a number or UNIT-NUMBER, then nothing or ssd)\n",
                 bay.c_str(), kind.c_str());
    return 2;
  }
  zelo::sim::BlankDrive spec;
  spec.ssd = kind == "ssd";
  const std::string name = zelo::sim::InsertBlankDrive(unit, slot, spec);
  if (name.empty()) {
    std::fprintf(stderr, "zelosimctl: a drive sits in that bay\n");
    return 1;
  }
  std::printf("%s\n", name.c_str());
  return 0;
}

// "TYPE-PORT" (a port type of disk.h, then the port's number) switched off or on.
int SwitchPort(const std::string& command, const std::string& port) {
  int type = 0, number = 0;
  char extra = 0;
  if (std::sscanf(port.c_str(), "%d-%d%c", &type, &number, &extra) != 2 || type <= 0 || number <= 0) {
    std::fprintf(stderr, "zelosimctl: bad port '%s' (TYPE-NUMBER)\n", port.c_str());
    return 2;
  }
  const bool changed =
      command == "disable-port" ? zelo::sim::SwitchPortOff(type, number) : zelo::sim::SwitchPortOn(type, number);
  std::printf("%s\n", changed ? "changed" : "unchanged");
  return 0;
}

// A copy of the program (a real executable the storage core can run) as the unit's web-API program.
int InstallWebApi(const std::string& program) {
  namespace fs = std::filesystem;
  // Under the root itself: SysPath of a program path not yet there would name the real one.
  const fs::path target = zelo::SysRoot() + "/usr/zelo/bin/zelowebapi";
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (!fs::is_regular_file(program, error) ||
      !fs::copy_file(program, target, fs::copy_options::overwrite_existing, error)) {
    std::fprintf(stderr, "zelosimctl: cannot install '%s': %s\n", program.c_str(),
                 error ? error.message().c_str() : "not a regular file");
    return 1;
  }
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec,
                  error);
  std::printf("%s\n", target.c_str());
  return error ? 1 : 0;
}

// The drives of a pool of another unit, as a user moves them from that NAS into this one.
int InsertForeignPool(const std::string& count) {
  unsigned int drives = 0;
  char extra = 0;
  if (std::sscanf(count.c_str(), "%u%c", &drives, &extra) != 1 || drives < 2 || drives > 8) {
    std::fprintf(stderr, "zelosimctl: bad drive count '%s' (2 to 8)\n", count.c_str());
    return 2;
  }
  zelo::sim::ForeignPoolSpec spec;
  spec.drives = static_cast<int>(drives);
  spec.level = drives >= 3 ? RAID_TYPE_5 : RAID_TYPE_1;
  const zelo::sim::ForeignPool pool = zelo::sim::InsertForeignPool(spec);
  if (pool.drives.empty()) {
    std::fprintf(stderr, "zelosimctl: the drives could not be laid out\n");
    return 1;
  }
  for (const std::string& name : pool.drives) std::printf("%s\n", name.c_str());
  return 0;
}

// BYTES of the subvolume commands: a decimal count.
bool ParseBytes(const char* text, unsigned long long& bytes) {
  char* end = nullptr;
  errno = 0;
  bytes = std::strtoull(text, &end, 10);
  return text[0] >= '0' && text[0] <= '9' && end && *end == '\0' && errno == 0;
}

// The subvolume lister sits beside this tool in the build tree.
std::string ListerPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  const std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  return path.substr(0, path.rfind('/') + 1) + "zelosim_btrfs";
}

int AddSubvolume(const std::string& volume, const std::string& path, const char* bytesText) {
  unsigned long long bytes = 0;
  if (!ParseBytes(bytesText, bytes)) {
    std::fprintf(stderr, "zelosimctl: bad size '%s' (a number of bytes)\n", bytesText);
    return 2;
  }
  if (!zelo::sim::MakeMountDirectory(volume) || !zelo::sim::InstallBtrfsProgram(ListerPath())) {
    std::fprintf(stderr, "zelosimctl: %s is not a mounted volume, or /sbin/btrfs cannot be installed\n",
                 volume.c_str());
    return 1;
  }
  const int id = zelo::sim::AddSubvolume(volume, path, bytes);
  if (id < 0) {
    std::fprintf(stderr, "zelosimctl: %s cannot hold the subvolume '%s'\n", volume.c_str(), path.c_str());
    return 1;
  }
  std::printf("%d\n", id);
  return 0;
}

int AddShare(const std::string& volume, const std::string& name, const char* bytesText) {
  if (name.empty() || name.find('/') != std::string::npos) {
    std::fprintf(stderr, "zelosimctl: bad share name '%s'\n", name.c_str());
    return 2;
  }
  if (const int status = AddSubvolume(volume, name, bytesText)) return status;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value share;
    share["name"] = name;
    share["path"] = "/share/" + name;
    share["volume"] = volume;
    w["shares"].append(share);
  });
  return 0;
}

bool ParseNumber(const char* text, int& number) {
  unsigned long long value = 0;
  if (!ParseBytes(text, value) || value > 1000000) return false;
  number = static_cast<int>(value);
  return true;
}

int Done(bool done, const std::string& what) {
  if (done) return 0;
  std::fprintf(stderr, "zelosimctl: the unit has no %s\n", what.c_str());
  return 1;
}

int Usage(const char* wanted) {
  std::fprintf(stderr, "zelosimctl: bad arguments (%s)\n", wanted);
  return 2;
}

int BeginBuild(int argc, char** argv) {
  zelo::sim::BuildSpec spec;
  const bool steps = argc == 7;
  if (!ParseNumber(argv[3], spec.task) || spec.task == 0 || (argc >= 5 && !ParseNumber(argv[4], spec.step)) ||
      (steps && (!ParseNumber(argv[5], spec.finishedSteps) || !ParseNumber(argv[6], spec.totalSteps))) ||
      spec.finishedSteps > spec.totalSteps)
    return Usage("SPACE TASK [STEP [FINISHED TOTAL]]");
  return Done(zelo::sim::BeginBuild(argv[2], spec), std::string("space ") + argv[2]);
}

// The drive in a bay, as ChangeBay names bays.
std::string DriveInBay(const std::string& bay) {
  int unit = 0, slot = 0;
  if (!ParseBay(bay, unit, slot)) return "";
  for (const Json::Value& d : zelo::sim::World()["drives"]) {
    if (d["unit"].asInt() == unit && d["slot"].asInt() == slot) return d["name"].asString();
  }
  return "";
}

int FillVolume(const std::string& volume, const char* percentText) {
  int percent = 0;
  if (!ParseNumber(percentText, percent) || percent > 100) return Usage("VOLUME PERCENT");
  unsigned long long size = 0;
  for (const Json::Value& v : zelo::sim::World()["volumes"]) {
    if (v["path"].asString() == volume) size = v["size"].asUInt64();
  }
  return Done(zelo::sim::FillVolume(volume, size / 100 * static_cast<unsigned long long>(percent)), "volume " + volume);
}

// "BAY=UNC:COMPATIBILITY" entries into the partner's view, keyed "UNIT-SLOT".
bool ParseRemoteDrives(int first, int argc, char** argv, Json::Value& drives) {
  for (int i = first; i < argc; ++i) {
    const std::string entry = argv[i];
    const size_t equals = entry.find('='), colon = entry.find(':', equals);
    int unit = 0, slot = 0, unc = 0;
    if (equals == std::string::npos || colon == std::string::npos || !ParseBay(entry.substr(0, equals), unit, slot) ||
        !ParseNumber(entry.substr(equals + 1, colon - equals - 1).c_str(), unc) || colon + 1 == entry.size())
      return false;
    Json::Value& bay = drives[std::to_string(unit) + "-" + std::to_string(slot)];
    bay["unc"] = unc;
    bay["compatibility"] = entry.substr(colon + 1);
  }
  return true;
}

int HaPair(int argc, char** argv) {
  const std::string role = argv[2];
  Json::Value drives(Json::objectValue);
  if ((role != "active" && role != "passive") || !ParseRemoteDrives(3, argc, argv, drives))
    return Usage("active|passive [BAY=UNC:COMPATIBILITY ...]");
  zelo::sim::SetHaPair(role == "active", drives);
  return 0;
}

// The state commands of the statuses; -1 when the command is none of them.
int ChangeState(int argc, char** argv) {
  const std::string command = argv[1];
  if (command == "begin-build" && argc >= 4 && argc <= 7 && argc != 6) return BeginBuild(argc, argv);
  if (command == "volume-read-only" && argc == 3)
    return Done(zelo::sim::SetVolumeReadOnly(argv[2]), std::string("volume ") + argv[2]);
  if (command == "fill-volume" && argc == 4) return FillVolume(argv[2], argv[3]);
  if (command == "fs-error" && argc == 3)
    return Done(zelo::sim::RecordFsError(argv[2]), std::string("volume ") + argv[2]);
  if (command == "bad-sectors" && argc == 4) {
    int count = 0;
    if (!ParseNumber(argv[3], count)) return Usage("BAY COUNT");
    return Done(zelo::sim::MarkBadSectors(DriveInBay(argv[2]), count), std::string("drive in bay ") + argv[2]);
  }
  if (command == "cache-mode" && argc == 4) {
    int mode = 0;
    if (!ParseNumber(argv[3], mode) || mode > 6) return Usage("SSDSPACE MODE (0 to 6)");
    return Done(zelo::sim::SetCacheMode(argv[2], mode), std::string("cache on ") + argv[2]);
  }
  if (command == "unfinished-expansion" && argc == 4) {
    unsigned long long bytes = 0;
    if (!ParseBytes(argv[3], bytes)) return Usage("SPACE BYTES");
    return Done(zelo::sim::LeaveExpansionUnfinished(argv[2], bytes), std::string("space ") + argv[2]);
  }
  if (command == "add-lun" && argc == 3) {
    const std::string lun = zelo::sim::AddBlockLun(argv[2]);
    if (!lun.empty()) std::printf("%s\n", lun.c_str());
    return Done(!lun.empty(), std::string("storage pool ") + argv[2]);
  }
  if (command == "ha-pair" && argc >= 3) return HaPair(argc, argv);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  zelo::RequireSysRoot();  // the simulated NAS lives under $ZELO_ROOT, never in the real "/"
  const std::string command = argc >= 2 ? argv[1] : "";
  if (argc == 2 && command == "demo-layout") return DemoLayout();
  if (argc == 2 && command == "add-drive") return AddBlankDrive();
  if (argc == 2 && command == "add-drive-places") {
    zelo::sim::MutateWorld(AddDrivePlaces);
    return 0;
  }
  if (argc == 3 && (command == "pull-drive" || command == "insert-drive")) return ChangeBay(command, argv[2]);
  if ((argc == 3 || argc == 4) && command == "insert-blank-drive") return InsertBlankDrive(argv[2], argc == 4 ? argv[3] : "");
  if (argc == 3 && command == "install-webapi") return InstallWebApi(argv[2]);
  if (argc == 3 && (command == "disable-port" || command == "enable-port")) return SwitchPort(command, argv[2]);
  if (argc == 2 && command == "assemble-arrays") {
    std::printf("%d\n", zelo::sim::AssembleReturnedArrays());
    return 0;
  }
  if ((argc == 2 || argc == 3) && command == "insert-foreign-pool") return InsertForeignPool(argc == 3 ? argv[2] : "2");
  if (argc == 5 && command == "add-subvolume") return AddSubvolume(argv[2], argv[3], argv[4]);
  if (argc == 5 && command == "add-share") return AddShare(argv[2], argv[3], argv[4]);
  if (argc >= 2) {
    if (const int status = ChangeState(argc, argv); status >= 0) return status;
  }
  std::fprintf(stderr, "usage: zelosimctl demo-layout | add-drive | add-drive-places | pull-drive BAY | insert-drive BAY | assemble-arrays |\n"
               "                  insert-blank-drive BAY [ssd] | install-webapi PATH | insert-foreign-pool [DRIVES] |\n"
               "                  disable-port TYPE-PORT | enable-port TYPE-PORT |\n"
               "                  add-subvolume VOLUME PATH BYTES | add-share VOLUME NAME BYTES |\n"
               "                  begin-build SPACE TASK [STEP [FINISHED TOTAL]] | volume-read-only VOLUME |\n"
               "                  fill-volume VOLUME PERCENT | fs-error VOLUME | bad-sectors BAY COUNT |\n"
               "                  cache-mode SSDSPACE MODE | unfinished-expansion SPACE BYTES | add-lun POOL |\n"
               "                  ha-pair active|passive [BAY=UNC:COMPATIBILITY ...]\n");
  return 2;
}
