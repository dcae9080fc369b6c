// VolumeSpaceUsage: the category tables, reading the accounting, its JSON and text forms and
// the notifications about a volume.
#include "volume_space_usage/volume_space_usage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/log.h"
#include "volume_space_usage/detail.h"
#include "zelo/fs.h"
#include "zelo/notify.h"
#include "zelo/qlibc.h"
#include "zelo/sysroot.h"
#include "zelo/volume.h"
#include "zelo/volume_conf.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Reads how much space a Btrfs volume uses per category and renders the result. getSpaceUsage
// takes the sizes from the file system, the table version from the volume and the state from the
// kernel, then asks the kernel for one type number after another and adds the answers up by
// category name in categories_. The readiness test and the share-and-LUN total run that whole read
// again, while toJson and toString only show what the last read left in the members. The helpers
// in vsu hold the descriptor and the ioctl calls, and sendNotification needs no object.
const std::map<int, std::map<VsuCategory, int>> VolumeSpaceUsage::VsuCategory2TypeNum = {
    {1,
     {{VSU_CATEGORY_SNAPSHOT, 1},
      {VSU_CATEGORY_SHARE, 10},
      {VSU_CATEGORY_LUN, 20},
      {VSU_CATEGORY_UNNAMED, 25},
      {VSU_CATEGORY_TECH_DRIVE, 30},
      {VSU_CATEGORY_DRIVE_OFFICE, 35},
      {VSU_CATEGORY_MEMO_HARBOUR, 40},
      {VSU_CATEGORY_Q4SHARE_AUXILIARY, 48},
      {VSU_CATEGORY_Q4SHARE_DATABASE, 51},
      {VSU_CATEGORY_Q4SHARE_CACHE, 54},
      {VSU_CATEGORY_Q4SHARE_NOQUOTA, 57},
      {VSU_CATEGORY_NODE_TILE, 60},
      {VSU_CATEGORY_OTHERS, 250}}},
};

// Usage is summed under these names, so rows that share one merge: type numbers 30 and 35 both
// count as "drive", and 40 joins 250 under "others". A category without a row here is skipped by
// NamedType even when it has a type number.
const std::map<int, std::map<VsuCategory, std::string>> VolumeSpaceUsage::VsuCategory2TypeName = {
    {1,
     {{VSU_CATEGORY_SNAPSHOT, "snapshot"},
      {VSU_CATEGORY_SHARE, "share"},
      {VSU_CATEGORY_LUN, "lun"},
      {VSU_CATEGORY_TECH_DRIVE, "drive"},
      {VSU_CATEGORY_DRIVE_OFFICE, "drive"},
      {VSU_CATEGORY_MEMO_HARBOUR, "others"},
      {VSU_CATEGORY_Q4SHARE_AUXILIARY, "q4share"},
      {VSU_CATEGORY_Q4SHARE_DATABASE, "q4share"},
      {VSU_CATEGORY_Q4SHARE_CACHE, "q4share"},
      {VSU_CATEGORY_Q4SHARE_NOQUOTA, "q4share"},
      {VSU_CATEGORY_NODE_TILE, "orlaspace"},
      {VSU_CATEGORY_OTHERS, "others"}}},
};

// "@iSCSI" matches only itself, while its LUN and tmp entries also take in what lies below them,
// so "@iSCSI/other" matches no row. SHARE, UNNAMED and OTHERS have no rows, so no reserved path
// leads to them.
const std::map<int, std::map<VsuCategory, std::list<VsuSubvolTableItem>>> VolumeSpaceUsage::VsuSubvolTable = {
    {1,
     {{VSU_CATEGORY_SNAPSHOT, {{"@sharecopy_receiving", true}}},
      {VSU_CATEGORY_LUN, {{"@iSCSI", false}, {"@iSCSI/LUN", true}, {"@iSCSI/tmp", true}}},
      {VSU_CATEGORY_TECH_DRIVE, {{"@zelotechdrive", false}}},
      {VSU_CATEGORY_DRIVE_OFFICE, {{"@ZeloDrive/office", false}}},
      {VSU_CATEGORY_MEMO_HARBOUR, {{"@ZeloDrive/MemoHarbour", false}}},
      {VSU_CATEGORY_Q4SHARE_AUXILIARY, {{"@Q4Share/auxiliary", true}}},
      {VSU_CATEGORY_Q4SHARE_DATABASE, {{"@Q4Share/database", true}}},
      {VSU_CATEGORY_Q4SHARE_CACHE, {{"@Q4Share/cache", true}}},
      {VSU_CATEGORY_Q4SHARE_NOQUOTA, {{"@Q4Share/noquota", true}}},
      {VSU_CATEGORY_NODE_TILE, {{"@node_tile", false}}}}},
};

namespace vsu {

// A failed open does not throw: fd_ stays negative and callers must ask Opened() before using it.
// O_CLOEXEC keeps the descriptor out of programs started by exec, though a forked child still
// inherits it.
ReadOnlyFd::ReadOnlyFd(const std::string& path) {
  fd_ = open(zelo::SysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) ZLOG(LOG_ERR, "Failed to open file. path=%s, err=%s", path.c_str(), std::strerror(errno));
}

ReadOnlyFd::~ReadOnlyFd() {
  if (fd_ >= 0) close(fd_);
}

// The close result is returned because the destructor drops it. fd_ becomes -1 even on failure, so
// the destructor cannot close the same number again after another open has reused it.
int ReadOnlyFd::Close() {
  const int result = close(fd_);
  fd_ = -1;
  return result;
}

// Turns the ioctl's negative return into the errno value itself. args carries both request and
// reply, so the caller fills the other fields beforehand and reads the answer from the same
// struct.
int SendCommand(int fd, zelo_btrfs_usage_args& args, uint64_t command) {
  args.command = command;
  return ZELOKernelIoctl(fd, ZELO_BTRFS_IOC_USAGE, &args) < 0 ? errno : 0;
}

int QueryState(const std::string& path, ReadOnlyFd& fd, zelo_btrfs_usage_args& args) {
  if (!fd.Opened()) return VSU_ERR_OPEN;
  // Callers pass an uninitialised struct, so it is cleared whole before the kernel sees it.
  std::memset(&args, 0, sizeof(args));
  if (const int error = SendCommand(fd.Get(), args, ZELO_USAGE_CMD_QUERY)) {
    ZLOG(LOG_ERR, "Failed to query zelo space. path=%s, ret: %d, err=%s", path.c_str(), error, std::strerror(error));
    return error;
  }
  return 0;
}

// An unknown state gives a null pointer, which must be tested before it is assigned to a
// std::string.
const char* StatusText(uint64_t state) {
  if (state == ZELO_USAGE_STATE_DISABLED) return "disabled";
  if (IsEnabling(state)) return "enabling";
  if (state == ZELO_USAGE_STATE_ENABLED) return "enabled";
  if (state == ZELO_USAGE_STATE_DISABLING) return "disabling";
  return nullptr;
}

// A failed lookup and a foreign file system both give false; only the log line tells them apart.
bool IsBtrfsVolume(const std::string& volumePath) {
  const int type = ZELOGetFSType(volumePath.c_str(), 0);
  if (type < 0) {
    ZLOG(LOG_ERR, "Failed to get fs info. path: %s", volumePath.c_str());
    return false;
  }
  if (type != FS_TYPE_BTRFS) {
    ZLOG(LOG_ERR, "Not a btrfs volume. path: %s", volumePath.c_str());
    return false;
  }
  return true;
}

// A failed lookup gives false, so a volume whose state is unknown is treated as not read-only.
bool IsReadOnly(const std::string& volumePath) {
  FS_INFO* raw = nullptr;
  const int got = FSInfoGet(volumePath.c_str(), &raw);
  const std::unique_ptr<FS_INFO, decltype(&FSInfoFree)> info(raw, &FSInfoFree);
  return got == 1 && info && info->writable == 2;
}

bool IsVolumeMountPath(const std::string& path) {
  const int number = ZELOVolIDParse(path.c_str());
  // The path is rebuilt from the parsed number and must match exactly, so "/volume1" passes while
  // "/volume1/" and "/volume01" do not, whatever number the parse gives.
  return number >= 1 && path == "/volume" + std::to_string(number);
}

}  // namespace vsu

namespace {

using FsInfoHolder = std::unique_ptr<FS_INFO, decltype(&FSInfoFree)>;
using HashHolder = std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)>;

// The type number and name of a category in a version's rows: false when it has no number or
// no name there.
bool NamedType(int version, VsuCategory category, int& type, std::string& name) {
  // The version comes from the volume and may have no row. Then no category is named, and
  // getSpaceUsage succeeds with an empty category list.
  const auto numbers = VolumeSpaceUsage::VsuCategory2TypeNum.find(version);
  const auto names = VolumeSpaceUsage::VsuCategory2TypeName.find(version);
  if (numbers == VolumeSpaceUsage::VsuCategory2TypeNum.end() || names == VolumeSpaceUsage::VsuCategory2TypeName.end())
    return false;
  const auto number = numbers->second.find(category);
  const auto text = names->second.find(category);
  // A type number of 0 counts as none. The outputs are written only after this test, so they keep
  // their old values on false.
  if (number == numbers->second.end() || number->second == 0 || text == names->second.end() || text->second.empty())
    return false;
  type = number->second;
  name = text->second;
  return true;
}

}  // namespace

VolumeSpaceUsage::VolumeSpaceUsage() = default;

VolumeSpaceUsage::VolumeSpaceUsage(const std::string& volumePath) : volumePath_(volumePath) {}

VolumeSpaceUsage::~VolumeSpaceUsage() = default;

// Members are overwritten as the read proceeds, so after a nonzero result they can mix old and new
// values: if the LUN query fails, categories_ holds only snapshot and share.
int VolumeSpaceUsage::getSpaceUsage() {
  if (volumePath_.empty()) {
    ZLOG(LOG_ERR, "Empty volume path.");
    return VSU_ERR_EMPTY_PATH;
  }
  FS_INFO* raw = nullptr;
  const int got = FSInfoGet(volumePath_.c_str(), &raw);
  FsInfoHolder info(raw, &FSInfoFree);
  if (got != 1 || !info) {
    ZLOG(LOG_ERR, "Failed to get fs info. path: %s", volumePath_.c_str());
    return VSU_ERR_VOLUME;
  }
  if (info->fs_type != FS_TYPE_BTRFS) {
    ZLOG(LOG_ERR, "Not a btrfs volume. path: %s", volumePath_.c_str());
    return VSU_ERR_VOLUME;
  }
  totalSize_ = info->total_bytes;
  freeSize_ = info->free_bytes;
  // The version has to be known before the category loop, because it selects the table rows.
  if (const int result = getVsuVersion(volumePath_, vsuVersion_)) {
    ZLOG(LOG_ERR, "Failed to get VSU version. path: %s (%s)", volumePath_.c_str(), std::strerror(errno));
    return result;
  }
  vsu::ReadOnlyFd fd(volumePath_);
  zelo_btrfs_usage_args args;
  if (const int result = vsu::QueryState(volumePath_, fd, args)) return result;
  const char* status = vsu::StatusText(args.state);
  if (!status) {
    ZLOG(LOG_ERR, "Unknown space usage status: %llu", static_cast<unsigned long long>(args.state));
    return VSU_ERR_INTERNAL;
  }
  status_ = status;
  // abs(INT_MIN) overflows an int, so that value is mapped to INT_MAX; otherwise -5 is stored as
  // 5.
  errorCode_ = args.error == INT_MIN ? INT_MAX : std::abs(args.error);
  // StatusText has already refused unknown states, so this leaves enabling and disabling. In the
  // settled states the progress is set to 0 and no old figures linger.
  const bool counting = args.state != ZELO_USAGE_STATE_DISABLED && args.state != ZELO_USAGE_STATE_ENABLED;
  progressTotal_ = counting ? args.progress_total : 0;
  progressDone_ = counting ? args.progress_done : 0;
  // The loop below adds to existing entries, so a second read on the same object would double the
  // sizes without this.
  categories_.clear();
  for (int c = VSU_CATEGORY_SNAPSHOT; c <= VSU_CATEGORY_OTHERS; ++c) {
    int type = 0;
    std::string name;
    if (!NamedType(vsuVersion_, static_cast<VsuCategory>(c), type, name)) continue;
    // Clears the previous reply before the struct is reused. The arithmetic relies on command
    // being the first member; SendCommand fills that one in.
    std::memset(reinterpret_cast<char*>(&args) + sizeof(args.command), 0, sizeof(args) - sizeof(args.command));
    args.type = static_cast<uint8_t>(type);
    if (const int error = vsu::SendCommand(fd.Get(), args, ZELO_USAGE_CMD_TYPE_USAGE)) {
      ZLOG(LOG_ERR, "Failed to get zelo usage by type: %d (%s)", type, std::strerror(errno));
      return error;
    }
    // The entry is created with size 0 on first use. If type 30 answers 100 and type 35 answers
    // 50, "drive" ends at 150.
    VsuCategoryItem& item = categories_[name];
    item.categoryName = name;
    item.size += args.type_usage;
  }
  return 0;
}

bool VolumeSpaceUsage::isVolumeSpaceUsageReady() { return getSpaceUsage() == 0 && status_ == "enabled"; }

int VolumeSpaceUsage::getShareAndLunUsedSize(unsigned long& size) {
  if (const int result = getSpaceUsage()) {
    ZLOG(LOG_ERR, "Failed to get space usage. volume: %s", volumePath_.c_str());
    return result;
  }
  if (status_ != "enabled") return VSU_ERR_NOT_ENABLED;
  size = 0;
  // Sizes are looked up by name, not by category. This is exact because "share" and "lun" each
  // belong to one category; another category given either name would be counted here too.
  for (VsuCategory category : {VSU_CATEGORY_SHARE, VSU_CATEGORY_LUN}) {
    int type = 0;
    std::string name;
    if (!NamedType(vsuVersion_, category, type, name)) continue;
    const auto entry = categories_.find(name);
    if (entry != categories_.end()) size += entry->second.size;
  }
  return 0;
}

Json::Value VolumeSpaceUsage::toJson() const {
  Json::Value json(Json::objectValue);
  json["volume_path"] = volumePath_;
  json["status"] = status_;
  json["error_code"] = errorCode_;
  json["progress_total"] = static_cast<Json::UInt64>(progressTotal_);
  json["progress_done"] = static_cast<Json::UInt64>(progressDone_);
  json["total_size"] = static_cast<Json::UInt64>(totalSize_);
  json["free_size"] = static_cast<Json::UInt64>(freeSize_);
  // Set before the loop so that a volume without categories yields an empty array rather than no
  // key.
  json["categories"] = Json::Value(Json::arrayValue);
  for (const auto& [name, item] : categories_) {
    Json::Value category(Json::objectValue);
    category["category_name"] = item.categoryName;
    category["size"] = static_cast<Json::UInt64>(item.size);
    json["categories"].append(category);
  }
  return json;
}

std::string VolumeSpaceUsage::toString() const {
  std::string text =
      "volume_path: " + volumePath_ + ", status: " + status_ + ", error_code: " + std::to_string(errorCode_) +
      ", progress_total: " + std::to_string(progressTotal_) + ", progress_done: " + std::to_string(progressDone_) +
      ", total_size: " + std::to_string(totalSize_) + ", free_size: " + std::to_string(freeSize_) + ", categories: {";
  bool first = true;
  for (const auto& [name, item] : categories_) {
    // Entries follow the map's name order, as in "{drive: 150, lun: 20}".
    text += (first ? "" : ", ") + item.categoryName + ": " + std::to_string(item.size);
    first = false;
  }
  return text + "}";
}

int VolumeSpaceUsage::sendNotification(const std::string& tag, const std::string& volumePath) {
  HashHolder hash(QLIBCHashAlloc(256), &QLIBCHashFree);
  if (!hash) {
    ZLOG_PERR(LOG_ERR, "Failed to allocate memory for hash. ");
    return VSU_ERR_INTERNAL;
  }
  // A number below 1 stops the call before anything is sent; "/volume3" fills %VOLUME_ID% with
  // "3".
  const int volumeId = ZELOVolIDParse(volumePath.c_str());
  if (volumeId < 1) {
    ZLOG_PERR(LOG_ERR, "Failed to parse volume ID. path: %s. ", volumePath.c_str());
    return VSU_ERR_INTERNAL;
  }
  if (QLIBCHashSet(hash.get(), "%VOLUME_ID%", std::to_string(volumeId).c_str()) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to set hash (%%VOLUME_ID%%). ");
    return VSU_ERR_INTERNAL;
  }
  if (ZELOSysNotifySendNotifiction(tag.c_str(), hash.get()) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to send a notification. tag: %s, path: %s. ", tag.c_str(), volumePath.c_str());
    return VSU_ERR_INTERNAL;
  }
  return 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
