/* Compiled as C: the status engine's danger test as a C program calls it. */
#include "space_status/status_exports.h"

#include <stddef.h>

int CountDangerFromC(const char* const* names, int count) {
  int danger = 0;
  for (int i = 0; i < count; ++i) danger += ZELOStgStatusIsStatusDanger(names[i]) ? 1 : 0;
  return danger + (ZELOStgStatusIsStatusDanger(NULL) ? 100 : 0);
}
