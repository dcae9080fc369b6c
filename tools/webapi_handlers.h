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

// Takes "api", "version" (1 when absent) and "method" out of the command line's values, the
// others becoming the parameters. False with response holding the error when one of the three
// is of the wrong kind or out of range.
bool ReadRequest(const Json::Value& arguments, Request& request, Json::Value& response);

// Fills response with {"success", "data"} or {"success", "error"}; false for a failure.
bool Dispatch(const Request& request, Json::Value& response);

}  // namespace zelo::webapi
