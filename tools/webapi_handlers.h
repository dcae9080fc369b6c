#pragma once
// The requests zelowebapi serves, by API name and method.
#include <json/json.h>

#include <string>

namespace zelo::webapi {

struct Request {
  std::string api;
  int version = 1;
  std::string method;
  Json::Value params{Json::objectValue};
};

// Fills response with {"success", "data"} or {"success", "error"}; false for a failure.
bool Dispatch(const Request& request, Json::Value& response);

}  // namespace zelo::webapi
