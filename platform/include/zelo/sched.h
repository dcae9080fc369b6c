#pragma once
// The platform's task scheduler, as far as the library reads it (it changes no task).
//
// World grain: "schedules": [{"app": "ZELO.QMX.TaskScheduler.SMART", "enabled": true,
//   "args": "<the application's arguments, a JSON text>", "next": "<next trigger time>",
//   "listable": true, "id": N, "schedule": {when it triggers}}], in the scheduler's order.
// Reading a task takes no privilege of the caller: the stand-in's scheduler answers any user.
#include <json/json.h>

struct _tag_zelo_sched_task_;

// The tasks for which filter answers non-zero (every task for a null filter), as a list the
// caller frees with ZELOSchedTaskListFree; *list null when none. The count, or -1.
int ZELOSchedTaskListGet(_tag_zelo_sched_task_** list, int (*filter)(_tag_zelo_sched_task_*));
void ZELOSchedTaskListFree(_tag_zelo_sched_task_* list);
// The task after this one, null at the end.
_tag_zelo_sched_task_* ZELOSchedTaskNext(_tag_zelo_sched_task_* task);
// Texts of a task, owned by it; "" for a null task.
const char* ZELOSchedTaskGetApp(_tag_zelo_sched_task_* task);
const char* ZELOSchedTaskGetAppArgs(_tag_zelo_sched_task_* task);
const char* ZELOSchedTaskGetNextTriggerTime(_tag_zelo_sched_task_* task);
// 1 for an enabled task, else 0.
int ZELOSchedTaskIsEnabled(_tag_zelo_sched_task_* task);
// The C forms: the application name into buf (0, or -1 for a null task or buffer, or a name
// that does not fit); whether the task may be listed into *listable (0, or -1).
int ZELOSchedCTaskGetApp(char* buf, int size, _tag_zelo_sched_task_* task);
int ZELOSchedCTaskIsListable(int* listable, _tag_zelo_sched_task_* task);

// One task loaded by its id: a new empty task (null when out of memory), freed with
// ZELOSchedTaskFree (null is fine).
_tag_zelo_sched_task_* ZELOSchedTaskAlloc();
void ZELOSchedTaskFree(_tag_zelo_sched_task_* task);
// Loads the task of that id ("id") into task: 0, or -1 (0x0D00 bad arguments, 0x1400 no task).
int ZELOSchedTaskLoad(int id, _tag_zelo_sched_task_* task);
// Writes the task's "schedule" object into out (made an object first): true, or false for a
// task without one.
bool ZELOSchedTaskConvertToJson_Schedule(_tag_zelo_sched_task_* task, Json::Value& out);
