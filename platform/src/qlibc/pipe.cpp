// Programs whose output the caller reads, run with an argument vector (see zelo/volume_health.h).
#include <cstdio>
#include <string>
#include <vector>

#include "qlibc/program_args.h"
#include "raid/world.h"
#include "zelo/sim.h"
#include "zelo/volume_health.h"

// The arguments are gathered before any check because Enter takes them; a null argv gives an empty
// list. A bad mode is refused later, in OpenProgramOutput, which accepts "r" alone.
FILE* QLIBCPopenArgv(const char* const argv[], const char* mode) {
  Json::Value args(Json::arrayValue);
  for (int i = 0; argv && argv[i]; ++i) args.append(argv[i]);
  if (zelo::sim::Enter(__func__, args)) return nullptr;
  if (!argv || !argv[0]) {
    zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
    return nullptr;
  }
  std::vector<std::string> vector;
  for (const Json::Value& arg : args) vector.push_back(arg.asString());
  return zelo::sim::OpenProgramOutput(vector, mode);
}
