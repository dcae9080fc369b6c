// Removal of the pools' metadata blocks from partitions that no longer carry a pool.
#include <set>
#include <string>

#include "raid/superblock.h"
#include "raid/world.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space.h"

// Deletes the zelo_block entry from the drives that hold the given partitions. The whole list is
// checked first, so an unknown partition or one in a running array fails the call before the world
// changes. An empty list changes nothing but still records the event.
int ZELOSpaceDiskBlockRemove(const QLIBSZLIST* partitions) {
  SIM_ENTER_ARGS(-1, {"partitions", zelo::sim::TextsOf(partitions)});
  if (!partitions) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::set<std::string> drives;
  for (int i = 0; i < QLIBCSzListCount(partitions); ++i) {
    const std::string dev = QLIBCSzListGet(partitions, i);
    if (!zelo::sim::PartitionOf(dev)) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
    if (zelo::sim::RunningArrayOf(dev)) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);  // md holds it
    // The set keeps a drive once, however many of its partitions are listed.
    drives.insert(zelo::sim::DriveNameOf(dev));
  }
  zelo::sim::MutateWorld([&](Json::Value& w) {
    for (const std::string& name : drives) {
      if (Json::Value* drive = zelo::sim::FindIn(w, "drives", "name", name)) drive->removeMember("zelo_block");
    }
  });
  Json::Value event;
  event["kind"] = "zelo_block_remove";
  event["partitions"] = zelo::sim::TextsOf(partitions);
  zelo::sim::RecordEvent(event);
  return zelo::sim::AfterEffect(0, -1);
}
