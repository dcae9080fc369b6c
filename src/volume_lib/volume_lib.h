#pragma once
// Volume: the operations on volumes (file systems on spaces) that the web-API modules, the
// space operations and the task engine call. All members are static.
#include <json/json.h>

#include <set>
#include <string>
#include <unordered_map>

#include "storage_util/storage_util.h"
#include "zelo/fs.h"
#include "zelo/volume_create.h"

struct FS_INFO;
struct _space_info_;

namespace ZELO::QMX::STORAGE_MANAGER {

class Space;

// The usage of a mounted volume.
struct _tag_volume_usage {
  unsigned long long used;
  unsigned long long total;
  unsigned long long total_inodes;
  unsigned long long free_inodes;
};

class Volume {
 public:
  // The file system mounted at path: true, usage filled and *info the platform's record (the
  // caller frees it with FSInfoFree); false with usage {0, 1, 1, 0} when it cannot be read.
  [[nodiscard]] static bool GetVolumeFSInfo(const char* path, _tag_volume_usage& usage, FS_INFO** info);

  // Grows the file system of the volume mounted at volumePath over the part of its device it
  // does not use yet, reporting step 7 through util's progress record. True also when the
  // platform finds nothing to grow; false when the volume's SSD cache is missing or a lookup
  // or the growth fails.
  [[nodiscard]] static bool ExpandFSUnallocated(const std::string& volumePath, StorageUtil& util);
  // The SSD cache of the volume mounted at volumePath: whether it has one and whether the cache
  // has lost its drives. False, logged, when the platform cannot tell.
  [[nodiscard]] static bool GetCacheState(const std::string& volumePath, bool& cached, bool& missing);
  // False, with the reason logged, when the SSD cache of the volume mounted at volumePath cannot
  // be read or has lost its drives: the volume must not grow then, neither its space nor its
  // file system.
  [[nodiscard]] static bool IsCacheReadyForGrowth(const std::string& volumePath);

  // ==== listing and file-system facts ====
  // One entry per volume of space (its volumes, in list order) appended to out, an array:
  // size, file-system, access-time, cache-advisor and metadata-cache facts. A volume whose
  // path cannot be had is left out with a log line; facts that cannot be read take their
  // fallback values. Always true.
  [[nodiscard]] static bool DumpVolumes(Space& space, StorageUtil& util, Json::Value& out);
  // Adds the file-system facts to every entry of volumes (each an object with a text
  // "vol_path"). True; false, changing nothing, when volumes is not such an array.
  [[nodiscard]] static bool DumpFileSystemAll(Json::Value& volumes, StorageUtil& util);
  // out["vol_info"] = the compact list of the volumes among first and the records after it.
  [[nodiscard]] static bool GetVolumeInfo(const _space_info_* first, Json::Value& out);
  // Sets entry["can_do"]["expand_with_unalloc_size"] to the volume's space size when its file
  // system can grow inside its device; false, entry unchanged, otherwise.
  [[nodiscard]] static bool ToJsonFsSizeUnalloc(const _space_info_* space, StorageUtil& util, Json::Value& entry);
  // True when the idle volume's file system can grow inside its device; size = its space size.
  [[nodiscard]] static bool CheckFsSizeUnalloc(const _space_info_* space, unsigned long long& size);
  // A pool's child entry: "size" {"total", "used"} of the mounted file system ({"1", "0"} when
  // it cannot be read) and "id".
  [[nodiscard]] static bool DumpPoolChild(const std::string& path, StorageUtil& util, Json::Value& out);
  // The same with a known size: "size" {"total"} and "id".
  [[nodiscard]] static bool DumpPoolChild(const std::string& path, unsigned long size, StorageUtil& util,
                                          Json::Value& out);
  // The "name"s of the volumes whose "status" the mask selects (1 crashed, 2 read-only, 4
  // degraded), joined by "&"; true when any matched.
  [[nodiscard]] static bool FailVolumeListGet(unsigned int mask, Json::Value volumes, std::string& names);
  // The shared folders and the packages on the volume, {"name"} each.
  [[nodiscard]] static bool DumpResources(const std::string& path, Json::Value& unused, Json::Value& shares,
                                          Json::Value& packages);
  [[nodiscard]] static bool EnumShares(const std::string& path, Json::Value& shares);
  [[nodiscard]] static bool EnumServiceThirdParty(const std::string& path, Json::Value& packages);
  // The file-system type's name ("ext4", "btrfs").
  [[nodiscard]] static bool GetFileSystemType(const FS_INFO* fs, std::string& name);
  // Adds to *blocks the 512-byte blocks of every file the glob pattern matches (from 0).
  static void GetUsedBlockNum(const char* pattern, unsigned long long* blocks);
  // The largest size the volume's file system may grow to; 16 TiB less 4 MiB when unknown.
  static unsigned long long MaxFileSystemExpandSize(const char* volumePath);
  // The largest file system the unit creates; 0 when unknown.
  static unsigned long long MaxFileSystemCreateSize();
  // True when the file system on device can grow while mounted.
  [[nodiscard]] static bool IsFSOnlineResize(const char* device);
  // The device's size in bytes, 0 when it cannot be read.
  static unsigned long long DeviceSizeGet(const std::string& device);
  // The device's size in bytes when its file system can grow, else 0.
  static unsigned long long IsFSExpansible(const std::string& device);
  // What growing the file system on device online needs: *ignoreLimit set to true when its
  // file system needs no reserve (Btrfs, or 64-bit ext on a kernel that grows it freely), else
  // reserved = the reserve. False when ignoreLimit is null or the reserve cannot be read.
  [[nodiscard]] static bool GetFSOnlineReservedSize(const char* device, unsigned long long& reserved, bool* ignoreLimit);
  // Reads "disk_inode_warning_percent" into the process-wide inode threshold: a fraction in
  // (0, 1); 0.1 when the setting is missing, "0" or outside that range.
  static void UpdateInodeThreshold();
  // True when the file system is running out of inodes, by the threshold as set now.
  [[nodiscard]] static bool CheckInodeFullFromFS(FS_INFO* fs);
  // True when the ext file system on device, the device of the volume at volumePath, has
  // recorded errors: then its next start checks it and the volume's error flag is set.
  [[nodiscard]] static bool IsFSError(const char* device, const char* volumePath);
  [[nodiscard]] static bool IsSuggestFsck(const std::string& volumePath);
  [[nodiscard]] static bool IsSuggestScrubbing(const std::string& volumePath);
  // The position of the first suggestion whose "str" is key.
  [[nodiscard]] static bool FindSugIndexByKey(Json::Value& suggestions, const std::string& key, int& index);
  // The Btrfs deduplication facts of the volume mounted at volumePath, into its listing entry.
  // The listing asks for them with every volume; it shows none, so nothing is added.
  static void GetBtrfsDedupeInfo(const std::string& volumePath, Json::Value& entry);
  // ==== end of listing and file-system facts ====

  // ---- deletion and unmount ----
  // Deletes the volume at path with the volume-delete plug-ins around the work, under storage
  // locks 128 and 512. removeSpace: its space goes too (else a volume that is its whole RAID
  // space becomes an unused array again; a pool's volume always loses its space); keep: only
  // unmount and unregister it, leaving configuration, file system and space as they are.
  [[nodiscard]] static bool Delete(const std::string& path, bool removeSpace, bool keep);
  // The same for a set, volume by volume in set order.
  [[nodiscard]] static bool DeleteMultiple(const std::set<std::string>& paths, bool removeSpace, bool keep);
  // Deletes the set without plug-ins or locks; results gets each volume's outcome. True when
  // every volume was deleted.
  [[nodiscard]] static bool DeleteNoPlugin(const std::set<std::string>& paths, bool removeSpace, bool keep,
                                           std::unordered_map<std::string, bool>& results);
  // The deletion of one volume, from inside the platform's unmount.
  [[nodiscard]] static bool DoDelete(const std::string& path, bool removeSpace, bool keep);
  // The unmount callback of a deletion: arg holds the deletion's flags and takes its result.
  [[nodiscard]] static bool VolumeDeleteCallback(const char* path, void* arg);
  // Unmounts the set under storage lock 512; true when every volume is unmounted (or was not
  // mounted).
  [[nodiscard]] static bool Unmount(const std::set<std::string>& paths);
  // Does nothing: volumes on used spaces are not undeployed.
  [[nodiscard]] static bool UndeployUsed(const std::string& spacePath, const std::string& mountPath,
                                         StorageUtil& util);
  // Shares and package-service settings of a volume.
  [[nodiscard]] static bool RemoveConfig(const std::string& path);
  [[nodiscard]] static bool RemoveConfigThirdParty(const std::string& path);
  [[nodiscard]] static bool RemoveConfigShares(const std::string& path);
  [[nodiscard]] static bool RemoveConfigVolume(const std::string& path);  // always true
  [[nodiscard]] static bool CleanFileSystem(const std::string& device);
  // The database store: whether it lives on the volume, and its move off volumes that go.
  // MovePGSQL gives 1 when moved, nothing to move or no candidate volume (the database service
  // is then stopped), 0 when no candidate has room (the user is told), -1 on failure.
  [[nodiscard]] static bool HasPGSQL(const std::string& path);
  [[nodiscard]] static int MovePGSQL(const std::string& path, std::set<std::string>& leaving,
                                     unsigned long long& size);
  [[nodiscard]] static int MovePGSQL(const std::string& path, unsigned long long& size);
  [[nodiscard]] static bool MovePGSQL(const std::string& path);
  [[nodiscard]] static bool CheckAndMovePgSQL(std::set<std::string> paths);
  // Brings the store back and restarts the database service when it is down and a volume can
  // take it.
  static void DeleteVolumePostAction();
  // ---- end of deletion and unmount ----

  // ---- creation and deployment ----
  // A file system on the existing space at spacePath, mounted at mountPath, with the platform's
  // default type, "relatime" and the ordinary attribute. Reports step 6 through util.
  [[nodiscard]] static bool Create(const std::string& spacePath, const std::string& mountPath,
                                   const std::string& description, StorageUtil& util);
  // The same with the file-system type, access-time option ("noatime" turns access times off)
  // and attribute (2: cold storage). False only when the volume could not be made; the settings
  // after the file system only log.
  [[nodiscard]] static bool CreateWithFsType(const std::string& spacePath, const std::string& mountPath,
                                             const std::string& description, _tag_FSTYPE type, StorageUtil& util,
                                             const std::string& atimeOption, _tag_VOL_ATTRIBUTE attribute);
  // The virtual edition's volume (the two paths go to the platform unchanged).
  [[nodiscard]] static bool CreateForVTMQ(const std::string& first, const std::string& second,
                                          const std::string& description, StorageUtil& util);
  // Deploys the unused RAID array as a volume space under storage lock 256 (step 15) and makes
  // the volume on it. An array stays deployed when its file system cannot be made.
  [[nodiscard]] static bool DeployUnused(_space_info_* space, const char* mountPath, StorageUtil& util);
  [[nodiscard]] static bool DeployUnusedWithFsType(_space_info_* space, const char* mountPath, _tag_FSTYPE type,
                                                   StorageUtil& util, const std::string& atimeOption,
                                                   _tag_VOL_ATTRIBUTE attribute);
  // Stores the access-time option in the configuration of the volume mounted at mountPath, not
  // yet checked, and applies it ("noatime" turns access times off); each failure is logged.
  // False when either failed.
  static bool ApplyAtimeOption(const std::string& mountPath, const std::string& atimeOption);
  // Reserves a free volume mount path (and makes its directory); ReleaseUnusedPath gives it back.
  // The reserver is recorded in the same step: a path whose reserver died without a volume
  // there goes back at the next acquisition or FinishDeadReservations, and a volume it made but
  // left without the settings recorded with RecordPendingSettings gets them then.
  [[nodiscard]] static bool AcquireUnusedPath(std::string& path);
  static void ReleaseUnusedPath(std::string& path);
  static void RecordPendingSettings(const std::string& mountPath, const std::string& description,
                                    const std::string& atimeOption);
  // A deletion names itself as the holder of the volume's mount path until it has released it:
  // a deletion killed in between leaves a path that the next acquisition gives back.
  static void HoldPathWhileDeleting(const std::string& mountPath);
  // The creation or deletion at the path is complete: nothing is left to finish for it.
  static void ForgetReservation(const std::string& mountPath);
  // Gives back the paths that dead processes reserved and hold no volume at, and applies their
  // pending settings to the volumes they made. With no dead reserver it reads one file and
  // writes nothing.
  static void FinishDeadReservations();
  [[nodiscard]] static bool SetDescription(const std::string& spacePath, const std::string& description);
  // Returns a read-only volume to read-write use: clears the error state of its arrays'
  // members (and of its write-through SSD cache's, which goes back to write-back), remounts it
  // and counts the transfer.
  [[nodiscard]] static bool VolumeRWTransfer(const char* path);
  // ---- end of creation and deployment ----
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
