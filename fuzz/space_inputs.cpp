// Space's web-API validators into the operation inputs, and the package check of deletion.
#include "fuzz_world.h"
#include "space_lib/space_lib.h"

using namespace ZELO::QMX::STORAGE_MANAGER;

namespace {

// Each accepted record's lists are released in the branch that accepted it. The records start
// zeroed and separate, so no validator sees values left by another.
void ValidateAll(Json::Value& request) {
  EXPAND_SPACE_INPUT expand{};
  if (Space::ValidInputExpand(request, expand)) {
    QLIBCSzListFree(expand.disks);
    ZELOSpaceMultiDiskGroupInFree(expand.diskGroups);
  }
  REPAIR_SPACE_INPUT repair{};
  if (Space::ValidInputRepair(request, repair)) {
    QLIBCSzListFree(repair.disks);
    ZELOSpaceMultiDiskGroupInFree(repair.diskGroups);
  }
  MIGRATE_SPACE_INPUT migrate{};
  if (Space::ValidInputMigrate(request, migrate)) QLIBCSzListFree(migrate.disks);
  REPLACE_SPACE_INPUT replace{};
  Space::ValidInputReplace(request, replace);
  EXPAND_UNALLOC_SPACE_INPUT unalloc{};
  Space::ValidInputExpandUnalloc(request, unalloc);
  EXPAND_POOL_CHILD_INPUT child{};
  Space::ValidInputExpandPoolChild(request, child);
  // The reference type comes from the caller and not from the request, so the same request is
  // tried as a volume and as a pool, each time with a new record.
  for (_space_reference_type_ type : {SPACE_REF_VOLUME, SPACE_REF_STORAGE_POOL}) {
    EXPAND_UNFINISHED_ZQV_INPUT unfinished{};
    if (Space::ValidInputExpandUnfinished(request, unfinished, type)) QLIBCSzListFree(unfinished.disks);
  }
  SPACE_DATA_SCRUBBING_INPUT scrub{};
  Space::ValidInputDataScrubbing(request, scrub);
  VOLUME_SET_SETTING_INPUT setting{};
  Space::ValidInputSetSetting(request, setting);
  std::string path;
  _space_reference_type_ type = SPACE_REF_NONE;
  // The overloads read the same request, the third through a WebMan built from it. They share
  // path, so a later call starts with whatever an earlier one left there.
  Space::ValidInputDelete(request, path);
  Space::ValidInputDelete(request, path, type);
  WebMan web(request);
  Space::ValidInputDelete(web, path);
  std::set<std::string> paths;
  Space::ValidInputDelete(request, paths);
  // The collected paths decide here, not the validator's return value: the package check runs as
  // soon as the set holds one path.
  if (!paths.empty()) {
    std::string package, dependents;
    Space::ValidCanBeDelete(paths, "fuzz", package, dependents);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  Json::Value request = zelo::fuzz::RequestOf(data, size);
  ValidateAll(request);
  return 0;
}
