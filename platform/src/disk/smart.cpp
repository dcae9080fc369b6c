// SMART state, running tests, secure erase, serial numbers and NVMe checks from the world's
// drives (see disk_smart.h).
#include "zelo/disk_smart.h"

#include <cstdio>
#include <string>

#include "disk/drive_record.h"
#include "raid/world.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/webutils.h"

namespace {

const char* const kOverviewTexts[] = {"normal", "warning", "abnormal"};
const char* const kStateKeys[] = {"none", "smart_testing", "adv_testing", "secure_erasing", "perf_testing"};

int OverviewCodeOf(const Json::Value& drive) {
  const std::string text = drive["smart"].isString() ? drive["smart"].asString() : "";
  for (int code = 1; code <= 3; ++code) {
    if (text == kOverviewTexts[code - 1]) return code;
  }
  return 0;
}

// 1 while the drive runs a test of that type, 0 when not, -1 for no drive.
int Testing(const char* drivePath, const char* type) {
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  if (!drive) return -1;
  const Json::Value& test = (*drive)["test"];
  return test.isObject() && test["type"].isString() && test["type"].asString() == type ? 1 : 0;
}

int CopyOut(const std::string& text, char* buf, int size) {
  if (!buf || size <= 0 || text.size() >= static_cast<size_t>(size)) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return 0;
}

}  // namespace

int SmartOverviewStatusCacheGet(const char* drivePath, int* detail) {
  SIM_ENTER(0);
  if (detail) *detail = 0;
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  return drive ? OverviewCodeOf(*drive) : 0;
}

int SmartOverviewStatusStringTransfer(int code, char* buf, int size) {
  SIM_ENTER(-1);
  if (code < 1 || code > 3) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  return CopyOut(kOverviewTexts[code - 1], buf, size);
}

int SmartTestLimitExceed(const char* drivePath) {
  SIM_ENTER(0);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  return drive && (*drive)["smart_test_limit"].isInt() ? (*drive)["smart_test_limit"].asInt() : 0;
}

int ZELODiskIsPerformanceTesting(const char* drivePath) {
  SIM_ENTER(-1);
  return Testing(drivePath, "perf");
}

int ZELODiskIsSmartTesting(const char* drivePath) {
  SIM_ENTER(-1);
  return Testing(drivePath, "smart");
}

int ZELODiskIsIhmTesting(const char* drivePath) {
  SIM_ENTER(-1);
  return Testing(drivePath, "adv");
}

int QLIBDiskIsSecureErasing(const char* drivePath) {
  SIM_ENTER(0);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  return drive && zelo::sim::EraseRunning(*drive) ? 1 : 0;
}

int ZELODiskProcessingStatusKeyTransfer(int state, char* buf, int size) {
  SIM_ENTER(-1);
  if (state < 1 || state > 5) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  return CopyOut(kStateKeys[state - 1], buf, size);
}

int DiskSerialGet(const char* drivePath, char* buf, int size) {
  SIM_ENTER(-1);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  if (!drive || !(*drive)["serial"].isString()) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  return CopyOut((*drive)["serial"].asString(), buf, size);
}

int ZELONVMeCheckSupportAndNVMeSSD(const char* drive) {
  SIM_ENTER(0);
  if (!drive) return 0;
  const std::string path = std::string(drive).rfind("/dev/", 0) == 0 ? drive : "/dev/" + std::string(drive);
  const Json::Value* record = zelo::sim::DriveOfDevicePath(path.c_str());
  return record && (*record)["name"].asString().rfind("nvme", 0) == 0 ? 1 : 0;
}

namespace ZELO::QMX::STORAGE_WEBUTILS {

int Disk::SmartStatusGet(const char* drivePath, std::string& status, std::string& progress) {
  SIM_ENTER(-1);
  status.clear();
  progress.clear();
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const int code = OverviewCodeOf(*drive);
  if (code > 0) status = kOverviewTexts[code - 1];
  const Json::Value& test = (*drive)["test"];
  if (Testing(drivePath, "smart") == 1) progress = std::to_string(test["progress"].isInt() ? test["progress"].asInt() : 0) + "%";
  return 0;
}

}  // namespace ZELO::QMX::STORAGE_WEBUTILS
