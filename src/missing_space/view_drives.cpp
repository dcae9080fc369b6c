// The drives of a space-table entry as the UI lists them: missing, connected, and by RAID group.
#include <set>

#include "disk_lib/disk_lib.h"
#include "missing_space/missing_space.h"
#include "missing_space/view_detail.h"
#include "space_lib/space_lib.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// "sda" for a member on a partition of /dev/sda.
std::string DriveNameOf(const RaidDevRecord& dev) { return Space::ToJsonSkipDev(dev.GetDiskPath().c_str()); }

// Everything here comes from the stored record, since the drive is gone and cannot be asked.
Json::Value MissingDriveJson(const RaidDevRecord& dev, const std::string& usage) {
  Json::Value drive(Json::objectValue);
  drive["name"] = dev.display_name;
  drive["usage"] = usage;
  drive["vendor"] = dev.vendor;
  drive["model"] = dev.model;
  drive["serial"] = dev.serial;
  drive["size_total"] = static_cast<Json::UInt64>(dev.total_size);
  drive["container_id"] = dev.container_id;
  drive["num_id"] = dev.disk_order_id;
  drive["disk_order_id"] = dev.disk_order_id;
  drive["mediumType"] = dev.drive_type != 0 ? "SSD" : "HDD";
  drive["diskType"] =
      Disk::GetDriveProtocolTypeStr(static_cast<_scsi_disk_scsi_protocol_type>(dev.drive_protocol_type));
  drive["portType"] = dev.port_type;
  drive["pciSlot"] = dev.pci_slot;
  return drive;
}

// Appends the missing drives of the arrays to out, the first member of each display name.
void ToJsonMissingDriveList(const std::vector<const RaidInfoRecord*>& raids, const std::string& usage,
                            Json::Value& out) {
  if (!out.isArray()) return;
  // The names are remembered for one call only, so a drive with a missing member in both a pool
  // array and a cache array is listed once under each usage.
  std::set<std::string> listed;
  for (const RaidInfoRecord* raid : raids) {
    for (const auto& [slot, dev] : raid->devs) {
      // The class is tested before the insert, so a connected member never takes up a name that a
      // missing one needs.
      if (IsMissingDrive(dev) && listed.insert(dev.display_name).second) out.append(MissingDriveJson(dev, usage));
    }
  }
}

// The names of the connected drives of the arrays, each once.
Json::Value ToJsonConnectedRaidDrives(const std::vector<const RaidInfoRecord*>& raids) {
  // The set drops repeats and sorts: members on two partitions of /dev/sda give one "sda".
  std::set<std::string> names;
  for (const RaidInfoRecord* raid : raids) {
    for (const auto& [slot, dev] : raid->devs) {
      if (IsConnectedDrive(dev)) names.insert(DriveNameOf(dev));
    }
  }
  Json::Value out(Json::arrayValue);
  for (const std::string& name : names) out.append(name);
  return out;
}

}  // namespace

// Covers this entry's own arrays and leaves out those of its caches. Devices are listed by slot
// without merging, so a drive with two connected members in an array appears twice.
Json::Value MissingSpace::ToJsonRaidGroupDrives() const {
  Json::Value groups(Json::arrayValue);
  for (const RaidInfoRecord& raid : raids_) {
    Json::Value devices(Json::arrayValue);
    for (const auto& [slot, dev] : raid.devs) {
      if (!IsConnectedDrive(dev)) continue;
      Json::Value device(Json::objectValue);
      device["id"] = DriveNameOf(dev);
      device["slot"] = dev.slot;
      device["status"] = "data_detected";
      devices.append(device);
    }
    // An array with no connected member is left out, so a group's position need not match its
    // index in raids_.
    if (devices.empty()) continue;
    Json::Value group(Json::objectValue);
    group["devices"] = devices;
    group["status"] = "missing";
    group["raidPath"] = raid.md_path;
    // The designed count comes from the record and can exceed the devices listed: an array
    // designed for 4 with 1 member gone shows 3 devices and a count of 4.
    group["designedDiskCount"] = raid.designed_disk_cnt;
    groups.append(group);
  }
  return groups;
}

Json::Value MissingSpace::ToJsonMissingDrives() const {
  Json::Value drives(Json::arrayValue);
  // Both calls append to the same array, pool drives first, and the usage tells them apart.
  ToJsonMissingDriveList(AddressesOf(raids_), "pool", drives);
  ToJsonMissingDriveList(CacheRaids(*TableOfViews()), "cache", drives);
  return drives;
}

Json::Value MissingSpace::ToJsonConntectedPoolDrives() const { return ToJsonConnectedRaidDrives(AddressesOf(raids_)); }

Json::Value MissingSpace::ToJsonConntectedCacheDrives() const {
  return ToJsonConnectedRaidDrives(CacheRaids(*TableOfViews()));
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
