// The missing-pool action file's readers: any bytes read as "no mark", never a crash.
#include <fstream>
#include <string>

#include "fuzz_world.h"
#include "missing_space/missing_space.h"
#include "missing_space/exports.h"
#include "zelo/sysroot.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;

namespace {

// The fuzz world's pool and its array, whose marks the seeds carry.
constexpr const char* kPoolUuid = "5a1e0001-0000-4000-8000-000000000001";
constexpr const char* kArrayUuid = "5a1e0002-0000-4000-8000-000000000002";

const MissingSpace& Entry() {
  static const MissingSpace* entry = [] {
    MissingSpace::DoUpdateAll();  // the table of the fuzz world
    return new MissingSpace(std::string(kPoolUuid));
  }();
  return *entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  std::ofstream(zelo::SysPath(MissingSpace::kActionFile), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Entry().IsSkipOnAssemble();
  Entry().IsAssembledFail();
  ZELOSpaceTableRaidShouldSkipAssemble(kArrayUuid);
  return 0;
}
