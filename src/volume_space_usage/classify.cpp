// VolumeSpaceUsage: the classification of subvolumes into usage categories, their types and
// the usage-report version a volume carries.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "util/log.h"
#include "util/request_value.h"
#include "volume_space_usage/volume_space_usage.h"
#include "volume_space_usage/detail.h"
#include "zelo/share.h"
#include "zelo/xattr.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Decides which usage type a Btrfs subvolume is accounted under and hands that type to the kernel.
// The volume's version, kept in an extended attribute, selects a row of the category tables; a
// subvolume path is tried against that version's reserved paths, then against the share names, and
// otherwise falls to the "others" category. classifyNewSubvol runs this chain for one new
// subvolume, while the enabling code calls the steps itself with version 1 and the share names it
// collected. A type number of 0 means that there is no type to set.
constexpr char kVersionAttribute[] = "zelo.vsu_version";
// The reader's buffer is one byte longer and zeroed, so a full 8-byte value still ends in a null.
// The writer's buffer has to hold the null too: 9999999 fits, 10000000 is refused.
constexpr size_t kVersionBytes = 8;
constexpr size_t kMaxSubvolPath = 4096;
constexpr int kNotAShareName = SHARE_NAME_RESERVED | SHARE_NAME_BAD_CHARACTER | SHARE_NAME_TOO_LONG;

// Both tables must know the version, because the type number comes from one and the category name
// from the other.
bool HasRow(int version) {
  const auto numbers = VolumeSpaceUsage::VsuCategory2TypeNum.find(version);
  const auto names = VolumeSpaceUsage::VsuCategory2TypeName.find(version);
  return numbers != VolumeSpaceUsage::VsuCategory2TypeNum.end() && !numbers->second.empty() &&
         names != VolumeSpaceUsage::VsuCategory2TypeName.end() && !names->second.empty();
}

int TypeOf(int version, VsuCategory category) {
  const auto row = VolumeSpaceUsage::VsuCategory2TypeNum.find(version);
  if (row == VolumeSpaceUsage::VsuCategory2TypeNum.end()) return 0;
  const auto type = row->second.find(category);
  return type == row->second.end() ? 0 : type->second;
}

std::string CategoryName(int version, VsuCategory category) {
  const auto row = VolumeSpaceUsage::VsuCategory2TypeName.find(version);
  if (row == VolumeSpaceUsage::VsuCategory2TypeName.end()) return "";
  const auto name = row->second.find(category);
  return name == row->second.end() ? "" : name->second;
}

// A prefix item compares only its own length and expects no separator after it: the prefix "@app"
// matches "@app", "@app/x" and also "@apple".
bool Matches(const VsuSubvolTableItem& item, const std::string& subvolPath) {
  return item.isPrefix ? subvolPath.compare(0, item.path.size(), item.path) == 0 : subvolPath == item.path;
}

// The category of the first reserved path that matches, in category then list order.
bool ReservedCategory(int version, const std::string& subvolPath, VsuCategory& category) {
  const auto table = VolumeSpaceUsage::VsuSubvolTable.find(version);
  if (table == VolumeSpaceUsage::VsuSubvolTable.end()) return false;
  for (const auto& [itemCategory, items] : table->second) {
    for (const VsuSubvolTableItem& item : items) {
      if (Matches(item, subvolPath)) {
        category = itemCategory;
        return true;
      }
    }
  }
  // The category is left untouched here, so the default that getTypeNum set beforehand stands.
  return false;
}

// "/volume<N>/<name>": the volume number and the name, the first run of non-blank
// characters after the separator (blanks before it skipped). False unless both are there.
bool SplitSubvolPath(const std::string& path, int& number, std::string& name) {
  static const std::string kPrefix = "/volume";
  if (path.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  size_t at = kPrefix.size();
  long long value = 0;
  const size_t digitsFrom = at;
  for (; at < path.size() && std::isdigit(static_cast<unsigned char>(path[at])); ++at) {
    value = value * 10 + (path[at] - '0');
    // Checked after every digit, so value is at most INT_MAX before the next multiplication and
    // cannot overflow. "/volume2147483648/x" is refused at its last digit.
    if (value > INT_MAX) return false;
  }
  if (at == digitsFrom || at >= path.size() || path[at] != '/') return false;
  ++at;
  while (at < path.size() && std::isspace(static_cast<unsigned char>(path[at]))) ++at;
  // Only a blank ends the name, a slash does not: "/volume3/ photo/a b" gives 3 and "photo/a".
  size_t end = at;
  while (end < path.size() && !std::isspace(static_cast<unsigned char>(path[end]))) ++end;
  if (end == at) return false;
  number = static_cast<int>(value);
  name = path.substr(at, end - at);
  return true;
}

// Adds the names of one enumeration of the volume's shared folders, each as decorate makes it.
template <typename Decorate>
bool AddShareNames(QLIBSZLIST** list, const std::string& volumePath, int enumType, Decorate decorate,
                   std::set<std::string>& names) {
  // The list is reused for the second enumeration; without emptying it, the plain names would be
  // added again in their "@" form.
  QLIBCSzListRemoveAll(*list);
  if (ZELOShareEnumByMntPathAndEnumType(list, volumePath.c_str(), enumType) < 0) {
    ZLOG_PERR(LOG_ERR, "ZELOShareEnum failed. ");
    return false;
  }
  for (int i = 0; i < QLIBCSzListCount(*list); ++i) names.insert(decorate(QLIBCSzListGet(*list, i)));
  return true;
}

}  // namespace

int VolumeSpaceUsage::setSubvolType(const std::string& subvolPath, int typeNum) {
  vsu::ReadOnlyFd fd(subvolPath);
  if (!fd.Opened()) return VSU_ERR_OPEN;
  zelo_btrfs_usage_args args;
  std::memset(&args, 0, sizeof(args));
  // The kernel's field is one byte, so only the low 8 bits of the number survive: 300 would be
  // sent as 44.
  args.type = static_cast<uint8_t>(typeNum & 0xFF);
  if (const int error = vsu::SendCommand(fd.Get(), args, ZELO_USAGE_CMD_SET_TYPE)) {
    ZLOG(LOG_ERR, "Failed to query zelo space. path=%s, ret: %d, err=%s", subvolPath.c_str(), error,
         std::strerror(error));
    return error;
  }
  return 0;
}

int VolumeSpaceUsage::getVsuVersion(const std::string& volumePath, int& version) {
  char text[kVersionBytes + 1] = {};
  if (ZELOEAXattrGet(volumePath.c_str(), kVersionAttribute, text, kVersionBytes) < 0) {
    // A volume without the attribute counts as version 1, and this default is not looked up in the
    // tables.
    if (errno == ENODATA) {
      version = 1;
      return 0;
    }
    ZLOG(LOG_ERR, "Failed to get VSU version. path: %s (%s)", volumePath.c_str(), std::strerror(errno));
    return VSU_ERR_VOLUME;
  }
  bool negative = false;
  unsigned long long magnitude = 0;
  // The bound depends on the sign, since an int reaches one further below zero: 2147483648 is
  // accepted only with a minus. Negative versions are then refused below, along with 0.
  if (!ReadLeadingDecimal(text, negative, magnitude) || magnitude > (negative ? 1ULL + INT_MAX : INT_MAX)) {
    ZLOG(LOG_ERR, "Failed to parse VSU version integer. path: %s (%s)", volumePath.c_str(), std::strerror(errno));
    return VSU_ERR_VOLUME;
  }
  version = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
  if (version < 1 || !HasRow(version)) {
    ZLOG(LOG_ERR, "No such VSU version: %d. path: %s (%s)", version, volumePath.c_str(), std::strerror(errno));
    return VSU_ERR_VOLUME;
  }
  return 0;
}

int VolumeSpaceUsage::setVsuVersion(const std::string& volumePath, int version) {
  char text[kVersionBytes] = {};
  const int length = std::snprintf(text, sizeof(text), "%d", version);
  if (length <= 0 || length >= static_cast<int>(sizeof(text))) {
    ZLOG(LOG_ERR, "Failed to copy VSU version. ret: %d (%s)", length, std::strerror(errno));
    return VSU_ERR_FORMAT_VERSION;
  }
  // The text is stored without its null, which is why getVsuVersion reads into a zeroed buffer.
  if (ZELOEAXattrSet(volumePath.c_str(), kVersionAttribute, text, static_cast<size_t>(length), 0) < 0) {
    ZLOG(LOG_ERR, "Failed to set VSU version. ret: %d (%s)", length, std::strerror(errno));
    return VSU_ERR_SET_VERSION;
  }
  return 0;
}

int VolumeSpaceUsage::getShareNameSet(const std::string& volumePath, std::set<std::string>& names) {
  constexpr int kPlainShares = 1, kHiddenShares = 0x300;
  QLIBSZLIST* list = QLIBCSzListAlloc(1024);  // not held: the enumeration may move it
  if (!list) {
    ZLOG_PERR(LOG_ERR, "QLIBCSzListAlloc failed. ");
    return VSU_ERR_ALLOC;
  }
  // The second enumeration runs only when the first succeeded. The list is freed either way, but
  // after a failure names may already hold part of the result.
  const bool listed =
      AddShareNames(
          &list, volumePath, kPlainShares, [](const char* name) { return std::string(name); }, names) &&
      AddShareNames(
          &list, volumePath, kHiddenShares, [](const char* name) { return "@" + std::string(name) + "@"; }, names);
  QLIBCSzListFree(list);
  return listed ? 0 : VSU_ERR_LIST;
}

int VolumeSpaceUsage::getTypeNum(int version, const std::string& subvolPath, const std::set<std::string>& shareNames,
                                 VsuCategory& category) {
  const auto numbers = VsuCategory2TypeNum.find(version);
  // Leaves before category is assigned, so the caller's value survives for an unknown version.
  if (numbers == VsuCategory2TypeNum.end() || numbers->second.empty()) return 0;
  category = VSU_CATEGORY_OTHERS;
  // Reserved paths come first: a share whose name matches one is counted under the reserved
  // category.
  if (ReservedCategory(version, subvolPath, category)) return TypeOf(version, category);
  // The whole path must equal a name in the set, so "photo/old" does not count as the share
  // "photo". Hidden shares match because getShareNameSet stores them as "@name@".
  if (shareNames.count(subvolPath)) {
    category = VSU_CATEGORY_SHARE;
  } else if (subvolPath == "@zelo") {
    return 0;  // the system's own subvolume is not accounted
  }
  return TypeOf(version, category);
}

int VolumeSpaceUsage::classifyNewSubvol(const std::string& subvolPath, std::string& volumePath, std::string& subvolName,
                                        int& version, int& typeNum, std::string& categoryName) {
  if (subvolPath.size() > kMaxSubvolPath) return ENAMETOOLONG;
  int number = 0;
  std::string name;
  if (!SplitSubvolPath(subvolPath, number, name)) return EINVAL;
  // Rebuilt from the number, so leading zeros go: "/volume01/photo" gives "/volume1". The outputs
  // are filled from here on, even when a later step fails.
  volumePath = "/volume" + std::to_string(number);
  subvolName = name;
  if (!vsu::IsBtrfsVolume(volumePath)) return EINVAL;
  if (getVsuVersion(volumePath, version) != 0) {
    ZLOG(LOG_ERR, "Failed to get VSU version. path: %s (%s)", volumePath.c_str(), std::strerror(errno));
    return EINVAL;
  }
  VsuCategory category = VSU_CATEGORY_OTHERS;
  // With an empty set of share names this can yield only a reserved type, "others" or 0. Whether
  // the subvolume is a share is decided below from its name alone.
  typeNum = getTypeNum(version, subvolName, {}, category);
  if (typeNum == 0) {
    ZLOG(LOG_ERR, "Failed to get subvolume type. ver: %d, subvol: %s", version, subvolName.c_str());
    return EINVAL;
  }
  const int check = ShareNameCheck(subvolName.c_str());
  if (check < 0) {
    ZLOG(LOG_ERR, "Failed to chech share name. ver: %d, subvol: %s", version, subvolName.c_str());
    return EINVAL;
  }
  // The name check has the last word: a name that is valid for a share becomes a share even when
  // getTypeNum found a reserved category. The earlier type stands only when one of the
  // kNotAShareName bits is set.
  if (!(check & kNotAShareName)) {
    category = VSU_CATEGORY_SHARE;
    typeNum = TypeOf(version, category);
  }
  categoryName = CategoryName(version, category);
  // The kernel command goes to the path as the caller gave it, and any failure code of this step
  // reaches the caller as EINVAL.
  if (setSubvolType(subvolPath, typeNum) != 0) {
    ZLOG(LOG_ERR, "Failed to set subvolume space usage type. path: %s", subvolPath.c_str());
    return EINVAL;
  }
  return 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
