/*
 * Reads "support_ebox" from the world's "support" settings, 0 when absent.
 */
#include "zelo/disk.h"

#include "zelo/sim.h"

int SupportEBox() {
  SIM_ENTER(0);
  return zelo::sim::World()["support"].get("support_ebox", 0).asInt();
}
