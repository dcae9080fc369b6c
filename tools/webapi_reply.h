#pragma once
// The error answers every handler of zelowebapi gives: {"code", "message"} in the response's
// "error", with the handler returning false.
#include <json/json.h>

#include <string>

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

}  // namespace zelo::webapi
