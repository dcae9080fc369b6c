// StorageUtil's drive, cache-device, UI-id and high-availability validators.
#include "fuzz_world.h"
#include "storage_util/storage_util.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  std::string path;
  // Takes the raw bytes before parsing, so a plain drive path reaches this check without JSON
  // quoting.
  StorageUtil::ValidOneDisk(std::string(reinterpret_cast<const char*>(data), size), path);
  Json::Value request = zelo::fuzz::RequestOf(data, size);
  for (Json::Value* value : zelo::fuzz::ValuesOf(request)) {
    // Freed at the end of the pass whatever ValidDisk returns, because HAValidRemote still takes
    // the list.
    QLIBSZLIST* drives = nullptr;
    StorageUtil::ValidDisk(*value, &drives);
    QLIBSZLIST* caches = nullptr;
    if (StorageUtil::ValidCacheDevice(*value, &caches)) QLIBCSzListFree(caches);
    _space_info_* space = nullptr;
    if (StorageUtil::ValidSpaceInfo(*value, &space)) ZELOSpaceInfoFree(space);
    _space_reference_type_ type = SPACE_REF_NONE;
    StorageUtil::ValidSpacePath(*value, path, type);
    StorageUtil::ValidSpacePath(*value, path);
    StorageUtil::ValidPoolPath(*value, path);
    if (value->isString()) StorageUtil::ValidSpacePath(value->asCString(), path, type);
    Json::Value result;
    // The input's length picks both the check mask (0 to 127) and the last argument: 135 bytes
    // give mask 7 and false, 200 bytes give 72 and true. The mask's lowest bit is therefore set
    // exactly when that argument is false.
    auto checks = static_cast<HA_REMOTE_CHECK_TYPE>(size % 128);
    StorageUtil::HAValidRemote(result, checks, drives, path.c_str(), size % 2 == 0);
    QLIBCSzListFree(drives);
  }
  return 0;
}
