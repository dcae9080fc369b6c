// zelowebapi: the web-API program stand-in.
//   zelowebapi --exec api=NAME version=N method=M key=value ...
// Each value is a JSON text (a bare word is taken as a string). Prints one JSON result:
// {"success": true, "data": {...}} or {"success": false, "error": {...}}.
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "zelo/json_ext.h"
#include "webapi_handlers.h"

namespace {

bool ParseRequest(int argc, char** argv, zelo::webapi::Request& request) {
  if (argc < 2 || std::string(argv[1]) != "--exec") return false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string key = arg.substr(0, eq), text = arg.substr(eq + 1);
    Json::Value value;
    if (!zelo::fromStringBounded(value, text, 64)) value = text;
    if (key == "api") {
      request.api = value.asString();
    } else if (key == "version") {
      request.version = value.isIntegral() ? value.asInt() : std::atoi(text.c_str());
    } else if (key == "method") {
      request.method = value.asString();
    } else {
      request.params[key] = value;
    }
  }
  return !request.api.empty() && !request.method.empty();
}

}  // namespace

int main(int argc, char** argv) {
  zelo::webapi::Request request;
  Json::Value response(Json::objectValue);
  if (!ParseRequest(argc, argv, request)) {
    std::fprintf(stderr, "usage: zelowebapi --exec api=NAME version=N method=M key=value ...\n");
    return 2;
  }
  bool ok = zelo::webapi::Dispatch(request, response);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  std::cout << Json::writeString(builder, response) << std::endl;
  return ok ? 0 : 1;
}
