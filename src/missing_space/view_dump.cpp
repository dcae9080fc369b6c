// A text description of a space-table entry on standard output, for debugging.
#include <iostream>

#include "flashcache_lib/flashcache_lib.h"
#include "missing_space/missing_space.h"
#include "space_table_helper/space_table_helper.h"
#include "storage_util/storage_util.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Writes one space-table entry as indented text to standard output. Dump prints the entry's own
// fields, then its arrays, and for a space that is not a cache space goes on to the volume group,
// volumes, block LUNs and faulty disks. The helpers append the lines of one record to the stream
// they are given and start them with a newline, so the caller opens and closes the surrounding
// braces. A record without a cache adds no cache lines.
void DumpCacheBinding(std::ostream& out, const ReferenceRecord& record) {
  if (!record.HasCache()) return;
  const ReferenceRecord::CacheInfoRecord& cache = record.cache_info;
  out << "\n\t\t cache mode: "
      << Flashcache::ConvertCacheModeToString(static_cast<FlashCacheWriteType>(cache.cache_mode))
      << "\n\t\t cache uuid: " << cache.cache_uuid << "\n\t\t cache space path: " << cache.cache_space_path
      << "\n\t\t cache id: " << cache.cache_id;
}

void DumpRaid(std::ostream& out, const RaidInfoRecord& raid) {
  out << "\n\t\t ===== " << raid.md_path << " ====="
      << "\n\t\t assembled: " << raid.assembled << "\n\t\t uuid : " << raid.uuid
      << "\n\t\t raid level: " << StorageUtil::GetRaidLevelStr(raid.level)
      << "\n\t\t designedDiskCnt: " << raid.designed_disk_cnt << "\n\t\t raid disks {";
  // The map keeps the slots in ascending order. A slot whose member is unknown is listed too, from
  // its placeholder, with an empty path and the missing flag set.
  for (const auto& [slot, dev] : raid.devs) {
    out << "\n\t\t\t ===== slot [" << slot << "] ====="
        << "\n\t\t\t path: " << dev.dev_path << "\n\t\t\t location: " << dev.loc << "\n\t\t\t in use: " << dev.in_use
        << "\n\t\t\t missing: " << dev.missing << "\n\t\t\t failed: " << dev.failed << "\n\t\t\t vendor: " << dev.vendor
        << "\n\t\t\t model: " << dev.model << "\n\t\t\t serial: " << dev.serial << "\n\t\t\t size: " << dev.total_size;
  }
  out << "\n\t\t }";
}

}  // namespace

void MissingSpace::Dump() const {
  std::ostream& out = std::cout;
  out << (IsCacheSpace() ? "cache space [" : "space [") << space_path_ << "]"
      << "\n\t is missing: " << missing_ << "\n\t can assemble : " << can_assemble_
      << "\n\t ref path: " << reference_path_ << "\n\t uuid: " << uuid_ << "\n\t space id: " << id_
      << "\n\t dev type: [" << dev_type_ << "] space type: [" << reference_type_ << "]";
  out << "\n\t raid info {";
  for (const RaidInfoRecord& raid : raids_) DumpRaid(out, raid);
  out << "\n\t }";
  // A cache space ends here, so this branch has to finish the line and flush by itself.
  if (IsCacheSpace()) {
    out << std::endl;
    return;
  }
  out << "\n\t vg info {";
  // The braces are printed either way, so an unusable group record shows as an empty block rather
  // than a gap in the layout.
  if (vg_info_.IsValid()) {
    out << "\n\t\t vg path: " << vg_info_.vg_path << "\n\t\t vg uuid: " << vg_info_.vg_uuid
        << "\n\t\t designedPVcount: " << vg_info_.designed_pv_cnt;
  }
  out << "\n\t }";
  out << "\n\t volume info {";
  for (const VolumeRecord& volume : volumes_) {
    out << "\n\t\t ===== " << volume.mnt_path << " ====="
        << "\n\t\t dev path: " << volume.dev_path << "\n\t\t volume id: " << volume.id << "\n\t\t uuid: " << volume.uuid
        << "\n\t\t fs uuid: " << volume.fs_uuid;
    DumpCacheBinding(out, volume);
  }
  out << "\n\t }\n";
  out << "\n\t block LUN info {";
  for (const BlkLunRecord& lun : blk_luns_) {
    out << "\n\t\t ===== " << lun.lun_id << " ====="
        << "\n\t\t dev path: " << lun.dev_path << "\n\t\t uuid: " << lun.uuid;
    DumpCacheBinding(out, lun);
  }
  out << "\n\t }\n";
  out << "\n\t faulty disks: {";
  // Fetched once before the loop, so the whole list is judged against the same set of drives.
  const auto present = SpaceTableHelper::GetDiskSerialMap();
  for (const std::string& serial : faulty_disks_) {
    const auto drive = present.find(serial);
    out << "\n\t\t " << serial
        << (drive != present.end() ? " (" + drive->second + ")" : std::string(" (not detected)"));
  }
  out << "\n\t }\n" << std::flush;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
