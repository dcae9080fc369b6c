// The task journal: its format, listing, removal, refused names, and a crash at every file
// operation of a commit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/sim_nas.h"
#include "task/task_caretaker.h"
#include "task/task_fakes.h"

using zelo::test::CallLog;
using zelo::test::FakeRunner;
using zelo::test::FakeStep;
using zelo::test::SimNas;
using zelo::test::StepScript;

namespace {

const std::string kDir = "/var/lib/space/task_journal";
const std::string kUuid = "5a1e0001-0000-4000-8000-000000000001";

Json::Value ReadJournal(const SimNas& nas, const std::string& name = kUuid) {
  Json::Value journal;
  zelo::fromFile(journal, nas.Path(kDir + "/" + name));
  return journal;
}

std::shared_ptr<FakeStep> Step(const std::string& name, StepScript script = StepScript()) {
  return std::make_shared<FakeStep>(name, nullptr, script);
}

// Commits in a child process, which the fault table may end; its exit status, -1 when it
// did not exit.
int CommitInChild(const SpaceTaskRunner& runner, pid_t* child = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    _exit(SpaceTaskCaretaker::Commit(runner) ? 0 : 1);
  }
  if (child) *child = pid;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(TaskJournalCommit, WritesTypeDataAndBothQueuesWithAbortOnlyWhileWaiting) {
  SimNas nas;
  CallLog calls;
  FakeRunner runner(&calls);
  runner.taskData["space_info"]["uuid"] = kUuid;
  StepScript repair;
  repair.type = SPACE_SUBTASK_RAID_REPAIR;
  auto done = Step("done", repair);
  done->SetAbortPoint("wait");  // finished: never written back
  auto front = Step("front", repair);
  front->SetAbortPoint("wait");
  StepScript nullData;
  nullData.nullData = true;
  nullData.type = SPACE_SUBTASK_EXPAND_LVM_UNALLOCATED;
  auto quiet = Step("quiet", nullData);
  quiet->SetAbortPoint("check");
  auto other = Step("other");
  other->SetAbortPoint("later");  // no stop point: not written
  runner.AddFinished(done);
  runner.AddWaiting(front);
  runner.AddWaiting(quiet);
  runner.AddWaiting(other);
  ASSERT_TRUE(SpaceTaskCaretaker::Commit(runner));

  Json::Value journal = ReadJournal(nas);
  EXPECT_EQ(journal.getMemberNames(), (std::vector<std::string>{"finished", "task_data", "task_type", "waiting"}));
  EXPECT_EQ(journal["task_type"].asString(), "space_expand");
  EXPECT_EQ(journal["task_data"], runner.taskData);
  ASSERT_EQ(journal["waiting"].size(), 3u);
  EXPECT_EQ(journal["waiting"][0]["type"].asString(), "raid_repair");
  EXPECT_EQ(journal["waiting"][0]["data"]["name"].asString(), "front");
  EXPECT_EQ(journal["waiting"][0]["data"]["abort"].asString(), "wait");
  EXPECT_EQ(journal["waiting"][1]["type"].asString(), "expand_lvm_unallocated");
  Json::Value onlyAbort;
  onlyAbort["abort"] = "check";
  EXPECT_EQ(journal["waiting"][1]["data"], onlyAbort);
  EXPECT_FALSE(journal["waiting"][2]["data"].isMember("abort"));
  ASSERT_EQ(journal["finished"].size(), 1u);
  EXPECT_EQ(journal["finished"][0]["type"].asString(), "raid_repair");
  EXPECT_FALSE(journal["finished"][0]["data"].isMember("abort"));
  // A step that gives no data and has no stop point is journaled with null data.
  FakeRunner bare(&calls);
  bare.AddWaiting(Step("none", nullData));
  ASSERT_TRUE(SpaceTaskCaretaker::Commit(bare));
  EXPECT_TRUE(ReadJournal(nas)["waiting"][0]["data"].isNull());
}

TEST(TaskJournalCommit, FileAndDirectoryModes) {
  SimNas nas;
  CallLog calls;
  FakeRunner runner(&calls);
  mode_t old = umask(022);
  ASSERT_TRUE(SpaceTaskCaretaker::Commit(runner));
  umask(old);
  struct stat dir {}, file {};
  ASSERT_EQ(stat(nas.Path(kDir).c_str(), &dir), 0);
  ASSERT_EQ(stat(nas.Path(kDir + "/" + kUuid).c_str(), &file), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0755u);
  EXPECT_EQ(file.st_mode & 0777, 0644u);
}

TEST(TaskJournalCommit, InvalidRunnerOrUnusableUuidWritesNothing) {
  SimNas nas;
  CallLog calls;
  FakeRunner invalid(&calls);
  invalid.valid = false;
  EXPECT_FALSE(SpaceTaskCaretaker::Commit(invalid));
  EXPECT_FALSE(SpaceTaskCaretaker::Remove(invalid));
  for (const char* uuid : {"", ".", "..", "../escaped", "a/b"}) {
    FakeRunner runner(&calls);
    runner.uuid = uuid;
    EXPECT_FALSE(SpaceTaskCaretaker::Commit(runner)) << uuid;
  }
  EXPECT_TRUE(SpaceTaskCaretaker::EnumCommmitedTasks().empty());
  EXPECT_FALSE(nas.Exists("/var/lib/space/escaped"));
  EXPECT_TRUE(nas.LogContains("invalid task uuid [../escaped]"));
}

TEST(TaskJournalCommit, MissingParentIsLoggedAndTheFailedWriteReported) {
  SimNas nas;
  std::filesystem::remove_all(nas.Path("/var/lib/space"));
  CallLog calls;
  FakeRunner runner(&calls);
  EXPECT_FALSE(SpaceTaskCaretaker::Commit(runner));
  EXPECT_TRUE(nas.LogContains("Failed to commit task journal [" + runner.uuid + "]"));
  EXPECT_TRUE(nas.LogContains("task/task_caretaker.cpp:"));
  EXPECT_TRUE(nas.LogContains("Fail to mkdir [/var/lib/space/task_journal]. errno=No such file or directory"));
  // An existing directory is no error.
  std::filesystem::create_directories(nas.Path(kDir));
  nas.ClearLogs();
  EXPECT_TRUE(SpaceTaskCaretaker::Commit(runner));
  EXPECT_TRUE(SpaceTaskCaretaker::Commit(runner));
  EXPECT_TRUE(nas.Logs().empty());
  EXPECT_TRUE(nas.Exists(kDir + "/" + kUuid));
}

TEST(TaskJournalList, NamesEveryEntryButLeftoversOfADeadWriter) {
  SimNas nas;
  EXPECT_TRUE(SpaceTaskCaretaker::EnumCommmitedTasks().empty());  // no directory yet
  nas.WriteFile(kDir + "/uuid-1", "{}");
  nas.WriteFile(kDir + "/uuid-2", "{}");
  std::filesystem::create_directories(nas.Path(kDir + "/subdir"));
  nas.WriteFile(kDir + "/uuid-1.tmp.4242", "{\"half");
  EXPECT_EQ(SpaceTaskCaretaker::EnumCommmitedTasks(), (std::unordered_set<std::string>{"uuid-1", "uuid-2", "subdir"}));
}

TEST(TaskJournalRemove, RemovesOneJournalAndRefusesOtherNames) {
  SimNas nas;
  nas.WriteFile(kDir + "/uuid-1", "{}");
  nas.WriteFile(kDir + "/uuid-1.tmp.4242", "{");
  nas.WriteFile(kDir + "/uuid-2", "{}");
  nas.WriteFile("/var/lib/space/space_table", "{}");
  SpaceTaskCaretaker::Remove(std::string("uuid-9"));  // no such file: nothing happens
  for (const char* name : {"", ".", "..", "../space_table", "uuid-2/"}) SpaceTaskCaretaker::Remove(std::string(name));
  EXPECT_TRUE(nas.Exists("/var/lib/space/space_table"));
  EXPECT_TRUE(nas.Exists(kDir + "/uuid-2"));
  EXPECT_TRUE(nas.Logs().empty());
  SpaceTaskCaretaker::Remove(std::string("uuid-1"));
  EXPECT_FALSE(nas.Exists(kDir + "/uuid-1"));
  EXPECT_FALSE(nas.Exists(kDir + "/uuid-1.tmp.4242"));
  EXPECT_EQ(SpaceTaskCaretaker::EnumCommmitedTasks(), (std::unordered_set<std::string>{"uuid-2"}));
  CallLog calls;
  FakeRunner runner(&calls);
  runner.uuid = "uuid-2";
  EXPECT_TRUE(SpaceTaskCaretaker::Remove(runner));
  EXPECT_TRUE(SpaceTaskCaretaker::EnumCommmitedTasks().empty());
}

// Writers killed in the middle of their commits leave temporary files; the next commit of
// the task removes those of dead writers and leaves a live writer's file alone.
TEST(TaskJournalCommit, NextCommitRemovesTheFilesOfKilledWriters) {
  SimNas nas;
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(nas.Path(kDir))) found.insert(entry.path().filename());
    return found;
  };
  CallLog calls;
  FakeRunner runner(&calls);
  ASSERT_TRUE(SpaceTaskCaretaker::Commit(runner));
  nas.ExitAt("file:fsync", 1, 9);  // written, not yet renamed
  for (int i = 0; i < 5; ++i) {
    pid_t pid = 0;
    ASSERT_EQ(CommitInChild(runner, &pid), 9);
    // Each killed writer leaves its own file; those of the writers before it are gone.
    EXPECT_EQ(names(), (std::set<std::string>{kUuid, kUuid + ".tmp." + std::to_string(pid)})) << i;
  }
  nas.ClearFaults();
  const std::string live = kUuid + ".tmp." + std::to_string(getppid());
  nas.WriteFile(kDir + "/" + live, "{");
  nas.WriteFile(kDir + "/uuid-2.tmp.999999999", "{");  // another task's: its own commit or end removes it
  ASSERT_TRUE(SpaceTaskCaretaker::Commit(runner));
  EXPECT_EQ(names(), (std::set<std::string>{kUuid, live, "uuid-2.tmp.999999999"}));
}

// Power loss at each file operation of a commit: the journal on disk is the old one or the
// new one, complete, never a torn file.
TEST(TaskJournalCrash, DeathAtEveryFileOperationLeavesTheOldOrTheNewJournal) {
  SimNas nas;
  CallLog calls;
  FakeRunner older(&calls);
  older.AddWaiting(Step("first"));
  older.AddWaiting(Step("second"));
  ASSERT_TRUE(SpaceTaskCaretaker::Commit(older));
  const Json::Value oldJournal = ReadJournal(nas);
  FakeRunner newer(&calls);
  newer.AddFinished(Step("first"));
  newer.AddWaiting(Step("second"));
  Json::Value newJournal;
  {
    SimNas scratch;  // what the new commit writes when nothing goes wrong
    ASSERT_TRUE(SpaceTaskCaretaker::Commit(newer));
    newJournal = ReadJournal(scratch);
  }
  setenv("ZELO_ROOT", nas.Root().c_str(), 1);
  ASSERT_NE(oldJournal, newJournal);

  struct Case {
    const char* operation;
    bool renamed;  // the new file was in place before the process died
  };
  for (const Case& c : {Case{"file:open", false}, Case{"file:write", false}, Case{"file:fsync", false},
                        Case{"file:rename", false}, Case{"file:fsyncdir", true}}) {
    nas.ExitAt(c.operation, 1, 9);
    const int status = CommitInChild(newer);
    nas.ClearFaults();
    EXPECT_EQ(status, 9) << c.operation << ": the process did not die there";
    Json::Value found;
    ASSERT_TRUE(zelo::fromFile(found, nas.Path(kDir + "/" + kUuid))) << c.operation;
    EXPECT_EQ(found, c.renamed ? newJournal : oldJournal) << c.operation;
    EXPECT_EQ(SpaceTaskCaretaker::EnumCommmitedTasks(), std::unordered_set<std::string>{kUuid}) << c.operation;
    ASSERT_TRUE(SpaceTaskCaretaker::Commit(older));  // back to the old journal for the next case
  }
}
