#pragma once
/* A C caller of the space table's exported functions, for the test to drive and check. */
#include <stdbool.h>

#include "missing_space/exports.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CSpaceTableQuestions {
  const char* volumeUuid;
  const char* devPath;    /* for the faulty-member check */
  const char* drivePath;  /* for the error, faulty and idle checks */
  const char* raidUuid;
  const struct _space_info_* space;
  struct QLIBSZLIST** failedDisks; /* the caller's list */
};

struct CSpaceTableAnswers {
  bool ready;
  bool hasVolume;
  bool unusedFailed;
  bool devFaulty;
  bool diskError;
  bool diskFaulty;
  bool diskIdle;
  bool missingSpace;
  bool missingPool;
  bool skipAssemble;
  bool locationsGiven;
  int missingCaches;
  struct QLIBSZLIST* cacheUuids; /* the caller frees both lists */
  struct QLIBSZLIST* locations;
  bool nullsRefused; /* every function refused its null arguments */
};

/* Runs the update cycle, then asks every question from C. */
void AskSpaceTableFromC(const struct CSpaceTableQuestions* questions, struct CSpaceTableAnswers* answers);

#ifdef __cplusplus
}
#endif
