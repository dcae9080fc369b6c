#include "storage_util.h"

#include "util/log.h"
#include "zelo/buildfile.h"
#include "zelo/disk.h"
#include "zelo/partition.h"

namespace ZELO::QMX::STORAGE_MANAGER {

_space_build_obj_* gpProgress = nullptr;

StorageUtil::StorageUtil() : strings_("volume", "common", "disk_info", nullptr, nullptr, nullptr) {
  supportRAID_ = QLIBCSupportRAID() == 1;
  supportEBox_ = SupportEBox() == 1;
  if (PartitionLayoutGet(&partitionVersion_) < 0) ZLOG(LOG_ERR, "Failed to get partition layout");
}

StorageUtil::~StorageUtil() { ZELOSpaceBuildFileObjFree(progress_); }

bool StorageUtil::IsSupportRAID() { return supportRAID_; }
bool StorageUtil::IsSupportEBox() { return supportEBox_; }
ZeloConf& StorageUtil::GetZeloConf() { return conf_; }
StringBundle& StorageUtil::GetString() { return strings_; }
int StorageUtil::GetPartitionVersion() { return partitionVersion_; }
_space_build_obj_* StorageUtil::GetProgressRecord() { return progress_; }

}  // namespace ZELO::QMX::STORAGE_MANAGER
