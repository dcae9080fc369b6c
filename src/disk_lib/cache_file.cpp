// The per-drive cache files the platform keeps under "/run/zelostorage/disks/<drive>/".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "disk_lib/detail.h"
#include "disk_lib/disk_lib.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk_smart.h"
#include "zelo/clock.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace disk_lib_detail {

bool DriveCacheDir(const std::string& driveName, std::string& dir) {
  if (!IsDriveName(driveName)) {
    ZLOG(LOG_ERR, "bad drive name [%s]", RequestText(driveName).c_str());
    return false;
  }
  dir = "/run/zelostorage/disks/" + driveName;
  return true;
}

namespace {

using FileHolder = std::unique_ptr<FILE, decltype(&std::fclose)>;

FileHolder OpenSystemFile(const std::string& path) {
  return FileHolder(std::fopen(zelo::SysPath(path).c_str(), "re"), &std::fclose);
}

// The number an erase file starts with (the length in minutes, or the start time): false,
// logged, when the file cannot be opened; 0, logged at debug level, when it holds no number.
// "%m" spelled out: the pedantic build refuses the GNU conversion.
template <typename T>
bool ReadEraseNumber(const std::string& path, const char* format, bool startTime, T& value) {
  FileHolder file = OpenSystemFile(path);
  if (!file) {
    ZLOG(LOG_ERR, "Fail to open [%s]", path.c_str());
    return false;
  }
  if (std::fscanf(file.get(), format, &value) == 1) return true;
  value = 0;
  if (startTime) {
    ZLOG(LOG_DEBUG, "Fail to get disk erase start time from [%s]. errno=%s", path.c_str(), std::strerror(errno));
  } else {
    ZLOG(LOG_DEBUG, "Fail to get disk erase time from [%s]. error=%s", path.c_str(), std::strerror(errno));
  }
  return true;
}

}  // namespace

int GetDiskEraseProgress(const char* driveName, std::string& progress) {
  progress = "0%";
  std::string dir;
  if (!driveName) {
    ZLOG(LOG_ERR, "Bad parameters.");
    return -1;
  }
  int minutes = 0;
  long start = 0;
  if (!DriveCacheDir(driveName, dir) || !ReadEraseNumber(dir + "/erase_time", "%d", false, minutes) ||
      !ReadEraseNumber(dir + "/erase_start_time", "%ld", true, start))
    return -1;
  int percent = 99;
  if (minutes != 0) {
    const double ratio = std::difftime(zelo::Now(), static_cast<time_t>(start)) / (static_cast<double>(minutes) * 60);
    // A clock behind the start time gives no negative percent.
    if (ratio < 1.0) percent = ratio > 0 ? static_cast<int>(100 * ratio) : 0;
  }
  progress = std::to_string(percent) + "%";
  return 0;
}

}  // namespace disk_lib_detail

using disk_lib_detail::DriveCacheDir;

namespace {

// The first line of an open file through its line feed, cut at a NUL, as the platform's cache
// readers take it; false when it cannot be read or is empty. Closes the file.
bool ReadFirstLine(int fd, std::string& value) {
  if (fd < 0) return false;
  std::string text;
  char chunk[256];
  ssize_t got = 0;
  size_t end = std::string::npos;
  // A cache file is a regular file: a short read is its end, so no further read asks for it.
  while (end == std::string::npos && (got = read(fd, chunk, sizeof(chunk))) > 0) {
    text.append(chunk, static_cast<size_t>(got));
    end = text.find('\n');
    if (static_cast<size_t>(got) < sizeof(chunk)) break;
  }
  close(fd);
  if (end != std::string::npos) text.resize(end + 1);
  if (text.empty()) return false;
  value = text.substr(0, text.find('\0'));
  return true;
}

}  // namespace

bool Disk::GetValueFromFile(const std::string& path, std::string& value) {
  return ReadFirstLine(open(zelo::SysPath(path).c_str(), O_RDONLY | O_CLOEXEC), value);
}

namespace {

// The leading decimal integer of a cache file's line, or false when it holds no integer of the
// signed 32-bit range.
bool ParseInteger(const std::string& text, int& out) {
  bool negative = false;
  unsigned long long magnitude = 0;
  if (!ReadLeadingDecimal(text, negative, magnitude)) return false;
  const unsigned long long limit = negative ? 1ULL + INT_MAX : static_cast<unsigned long long>(INT_MAX);
  if (magnitude > limit) return false;
  out = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

// A drive's cache directory, held open while its files are read: each file then costs a lookup
// of its own name only, not a walk of the whole path.
class CacheDirectory {
 public:
  explicit CacheDirectory(const std::string& dir)
      : fd_(open(zelo::SysPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~CacheDirectory() {
    if (fd_ >= 0) close(fd_);
  }
  CacheDirectory(const CacheDirectory&) = delete;
  CacheDirectory& operator=(const CacheDirectory&) = delete;

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // The file's first line as Disk::GetValueFromFile reads it; errno tells why when false.
  bool Line(const char* file, std::string& value) const {
    errno = 0;  // an empty file leaves none of its own
    return ReadFirstLine(openat(fd_, file, O_RDONLY | O_CLOEXEC), value);
  }
  bool Integer(const char* file, int& value) const {
    std::string text;
    return Line(file, text) && ParseInteger(text, value);
  }

 private:
  int fd_;
};

// The files of a drive's cache directory as the keys of its cache object.
class CacheReader {
 public:
  CacheReader(const CacheDirectory& dir, Json::Value& object) : dir_(dir), object_(object) {}

  void Text(const char* file, const char* key) {
    std::string text;
    if (dir_.Line(file, text)) object_[key] = text;
  }
  void TextOrEmpty(const char* file, const char* key) {
    std::string text;
    object_[key] = dir_.Line(file, text) ? text : std::string();
  }
  void Integer(const char* file, const char* key) {
    int value = 0;
    if (dir_.Integer(file, value)) object_[key] = value;
  }
  void Flag(const char* file, const char* key) {
    int value = 0;
    if (dir_.Integer(file, value)) object_[key] = value == 1;
  }
  void SsdType() {
    std::string text;
    if (dir_.Line("type", text)) object_["isSsd"] = text == "SSD";
  }
  // The platform regenerates a compatibility file that is absent; one that exists but cannot
  // be read is left as it is.
  void Compatibility(const char* devicePath) {
    std::string text;
    if (!dir_.Line("compatibility", text)) {
      if (errno != ENOENT || ZELODiskCompatibilityCacheUpdate(devicePath) != 0 || !dir_.Line("compatibility", text))
        return;
    }
    object_["compatibility"] = text;
  }
  // A marker older than 59 seconds means the platform's update of the files is stuck.
  void Updating() {
    std::string text;
    if (!dir_.Line("updating", text)) {
      object_["abnormal"] = false;
      return;
    }
    const long long stamp = std::strtoll(text.c_str(), nullptr, 0);
    if (static_cast<long long>(zelo::Now()) - stamp > 59) object_["abnormal"] = true;
  }
  void DiskCode() {
    int value = 0;
    object_["disk_code"] = dir_.Integer("ironwolf", value) && (value == 1 || value == 2) ? "ironwolf" : "";
  }

 private:
  const CacheDirectory& dir_;
  Json::Value& object_;
};

void ReadFiles(CacheReader& files, const char* devicePath) {
  files.Text("firm", "firm");
  files.Text("serial", "serial");
  files.Text("ui_serial", "ui_serial");
  files.Text("smart", "smart");
  files.TextOrEmpty("smart_progress", "smart_progress");
  files.Integer("erase_time", "erase_time");
  files.SsdType();
  files.Flag("is_zelo_drive", "isZeloDrive");
  files.Integer("remain_life", "remain_life");
  files.Flag("remain_life_danger", "remain_life_danger");
  files.Flag("below_remain_life_thr", "below_remain_life_thr");
  files.Flag("below_remain_life_show_thr", "below_remain_life_show_thr");
  files.Flag("below_remain_life_mail_notify_thr", "below_remain_life_mail_notify_thr");
  files.Integer("bad_sec_ct", "unc");
  files.Text("adv_status", "adv_status");
  files.TextOrEmpty("adv_progress", "adv_progress");
  files.Flag("wdda_support", "wdda_support");
  files.Integer("temperature", "temp");
  files.Text("vendor", "vendor");
  files.Compatibility(devicePath);
}

std::string OverviewStatusText(const char* devicePath) {
  int detail = 0;
  char text[32] = {};
  const int code = SmartOverviewStatusCacheGet(devicePath, &detail);
  return SmartOverviewStatusStringTransfer(code, text, sizeof(text)) == 0 ? text : "";
}

void AddLiveFacts(Json::Value& object, const char* devicePath) {
  object["overview_status"] = OverviewStatusText(devicePath);
  object["smart_test_limit"] = SmartTestLimitExceed(devicePath);
}

void AddTests(Json::Value& object, const char* devicePath) {
  const disk_lib_detail::RunningTests tests = disk_lib_detail::RunningTestsOf(devicePath);
  object["perf_testing"] = tests.performance;
  object["smart_testing"] = tests.smart;
  object["ihm_testing"] = tests.ihm;
  std::string type, progress;
  const bool known = disk_lib_detail::TestingStatus(devicePath, tests, type, progress);
  object["testing_type"] = known ? type : "";
  object["testing_progress"] = known ? progress : "";
}

}  // namespace

bool Disk::GetDiskCacheInfo(const _tag_disk_info_list_* list, std::map<std::string, Json::Value>& cache) {
  for (const _tag_disk_info_list_* node = list; node; node = node->next) {
    const _tag_disk_info_* drive = node->disk;
    std::string dir;
    if (!drive || !DriveCacheDir(drive->name, dir)) continue;
    const CacheDirectory directory(dir);
    if (!directory.IsOpen()) continue;
    Json::Value object(Json::objectValue);
    CacheReader files(directory, object);
    ReadFiles(files, drive->dev_path);
    AddLiveFacts(object, drive->dev_path);
    files.Updating();
    files.DiskCode();
    AddTests(object, drive->dev_path);
    cache[drive->name] = std::move(object);
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
