#pragma once
// VolumeSpaceUsage: the per-category usage accounting of one Btrfs volume. The kernel counts
// the space of each subvolume under the small type number the subvolume carries; this class
// classifies subvolumes into categories, switches the accounting on and off, follows an
// enabling rescan from a child process that reports to the UI, and reads the usage back by
// category. Every int result is 0 on success, else an errno value or a platform error code.
#include <json/json.h>

#include <list>
#include <map>
#include <set>
#include <string>

// The usage categories, by number. Several share a name; category 4 has a type number but no
// name and is never reported; 13 is the default (the volume root and unreserved subvolumes).
enum VsuCategory : int {
  VSU_CATEGORY_SNAPSHOT = 1,
  VSU_CATEGORY_SHARE = 2,
  VSU_CATEGORY_LUN = 3,
  VSU_CATEGORY_UNNAMED = 4,
  VSU_CATEGORY_TECH_DRIVE = 5,
  VSU_CATEGORY_DRIVE_OFFICE = 6,
  VSU_CATEGORY_MEMO_HARBOUR = 7,
  VSU_CATEGORY_Q4SHARE_AUXILIARY = 8,
  VSU_CATEGORY_Q4SHARE_DATABASE = 9,
  VSU_CATEGORY_Q4SHARE_CACHE = 10,
  VSU_CATEGORY_Q4SHARE_NOQUOTA = 11,
  VSU_CATEGORY_NODE_TILE = 12,
  VSU_CATEGORY_OTHERS = 13,
};

namespace ZELO::QMX::STORAGE_MANAGER {

// The results of VolumeSpaceUsage besides 0 and errno values.
enum VsuResult : int {
  VSU_ERR_ALLOC = 0x200,            // a string list could not be had
  VSU_ERR_OPEN = 0x900,             // the path did not open
  VSU_ERR_EMPTY_PATH = 0xD00,       // no volume path
  VSU_ERR_NOT_ENABLED = 0x2700,     // the accounting is not "enabled"
  VSU_ERR_SET_VERSION = 0x2A00,     // the version attribute could not be written
  VSU_ERR_FORMAT_VERSION = 0x3B00,  // the version does not format into 1 to 7 characters
  VSU_ERR_BUSY = 0x6400,            // enabling or disabling already
  VSU_ERR_INTERNAL = 0x8000,        // an unknown state, or the notification failed
  VSU_ERR_FORK = 0x9700,            // the child could not be started
  VSU_ERR_LIST = 0x9900,            // subvolumes or shared folders could not be listed
  VSU_ERR_VOLUME = 0xBE00,          // no Btrfs file system, or its version is unreadable
  VSU_ERR_CLOSE = 0xE300,           // closing the volume failed
};

// The usage of one category name: the sum over the categories that bear it.
struct VsuCategoryItem {
  std::string categoryName;
  unsigned long long size = 0;
};

// A reserved subvolume path of a category: it matches a subvolume path equal to it or, with
// isPrefix, every subvolume path that begins with it (a plain text prefix).
struct VsuSubvolTableItem {
  std::string path;
  bool isPrefix;
};

class VolumeSpaceUsage {
 public:
  // Per usage-report version: the type number, the name and the reserved subvolume paths of
  // each category. Built when the library loads; read-only afterwards.
  static const std::map<int, std::map<VsuCategory, int>> VsuCategory2TypeNum;
  static const std::map<int, std::map<VsuCategory, std::string>> VsuCategory2TypeName;
  static const std::map<int, std::map<VsuCategory, std::list<VsuSubvolTableItem>>> VsuSubvolTable;

  VolumeSpaceUsage();
  explicit VolumeSpaceUsage(const std::string& volumePath);
  ~VolumeSpaceUsage();
  VolumeSpaceUsage(const VolumeSpaceUsage&) = default;
  VolumeSpaceUsage& operator=(const VolumeSpaceUsage&) = default;

  // Reads the state, progress, file-system sizes and usage by category into this object.
  [[nodiscard]] int getSpaceUsage();
  // True when a read succeeds and the accounting is "enabled".
  [[nodiscard]] bool isVolumeSpaceUsageReady();
  // The space of shared folders and LUNs; 0x2700 (size untouched) unless "enabled".
  [[nodiscard]] int getShareAndLunUsedSize(unsigned long& size);
  // Turns the accounting on: types the existing subvolumes (unless the volume has just been
  // created, isNewVolume), marks the usage-report version, starts the rescan and leaves a
  // child that reports its progress to the UI until it ends. 0 also when already enabled.
  [[nodiscard]] int enableSpaceUsage(bool isNewVolume);
  // Turns the accounting off in a child. 0 also when already disabled.
  [[nodiscard]] int disableSpaceUsage();
  Json::Value toJson() const;
  std::string toString() const;
  // Sends the notification tag about the volume ("%VOLUME_ID%" its number).
  [[nodiscard]] static int sendNotification(const std::string& tag, const std::string& volumePath);

  // ---- classification and the per-volume records ----
  // Sets the type of the subvolume at subvolPath (a full path).
  [[nodiscard]] static int setSubvolType(const std::string& subvolPath, int typeNum);
  // The usage-report version the volume carries (1 when it carries none).
  [[nodiscard]] static int getVsuVersion(const std::string& volumePath, int& version);
  [[nodiscard]] static int setVsuVersion(const std::string& volumePath, int version);
  // Adds the names under which the volume's shared folders appear as top-level subvolumes.
  [[nodiscard]] static int getShareNameSet(const std::string& volumePath, std::set<std::string>& names);
  // The type number of the subvolume at subvolPath (relative to the volume root) and its
  // category; 0 when the subvolume gets no type.
  [[nodiscard]] static int getTypeNum(int version, const std::string& subvolPath,
                                      const std::set<std::string>& shareNames, VsuCategory& category);
  // Classifies a subvolume just created at subvolPath ("/volume<N>/<name>") and sets its type.
  [[nodiscard]] static int classifyNewSubvol(const std::string& subvolPath, std::string& volumePath,
                                             std::string& subvolName, int& version, int& typeNum,
                                             std::string& categoryName);

 private:
  [[noreturn]] void reportProgress();

  std::string volumePath_;
  std::string status_;
  int errorCode_ = 0;
  int vsuVersion_ = 1;
  unsigned long long progressTotal_ = 0;
  unsigned long long progressDone_ = 0;
  unsigned long long totalSize_ = 0;
  unsigned long long freeSize_ = 0;
  std::map<std::string, VsuCategoryItem> categories_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
