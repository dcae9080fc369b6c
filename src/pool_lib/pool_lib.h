#pragma once
// Pool: the storage pools with their usage and their children (volumes and iSCSI LUNs), the
// unused RAID arrays and the volumes on arrays of their own, and what stands in the way of
// deleting a pool. Every entry starts as the space object of Space::DumpSpace.
#include <json/json.h>

#include <string>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class Pool : public StorageUtil {
 public:
  Pool() = default;
  ~Pool() = default;

  // One entry per storage pool of space, appended to out: the space object, "size",
  // "is_writable", "pool_child" and "has_full_child_vol". A pool whose object cannot be
  // written is left out; always true.
  bool DumpPools(Space& space, Json::Value& out);
  // One entry per unused RAID array (the space object, "size", "is_writable").
  bool DumpUnDeployed(Space& space, Json::Value& out);
  // The volumes and LUNs of mask that sit on an array of their own. One being deployed onto an
  // unused array already in out lends that entry its id as "deploy_path" instead.
  bool DumpDeployed(Space& space, _space_reference_type_ mask, Json::Value& out);
  // "size" {"total", "used"} and "is_writable" of the current space.
  bool DumpUsage(Space& space, Json::Value& entry);
  // "pool_child": the current pool's volumes and LUNs, in the pool's order.
  bool DumpChild(Space& space, Json::Value& entry);
  // Writable unless crashed, or being created or deleted.
  [[nodiscard]] bool IsWritable(Space& space);

  // A free pool path ("/dev/vg<n>") or RAID path ("/dev/md<n>") for a new space, reserved for
  // the caller by the platform's resource allocator; false with a log line when none is left.
  [[nodiscard]] static bool FindUnsedPoolPath(std::string& path);
  [[nodiscard]] static bool FindUnsedUnusedSpacePath(std::string& path);

  // The pool path and size (MiB) of an allocation request; false with a log line when either
  // is missing or refused.
  [[nodiscard]] bool AllocInputValidate(Json::Value& request, std::string& poolPath, unsigned long long& sizeMiB);
  // Deletes every volume of the spaces of space and of their pools' children, in path order;
  // false at the first that cannot be deleted.
  [[nodiscard]] static bool RemoveChildOnPool(Space& space, bool keepConfig);

  // What lives on the pool ("services", "shares", "iscsiluns", "volumes", "pkgs", "vstorages")
  // and the objections to deleting it ("check", or "errinfo" on error); false on error.
  bool DumpResources(const std::string& poolPath, Json::Value& out);
  // The objections of the services to deleting the pool and what lives on it: their count,
  // with out["check"] when there are some; -1 with out["errinfo"] at the first failed check.
  int FeasibilityCheckDeletePool(std::string poolPath, Json::Value& out, Json::Value& shares, Json::Value& iscsiluns,
                                 Json::Value& volumes);

 private:
  // Appends the current space's object with its usage; a space whose object cannot be written
  // is left out with a log line.
  void AppendWithUsage(Space& space, Json::Value& out);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
