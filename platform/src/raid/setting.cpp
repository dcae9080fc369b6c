// md superblocks, the RAID settings file and the md driver's resync speed limits.
#include <cstring>
#include <memory>
#include <string>

#include "raid/superblock.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

namespace {

constexpr const char* kRaidSettingFile = "/usr/zelo/etc/raid_setting.conf";
constexpr int kKernelSpeedMin = 1000;
constexpr int kKernelSpeedMax = 200000;

// A limit that is missing or not an integer in the world reads as the fallback.
int SpeedOf(const char* key, int fallback) {
  const Json::Value& v = zelo::sim::World()["md_sync_speed"][key];
  return v.isInt() ? v.asInt() : fallback;
}

}  // namespace

// Returns 1 when a superblock was found, 0 when there is none and -1 for null arguments.
int RAIDSBGet(const char* partition, _tag_raid_sb_* sb) {
  SIM_ENTER(-1);
  if (!partition || !sb) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  return zelo::sim::SuperblockOf(partition, *sb) ? 1 : 0;
}

int ZELORaidConfigGetSection(const char* section, QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!section || !hash) return -1;
  return QLIBCFileGetSection(kRaidSettingFile, section, hash);
}

// Writes the defaults to the "ResyncSpeed" section of the settings file only; the limits kept in
// the world don't change. The hash is freed on every way out.
int ZELORaidDefaultResyncSpeedSet() {
  SIM_ENTER(-1);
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

int RAIDGlobalSyncSpeedMaxSet(int speed) {
  SIM_ENTER(-1);
  if (speed < 0) return -1;
  zelo::sim::MutateWorld([&](Json::Value& w) { w["md_sync_speed"]["max"] = speed; });
  return 0;
}

// Slows resyncs by lowering the maximum to the minimum, and keeps the old maximum for
// ZELORAIDResyncSpeedUpdate to put back.
int ZELORAIDResyncSpeedMinimize() {
  SIM_ENTER(-1);
  zelo::sim::MutateWorld([](Json::Value& w) {
    Json::Value& speed = w["md_sync_speed"];
    // Saved only if nothing is held yet. With a maximum of 200000 and a minimum of 1000, the first
    // call holds 200000; without this test a second call would hold 1000 and the real limit would
    // be lost.
    if (!speed.isMember("held_max")) speed["held_max"] = SpeedOf("max", kKernelSpeedMax);
    speed["max"] = SpeedOf("min", kKernelSpeedMin);
  });
  return 0;
}

int ZELORAIDResyncSpeedUpdate() {
  SIM_ENTER(-1);
  zelo::sim::MutateWorld([](Json::Value& w) {
    Json::Value& speed = w["md_sync_speed"];
    // Nothing held means nothing was lowered, so the current maximum stays. Otherwise the held
    // value is put back and removed, which lets the next ZELORAIDResyncSpeedMinimize save afresh.
    if (!speed.isMember("held_max")) return;
    speed["max"] = speed["held_max"];
    speed.removeMember("held_max");
  });
  return 0;
}
