/* Compiled as C: the storage core's exported functions as a C program calls them. */
#include "storage_management_c.h"

#include <stddef.h>

/* The hot-spare calls refuse null with -1 and the other two with 0, so each is held to its own
   value; the first that differs ends the chain with false. */
static bool NullsRefused(void) {
  return ZELOStgMgmtHotspareRepair(NULL) == -1 && ZELOStgMgmtHotspareReplace(NULL) == -1 &&
         ZELOStgMgmtDiskDeactivate(NULL) == 0 && ZELOStgMgmtUnmountVolumePreAction(NULL) == 0;
}

void CallStgMgmtFromC(const struct CStgMgmtCalls* calls, struct CStgMgmtAnswers* answers) {
  /* A count above kCStgMgmtMaxNames is cut to the 8 slots, and unused slots keep the caller's
     value. */
  for (int i = 0; i < calls->deactivateCount && i < kCStgMgmtMaxNames; ++i)
    answers->deactivated[i] = ZELOStgMgmtDiskDeactivate(calls->deactivate[i]);
  if (calls->repair) answers->repaired = ZELOStgMgmtHotspareRepair(calls->repair);
  if (calls->replace) answers->replaced = ZELOStgMgmtHotspareReplace(calls->replace);
  if (calls->unmounting) {
    answers->mayUnmount = ZELOStgMgmtUnmountVolumePreAction(calls->unmounting);
    ZELOStgMgmtUnmountVolumePostAction();
  }
  answers->nullsRefused = NullsRefused();
}
