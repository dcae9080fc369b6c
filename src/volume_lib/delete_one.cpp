// The deletion of one volume inside the platform's unmount, and the removal of what the
// volume leaves behind: shares, package-service settings, file system, space, metadata and the
// platform's per-volume records.
#include <glob.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/qlibc.h"
#include "zelo/space_build.h"
#include "zelo/space_resource.h"
#include "zelo/sysroot.h"
#include "zelo/volume.h"
#include "zelo/volume_conf.h"
#include "zelo/volume_delete.h"
#include "zelo/volume_facts.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kShareListCapacity = 512;
constexpr const char* kVscanConfirmed = "/.vscan_confirmed";

using ResultHolder = std::unique_ptr<QLIBCMRESULT, decltype(&QLIBCMResultFree)>;
using TextListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

// Only the file whose stored UUID is exactly the volume's belongs to it: a prefix or an empty
// UUID would match another volume's file.
bool RemoveRemapFileByUuid(const char* device, const char* fsUuid) {
  char remapFile[4096] = {};
  if (ZELOFsGetRemapFilePath(device, remapFile, sizeof(remapFile) - 1) != 0) return false;
  char stored[512] = {};
  if (QLIBCFileGetKeyValue(remapFile, "UUID", stored, sizeof(stored)) < 0) return true;
  if (stored[0] != '\0' && std::strcmp(stored, fsUuid) == 0) unlink(zelo::SysPath(remapFile).c_str());
  return true;
}

// "/.vscan_confirmed" only means something while a remap file is left.
void DropVscanMarkerWithoutRemapFiles() {
  glob_t found{};
  const int result = glob(zelo::SysPath("/.remap.*").c_str(), 0, nullptr, &found);
  if (result != 0 && result != GLOB_NOMATCH) ZLOG(LOG_ERR, "glob failed");
  if (result == GLOB_NOMATCH && access(zelo::SysPath(kVscanConfirmed).c_str(), F_OK) == 0)
    unlink(zelo::SysPath(kVscanConfirmed).c_str());
  globfree(&found);
}

// The part of the path after its last "/".
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Turns the array of a volume that was its whole space back into an unused array.
bool UndeployUnused(_space_info_* space, const std::string& spacePath) {
  _space_unused_raid_undeploy_ request{};
  request.space = space;
  if (ZELOSpaceUnusedRAIDUnDeploy(&request) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to undeploy unused space [%s] ", spacePath.c_str());
    return false;
  }
  return true;
}

void RemoveMeta(_space_info_* space, bool poolChild) {
  if (poolChild) {
    ZELOSpaceMetaRemove(space);
  } else if (space->ref_type == SPACE_REF_VOLUME && std::strcmp(space->space_path, space->pool_path) == 0 &&
             ZELOSpaceMetaSingleVolumeClear(space) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to clear single volume meta for space [%s].", space->space_path);
  }
}

// What the platform keeps for the volume once the volume itself is gone; failures only log.
void ForgetVolume(const std::string& path, const std::string& device, const std::string& fsUuid,
                  bool tuneStripeCache) {
  if (!RemoveRemapFileByUuid(device.c_str(), fsUuid.c_str())) ZLOG(LOG_ERR, "Failed to remove /.remap.X file of volume.");
  if (ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, path.c_str(), fsUuid.c_str()) < 0)
    ZLOG(LOG_ERR, "Failed to release volume ID [%s]", path.c_str());
  const std::string section = BaseName(path);
  if (ZELOSpaceDataScrubbingRemoveSection(section.c_str()) < 0)
    ZLOG(LOG_ERR, "Scrubbing:Failed to remove section '%s'", section.c_str());
  ZELOVolFSCacheDump();
  DropVscanMarkerWithoutRemapFiles();
  if (ZELOSpaceDataScrubbingScheduleSyncAfterRemoveVolume() < 0)
    ZLOG(LOG_ERR, "Scrubbing:Failed to check and remove space in schedule");
  if (tuneStripeCache && ZELORAIDStripeCacheTune() < 0) ZLOG_PERR(LOG_ERR, "Failed to tune RAID stripe cache size");
  if (ZELOVolumeFsUuidMappingDelete(path.c_str()) < 0) ZLOG(LOG_ERR, "Failed to delete key: %s", path.c_str());
}

// Unmounting a volume that is not mounted is no failure.
bool UnmountForDelete(const std::string& path) {
  if (VolumeUnmountNoPlugin(path.c_str()) >= 0) return true;
  if (QLIBCErrGet() == QLIBC_ERR_NOT_MOUNTED) {
    ZLOG(LOG_ERR, "Volume [%s] is not mounted", path.c_str());
    return true;
  }
  ZLOG(LOG_ERR, "Fail to umount volume: [%s]", path.c_str());
  return false;
}

// Everything up to the space and its metadata; device and fsUuid are filled on the way.
bool DeleteStorage(Space& volume, const std::string& path, bool removeSpace, std::string& device,
                   std::string& fsUuid, bool& tuneStripeCache) {
  if (!volume.GetMountDevPath(device)) {
    ZLOG(LOG_ERR, "failed to get mount device path: %s", path.c_str());
    return false;
  }
  char uuid[256] = {};
  if (ZELOStgCoreFSUuidGetFromDisk(device.c_str(), uuid, sizeof(uuid)) < 0)
    ZLOG(LOG_ERR, "Failed to get fs uuid of %s", device.c_str());
  fsUuid = uuid;
  _space_info_* space = volume.GetCurrent();
  _space_dev_type_ devType{};
  if (volume.GetDevType(devType) && devType == SPACE_DEV_BASIC) {
    if (!Volume::CleanFileSystem(device)) ZLOG(LOG_ERR, "failed to clean file system: %s", device.c_str());
    ZELOSpacePoolDiskCompatibleRemove(space);
  }
  const bool poolChild = volume.IsPoolChild();
  if (!removeSpace && !poolChild) {
    std::string spacePath;
    if (!volume.GetSpacePath(spacePath) || !UndeployUnused(space, spacePath)) return false;
  } else {
    tuneStripeCache = QLIBCSupportRAID() != 0 && !poolChild;
    if (!volume.Delete()) {
      ZLOG(LOG_ERR, "failed to delete space: %s", path.c_str());
      return false;
    }
  }
  RemoveMeta(space, poolChild);
  return true;
}

}  // namespace

bool Volume::DoDelete(const std::string& path, bool removeSpace, bool keep) {
  Space volume(SPACE_REF_VOLUME, path);
  const _space_info_* record = volume.GetCurrent();
  bool done = keep || RemoveConfig(path);
  if (!done) ZLOG(LOG_ERR, "Failed to remove all config for volume '%s'", path.c_str());
  if (done && record) MissingSpace::RemoveVolume(record->uuid);
  done = done && UnmountForDelete(path);
  std::string device, fsUuid;
  bool tuneStripeCache = false;
  if (done && !keep) HoldPathWhileDeleting(path);
  done = done && (keep || DeleteStorage(volume, path, removeSpace, device, fsUuid, tuneStripeCache));
  if (!done) {
    if (!keep) ForgetReservation(path);  // the volume is still there and holds its path
    MissingSpace::UpdateAll();  // the table shows what is left of the volume
    return false;
  }
  ForgetVolume(path, device, fsUuid, tuneStripeCache);
  if (!keep) ForgetReservation(path);
  return true;
}

bool Volume::RemoveConfig(const std::string& path) { return RemoveConfigThirdParty(path) && RemoveConfigShares(path); }

bool Volume::RemoveConfigThirdParty(const std::string& path) {
  _volume_path_parsed_ parsed{};
  if (VolumePathParse(path.c_str(), &parsed) < 0 || parsed.kind != VOLUME_PATH_VOLUME) return true;
  if (ZELOServiceThirdPartyRemovebyVolume(path.c_str()) >= 0 || QLIBCErrGet() == ZELO_ERR_NO_THIRD_PARTY) return true;
  ZLOG(LOG_ERR, "service remove error(%s, 0x%X)", path.c_str(), QLIBCErrGet());
  return false;
}

bool Volume::RemoveConfigShares(const std::string& path) {
  ResultHolder result(QLIBCMResultAlloc(), QLIBCMResultFree);
  if (!result) return false;
  QLIBSZLIST* list = QLIBCSzListAlloc(kShareListCapacity);
  if (!list) {
    ZLOG(LOG_ERR, "QLIBCSzListAlloc(BUFSIZ) failed");
    return false;
  }
  const int count = ZELOShareEnumByMntPath(&list, path.c_str());
  TextListHolder holder(list, QLIBCSzListFree);  // the enumeration may have grown the list
  if (count < 0) {
    ZLOG(LOG_ERR, "failed to enum share in %s", path.c_str());
    return false;
  }
  if (count == 0) return true;
  if (ZELOShareDelete(list, 0, result.get()) < 0) {
    ZLOG(LOG_ERR, "failed to delete %d shares in %s (0x%X)", count, path.c_str(), QLIBCErrGet());
    return false;
  }
  return true;
}

bool Volume::RemoveConfigVolume(const std::string& path) {
  if (ZELOVolumeConfRemove(path.c_str(), nullptr) < 0)
    ZLOG(LOG_ERR, "failed to delete volume conf of volume %s", path.c_str());
  return true;
}

bool Volume::CleanFileSystem(const std::string& device) {
  if (ZELOFSDelete(device.c_str()) < 0) {
    ZLOG(LOG_ERR, "failed to delete file system on %s", device.c_str());
    return false;
  }
  return true;
}

bool Volume::UndeployUsed(const std::string&, const std::string&, StorageUtil&) { return false; }

}  // namespace ZELO::QMX::STORAGE_MANAGER
