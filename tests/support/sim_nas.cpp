#include "support/sim_nas.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "zelo/json_ext.h"
#include "zelo/sim.h"

namespace zelo::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdleMark = "ZELO_TEST_IDLE=1";

// An IdleProcess: the test binary run again with the mark in its environment waits here,
// before main, until a signal ends it.
[[maybe_unused]] const bool gIdleProcess = [] {
  const char* mark = std::getenv("ZELO_TEST_IDLE");
  if (mark && std::strcmp(mark, "1") == 0) {
    for (;;) pause();
  }
  return false;
}();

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

std::string DriveName(int index) {
  std::string name = "sd";
  if (index >= 26) name += static_cast<char>('a' + index / 26 - 1);
  name += static_cast<char>('a' + index % 26);
  return name;
}

Json::Value Member(const std::string& drive, int slot, int partition) {
  Json::Value m;
  m["dev"] = "/dev/" + drive + std::to_string(partition);
  m["slot"] = slot;
  m["state"] = RAID_DISK_NORMAL;
  return m;
}

unsigned long long ArraySize(_tag_raid_type_ level, int drives, unsigned long long partSize) {
  switch (level) {
    case RAID_TYPE_1: return partSize;
    case RAID_TYPE_5: return partSize * static_cast<unsigned long long>(drives - 1);
    case RAID_TYPE_6: return partSize * static_cast<unsigned long long>(drives - 2);
    case RAID_TYPE_10: return partSize * static_cast<unsigned long long>(drives / 2);
    default: return partSize * static_cast<unsigned long long>(drives);
  }
}

}  // namespace

SimNas::SimNas() {
  const char* old = getenv("ZELO_ROOT");
  hadRoot_ = old != nullptr;
  if (old) oldRoot_ = old;
  std::string tmpl = (fs::temp_directory_path() / "zelo-nas-XXXXXX").string();
  root_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  setenv("ZELO_ROOT", root_.c_str(), 1);
  for (const char* dir : {"/.platform", "/etc", "/etc.defaults", "/run/zelostorage/disks", "/run/space", "/tmp",
                          "/var/lib/space", "/usr/zelo/etc", "/usr/zelo/etc.defaults", "/usr/zelo/bin"}) {
    fs::create_directories(root_ + dir);
  }
  Json::Value base = BaseWorld();
  sim::MutateWorld([&](Json::Value& w) { w = base; });
}

SimNas::~SimNas() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
  if (hadRoot_) {
    setenv("ZELO_ROOT", oldRoot_.c_str(), 1);
  } else {
    unsetenv("ZELO_ROOT");
  }
}

void SimNas::WriteFile(const std::string& systemPath, const std::string& text) const {
  fs::create_directories(fs::path(Path(systemPath)).parent_path());
  std::ofstream(Path(systemPath), std::ios::trunc) << text;
}

std::string SimNas::ReadFile(const std::string& systemPath) const { return ReadWhole(Path(systemPath)); }

bool SimNas::Exists(const std::string& systemPath) const { return fs::exists(Path(systemPath)); }

Json::Value SimNas::World() const { return sim::World(); }
void SimNas::Mutate(const std::function<void(Json::Value&)>& fn) const { sim::MutateWorld(fn); }

std::string SimNas::NewUuid() {
  char text[40];
  ++uuidCounter_;
  std::snprintf(text, sizeof(text), "5a1e%04x-0000-4000-8000-%012x", uuidCounter_, uuidCounter_);
  return text;
}

std::string SimNas::NextArrayName() {
  // md0 and md1 are the system arrays; data arrays start at md2.
  int highest = 1;
  const Json::Value world = World();  // a copy: iterating a member of the temporary would dangle
  for (const Json::Value& a : world["arrays"]) highest = std::max(highest, std::stoi(a["name"].asString().substr(2)));
  return "md" + std::to_string(highest + 1);
}

std::string SimNas::AddDrive(const DriveSpec& spec) {
  std::string name;
  Mutate([&](Json::Value& w) {
    int index = static_cast<int>(w["drives"].size());
    name = DriveName(index);
    Json::Value d;
    d["name"] = name;
    d["slot"] = index + 1;
    d["unit"] = spec.unit;
    d["serial"] = "SIM" + std::to_string(1000 + index);
    d["model"] = spec.model;
    d["size"] = static_cast<Json::UInt64>(spec.size);
    d["sector"] = 512;
    d["ssd"] = spec.ssd;
    d["state"] = "normal";
    d["smart"] = "normal";
    d["temperature"] = 31;
    d["partitions"] = Json::Value(Json::arrayValue);
    w["drives"].append(d);
  });
  return name;
}

std::vector<std::string> SimNas::AddDrives(int count, const DriveSpec& spec) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(AddDrive(spec));
  return names;
}

BuiltSpace SimNas::AddPool(const PoolSpec& spec) {
  BuiltSpace built;
  DriveSpec driveSpec;
  driveSpec.size = spec.driveSize;
  built.drives = spec.useDrives.empty() ? AddDrives(spec.drives, driveSpec) : spec.useDrives;
  built.uuid = NewUuid();
  std::string array = NextArrayName();
  built.arrays.push_back(array);
  std::string arrayUuid = NewUuid();
  std::vector<std::string> lvUuids;
  for (int v = 0; v < spec.volumes; ++v) lvUuids.push_back(NewUuid());
  Mutate([&](Json::Value& w) {
    int poolNumber = 1;
    for (const Json::Value& s : w["spaces"]) poolNumber += (s["ref_type"].asUInt() & (SPACE_REF_STORAGE_POOL)) ? 1 : 0;
    int volumeNumber = static_cast<int>(w["volumes"].size()) + 1;
    unsigned long long partSize = spec.driveSize - 8ULL * 1024 * 1024 * 1024;  // system and swap partitions
    Json::Value a;
    a["name"] = array;
    a["uuid"] = arrayUuid;
    a["level"] = spec.level;
    a["designed"] = static_cast<int>(built.drives.size());
    a["status"] = 1;
    a["members"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < built.drives.size(); ++i) {
      a["members"].append(Member(built.drives[i], static_cast<int>(i), 5));
      for (Json::Value& d : w["drives"]) {
        if (d["name"].asString() != built.drives[i]) continue;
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
    pool["container"] = SPACE_CTN_CROSS;
    pool["arrays"].append(array);
    pool["vg"]["name"] = vg;
    pool["vg"]["used"] = 0;
    pool["vg"]["lvs"] = Json::Value(Json::arrayValue);
    unsigned long long volumeSize = spec.volumes > 0 ? poolSize / static_cast<unsigned long long>(spec.volumes) : 0;
    for (int v = 0; v < spec.volumes; ++v, ++volumeNumber) {
      std::string mount = "/volume" + std::to_string(volumeNumber);
      std::string lv = built.path + "/volume_" + std::to_string(volumeNumber);
      Json::Value lvRecord;
      lvRecord["path"] = lv;
      lvRecord["type"] = LVM_LV_VOLUME;
      pool["vg"]["lvs"].append(lvRecord);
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
      vol["container"] = SPACE_CTN_CROSS;
      vol["arrays"].append(array);
      Json::Value mounted;
      mounted["path"] = mount;
      mounted["device"] = lv;
      mounted["fs"] = "btrfs";
      mounted["size"] = static_cast<Json::UInt64>(volumeSize);
      mounted["used"] = 0;
      w["volumes"].append(mounted);
      built.volumes.push_back(mount);
      w["spaces"].append(vol);
    }
    // The pool comes before its volumes, as the platform lists them.
    Json::Value spaces(Json::arrayValue);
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
  spec.level = RAID_TYPE_1;
  spec.volumes = 1;
  return AddPool(spec);
}

BuiltSpace SimNas::AddArraySpace(PoolSpec spec, _space_reference_type_ refType, const std::string& namePrefix) {
  spec.devType = SPACE_DEV_RAID;
  spec.volumes = 0;
  BuiltSpace built = AddPool(spec);
  // An unused RAID array or an SSD cache is a space of its own on the md device, with no
  // volume group and no pool reuse id.
  std::string md = "/dev/" + built.arrays[0];
  Mutate([&](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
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
  spec.driveSize = ssd.size;
  spec.level = level;
  return AddArraySpace(spec, SPACE_REF_SSD_CACHE, "SSD Cache ");
}

std::string SimNas::AddIscsiLun(const BuiltSpace& pool) {
  std::string uuid = NewUuid();
  std::string lunPath;
  Mutate([&](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() != pool.path || !s["vg"].isObject()) continue;
      lunPath = pool.path + "/iscsi_" + std::to_string(s["vg"]["lvs"].size());
      Json::Value lv;
      lv["path"] = lunPath;
      lv["type"] = LVM_LV_ISCSI;
      s["vg"]["lvs"].append(lv);
    }
    Json::Value lun;
    lun["path"] = lunPath;
    lun["ref_path"] = lunPath;
    lun["pool_path"] = pool.path;
    lun["uuid"] = uuid;
    lun["name"] = "LUN " + uuid.substr(0, 8);
    lun["ref_type"] = SPACE_REF_ISCSI;
    lun["dev_type"] = SPACE_DEV_ZQV;
    lun["state"] = 1;
    lun["size"] = 1073741824;
    lun["arrays"] = Json::Value(Json::arrayValue);
    for (const auto& a : pool.arrays) lun["arrays"].append(a);
    w["spaces"].append(lun);
  });
  return lunPath;
}

void SimNas::SetSpace(const std::string& path, const Json::Value& fields) {
  Mutate([&](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() != path) continue;
      for (const auto& key : fields.getMemberNames()) s[key] = fields[key];
    }
  });
}

void SimNas::FailCall(const std::string& call, int nth, int error) {
  Mutate([&](Json::Value& w) {
    Json::Value f;
    f["call"] = call;
    f["nth"] = nth;
    f["error"] = error;
    w["faults"].append(f);
  });
}

void SimNas::FailEvery(const std::string& call, int error) {
  Mutate([&](Json::Value& w) {
    Json::Value f;
    f["call"] = call;
    f["every"] = true;
    f["error"] = error;
    w["faults"].append(f);
  });
}

void SimNas::ExitAt(const std::string& call, int nth, int status) {
  Mutate([&](Json::Value& w) {
    Json::Value f;
    f["call"] = call;
    f["nth"] = nth;
    f["exit"] = status;
    w["faults"].append(f);
  });
}

void SimNas::ClearFaults() {
  Mutate([](Json::Value& w) { w["faults"] = Json::Value(Json::arrayValue); });
}

namespace {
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

TextList MakeTextList(const std::vector<std::string>& texts) {
  QLIBSZLIST* list = QLIBCSzListAlloc(static_cast<int>(texts.size()) + 1);
  for (const auto& text : texts) QLIBCSzListPush(&list, text.c_str());
  return TextList(list, &QLIBCSzListFree);
}

IdleProcess::IdleProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env{kIdleMark};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extraEnv) replaced = replaced || extra.rfind(key, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    execve("/proc/self/exe", args.data(), envp.data());
    _exit(127);
  }
  std::string expected;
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
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SimNas::ClearLogs() const { std::remove((root_ + "/.platform/syslog.jsonl").c_str()); }

}  // namespace zelo::test
