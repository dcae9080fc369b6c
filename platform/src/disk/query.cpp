// Drive records and per-drive queries from the world's "drives".
#include <cstdlib>
#include <cstring>
#include <string>

#include "disk/drive_record.h"
#include "world/model.h"
#include "zelo/disk.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

namespace {

// The world record of a drive named by kernel name or device path, or null.
const Json::Value* FindDrive(const char* drive) {
  if (!drive) return nullptr;
  std::string name = drive;
  // Only the leading "/dev/" is removed. A slash left after that, as in "/dev/md/x", means the
  // text is not a plain drive name, and the lookup is skipped.
  if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  return zelo::sim::FindIn(zelo::sim::World(), "drives", "name", name);
}

}  // namespace

int ZELODiskPortCheck(const char* drive) {
  SIM_ENTER(DISK_PORT_NONE);
  const Json::Value* record = FindDrive(drive);
  return record ? zelo::sim::PortTypeOf(*record) : DISK_PORT_NONE;
}

int ZELODiskDevicePathGetByPosition(int slot, int unit, char* buf, int size) {
  SIM_ENTER(-1);
  if (!buf || size <= 0) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // Positions are the bays: a drive in a cache slot or on a card has none.
  for (const Json::Value& d : zelo::sim::Walked(zelo::sim::World()["drives"])) {
    // The first drive that passes all the tests is the answer. Slot and unit must be integers in
    // the record, so a drive with no position does not match slot 0 of unit 0 by default. A drive
    // without the "system" flag counts as not a system drive.
    if (d["slot"].isInt() && d["slot"].asInt() == slot && d["unit"].isInt() && d["unit"].asInt() == unit &&
        d["name"].isString() && zelo::sim::PortTypeOf(d) != DISK_PORT_CACHE_CARD && !d["system"].asBool()) {
      std::snprintf(buf, static_cast<size_t>(size), "/dev/%s", d["name"].asCString());
      return 0;
    }
  }
  QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
  return -1;
}

int ZELODiskIsSSD(const char* drive) {
  SIM_ENTER(-1);
  const Json::Value* record = FindDrive(drive);
  // An unknown drive gives -1, apart from the 0 of a known drive that is no SSD.
  if (!record) return -1;
  return (*record)["ssd"].isBool() && (*record)["ssd"].asBool() ? 1 : 0;
}

namespace {

// Returns 1 with a new record the caller must free through DiskInfoFree, 0 with a null record when
// the drive is not found, and -1 on a null output or failed allocation. Callers must therefore
// tell 0 from -1 to know a missing drive from an error.
int ReadDiskInfo(const char* drive, DISK_INFO** info) {
  if (!info) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  *info = nullptr;
  const Json::Value* record = FindDrive(drive);
  if (!record) return 0;
  // Zeroed memory gives fields not set below a defined value.
  auto* out = static_cast<DISK_INFO*>(std::calloc(1, sizeof(DISK_INFO)));
  if (!out) {
    QLIBCErrSetEx(QLIBC_ERR_IO, __FILE__, __LINE__);
    return -1;
  }
  const Json::Value& d = *record;
  std::string name = d["name"].asString();
  zelo::sim::CopyField(out->name, name);
  zelo::sim::CopyField(out->dev_path, "/dev/" + name);
  // A missing or non-text serial or model becomes an empty text.
  zelo::sim::CopyField(out->serial, d["serial"].isString() ? d["serial"].asString() : "");
  zelo::sim::CopyField(out->model, d["model"].isString() ? d["model"].asString() : "");
  out->size = d["size"].isUInt64() ? d["size"].asUInt64() : 0;
  out->sector_size = d["sector"].isInt() ? d["sector"].asInt() : 512;
  out->unit = d["unit"].isInt() ? d["unit"].asInt() : 0;
  out->slot = d["slot"].isInt() ? d["slot"].asInt() : 0;
  out->port = zelo::sim::PortTypeOf(d);
  out->is_ssd = d["ssd"].isBool() && d["ssd"].asBool() ? 1 : 0;
  // The container number follows from the port type set just above, so the port must be filled in
  // first.
  out->container = out->port == DISK_PORT_CACHE_CARD ? 32 : (out->port == DISK_PORT_EBOX ? 2 : 1);
  // Here -1 marks a missing value, unlike unit and slot, which fall back to 0.
  out->pci_slot = d["pci_slot"].isInt() ? d["pci_slot"].asInt() : -1;
  out->temperature = d["temperature"].isInt() ? d["temperature"].asInt() : -1;
  *info = out;
  return 1;
}

}  // namespace

int DiskInfoGet(const char* drive, DISK_INFO** info) {
  SIM_ENTER(-1);
  return ReadDiskInfo(drive, info);
}

int DiskInfoGetWithoutSMART(const char* path, DISK_INFO** info) {
  SIM_ENTER(-1);
  // The path is reduced to its drive first, so "/dev/sda5" finds "sda"; DiskInfoGet looks up the
  // name as given. The null test is repeated in the next line because a null path must reach
  // ReadDiskInfo as null.
  const std::string drive = path ? zelo::sim::DriveNameOf(path) : std::string();
  return ReadDiskInfo(path ? drive.c_str() : nullptr, info);
}

void DiskInfoFree(DISK_INFO* info) { std::free(info); }
