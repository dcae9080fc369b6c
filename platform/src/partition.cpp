/*
 * Answers partition queries from the world's "unit" and "drives" records and translates between
 * device paths and partition numbers. The enumerations walk drives and their partitions, build a
 * device path from each drive name and number, and push it onto a string list. The path calls work
 * the other way: they check the "/dev/" prefix, then cut off the drive's name to see what remains.
 * No state is kept between calls, so each answer reflects the world at that moment.
 */
#include "zelo/partition.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

namespace {

// rfind from position 0 is a prefix test. The last condition refuses a bare "/dev/", so there is
// at least one character after the prefix for PartitionSuffix to work on.
bool IsDevicePath(const char* path) { return path && std::string(path).rfind("/dev/", 0) == 0 && path[5] != '\0'; }

// What follows the drive's name in a device path ("5" of "/dev/sda5", "p3" of nvme0n1p3).
std::string PartitionSuffix(const std::string& path) {
  // The 5 is the length of "/dev/". Callers check IsDevicePath first, since substr throws when its
  // start lies beyond the end of the string.
  return path.substr(5 + zelo::sim::DriveNameOf(path).size());
}

}  // namespace

// A unit without "partition_layout" reports 8.
int PartitionLayoutGet(int* version) {
  SIM_ENTER(-1);
  if (!version) return -1;
  *version = zelo::sim::World()["unit"].get("partition_layout", 8).asInt();
  return 0;
}

namespace {

// Gives a bit to test against a selector mask. A missing or unknown use gives 0, which matches no
// selector, so such partitions are never listed by PartitionZeloLayoutEnum.
int UseKind(const Json::Value& partition) {
  const Json::Value& use = partition["use"];
  if (!use.isString()) return 0;
  static const std::pair<const char*, int> kKinds[] = {{"system", PARTITION_USE_SYSTEM},
                                                       {"swap", PARTITION_USE_SWAP},
                                                       {"reserved", PARTITION_USE_RESERVED},
                                                       {"cache", PARTITION_USE_CACHE},
                                                       {"md", PARTITION_USE_DATA}};
  for (const auto& [name, kind] : kKinds) {
    if (use.asString() == name) return kind;
  }
  return 0;
}

}  // namespace

// Allocates the list itself and hands it to the caller, overwriting the old pointer without
// freeing it. The selector is a mask, so PARTITION_USE_SYSTEM | PARTITION_USE_SWAP lists both
// uses. If a push fails, the list is freed and the pointer set to null, leaving the caller nothing
// to release.
int PartitionZeloLayoutEnum(int selector, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!list) return -1;
  *list = QLIBCSzListAlloc(16);
  if (!*list) return -1;
  for (const Json::Value& drive : zelo::sim::World()["drives"]) {
    if (!drive["name"].isString()) continue;
    for (const Json::Value& p : drive["partitions"]) {
      if (!(UseKind(p) & selector) || !p["number"].isInt()) continue;
      std::string device = zelo::sim::PartitionDeviceOf(drive["name"].asString(), p["number"].asInt());
      if (QLIBCSzListPush(list, device.c_str()) < 0) {
        QLIBCSzListFree(*list);
        *list = nullptr;
        return -1;
      }
    }
  }
  return QLIBCSzListCount(*list);
}

// Unlike PartitionZeloLayoutEnum, this appends to a list the caller has already allocated, and the
// result counts just the paths added here. After a failed push the earlier paths stay in the list,
// which still belongs to the caller.
int PartitionPathEnum(int /*flags*/, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!list || !*list) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  int count = 0;
  for (const Json::Value& drive : zelo::sim::World()["drives"]) {
    for (const Json::Value& part : drive["partitions"]) {
      const std::string path = zelo::sim::PartitionDeviceOf(drive["name"].asString(), part["number"].asInt());
      if (QLIBCSzListPush(list, path.c_str()) < 0) return -1;
      ++count;
    }
  }
  return count;
}

// A whole drive gives 0 and a malformed suffix gives -1. For "/dev/nvme0n1p3" the suffix "p3"
// loses its "p" and gives 3.
int ZELOStorageDiskPartitionNumGet(const char* path) {
  SIM_ENTER(-1);
  if (!IsDevicePath(path)) return -1;
  std::string suffix = PartitionSuffix(path);
  if (!suffix.empty() && suffix[0] == 'p') suffix.erase(0, 1);
  if (suffix.empty()) return 0;
  // Six digits at most keep the value at or below 999999, so std::stoi cannot overflow and throw.
  if (suffix.size() > 6) return -1;
  for (char c : suffix) {
    // isdigit is undefined for negative values, which a plain char may hold, hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  }
  return std::stoi(suffix);
}

// The drive has to be in the world, but the partition is not looked up, so a path is produced even
// for a number that the drive has no record of.
int ZELODiskDevicePartitionPathGet(const char* drivePath, int number, char* buf, int size) {
  SIM_ENTER(-1);
  if (!IsDevicePath(drivePath) || number <= 0 || !buf || size <= 0) return -1;
  const std::string path = drivePath;
  if (!PartitionSuffix(path).empty()) return -1;  // not a whole drive
  const std::string name = zelo::sim::DriveNameOf(path);
  if (!zelo::sim::FindIn(zelo::sim::World(), "drives", "name", name)) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "%s", zelo::sim::PartitionDeviceOf(name, number).c_str());
  return 0;
}
