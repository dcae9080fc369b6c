// The stand-in for "/sbin/btrfs" on the simulated NAS: "btrfs subvolume list PATH" prints the
// subvolumes of the volume PATH lies in, as the real tool does. zelosimctl and the test
// fixture install it under the root; it knows no other command.
#include <cstdio>
#include <string>

#include "zelo/sim.h"
#include "zelo/sim_usage.h"
#include "zelo/sysroot.h"

namespace {

// The system path of a path given as the library passes it (under the root) or as the
// system knows it.
std::string SystemPath(const std::string& path) {
  const std::string root = zelo::SysRoot();
  if (path.compare(0, root.size() + 1, root + "/") == 0) return path.substr(root.size());
  return path;
}

// The mounted Btrfs volume whose mount path holds path; "" when none.
std::string VolumeOf(const std::string& path) {
  for (const Json::Value& entry : zelo::sim::World()["volumes"]) {
    const std::string mount = entry["path"].asString();
    if (entry["mounted"] == false || entry["fs"] != "btrfs" || mount.empty()) continue;
    if (path == mount || path.compare(0, mount.size() + 1, mount + "/") == 0) return mount;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  zelo::RequireSysRoot();
  if (argc != 4 || std::string(argv[1]) != "subvolume" || std::string(argv[2]) != "list") {
    std::fprintf(stderr, "usage: btrfs subvolume list <path>\n");
    return 1;
  }
  const std::string volume = VolumeOf(SystemPath(argv[3]));
  if (volume.empty()) {
    std::fprintf(stderr, "ERROR: not a btrfs filesystem: %s\n", argv[3]);
    return 1;
  }
  std::fputs(zelo::sim::SubvolumeListing(volume).c_str(), stdout);
  return 0;
}
