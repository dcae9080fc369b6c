// zelohotplug: the stand-in for the platform's drive hot-plug handler.
//   zelohotplug DEVICE    a drive appeared at DEVICE ("/dev/sdi"): hands it to automatic repair
// Prints the space path of the space whose repair it started and exits 0; exits 1 when no repair
// was started (the reason is in the system log), 2 for a command line of another form.
#include <cstdio>
#include <string>

#include "auto_repair/auto_repair.h"
#include "zelo/sysroot.h"

int main(int argc, char** argv) {
  zelo::RequireSysRoot();  // the simulated NAS lives under $ZELO_ROOT, never in the real "/"
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: zelohotplug DEVICE\n");
    return 2;
  }
  std::string spacePath;
  if (!ZELO::QMX::STORAGE_MANAGER::AutoRepair::CheckAndRun(argv[1], spacePath)) return 1;
  std::printf("%s\n", spacePath.c_str());
  return 0;
}
