// zelowebapi: the web-API program stand-in.
//   zelowebapi --exec api=NAME version=N method=M key=value ...
// Each value is a JSON text (a bare word is taken as a string). Prints one JSON result:
// {"success": true, "data": {...}} or {"success": false, "error": {...}}, and exits 0 for a
// success, 1 for a request that failed, 2 for a command line that is not a request.
#include <cstdio>
#include <iostream>
#include <string>

#include "webapi_handlers.h"
#include "zelo/json_ext.h"
#include "zelo/sysroot.h"

namespace {

// The key=value arguments after "--exec" as one object. False when the command line is not of
// that form or names no api or no method.
bool ParseArguments(int argc, char** argv, Json::Value& arguments) {
  if (argc < 2 || std::string(argv[1]) != "--exec") return false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string text = arg.substr(eq + 1);
    Json::Value value;
    if (!zelo::fromStringBounded(value, text, 64)) value = text;
    arguments[arg.substr(0, eq)] = value;
  }
  return arguments.isMember("api") && arguments.isMember("method");
}

}  // namespace

int main(int argc, char** argv) {
  zelo::RequireSysRoot();  // the simulated NAS lives under $ZELO_ROOT, never in the real "/"
  Json::Value arguments(Json::objectValue);
  if (!ParseArguments(argc, argv, arguments)) {
    std::fprintf(stderr, "usage: zelowebapi --exec api=NAME version=N method=M key=value ...\n");
    return 2;
  }
  zelo::webapi::Request request;
  Json::Value response(Json::objectValue);
  const bool ok =
      zelo::webapi::ReadRequest(arguments, request, response) && zelo::webapi::Dispatch(request, response);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  std::cout << Json::writeString(builder, response) << std::endl;
  return ok ? 0 : 1;
}
