// Bad-sector remapping of a space's arrays: a rebuild where the layout is redundant, else a
// read of every array with remapping switched on, in a detached child.
#include "space_lib/space_lib.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "util/log.h"
#include "util/request_value.h"
#include "util/space_info_holder.h"
#include "zelo/notify.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space_build.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kRedundantRaidTypes = RAID_TYPE_1 | RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_10 | RAID_TYPE_K6;  // 94
constexpr int kReadWholeDevice = 1;

int ReadDevice(const char* device) {
  const int status = ZELOSpaceDD(device, kReadWholeDevice);
  if (status < 0) ZLOG(LOG_ERR, "Failed to dd space [%s]", device);
  return status;
}

// Reads the device in a process of its own and waits for it: however that reader ends, this
// process lives on to switch the remapping off again.
int ReadInReader(const char* device) {
  const pid_t reader = fork();
  if (reader < 0) {
    ZLOG(LOG_ERR, "Failed to start the reader of [%s], errno=%s", device, std::strerror(errno));
    return -1;
  }
  if (reader == 0) _Exit(ReadDevice(device) < 0 ? 1 : 0);
  int status = 0;
  while (waitpid(reader, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
    ZLOG(LOG_ERR, "the read of [%s] ended early; bad-sector remapping goes off again", device);
  return -1;
}

// The detached child's work: each array read with remapping on, then off again.
int ReadAllWithRemap(const QLIBSZLIST* raidPaths) {
  int status = -1;
  for (int i = 0; i < QLIBCSzListCount(raidPaths); ++i) {
    const char* device = QLIBCSzListGet(raidPaths, i);
    RAIDBadSectorRemap(device, 1);
    status = ReadInReader(device);
    RAIDBadSectorRemap(device, 0);
  }
  return status;
}

}  // namespace

bool Space::DoBadSectorRemap(_tag_raid_type_ raidType, int driveCount, const std::string& spacePath,
                             StorageUtil& util) {
  _space_info_* found = nullptr;
  const int count = ZELOSpaceInfoGet(spacePath.c_str(), &found);
  SpaceInfoHolder space(found, ZELOSpaceInfoFree);
  if (count < 1 || !space) {
    ZLOG(LOG_ERR, "Failed to get space info on %s ", spacePath.c_str());
    return false;
  }
  SzListHolder paths = HoldSzList(QLIBCSzListAlloc(128));
  if (!paths) {
    ZLOG(LOG_ERR, "Failed to allocate list, errno=%X", QLIBCErrGet());
    return false;
  }
  QLIBSZLIST* list = paths.release();  // the enumeration may move the list
  const int arrays = ZELOSpaceRAIDPathEnum(space.get(), &list);
  paths.reset(list);
  if (arrays <= 0) {
    ZLOG(LOG_ERR, "Failed to enum RAID path of space [%s]", spacePath.c_str());
    return false;
  }
  if ((raidType & kRedundantRaidTypes) && driveCount != 1) return TriggerRebuild(space.get(), paths.get(), util);
  return DDRead(paths.get(), util);
}

bool Space::TriggerRebuild(const _space_info_* space, QLIBSZLIST* raidPaths, StorageUtil& util) {
  if (!space || !raidPaths) return false;
  util.ProgressUpdate(static_cast<_space_building_step_>(SPACE_STEP_RAID_BUILD), raidPaths);
  if (ZELOSpaceRebuildTrigger(space) < 0) {
    ZLOG(LOG_ERR, "Failed to trigger RAID rebuilding of %s, err=[0x%04X %s:%d]",
         space->dev_path[0] ? space->dev_path : space->space_path, ZLOG_PERR_ARGS);
    return false;
  }
  char name[32] = "";
  if (ZELOSpaceL10nPoolNameGet(space, name, sizeof(name)) < 0) {
    ZLOG(LOG_ERR, "Failed to get storage pool name: [%s]", space->space_path);
    name[0] = '\0';
  }
  ZELOSpaceL10nSendNotification("StgMgrScrubbingPerformanceDegraded", "%POOL_NAME%", name, nullptr);
  return true;
}

bool Space::DDRead(QLIBSZLIST* raidPaths, StorageUtil& /*util*/) {
  const int child = QLIBCProcForkChildNoWait();  // not our child: it never waits as our zombie
  if (child < 0) {
    ZLOG(LOG_ERR, "Fork thread failed !");
    return false;
  }
  if (child > 0) return true;
  setsid();  // its own session: the caller's terminal and process group do not reach it
  _Exit(QLIBCSzListCount(raidPaths) < 1 ? -1 : ReadAllWithRemap(raidPaths));
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
