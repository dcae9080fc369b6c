// The SSD caches' counters file: any bytes there give a section read or a refusal, never a
// crash, and a stored reading always reads back as stored, whatever the rest of the file held.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "flashcache_lib/counters_file.h"
#include "fuzz_world.h"
#include "zelo/qlibc.h"
#include "zelo/sysroot.h"

using namespace ZELO::QMX::STORAGE_MANAGER;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  std::ofstream(zelo::SysPath(counters_file::kPath), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::string uuid = "0b1c2d3e-cache";
  QLIBSZHASH* previous = QLIBCHashAlloc(512);
  (void)counters_file::ReadSection(uuid, previous);
  QLIBSZHASH* reading = QLIBCHashAlloc(8);
  QLIBCHashSet(reading, "io_hit", "12");
  QLIBCHashSet(reading, "io_need_acceleration", "34");
  if (counters_file::StoreSection(uuid, reading)) {
    QLIBSZHASH* back = QLIBCHashAlloc(8);
    if (counters_file::ReadSection(uuid, back) != 2 || std::strcmp(QLIBCHashGet(back, "io_hit"), "12") != 0 ||
        std::strcmp(QLIBCHashGet(back, "io_need_acceleration"), "34") != 0)
      std::abort();
    QLIBCHashFree(back);
  }
  QLIBCHashFree(reading);
  QLIBCHashFree(previous);
  return 0;
}
