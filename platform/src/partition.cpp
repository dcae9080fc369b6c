#include "zelo/partition.h"

#include "zelo/sim.h"

int PartitionLayoutGet(int* version) {
  SIM_ENTER(-1);
  if (!version) return -1;
  *version = zelo::sim::World()["unit"].get("partition_layout", 8).asInt();
  return 0;
}
