// The progress record of a task reaches the platform: the conversion of a single volume and
// the growth of a pool's child report into the task's record.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "runner_fixture.h"
#include "task/task_runner.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"

namespace zelo::test {
namespace {

using namespace ZELO::QMX::STORAGE_MANAGER;

int InChild(const std::function<bool()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 1 : 2);  // 0 only from a stop point
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TaskProgress : public RunnerFixture {
 protected:
  // Runs the request until the stop marker ends it after its pre-run, then resumes it in
  // another process that stops at "check" of the step of the given type, its work done.
  void RunUntilAfterStep(const std::function<bool()>& request, const std::string& stepType, const std::string& uuid) {
    nas_.WriteFile("/tmp/stgtask_no_run", "");
    ASSERT_EQ(InChild(request), 0) << "stopped by the marker";
    std::remove(nas_.Path("/tmp/stgtask_no_run").c_str());
    SetAbort(uuid, stepType, "check");
    ASSERT_EQ(InChild([&] {
                auto runner = SpaceTaskCaretaker::Load(uuid);
                return runner && runner->Resume();
              }),
              0)
        << "stopped after " << stepType;
  }

  // Sets (or with an empty point, clears) the stop point of the waiting step of type.
  void SetAbort(const std::string& uuid, const std::string& stepType, const std::string& point) {
    Json::Value journal;
    ASSERT_TRUE(zelo::fromFile(journal, nas_.Path(JournalOf(uuid))));
    bool found = false;
    for (Json::Value& item : journal["waiting"]) {
      if (item["type"].asString() != stepType) continue;
      found = true;
      if (point.empty()) item["data"].removeMember("abort");
      else item["data"]["abort"] = point;
    }
    ASSERT_TRUE(found) << stepType << " is not waiting in " << zelo::toString(journal);
    ASSERT_TRUE(zelo::toFile(journal, nas_.Path(JournalOf(uuid))));
  }

  // The build files by name, as the platform's readers find them.
  Json::Value BuildFiles() const {
    Json::Value files(Json::objectValue);
    for (const std::string& name : Files("/run/space/build")) {
      zelo::fromFile(files[name], nas_.Path("/run/space/build/" + name));
    }
    return files;
  }

  // Resumes the task to its end in this process.
  void Finish(const std::string& uuid, const std::string& stepType) {
    SetAbort(uuid, stepType, "");
    auto runner = SpaceTaskCaretaker::Load(uuid);
    ASSERT_TRUE(runner);
    EXPECT_TRUE(runner->Resume());
    EXPECT_TRUE(Files("/run/space/build").empty()) << zelo::toString(BuildFiles());
    EXPECT_TRUE(Files(SpaceTaskCaretaker::kJournalDir).empty());
  }
};

// The conversion moves the task's record with the space: the build file names the pool. A
// resume after the conversion finds the record there and ends it.
TEST_F(TaskProgress, ConversionMovesTheTasksRecordOntoThePool) {
  FoldIntoSingleVolume(nas_);
  Space single(SPACE_REF_VOLUME, "/volume1");
  ASSERT_NE(single.GetCurrent(), nullptr);
  const std::string uuid = single.GetCurrent()->uuid;
  RunUntilAfterStep(
      [] {
        Space volume(SPACE_REF_VOLUME, "/volume1");
        CONVERT_ZQV_TO_POOL_INPUT input("/dev/vg1/volume_1", nullptr);
        QLIBCSzListPush(&input.disks, "/dev/sde");
        return volume.ConvertZQVToPoolByTaskQueue(input);
      },
      "transfer_zqv_to_pool", uuid);
  const Json::Value files = BuildFiles();
  ASSERT_EQ(files.getMemberNames(), std::vector<std::string>{"%2Fdev%2Fvg1"}) << zelo::toString(files);
  const Json::Value& record = files["%2Fdev%2Fvg1"];
  EXPECT_EQ(record["path"].asString(), "/dev/vg1");
  EXPECT_EQ(record["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  EXPECT_EQ(record["building_task"].asInt(), SPACE_TASK_CONVERT_ZQV_TO_POOL);
  Finish(uuid, "transfer_zqv_to_pool");
}

// The platform reports the child's growth through the progress callback, which commits the
// record it is given: under the task that is the task's record, and only during that call.
TEST_F(TaskProgress, ChildGrowthReportsIntoTheTasksRecord) {
  auto drives = DriveList({"sde"});
  EXPAND_SPACE_INPUT input;
  input.spacePath = pool_.path;
  input.disks = drives.get();
  input.expandChildVolume = true;
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(PoolSpace()->ExpandByTaskQueue(input));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceExpand"), 1);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceBuildFileCommit"), 1) << "the growth's report was dropped";
  EXPECT_EQ(gpProgress, nullptr) << "no later callback may write into the task's record";
  Space pool(SPACE_REF_STORAGE_POOL, pool_.path);
  Space child(pool_.path + "/volume_1");
  ASSERT_NE(pool.GetCurrent(), nullptr);
  ASSERT_NE(child.GetCurrent(), nullptr);
  EXPECT_EQ(child.GetCurrent()->size, pool.GetCurrent()->size) << "the child took the pool's new room";
  EXPECT_TRUE(Files("/run/space/build").empty());
}

}  // namespace
}  // namespace zelo::test
