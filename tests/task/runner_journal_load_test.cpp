// Rebuilding runners from journal files: refusals leave the file in place.
#include "runner_fixture.h"
#include "task/task_runner.h"
#include "zelo/json_ext.h"

namespace zelo::test {
namespace {

// Each test puts journal text where Load looks for this pool, under the pool's UUID, and then
// loads it. The text never passes through a runner first, so it can hold states that no runner
// would write.
class JournalLoad : public RunnerFixture {
 protected:
  void WriteJournal(const std::string& text) { nas_.WriteFile(JournalOf(pool_.uuid), text); }

  // A journal of an expansion with one finished and one waiting sub-task of this pool.
  Json::Value ExpansionJournal() const {
    Json::Value journal;
    journal["task_type"] = "space_expand";
    journal["task_data"]["space_info"]["uuid"] = pool_.uuid;
    journal["task_data"]["space_info"]["path"] = pool_.path;
    // Indexing a null Json value with a number turns it into an array, so disks becomes a
    // one-element array here. The bad-data case below replaces exactly this array with an object.
    journal["task_data"]["disks"][0]["serial"] = "SIM1000";
    journal["task_data"]["disks"][0]["path"] = "/dev/sda";
    Json::Value step;
    step["type"] = "virtual_space_resize";
    step["data"]["space_info"]["uuid"] = pool_.uuid;
    journal["waiting"].append(step);
    journal["finished"].append(step);
    return journal;
  }

  // Checks one refusal from start to end: nothing is loaded, the reason is logged and the file
  // still has the same bytes. Clearing the log last is essential, because several calls expect the
  // same message and an earlier line would satisfy a later check.
  void ExpectRefused(const std::string& text, const std::string& message) {
    WriteJournal(text);
    EXPECT_FALSE(SpaceTaskCaretaker::Load(pool_.uuid)) << text;
    EXPECT_TRUE(nas_.LogContains(message)) << text;
    EXPECT_EQ(nas_.ReadFile(JournalOf(pool_.uuid)), text) << "a refused journal stays";
    nas_.ClearLogs();
  }
};

TEST_F(JournalLoad, RefusedJournalsAreLoggedAndLeftInPlace) {
  // Every variant changes one field of a journal that is otherwise complete, so the refusal can
  // only come from that field.
  Json::Value unknownType = ExpansionJournal();
  unknownType["task_type"] = "space_defrag";
  Json::Value noneType = ExpansionJournal();
  noneType["task_type"] = "none";
  Json::Value badData = ExpansionJournal();
  badData["task_data"]["disks"] = Json::Value(Json::objectValue);
  Json::Value waitingObject = ExpansionJournal();
  waitingObject["waiting"] = Json::Value(Json::objectValue);
  Json::Value emptyWaitingStep = ExpansionJournal();
  emptyWaitingStep["waiting"][0]["type"] = "none";

  ExpectRefused("{\"task_type\": ", "invalid jouranl data [");
  ExpectRefused("[]", "invalid jouranl data [");
  ExpectRefused(zelo::toString(waitingObject), "invalid jouranl data [");
  // An unknown type text and the text "none" are both reported as type 0.
  ExpectRefused(zelo::toString(unknownType), "invalid failed to load task with type [0] data [");
  ExpectRefused(zelo::toString(noneType), "invalid failed to load task with type [0] data [");
  ExpectRefused(zelo::toString(badData), "invalid task data [");
  ExpectRefused(zelo::toString(emptyWaitingStep), "empty subtask pointer with [");
}

TEST_F(JournalLoad, AFinishedStepThatBuildsNothingIsDropped) {
  Json::Value journal = ExpansionJournal();
  // The same "none" that refuses the whole journal in waiting is tolerated in finished: the step
  // is logged and left out, so finished goes from one entry to zero while waiting keeps its one.
  journal["finished"][0]["type"] = "none";
  WriteJournal(zelo::toString(journal));
  auto runner = SpaceTaskCaretaker::Load(pool_.uuid);
  ASSERT_TRUE(runner);
  EXPECT_EQ(runner->GetTaskType(), SPACE_TASK_RUNNER_EXPAND);
  EXPECT_EQ(runner->GetWaiting().size(), 1u);
  EXPECT_TRUE(runner->GetFinished().empty());
  EXPECT_TRUE(nas_.LogContains("empty subtask pointer with ["));
}

TEST_F(JournalLoad, NamesOutsideTheJournalAreNotRead) {
  // The file holds complete journal text, so its content cannot be the reason for refusing a name
  // that points at it.
  nas_.WriteFile("/var/lib/space/elsewhere", zelo::toString(ExpansionJournal()));
  for (const char* name : {"", ".", "..", "../elsewhere", "a/b"}) EXPECT_FALSE(SpaceTaskCaretaker::Load(name)) << name;
  EXPECT_FALSE(SpaceTaskCaretaker::Load("no-such-task"));
  // Unlike a malformed journal, a bad or absent name is refused without a log line.
  EXPECT_TRUE(nas_.Logs().empty());
}

TEST_F(JournalLoad, EveryTaskTypeHasItsEmptyRunner) {
  // Types 1 to 5 each give a runner without data, which is not valid yet. The values just outside
  // that range, none and 6, give no runner.
  for (int type = 1; type <= 5; ++type) {
    auto runner = DecideTaskRunner(static_cast<_tag_SPACE_TASK_RUNNER_TYPE>(type));
    ASSERT_TRUE(runner) << type;
    EXPECT_EQ(runner->GetTaskType(), type);
    EXPECT_FALSE(runner->IsValid());
    EXPECT_TRUE(runner->GetTaskData().isNull());
  }
  EXPECT_FALSE(DecideTaskRunner(SPACE_TASK_RUNNER_NONE));
  EXPECT_FALSE(DecideTaskRunner(static_cast<_tag_SPACE_TASK_RUNNER_TYPE>(6)));
}

// A resumed task with nothing left to run still ends: post-run, journal removed.
TEST_F(JournalLoad, ATaskWithNothingWaitingEndsOnResume) {
  // The waiting list is emptied, not removed, and the finished step stays. Resume therefore has no
  // sub-task to run but must still report success.
  Json::Value journal = ExpansionJournal();
  journal["waiting"] = Json::Value(Json::arrayValue);
  WriteJournal(zelo::toString(journal));
  auto runner = SpaceTaskCaretaker::Load(pool_.uuid);
  ASSERT_TRUE(runner);
  EXPECT_TRUE(runner->Resume());
  EXPECT_FALSE(nas_.Exists(JournalOf(pool_.uuid)));
  EXPECT_EQ(nas_.Events("notification").size(), 1u);
}

}  // namespace
}  // namespace zelo::test
