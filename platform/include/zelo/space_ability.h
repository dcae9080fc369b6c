#pragma once
// Space library: what can be done with a space — the operations on its arrays, on the layers
// above them, data scrubbing and TRIM — as the platform decides it.
//
// Choices of the stand-in. Every answer comes from the world's record of the space, its arrays
// and drives; a space the world does not have fails (-1, 0x1400), a null one 0x0D00.
// - ZELOSpaceCanDo(task, space, counts). No operation while a building task runs on the space
//   (its status record's build type is 3) or when it is crashed. By task:
//   4 repair: the space is degraded, or a hybrid-RAID space whose volume group lost a physical
//     volume (ZELOStgCoreSpaceIsZQVFakeNoraml): 1, first = the empty slots of its arrays.
//   5 replace a drive: the space is normal and its first array is redundant (RAID 1 of two or
//     more designed members, 5, 6, 10, K6): 1.
//   6 expand by drives: the space is normal, is its own pool, and is not a RAID 1 space other
//     than hybrid RAID: 1, second = the drives that could join it (present, "state" "normal",
//     no partition in use, no hot spare); 0 when there is none.
//   26 convert to a pool: a normal hybrid-RAID volume that is its own pool: 1, second = 1.
//   27 migrate to the second hybrid-RAID level: a normal hybrid-RAID space whose arrays are all
//     RAID 1 or RAID 5 and with an unused drive: 1, second = 1 (the drives it takes).
//   8 to RAID 1 and 11 add a mirror: a normal space other than hybrid RAID whose first array is
//     RAID 1 of one designed member, with an unused drive: 1, first = 1.
//   9 to RAID 5: the same with a RAID 1 of two designed members: 1, second = 1.
//   10 to RAID 6: the same with a RAID 5: 1, second = 1.
//   Any other task: 0. A count that an answer does not name is left as the caller gave it.
//   World space "can_do": {"<task>": {"result": R, "first": A, "second": B}} overrides the
//   answer of that task (a missing count is left as given).
// - ZELOVSpaceCanDo(space, action, layer, &stopService): only a volume or LUN has layers.
//   Layer 1 (SSD cache): apply when no cache serves it and it is not crashed; remove and resize
//   when one does. Layer 2 (snapshots): resize when not crashed. Layer 4 (replication): resize
//   while high availability runs (world "unit"."ha"."running"). Any mix of layers (bits)
//   resizes when not crashed, and stops the services (flag 1) when an SSD cache serves it. Not
//   possible: 0 with the reason in the platform error (0xD900). World space "vspace_can_do":
//   {"<action>/<layer>": {"result": R, "stop": 0|1, "error": E}} overrides.
// - ZELOSpaceCanDoDataScrubbing: by the scrubbing rules of space.h: manual when the space
//   scrubs now; scheduled when it is its own pool with a redundant array. The reason names the
//   first rule that refuses ("not_redundant", "not_own_pool", "crashed", "busy"), "" when none.
// - TRIM support: "full" (3) when every drive under the space's arrays is an SSD, "partial"
//   (2) when some are, "not support" (1) when none; world space "trim_support" overrides. The
//   TRIM setting of a pool is world "trim"."<pool path>" = {"enable": 0|1, "schedule_id": N}
//   (default disabled, id -1).
#include "zelo/space.h"

// Counts that ZELOSpaceCanDo fills (which one, by task: see above).
struct _space_can_do_counts_ {
  int first;
  int second;
};
// Greater than 0 when the operation is possible, 0 when not, -1 on failure. counts may be null.
int ZELOSpaceCanDo(_space_building_task_ task, const _space_info_* space, _space_can_do_counts_* counts);

enum : int {
  VSPACE_ACTION_APPLY = 0,
  VSPACE_ACTION_REMOVE = 1,
  VSPACE_ACTION_RESIZE = 11,
};
enum : int {
  VSPACE_LAYER_SSD_CACHE = 1,
  VSPACE_LAYER_SNAPSHOT = 2,
  VSPACE_LAYER_REPLICATION = 4,
  VSPACE_LAYER_ALL = 15,
};
// 1 possible, 0 not (reason in the platform error), -1 on failure; *stopService (may be null) is
// 1 when the operation stops the services on the space.
int ZELOVSpaceCanDo(const _space_info_* space, int action, int layer, int* stopService);

struct _space_scrubbing_can_do_ {
  int can_do_schedule;
  int can_do_manual;
  char reason[64];
};
// 0 with the answer filled, -1 on failure.
int ZELOSpaceCanDoDataScrubbing(const _space_info_* space, _space_scrubbing_can_do_* answer);

enum _space_trim_support_type_ : int {
  SPACE_TRIM_UNKNOWN = 0,
  SPACE_TRIM_NOT_SUPPORT = 1,
  SPACE_TRIM_PARTIAL = 2,
  SPACE_TRIM_FULL = 3,
};
// 0 with *type set, -1 on failure.
int ZELOSpaceTrimSupport(const _space_info_* space, _space_trim_support_type_* type);
// The TRIM setting of the pool at poolPath: 0 with both set, -1 on failure (0x1400 when no
// space has that path).
int ZELOSpaceTrimEnableGet(const char* poolPath, int* enable, int* scheduleId);
