// Drive ports switched off and on (see sim_bays.h and disk_ebox.h).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "zelo/sim.h"
#include "zelo/sim_bays.h"
#include "zelo/sysroot.h"

namespace zelo::sim {

namespace {

// Keeps the ports that are switched off in the world's "disabled_ports" and mirrors them in a key
// file. Both directions go through SwitchPort, which rebuilds the list and writes the file inside
// one world mutation. The result tells whether the port's state changed, not whether the file was
// written.
const char* const kPortFile = "/tmp/port_disable_tab";

bool SamePort(const Json::Value& entry, int type, int port) {
  return entry["type"].isInt() && entry["type"].asInt() == type && entry["port"].isInt() && entry["port"].asInt() == port;
}

// The key file of the ports that are off, written whole and renamed into place.
void WritePortFile(const Json::Value& ports) {
  const std::string path = SysPath(kPortFile);
  // No ports off means no file, rather than an empty one.
  if (ports.empty()) {
    unlink(path.c_str());
    return;
  }
  // The process id keeps two processes from writing to the same temporary file.
  const std::string tmp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    // Type 1, port 3 becomes the line "1-3=yes".
    for (const Json::Value& entry : ports) out << entry["type"].asInt() << "-" << entry["port"].asInt() << "=yes\n";
    if (!out.flush()) return;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

bool SwitchPort(int type, int port, bool off) {
  bool changed = false;
  MutateWorld([&](Json::Value& w) {
    Json::Value kept(Json::arrayValue);
    bool found = false;
    for (const Json::Value& entry : w["disabled_ports"]) {
      if (SamePort(entry, type, port)) {
        found = true;
        // Switching on drops each matching entry; switching off keeps it, and a new one is added
        // only if none was found.
        if (off) kept.append(entry);
      } else {
        kept.append(entry);
      }
    }
    if (off && !found) {
      Json::Value entry;
      entry["type"] = type;
      entry["port"] = port;
      kept.append(entry);
    }
    // Off with no entry and on with an entry are the real changes; the other two pairs leave the
    // state as it was.
    changed = off != found;
    w["disabled_ports"] = kept;
    WritePortFile(kept);
  });
  return changed;
}

}  // namespace

bool SwitchPortOff(int type, int port) { return SwitchPort(type, port, true); }
bool SwitchPortOn(int type, int port) { return SwitchPort(type, port, false); }

}  // namespace zelo::sim
