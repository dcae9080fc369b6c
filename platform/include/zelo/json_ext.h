#pragma once
// The platform's JSON extras, as free functions over jsoncpp values.
// None of them throws; failures are reported by the result.
#include <json/json.h>
#include <string>

namespace zelo {

// Parses a whole file (already resolved path) into value. False on a missing or bad file.
bool fromFile(Json::Value& value, const std::string& path);
// Parses a whole text into value. False on bad JSON.
bool fromString(Json::Value& value, const std::string& text);
// Writes value to path through a temporary file beside it and a rename, so a reader never
// sees half a file. With sync the file and its directory are fsynced too (power-loss safe).
bool toFile(const Json::Value& value, const std::string& path, bool sync = false);
// Compact one-line rendering.
std::string toString(const Json::Value& value);
// Index of the first element equal to needle, or a number not less than size() when none is.
Json::ArrayIndex searchArrayIndex(const Json::Value& array, const Json::Value& needle);

// Bounded parse used for untrusted text: refuses nesting deeper than maxDepth.
bool fromStringBounded(Json::Value& value, const std::string& text, unsigned maxDepth);

}  // namespace zelo
