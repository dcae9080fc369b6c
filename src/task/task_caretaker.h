#pragma once
// SpaceTaskCaretaker: the task journal, one JSON file per running task named by the task's
// UUID in "/var/lib/space/task_journal". Every commit replaces the whole file atomically and
// durably (temporary file, fsync, rename, fsync of the directory), so a process killed or a
// power loss at any moment leaves the previous journal or the new one, never a torn file.
#include <json/json.h>

#include <memory>
#include <string>
#include <unordered_set>

#include "task/task_type.h"

class SpaceTaskRunner;

class SpaceTaskCaretaker {
 public:
  // Writes the runner's journal, first removing the temporary files that dead writers of it
  // left. False, writing nothing, for an invalid runner or a task UUID that is not a single
  // path component; false too when the file could not be written (the previous journal, if
  // any, then stays as it was).
  [[nodiscard]] static bool Commit(const SpaceTaskRunner& runner);
  // Deletes the journal of that task UUID; a name that is not a single path component names
  // no journal.
  static void Remove(const std::string& uuid);
  // False for an invalid runner, nothing removed.
  [[nodiscard]] static bool Remove(const SpaceTaskRunner& runner);
  // The names of the journal files.
  static std::unordered_set<std::string> EnumCommmitedTasks();

  static constexpr const char* kJournalDir = "/var/lib/space/task_journal";

  // ---- loading ----
  // Rebuilds the task of a journal file (a task UUID) with its waiting and finished
  // sub-tasks, ready for Resume(). Empty when there is no such journal or it is refused; a
  // refused journal is left in place.
  static std::shared_ptr<SpaceTaskRunner> Load(std::string name);

 private:
  [[nodiscard]] static bool LoadSubTasks(const Json::Value& items, SpaceTaskRunner& runner, bool waiting);
};

// A new empty runner of a task type, for the journal to fill; empty for any other type.
std::shared_ptr<SpaceTaskRunner> DecideTaskRunner(_tag_SPACE_TASK_RUNNER_TYPE type);
