// QLIBC facts of the unit: its internal drive bays.
#include "zelo/qlibc.h"
#include "zelo/sim.h"

int QLIBCMaxDiskGet() {
  SIM_ENTER(0);
  const Json::Value& bays = zelo::sim::World()["unit"]["bays"];
  return bays.isInt() && bays.asInt() > 0 ? bays.asInt() : 0;
}
