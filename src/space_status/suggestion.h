#pragma once
// SpaceCondition::Suggestion: one advice entry the management interface shows beside a space.
// It names an entry of the UI string table by section and key: {"type": "warning", "section",
// "str"} with "note" only when there is one and "arg" once arguments were appended. An
// exclusive suggestion, when chosen as the best, is shown alone. The empty suggestion has no
// value, is exclusive, and is JSON null.
#include <json/json.h>

#include <string>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class Suggestion {
 public:
  Suggestion() = default;
  // A valued, exclusive suggestion built elsewhere (such as that of a missing pool), unchanged.
  explicit Suggestion(const Json::Value& json);
  Suggestion(std::string section, std::string str, std::string note, bool exclusive);

  [[nodiscard]] bool HasValue() const { return has_value_; }
  [[nodiscard]] bool IsExclusive() const { return exclusive_; }
  Json::Value ToJson() const { return json_; }

  // Appends to "arg"; the empty suggestion takes no arguments.
  void AppendArg(const Json::Value& arg);
  // The UI id of the space as a string; an empty string when it cannot be read, so that the
  // argument keeps its position.
  void AppendRefId(const _space_info_* space);
  // The id of the SSD cache serving the space as decimal text; empty when there is none.
  void AppendCacheId(const _space_info_* space);

 protected:
  void ClearExclusive() { exclusive_ = false; }

 private:
  bool has_value_ = false;
  bool exclusive_ = true;
  Json::Value json_;
};

// An advice about one volume or LUN: the source's arguments, then the UI id of the space.
// Never exclusive, so that it merges with the advice about the space's siblings.
class VolumeSuggestion : public Suggestion {
 public:
  VolumeSuggestion(const Suggestion& source, const _space_info_* space);
};

// An advice about the SSD cache of a volume or LUN: the source's arguments, then the cache id
// and the UI id of the space. Never exclusive.
class CacheSuggestion : public Suggestion {
 public:
  CacheSuggestion(const Suggestion& source, const _space_info_* space);
  CacheSuggestion(const std::string& section, const std::string& str, const _space_info_* space);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
