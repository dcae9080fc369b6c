// Simulated subvolumes of Btrfs volumes: their records, directories and listing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/sim_usage.h"
#include "zelo/sysroot.h"

namespace fs = std::filesystem;

namespace zelo::sim {

namespace {

// The lowest id AddSubvolume gives. It lies above the root's id 5, so no subvolume can be taken
// for the volume's root in "top_level".
constexpr int kFirstSubvolumeId = 256;
constexpr int kVolumeRootId = 5;

// Read through a const entry: a lookup on a mutable one would add the members it asks for.
bool IsMountedBtrfs(const Json::Value& entry) { return entry["mounted"] != false && entry["fs"] == "btrfs"; }

// Only an explicit false counts as unmounted: an entry without a "mounted" member passes as
// mounted.
const Json::Value* MountedVolume(const Json::Value& world, const std::string& volume) {
  const Json::Value* entry = FindIn(world, "volumes", "path", volume);
  return entry && (*entry)["mounted"] != false ? entry : nullptr;
}

// Parts of a relative path, none empty, "." or "..".
bool IsPlainRelativePath(const std::string& path) {
  // The loop below would miss two of these cases: an empty path yields no part at all, and "a/"
  // yields just "a", since getline gives no empty part after a final slash.
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::stringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

bool MakeDirectory(const std::string& systemPath) {
  std::error_code error;
  fs::create_directories(SysPath(systemPath), error);
  return !error;
}

// The id of the deepest subvolume of the volume whose path holds path, else the root's.
int TopLevelOf(const Json::Value& world, const std::string& volume, const std::string& path) {
  int top = kVolumeRootId;
  size_t longest = 0;
  for (const Json::Value& s : world["subvolumes"]) {
    const std::string other = s["path"].asString();
    // The added slash keeps to whole path parts: "data" holds "data/x" but not "data2/x". With "a"
    // as 256 and "a/b" as 257, the path "a/b/c" gets 257, in whatever order the records stand.
    if (s["volume"] == volume && other.size() > longest && path.compare(0, other.size() + 1, other + "/") == 0) {
      longest = other.size();
      top = s["id"].asInt();
    }
  }
  return top;
}

}  // namespace

bool MakeMountDirectory(const std::string& volume) { return MountedVolume(World(), volume) && MakeDirectory(volume); }

int AddSubvolume(const std::string& volume, const std::string& path, unsigned long long used) {
  if (!IsPlainRelativePath(path)) return -1;
  // Stays -1 when the callback leaves early, which happens when the volume is not a mounted Btrfs
  // one or already has a subvolume of this path.
  int id = -1;
  MutateWorld([&](Json::Value& w) {
    Json::Value* entry = FindIn(w, "volumes", "path", volume);
    if (!entry || !IsMountedBtrfs(*entry)) return;
    int next = kFirstSubvolumeId;
    for (const Json::Value& s : w["subvolumes"]) {
      if (s["volume"] == volume && s["path"] == path) return;
      // Ids are unique within one volume, not across volumes, and gaps are not filled: after 256
      // and 258 comes 259.
      next = std::max(next, s["id"].asInt() + 1);
    }
    Json::Value record;
    record["volume"] = volume;
    record["id"] = next;
    // Grows with the id: subvolume 256 gets 7, 259 gets 10.
    record["gen"] = next - kFirstSubvolumeId + 7;
    record["top_level"] = TopLevelOf(w, volume, path);
    record["path"] = path;
    record["used"] = static_cast<Json::UInt64>(used);
    const unsigned long long before = (*entry)["used"].isUInt64() ? (*entry)["used"].asUInt64() : 0;
    (*entry)["used"] = static_cast<Json::UInt64>(before + used);  // entry is not in "subvolumes"
    w["subvolumes"].append(record);
    id = next;
  });
  if (id < 0 || !MakeDirectory(volume + "/" + path)) return -1;
  return id;
}

std::string SubvolumeListing(const std::string& volume) {
  // Keyed by id, so the listing comes out in rising id order however the records are stored.
  std::map<int, std::string> lines;
  for (const Json::Value& s : World()["subvolumes"]) {
    if (s["volume"] != volume) continue;
    lines[s["id"].asInt()] = "ID " + std::to_string(s["id"].asInt()) + " gen " + std::to_string(s["gen"].asInt()) +
                             " top level " + std::to_string(s["top_level"].asInt()) + " path " + s["path"].asString() +
                             "\n";
  }
  std::string listing;
  for (const auto& [id, line] : lines) listing += line;
  return listing;
}

bool InstallBtrfsProgram(const std::string& program) {
  const std::string link = SysPath("/sbin") + "/btrfs";
  // The program is checked at the path as given, without the system root, and the link will point
  // to that same path.
  if (!MakeDirectory("/sbin") || access(program.c_str(), X_OK) != 0) return false;
  std::error_code error;
  // An existing link must go first, as create_symlink fails on a name in use. The next call
  // overwrites this one's error, so the creation alone decides the result.
  fs::remove(link, error);
  fs::create_symlink(program, link, error);
  return !error;
}

}  // namespace zelo::sim
