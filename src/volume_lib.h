#pragma once
// Volume: the operations on volumes (file systems on spaces) that the web-API modules, the
// space operations and the task engine call. All members are static.
#include <set>
#include <string>
#include <unordered_map>

#include "storage_util.h"

struct FS_INFO;

namespace ZELO::QMX::STORAGE_MANAGER {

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
  static bool VolumeDeleteCallback(const char* path, void* arg);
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
  static bool RemoveConfigVolume(const std::string& path);  // always true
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
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
