// The task scheduler's tasks from the world's "schedules" (see sched.h).
#include "zelo/sched.h"

#include <cstdio>
#include <string>

#include "raid/world.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

// One task, and also a node of the singly linked list that ZELOSchedTaskListGet builds through
// "following". The text getters return pointers into these strings, so they hold only until the
// task is freed or loaded again.
struct _tag_zelo_sched_task_ {
  std::string app;
  std::string args;
  std::string next;
  bool enabled = false;
  bool listable = false;
  int id = -1;
  Json::Value schedule;  // when it triggers, as the scheduler's JSON form gives it
  _tag_zelo_sched_task_* following = nullptr;
};

namespace {

std::string TextOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

// The caller owns the new task. Texts that are missing or not strings become "".
_tag_zelo_sched_task_* NewTask(const Json::Value& schedule) {
  auto* task = new _tag_zelo_sched_task_();
  task->app = TextOf(schedule["app"]);
  task->args = TextOf(schedule["args"]);
  task->next = TextOf(schedule["next"]);
  task->enabled = schedule["enabled"].isBool() && schedule["enabled"].asBool();
  // The defaults differ: a schedule that does not say is disabled but listable.
  task->listable = !schedule["listable"].isBool() || schedule["listable"].asBool();
  task->id = schedule.get("id", -1).asInt();
  task->schedule = schedule["schedule"];
  return task;
}

}  // namespace

// Returns the number of tasks and hands the list to the caller, who releases it with
// ZELOSchedTaskListFree. A filter that returns 0 leaves its task out; a null filter keeps them
// all.
int ZELOSchedTaskListGet(_tag_zelo_sched_task_** list, int (*filter)(_tag_zelo_sched_task_*)) {
  SIM_ENTER(-1);
  if (!list) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  *list = nullptr;
  // Points at the link to fill next: first the caller's list head, then the last task's
  // "following". This keeps the world's order and needs no special case for the first task.
  _tag_zelo_sched_task_** tail = list;
  int count = 0;
  for (const Json::Value& schedule : zelo::sim::World()["schedules"]) {
    if (!schedule.isObject()) continue;
    _tag_zelo_sched_task_* task = NewTask(schedule);
    if (filter && filter(task) == 0) {
      delete task;
      continue;
    }
    *tail = task;
    tail = &task->following;
    ++count;
  }
  return count;
}

void ZELOSchedTaskListFree(_tag_zelo_sched_task_* list) {
  while (list) {
    // The link is read before the delete, as it lies inside the task.
    _tag_zelo_sched_task_* next = list->following;
    delete list;
    list = next;
  }
}

_tag_zelo_sched_task_* ZELOSchedTaskNext(_tag_zelo_sched_task_* task) { return task ? task->following : nullptr; }

const char* ZELOSchedTaskGetApp(_tag_zelo_sched_task_* task) {
  SIM_ENTER("");
  return task ? task->app.c_str() : "";
}

const char* ZELOSchedTaskGetAppArgs(_tag_zelo_sched_task_* task) {
  SIM_ENTER("");
  return task ? task->args.c_str() : "";
}

const char* ZELOSchedTaskGetNextTriggerTime(_tag_zelo_sched_task_* task) {
  SIM_ENTER("");
  return task ? task->next.c_str() : "";
}

int ZELOSchedTaskIsEnabled(_tag_zelo_sched_task_* task) {
  SIM_ENTER(0);
  return task && task->enabled ? 1 : 0;
}

// The buffer needs room for the terminator: a name of 7 characters needs a size of 8. One too
// small fails with buf untouched instead of cutting the name short.
int ZELOSchedCTaskGetApp(char* buf, int size, _tag_zelo_sched_task_* task) {
  SIM_ENTER(-1);
  if (!buf || size <= 0 || !task || task->app.size() >= static_cast<size_t>(size))
    return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s", task->app.c_str());
  return 0;
}

int ZELOSchedCTaskIsListable(int* listable, _tag_zelo_sched_task_* task) {
  SIM_ENTER(-1);
  if (!listable || !task) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  *listable = task->listable ? 1 : 0;
  return 0;
}

_tag_zelo_sched_task_* ZELOSchedTaskAlloc() {
  SIM_ENTER(nullptr);
  return new _tag_zelo_sched_task_();
}

void ZELOSchedTaskFree(_tag_zelo_sched_task_* task) { delete task; }

// Fills the caller's task from the first schedule with this id. On failure the task keeps what it
// held.
int ZELOSchedTaskLoad(int id, _tag_zelo_sched_task_* task) {
  SIM_ENTER_ARGS(-1, {"id", id});
  if (!task || id < 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  for (const Json::Value& schedule : zelo::sim::World()["schedules"]) {
    if (!schedule.isObject() || schedule.get("id", -1).asInt() != id) continue;
    // The copy also sets "following" to null, so loading into a task that is linked in a list
    // would cut off the rest of that list.
    _tag_zelo_sched_task_* loaded = NewTask(schedule);
    *task = *loaded;
    delete loaded;
    return 0;
  }
  return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
}

bool ZELOSchedTaskConvertToJson_Schedule(_tag_zelo_sched_task_* task, Json::Value& out) {
  SIM_ENTER(false);
  // A task fresh from ZELOSchedTaskAlloc has no schedule yet, so it fails here with out unchanged.
  if (!task || !task->schedule.isObject()) return false;
  // An existing object keeps its other keys; any other value is replaced, since a key can only be
  // set on an object.
  if (!out.isObject()) out = Json::Value(Json::objectValue);
  out["schedule"] = task->schedule;
  return true;
}
