// Volume configurations, file-system UUIDs on disk and mounted file-system facts.
#include "zelo/volume_conf.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::FindIn;
using zelo::sim::World;

namespace {

// Tests the type before converting, because jsoncpp throws when asked for an unsigned value from a
// negative number or a text. Such values, and missing fields, count as 0.
unsigned long long Bytes(const Json::Value& v) { return v.isUInt64() ? v.asUInt64() : 0; }

// The match is exact and case-sensitive; any name outside the table, the empty one included, gives
// FS_TYPE_UNKNOWN.
int FsTypeOf(const std::string& name) {
  static const std::pair<const char*, int> kTypes[] = {{"ext3", FS_TYPE_EXT3}, {"ext4", FS_TYPE_EXT4}, {"btrfs", FS_TYPE_BTRFS}};
  for (const auto& [text, type] : kTypes) {
    if (name == text) return type;
  }
  return FS_TYPE_UNKNOWN;
}

// A drive, or a partition of one, can carry a file system of its own, with no md superblock
// and no volume of this unit: the world drive's or partition's "fs" {"uuid"}. "" when none.
std::string OwnFileSystemOf(const std::string& device) {
  const Json::Value& world = World();  // the loaded snapshot, not a copy: its indices answer
  const Json::Value* drive = FindIn(world, "drives", "name", zelo::sim::DriveNameOf(device));
  if (!drive) return "";
  // The path of the whole drive selects the drive record itself, anything longer a partition
  // record. For a drive named sda, "/dev/sda" reads the drive's own fs and "/dev/sda1" asks
  // PartitionRecord.
  const Json::Value* partition = device == "/dev/" + (*drive)["name"].asString() ? drive : zelo::sim::PartitionRecord(world, device);
  return partition ? (*partition)["fs"]["uuid"].asString() : "";
}

}  // namespace

// Searches in order: volumes, then offline volumes, then a file system the drive or partition
// carries itself. The first volume found for the device decides, even when it is offline.
int ZELOStgCoreFSUuidGetFromDisk(const char* device, char* buf, int size) {
  SIM_ENTER(-1);
  if (!device || !buf || size <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = FindIn(World(), "volumes", "device", device);
  if (!volume) volume = FindIn(World(), "offline_volumes", "device", device);
  // A volume record without a text fs_uuid is treated like no volume at all, and the device's own
  // file system is asked instead.
  std::string uuid = volume && (*volume)["fs_uuid"].isString() ? (*volume)["fs_uuid"].asString() : OwnFileSystemOf(device);
  if (uuid.empty()) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // The text is cut to size - 1 characters and the call still returns 0, so a 36-character UUID
  // needs a buffer of 37.
  std::snprintf(buf, static_cast<size_t>(size), "%s", uuid.c_str());
  return 0;
}

// A null or empty fsUuid removes every configuration of the device; otherwise the UUID must match
// as well. Finding nothing to remove still counts as success and still records the event.
int ZELOVolumeConfRemove(const char* device, const char* fsUuid) {
  SIM_ENTER(-1);
  if (!device || !device[0]) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (FindIn(World(), "volumes", "device", device)) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);  // mounted
  const std::string dev = device;
  const std::string uuid = fsUuid ? fsUuid : "";
  zelo::sim::MutateWorld([&](Json::Value& w) {
    if (!w.isMember("volume_confs")) return;
    // The entries to keep are gathered in a new array that replaces the old one, so nothing is
    // erased from the array being walked.
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& conf : w["volume_confs"]) {
      const bool match = conf["device"].asString() == dev && (uuid.empty() || conf["fs_uuid"].asString() == uuid);
      if (!match) kept.append(conf);
    }
    w["volume_confs"] = kept;
  });
  Json::Value event;
  event["kind"] = "volume_conf_remove";
  event["device"] = dev;
  // Keeps the two ways of giving no UUID apart in the event: a null pointer becomes JSON null, an
  // empty string stays an empty string.
  event["fs_uuid"] = fsUuid ? Json::Value(fsUuid) : Json::Value();
  zelo::sim::RecordEvent(event);
  return 0;
}

// Returns 1, not 0, on success. The record belongs to the caller, who hands it to FSInfoFree; on
// failure *info is not written.
int FSInfoGet(const char* path, FS_INFO** info) {
  SIM_ENTER(-1);
  if (!path || !info) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The facts come from the mounted file system: an unmounted volume has none to give.
  const Json::Value* volume = FindIn(World(), "volumes", "path", path);
  if (!volume || !zelo::sim::IsMounted(*volume)) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // calloc zeroes the fields that are not set below, and it ties the record to std::free, which
  // FSInfoFree uses.
  auto* record = static_cast<FS_INFO*>(std::calloc(1, sizeof(FS_INFO)));
  if (!record) return zelo::sim::Fail(QLIBC_ERR_IO);
  const unsigned long long total = Bytes((*volume)["size"]);
  const unsigned long long used = Bytes((*volume)["used"]);
  record->total_bytes = total;
  // Clamped because the subtraction is unsigned: a used value at or above the total gives 0
  // instead of wrapping to a huge number.
  record->free_bytes = used < total ? total - used : 0;
  // Read-only is 2 and writable is 1, so the field has to be compared with a value; a plain truth
  // test passes for both.
  record->writable = (*volume)["read_only"].asBool() ? 2 : 1;
  record->fs_type = FsTypeOf((*volume)["fs"].asString());
  constexpr unsigned long long kDefaultInodes = 1048576;
  record->total_inodes = (*volume)["inodes"].isUInt64() ? (*volume)["inodes"].asUInt64() : kDefaultInodes;
  // Without a stored count, one inode is taken as used per MiB of data. 10 GiB used gives 10240
  // inodes, which leaves 1038336 of the default 1048576 free.
  const unsigned long long usedInodes = used >> 20;
  record->free_inodes = (*volume)["free_inodes"].isUInt64()
                            ? (*volume)["free_inodes"].asUInt64()
                            : (usedInodes < record->total_inodes ? record->total_inodes - usedInodes : 0);
  zelo::sim::CopyField(record->mount_path, path);
  *info = record;
  return 1;
}

void FSInfoFree(FS_INFO* info) { std::free(info); }
