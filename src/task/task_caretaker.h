#pragma once
// SpaceTaskCaretaker: the task journal, one JSON file per running task named by the task's
// UUID in "/var/lib/space/task_journal". Every commit replaces the whole file atomically and
// durably (temporary file, fsync, rename, fsync of the directory), so a process killed or a
// power loss at any moment leaves the previous journal or the new one, never a torn file.
#include <string>
#include <unordered_set>

class SpaceTaskRunner;

class SpaceTaskCaretaker {
 public:
  // Writes the runner's journal. False, writing nothing, for an invalid runner or a task
  // UUID that is not a single path component.
  static bool Commit(const SpaceTaskRunner& runner);
  // Deletes the journal of that task UUID; a name that is not a single path component names
  // no journal.
  static void Remove(const std::string& uuid);
  // False for an invalid runner, nothing removed.
  static bool Remove(const SpaceTaskRunner& runner);
  // The names of the journal files.
  static std::unordered_set<std::string> EnumCommmitedTasks();

  static constexpr const char* kJournalDir = "/var/lib/space/task_journal";
};
