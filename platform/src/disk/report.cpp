// The drive page's list filters and per-drive facts, from the world's drives.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "disk/drive_record.h"
#include "raid/world.h"
#include "world/model.h"
#include "zelo/disk_report.h"
#include "zelo/sim.h"

namespace {

// Filters and extends lists of drive records and works out the facts shown for a drive. Most
// questions are answered from the world's own record, found through the device path, rather than
// from the caller's copy. Flag, IntOr and TextOr put a default in place of a missing or wrongly
// typed field. The status summary is the exception: it is computed from its input alone and does
// not consult the world.
const Json::Value* DriveOfRecord(const _tag_disk_info_* disk) {
  return disk ? zelo::sim::DriveOfDevicePath(disk->dev_path) : nullptr;
}

// Only a boolean true counts; a number such as 1 reads as false.
bool Flag(const Json::Value& drive, const char* key) { return drive[key].isBool() && drive[key].asBool(); }

int IntOr(const Json::Value& value, int fallback) { return value.isInt() ? value.asInt() : fallback; }

std::string TextOr(const Json::Value& value, const char* fallback) {
  return value.isString() ? value.asString() : fallback;
}

// The field as a NUL-ended text of at most its size.
std::string FieldText(const char (&field)[32]) { return std::string(field, strnlen(field, sizeof(field))); }

// The category and key of a summary input, in the order the header gives.
std::pair<const char*, std::string> Summary(const ZELO_DISK_SUMMARY_INPUT& in) {
  const std::string status = FieldText(in.status), smart = FieldText(in.smart), testing = FieldText(in.testing),
                    compatibility = FieldText(in.compatibility);
  // The first matching rule wins, so the order of these tests is the ranking. A failed drive
  // reports "error" even while a test runs or its compatibility is in doubt.
  if (status == "failed" || status == "error" || smart == "abnormal") return {"health", "error"};
  if (smart == "warning") return {"health", "warning"};
  if (compatibility == "not_support") return {"compatibility", compatibility};
  // A running test ranks below "not_support" but above "unverified" and "warning". An unverified
  // drive under test therefore shows the test, and its compatibility once the test is over.
  if (!testing.empty() && testing != "none") return {"testing", testing};
  if (compatibility == "unverified" || compatibility == "warning") return {"compatibility", compatibility};
  if (status == "hotspare") return {"usage", "hotspare"};
  // Usage comes after all the problems: a free drive that is unverified shows "unverified", not
  // "free".
  if (status == "free" || status == "not_init") return {"usage", "free"};
  return {"health", "good"};
}

}  // namespace

int DiskListRemove(_tag_disk_info_list_** list, int (*filter)(const _tag_disk_info_* disk)) {
  SIM_ENTER(-1);
  if (!list || !filter) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  int kept = 0;
  // This points at the link that leads to the node, so removing the first node needs no special
  // case.
  for (_tag_disk_info_list_** at = list; *at;) {
    _tag_disk_info_list_* node = *at;
    if (filter(node->disk) != 0) {
      *at = node->next;
      // The node is cut off first, so that freeing it does not reach the nodes behind it.
      node->next = nullptr;
      DiskInfoEnumFree(node);
      // The link already leads to the next node, so it must not move on here.
      continue;
    }
    ++kept;
    at = &node->next;
  }
  return kept;
}

int IsDiskSystemAndSatadomDiskInfoListFilter(const _tag_disk_info_* disk) {
  SIM_ENTER(0);
  const Json::Value* drive = DriveOfRecord(disk);
  if (!drive) return 0;
  if (Flag(*drive, "satadom")) return 1;
  // A system drive without "system_only" counts as system only; an explicit false takes it out of
  // the filter.
  return Flag(*drive, "system") && (*drive).get("system_only", true).asBool() ? 1 : 0;
}

int DiskListPush(_tag_disk_info_list_** list, DISK_INFO* info) {
  SIM_ENTER(-1);
  // The lookup must come before the free, since it reads the path from info.
  const Json::Value* drive = info ? zelo::sim::DriveOfDevicePath(info->dev_path) : nullptr;
  // The record is taken over and freed on the failing paths too, so the caller must not use or
  // free it afterwards.
  DiskInfoFree(info);
  if (!list) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // The new node goes at the end and is built from the world's record, so changes the caller made
  // to info are not carried over.
  _tag_disk_info_list_** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = zelo::sim::NewDriveNode(*drive);
  return 0;
}

int ZELOSSDBundleUIInfoGet(const char* devicePath, int* bundle, int* daysLeft, int* warning, int* critical) {
  SIM_ENTER(-1);
  if (!bundle || !daysLeft || !warning || !critical) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(devicePath);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // Without an object here the drive is no bundle and all four outputs become 0. A bundle that
  // lacks "days_left" gives -1 instead, so the two cases stay apart.
  const Json::Value& facts = (*drive)["bundle_ssd"];
  const bool isBundle = facts.isObject();
  *bundle = isBundle ? 1 : 0;
  *daysLeft = isBundle ? IntOr(facts["days_left"], -1) : 0;
  *warning = isBundle && Flag(facts, "warning") ? 1 : 0;
  *critical = isBundle && Flag(facts, "critical") ? 1 : 0;
  return 0;
}

int ZELODiskIsZelotech(const char* devicePath) {
  SIM_ENTER(-1);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(devicePath);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  return Flag(*drive, "zelo_drive") ? 1 : 0;
}

int ZELODriveBundleFWUpgradeStatusGet(const _tag_disk_info_* disk) {
  SIM_ENTER(0);
  const Json::Value* drive = DriveOfRecord(disk);
  // An unknown drive and one without the field both give 0.
  return drive ? IntOr((*drive)["fw_upgrade"], 0) : 0;
}

int ZELODiskCompatibilityActionGet(const char* devicePath, ZELO_DISK_COMPATIBILITY_ACTION* action) {
  SIM_ENTER(-1);
  if (!action) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(devicePath);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // No stated compatibility counts as "support". As notification, selectable, alert: "support"
  // gives 0, 1, 0; "warning" gives 1, 1, 1; "not_support" gives 1, 0, 1; another word, such as
  // "unverified", gives 1, 1, 0.
  const std::string state = TextOr((*drive)["compatibility"], "support");
  const bool refused = state == "not_support";
  action->notification = state == "support" ? 0 : 1;
  action->selectable = refused ? 0 : 1;
  action->alert = refused || state == "warning" ? 1 : 0;
  return 0;
}

int ZELODiskStatusSummaryCalculate(const ZELO_DISK_SUMMARY_INPUT* input, char* category, int categorySize, char* key,
                                   int keySize) {
  SIM_ENTER(-1);
  if (!input || !category || !key || categorySize <= 0 || keySize <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const auto [group, word] = Summary(*input);
  // Both lengths are checked before either buffer is written, so a failure leaves both untouched.
  // The ending NUL needs room as well: "health" takes a size of at least 7.
  if (std::strlen(group) >= static_cast<size_t>(categorySize) || word.size() >= static_cast<size_t>(keySize))
    return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(category, static_cast<size_t>(categorySize), "%s", group);
  std::snprintf(key, static_cast<size_t>(keySize), "%s", word.c_str());
  return 0;
}
