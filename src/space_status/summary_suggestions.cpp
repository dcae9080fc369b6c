// The suggestions of a top-level space as the listings show them.
#include "space_status/summary_suggestions.h"

#include "space_status/rule_map.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

void GetSummarySuggestions(const _space_info_* space, std::vector<Suggestion>& suggestions) {
  RuleMap::GetSuggestions(space, suggestions);
}

void GetSummarySuggestions(const _space_info_* space, Json::Value& json) {
  json = Json::Value(Json::arrayValue);
  std::vector<Suggestion> suggestions;
  RuleMap::GetSuggestions(space, suggestions);
  for (const Suggestion& suggestion : suggestions) json.append(suggestion.ToJson());
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
