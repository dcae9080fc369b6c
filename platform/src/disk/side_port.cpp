// The drives outside the bays: USB and eSATA drives by device class, and drives by port type.
#include <cstring>
#include <string>
#include <vector>

#include "raid/world.h"
#include "disk/drive_record.h"
#include "world/model.h"
#include "zelo/disk_report.h"
#include "zelo/sim.h"

namespace {

// Lists drives by device class or by port type. ZELOUSBDevEnum packs the names into one caller
// buffer, or only reports the bytes needed when given none, and then lets waiting drives join the
// world. ZELODiskPortEnum pushes device paths onto a list instead and changes nothing in the
// world.
bool InClasses(const Json::Value& drive, int classes) {
  const int port = zelo::sim::PortTypeOf(drive);
  return ((classes & ZELO_DEV_CLASS_USB_DISK) && port == DISK_PORT_USB) ||
         ((classes & ZELO_DEV_CLASS_ESATA) && port == DISK_PORT_ESATA);
}

// The drives of one class come from the drives of its port; those of both, in world order.
std::vector<std::string> NamesOfClasses(int classes) {
  const Json::Value& world = zelo::sim::World();
  const bool usb = (classes & ZELO_DEV_CLASS_USB_DISK) != 0;
  const bool esata = (classes & ZELO_DEV_CLASS_ESATA) != 0;
  std::vector<const Json::Value*> drives;
  // True when exactly one class is asked for. With neither class both branches are skipped and the
  // result is empty.
  if (usb != esata) {
    drives = zelo::sim::DrivesOnPort(world, usb ? DISK_PORT_USB : DISK_PORT_ESATA);
  } else if (usb) {
    for (const Json::Value& drive : zelo::sim::Walked(world["drives"])) {
      if (InClasses(drive, classes)) drives.push_back(&drive);
    }
  }
  std::vector<std::string> names;
  for (const Json::Value* drive : drives) {
    if ((*drive)["name"].isString()) names.push_back((*drive)["name"].asString());
  }
  return names;
}

// Each name takes a pointer plus its text and NUL: with 8-byte pointers, "sdq" and "sdr" need 16 +
// 8 = 24 bytes.
size_t BytesFor(const std::vector<std::string>& names) {
  size_t bytes = names.size() * sizeof(char*);
  for (const std::string& name : names) bytes += name.size() + 1;
  return bytes;
}

// The drives waiting to be plugged in as the call returns join the world.
void PlugPending(const char* call) {
  const Json::Value& pending = zelo::sim::World()["hotplug_pending"];
  // With nothing waiting the world is not mutated at all.
  if (!pending.isArray() || pending.empty()) return;
  zelo::sim::MutateWorld([call](Json::Value& w) {
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& plug : w["hotplug_pending"]) {
      // Only drives waiting on this very call are added; the others stay in the list for theirs.
      if (plug["after"].asString() == call) {
        w["drives"].append(plug["drive"]);
      } else {
        kept.append(plug);
      }
    }
    w["hotplug_pending"] = kept;
  });
}

int FillNames(const std::vector<std::string>& names, void* buffer, int size, int* needed) {
  const size_t bytes = BytesFor(names);
  *needed = static_cast<int>(bytes);
  // The needed size is already stored at this point, so a caller whose buffer is too small learns
  // what to allocate.
  if (bytes > static_cast<size_t>(size)) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  auto** pointers = static_cast<char**>(buffer);
  // The texts start right behind the pointer table. The pointers lead into this same buffer, so
  // they hold only while it stays where it is.
  char* text = static_cast<char*>(buffer) + names.size() * sizeof(char*);
  for (size_t i = 0; i < names.size(); ++i) {
    pointers[i] = text;
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    text += names[i].size() + 1;
  }
  return static_cast<int>(names.size());
}

}  // namespace

int ZELOUSBDevEnum(int classes, void* buffer, int size, int* needed) {
  SIM_ENTER(-1);
  // No buffer must go with size 0 and a buffer with a size above 0; a mixed pair is refused.
  if (!needed || size < 0 || (buffer == nullptr) != (size == 0)) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::vector<std::string> names = NamesOfClasses(classes);
  int result = 0;
  if (buffer) {
    result = FillNames(names, buffer, size, needed);
  } else {
    *needed = static_cast<int>(BytesFor(names));
    result = static_cast<int>(names.size());
  }
  // This runs after the names were gathered, so a new drive shows up in the next call. A size
  // query triggers it too, and the fill that follows may then need more bytes than were reported.
  PlugPending("ZELOUSBDevEnum");
  return result;
}

int ZELODiskPortEnum(int portType, QLIBSZLIST** names) {
  SIM_ENTER(-1);
  if (!names || !*names) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  int count = 0;
  for (const Json::Value* drive : zelo::sim::DrivesOnPort(zelo::sim::World(), portType)) {
    if (!(*drive)["name"].isString() || (*drive)["system"].asBool()) continue;
    // On a failed push the call ends at once, without taking back the paths pushed earlier.
    if (QLIBCSzListPush(names, ("/dev/" + (*drive)["name"].asString()).c_str()) < 0) return -1;
    ++count;
  }
  return count;
}
