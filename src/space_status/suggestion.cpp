// Suggestion records.
#include "space_status/suggestion.h"

#include <utility>

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

Suggestion::Suggestion(std::string section, std::string str, std::string note, bool exclusive)
    : has_value_(true), exclusive_(exclusive), json_(Json::objectValue) {
  json_["type"] = "warning";
  json_["section"] = std::move(section);
  json_["str"] = std::move(str);
  if (!note.empty()) json_["note"] = std::move(note);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
