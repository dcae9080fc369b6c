// Waits on several md arrays, and their bad-sector remapping (see raid.h).
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

// Waits for the arrays one after another in list order. The first failure ends the call, so arrays
// after it are not waited for.
int RAIDRebuildingMultiWait(const QLIBSZLIST* mdPaths) {
  SIM_ENTER(-1);
  if (QLIBCSzListCount(mdPaths) < 1) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  for (int i = 0; i < QLIBCSzListCount(mdPaths); ++i) {
    if (RAIDRebuildingWait(QLIBCSzListGet(mdPaths, i), 3) < 0) return -1;
  }
  return 0;
}

int RAIDBadSectorRemap(const char* mdPath, int on) {
  SIM_ENTER(-1);
  if (!mdPath) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The callback returns nothing, so this flag carries out whether the array was there.
  bool found = false;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value* array = zelo::sim::ArrayOnDev(w, mdPath);
    if (!array) return;
    (*array)["bad_sector_remap"] = on != 0;
    found = true;
  });
  if (!found) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  // The event is recorded only after the setting was stored, so an unknown array leaves no event
  // behind.
  Json::Value event;
  event["kind"] = "bad_sector_remap";
  event["device"] = mdPath;
  event["on"] = on != 0;
  zelo::sim::RecordEvent(event);
  return 0;
}
