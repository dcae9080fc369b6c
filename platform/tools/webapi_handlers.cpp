#include "webapi_handlers.h"

#include <functional>
#include <map>

namespace zelo::webapi {

namespace {

using Handler = std::function<bool(const Json::Value& params, Json::Value& data)>;

std::map<std::string, Handler>& Handlers() {
  static std::map<std::string, Handler> handlers;
  return handlers;
}

bool Fail(Json::Value& response, int code, const std::string& message) {
  response["success"] = false;
  response["error"]["code"] = code;
  response["error"]["message"] = message;
  return false;
}

}  // namespace

bool Dispatch(const Request& request, Json::Value& response) {
  auto it = Handlers().find(request.api + "/" + request.method);
  if (it == Handlers().end()) return Fail(response, 103, "no such method: " + request.api + " " + request.method);
  Json::Value data(Json::objectValue);
  if (!it->second(request.params, data)) {
    response["success"] = false;
    response["error"] = data;
    return false;
  }
  response["success"] = true;
  response["data"] = data;
  return true;
}

}  // namespace zelo::webapi
