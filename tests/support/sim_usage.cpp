/*
 * Sets up Btrfs volumes for the usage tests and reads back what a run left behind. Volume,
 * accounting and UI data come from the simulated world, while the library's detached children are
 * looked for in the real /proc. A volume has to be prepared before the library lists its
 * subvolumes, since that step installs the lister.
 */
#include "support/sim_usage.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/run_tool.h"
#include "zelo/sim_usage.h"

namespace zelo::test {

void PrepareUsageVolume(const SimNas&, const std::string& volume) {
  const std::string lister = ToolPath("zelosimctl");
  ASSERT_TRUE(sim::MakeMountDirectory(volume)) << volume;
  // The + 1 keeps the slash: "/b/zelosimctl" gives "/b/zelosim_btrfs".
  ASSERT_TRUE(sim::InstallBtrfsProgram(lister.substr(0, lister.rfind('/') + 1) + "zelosim_btrfs"));
}

int AddSubvolume(const std::string& volume, const std::string& path, unsigned long long used) {
  const int id = sim::AddSubvolume(volume, path, used);
  EXPECT_GT(id, 0) << volume << " " << path;
  return id;
}

Json::Value Accounting(const SimNas& nas, const std::string& volume) { return nas.World()["usage_accounting"][volume]; }

void SetAccounting(const SimNas& nas, const std::string& volume, const Json::Value& fields) {
  nas.Mutate([&](Json::Value& w) {
    // Fields that are not named keep their values.
    for (const std::string& key : fields.getMemberNames()) w["usage_accounting"][volume][key] = fields[key];
  });
}

int SubvolumeType(const SimNas& nas, const std::string& volume, const std::string& path) {
  const Json::Value world = nas.World();
  for (const Json::Value& s : world["subvolumes"]) {
    // An entry without an integer type reads as -1, the same as no entry.
    if (s["volume"] == volume && s["path"] == path) return s["type"].isInt() ? s["type"].asInt() : -1;
  }
  return -1;
}

namespace {

std::string ProcFile(const std::string& pid, const char* name) {
  std::ifstream in("/proc/" + pid + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A live copy of this process (the same command line: a fork of it) that leads a session of
// its own and is not one of its own children.
bool IsDetachedCopy(const std::string& pid, const std::string& ownCommandLine) {
  // The program name may itself hold spaces or parentheses, so the fields are counted from the
  // last ')'. In "12 (a b) S 1 12 12" it is at 7 and the state at 9. A process that has gone gives
  // an empty text and is no match; a zombie counts as ended.
  const std::string stat = ProcFile(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return false;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  long parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  // A session leader's session id equals its own pid.
  return parent != getpid() && session == std::atol(pid.c_str()) && ProcFile(pid, "cmdline") == ownCommandLine;
}

bool DetachedChildrenLeft() {
  const std::string own = ProcFile(std::to_string(getpid()), "cmdline");
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::atol(pid.c_str()) == getpid()) continue;
    if (IsDetachedCopy(pid, own)) found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace

bool WaitForDetachedChildren(int seconds) {
  return WaitUntil([] { return !DetachedChildrenLeft(); }, seconds);
}

std::vector<Json::Value> UsageEvents(const SimNas& nas) {
  std::vector<Json::Value> events;
  for (const Json::Value& e : nas.Events("ui_event")) {
    if (e["method"] == "get_space_usage") events.push_back(e);
  }
  return events;
}

}  // namespace zelo::test
