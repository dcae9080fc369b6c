#pragma once
// What the stand-in's program runners share: the argument vector of a call, given as texts
// ended by a null pointer.
#include <json/json.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace zelo::sim {

// program, then the texts of list up to its null pointer.
inline std::vector<std::string> ArgumentVector(const char* program, va_list list) {
  std::vector<std::string> argv{program};
  for (const char* arg = va_arg(list, const char*); arg; arg = va_arg(list, const char*)) argv.emplace_back(arg);
  return argv;
}

// The vector as the trace and the "exec" events show it.
inline Json::Value ArgumentsJson(const std::vector<std::string>& argv) {
  Json::Value args(Json::arrayValue);
  for (const std::string& arg : argv) args.append(arg);
  return args;
}

// The vector as execv takes it, valid while argv is.
inline std::vector<char*> ExecArguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// Starts the program argv[0] (resolved through the root) with its standard output on the
// returned stream ("r" only), for QLIBCPclose to collect. Null with the platform error set.
FILE* OpenProgramOutput(const std::vector<std::string>& argv, const char* mode);

}  // namespace zelo::sim
