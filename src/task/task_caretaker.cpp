#include "task/task_caretaker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "task/task_runner.h"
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
  // A stop point must survive a resume until its sub-task is done.
  if (waiting && (point == "start" || point == "wait" || point == "check")) item["data"]["abort"] = point;
  return item;
}

Json::Value ItemsOf(const SubTaskQueue& queue, bool waiting) {
  Json::Value items(Json::arrayValue);
  for (const auto& subTask : queue) {
    if (subTask) items.append(ItemOf(*subTask, waiting));
  }
  return items;
}

void SyncDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void MakeJournalDir() {
  const std::string dir = JournalDir();
  if (mkdir(dir.c_str(), 0755) == 0) {
    SyncDirectory(dir.substr(0, dir.find_last_of('/')));  // the new directory survives power loss too
  } else if (errno != EEXIST) {
    // "%m" spelled out: the pedantic build refuses the GNU conversion.
    ZLOG(LOG_ERR, "Fail to mkdir [%s]. errno=%s", SpaceTaskCaretaker::kJournalDir, std::strerror(errno));
  }
}

// Removes the temporary files a dead writer left for this journal.
void RemoveWriteLeftovers(const std::string& uuid) {
  Dir dir(opendir(JournalDir().c_str()));
  if (!dir) return;
  const std::string prefix = uuid + ".tmp.";
  while (const dirent* entry = readdir(dir.get())) {
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) unlink(JournalFile(entry->d_name).c_str());
  }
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
  zelo::toFile(journal, JournalFile(uuid), true);
  return true;
}

void SpaceTaskCaretaker::Remove(const std::string& uuid) {
  if (!IsJournalName(uuid)) return;
  unlink(JournalFile(uuid).c_str());
  RemoveWriteLeftovers(uuid);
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
