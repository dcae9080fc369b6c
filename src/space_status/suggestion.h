#pragma once
// SpaceCondition::Suggestion: one advice entry the management interface shows beside a space.
// It names an entry of the UI string table by section and key: {"type": "warning", "section",
// "str"} with "note" only when there is one. An exclusive suggestion, when chosen as the best,
// is shown alone. The empty suggestion has no value, is exclusive, and is JSON null.
#include <json/json.h>

#include <string>

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class Suggestion {
 public:
  Suggestion() = default;
  Suggestion(std::string section, std::string str, std::string note, bool exclusive);

  [[nodiscard]] bool HasValue() const { return has_value_; }
  [[nodiscard]] bool IsExclusive() const { return exclusive_; }
  Json::Value ToJson() const { return json_; }

 private:
  bool has_value_ = false;
  bool exclusive_ = true;
  Json::Value json_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
