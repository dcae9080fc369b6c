// SMART state, the test or erase that runs on a drive, and the drive-test schedules.
#include <unistd.h>

#include <cstring>

#include "disk_lib/detail.h"
#include "disk_lib/disk_lib.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/disk_smart.h"
#include "zelo/json_ext.h"
#include "zelo/sysroot.h"
#include "zelo/webutils.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using disk_lib_detail::DriveCacheDir;
using disk_lib_detail::GetDiskEraseProgress;
using disk_lib_detail::RunningTests;

namespace {

// Both DiskScheduledGet and IsDiskTestSchedule recognise a drive-test task by an exact match with
// this name.
const char* const kSmartScheduleApp = "ZELO.QMX.TaskScheduler.SMART";
// Schedule arguments are a few flat members; deeper texts are refused before they cost stack.
constexpr unsigned kMaxScheduleDepth = 8;

// The numbers are handed to ZELODiskProcessingStatusKeyTransfer, which turns them into the testing
// type text, so they cannot be renumbered freely.
enum TestState : int {
  TEST_STATE_NONE = 1,
  TEST_STATE_SMART = 2,
  TEST_STATE_ADVANCED = 3,
  TEST_STATE_ERASE = 4,
  TEST_STATE_PERFORMANCE = 5,
};

// The text after "/dev/", or "" for another path. It is not cut: a cut name could be another
// drive's, and one too long fails the drive-name check of every file it would reach.
std::string DriveNameOf(const char* devicePath) {
  // "/dev/sata1" gives "sata1"; null or a path outside "/dev/" gives the empty text.
  if (!devicePath || std::strncmp(devicePath, "/dev/", 5) != 0) return std::string();
  return devicePath + 5;
}

// The drive's progress file through GetValueFromFile; false when the name is no drive name.
bool ReadProgress(const std::string& drive, const char* file, std::string& progress) {
  std::string dir;
  return DriveCacheDir(drive, dir) && Disk::GetValueFromFile(dir + "/" + file, progress);
}

// An erase that no longer runs leaves no start time behind (there is mostly none to remove).
void RemoveStaleEraseStart(const std::string& drive) {
  std::string dir;
  if (DriveCacheDir(drive, dir)) (void)unlink(zelo::SysPath(dir + "/erase_start_time").c_str());
}

// Picks one state when several apply, in the order erase, performance, SMART, IHM. The erase is
// asked for here, while the tests come from the flags the caller collected. A progress that cannot
// be read clears known but does not change the state.
TestState RunningTest(const char* devicePath, const RunningTests& tests, const std::string& drive,
                      std::string& progress, bool& known) {
  if (QLIBDiskIsSecureErasing(devicePath) != 0) {
    if (GetDiskEraseProgress(drive.c_str(), progress) < 0) {
      ZLOG(LOG_ERR, "Failed to get secure erase progress");
      known = false;
    }
    return TEST_STATE_ERASE;
  }
  if (tests.performance) {
    // No progress is read for a performance test; "-1" stands in for it, and the result still
    // counts as known.
    progress = "-1";
    return TEST_STATE_PERFORMANCE;
  }
  if (tests.smart) {
    known = ReadProgress(drive, "smart_progress", progress);
    if (!known) ZLOG(LOG_ERR, "Failed to get smart test progress");
    return TEST_STATE_SMART;
  }
  if (tests.ihm) {
    known = ReadProgress(drive, "adv_progress", progress);
    if (!known) ZLOG(LOG_ERR, "Failed to get ihm test progress");
    return TEST_STATE_ADVANCED;
  }
  // Removes any text the caller passed in, so an idle drive does not report old progress.
  progress.clear();
  // Reached only when neither an erase nor a test runs. Asking for the status therefore has a side
  // effect: it deletes the start time file of an idle drive.
  RemoveStaleEraseStart(drive);
  return TEST_STATE_NONE;
}

}  // namespace

bool Disk::SmartStatusGet(Json::Value& out, char* devicePath) {
  // Returns true whatever the lookup gave; if it yields no text, both members are written as empty
  // texts.
  std::string status, progress;
  (void)STORAGE_WEBUTILS::Disk::SmartStatusGet(devicePath, status, progress);
  out["smart_status"] = status;
  out["smart_progress"] = progress;
  return true;
}

RunningTests disk_lib_detail::RunningTestsOf(const char* devicePath) {
  RunningTests tests;
  // Only an answer of exactly 1 counts as running, so an error code is treated as no test.
  tests.performance = ZELODiskIsPerformanceTesting(devicePath) == 1;
  tests.smart = ZELODiskIsSmartTesting(devicePath) == 1;
  tests.ihm = ZELODiskIsIhmTesting(devicePath) == 1;
  return tests;
}

bool Disk::DiskTestingStatusGet(const char* devicePath, std::string& testingType, std::string& progress) {
  return disk_lib_detail::TestingStatus(devicePath, disk_lib_detail::RunningTestsOf(devicePath), testingType,
                                        progress);
}

// Takes the flags from the caller, so one set of flags can serve more than this question. False
// means only that the progress could not be read: testingType is set in either case.
bool disk_lib_detail::TestingStatus(const char* devicePath, const RunningTests& tests, std::string& testingType,
                                    std::string& progress) {
  const std::string drive = DriveNameOf(devicePath);
  bool known = true;
  const TestState state = RunningTest(devicePath, tests, drive, progress, known);
  char key[32] = {};
  if (ZELODiskProcessingStatusKeyTransfer(state, key, sizeof(key)) != 0)
    ZLOG(LOG_ERR, "Failed to tranfer key with status %d, errno 0x%X", state, QLIBCErrGet());
  testingType = key;
  return known;
}

namespace {

// A schedule's selection member, a serial number text or an array of them; a value of another
// kind selects nothing.
bool Selects(const Json::Value* selection, const std::string& serial) {
  // Matches whole serials, with case. Elements of an array that are not text are skipped and do
  // not end the search.
  if (!selection) return false;
  if (selection->isString()) return selection->asString() == serial;
  if (!selection->isArray()) return false;
  for (const Json::Value& element : *selection) {
    if (element.isString() && element.asString() == serial) return true;
  }
  return false;
}

std::string TextMember(const Json::Value& args, const char* key) {
  std::string text;
  JsonRead(args, key, text);
  return text;
}

// Whether the schedule's arguments cover the drive for the wanted test type.
bool Covers(const Json::Value& args, const std::string& testType, const std::string& serial) {
  // A schedule without "test_type" is a SMART schedule. With "test_range" set to "all" it covers
  // each drive for "smart", but none for "adv". A type of "all" serves both tests, each with its
  // own range and selection members.
  const bool hasType = JsonMember(args, "test_type") != nullptr;
  const std::string type = TextMember(args, "test_type");
  const bool smart = !hasType || type == "smart" || type == "all";
  const bool advanced = hasType && (type == "adv" || type == "all");
  if ((testType == "smart" && !smart) || (testType == "adv" && !advanced)) return false;
  const bool adv = testType == "adv";
  const std::string range = TextMember(args, adv ? "adv_test_range" : "test_range");
  if (range == "all") return true;
  // Any range other than "all" or "sel", a missing one included, covers no drive.
  return range == "sel" && Selects(JsonMember(args, adv ? "selected_adv_disks" : "selected_disks"), serial);
}

using TaskListHolder = std::unique_ptr<_tag_zelo_sched_task_, decltype(&ZELOSchedTaskListFree)>;

}  // namespace

// Collects the next trigger time of each enabled schedule that covers the drive. False means none
// was found or a lookup failed; "schedule_list" is written either way, as an empty array then.
bool Disk::DiskScheduledGet(std::string devicePath, std::string testType, Json::Value& out) {
  bool found = false;
  Json::Value schedules(Json::arrayValue);
  char serial[64] = {};
  _tag_zelo_sched_task_* rawTasks = nullptr;
  // The serial comes first because selections name drives by serial; without it the task list is
  // not fetched at all.
  if (DiskSerialGet(devicePath.c_str(), serial, sizeof(serial)) < 0) {
    ZLOG(LOG_ERR, "Failed to get serial");
  } else if (ZELOSchedTaskListGet(&rawTasks, Disk::onlyListable) < 0) {
    ZLOG(LOG_ERR, "get task list failed. [0x%04X %s:%d]", QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine());
  } else {
    TaskListHolder tasks(rawTasks, &ZELOSchedTaskListFree);
    for (_tag_zelo_sched_task_* task = tasks.get(); task; task = ZELOSchedTaskNext(task)) {
      if (std::strcmp(ZELOSchedTaskGetApp(task), kSmartScheduleApp) != 0 || ZELOSchedTaskIsEnabled(task) != 1)
        continue;
      Json::Value args;
      if (!zelo::fromStringBounded(args, ZELOSchedTaskGetAppArgs(task), kMaxScheduleDepth)) {
        ZLOG(LOG_ERR, "Failed to parse schedule json");
        // One schedule with unreadable arguments is skipped, so the others still count.
        continue;
      }
      if (!Covers(args, testType, serial)) continue;
      Json::Value entry;
      entry["next_trigger_time"] = ZELOSchedTaskGetNextTriggerTime(task);
      schedules.append(entry);
      found = true;
    }
  }
  out["schedule_list"] = schedules;
  return found;
}

bool Disk::IsDiskTestSchedule(_tag_zelo_sched_task_* task) {
  char app[64] = {};
  if (ZELOSchedCTaskGetApp(app, sizeof(app), task) < 0) {
    ZLOG(LOG_ERR, "Failed to get App of Task");
    // A task whose application cannot be read is treated as not being a drive test.
    return false;
  }
  return std::strcmp(app, kSmartScheduleApp) == 0;
}

// Serves as the filter for ZELOSchedTaskListGet in DiskScheduledGet, where 0 keeps a task out.
int Disk::onlyListable(_tag_zelo_sched_task_* task) {
  if (!task) {
    ZLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "__null != pTask", 0);
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return 0;
  }
  // Starts at 0, so a query that writes nothing leaves the task out of the list.
  int listable = 0;
  (void)ZELOSchedCTaskIsListable(&listable, task);
  return listable;
}

bool Disk::SmartTestLogIsEmpty(unsigned char* buffer, int length) {
  if (!buffer || length <= 0) return false;
  for (int i = 0; i < length; ++i) {
    if (buffer[i] != 0) return true;
  }
  return false;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
