#include "zelo/partition.h"

#include <string>

#include "zelo/sim.h"

int PartitionLayoutGet(int* version) {
  SIM_ENTER(-1);
  if (!version) return -1;
  *version = zelo::sim::World()["unit"].get("partition_layout", 8).asInt();
  return 0;
}

int PartitionPathEnum(int /*flags*/, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  if (!list || !*list) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  int count = 0;
  for (const Json::Value& drive : zelo::sim::World()["drives"]) {
    for (const Json::Value& part : drive["partitions"]) {
      std::string path = "/dev/" + drive["name"].asString() + std::to_string(part["number"].asInt());
      if (QLIBCSzListPush(list, path.c_str()) < 0) return -1;
      ++count;
    }
  }
  return count;
}
