// The JSON of an iSCSI LUN on a storage pool.
#include "iscsi_lib.h"

#include "space_lib/space_lib.h"

namespace ZELO::QMX::STORAGE_MANAGER {

bool iSCSILib::DumpPoolChild(const std::string& path, unsigned long size, StorageUtil& /*util*/, Json::Value& out) {
  Json::Value usage(Json::objectValue);
  usage["total"] = StorageUtil::StrSize(size);
  usage["used"] = "0";
  out["size"] = usage;
  out["id"] = Space::ListedUISpaceID(SPACE_REF_ISCSI, path);
  out["name"] = path;
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
