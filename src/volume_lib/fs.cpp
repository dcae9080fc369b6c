// The file system of a mounted volume: usage, type, room to grow, limits and inodes.
#include <glob.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/sysroot.h"
#include "zelo/volume.h"
#include "zelo/volume_conf.h"
#include "zelo/volume_facts.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using FsCacheHolder = std::unique_ptr<ZELO_VOL_FS_CACHE, decltype(&ZELOVolFSCacheFree)>;

constexpr unsigned long long kDefaultExpandLimit = 0xFFFFFC00000ULL;  // 16 TiB less 4 MiB
constexpr int kDevicePathSize = 4096;
constexpr int kFsNameSize = 32;
constexpr unsigned long long kSectorBytes = 512;

// The platform's cached facts of the device, or none.
FsCacheHolder CachedFacts(const char* device) {
  ZELO_VOL_FS_CACHE* raw = nullptr;
  if (ZELOVolFSCacheEnum(device, &raw) <= 0) {
    // The pointer is released here even when the count is 0 or negative, and the holder is then
    // null, which tells callers to ask the device directly.
    ZELOVolFSCacheFree(raw);
    raw = nullptr;
  }
  return FsCacheHolder(raw, &ZELOVolFSCacheFree);
}

// Tries the cached answer first and asks the platform directly only when there are no cached
// facts. Cached facts that say no do not end the search: the size comparison below can still give
// true.
bool CanGrow(const _space_info_& space, const char* device) {
  if (FsCacheHolder cached = CachedFacts(device)) {
    if (cached->can_expand != 0) return true;
  } else if (ZELOVolExpansible(device) == 0) {
    return true;
  }
  // A device that is still smaller than the largest volume may grow its volume with it.
  unsigned long long deviceSize = 0, largest = 0;
  // Both lookups must succeed, and the device must be smaller than the largest volume and than its
  // space. A 4 TiB device in a 6 TiB space with a 16 TiB maximum can grow; in a 4 TiB space it
  // cannot.
  return ZELOSpaceDevSizeGet(device, &deviceSize) == 0 && ZELOVolMaxSizeGet(device, &largest, 0) == 0 &&
         deviceSize < largest && deviceSize < space.size;
}

}  // namespace

bool Volume::GetVolumeFSInfo(const char* path, _tag_volume_usage& usage, FS_INFO** info) {
  // These values stand when the read fails: nothing used, totals of 1, no free inodes. The totals
  // are not 0, so a caller can divide by them.
  usage = _tag_volume_usage{0, 1, 1, 0};
  if (!path || !info) return false;
  // The caller frees *info with FSInfoFree, also after false, as the callers in the listing do.
  if (FSInfoGet(path, info) <= 0 || !*info) return false;
  const FS_INFO& fs = **info;
  usage = _tag_volume_usage{fs.total_bytes - fs.free_bytes, fs.total_bytes, fs.total_inodes, fs.free_inodes};
  return true;
}

bool Volume::GetFileSystemType(const FS_INFO* fs, std::string& name) {
  if (!fs) return false;
  std::array<char, kFsNameSize> buffer{};
  // On failure name keeps its old text, so callers must look at the result before using it.
  if (ZELOFSGetFSNameById(static_cast<_tag_FSTYPE>(fs->fs_type), buffer.data(), kFsNameSize) != 0) return false;
  name = buffer.data();
  return true;
}

bool Volume::CheckFsSizeUnalloc(const _space_info_* space, unsigned long long& size) {
  if (!space || space->ref_type != SPACE_REF_VOLUME) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  if (space->state != SPACE_STATE_IDLE) return false;
  FS_INFO* fs = nullptr;
  // The file-system record is fetched only to learn whether the volume is mounted, and is freed at
  // once.
  const bool mounted = FSInfoGet(space->reference_path, &fs) > 0;
  FSInfoFree(fs);
  if (!mounted) return false;
  // A space without a device path of its own is examined through its space path.
  const char* device = space->dev_path[0] ? space->dev_path : space->space_path;
  const bool grows = CanGrow(*space, device);
  // This is the full size of the space, not the difference to the file system. It is set even when
  // the answer is false.
  size = space->size;
  return grows;
}

bool Volume::ToJsonFsSizeUnalloc(const _space_info_* space, StorageUtil& /*util*/, Json::Value& entry) {
  if (!space || space->ref_type != SPACE_REF_VOLUME) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  static const std::string kAbilities = "can_do";
  // Reading goes through a const reference because the non-const operator[] of Json::Value would
  // insert a missing key, and entry must stay unchanged when nothing is added.
  const Json::Value& read = entry;
  const Json::Value* abilities =
      read.isObject() ? read.find(kAbilities.data(), kAbilities.data() + kAbilities.size()) : nullptr;
  // The size is added only to an existing "can_do" object, so that must be filled before this
  // call. A value already there is kept.
  if (!abilities || !abilities->isObject() || abilities->isMember("expand_with_unalloc_size")) return false;
  unsigned long long size = 0;
  if (!CheckFsSizeUnalloc(space, size)) return false;
  entry["can_do"]["expand_with_unalloc_size"] = StorageUtil::StrSize(size);
  return true;
}

unsigned long long Volume::MaxFileSystemExpandSize(const char* volumePath) {
  std::array<char, kDevicePathSize> device{};
  if (!volumePath || ZELOVolPathToDevPath(volumePath, device.data(), kDevicePathSize, 0) != 0) return kDefaultExpandLimit;
  // Cached facts win over the direct query below, and kDefaultExpandLimit is the answer when the
  // device or its limit cannot be read.
  if (FsCacheHolder cached = CachedFacts(device.data())) return cached->max_size;
  unsigned long long limit = 0;
  if (ZELOFSGetExpansibleSizeLimit(device.data(), &limit) < 0) {
    ZLOG(LOG_ERR, "Failed to get fs expansible limit size: [%s]", device.data());
    return kDefaultExpandLimit;
  }
  return limit;
}

unsigned long long Volume::MaxFileSystemCreateSize() {
  unsigned long long limit = 0;
  (void)ZELOFSGetFSSizeLimit(&limit);  // leaves 0 when it cannot tell
  return limit;
}

bool Volume::IsFSOnlineResize(const char* device) { return device && FSOnlineResizable(device) == 0; }

unsigned long long Volume::DeviceSizeGet(const std::string& device) {
  unsigned long long sectors = 0;
  const int result = DiskSizeGet(device.c_str(), &sectors);
  if (result <= 0) {
    // errno is copied before anything else runs, since later calls could overwrite it.
    const int error = errno;
    ZLOG(LOG_ERR, "Failed to get [%s] size. ret = %d, err=%s", device.c_str(), result, std::strerror(error));
    return 0;
  }
  // The platform reports 512-byte sectors: 2048 sectors become 1048576 bytes.
  return sectors * kSectorBytes;
}

// Answers with the device size rather than a flag. 0 stands both for a file system that cannot
// grow and for a size that cannot be read.
unsigned long long Volume::IsFSExpansible(const std::string& device) {
  return ZELOVolExpansible(device.c_str()) == 0 ? DeviceSizeGet(device) : 0;
}

bool Volume::GetFSOnlineReservedSize(const char* device, unsigned long long& reserved, bool* ignoreLimit) {
  if (!ignoreLimit) {
    ZLOG_PERR(LOG_ERR, "blIgnoreLimit is null. dev:[%s]", device ? device : "");
    return false;
  }
  if (!device) return false;
  const bool wideExt = ZELOKernelVersionCheck(3, 2, 30) != 0 && FSCheck64bitFeature(device) == 0;
  // In this case reserved is not written, so the caller must check *ignoreLimit before using it.
  if (ZELOFSTypeGetFromDisk(device) == FS_TYPE_BTRFS || wideExt) {
    *ignoreLimit = true;  // never set to false here: the caller starts it
    return true;
  }
  if (ZELOFSReserveSpaceForOnlineResizeGet(device, &reserved) < 0) {
    ZLOG_PERR(LOG_ERR, "Get reserved space for online resize of [%s] fail", device);
    return false;
  }
  return true;
}

void Volume::GetUsedBlockNum(const char* pattern, unsigned long long* blocks) {
  if (!blocks) return;
  *blocks = 0;
  if (!pattern) return;
  glob_t found{};
  // With GLOB_DOOFFS, gl_offs is the number of empty slots put before the results; 0 makes the
  // paths start at index 0.
  found.gl_offs = 0;
  const int result = glob(zelo::SysPath(pattern).c_str(), GLOB_DOOFFS, nullptr, &found);
  if (result == GLOB_ABORTED) ZLOG(LOG_ERR, "read error :%s", pattern);
  if (result == GLOB_NOSPACE) ZLOG(LOG_ERR, "out of memory to alloc glob function when looking for:%s", pattern);
  if (result == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      struct stat st {};
      // Sums the allocated blocks, not the file lengths. A path that disappears between the glob
      // and this call is skipped, and a pattern without matches leaves the sum at 0.
      if (stat(found.gl_pathv[i], &st) == 0) *blocks += static_cast<unsigned long long>(st.st_blocks);
    }
  }
  // Also runs after a failed glob, because a read error can leave part of the results allocated.
  globfree(&found);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
