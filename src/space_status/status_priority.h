#pragma once
// StatusPriority: the priority code of every status name and summary-status name of the status
// engine. The code ranks names (the greater, the worse) and its band classifies them:
//   0 normal; 1 normal, the volume runs out of inodes; 2 a pool found on unused drives;
//   100 a foreground operation runs; 101 a background one; 102 an SSD-cache one;
//   1001-1011 attention; 2001-2005 degraded or danger; 3001-3014 out of service;
//   -1 a name the table does not hold (never stored).
// Names match byte for byte. The table is built by the compiler, so any unit may read it from
// its own static initialiser or destructor: there is no order of initialisation to get wrong,
// and a lookup allocates nothing.
#include <string>

namespace ZELO::QMX::STORAGE_MANAGER {

class StatusPriority {
 public:
  StatusPriority() = delete;

  // The name's code; -1 when the table does not hold it.
  static int GetStatusPriority(const std::string& name);
  // "danger" above 2000, "abnormal" above 1000, "normal" otherwise (also for -1).
  static std::string GetStatusPriorityLevelStr(const std::string& name);

  // Each decided by the name's code alone; -1 satisfies none.
  [[nodiscard]] static bool IsStatusNormal(const std::string& name);            // 0
  [[nodiscard]] static bool IsStatusPoolNotOptimized(const std::string& name);  // 1002
  [[nodiscard]] static bool IsStatusAbnormal(const std::string& name);          // above 1000
  [[nodiscard]] static bool IsStatusDanger(const std::string& name);            // above 2000
  [[nodiscard]] static bool IsStatusNoService(const std::string& name);         // 3001 and above
  // A pool or cache decorated as holding unverified or incompatible drives (3008, 3009, 3013,
  // 3014) is out of service only when the status found beneath, second, is; any other first
  // name answers for itself.
  [[nodiscard]] static bool IsStatusNoService(const std::string& first, const std::string& second);
  [[nodiscard]] static bool IsStatusForegroundActing(const std::string& name);  // 100, 102
  [[nodiscard]] static bool IsStatusBackgroundActing(const std::string& name);  // 101
  [[nodiscard]] static bool IsStatusActing(const std::string& name);            // 100, 101, 102
  [[nodiscard]] static bool IsStatusDegraded(const std::string& name);          // 2001, 2002, 2005
  [[nodiscard]] static bool IsCacheStatus(const std::string& name);  // 102, 2001, 2002, 3005, 3007
  [[nodiscard]] static bool IsStatusIncompatible(const std::string& name);  // 3009, 3014
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
