#pragma once
// SpaceCondition::Progress: how far the operation running on a space has got. Every status
// mapping carries one; a space that is not acting carries the cleared progress (kind 0, step
// "none", every number 0, percent "-1").
#include <cstdint>
#include <string>

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

struct Progress {
  enum Kind : int32_t {
    kCounted = 0,      // the percentage follows from current and total
    kPercentText = 1,  // percent is shown as it is
  };

  int32_t kind = kCounted;
  std::string step = "none";
  uint64_t total = 0;
  uint64_t current = 0;
  uint64_t remaining_time = 0;
  uint32_t cur_step = 0;
  uint32_t total_step = 0;
  std::string percent = "-1";
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
