#pragma once
// Helpers the stand-in's families share to read and change the world's records.
#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

namespace zelo::sim {

// Counts records walked or built (RecordsWalked of zelo/sim.h).
void CountWalked(size_t records);
// While one lives, records walked are not counted: what builds an index (a platform's memory,
// built once per loaded world) is not what a lookup through it costs.
class UncountedWalks {
 public:
  UncountedWalks();
  ~UncountedWalks();
  UncountedWalks(const UncountedWalks&) = delete;
  UncountedWalks& operator=(const UncountedWalks&) = delete;
};
// A list of the world about to be walked whole, counted as walked: `for (auto& s : Walked(w["spaces"]))`.
inline const Json::Value& Walked(const Json::Value& items) {
  CountWalked(items.size());
  return items;
}

// The number a text of digits stands for; -1 for any other text or one longer than 6 digits.
int SmallNumber(const std::string& digits);

// The first element of world[key] (an array of objects) whose member field is the text value;
// null pointer when none. On the loaded snapshot (World() outside MutateWorld) an index of
// world[key] by field, built at the first lookup, answers; the mutable form scans.
const Json::Value* FindIn(const Json::Value& world, const char* key, const char* field, const std::string& value);
Json::Value* FindIn(Json::Value& world, const char* key, const char* field, const std::string& value);
// Every such element, in world order.
std::vector<const Json::Value*> FindAllIn(const Json::Value& world, const char* key, const char* field,
                                          const std::string& value);
// The texts an element is looked up by (keysOf appends them; none, one or more).
using KeyTexts = std::vector<std::string>;
using KeysOf = void (*)(const Json::Value& item, KeyTexts& texts);
// Every element of world[key] that keysOf gives the text value, in world order, as FindAllIn
// finds them: on the loaded snapshot an index named indexName (one name per keysOf) answers.
std::vector<const Json::Value*> FindAllKeyedIn(const Json::Value& world, const char* key, const char* indexName,
                                               KeysOf keysOf, const std::string& value);

// Which loaded snapshot world is: a number that changes whenever World()'s document is
// replaced or changed; 0 for any other document and while a MutateWorld runs.
unsigned long SnapshotSerial(const Json::Value& world);

// A drive's partition record: its number, its use and, when known, its size in bytes.
Json::Value PartitionRecord(int number, const char* use, unsigned long long size);

// Files beside the world that answers are derived from: the build files (zelo/buildfile.h) and
// the volumes' cached file-system facts (zelo/volume_facts.h).
enum class SideFiles { kBuildFiles, kFsCache };
constexpr int kSideFileKinds = 2;
// Which state of those files this process sees, for what is derived from them: it changes
// whenever a process of the root writes or removes one, and with the root. Unknown (known
// false) when the shared count cannot be kept: nothing may be kept for it then.
struct ChangeMark {
  unsigned long mapping = 0;  // 0: unknown
  uint64_t count = 0;
  bool known() const { return mapping != 0; }
  bool operator==(const ChangeMark&) const = default;
};
ChangeMark SideFilesMark(SideFiles files);
// Counts a change of those files, made once the change is in place.
void CountSideFilesChange(SideFiles files);

// World is the loaded snapshot and the space its own record of its path (not a copy of one, nor
// a later record of the same path): what is kept for it may go by its address.
bool IsOwnSpaceRecord(const Json::Value& world, const Json::Value& space);

// What was derived from the loaded snapshot's own elements and the build files, kept while
// neither changed: a real platform keeps its records in memory, where the stand-in derives
// them from the world's JSON.
template <typename Value>
class SnapshotMemo {
 public:
  using Kept = std::unordered_map<const Json::Value*, Value>;
  // The values kept for world's elements, emptied first when the snapshot or the build files
  // changed; null when world is not the loaded snapshot or the build files' state is unknown.
  Kept* For(const Json::Value& world) {
    const unsigned long serial = SnapshotSerial(world);
    const ChangeMark buildFiles = SideFilesMark(SideFiles::kBuildFiles);
    if (serial == 0 || !buildFiles.known()) return nullptr;
    if (serial != serial_ || !(buildFiles == buildFiles_)) {
      kept_.clear();
      serial_ = serial;
      buildFiles_ = buildFiles;
    }
    return &kept_;
  }
  // The value kept for the element of world, derived (derive()) at its first use; derived anew
  // when nothing may be kept.
  template <typename Derive>
  Value Of(const Json::Value& world, const Json::Value& element, Derive derive) {
    Kept* kept = For(world);
    if (!kept) return derive();
    auto found = kept->find(&element);
    if (found == kept->end()) found = kept->emplace(&element, derive()).first;
    return found->second;
  }

 private:
  unsigned long serial_ = 0;
  ChangeMark buildFiles_;
  Kept kept_;
};

// Runs fn on the world as its file holds it now, while no other process can change it (a
// shared world lock): on the loaded snapshot when that is still current (true), else on the
// file read anew (false; the snapshot itself is left as it is). Inside a MutateWorld, fn gets
// the world being changed (false). fn must not change the world itself.
bool WithCurrentWorld(const std::function<void(const Json::Value&)>& fn);

// Key arguments for SIM_ENTER_ARGS: the texts of a list; the space path of a space record.
Json::Value TextsOf(const QLIBSZLIST* list);
const char* SpacePathOf(const _space_info_* space);

// "/dev/sda5" -> "sda", "sda" -> "sda", "/dev/nvme0n1p3" -> "nvme0n1".
std::string DriveNameOf(const std::string& devicePath);
// The device path of a drive's partition: "sda" 5 "/dev/sda5", "nvme0n1" 3 "/dev/nvme0n1p3".
std::string PartitionDeviceOf(const std::string& drive, int number);

// True when an md array of the space record has a member on the drive (a name or device path).
bool HasMemberOnDrive(const _space_info_* space, const std::string& drive);

// Copies text into a fixed field, truncated and always terminated.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  std::strncpy(field, text.c_str(), N - 1);
  field[N - 1] = '\0';
}

// A RAID record (with its members) of one world array; FreeRaidRecords frees a whole list.
_tag_raid_info_* BuildRaidRecord(const Json::Value& array);
void FreeRaidRecords(_tag_raid_info_* raid);

// The reuse id (above 0) of the pool whose space record has this path, or -1 when there is
// none ("reuse_id" of the record).
int PoolReuseIdOf(const std::string& poolPath);

// Replaces the file (a real path) whole: "<path>.tmp.<pid>" made afresh (a link at that name is
// not followed), written, renamed over it; what dead writers left beside it is removed first.
// No fsync: the simulation's files do not outlive the machine. False when not replaced.
bool ReplaceFileWhole(const std::string& path, const std::string& text);

// The resource manager's hold on ids (the kinds of ZELOStgCoreResourceRelease): a live record
// holds its ids, and so does the record of a space, array or volume whose drives left the unit
// ("offline_spaces", "stopped_arrays", "offline_volumes"), until a release of that kind gives
// them back ("released" of the record). A pool that is missing keeps its pool id, group path,
// array names and volume paths, so that it can still be reassembled or removed.
bool HoldsIds(const Json::Value& record, int kind);
// Marks the ids of that kind and key given back on the out-of-unit records that hold them.
void ReleaseHeldIds(Json::Value& world, int kind, const std::string& key, const std::string& extra);

// The paths ZELOStgCoreResourceAcquire reserved, by kind (1 volume mount paths, 4 RAID paths, 5
// pool paths): the world key of their list, null for a kind that reserves no path.
const char* ReservationsKey(int kind);
bool IsReserved(const Json::Value& world, int kind, const std::string& path);
// The highest number n of the reserved paths of kind that are prefix followed by n; 0 when none.
int HighestReserved(const Json::Value& world, int kind, const std::string& prefix);
// The reservation of path ends (a release gave it back, or it was never made).
void DropReservation(Json::Value& world, int kind, const std::string& path);

}  // namespace zelo::sim
