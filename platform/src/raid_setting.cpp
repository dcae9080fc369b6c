// md superblocks, the RAID settings file and the md driver's resync speed limits.
#include <cstring>
#include <memory>
#include <string>

#include "world_model.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

using zelo::sim::CopyField;

namespace {

constexpr const char* kRaidSettingFile = "/usr/zelo/etc/raid_setting.conf";
// The Linux md driver's usual speed limits in KiB/s, which stand in when the world keeps no value
// of its own.
constexpr int kKernelSpeedMin = 1000;
constexpr int kKernelSpeedMax = 200000;

// The world's partition record of a device path ("/dev/sda5"), or null.
const Json::Value* PartitionOf(const std::string& device) {
  const std::string drive = zelo::sim::DriveNameOf(device);
  // At least one character must follow "/dev/" and the drive name. "/dev/sda" has 8 characters,
  // equal to 3 + 5, and is refused as a whole drive.
  if (device.size() <= drive.size() + 5 || device.rfind("/dev/" + drive, 0) != 0) return nullptr;
  std::string suffix = device.substr(5 + drive.size());
  if (!suffix.empty() && suffix[0] == 'p') suffix = suffix.substr(1);
  for (char c : suffix) {
    if (c < '0' || c > '9') return nullptr;
  }
  // By now the suffix holds only digits, and one to four of them, so stoi can neither throw nor
  // overflow.
  if (suffix.empty() || suffix.size() > 4) return nullptr;
  const int number = std::stoi(suffix);
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "drives", "name", drive);
  if (!record) return nullptr;
  for (const Json::Value& p : (*record)["partitions"]) {
    if (p["number"].isInt() && p["number"].asInt() == number) return &p;
  }
  return nullptr;
}

std::string TextOf(const Json::Value& v, const char* key) { return v[key].isString() ? v[key].asString() : ""; }

// Builds the superblock from the live array: the UUID from the array, the host name from this
// unit. False, with sb untouched, when no array has that name.
bool FillFromArray(const std::string& device, const std::string& arrayName, _tag_raid_sb_* sb) {
  const Json::Value& world = zelo::sim::World();
  const Json::Value* array = zelo::sim::FindIn(world, "arrays", "name", arrayName);
  if (!array) return false;
  CopyField(sb->uuid, TextOf(*array, "uuid"));
  const Json::Value& hostname = world["unit"]["hostname"];
  CopyField(sb->hostname, hostname.isString() ? hostname.asString() : "NAS");
  for (const Json::Value& m : (*array)["members"]) {
    // When no member matches the device, the role stays at the 0 that RAIDSBGet cleared it to.
    if (TextOf(m, "dev") == device && m["slot"].isInt()) sb->role = m["slot"].asInt();
  }
  return true;
}

int SpeedOf(const char* key, int fallback) {
  const Json::Value& v = zelo::sim::World()["md_sync_speed"][key];
  return v.isInt() ? v.asInt() : fallback;
}

}  // namespace

// Returns 1 when sb was filled, 0 when the partition is unknown or has no superblock, and -1 on
// null arguments. On 0 the caller finds sb all zero, since it is cleared before the lookup.
int RAIDSBGet(const char* partition, _tag_raid_sb_* sb) {
  SIM_ENTER(-1);
  if (!partition || !sb) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  std::memset(sb, 0, sizeof(*sb));
  const Json::Value* record = PartitionOf(partition);
  if (!record) return 0;
  const Json::Value& left = (*record)["sb"];
  // A superblock kept on the partition record wins over the live array that the record names.
  if (left.isObject()) {
    CopyField(sb->uuid, TextOf(left, "uuid"));
    CopyField(sb->hostname, TextOf(left, "hostname"));
    sb->role = left["role"].isInt() ? left["role"].asInt() : 0;
    return 1;
  }
  return FillFromArray(partition, TextOf(*record, "array"), sb) ? 1 : 0;
}

int ZELORaidConfigGetSection(const char* section, QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!section || !hash) return -1;
  return QLIBCFileGetSection(kRaidSettingFile, section, hash);
}

// Writes the settings file only; the limits that the getters below report come from the world's
// "md_sync_speed" and stay as they are.
int ZELORaidDefaultResyncSpeedSet() {
  SIM_ENTER(-1);
  // The smart pointer frees the hash on every way out, after the section has been written from it.
  std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)> hash(QLIBCHashAlloc(8), QLIBCHashFree);
  if (!hash) return -1;
  QLIBCHashSet(hash.get(), "resync_speed_option", "resync_slower");
  QLIBCHashSet(hash.get(), "max_resync_speed", "600000");
  QLIBCHashSet(hash.get(), "min_resync_speed", "10000");
  return QLIBCFileSetSection(kRaidSettingFile, "ResyncSpeed", hash.get());
}

int RAIDGlobalSyncSpeedMinGet() {
  SIM_ENTER(-1);
  return SpeedOf("min", kKernelSpeedMin);
}

int RAIDGlobalSyncSpeedMaxGet() {
  SIM_ENTER(-1);
  return SpeedOf("max", kKernelSpeedMax);
}

// A negative speed is refused and 0 is accepted. A "held_max" from ZELORAIDResyncSpeedMinimize is
// left alone, so a later ZELORAIDResyncSpeedUpdate replaces the value set here.
int RAIDGlobalSyncSpeedMaxSet(int speed) {
  SIM_ENTER(-1);
  if (speed < 0) return -1;
  zelo::sim::MutateWorld([&](Json::Value& w) { w["md_sync_speed"]["max"] = speed; });
  return 0;
}

// Slows resync by lowering the upper limit to the lower one, until ZELORAIDResyncSpeedUpdate
// restores it. With limits 1000 and 200000, "max" becomes 1000 and "held_max" keeps 200000.
int ZELORAIDResyncSpeedMinimize() {
  SIM_ENTER(-1);
  zelo::sim::MutateWorld([](Json::Value& w) {
    Json::Value& speed = w["md_sync_speed"];
    // Must come before "max" is overwritten, and only when nothing is held yet: a second call
    // would otherwise save the lowered limit and lose the real one.
    if (!speed.isMember("held_max")) speed["held_max"] = SpeedOf("max", kKernelSpeedMax);
    speed["max"] = SpeedOf("min", kKernelSpeedMin);
  });
  return 0;
}

int ZELORAIDResyncSpeedUpdate() {
  SIM_ENTER(-1);
  zelo::sim::MutateWorld([](Json::Value& w) {
    Json::Value& speed = w["md_sync_speed"];
    // Nothing is held back, so the current limit stays.
    if (!speed.isMember("held_max")) return;
    speed["max"] = speed["held_max"];
    // Dropping the held value lets the next ZELORAIDResyncSpeedMinimize save the limit afresh.
    speed.removeMember("held_max");
  });
  return 0;
}
