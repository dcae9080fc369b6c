// Space creation input, drive groups and size-estimate requests.
#include "fuzz_world.h"
#include "space_lib/space_lib.h"

using namespace ZELO::QMX::STORAGE_MANAGER;

// One parsed request goes through three kinds of validator in turn, so an input refused by one can
// still exercise the others. Lists are freed only where a validator returned true.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  static Space* space = new Space(SPACE_REF_STORAGE_POOL);  // creation does not use its object
  Json::Value request = zelo::fuzz::RequestOf(data, size);
  for (_space_reference_type_ type : {SPACE_REF_VOLUME, SPACE_REF_STORAGE_POOL}) {
    CREATE_SPACE_INPUT input;
    if (space->CreateSpaceInputValidate(type, request, input)) {
      QLIBCSzListFree(input.disks);
      ZELOSpaceMultiDiskGroupInFree(input.diskGroups);
    }
  }
  _space_estimate_size_params_ params{};
  if (Space::ValidInputEstimateSize(request, params)) {
    unsigned long long bytes = 0;
    int result = 0;
    // The estimate is handed the record that holds the lists, so they are freed only after it
    // returns.
    Space::EstimateSize(params, bytes, result);
    QLIBCSzListFree(params.drives);
    ZELOSpaceMultiDiskGroupInFree(params.disk_groups);
  }
  for (_space_building_task_ task : {SPACE_TASK_CREATE, SPACE_TASK_EXPAND_BY_DISK}) {
    // Reset to null for each task, so the second pass never starts with the pointer the first one
    // freed.
    _space_multi_diskgroup_input_* groups = nullptr;
    if (Space::ValidInputMultiRAID(request, &groups, task)) ZELOSpaceMultiDiskGroupInFree(groups);
  }
  return 0;
}
