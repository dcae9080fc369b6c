// The detected-pool file's readers: any bytes give a list of valid pools (or none), never a
// crash; a pool read back renders and can be looked up by its number.
#include <fstream>

#include "detected_pool/detected_pool.h"
#include "fuzz_world.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

using ZELO::QMX::STORAGE_MANAGER::DetectedPool;

namespace {

// The list is empty while high availability runs: the fuzz world's pair stops for this reader.
void EnsureStandalone() {
  static const bool done = [] {
    zelo::sim::MutateWorld([](Json::Value& w) { w["unit"]["ha"]["running"] = false; });
    std::ofstream(zelo::SysPath(DetectedPool::kActionFile), std::ios::trunc)
        << R"({"1": {"status": "assembling", "pid": 1}, "2": {"status": "assemble_fail"}, "3": 7})";
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  EnsureStandalone();
  std::ofstream(zelo::SysPath(DetectedPool::kPoolFile), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  for (const DetectedPool& pool : DetectedPool::DumpDetectedPools()) {
    DetectedPool byNumber(pool.GetPoolID());
    (void)byNumber.IsValid();
    (void)byNumber.ToJson();
  }
  (void)DetectedPool::GetAllAssembleFailedPoolID();
  return 0;
}
