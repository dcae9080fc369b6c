// Drives of a pool of another unit slid into free bays (see sim_foreign.h).
#include "zelo/sim_foreign.h"

#include <cstdio>
#include <set>

#include "disk/drive_bay.h"
#include "raid/superblock.h"
#include "world/model.h"
#include "zelo/sim.h"

namespace zelo::sim {

namespace {

constexpr unsigned long long kHddSize = 4000787030016ULL;
constexpr unsigned long long kSsdSize = 480103981056ULL;

// A pulled drive still holds its bay, so no foreign drive is put where it may return. Only unit 0
// counts, as Drive places its drives there.
std::set<int> TakenBays(const Json::Value& world) {
  std::set<int> taken;
  for (const char* key : {"drives", "pulled_drives"}) {
    for (const Json::Value& d : world[key]) {
      if (d["unit"].asInt() == 0) taken.insert(d["slot"].asInt());
    }
  }
  return taken;
}

// A UUID no world record has: drawn from the count of foreign arrays laid out so far.
std::string ForeignUuid(Json::Value& world) {
  const int n = world["sim"]["foreign_arrays"].asInt() + 1;
  // The count is stored back in the world, so each call gives another UUID. The first is
  // "f0a10001-0000-4000-8000-000000019919".
  world["sim"]["foreign_arrays"] = n;
  char text[48];
  std::snprintf(text, sizeof(text), "f0a1%04x-0000-4000-8000-%012x", n, n * 104729);
  return text;
}

// The pool description that every inserted drive carries alike. It lists the UUIDs of all the
// arrays, so any one drive tells which arrays the pool needs.
Json::Value Block(const ForeignPoolSpec& spec, const std::vector<std::string>& uuids) {
  Json::Value block;
  block["lvm"] = spec.refType == 4 ? 1 : 0;
  block["pv_count"] = static_cast<int>(uuids.size());
  block["ref_type"] = spec.refType;
  block["space_path"] = spec.spacePath;
  block["desc"] = "";
  block["reuse_id"] = spec.reuseId;
  block["raid_group_limit"] = spec.raidGroupLimit;
  block["raid_uuids"] = Json::Value(Json::arrayValue);
  for (const std::string& u : uuids) block["raid_uuids"].append(u);
  block["caches"] = Json::Value(Json::arrayValue);
  for (const auto& [uuid, mode] : spec.caches) {
    Json::Value c;
    c["uuid"] = uuid;
    c["mode"] = mode;
    block["caches"].append(c);
  }
  return block;
}

Json::Value Drive(const std::string& name, int slot, const ForeignPoolSpec& spec, const std::string& serial) {
  Json::Value d;
  d["name"] = name;
  d["slot"] = slot;
  d["unit"] = 0;
  d["serial"] = serial;
  d["model"] = spec.ssd ? "OTHER-SSD" : "OTHER-HDD";
  d["size"] = static_cast<Json::UInt64>(spec.ssd ? kSsdSize : kHddSize);
  d["sector"] = 512;
  d["ssd"] = spec.ssd;
  d["state"] = "normal";
  d["smart"] = "normal";
  d["temperature"] = 30;
  d["cache"]["vendor"] = "OTHER";
  d["partitions"] = Json::Value(Json::arrayValue);
  d["partitions"].append(PartitionRecord(1, "system", 0));
  d["partitions"].append(PartitionRecord(2, "swap", 0));
  return d;
}

}  // namespace

// Returns the names, partitions and array UUIDs it created. The pool comes back empty, and the
// world unchanged, when there is no drive or array to make, or when a pool that is not hybrid asks
// for more than one array.
ForeignPool InsertForeignPool(const ForeignPoolSpec& spec) {
  ForeignPool pool;
  if (spec.drives < 1 || spec.arrays < 1 || (!spec.hybrid && spec.arrays != 1)) return pool;
  MutateWorld([&](Json::Value& w) {
    const std::set<int> taken = TakenBays(w);
    std::vector<int> free;
    // Takes the lowest free bays, counted from 1: with 1 and 3 taken, two drives go to 2 and 4.
    for (int slot = 1; static_cast<int>(free.size()) < spec.drives; ++slot) {
      if (!taken.count(slot)) free.push_back(slot);
    }
    // All UUIDs must exist before the block is built, as it names each of them.
    for (int a = 0; a < spec.arrays; ++a) pool.uuids.push_back(ForeignUuid(w));
    const Json::Value block = Block(spec, pool.uuids);
    // A hybrid pool with two arrays puts partitions 5 and 6 on each drive; any other pool has the
    // single partition 3.
    const int firstPartition = spec.hybrid ? 5 : 3;
    for (int i = 0; i < spec.drives; ++i) {
      const std::string name = FreeKernelName(w);
      // The four characters are the counter digits of the first UUID, so the first drive of the
      // first pool has the serial "FRGN00010".
      Json::Value d = Drive(name, free[static_cast<size_t>(i)], spec, "FRGN" + pool.uuids.front().substr(4, 4) +
                                                                            std::to_string(i));
      for (int a = 0; a < spec.arrays; ++a) {
        Json::Value p = PartitionRecord(firstPartition + a, "md", 0);
        p["sb"]["uuid"] = pool.uuids[static_cast<size_t>(a)];
        p["sb"]["hostname"] = spec.hostname;
        p["sb"]["role"] = i;
        p["sb"]["level"] = spec.level;
        // Absent drives count as designed members: three drives with one absent give 4, with roles
        // 0 to 2 present.
        p["sb"]["designed"] = spec.drives + spec.absent;
        // The name the array had on its former unit, counted from md2 whatever arrays this world
        // runs. No array record is made here.
        p["sb"]["md"] = "md" + std::to_string(2 + a);
        d["partitions"].append(p);
        pool.partitions.push_back(PartitionDeviceOf(name, firstPartition + a));
      }
      d["zelo_block"] = block;
      // Each drive must join the world before the next pass, so that FreeKernelName sees its name
      // as taken.
      w["drives"].append(d);
      pool.drives.push_back(name);
    }
  });
  return pool;
}

}  // namespace zelo::sim
