// The database store on volumes that leave: moved to another volume before they go, or the
// database service stopped when no volume can take it, and brought back afterwards.
#include <cstdio>
#include <memory>
#include <string>

#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/notify.h"
#include "zelo/volume.h"
#include "zelo/volume_delete.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr const char* kStoreLink = "pgsql";
constexpr const char* kDatabaseUnit = "pgsql-adapter";
constexpr int kOrdinaryVolume = 1;
constexpr int kPocketVolume = 4;

using MountListHolder = std::unique_ptr<ZELO_MOUNT_VOL_INFO, decltype(&ZELOMountVolInfoFree)>;

MountListHolder MountedVolumes() {
  ZELO_MOUNT_VOL_INFO* list = nullptr;
  // A failed enumeration becomes a null holder. MovePGSQL treats null as a failure, while the loop
  // in DeleteVolumePostAction just finds no volume.
  if (ZELOMountVolInfoEnum(0, 2, &list) < 0) list = nullptr;
  return MountListHolder(list, ZELOMountVolInfoFree);
}

bool ObeysServicePolicy(const ZELO_MOUNT_VOL_INFO& volume) {
  tag_ZELOVOLINFOLIST record{};
  std::snprintf(record.path, sizeof(record.path), "%s", volume.path);
  return StorageUtil::IsObeyServicePolicy(&record);
}

// The volume the store link points to, "" when there is none.
std::string StoreVolume() {
  char buffer[4096] = {};
  // The buffer starts zeroed and the call is told one byte less than its size, so the last byte
  // stays zero and the text ends inside the buffer.
  if (ZELOShareServiceVolumeGetbyLink(kStoreLink, buffer, sizeof(buffer) - 1) < 0) {
    ZLOG(LOG_ERR, "%s:%d Failed to get volume of share link", __FILE__, __LINE__);
    return "";
  }
  return buffer;
}

// Tells the user how much room another volume needs to take the store.
void NotifyNoRoom(const std::string& path, unsigned long long size) {
  char sizeText[64];
  // The size is shown in units of 1048576 bytes with two decimals: 1572864 bytes becomes "1.50".
  std::snprintf(sizeText, sizeof(sizeText), "%.2lf", static_cast<double>(size) / (1ULL << 20));
  char name[1024] = {};
  if (ZELOSpaceL10nVolumeNameGetByPath(path.c_str(), name, sizeof(name)) < 0) {
    ZLOG(LOG_ERR, "Failed to get volume name of %s", path.c_str());
    // A failed name lookup does not hold back the notification; it goes out with an empty volume
    // name.
    name[0] = '\0';
  }
  ZELOSpaceL10nSendNotification("volume_freesize_move_pgsql", "%VOLUME_NAME%", name, "%MIN_SIZE_MB%", sizeText,
                                nullptr);
  ZLOG(LOG_ERR, "No enough size to move pgsql");
}

}  // namespace

// Compares the text exactly, so path must be spelled as the link lookup returns it, without an
// extra trailing slash. A failed lookup gives false, the same answer as a store on another volume.
bool Volume::HasPGSQL(const std::string& path) {
  char buffer[4096] = {};
  if (ZELOShareServiceVolumeGetbyLink(kStoreLink, buffer, sizeof(buffer) - 1) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to Get info of PGSQL ");
    return false;
  }
  return path == buffer;
}

// Returns 1 when the store no longer holds the volume back: it was not on path, was created
// elsewhere, or the service was stopped. Returns 0 when suitable volumes exist but lack room, and
// -1 when the volumes cannot be listed or a creation failed. size is written only when the store
// is on path.
int Volume::MovePGSQL(const std::string& path, std::set<std::string>& leaving, unsigned long long& size) {
  const int wantedKind = QLIBCIsPocketUnit() ? kPocketVolume : kOrdinaryVolume;
  const std::string storeVolume = StoreVolume();
  if (path != storeVolume) return 1;
  char storeDir[4096];
  std::snprintf(storeDir, sizeof(storeDir), "%s/@database/pgsql", storeVolume.c_str());
  size = QLIBGetFullDirSize(storeDir);
  MountListHolder volumes = MountedVolumes();
  if (!volumes) return -1;
  int candidates = 0;
  bool creationFailed = false;
  for (const ZELO_MOUNT_VOL_INFO* v = volumes.get(); v; v = v->next) {
    // Volumes in leaving are passed over so that the store does not land on one that goes in the
    // same operation. With the store on /volume1 and both /volume1 and /volume2 leaving, /volume2
    // is not tried.
    if (path == v->path || v->flag == 0 || v->kind != wantedKind || leaving.count(v->path)) continue;
    if (!ObeysServicePolicy(*v)) continue;
    // Counted before the room test, so that after the loop "volumes exist but are too small" can
    // be told from "no volume is suitable at all".
    ++candidates;
    // A size of 0 skips the room test, and the volume is then tried whatever its free space.
    if (size != 0 && QLIBGetFsAvailSize(v->path) < size) continue;
    if (ZELODatabaseStoreCreateByVolume(v->path) == 0) {
      ZLOG(LOG_ERR, "%s:%d Create database success, mountpoint: %s", __FILE__, __LINE__, v->path);
      return 1;
    }
    ZLOG(LOG_ERR, "%s:%d Create database failed, mountpoint: %s", __FILE__, __LINE__, v->path);
    // The loop goes on to the next volume, and a later success still returns 1.
    creationFailed = true;
  }
  volumes.reset();
  // A failed creation outranks lack of room: if one volume failed and another was too small, the
  // result is -1 and no notification is sent.
  if (creationFailed) return -1;
  if (candidates > 0) {
    NotifyNoRoom(path, size);
    return 0;
  }
  // No volume can take the store: the service stops rather than lose its data with the volume.
  ZELOSystemdStop(kDatabaseUnit);
  ZELOShareServiceLinkRemove(kStoreLink);
  return 1;
}

int Volume::MovePGSQL(const std::string& path, unsigned long long& size) {
  std::set<std::string> none;
  return MovePGSQL(path, none, size);
}

// Only a negative result counts as failure here. Lack of room, 0, gives true, after MovePGSQL has
// notified the user.
bool Volume::MovePGSQL(const std::string& path) {
  unsigned long long size = 0;
  if (MovePGSQL(path, size) < 0) {
    ZLOG(LOG_ERR, "Failed to move pgsql on volume '%s' to another volume", path.c_str());
    return false;
  }
  return true;
}

// The whole set is handed on as the leaving volumes. The link names one volume, so the first path
// that holds the store settles the answer; an empty set, or one without the store, gives true.
// Unlike the single-path overload, lack of room counts as failure here.
bool Volume::CheckAndMovePgSQL(std::set<std::string> paths) {
  for (const std::string& path : paths) {
    if (!HasPGSQL(path)) continue;
    unsigned long long size = 0;
    if (MovePGSQL(path, paths, size) > 0) return true;
    ZLOG(LOG_ERR, "Failed to move pgsql on '%s'", path.c_str());
    return false;
  }
  return true;
}

void Volume::DeleteVolumePostAction() {
  MountListHolder volumes = MountedVolumes();
  int suitable = 0;
  for (const ZELO_MOUNT_VOL_INFO* v = volumes.get(); v; v = v->next) suitable += ObeysServicePolicy(*v) ? 1 : 0;
  // Goes on only if at least one mounted volume obeys the service policy and the unit's status
  // reads 0.
  if (suitable == 0 || ZELOCSystemdActiveStatusGet(kDatabaseUnit) != 0) return;
  // A failed creation is logged, and the start below is still attempted.
  if (ZELODatabaseStoreCreate() == -1) ZLOG_PERR(LOG_ERR, "Failed to set PGSQL Share");
  ZLOG(LOG_ERR, "restart service [%s]", kDatabaseUnit);
  if (!ZELOSystemdStart(kDatabaseUnit)) ZLOG_PERR(LOG_ERR, "Failed to enable pgsql service");
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
