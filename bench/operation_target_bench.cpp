// Registering and releasing operation targets: the cost per drive of one all-or-none
// registration and its release, on real lock files under a simulated NAS's root.
#include <benchmark/benchmark.h>

#include <string>

#include "operation_target/operation_target.h"
#include "operation_target/sem_lock.h"
#include "support/sim_nas.h"
#include "zelo/qlibc.h"

using ZELO::QMX::STORAGE_MANAGER::OperationTarget::SemLock;

namespace {

std::string DrivePath(int index) {
  std::string name = "/dev/sd";
  if (index >= 26) name += static_cast<char>('a' + index / 26 - 1);
  return name + static_cast<char>('a' + index % 26);
}

void BM_RegisterAndReleaseDrives(benchmark::State& state) {
  zelo::test::SimNas nas;
  const int drives = static_cast<int>(state.range(0));
  QLIBSZLIST* paths = QLIBCSzListAlloc(drives);
  for (int i = 0; i < drives; ++i) QLIBCSzListPush(&paths, DrivePath(i).c_str());
  for (auto _ : state) {
    TargetInfoWrapper* handle = nullptr;
    if (ZELOStgOperationTargetRegisterDiskList(&handle, paths) != 0) {
      state.SkipWithError("registration failed");
      break;
    }
    ZELOStgOperationTargetRelease(&handle);
  }
  QLIBCSzListFree(paths);
  state.counters["per_drive"] =
      benchmark::Counter(drives, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegisterAndReleaseDrives)->Arg(1)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lock directory is made by running mkdir before every lock attempt: the part of the
// per-drive cost that is a program run.
void BM_CreateLockDir(benchmark::State& state) {
  zelo::test::SimNas nas;
  for (auto _ : state) benchmark::DoNotOptimize(SemLock::CreateLockDir());
}
BENCHMARK(BM_CreateLockDir)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
