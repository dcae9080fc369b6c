#pragma once
// The platform's task scheduler, as far as the library reads it (it changes no task).
//
// World grain: "schedules": [{"app": "ZELO.QMX.TaskScheduler.SMART", "enabled": true,
//   "args": "<the application's arguments, a JSON text>", "next": "<next trigger time>",
//   "listable": true}], in the scheduler's order.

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
