#pragma once
// Spare: the web-API side of hot-spare drives. It lists the hot spares with what each is doing
// and which pools it protects, reads and sets the automatic-replacement setting, adds, edits
// and deletes hot spares through the platform's hot-spare library, and lists for every pool
// which drives may serve it and which checks the others fail. The platform decides every rule
// of eligibility; this class renders its answers. The callers write the action log around the
// writers.
#include <json/json.h>

#include "zelo/qlibc.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class Spare {
 public:
  Spare() = default;
  ~Spare() = default;

  // Appends one object per hot spare to spares.
  [[nodiscard]] static bool DumpSpares(Json::Value& spares);
  // Sets conf["auto_replacement"].
  [[nodiscard]] static bool GetSpareConf(Json::Value& conf);
  // The writers hold the hot-spare configuration lock (storage lock 2) around the platform's
  // change, so writers in other processes never lose each other's change; a lock that cannot
  // be had fails the writer.
  [[nodiscard]] bool SetSpareConf(bool autoReplacement);
  [[nodiscard]] bool AddSpares(QLIBSZLIST* drives, QLIBSZLIST* pools);
  [[nodiscard]] bool EditSpare(const char* drive, QLIBSZLIST* pools);
  [[nodiscard]] bool DeleteSpare(const char* drive);
  // Drops every protection of a pool that no longer exists: no space has its path and the space
  // table knows no missing pool there (an unreadable table keeps them all). A pool deletion
  // killed before its spare clean-up leaves such protections, which a new pool made on the same
  // path would otherwise inherit. The caller holds the hot-spare configuration lock.
  static void DropProtectionOfGonePools();
  // Sets out["not_support_reason"] when a reason applies.
  static void ToJsonNotSupportReason(const _space_info_* space, Json::Value& out);
  // Sets out["disks"] and out["spaces"].
  [[nodiscard]] static bool DumpPotentialSpares(Json::Value& out);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
