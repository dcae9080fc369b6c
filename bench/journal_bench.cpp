// Committing the task journal: the cost of one durable rewrite (temporary file, fsync,
// rename, fsync of the directory) for plans of 4, 16 and 64 sub-tasks.
#include <benchmark/benchmark.h>

#include "support/sim_nas.h"
#include "task/task_caretaker.h"
#include "task/task_fakes.h"

namespace {

void BM_CommitJournal(benchmark::State& state) {
  zelo::test::SimNas nas;
  zelo::test::CallLog calls;
  zelo::test::FakeRunner runner(&calls);
  for (int i = 0; i < state.range(0); ++i) runner.AddWaiting(std::make_shared<zelo::test::FakeStep>("step" + std::to_string(i), nullptr));
  for (auto _ : state) {
    if (!SpaceTaskCaretaker::Commit(runner)) {
      state.SkipWithError("commit refused");
      break;
    }
    calls.clear();
  }
}
BENCHMARK(BM_CommitJournal)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
