// The storage core's exported plain functions (see storage_management.h).
#include "storage_management.h"

#include <set>
#include <string>

#include "disk_lib/disk_lib.h"
#include "task/space_repair_runner.h"
#include "task/space_replace_runner.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/qlibc.h"
#include "zelo/space_direct.h"
#include "zelo/space_raid.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::Volume;

namespace {

// Hybrid-RAID spaces go through the journaled task only where the unit runs the task queue.
bool UsesTaskQueue(const _space_info_* space) {
  return space->dev_type == SPACE_DEV_ZQV && QLIBCSupportGet("support_stgmgmt_task_queue") != 0;
}

// A bare kernel name is a drive of /dev; anything with a separator is handed on as the path it
// is, for the deactivation to accept or refuse.
std::string DevicePathOf(const char* name) {
  const std::string text = name;
  return text.find('/') == std::string::npos ? "/dev/" + text : text;
}

// The hot-spare task on the caller's stack: 0 when it ran to its end, -1 when the runner was
// refused or the task failed. runnerName and action name it in the log lines.
template <typename Runner>
int RunHotspareTask(const _space_add_disk_input_* input, const char* runnerName, const char* action) {
  Runner runner(input);
  if (!runner.IsValid()) {
    ZLOG(LOG_ERR, "invalid space %s runner", runnerName);
    return -1;
  }
  if (!runner.Run()) {
    ZLOG(LOG_ERR, "failed to %s space [%s]", action, input->space->space_path);
    return -1;
  }
  return 0;
}

}  // namespace

int ZELOStgMgmtHotspareRepair(const _space_add_disk_input_* input) {
  if (!input || !input->space || (!input->disks && !input->disk_groups)) {
    ZLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  if (!UsesTaskQueue(input->space)) return ZELOSpaceRepair(input);
  return RunHotspareTask<SpaceHotspareRepairRunner>(input, "repair", "repair");
}

int ZELOStgMgmtHotspareReplace(const _space_add_disk_input_* input) {
  if (!input || !input->space || !input->disks) {
    ZLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  if (!UsesTaskQueue(input->space)) return ZELOSpaceDiskReplace(input);
  return RunHotspareTask<SpaceHotspareReplaceRunner>(input, "relace", "replace");
}

int ZELOStgMgmtDiskDeactivate(const char* name) {
  if (!name) return 0;
  return Disk::DiskDeactivate(DevicePathOf(name)) ? 1 : 0;
}

int ZELOStgMgmtUnmountVolumePreAction(QLIBSZLIST* volumes) {
  if (!volumes) {
    ZLOG(LOG_ERR, "bad parameters");
    return 0;
  }
  std::set<std::string> paths;
  for (int i = 0; i < QLIBCSzListCount(volumes); ++i)
    if (const char* path = QLIBCSzListGet(volumes, i)) paths.insert(path);
  return Volume::CheckAndMovePgSQL(paths) ? 1 : 0;
}

void ZELOStgMgmtUnmountVolumePostAction(void) { Volume::DeleteVolumePostAction(); }
