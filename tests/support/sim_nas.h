#pragma once
// SimNas: a fresh simulated NAS for one test. It makes a system root in a temporary
// directory, points ZELO_ROOT at it, lays out the base world, offers builders for drives and
// spaces, the fault table, and readers for the events and the captured log lines. The root
// is removed when the object goes away, or, when its process dies without that, once the
// last process of the test that could use it is gone.
#include <json/json.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

namespace zelo::test {

struct DriveSpec {
  unsigned long long size = 4000787030016ULL;  // 4 TB
  std::string model = "SIM-HDD";
  bool ssd = false;
  int unit = 0;  // 0 the unit itself, 1.. expansion units
  std::string name;  // the kernel name ("nvme0n1"); empty for the next "sd" name
  int slot = 0;      // the bay or the drive's number in its slot; 0 for the next bay
  int port = -1;     // the port type (zelo/disk.h); -1 for the platform's default
  int pciSlot = -1;  // 0 an M.2 slot of the board, N a card in PCIe slot N; -1 neither
};

// What a space builder laid out, by the names the world uses.
struct BuiltSpace {
  std::string path;                  // space path
  std::string uuid;
  std::vector<std::string> drives;   // drive names ("sda")
  std::vector<std::string> arrays;   // md names ("md2")
  std::vector<std::string> volumes;  // mount paths of the volumes ("/volume1")
  std::vector<std::string> luns;     // space paths of the iSCSI LUNs
};

struct PoolSpec {
  int drives = 4;
  _space_dev_type_ devType = SPACE_DEV_ZQV;
  _tag_raid_type_ level = RAID_TYPE_5;
  int volumes = 1;
  unsigned long long driveSize = 4000787030016ULL;
  std::vector<std::string> useDrives;  // existing drives to build on instead of new ones
};

// A platform string list of the texts, freed with the platform's call when the holder goes.
using TextList = std::unique_ptr<QLIBSZLIST, void (*)(QLIBSZLIST*)>;
TextList MakeTextList(const std::vector<std::string>& texts);
// The device paths ("/dev/sde") of drive names, as a platform string list.
TextList MakeDriveList(const std::vector<std::string>& names);

// The platform's record of the space with this space path (null when there is none), freed
// with the platform's call when the holder goes.
using SpaceInfoHolder = std::unique_ptr<_space_info_, void (*)(_space_info_*)>;
SpaceInfoHolder PlatformSpace(const std::string& path);

// One entry of the fault table (what each field does: zelo/sim.h).
struct Fault {
  std::string call;                  // a stand-in function's name, or "*" for every call
  int nth = 1;                       // which of the (matching) calls, from 1; 0 for every one
  Json::Value args = Json::Value();  // only the calls whose key arguments include these
  bool after = false;                // once the call's effect is done
  int error = QLIBC_ERR_IO;          // the platform error the call fails with
  int exit = -1;                     // the status the process ends with instead; -1 for none
};

struct LogLine {
  int priority;
  std::string message;
};

// A forked child that takes something (a lock, a debounce slot) and holds it until Release():
// then it runs release and exits, 0 when release succeeded.
class ChildHolder {
 public:
  ChildHolder(const std::function<bool()>& take, const std::function<bool()>& release);
  ~ChildHolder();
  ChildHolder(const ChildHolder&) = delete;
  ChildHolder& operator=(const ChildHolder&) = delete;
  bool Took() const { return took_; }
  // The child's exit status (-1 when it did not exit).
  int Release();

 private:
  int pid_ = -1;
  int toChild_ = -1;
  bool took_ = false;
};

class SimNas {
 public:
  SimNas();
  ~SimNas();
  SimNas(const SimNas&) = delete;
  SimNas& operator=(const SimNas&) = delete;

  const std::string& Root() const { return root_; }
  // The real path of a system path under this root.
  std::string Path(const std::string& systemPath) const { return root_ + systemPath; }
  void WriteFile(const std::string& systemPath, const std::string& text) const;
  std::string ReadFile(const std::string& systemPath) const;
  bool Exists(const std::string& systemPath) const;

  Json::Value World() const;
  void Mutate(const std::function<void(Json::Value&)>& fn) const;

  // Builders.
  std::string AddDrive(const DriveSpec& spec = DriveSpec());
  std::vector<std::string> AddDrives(int count, const DriveSpec& spec = DriveSpec());
  BuiltSpace AddPool(const PoolSpec& spec);
  BuiltSpace AddHybridPool(int drives, int volumes = 1);
  BuiltSpace AddRaidPool(int drives, _tag_raid_type_ level, int volumes = 1);
  BuiltSpace AddBasicSpace();
  BuiltSpace AddUnusedRaid(int drives, _tag_raid_type_ level);
  BuiltSpace AddSsdCache(int drives, _tag_raid_type_ level = RAID_TYPE_1);
  std::string AddIscsiLun(const BuiltSpace& pool);  // the LUN's space path
  // An SSD-cache configuration: the cache serves the volume mounted at volume in a write mode
  // (FlashCacheWriteType: 1 write-back, 0 and 2 read caches).
  void AttachSsdCache(const BuiltSpace& cache, const std::string& volume, int mode);
  // The arrays' members take size bytes of every drive, so the arrays can grow into the rest.
  void SetMemberPartitionSize(unsigned long long size);
  // Drives out of and back into their bays, by drive name (see zelo/sim_bays.h). Pulling every
  // drive of a pool stops its arrays and takes it offline; it comes back with
  // AssembleReturnedArrays once its drives are in again.
  void PullDrive(const std::string& drive);
  void InsertDrive(const std::string& drive);
  // Every drive of a space, in its order.
  void PullDrives(const BuiltSpace& space);
  void InsertDrives(const BuiltSpace& space);
  int AssembleReturnedArrays();
  // Moves a drive to bay slot of the unit, where the kernel names it anew; its arrays know its
  // partitions by the new name. The new name.
  std::string MoveDrive(const std::string& drive, int slot);
  // Sets fields of the world's space record whose space path is path.
  void SetSpace(const std::string& path, const Json::Value& fields);
  // Sets the state of the member dev ("/dev/sdb5") of the md array name ("md2").
  void SetMemberState(const std::string& array, const std::string& dev, int state);
  // md marks the first count members of each array of the space (by space path) faulty, as
  // after read errors: one more than the level tolerates crashes the array.
  void FailMembers(const std::string& spacePath, int count);
  // Configures the drive ("sde") as a standby hot spare of the pools (space paths).
  void AddHotSpare(const std::string& drive, const std::vector<std::string>& pools);
  // The world record of the md array name, null when there is none.
  Json::Value Array(const std::string& name) const;
  // What the unit is made of (drives, arrays, spaces, volumes, hot spares), to compare the unit
  // before and after a refused operation.
  Json::Value UnitState() const;

  // Fault table.
  void AddFault(const Fault& fault);
  void FailCall(const std::string& call, int nth, int error);
  void FailEvery(const std::string& call, int error);
  void ExitAt(const std::string& call, int nth, int status = 9);
  void ClearFaults();

  // Readers.
  std::vector<Json::Value> Events(const std::string& kind = "") const;
  std::vector<LogLine> Logs() const;
  bool LogContains(const std::string& text) const;
  void ClearLogs() const;
  // The stand-in calls traced so far ({"pid", "call", "args"}), in order; calls are traced
  // while ZELO_PLATFORM_TRACE is "1".
  std::vector<Json::Value> Calls() const;

 private:
  BuiltSpace AddArraySpace(PoolSpec spec, _space_reference_type_ refType, const std::string& namePrefix);
  std::string NewUuid();
  std::string NextArrayName();

  std::string root_;
  int reaper_ = -1;  // its closing tells the root's reaper that nothing is left to remove
  std::string oldRoot_;
  bool hadRoot_ = false;
  int uuidCounter_ = 0;
};

// A live process of the NAS whose argument vector the test chooses (a drive reader "/bin/zelodd
// /dev/sdb", a file-system maker): the test binary itself, run again under that vector, which
// waits before main until it is stopped. Its process name is "exe". extraEnv entries
// ("KEY=value") are added to its environment, or replace the test's own. The destructor stops
// and reaps it.
class IdleProcess {
 public:
  explicit IdleProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
  ~IdleProcess();
  IdleProcess(const IdleProcess&) = delete;
  IdleProcess& operator=(const IdleProcess&) = delete;
  pid_t Pid() const { return pid_; }
  // True while it runs (a process that ended is reaped here).
  bool Running();

 private:
  pid_t pid_ = -1;
};

// Polls done every 10 ms of real time until it is true, at most seconds long; its last answer.
bool WaitUntil(const std::function<bool()>& done, int seconds = 30);

}  // namespace zelo::test
