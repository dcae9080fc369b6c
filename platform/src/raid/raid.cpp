// md arrays by their device, from the world's "arrays".
#include <cstdio>
#include <string>

#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

namespace {

// Only paths that begin with "/dev/" are looked up: "/dev/md2" searches for "md2", while a plain
// "md2" gives null.
const Json::Value* ArrayOn(const char* mdPath) {
  if (!mdPath || std::string(mdPath).rfind("/dev/", 0) != 0) return nullptr;
  return zelo::sim::FindIn(zelo::sim::World(), "arrays", "name", std::string(mdPath + 5));
}

}  // namespace

// A missing array is not an error: it gives 0 and a null record. With 1, the record is the
// caller's to free with RAIDInfoFree.
int RAIDInfoGet(const char* mdPath, _tag_raid_info_** record) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath});
  if (!mdPath || !record) return -1;
  *record = nullptr;
  const Json::Value* array = ArrayOn(mdPath);
  if (!array) return 0;
  *record = zelo::sim::BuildRaidRecord(*array);
  return 1;
}

void RAIDInfoFree(_tag_raid_info_* record) { zelo::sim::FreeRaidRecords(record); }

int RAIDUUIDGet(const char* mdPath, char* buf, int size) {
  SIM_ENTER(-1);
  if (!buf || size <= 0) return -1;
  const Json::Value* array = ArrayOn(mdPath);
  if (!array) return -1;
  const std::string uuid = (*array)["uuid"].isString() ? (*array)["uuid"].asString() : std::string();
  std::snprintf(buf, static_cast<size_t>(size), "%s", uuid.c_str());
  // Returns the length actually written, without the ending null: a 35-character UUID in a buffer
  // of 10 gives 9.
  return static_cast<int>(uuid.size() < static_cast<size_t>(size) ? uuid.size() : static_cast<size_t>(size - 1));
}

// Gives the level's redundant disks, capped by maxDegradeFlush: RAID 1 with 3 members gives 2, or
// 1 under a cap of 1. An unknown level or fewer than one member gives -1.
int RAIDParityDiskCount(int level, int members, unsigned int maxDegradeFlush) {
  SIM_ENTER(-1);
  if (members < 1) return -1;
  int parity = -1;
  switch (level) {
    case RAID_TYPE_0:
    case RAID_TYPE_LINEAR: parity = 0; break;
    case RAID_TYPE_1: parity = members - 1; break;
    case RAID_TYPE_5:
    case RAID_TYPE_10: parity = 1; break;
    case RAID_TYPE_6:
    case RAID_TYPE_K6: parity = 2; break;
    default: return -1;
  }
  return static_cast<unsigned int>(parity) < maxDegradeFlush ? parity : static_cast<int>(maxDegradeFlush);
}
