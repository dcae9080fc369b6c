/*
 * Builds spaces on the simulated NAS, swaps a member drive for a blank one, and follows the
 * programs started meanwhile. Those are known only through the NAS's "spawn" events, which supply
 * argument vectors and process ids; whether a process still runs is read from /proc, since it is
 * no child to wait for here.
 */
#include "support/sim_autorepair.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "missing_space/missing_space.h"

namespace zelo::test {

namespace fs = std::filesystem;

BuiltSpace AddMultiRaidPool(SimNas& nas, int drives) {
  PoolSpec spec;
  spec.drives = drives;
  spec.devType = SPACE_DEV_MULTI_RAID;
  return nas.AddPool(spec);
}

BuiltSpace AddServingSsdCache(SimNas& nas) {
  nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, "/volume1", 1);
  return cache;
}

void InstallWebApi(const SimNas& nas, const std::string& program) {
  const fs::path target = nas.Path("/usr/zelo/bin/zelowebapi");
  fs::create_directories(target.parent_path());
  fs::copy_file(program, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

int BayOf(const SimNas& nas, const std::string& drive) {
  const Json::Value world = nas.World();
  for (const Json::Value& d : world["drives"]) {
    if (d["name"].asString() == drive) return d["slot"].asInt();
  }
  return -1;
}

std::string SwapForBlank(const SimNas& nas, const std::string& drive, const zelo::sim::BlankDrive& spec) {
  using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
  // The bay is looked up before the pull, while the drive is still listed under its name.
  const int bay = BayOf(nas, drive);
  MissingSpace::DoUpdateAll();
  zelo::sim::PullDrive(0, bay);
  MissingSpace::DoUpdateAll();
  const std::string name = zelo::sim::InsertBlankDrive(0, bay, spec);
  // An empty name stays empty, so a failed insert never looks like the path "/dev/".
  return name.empty() ? name : "/dev/" + name;
}

std::vector<Json::Value> SpawnedArgv(const SimNas& nas) {
  std::vector<Json::Value> argv;
  for (const Json::Value& event : nas.Events("spawn")) argv.push_back(event["argv"]);
  return argv;
}

std::vector<int> SpawnedPids(const SimNas& nas) {
  std::vector<int> pids;
  for (const Json::Value& event : nas.Events("spawn")) pids.push_back(event["program_pid"].asInt());
  return pids;
}

namespace {
// Gone, or ended and waiting for its parent (init) to reap it.
bool Ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  // The name in parentheses may itself hold spaces or ')', hence the search for the last one: in
  // "812 (zelowebapi) Z 1" the state letter sits two past it.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}
}  // namespace

void StopSpawned(const SimNas& nas) {
  for (int pid : SpawnedPids(nas)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // The name check spares an unrelated process that has since been given the same id.
    if (std::getline(comm, name) && name == "zelowebapi" && !Ended(pid)) kill(pid, SIGKILL);
  }
}

bool WaitSpawnedEnded(const SimNas& nas, int seconds) {
  return WaitUntil(
      [&] {
        // The events are read anew on each check, so programs started during the wait count too.
        for (int pid : SpawnedPids(nas)) {
          if (!Ended(pid)) return false;
        }
        return true;
      },
      seconds);
}

}  // namespace zelo::test
