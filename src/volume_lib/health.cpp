// The health tests of a volume's file system: inodes running out, a recorded file-system
// error, a suggested check and a suggested data scrubbing.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/log.h"
#include "util/space_info_holder.h"
#include "volume_lib/volume_lib.h"
#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/sysroot.h"
#include "zelo/volume_conf.h"
#include "zelo/volume_facts.h"
#include "zelo/volume_health.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr float kDefaultInodeThreshold = 0.1f;
constexpr unsigned long long kInodeFloor = 10000;
constexpr const char* kTune2fs = "/sbin/tune2fs";
constexpr const char* kErrorCountLine = "FS Error count:";
constexpr int kLineSize = 1024;
constexpr int kDevicePathSize = 4096;
constexpr int kSettingSize = 256;

float gInodeThreshold = kDefaultInodeThreshold;

// The setting as a number; 0 when it is missing or not one.
float InodeSetting() {
  std::array<char, kSettingSize> text{};
  if (QLIBCFileGetKeyValue("/etc/zeloinfo.conf", "disk_inode_warning_percent", text.data(), kSettingSize) <= 0)
    return 0.0f;
  char* end = nullptr;
  const float value = std::strtof(text.data(), &end);
  return end == text.data() ? 0.0f : value;
}

// True when device is the device of the volume mounted at volumePath: the only devices whose
// superblock the library reads.
bool IsDeviceOfVolume(const char* device, const char* volumePath) {
  std::array<char, kDevicePathSize> own{};
  return ZELOVolPathToDevPath(volumePath, own.data(), kDevicePathSize, 0) == 0 && std::strcmp(own.data(), device) == 0;
}

// The tool's output has an "FS Error count:" line whose count is above 0.
bool HasRecordedErrors(FILE* output) {
  std::array<char, kLineSize> line{};
  bool atLineStart = true;  // a line longer than the buffer comes in pieces
  const size_t prefix = std::strlen(kErrorCountLine);
  while (QLIBCFgets(line.data(), kLineSize, output) > 0) {
    const bool lineStart = atLineStart;
    atLineStart = std::strchr(line.data(), '\n') != nullptr;
    if (!lineStart || std::strncmp(line.data(), kErrorCountLine, prefix) != 0) continue;
    char* end = nullptr;
    errno = 0;
    const unsigned long long count = std::strtoull(line.data() + prefix, &end, 10);
    if (end != line.data() + prefix && errno == 0 && count > 0) return true;
  }
  return false;
}

// Has the platform check the file system at its next start and flag the volume.
void FlagFileSystemError(const char* device) {
  if (FSSetAutoFsck(device, 0, 0) != 0) {
    ZLOG(LOG_ERR, "Fail to set auto fsck file: [%s]", device);
    return;
  }
  if (ZELOVolumeFSErrorFlagSet(device, 1) < 0)
    ZLOG_PERR(LOG_ERR, "Failed to set fs error condition flag for volume [%s]", device);
}

}  // namespace

void Volume::UpdateInodeThreshold() {
  const float setting = InodeSetting();
  const bool valid = setting > 0.0f && setting < 1.0f;
  if (setting != 0.0f && !valid) ZLOG(LOG_ERR, "Warning: The inode threshold is insignificant");
  gInodeThreshold = valid ? setting : kDefaultInodeThreshold;
}

bool Volume::CheckInodeFullFromFS(FS_INFO* fs) {
  if (!fs) return false;
  UpdateInodeThreshold();  // the setting as it is now, not as the process first saw it
  const int status = QLIBFSCheckInodeStatus(fs, kInodeFloor, gInodeThreshold);
  return status == 1 || status == 2;
}

bool Volume::IsFSError(const char* device, const char* volumePath) {
  if (!device || !volumePath) return false;
  const int type = ZELOGetFSType(volumePath, 0);
  if (type != FS_TYPE_EXT3 && type != FS_TYPE_EXT4) return false;
  if (!IsDeviceOfVolume(device, volumePath)) {
    ZLOG(LOG_ERR, "Refused to read [%s]: not the device of volume [%s]", device, volumePath);
    return false;
  }
  const std::string image = zelo::SysPath(device);
  const char* const argv[] = {kTune2fs, "-l", image.c_str(), nullptr};
  FILE* output = QLIBCPopenArgv(argv, "r");
  if (!output) {
    const int error = errno;
    ZLOG(LOG_ERR, "Failed to '%s -l %s', err=%s", kTune2fs, device, std::strerror(error));
    return false;
  }
  const bool recorded = HasRecordedErrors(output);
  (void)QLIBCPclose(output);
  if (recorded) FlagFileSystemError(device);
  return recorded;
}

bool Volume::IsSuggestFsck(const std::string& volumePath) {
  std::array<char, kDevicePathSize> device{};
  if (ZELOVolPathToDevPath(volumePath.c_str(), device.data(), kDevicePathSize, 0) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get dev path of volume [%s]", volumePath.c_str());
    return false;
  }
  int answer = 0;
  if (ZELOVolumeIsSuggestFsck(device.data(), &answer) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to check volume [%s] is suggested fsck", volumePath.c_str());
    return false;
  }
  return answer == 1;
}

bool Volume::IsSuggestScrubbing(const std::string& volumePath) {
  _space_info_* raw = nullptr;
  const int found = ZELOSpaceInfoGetByReferencePath(volumePath.c_str(), &raw);
  SpaceInfoHolder record(raw, &ZELOSpaceInfoFree);
  if (found < 0) {
    ZLOG(LOG_ERR, "Failed to get space info of volume [%s]", volumePath.c_str());
    return false;
  }
  int answer = 0;
  if (ZELOVolumeIsSuggestScrubbing(record.get(), &answer) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to check volume [%s] is suggested do scrubbing", volumePath.c_str());
    return false;
  }
  return answer == 1;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
