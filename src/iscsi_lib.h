#pragma once
// iSCSILib: the JSON of an iSCSI LUN among a storage pool's children.
#include <json/json.h>

#include <string>

#include "storage_util/storage_util.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class iSCSILib {
 public:
  // "size" {"total": size, "used": "0"}, "id" (the LUN's UI id) and "name" (its path).
  static bool DumpPoolChild(const std::string& path, unsigned long size, StorageUtil& util, Json::Value& out);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
