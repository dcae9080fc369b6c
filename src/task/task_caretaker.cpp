#include "task/task_caretaker.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "task/space_expand_runner.h"
#include "task/space_migrate_runner.h"
#include "task/space_repair_runner.h"
#include "task/space_replace_runner.h"
#include "task/subtask/subtask_factory.h"
#include "task/task_runner.h"
#include "task/zqv_convert_runner.h"
#include "util/durable_dir.h"
#include "util/log.h"
#include "zelo/json_ext.h"
#include "zelo/sysroot.h"

namespace {

// A journal name is one path component, so no name reaches outside the directory.
bool IsJournalName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// toFile writes "<name>.tmp.<pid>" beside the journal and renames it over; a process that
// died before the rename leaves that file behind, and it is no journal.
bool IsWriteLeftover(const std::string& name) { return name.find(".tmp.") != std::string::npos; }

std::string JournalDir() { return zelo::SysPath(SpaceTaskCaretaker::kJournalDir); }
std::string JournalFile(const std::string& name) { return JournalDir() + "/" + name; }

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

Json::Value ItemOf(const SpaceSubTask& subTask, bool waiting) {
  Json::Value item(Json::objectValue);
  item["type"] = TypeNameOf(subTaskTypeNameMap, subTask.GetSubTaskType());
  item["data"] = subTask.ToJson();
  const std::string& point = subTask.GetAbortPoint();
  const bool stopPoint = point == "start" || point == "wait" || point == "check";
  // A stop point must survive a resume until its sub-task is done. (Data that is neither an
  // object nor null cannot carry it; jsoncpp would throw on the member access.)
  if (waiting && stopPoint && (item["data"].isObject() || item["data"].isNull())) item["data"]["abort"] = point;
  return item;
}

Json::Value ItemsOf(const SubTaskQueue& queue, bool waiting) {
  Json::Value items(Json::arrayValue);
  for (const auto& subTask : queue) {
    if (subTask) items.append(ItemOf(*subTask, waiting));
  }
  return items;
}

void MakeJournalDir() {
  if (!MakeDurableDir(JournalDir()))
    // "%m" spelled out: the pedantic build refuses the GNU conversion.
    ZLOG(LOG_ERR, "Fail to mkdir [%s]. errno=%s", SpaceTaskCaretaker::kJournalDir, std::strerror(errno));
}

}  // namespace

bool SpaceTaskCaretaker::Commit(const SpaceTaskRunner& runner) {
  if (!runner.IsValid()) return false;
  Json::Value journal(Json::objectValue);
  journal["task_type"] = TypeNameOf(taskTypeNameMap, runner.GetTaskType());
  journal["task_data"] = runner.GetTaskData();
  journal["waiting"] = ItemsOf(runner.waiting_, true);
  journal["finished"] = ItemsOf(runner.finished_, false);
  const std::string uuid = runner.GetTaskUUID();
  if (!IsJournalName(uuid)) {
    ZLOG(LOG_ERR, "invalid task uuid [%s]", uuid.c_str());
    return false;
  }
  MakeJournalDir();
  // A failed write is reported: the runner stops the task rather than run a step the
  // journal does not record.
  if (!WriteDurableJson(JournalFile(uuid), journal)) {
    ZLOG(LOG_ERR, "Failed to commit task journal [%s]: %s", uuid.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void SpaceTaskCaretaker::Remove(const std::string& uuid) {
  if (!IsJournalName(uuid)) return;
  unlink(JournalFile(uuid).c_str());
  RemoveDeadWriterFiles(JournalFile(uuid));
}

bool SpaceTaskCaretaker::Remove(const SpaceTaskRunner& runner) {
  if (!runner.IsValid()) return false;
  Remove(runner.GetTaskUUID());
  return true;
}

std::unordered_set<std::string> SpaceTaskCaretaker::EnumCommmitedTasks() {
  std::unordered_set<std::string> names;
  Dir dir(opendir(JournalDir().c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && !IsWriteLeftover(name)) names.insert(name);
  }
  return names;
}

// ---- loading ----

std::shared_ptr<SpaceTaskRunner> DecideTaskRunner(_tag_SPACE_TASK_RUNNER_TYPE type) {
  switch (type) {
    case SPACE_TASK_RUNNER_REPAIR: return std::make_shared<SpaceRepairRunner>();
    case SPACE_TASK_RUNNER_REPLACE: return std::make_shared<SpaceReplaceRunner>();
    case SPACE_TASK_RUNNER_EXPAND: return std::make_shared<SpaceExpandRunner>();
    case SPACE_TASK_RUNNER_MIGRATE: return std::make_shared<SpaceMigrateRunner>();
    case SPACE_TASK_RUNNER_ZQV_CONVERT: return std::make_shared<ZQVConvertRunner>();
    default: return nullptr;
  }
}

namespace {

bool IsJournalDocument(const Json::Value& journal) {
  return journal.isObject() && journal.isMember("task_type") && journal.isMember("task_data") &&
         journal["waiting"].isArray() && journal["finished"].isArray();
}

std::shared_ptr<SpaceSubTask> SubTaskOf(const Json::Value& item) {
  const bool named = item.isObject() && item["type"].isString();
  const int type = named ? TypeIdOf(subTaskTypeNameMap, item["type"].asString()) : 0;
  const Json::Value data = item.isObject() ? item["data"] : Json::Value();
  return SpaceSubTaskFactory(static_cast<_tag_SPACE_SUBTASK_TYPE>(type), data).ConstructSpaceSubTask();
}

}  // namespace

bool SpaceTaskCaretaker::LoadSubTasks(const Json::Value& items, SpaceTaskRunner& runner, bool waiting) {
  for (const Json::Value& item : items) {
    std::shared_ptr<SpaceSubTask> subTask = SubTaskOf(item);
    if (!subTask) {
      ZLOG(LOG_ERR, "empty subtask pointer with [%s]", zelo::toString(item).c_str());
      if (waiting) return false;  // a step still to run cannot be left out
      continue;                   // a finished step is only history
    }
    (waiting ? runner.waiting_ : runner.finished_).push_back(subTask);
  }
  return true;
}

std::shared_ptr<SpaceTaskRunner> SpaceTaskCaretaker::Load(std::string name) {
  if (!IsJournalName(name) || IsWriteLeftover(name)) return nullptr;
  const std::string path = JournalFile(name);
  if (access(path.c_str(), F_OK) != 0) return nullptr;
  Json::Value journal;
  if (!zelo::fromFile(journal, path)) journal = Json::Value();
  if (!IsJournalDocument(journal)) {
    ZLOG(LOG_ERR, "invalid jouranl data [%s]", zelo::toString(journal).c_str());
    return nullptr;
  }
  const Json::Value& typeName = journal["task_type"];
  const int type = typeName.isString() ? TypeIdOf(taskTypeNameMap, typeName.asString()) : 0;
  std::shared_ptr<SpaceTaskRunner> runner = DecideTaskRunner(static_cast<_tag_SPACE_TASK_RUNNER_TYPE>(type));
  if (!runner || !runner->SetTaskData(journal["task_data"])) {
    ZLOG(LOG_ERR, "invalid failed to load task with type [%d] data [%s]", type,
         zelo::toString(journal["task_data"]).c_str());
    return nullptr;
  }
  if (!LoadSubTasks(journal["waiting"], *runner, true)) return nullptr;
  (void)LoadSubTasks(journal["finished"], *runner, false);  // finished steps are history: never refused
  return runner;
}
