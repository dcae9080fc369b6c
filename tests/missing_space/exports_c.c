/* Compiled as C: the space table's exported functions as a C program calls them. */
#include "missing_space/exports_c.h"

#include <stddef.h>

/* The chain stops at the first function that accepts a null argument, so one false answer covers
   them all. The cache enumeration returns a count, which is why its refusal is -1 where the others
   return false. */
static bool NullsRefused(void) {
  struct QLIBSZLIST* list = NULL;
  return !ZELOSpaceTableHasVolume(NULL) && !ZELOSpaceTableGetUnusedFailedDisks(NULL, NULL) &&
         !ZELOSpaceTableCheckDevFaulty(NULL) && !ZELOSpaceTableCheckDiskError(NULL) &&
         !ZELOSpaceTableCheckDiskFaulty(NULL) && !ZELOSpaceTableCheckDiskIdle(NULL) &&
         ZELOSpaceMissingCacheSSDUUIDEnum(NULL) == -1 && !ZELOSpaceTableRaidShouldSkipAssemble(NULL) &&
         !ZELOSpaceTableAbnormalDiskLocationEnum(NULL) && list == NULL;
}

void AskSpaceTableFromC(const struct CSpaceTableQuestions* questions, struct CSpaceTableAnswers* answers) {
  /* Runs before the questions so that the answers reflect the current state of the platform. */
  ZELOSpaceTableUpdateAll();
  answers->ready = ZELOSpaceTableIsReady();
  answers->hasVolume = ZELOSpaceTableHasVolume(questions->volumeUuid);
  answers->unusedFailed = ZELOSpaceTableGetUnusedFailedDisks(questions->space, questions->failedDisks);
  answers->devFaulty = ZELOSpaceTableCheckDevFaulty(questions->devPath);
  answers->diskError = ZELOSpaceTableCheckDiskError(questions->drivePath);
  answers->diskFaulty = ZELOSpaceTableCheckDiskFaulty(questions->drivePath);
  answers->diskIdle = ZELOSpaceTableCheckDiskIdle(questions->drivePath);
  answers->missingSpace = ZELOSpaceTableHasMissingSpace();
  answers->missingPool = ZELOSpaceTableHasMissingPool();
  answers->skipAssemble = ZELOSpaceTableRaidShouldSkipAssemble(questions->raidUuid);
  /* The struct comes from the caller and may hold anything, so each list pointer is cleared before
     its address is handed over. The caller frees what is put there. */
  answers->cacheUuids = NULL;
  answers->missingCaches = ZELOSpaceMissingCacheSSDUUIDEnum(&answers->cacheUuids);
  answers->locations = NULL;
  answers->locationsGiven = ZELOSpaceTableAbnormalDiskLocationEnum(&answers->locations);
  /* Asked last, so the calls with null arguments cannot influence the answers already stored. */
  answers->nullsRefused = NullsRefused();
}
