// Partition numbers and where partitions lie on their drives.
#include <cstdio>
#include <string>

#include "raid/superblock.h"
#include "raid/world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/disk.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

namespace {

// Bytes per sector; it turns the byte counts of BytesOf into sectors. The two constants after it
// are already in sectors.
constexpr unsigned long long kSector = 512;
constexpr unsigned long long kDataStart = 0x900000;
constexpr unsigned long long kHybridReserve = 0x3EE0;

// Start sector for a partition whose record has no "start". Number 1 begins at 0x800, which is 1
// MiB in 512-byte sectors; every number above 3 shares the start 0x903EE0.
unsigned long long DefaultStart(int number) {
  switch (number) {
    case 1: return 0x800;
    case 2: return 0x400800;
    case 3: return kDataStart;
    default: return kDataStart + kHybridReserve;
  }
}

// A partition without a "size": a data partition takes its drive less the 8 GiB of system and swap
// partitions, which take 4 GiB each.
unsigned long long BytesOf(const Json::Value& drive, const Json::Value& partition) {
  constexpr unsigned long long kSystemPart = 4ULL << 30;
  if (partition["size"].isUInt64()) return partition["size"].asUInt64();
  if (partition["number"].asInt() < 3) return kSystemPart;
  const unsigned long long whole = drive["size"].isUInt64() ? drive["size"].asUInt64() : 0;
  // Comparing before subtracting keeps the unsigned result from wrapping. A 10 GiB drive leaves 2
  // GiB, while one of 8 GiB or less, or of unknown size, gives 0.
  return whole > 2 * kSystemPart ? whole - 2 * kSystemPart : 0;
}

}  // namespace

// Delivers the number twice, as text in buf and as the return value. A null path is treated like
// one without a valid number.
int ZELODiskPartitionNumGet(const char* path, char* buf, int size) {
  SIM_ENTER(-1);
  const int number = path ? zelo::sim::PartitionNumberOf(path) : -1;
  if (number < 0 || !buf || size <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  // snprintf returns the length it needed without the terminator, so a result equal to size
  // already means lost digits: "12" needs a size of 3.
  if (std::snprintf(buf, static_cast<size_t>(size), "%d", number) >= size) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  return number;
}

// Returns 1 when the partition is found and 0 when the drive is known but has no such partition;
// bad arguments and unknown drives go through Fail. Both outputs are in sectors and are written
// only when 1 is returned.
int ZELOStgCorePartitionStartSizeGet(const char* drive, int number, unsigned long long* start,
                                     unsigned long long* size) {
  SIM_ENTER(-1);
  const std::string name = drive ? zelo::sim::WholeDriveName(drive) : "";
  if (name.empty() || number < 1 || !start || !size) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "drives", "name", name);
  if (!record) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // The two outputs fall back independently, so a record may give its start and leave the size to
  // be derived. A system partition without any size becomes 4 GiB / 512 = 8388608 sectors.
  for (const Json::Value& p : (*record)["partitions"]) {
    if (!p["number"].isInt() || p["number"].asInt() != number) continue;
    *start = p["start"].isUInt64() ? p["start"].asUInt64() : DefaultStart(number);
    *size = p["size_sectors"].isUInt64() ? p["size_sectors"].asUInt64() : BytesOf(*record, p) / kSector;
    return 1;
  }
  QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
  return 0;
}
