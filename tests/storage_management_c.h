#pragma once
/* A C caller of the storage core's exported functions, for the test to drive and check. */
#include <stdbool.h>

#include "storage_management.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kCStgMgmtMaxNames = 8 };

struct CStgMgmtCalls {
  const char* deactivate[kCStgMgmtMaxNames]; /* drive names or paths, one call each */
  int deactivateCount;
  const struct _space_add_disk_input_* repair;  /* null: not called */
  const struct _space_add_disk_input_* replace; /* null: not called */
  struct QLIBSZLIST* unmounting;                /* null: neither unmount hook is called */
};

struct CStgMgmtAnswers {
  int deactivated[kCStgMgmtMaxNames];
  int repaired;
  int replaced;
  int mayUnmount;
  bool nullsRefused; /* every function refused its null argument */
};

/* Makes the calls asked for from C (the unmount hooks before and after), then the null calls. */
void CallStgMgmtFromC(const struct CStgMgmtCalls* calls, struct CStgMgmtAnswers* answers);

#ifdef __cplusplus
}
#endif
