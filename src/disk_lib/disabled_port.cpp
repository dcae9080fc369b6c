// Switched-off drive ports as placeholder drive objects, merged into a drive array.
#include <cstdio>
#include <memory>
#include <string>

#include "disk_lib/disk_lib.h"
#include "util/json_read.h"
#include "util/log.h"
#include "util/marker_file.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

const char* const kPortFile = "/tmp/port_disable_tab";

using HashHolder = std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)>;
using ListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

struct Port {
  int type = 0;
  int number = 0;
  bool internal = false;  // else an eSATA port
};

// The id of an internal port: the name of the drive at that position, or "disabled-<n>".
std::string InternalPortId(int number) {
  char path[64] = {};
  char name[64] = {};
  if (ZELODiskDevicePathGetByPosition(number, 0, path, sizeof(path)) == 0 && std::sscanf(path, "/dev/%63s", name) == 1)
    return std::string(name).substr(0, 63);
  return "disabled-" + std::to_string(number);
}

Json::Value Placeholder(const Port& port, const std::string& label, const std::string& model) {
  const std::string number = std::to_string(port.number);
  const std::string name = port.internal ? (label + " " + number).substr(0, 255) : "eSATA-" + number;
  Json::Value container(Json::objectValue);
  container["str"] = port.internal ? model : "eSATA";
  container["order"] = 0;
  container["supportPwrBtnDisable"] = false;
  container["type"] = port.internal ? "internal" : "eSATA";
  Json::Value object(Json::objectValue);
  object["port_type_str"] = port.internal ? "internal" : "eSATA";
  object["id"] = port.internal ? InternalPortId(port.number) : name;
  object["port_status"] = "disabled";
  object["used_by"] = "disabled";
  object["port_type"] = port.type;
  object["overview_status"] = "disabled";
  object["summary_status_category"] = "health";
  object["summary_status_key"] = "disabled";
  object["num_id"] = port.number;
  object["order"] = port.number;
  object["pciSlot"] = -1;
  object["name"] = name;
  object["longName"] = name;
  object["container"] = container;
  object["model"] = "";
  object["serial"] = "";
  object["size_total"] = "-";
  object["device"] = -1;
  return object;
}

// The port of a key that begins "<type>-<number>" when its location is wanted: internal or
// eSATA. The key is read only as far as its two numbers ("1-3x" is bay 3).
bool PortOf(const char* key, _tag_vol_location_ location, Port& port) {
  if (!key || std::sscanf(key, "%d-%d", &port.type, &port.number) != 2) return false;
  _tag_vol_location_ kind = VOL_LOCATION_INTERNAL;
  if (ZELODiskPortToContainer(port.type, &kind) != 0) return false;
  const int placed = static_cast<int>(location) & static_cast<int>(kind);
  port.internal = placed == VOL_LOCATION_INTERNAL;
  return placed == VOL_LOCATION_INTERNAL || placed == VOL_LOCATION_ESATA;
}

}  // namespace

int Disk::GetDisabledPorts(Json::Value& out, _tag_vol_location_ location) {
  StorageUtil util;
  const std::string label = util.GetString().Text("volume_disk", "");
  const std::string model = util.GetZeloConf().Def("upnpmodelname", "");
  // Any local user may write to /tmp: only the platform's own regular file counts.
  if (!TrustedMarkerExists(kPortFile)) return 0;
  HashHolder hash(QLIBCHashAlloc(1024), &QLIBCHashFree);
  if (!hash) {
    ZLOG(LOG_ERR, "Failed to alloc hash, zelo_err = 0x%X", QLIBCErrGet());
    return -1;
  }
  QLIBSZHASH* rawHash = hash.get();
  const int read = QLIBCFileGetKeys(kPortFile, 0, &rawHash, "=");
  if (read < 0) {
    ZLOG(LOG_ERR, "Failed to get keys, zelo_err = 0x%X", QLIBCErrGet());
    return -1;
  }
  if (read == 0) return 0;
  QLIBSZLIST* rawKeys = QLIBCSzListAlloc(1024);
  ListHolder keys(rawKeys, &QLIBCSzListFree);
  if (!keys) {
    ZLOG(LOG_ERR, "Failed to alloc list, zelo_err = 0x%X", QLIBCErrGet());
    return -1;
  }
  const int listed = QLIBCSzHashEnumKey(hash.get(), &rawKeys);
  keys.release();
  keys.reset(rawKeys);
  if (listed < 0) {
    ZLOG(LOG_ERR, "Failed to enum keys, zelo_err = 0x%X", QLIBCErrGet());
    return -1;
  }
  int count = 0;
  for (int i = 0; i < QLIBCSzListCount(keys.get()); ++i) {
    Port port;
    if (!PortOf(QLIBCSzListGet(keys.get(), i), location, port)) continue;
    Json::Value placeholder = Placeholder(port, label, model);
    out[placeholder["port_type_str"].asString() + std::to_string(port.number)] = placeholder;
    ++count;
  }
  return count;
}

namespace {

// The integer "num_id" of an object: true and number filled, false when it has none.
bool NumIdOf(const Json::Value& object, int& number) {
  const Json::Value* id = JsonMember(object, "num_id");
  if (!id || !id->isInt()) return false;
  number = id->asInt();
  return true;
}

// -1 is the number of a drive in no bay: it never leaves the array.
bool InDisabledBay(const Json::Value& drive, const Json::Value& ports) {
  int number = -1;
  if (!NumIdOf(drive, number) || number == -1) return false;
  const std::string member = "internal" + std::to_string(number);
  const Json::Value* port = JsonMember(ports, member.c_str());
  return port && port->isObject();
}

}  // namespace

void Disk::loadDisabledDisks(Json::Value ports, Json::Value& drives) {
  Json::Value merged;
  if (drives.isArray()) {
    for (const Json::Value& drive : drives) {
      if (!InDisabledBay(drive, ports)) merged.append(drive);
    }
  }
  if (ports.isObject()) {
    // getMemberNames gives the names in byte order.
    for (const std::string& name : ports.getMemberNames()) {
      const Json::Value& port = ports[name];
      int number = 0;
      if (port.isObject() && NumIdOf(port, number)) merged.append(port);
    }
  }
  drives = merged;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
