// Build files (progress records).
#include "zelo/buildfile.h"

#include <cstdlib>

#include "zelo/sim.h"

void ZELOSpaceBuildFileObjFree(_space_build_obj_* record) {
  while (record) {
    _space_build_obj_* next = record->next;
    QLIBCSzListFree(record->devices);
    QLIBCSzListFree(record->drives);
    std::free(record);
    record = next;
  }
}
