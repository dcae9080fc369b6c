/*
 * Keeps a simulated NAS as one JSON world document under a temporary root that ZELO_ROOT names.
 * The builders and setters change that document through Mutate, AddPool being the base for the
 * pool, unused-array and SSD-cache builders, and return the names later calls take. The log
 * readers parse JSON lines found under .platform in the same root. A separate reaper process
 * removes the root when the test dies without running destructors, so the root has to exist and
 * ZELO_ROOT has to be set before the first world is written. ChildHolder and IdleProcess add real
 * processes for tests about locks and running programs.
 */
#include "support/sim_nas.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "zelo/hotspare.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sim_bays.h"
#include "zelo/sim_states.h"

namespace zelo::test {

namespace fs = std::filesystem;

namespace {

// Name and value must stay in step with the check in gIdleProcess below; if they differ, the child
// that IdleProcess starts would run the tests instead of waiting.
constexpr const char* kIdleMark = "ZELO_TEST_IDLE=1";

// An IdleProcess: the test binary run again with the mark in its environment waits here,
// before main, until a signal ends it.
[[maybe_unused]] const bool gIdleProcess = [] {
  const char* mark = std::getenv("ZELO_TEST_IDLE");
  if (mark && std::strcmp(mark, "1") == 0) {
    // pause returns after a signal that a handler caught, so the loop goes back to waiting; a
    // signal whose action is to terminate ends the process.
    for (;;) pause();
  }
  return false;
}();

// Reads to end-of-file instead of asking for a size, which suits /proc files that report size 0. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Json::Value BaseWorld() {
  Json::Value w(Json::objectValue);
  w["version"] = 1;
  w["unit"]["model"] = "sim";
  w["unit"]["bays"] = 8;
  w["unit"]["boot_step"] = 4;
  w["unit"]["ha"]["running"] = false;
  w["support"]["support_raid"] = 1;
  w["support"]["support_ebox"] = 1;
  for (const char* key : {"drives", "arrays", "spaces", "volumes", "faults"}) w[key] = Json::Value(Json::arrayValue);
  return w;
}

// The kernel's names: sda .. sdz, sdaa .. sdzz, sdaaa ...
std::string DriveName(int index) {
  // Counts in base 26 without a zero digit, which is why 1 is taken off before each step. Index 25
  // gives n = 26, so 'z' and stop: sdz. Index 26 gives n = 27, so 'a', then n = 1 and another 'a':
  // sdaa.
  std::string letters;
  for (int n = index + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
  return "sd" + letters;
}

Json::Value Member(const std::string& drive, int slot, int partition) {
  Json::Value m;
  m["dev"] = "/dev/" + drive + std::to_string(partition);
  m["slot"] = slot;
  m["state"] = RAID_DISK_NORMAL;
  return m;
}

// Usable bytes of the array: with four drives RAID 5 gives three partitions, RAID 6 two and RAID
// 10 two, while RAID 1 gives one whatever the count. The default sums all drives. RAID 5 needs at
// least one drive and RAID 6 two, or the subtraction goes negative before the cast to unsigned.
unsigned long long ArraySize(_tag_raid_type_ level, int drives, unsigned long long partSize) {
  switch (level) {
    case RAID_TYPE_1: return partSize;
    case RAID_TYPE_5: return partSize * static_cast<unsigned long long>(drives - 1);
    case RAID_TYPE_6: return partSize * static_cast<unsigned long long>(drives - 2);
    case RAID_TYPE_10: return partSize * static_cast<unsigned long long>(drives / 2);
    default: return partSize * static_cast<unsigned long long>(drives);
  }
}

// The reaper's whole life: it holds nothing of the test open (a held output pipe would keep
// the test running for its runner, a held lock file the lock), waits until every process
// holding the write end of its pipe has closed it or died, and removes the root.
[[noreturn]] void ReapWhenReleased(int in, const std::string& root) {
  in = fcntl(in, F_DUPFD, 3);
  // The pipe end was first copied to descriptor 3 or above, so laying /dev/null over 0 to 2 cannot
  // overwrite it.
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  // With the pipe at exactly 3, everything from 4 up can be closed in one call. That includes the
  // write end inherited through fork: while the reaper held it, its own read would never reach
  // end-of-file.
  if (in != 3) dup2(in, 3);
  close_range(4, ~0U, 0);
  char byte = 0;
  // read blocks until the last write end is closed and then returns 0. Bytes that arrive are
  // dropped and an interrupted read is repeated; another error ends the wait and the root is
  // removed right away.
  for (ssize_t got; (got = read(3, &byte, 1)) != 0;) {
    if (got < 0 && errno != EINTR) break;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  // exit would run the atexit handlers and flush the stdio buffers that fork copied from the test;
  // _exit leaves both alone.
  _exit(0);
}

// A test process that dies without its destructors (killed by a signal or its runner's
// timeout, ended by the fault table or a stop point, aborted by a sanitizer) would leave its
// root in /tmp. A reaper process per root removes it once no process of the test holds the
// returned write end any more: forked children inherit it, so a root outlives none of the
// processes that may still use it. The reaper sits in a session of its own, out of reach of
// a signal to the test's process group, and is nobody's child to wait for. -1 when it could
// not be started.
int StartRootReaper(const std::string& root) {
  int fds[2];
  // Close-on-exec takes the write end away from programs the test execs, so the root waits for the
  // test and its plain forks, not for an executed program that lives on.
  if (root.empty() || pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    // The middle process opens the new session, forks the reaper into it and exits at once. The
    // reaper thus loses its parent, and the waitpid below returns quickly and leaves no zombie.
    setsid();
    if (fork() == 0) ReapWhenReleased(fds[0], root);
    _exit(0);
  }
  close(fds[0]);
  if (middle < 0) {
    close(fds[1]);
    return -1;
  }
  waitpid(middle, nullptr, 0);
  return fds[1];
}

}  // namespace

// The child answers over one pipe and waits on the other. The constructor blocks until the answer
// is in, so Took() is settled when it returns. The child waits, and later runs release, even when
// take returned false, so release must cope with nothing having been taken.
ChildHolder::ChildHolder(const std::function<bool()>& take, const std::function<bool()>& release) {
  int down[2], up[2];
  // With pid_ still -1 and took_ false, the object counts as holding nothing and Release returns
  // -1.
  if (pipe(down) != 0) return;
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // The child gives up its copy of the write end, since its read on this pipe could not see
    // end-of-file while it held one.
    close(down[1]);
    close(up[0]);
    char byte = take() ? 'y' : 'n';
    // End-of-file counts as the word to release: read then returns 0, which is not below 0. So the
    // child also lets go when the test dies and no copy of the write end is left. Status 2 marks a
    // broken pipe, as opposed to 1 for a release that returned false.
    if (write(up[1], &byte, 1) != 1 || read(down[0], &byte, 1) < 0) _exit(2);
    _exit(release() ? 0 : 1);
  }
  close(down[0]);
  close(up[1]);
  toChild_ = down[1];
  char byte = 0;
  // A child that dies before it answers closes the last write end, so read returns 0 and took_
  // stays false instead of the test hanging here.
  took_ = pid_ > 0 && read(up[0], &byte, 1) == 1 && byte == 'y';
  close(up[0]);
}

ChildHolder::~ChildHolder() { Release(); }

// Setting pid_ to -1 at the end makes a second call return -1 without touching the closed
// descriptor, so the destructor may follow an explicit Release.
int ChildHolder::Release() {
  if (pid_ <= 0) return -1;
  char byte = 'r';
  ssize_t sent = write(toChild_, &byte, 1);  // a child that is gone already needs no word
  (void)sent;
  close(toChild_);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SimNas::SimNas() {
  // The old value is copied before setenv below, which may invalidate the pointer getenv returned.
  // hadRoot_ tells an unset variable from one set to an empty text, so the destructor can restore
  // either.
  const char* old = getenv("ZELO_ROOT");
  hadRoot_ = old != nullptr;
  if (old) oldRoot_ = old;
  // mkdtemp writes the unique name into this buffer in place, so it has to be a modifiable string
  // of its own.
  std::string tmpl = (fs::temp_directory_path() / "zelo-nas-XXXXXX").string();
  root_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  reaper_ = StartRootReaper(root_);
  setenv("ZELO_ROOT", root_.c_str(), 1);
  for (const char* dir : {"/.platform", "/etc", "/etc.defaults", "/run/zelostorage/disks", "/run/space", "/tmp",
                          "/var/lib/space", "/usr/zelo/etc", "/usr/zelo/etc.defaults", "/usr/zelo/bin"}) {
    fs::create_directories(root_ + dir);
  }
  Json::Value base = BaseWorld();
  // The whole document is assigned, not merged, so nothing of what MutateWorld passed in remains.
  sim::MutateWorld([&](Json::Value& w) { w = base; });
}

SimNas::~SimNas() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
  if (reaper_ >= 0) close(reaper_);  // the reaper ends, finding nothing left
  // Puts back what the constructor found, so SimNas objects that overlap have to go in reverse
  // order of their construction.
  if (hadRoot_) {
    setenv("ZELO_ROOT", oldRoot_.c_str(), 1);
  } else {
    unsetenv("ZELO_ROOT");
  }
}

// systemPath needs its leading slash because Path merely joins the texts: "etc/x" would land next
// to the root, in a directory whose name ends in "etc". Parent directories are made and an
// existing file is replaced.
void SimNas::WriteFile(const std::string& systemPath, const std::string& text) const {
  fs::create_directories(fs::path(Path(systemPath)).parent_path());
  std::ofstream(Path(systemPath), std::ios::trunc) << text;
}

std::string SimNas::ReadFile(const std::string& systemPath) const { return ReadWhole(Path(systemPath)); }

bool SimNas::Exists(const std::string& systemPath) const { return fs::exists(Path(systemPath)); }

Json::Value SimNas::World() const { return sim::World(); }
void SimNas::Mutate(const std::function<void(Json::Value&)>& fn) const { sim::MutateWorld(fn); }

// The counter makes the uuids repeatable: the first is 5a1e0001-0000-4000-8000-000000000001. They
// are unique within one SimNas, while a second object starts from the same values again.
std::string SimNas::NewUuid() {
  char text[40];
  ++uuidCounter_;
  std::snprintf(text, sizeof(text), "5a1e%04x-0000-4000-8000-%012x", uuidCounter_, uuidCounter_);
  return text;
}

std::string SimNas::NextArrayName() {
  // md0 and md1 are the system arrays; data arrays start at md2.
  int highest = 1;
  for (const Json::Value& a : sim::World()["arrays"])
    highest = std::max(highest, std::stoi(a["name"].asString().substr(2)));
  return "md" + std::to_string(highest + 1);
}

std::string SimNas::AddDrive(const DriveSpec& spec) {
  std::string name;
  Mutate([&](Json::Value& w) {
    // Pulled drives keep their names and bays.
    int index = static_cast<int>(w["drives"].size() + (w.isMember("pulled_drives") ? w["pulled_drives"].size() : 0));
    // A drive with a name of its own still uses up an index: after sda and nvme0n1 the next
    // default name is sdc.
    name = spec.name.empty() ? DriveName(index) : spec.name;
    Json::Value d;
    d["name"] = name;
    // The default bay counts drives across all units. After four drives in the main unit, the
    // first one of an expansion unit gets bay 5 unless spec.slot says otherwise.
    d["slot"] = spec.slot > 0 ? spec.slot : index + 1;
    d["unit"] = spec.unit;
    // A negative port or PCI slot is left out of the record instead of being stored as -1.
    if (spec.port >= 0) d["port"] = spec.port;
    if (spec.pciSlot >= 0) d["pci_slot"] = spec.pciSlot;
    d["serial"] = "SIM" + std::to_string(1000 + index);
    d["model"] = spec.model;
    d["size"] = static_cast<Json::UInt64>(spec.size);
    d["sector"] = 512;
    d["ssd"] = spec.ssd;
    d["state"] = "normal";
    d["smart"] = "normal";
    d["temperature"] = 31;
    d["partitions"] = Json::Value(Json::arrayValue);
    d["cache"]["vendor"] = "SIMVENDOR";
    w["drives"].append(d);
  });
  return name;
}

// The same spec goes to AddDrive each time, so for a count above 1 its name and slot should stay
// unset, or the drives would share them.
std::vector<std::string> SimNas::AddDrives(int count, const DriveSpec& spec) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(AddDrive(spec));
  return names;
}

BuiltSpace SimNas::AddPool(const PoolSpec& spec) {
  BuiltSpace built;
  DriveSpec driveSpec;
  driveSpec.size = spec.driveSize;
  // With useDrives given, spec.drives is ignored. The sizes below still come from spec.driveSize
  // and not from the drives' records, so the caller has to set it to match.
  built.drives = spec.useDrives.empty() ? AddDrives(spec.drives, driveSpec) : spec.useDrives;
  // The order in which uuids are drawn decides their values: pool, array, volumes, file systems,
  // volume group. The first pool of a fresh unit with one volume takes counters 1 to 5, and a new
  // draw in between would shift those after it.
  built.uuid = NewUuid();
  std::string array = NextArrayName();
  built.arrays.push_back(array);
  std::string arrayUuid = NewUuid();
  std::vector<std::string> lvUuids, fsUuids;
  for (int v = 0; v < spec.volumes; ++v) lvUuids.push_back(NewUuid());
  for (int v = 0; v < spec.volumes; ++v) fsUuids.push_back(NewUuid());
  const std::string vgUuid = NewUuid();
  Mutate([&](Json::Value& w) {
    // A pool whose drives were pulled keeps its number, as the platform keeps its id.
    int poolNumber = 1;
    for (const char* list : {"spaces", "offline_spaces"}) {
      // ref_type is tested as a bit mask, and a list that is not there counts as empty. With one
      // pool online and one offline the new pool becomes number 3, with vg3 as its volume group.
      for (const Json::Value& s : w[list]) poolNumber += (s["ref_type"].asUInt() & (SPACE_REF_STORAGE_POOL)) ? 1 : 0;
    }
    // So do the volumes of such a pool: their mount paths stay theirs.
    int volumeNumber = static_cast<int>(w["volumes"].size() + w["offline_volumes"].size()) + 1;
    // The subtraction is unsigned, so driveSize has to be larger than these 8 GiB or the result
    // wraps to a huge number.
    unsigned long long partSize = spec.driveSize - 8ULL * 1024 * 1024 * 1024;  // system and swap partitions
    Json::Value a;
    a["name"] = array;
    a["uuid"] = arrayUuid;
    a["level"] = spec.level;
    a["designed"] = static_cast<int>(built.drives.size());
    a["status"] = 1;
    a["members"] = Json::Value(Json::arrayValue);
    bool onUnit = false, onExpansion = false;  // where the pool's drives sit, as its container says
    for (size_t i = 0; i < built.drives.size(); ++i) {
      // Partition 5 here and the "md" partition numbered 5 below describe the same thing and must
      // change together.
      a["members"].append(Member(built.drives[i], static_cast<int>(i), 5));
      for (Json::Value& d : w["drives"]) {
        if (d["name"].asString() != built.drives[i]) continue;
        (d["unit"].asInt() == 0 ? onUnit : onExpansion) = true;
        // Starts the partition list afresh, so a drive passed in useDrives keeps no partitions of
        // an earlier layout.
        d["partitions"] = Json::Value(Json::arrayValue);
        for (auto [number, use] : {std::pair{1, "system"}, std::pair{2, "swap"}, std::pair{5, "md"}}) {
          Json::Value p;
          p["number"] = number;
          p["use"] = use;
          if (number == 5) p["array"] = array;
          d["partitions"].append(p);
        }
      }
    }
    a["sync"]["action"] = "idle";
    a["sync"]["steps_left"] = 0;
    w["arrays"].append(a);

    // With the default spec each partition has 3992197095424 bytes, and RAID 5 over four drives
    // gives three of them: 11976591286272.
    unsigned long long poolSize = ArraySize(spec.level, static_cast<int>(built.drives.size()), partSize);
    std::string vg = "vg" + std::to_string(poolNumber);
    built.path = "/dev/" + vg;
    Json::Value pool;
    pool["path"] = built.path;
    pool["ref_path"] = built.path;
    pool["pool_path"] = built.path;
    pool["dev_path"] = "";
    pool["uuid"] = built.uuid;
    pool["name"] = "Storage Pool " + std::to_string(poolNumber);
    pool["ref_type"] = SPACE_REF_STORAGE_POOL;
    pool["dev_type"] = spec.devType;
    pool["state"] = 1;
    pool["reuse_id"] = poolNumber;
    pool["size"] = static_cast<Json::UInt64>(poolSize);
    // One drive in unit 0 and one in unit 1 make the pool SPACE_CTN_CROSS; drives in expansion
    // units alone make it SPACE_CTN_EBOX.
    const _space_container_type_ container = onUnit && onExpansion ? SPACE_CTN_CROSS
                                             : onExpansion           ? SPACE_CTN_EBOX
                                                                     : SPACE_CTN_INTERNAL;
    pool["container"] = container;
    pool["arrays"].append(array);
    pool["vg"]["name"] = vg;
    pool["vg"]["used"] = 0;
    pool["vg"]["uuid"] = vgUuid;
    pool["vg"]["pv_count"] = 1;
    pool["vg"]["lvs"] = Json::Value(Json::arrayValue);
    // The check keeps a pool without volumes from dividing by zero. The division rounds down, so
    // three volumes can leave up to two bytes of the pool unused.
    unsigned long long volumeSize = spec.volumes > 0 ? poolSize / static_cast<unsigned long long>(spec.volumes) : 0;
    for (int v = 0; v < spec.volumes; ++v, ++volumeNumber) {
      std::string mount = "/volume" + std::to_string(volumeNumber);
      std::string lv = built.path + "/volume_" + std::to_string(volumeNumber);
      Json::Value lvRecord;
      lvRecord["path"] = lv;
      lvRecord["type"] = LVM_LV_VOLUME;
      pool["vg"]["lvs"].append(lvRecord);
      // Grows with each volume, so used ends as the sum of the volume sizes and stays within the
      // pool's size.
      pool["vg"]["used"] = static_cast<Json::UInt64>(pool["vg"]["used"].asUInt64() + volumeSize);
      Json::Value vol;
      vol["path"] = lv;
      vol["ref_path"] = mount;
      vol["pool_path"] = built.path;
      vol["dev_path"] = "";
      vol["uuid"] = lvUuids[static_cast<size_t>(v)];
      vol["name"] = "Volume " + std::to_string(volumeNumber);
      vol["ref_type"] = SPACE_REF_VOLUME;
      vol["dev_type"] = spec.devType;
      vol["state"] = 1;
      vol["size"] = static_cast<Json::UInt64>(volumeSize);
      vol["container"] = container;
      vol["arrays"].append(array);
      Json::Value mounted;
      mounted["path"] = mount;
      mounted["device"] = lv;
      mounted["fs"] = "btrfs";
      mounted["size"] = static_cast<Json::UInt64>(volumeSize);
      mounted["used"] = 0;
      mounted["fs_uuid"] = fsUuids[static_cast<size_t>(v)];
      w["volumes"].append(mounted);
      built.volumes.push_back(mount);
      w["spaces"].append(vol);
    }
    // The pool comes before its volumes, as the platform lists them.
    Json::Value spaces(Json::arrayValue);
    // The loop above appended the new volumes while the pool record was still being filled, so the
    // list is rebuilt with the pool in front of them. With two older records and one new volume
    // the size is 3 and firstVolume 2, which gives old, old, pool, volume.
    size_t firstVolume = w["spaces"].size() - static_cast<size_t>(spec.volumes);
    for (Json::ArrayIndex i = 0; i < firstVolume; ++i) spaces.append(w["spaces"][i]);
    spaces.append(pool);
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(firstVolume); i < w["spaces"].size(); ++i)
      spaces.append(w["spaces"][i]);
    w["spaces"] = spaces;
  });
  return built;
}

BuiltSpace SimNas::AddHybridPool(int drives, int volumes) {
  PoolSpec spec;
  spec.drives = drives;
  spec.devType = SPACE_DEV_ZQV;
  // Three drives are the least for RAID 5 here; two, or a single one, get RAID 1.
  spec.level = drives >= 3 ? RAID_TYPE_5 : RAID_TYPE_1;
  spec.volumes = volumes;
  return AddPool(spec);
}

BuiltSpace SimNas::AddRaidPool(int drives, _tag_raid_type_ level, int volumes) {
  PoolSpec spec;
  spec.drives = drives;
  spec.devType = SPACE_DEV_RAID;
  spec.level = level;
  spec.volumes = volumes;
  return AddPool(spec);
}

BuiltSpace SimNas::AddBasicSpace() {
  PoolSpec spec;
  spec.drives = 1;
  spec.devType = SPACE_DEV_BASIC;
  // ArraySize gives a RAID 1 one partition whatever the drive count, so a one-drive array gets the
  // full size of its partition.
  spec.level = RAID_TYPE_1;
  spec.volumes = 1;
  return AddPool(spec);
}

BuiltSpace SimNas::AddArraySpace(PoolSpec spec, _space_reference_type_ refType, const std::string& namePrefix) {
  // spec is a copy, so these changes do not reach the caller. Without volumes AddPool adds a
  // single space record, and no volume is left pointing at the pool path that is replaced below.
  spec.devType = SPACE_DEV_RAID;
  spec.volumes = 0;
  BuiltSpace built = AddPool(spec);
  // An unused RAID array or an SSD cache is a space of its own on the md device, with no
  // volume group and no pool reuse id.
  std::string md = "/dev/" + built.arrays[0];
  Mutate([&](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
      // built.path still holds the volume-group path the record was created with, so it can be
      // changed to the md path only after this search.
      if (s["path"].asString() != built.path) continue;
      s["path"] = md;
      s["ref_path"] = md;
      s["pool_path"] = md;
      s["ref_type"] = refType;
      s["name"] = namePrefix + built.arrays[0];
      s.removeMember("vg");
      s.removeMember("reuse_id");
    }
  });
  built.path = md;
  return built;
}

BuiltSpace SimNas::AddUnusedRaid(int drives, _tag_raid_type_ level) {
  PoolSpec spec;
  spec.drives = drives;
  spec.level = level;
  return AddArraySpace(spec, SPACE_REF_UNUSED, "Unused RAID ");
}

BuiltSpace SimNas::AddSsdCache(int drives, _tag_raid_type_ level) {
  DriveSpec ssd;
  ssd.ssd = true;
  ssd.size = 480103981056ULL;
  ssd.model = "SIM-SSD";
  PoolSpec spec;
  spec.useDrives = AddDrives(drives, ssd);
  // AddPool computes the array from this size, so it has to equal that of the SSDs just added.
  spec.driveSize = ssd.size;
  spec.level = level;
  BuiltSpace built = AddArraySpace(spec, SPACE_REF_SSD_CACHE, "SSD Cache ");
  Mutate([&](Json::Value& w) {
    int caches = 0;
    // The new cache is already in the list and is counted too, so the first one gets cache_id 1.
    for (const Json::Value& s : w["spaces"]) caches += s["ref_type"].asUInt() == SPACE_REF_SSD_CACHE ? 1 : 0;
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() != built.path) continue;
      s["cache_id"] = caches;
      s["drive_type"] = 1;  // a space of SSDs
    }
  });
  return built;
}

void SimNas::AttachSsdCache(const BuiltSpace& cache, const std::string& volume, int mode) {
  Mutate([&](Json::Value& w) {
    Json::Value config;
    // A world without a caches list reads as size 0, so the first configuration becomes cache_1,
    // and the append below creates the list.
    config["id"] = "cache_" + std::to_string(w["caches"].size() + 1);
    config["uuid"] = cache.uuid;
    config["ssd_path"] = cache.path;
    config["ssd_uuid"] = cache.uuid;
    config["ref_path"] = volume;
    for (const Json::Value& s : w["spaces"]) {
      // volume is compared with the mount path ("/volume1"), not the space path. Without a match
      // the configuration gets no space_uuid.
      if (s["ref_path"].asString() == volume) config["space_uuid"] = s["uuid"];
    }
    config["mode"] = mode;
    config["missing"] = 0;
    w["caches"].append(config);
  });
}

namespace {
// The unit and bay of a drive in world[key]; false when it is not there.
bool BayOf(const Json::Value& world, const char* key, const std::string& drive, int& unit, int& slot) {
  // Looking up a missing list in a const value gives null, which loops zero times, so
  // pulled_drives need not exist yet. unit and slot stay as they were when the drive is not found.
  for (const Json::Value& d : world[key]) {
    if (d["name"].asString() != drive) continue;
    unit = d["unit"].asInt();
    slot = d["slot"].asInt();
    return true;
  }
  return false;
}
}  // namespace

void SimNas::SetMemberPartitionSize(unsigned long long size) {
  Mutate([&](Json::Value& w) {
    for (Json::Value& drive : w["drives"]) {
      for (Json::Value& p : drive["partitions"]) {
        // Changes drives already partitioned and leaves the recorded array sizes alone. AddPool
        // writes partitions without a size, so this has to be called after the pools are built.
        if (p["use"].asString() == "md") p["size"] = static_cast<Json::UInt64>(size);
      }
    }
  });
}

void SimNas::PullDrive(const std::string& drive) {
  int unit = 0, slot = 0;
  // The simulator works by unit and bay, so the name is looked up first. A drive that is unknown
  // or already pulled is not in the list, and nothing happens.
  if (BayOf(World(), "drives", drive, unit, slot)) sim::PullDrive(unit, slot);
}

void SimNas::InsertDrive(const std::string& drive) {
  int unit = 0, slot = 0;
  if (BayOf(World(), "pulled_drives", drive, unit, slot)) sim::InsertDrive(unit, slot);
}

int SimNas::AssembleReturnedArrays() { return sim::AssembleReturnedArrays(); }

void SimNas::PullDrives(const BuiltSpace& space) {
  for (const std::string& drive : space.drives) PullDrive(drive);
}

void SimNas::InsertDrives(const BuiltSpace& space) {
  for (const std::string& drive : space.drives) InsertDrive(drive);
}

std::string SimNas::MoveDrive(const std::string& drive, int slot) {
  std::string renamed;
  Mutate([&](Json::Value& w) {
    renamed = DriveName(static_cast<int>(w["drives"].size() + (w.isMember("pulled_drives") ? w["pulled_drives"].size() : 0)));
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() != drive) continue;
      d["name"] = renamed;
      d["slot"] = slot;
    }
    const std::string from = "/dev/" + drive, to = "/dev/" + renamed;
    // Stopped arrays and pulled members are renamed as well, since they too refer to the drive by
    // its device name.
    for (const char* key : {"arrays", "stopped_arrays"}) {
      if (!w.isMember(key)) continue;
      for (Json::Value& a : w[key]) {
        for (const char* list : {"members", "pulled_members"}) {
          if (!a.isMember(list)) continue;
          for (Json::Value& m : a[list]) {
            const std::string dev = m["dev"].asString();
            // The digit check keeps longer drive names out. When sda becomes sdi, "/dev/sda5"
            // turns into "/dev/sdi5", while "/dev/sdaa5" has the same prefix but a letter after it
            // and stays.
            if (dev.rfind(from, 0) == 0 && dev.size() > from.size() && std::isdigit(static_cast<unsigned char>(dev[from.size()])))
              m["dev"] = to + dev.substr(from.size());
            if (dev == from) m["dev"] = to;
          }
        }
      }
    }
  });
  return renamed;
}

std::string SimNas::AddIscsiLun(const BuiltSpace& pool) { return sim::AddBlockLun(pool.path); }

void SimNas::SetSpace(const std::string& path, const Json::Value& fields) {
  Mutate([&](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() != path) continue;
      // Keys not in fields keep their values. A key that is given replaces its whole value, so a
      // nested object such as vg has to be passed complete.
      for (const auto& key : fields.getMemberNames()) s[key] = fields[key];
    }
  });
}

void SimNas::AddFault(const Fault& fault) {
  Json::Value entry;
  entry["call"] = fault.call;
  if (fault.nth > 0) {
    entry["nth"] = fault.nth;
  } else {
    entry["every"] = true;
  }
  if (!fault.args.isNull()) entry["args"] = fault.args;
  if (fault.after) entry["after"] = true;
  // An exit status takes the place of the error, so an entry carries one or the other. 0 is a
  // valid status, which is why the unset value is -1.
  if (fault.exit >= 0) {
    entry["exit"] = fault.exit;
  } else {
    entry["error"] = fault.error;
  }
  Mutate([&](Json::Value& w) { w["faults"].append(entry); });
}

void SimNas::SetMemberState(const std::string& array, const std::string& dev, int state) {
  Mutate([&](Json::Value& w) {
    for (Json::Value& a : w["arrays"]) {
      if (a["name"].asString() != array) continue;
      for (Json::Value& m : a["members"]) {
        // Sets the member's state alone; the array's own status and sync fields are not
        // recalculated.
        if (m["dev"].asString() == dev) m["state"] = state;
      }
    }
  });
}

void SimNas::FailMembers(const std::string& spacePath, int count) {
  Mutate([&](Json::Value& w) {
    for (const Json::Value& s : w["spaces"]) {
      if (s["path"].asString() != spacePath) continue;
      for (const Json::Value& name : s["arrays"]) {
        for (Json::Value& a : w["arrays"]) {
          if (a["name"] != name) continue;
          // count runs from the front of the member list and is not added to earlier failures:
          // calls with 1 and then 2 leave two failed members. A count above the member number
          // fails them all.
          for (Json::ArrayIndex i = 0; i < a["members"].size() && static_cast<int>(i) < count; ++i)
            a["members"][i]["state"] = RAID_DISK_FAILED;
        }
      }
    }
  });
}

void SimNas::AddHotSpare(const std::string& drive, const std::vector<std::string>& pools) {
  Mutate([&](Json::Value& w) {
    Json::Value spare;
    spare["drive"] = drive;
    // An explicit empty array, so a spare without pools is stored as an empty list and not as
    // null.
    spare["pools"] = Json::Value(Json::arrayValue);
    for (const auto& pool : pools) spare["pools"].append(pool);
    spare["state"] = HOTSPARE_STATE_STANDBY;
    w["hot_spares"].append(spare);
  });
}

Json::Value SimNas::UnitState() const {
  const Json::Value world = World();
  Json::Value unit(Json::objectValue);
  for (const char* key : {"drives", "arrays", "spaces", "volumes", "hot_spares"}) unit[key] = world[key];
  // As the world file holds it: a number compares by its kind, which a reload may change.
  Json::Value read;
  // jsoncpp holds a signed 1 and an unsigned 1 unequal, so a snapshot from memory and one from a
  // reloaded world could differ with the same numbers. Writing and parsing both times gives them
  // the same kinds. If parsing fails, the unconverted copy is returned.
  return fromString(read, toString(unit)) ? read : unit;
}

Json::Value SimNas::Array(const std::string& name) const {
  const Json::Value world = World();
  for (const Json::Value& a : world["arrays"]) {
    if (a["name"].asString() == name) return a;
  }
  return Json::Value();
}

void SimNas::FailCall(const std::string& call, int nth, int error) {
  AddFault({.call = call, .nth = nth, .error = error});
}

void SimNas::FailEvery(const std::string& call, int error) { AddFault({.call = call, .nth = 0, .error = error}); }

void SimNas::ExitAt(const std::string& call, int nth, int status) {
  AddFault({.call = call, .nth = nth, .exit = status});
}

void SimNas::ClearFaults() {
  Mutate([](Json::Value& w) { w["faults"] = Json::Value(Json::arrayValue); });
}

namespace {
// A line that does not parse is skipped, and a file that is not there gives an empty vector, so
// the readers work before anything was logged.
std::vector<Json::Value> ReadJsonLines(const std::string& path) {
  std::vector<Json::Value> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Json::Value v;
    if (fromString(v, line)) lines.push_back(v);
  }
  return lines;
}
}  // namespace

std::vector<Json::Value> SimNas::Events(const std::string& kind) const {
  std::vector<Json::Value> events;
  for (auto& e : ReadJsonLines(root_ + "/.platform/events.jsonl")) {
    if (kind.empty() || e["kind"].asString() == kind) events.push_back(e);
  }
  return events;
}

std::vector<LogLine> SimNas::Logs() const {
  std::vector<LogLine> logs;
  for (auto& l : ReadJsonLines(root_ + "/.platform/syslog.jsonl")) logs.push_back({l["prio"].asInt(), l["msg"].asString()});
  return logs;
}

bool SimNas::LogContains(const std::string& text) const {
  for (const auto& l : Logs()) {
    if (l.message.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<Json::Value> SimNas::Calls() const { return ReadJsonLines(root_ + "/.platform/calls.jsonl"); }

// list starts as null and the holder calls the free function just for a pointer that is set, so a
// lookup that finds nothing needs no handling of its own.
SpaceInfoHolder PlatformSpace(const std::string& path) {
  _space_info_* list = nullptr;
  ZELOSpaceInfoGet(path.c_str(), &list);
  return SpaceInfoHolder(list, &ZELOSpaceInfoFree);
}

TextList MakeDriveList(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const auto& name : names) paths.push_back("/dev/" + name);
  return MakeTextList(paths);
}

TextList MakeTextList(const std::vector<std::string>& texts) {
  // The extra entry keeps the requested capacity at 1 or more for an empty input. Pushing takes
  // the address of the pointer, so the holder is made from the value left after the last push.
  QLIBSZLIST* list = QLIBCSzListAlloc(static_cast<int>(texts.size()) + 1);
  for (const auto& text : texts) QLIBCSzListPush(&list, text.c_str());
  return TextList(list, &QLIBCSzListFree);
}

IdleProcess::IdleProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  // The mark comes first because getenv returns the first match, so it wins over an entry of the
  // same name inherited from the test.
  std::vector<std::string> env{kIdleMark};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The key keeps its equals sign so that whole names are compared: an extra "PATHS=x" does not
    // replace "PATH=".
    const std::string key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extraEnv) replaced = replaced || extra.rfind(key, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // These pointers lead into argv and env, which must not change from here until execve.
  // Everything is built before fork, so the child does no allocation, which could deadlock on a
  // lock another thread held.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Starts the running test binary whatever argv[0] says. The process under the chosen vector
    // never reaches main, because gIdleProcess stops it during static initialization.
    execve("/proc/self/exe", args.data(), envp.data());
    _exit(127);
  }
  std::string expected;
  // /proc lists the arguments with a NUL byte after each. Until execve has taken effect the child
  // still shows the test's own command line, so returning earlier would let a test search for a
  // process that is not visible yet.
  for (const std::string& a : argv) expected += a + '\0';
  const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
  WaitUntil([&] { return ReadWhole(cmdline) == expected; }, 10);  // it runs under its own vector
}

IdleProcess::~IdleProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool IdleProcess::Running() {
  if (pid_ <= 0) return false;
  // 0 means the child has not ended. Its pid, which reaps it, and an error both count as ended.
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  // Once reaped, the pid may be given to another process, which the destructor would otherwise
  // kill.
  pid_ = -1;
  return false;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    // One more call after the deadline, so a condition that came true during the last sleep still
    // counts. done therefore has to tolerate repeated calls, even with seconds at 0.
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Removes the file instead of emptying it; Logs reads a missing file as no lines. The recorded
// events and traced calls are kept.
void SimNas::ClearLogs() const { std::remove((root_ + "/.platform/syslog.jsonl").c_str()); }

}  // namespace zelo::test
