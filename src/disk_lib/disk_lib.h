#pragma once
// Disk: the drives of the unit and of its expansion units as the management interface shows
// them: their cache files, names and locations, SMART state and tests, and the ports that are
// switched off.
#include <json/json.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "storage_util/storage_util.h"
#include "zelo/disk.h"
#include "zelo/disk_ebox.h"
#include "zelo/disk_location.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/sched.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class Space;

// One expansion unit of a drive listing, with what its drives' names need of it.
struct _tag_EBOX_WRAPPER {
  EboxHandle* unit;           // owned by the platform's unit list
  bool supportPwrBtnDisable;  // the unit can disable its power button
  char name[32];              // "<model text>-<unit number>"
  _tag_EBOX_WRAPPER* next;
};

class Disk : public StorageUtil {
 public:
  // smartInSideListings: the short listings add each drive's SMART state; localisedLabels: the
  // drive names take their labels from the localised strings instead of the English file.
  Disk(bool smartInSideListings, bool localisedLabels);
  void SetRealTime(bool realTime);

  // ---- expansion units ----
  // The wrapper list of the attached expansion units, in unit order (null when there are none
  // or they cannot be listed); *units receives the platform's unit list the nodes point into.
  // Free both with FreeEboxWrappers.
  static _tag_EBOX_WRAPPER* EboxWrappersGet(EboxHandle** units);
  static void FreeEboxWrappers(_tag_EBOX_WRAPPER* wrappers, EboxHandle* units);

  // ---- per-drive cache files ----
  // For every drive of list with a cache directory, its drive cache object under its name.
  static bool GetDiskCacheInfo(const _tag_disk_info_list_* list, std::map<std::string, Json::Value>& cache);
  // The first line of the file (with its line feed); false, value unchanged, for a file that
  // cannot be opened or is empty.
  static bool GetValueFromFile(const std::string& path, std::string& value);

  // ---- SMART state and drive tests ----
  bool SmartStatusGet(Json::Value& out, char* devicePath);
  // The key of the test or erase that runs on the drive and its progress.
  static bool DiskTestingStatusGet(const char* devicePath, std::string& testingType, std::string& progress);
  // The enabled drive-test schedules that cover the drive, as out["schedule_list"].
  static bool DiskScheduledGet(std::string devicePath, std::string testType, Json::Value& out);
  static bool IsDiskTestSchedule(_tag_zelo_sched_task_* task);
  static int onlyListable(_tag_zelo_sched_task_* task);
  bool SmartTestLogIsEmpty(unsigned char* buffer, int length);

  // ---- names and locations ----
  // The words of the drive names, from the English strings file or the localised bundle, and
  // the unit's model name.
  struct NamingLabels {
    std::string systemDisk;
    std::string disk;
    std::string expansion;
    std::string unitModel;
  };
  // The naming keys of one drive object: "order", "num_id", "pciSlot", "container", "name",
  // "longName", "i18nNamingInfo", "disk_location".
  void ToJsonDiskStr(const _tag_disk_info_* disk, _tag_ZELO_PCIE_CARD_INFO_LIST* cards, _tag_EBOX_WRAPPER* units,
                     Json::Value& out);
  // The naming record as compact JSON text: the major words, then "(" minor words ")".
  int ToI18nStr(char* out, unsigned long size, QLIBSZLIST* major, QLIBSZLIST* minor);
  // The location of the bay of a drive or partition device path: the unit number and the bay
  // number joined by "-" ("0-3"), the two numbers also through unit and slot. Empty, logged,
  // when the platform cannot place the drive; empty, silently, for a null path.
  static std::string GetDiskLocation(const char* path, unsigned int& unit, unsigned int& slot);
  static std::string GetDiskLocation(const char* path);
  static bool DiskLocationEnum(std::set<std::string>& locations);
  // A slot text ("3", "Cache device 2", "System device 1") as the localised drive name, and back.
  static int DiskSlotConverter(const char* diskName, const char* slotText, bool cacheAware, char* out, int size);
  static int DiskSlotReverseConverter(const char* text, char* out, int size);
  // The device path without its "/dev/", at most 63 characters.
  static std::string ToJsonDiskID(const char* devicePath);
  // "SATA", "SAS" or "NVMe" for a platform interface code; on a model without SAS support
  // every code but NVMe reads "SATA", on one with it an unknown code reads "".
  static std::string GetDriveProtocolTypeStr(_scsi_disk_scsi_protocol_type protocol);

  // ---- deactivation ----
  // Takes the drive of a device path (a partition path names its drive) out of service when
  // that harms no array: deactivated, then its spare role and its space-table records dropped,
  // and a system-log entry written. A drive out of service already gets only what is still
  // missing of that: true. Refused for a path that names no drive of this unit and for a drive
  // that another operation holds.
  static bool DiskDeactivate(const std::string& devicePath);
  // True when the platform finds the deactivation safe, or when no array holds the drive and
  // the space table records it as faulty; *raid receives the array that holds it, or null.
  static bool CanDiskDeactivate(_tag_raid_info_* raids, const char* drivePath, _tag_raid_info_** raid);
  // Finishes every deactivation whose process died after the platform took its drive out of
  // service (spare role, space-table records, system-log entry), and forgets those that died
  // before; a deactivation still running is left to its process. The space table's update
  // cycle runs it first.
  static void FinishDeadDeactivations();

  // ---- temperatures ----
  // Rewrites the "temperature" cache file of every listed drive from its sensor, one worker
  // process per drive; a drive without a reading keeps its file. A null list runs no worker.
  void UpdateTemperature(_tag_disk_info_list_* drives);
  // One worker's work: the drive at index of a std::vector<std::string> of device paths. 0, or -1.
  static int UpdateTempCallback(int index, void* paths);

  // ---- drive log lines ----
  // The sentence of a drive event with its arguments, from the mapping file and the UI strings.
  static int DiskLogConverter(const char* event, const char* arguments, char* out, int size);
  // Pushes onto *events every event whose sentence holds keyword (in any case); their number.
  static int DiskLogKeywordTranform(const char* keyword, QLIBSZLIST** events);

  // ---- the drive list and the short listings ----
  // Every drive of the unit and of its expansion units (no SATADOM, no system-only device) as
  // one object each, appended to out, then the switched-off ports merged in. False, out
  // untouched, when the drives cannot be listed; true, out untouched, on a unit with no drive
  // kind to show.
  bool DumpDisks(Space& space, Json::Value& out);
  bool DumpInternalDisks(Space& space, Json::Value& out);
  // The objects of the caller's own list (kept and freed by the caller), unfiltered.
  void DumpSelectedDisks(_tag_disk_info_list_* list, Space& space, Json::Value& out);
  void ToJsonDisk(_tag_disk_info_list_* list, Space& space, Json::Value& out);
  // {"notification", "selectable", "alert"} of the drive's compatibility; all false when the
  // platform cannot tell, an empty object for a null path.
  static Json::Value DiskCompatibilityAction(const char* devicePath);
  // The drives on the eSATA ports, appended to list; false, list untouched, when they cannot
  // be listed.
  bool DumpSATADev(Json::Value& list);
  // The drives in the dedicated cache ports, appended to out; false, out untouched, when the
  // ports cannot be listed.
  bool DumpCacheDevices(Space& space, Json::Value& out);
  void ToJsonCacheDevice(const _tag_disk_info_list_* drives, Space& space, Json::Value& out);

  // ---- disabled ports ----
  // A placeholder drive object per switched-off port of the location, into out; the count.
  static int GetDisabledPorts(Json::Value& out, _tag_vol_location_ location);
  // drives without the drives of disabled bays, followed by the placeholders of ports.
  void loadDisabledDisks(Json::Value ports, Json::Value& drives);

 private:
  // The short listings' SMART gate: the flag and the unit's "supportsmart" setting.
  bool SmartInSideListings();

  NamingLabels ReadNamingLabels();

  bool smartInSideListings_;
  bool localisedLabels_;
  bool realTime_ = true;
  // Held while a listing names its drives, so the strings file is read once per listing.
  std::optional<NamingLabels> listingLabels_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
