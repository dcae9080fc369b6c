#pragma once
// The error answers every handler of zelowebapi gives: {"code", "message"} in the response's
// "error", with the handler returning false.
#include <json/json.h>

#include <set>
#include <string>

#include "util/request_value.h"

namespace zelo::webapi {

// A request's handler: fills data, or the error into data and false.
using Handler = bool (*)(const Json::Value& params, Json::Value& data);

constexpr int kErrorPlatform = 100;      // the platform failed a query
constexpr int kErrorBadParameter = 101;  // a value of the request is refused; the unit is unchanged
constexpr int kErrorNoSuchMethod = 103;
constexpr int kErrorNoSuchVersion = 104;
constexpr int kErrorTaskFailed = 117;  // an operation ran and failed; its reason is in the system log

inline bool HandlerError(Json::Value& error, int code, const std::string& message) {
  error["code"] = code;
  error["message"] = message;
  return false;
}

inline bool Invalid(Json::Value& error, const std::string& message) {
  return HandlerError(error, kErrorBadParameter, message);
}

// An optional text value of 1 to 128 characters: true and text filled when it is there and
// fits, true and text unchanged when it is absent, the refusal otherwise.
inline bool OptionalName(const Json::Value& params, const char* key, std::string& text, Json::Value& error) {
  constexpr size_t kMaxNameLength = 128;
  const Json::Value* value = ZELO::QMX::STORAGE_MANAGER::RequestMember(params, key);
  if (!value) return true;
  if (!value->isString() || value->asString().empty() || value->asString().size() > kMaxNameLength)
    return Invalid(error, std::string(key) + " must be a text of 1 to 128 characters: " +
                              ZELO::QMX::STORAGE_MANAGER::RequestText(*value));
  text = value->asString();
  return true;
}

// Every key of the request is one the method knows, so that a misspelt one is not ignored.
inline bool OnlyKeys(const Json::Value& params, const std::set<std::string>& known, std::string& why) {
  for (const std::string& key : params.getMemberNames()) {
    if (!known.count(key)) {
      why = "unknown parameter: " + ZELO::QMX::STORAGE_MANAGER::RequestText(key);
      return false;
    }
  }
  return true;
}

}  // namespace zelo::webapi
