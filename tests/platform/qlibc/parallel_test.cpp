// Work spread over worker children: each index runs once in a child of its own, every child is
// waited for (no zombie, no child left running) whatever happens to the others, and a worker
// that fails, exits or is killed makes the call fail with the platform error set.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/sim_nas.h"
#include "zelo/qlibc.h"

using zelo::test::SimNas;

namespace {

// What the workers share with the test: where they report and which index misbehaves how.
struct Work {
  std::string dir;
  int badIndex = -1;
  enum { kAnswersMinusOne, kExitsNonZero, kIsKilled, kExitsZeroEarly } how = kAnswersMinusOne;
};

// Reports "<pid>" in dir/<index>, unless it is the bad index.
int ReportPid(int index, void* arg) {
  const auto* work = static_cast<const Work*>(arg);
  if (index == work->badIndex) {
    switch (work->how) {
      case Work::kAnswersMinusOne: return -1;
      case Work::kExitsNonZero: _exit(3);
      case Work::kIsKilled: raise(SIGKILL); break;
      case Work::kExitsZeroEarly: _exit(0);
    }
  }
  std::ofstream(work->dir + "/" + std::to_string(index)) << getpid();
  return 0;
}

// The pids the workers reported, by index; -1 where none did.
std::vector<int> Reports(const Work& work, int count) {
  std::vector<int> pids;
  for (int i = 0; i < count; ++i) {
    std::ifstream in(work.dir + "/" + std::to_string(i));
    int pid = -1;
    in >> pid;
    pids.push_back(in ? pid : -1);
  }
  return pids;
}

bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class ParallelProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.dir = nas_.Root() + "/work";
    std::filesystem::create_directories(work_.dir);
  }
  SimNas nas_;
  Work work_;
};

TEST_F(ParallelProcess, EveryIndexRunsOnceInAWorkerOfItsOwn) {
  constexpr int kCount = 20;  // more than run at a time
  ASSERT_EQ(QLIBCProcParallelProcess(kCount, ReportPid, &work_), 0);
  const std::vector<int> pids = Reports(work_, kCount);
  const std::set<int> distinct(pids.begin(), pids.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kCount));
  EXPECT_FALSE(distinct.count(-1));
  EXPECT_FALSE(distinct.count(getpid())) << "the callback runs in the workers, not in the caller";
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(ParallelProcess, AWorkerThatFailsFailsTheCallAndTheOthersStillRun) {
  struct Case {
    const char* name;
    decltype(Work::how) how;
    bool fails;
  };
  for (const Case& c : {Case{"answers -1", Work::kAnswersMinusOne, true}, Case{"exits with 3", Work::kExitsNonZero, true},
                        Case{"is killed", Work::kIsKilled, true}, Case{"exits 0 early", Work::kExitsZeroEarly, false}}) {
    std::filesystem::remove_all(work_.dir);
    std::filesystem::create_directories(work_.dir);
    work_.badIndex = 2;
    work_.how = c.how;
    QLIBCErrSetEx(0, "", 0);
    EXPECT_EQ(QLIBCProcParallelProcess(5, ReportPid, &work_), c.fails ? -1 : 0) << c.name;
    if (c.fails) {
      EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_WORKER_FAILED) << c.name;
    }
    const std::vector<int> pids = Reports(work_, 5);
    for (int i : {0, 1, 3, 4}) EXPECT_NE(pids[static_cast<size_t>(i)], -1) << c.name << " index " << i;
    EXPECT_TRUE(NoChildLeft()) << c.name;
  }
}

// The caller's own children are none of the call's business: it waits for its workers only.
TEST_F(ParallelProcess, LeavesTheCallersOtherChildrenToTheCaller) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t sibling = fork();
  ASSERT_GE(sibling, 0);
  if (sibling == 0) {
    close(gate[1]);
    char byte;
    _exit(read(gate[0], &byte, 1) == 0 ? 7 : 1);
  }
  close(gate[0]);

  EXPECT_EQ(QLIBCProcParallelProcess(4, ReportPid, &work_), 0);

  close(gate[1]);
  int status = 0;
  ASSERT_EQ(waitpid(sibling, &status, 0), sibling);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(ParallelProcess, RefusalsStartNoWorker) {
  EXPECT_EQ(QLIBCProcParallelProcess(0, ReportPid, &work_), 0);
  EXPECT_EQ(QLIBCProcParallelProcess(-1, ReportPid, &work_), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_EQ(QLIBCProcParallelProcess(3, nullptr, &work_), -1);
  nas_.FailEvery("QLIBCProcParallelProcess", QLIBC_ERR_IO);
  EXPECT_EQ(QLIBCProcParallelProcess(3, ReportPid, &work_), -1);
  for (int pid : Reports(work_, 3)) EXPECT_EQ(pid, -1);
}

}  // namespace
