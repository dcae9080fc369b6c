// Suggestion records and their arguments.
#include "space_status/suggestion.h"

#include <cstring>
#include <utility>

#include "util/log.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {
// Both id queries take a buffer of this size.
constexpr int kIdBufferSize = 16;
}  // namespace

// Even a JSON null passed in counts as a value here, unlike the default-constructed suggestion.
Suggestion::Suggestion(const Json::Value& json) : has_value_(true), exclusive_(true), json_(json) {}

Suggestion::Suggestion(std::string section, std::string str, std::string note, bool exclusive)
    : has_value_(true), exclusive_(exclusive), json_(Json::objectValue) {
  json_["type"] = "warning";
  json_["section"] = std::move(section);
  json_["str"] = std::move(str);
  if (!note.empty()) json_["note"] = std::move(note);
}

void Suggestion::AppendArg(const Json::Value& arg) {
  if (!has_value_) {
    ZLOG(LOG_ERR, "Bug: append arg without initialize");
    return;
  }
  // Replaces a non-object and drops its content, because JsonCpp allows member access by name only
  // on objects and null.
  if (!json_.isObject()) json_ = Json::objectValue;  // a record built elsewhere may be of any type
  // Looking up a missing "arg" creates it as null, so the first argument also takes this path.
  if (!json_["arg"].isArray()) json_["arg"] = Json::arrayValue;
  json_["arg"].append(arg);
}

void Suggestion::AppendRefId(const _space_info_* space) {
  char buffer[kIdBufferSize] = {};
  if (ZELOSpaceUIVolumeIDGet(space, buffer, kIdBufferSize) != 0) {
    ZLOG(LOG_DEBUG, "Failed to get space id for suggestion");
    AppendArg("");
    return;
  }
  // strnlen stops at 16, so an id that fills the buffer without a terminator is still read within
  // bounds.
  AppendArg(std::string(buffer, strnlen(buffer, kIdBufferSize)));  // the platform may fill it to the end
}

void Suggestion::AppendCacheId(const _space_info_* space) {
  char buffer[kIdBufferSize] = {};
  // The id is the return value; the text written to the buffer is not used.
  const int id = ZELOSpaceSsdCacheIdOnReferenceGet(space, buffer, kIdBufferSize);
  if (id <= 0) {
    ZLOG(LOG_DEBUG, "Failed to get cache id for suggestion");
    AppendArg("");
    return;
  }
  AppendArg(std::to_string(id));
}

VolumeSuggestion::VolumeSuggestion(const Suggestion& source, const _space_info_* space) : Suggestion(source) {
  // Works on this object's own copy, so the source keeps its arguments and can be reused for other
  // spaces.
  AppendRefId(space);
  ClearExclusive();
}

CacheSuggestion::CacheSuggestion(const Suggestion& source, const _space_info_* space) : Suggestion(source) {
  // The order fixes the argument positions: cache id first, then UI id. A failed lookup still
  // appends an empty string, so the second never moves into the first place.
  AppendCacheId(space);
  AppendRefId(space);
  ClearExclusive();
}

CacheSuggestion::CacheSuggestion(const std::string& section, const std::string& str, const _space_info_* space)
    : CacheSuggestion(Suggestion(section, str, "", false), space) {}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
