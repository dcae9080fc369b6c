// Volume deletion with its plug-ins, and unmount: the locks, the plug-in stages and the hand-off
// of each volume to the platform's unmount wrapper.
#include <memory>
#include <new>
#include <vector>

#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/storage_lock.h"
#include "volume_lib/volume_lib.h"
#include "zelo/volume.h"
#include "zelo/volume_delete.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Delete and DeleteMultiple take both locks, the delete lock first; Unmount takes only the service
// lock. Keep that order in both deletions: if one reversed it, two of them could each hold the
// lock the other needs.
constexpr int kVolumeDeleteLock = 128;
constexpr int kStopServiceLock = 512;
constexpr int kPluginPreAction = 4;
constexpr int kPluginPostAction = 5;

using PluginHolder = std::unique_ptr<QLIBPLUGIN_IMP, decltype(&QLIBPluginExit)>;
using PluginArgsHolder = std::unique_ptr<QLIBVOLUME_PLUGIN_ARGS, decltype(&QLIBVolumePluginArgsFree)>;

// What one volume's unmount callback of a deletion receives and answers.
struct DeleteFlags {
  // The first two fields are set before the unmount wrapper runs and are read by
  // VolumeDeleteCallback, which writes its answer to result. That field starts as false, so a
  // callback that never ran reads as a failure.
  bool removeSpace;
  bool keep;
  bool result;
};

// Prepares arguments from the path, hands them to the plug-in and runs its pre-action, giving up
// at the first step that fails. Both callers then skip the deletion but still go on to the
// post-action.
bool RunVolumeDeletePluginPreAction(QLIBPLUGIN_IMP* handle, const std::string& path) {
  if (QLIBPluginHasInit(handle) == 0) {
    ZLOG(LOG_ERR, "plugin not inited");
    return false;
  }
  QLIBVOLUME_PLUGIN_ARGS* prepared = nullptr;
  const int made = QLIBVolumePluginPrepareArgs(path.c_str(), &prepared);
  // Owns the arguments until the function returns, so they outlive the pre-action that may use
  // them and are freed on the failure paths too.
  PluginArgsHolder args(prepared, QLIBVolumePluginArgsFree);
  if (made < 0) {
    ZLOG(LOG_ERR, "Failed to prepare volume delete plugin arguments: [%s]", path.c_str());
    return false;
  }
  if (QLIBVolumePluginSetArgs(handle, args.get()) < 0) {
    ZLOG(LOG_ERR, "Failed to set volume delete plugin arguments: [%s]", path.c_str());
    return false;
  }
  if (QLIBVolumePluginAction(kPluginPreAction, handle, 0) != 0) {
    ZLOG(LOG_ERR, "Failed to do volume delete plugin pre-action: [%s]", path.c_str());
    return false;
  }
  return true;
}

// The post-action tells each plug-in whether its volume is gone; a volume whose deletion never
// ran counts as failed.
void RunPostAction(QLIBPLUGIN_IMP* handle, const std::string& path,
                   const std::unordered_map<std::string, bool>& results) {
  // The handle can be null when the plug-in's initialisation failed; there is then nobody to tell.
  if (!handle) return;
  const auto it = results.find(path);
  // A missing entry and a false one are treated alike: both send -1, and only a true entry sends
  // 0.
  const bool deleted = it != results.end() && it->second;
  if (QLIBVolumePluginAction(kPluginPostAction, handle, deleted ? 0 : -1) < 0)
    ZLOG(LOG_ERR, "Failed to do volume delete plugin post-action: [%s]", path.c_str());
}

bool UnmountVolumeNoPlugin(const char* path, bool* result) {
  if (!path || !result) return false;
  if (VolumeUnmountNoPlugin(path) < 0) {
    // A volume that was not mounted is already in the wanted state, so it falls through to the
    // cache dump and success. The error code is read straight after the failed call, before
    // anything else can replace it.
    if (QLIBCErrGet() != QLIBC_ERR_NOT_MOUNTED) {
      ZLOG(LOG_ERR, "Fail to umount volume: [%s]", path);
      *result = false;
      return false;
    }
    ZLOG(LOG_ERR, "Volume [%s] is not mounted", path);
  }
  ZELOVolFSCacheDump();
  *result = true;
  return true;
}

bool UnmountCallback(const char* path, void* arg) { return UnmountVolumeNoPlugin(path, static_cast<bool*>(arg)); }

// The platform refuses to delete a space that an SSD cache serves or that runs a task other
// than its own creation; found only then, the volume would already have lost its shares and
// package settings and been unmounted. A kept volume keeps its space, so neither is an obstacle.
bool SpacesAllowDeletion(const std::set<std::string>& paths, bool keep) {
  if (keep) return true;
  for (const std::string& path : paths) {
    // GetCacheState fills both flags, but only cached decides here. If the state cannot be read,
    // the deletion is refused rather than tried.
    bool cached = false, missing = false;
    if (!Volume::GetCacheState(path, cached, missing)) return false;
    if (cached) {
      ZLOG(LOG_ERR, "Volume [%s] has an SSD cache; remove the cache before the volume", path.c_str());
      return false;
    }
    Space volume(SPACE_REF_VOLUME, path);
    // A running task blocks the deletion only if it can neither be cancelled nor is itself an
    // interrupted deletion.
    _space_building_task_ task = SPACE_TASK_NONE;
    // A deletion whose process died is finished by this one.
    if (volume.IsActing(task) && !volume.CanCancel(task) && !volume.IsDeletionInterrupted()) {
      ZLOG(LOG_ERR, "Volume [%s] is busy with a task of its space (%d); delete it once the task ends", path.c_str(),
           static_cast<int>(task));
      return false;
    }
  }
  return true;
}

}  // namespace

bool Volume::Delete(const std::string& path, bool removeSpace, bool keep) {
  if (path.empty()) return false;
  // Seeded with false, so if DeleteNoPlugin is not reached or stops early, the post-action reports
  // a failure.
  std::unordered_map<std::string, bool> results{{path, false}};
  // Declared before the locks, so the plug-in ends once they are released.
  PluginHolder plugin(nullptr, QLIBPluginExit);
  ScopedStorageLock deleteLock(kVolumeDeleteLock, -1);
  if (!deleteLock.Held()) {
    ZLOG(LOG_ERR, "Failed to get volume delete lock for [%s]", path.c_str());
    return false;
  }
  ScopedStorageLock serviceLock(kStopServiceLock, -1);
  bool result = false;
  if (!serviceLock.Held()) {
    ZLOG(LOG_ERR, "Failed to get stop service lock");
    return false;
  }
  // Checked under both locks and before the first change to the volume, so a refusal leaves its
  // package settings and shares as they were.
  if (!SpacesAllowDeletion({path}, keep)) return false;
  // DoDelete calls this again through RemoveConfig, and there a failure does stop the deletion.
  if (!keep) (void)RemoveConfigThirdParty(path);  // the deletion goes on without it
  QLIBPLUGIN_IMP* handle = nullptr;
  const int opened = QLIBVolumeDeletePluginInit(&handle);
  // Ownership is taken before the result is checked, so a handle left by a failed initialisation
  // is also ended.
  plugin.reset(handle);
  if (opened < 0) {
    ZLOG(LOG_ERR, "Failed to init volume delete plugin: [%s]", path.c_str());
  } else if (!RunVolumeDeletePluginPreAction(handle, path)) {
    ZLOG(LOG_ERR, "Failed to exec volume delete pre plugin: [%s]", path.c_str());
  } else {
    result = DeleteNoPlugin({path}, removeSpace, keep, results);
    if (!result) ZLOG(LOG_ERR, "Failed to do volume delete");
  }
  // Runs whether the deletion succeeded, failed or was skipped, so a plug-in that has done its
  // pre-action also hears the outcome.
  RunPostAction(plugin.get(), path, results);
  return result;
}

// Works in stages over the whole set: initialise a plug-in for each volume, run the pre-actions,
// delete the volumes together, then run the post-actions. A failure in the first two stages means
// that no volume is deleted.
bool Volume::DeleteMultiple(const std::set<std::string>& paths, bool removeSpace, bool keep) {
  ScopedStorageLock deleteLock(kVolumeDeleteLock, -1);
  if (!deleteLock.Held()) {
    ZLOG(LOG_ERR, "Failed to get volume delete lock");
    return false;
  }
  std::vector<PluginHolder> plugins;
  ScopedStorageLock serviceLock(kStopServiceLock, -1);
  if (!serviceLock.Held()) {
    ZLOG(LOG_ERR, "Failed to get stop service lock");
    return false;
  }
  if (!SpacesAllowDeletion(paths, keep)) return false;
  std::unordered_map<std::string, bool> results;
  bool result = true;
  for (const std::string& path : paths) {
    QLIBPLUGIN_IMP* handle = nullptr;
    const int opened = QLIBVolumeDeletePluginInit(&handle);
    // Plug-ins are added in the order of the set, so the n-th one belongs to the n-th path; the
    // two loops below rely on this. The handle is stored even if initialisation failed, so that it
    // is ended as well.
    plugins.emplace_back(handle, QLIBPluginExit);
    if (opened < 0) {
      ZLOG(LOG_ERR, "Failed to init volume delete plugin: [%s]", path.c_str());
      result = false;
      break;
    }
    results[path] = false;
  }
  auto plugin = plugins.begin();
  // While result is true there is one plug-in for each path, so the plug-in iterator cannot run
  // past its end.
  for (auto path = paths.begin(); result && path != paths.end(); ++path, ++plugin) {
    if (!keep) (void)RemoveConfigThirdParty(*path);  // the deletion goes on without it
    if (!RunVolumeDeletePluginPreAction(plugin->get(), *path)) {
      ZLOG(LOG_ERR, "Failed to exec volume delete pre plugin: [%s]", path->c_str());
      result = false;
    }
  }
  if (result) {
    result = DeleteNoPlugin(paths, removeSpace, keep, results);
    if (!result) ZLOG(LOG_ERR, "Failed to do volume delete");
  }
  plugin = plugins.begin();
  // Bounded by the plug-ins, because a failed initialisation leaves fewer of them than paths. With
  // three paths and a failure on the second, two plug-ins are visited and the third path is not.
  for (auto path = paths.begin(); plugin != plugins.end(); ++path, ++plugin) {
    RunPostAction(plugin->get(), *path, results);
    plugin->reset();
  }
  return result;
}

bool Volume::DeleteNoPlugin(const std::set<std::string>& paths, bool removeSpace, bool keep,
                            std::unordered_map<std::string, bool>& results) {
  // A failure here returns before DeleteVolumePostAction; once this step has succeeded, the ways
  // out below all pass through that call.
  if (!CheckAndMovePgSQL(paths)) {
    ZLOG(LOG_ERR, "Failed to check and move pgsql");
    return false;
  }
  std::unique_ptr<_volume_unmount_action_[]> actions(new (std::nothrow) _volume_unmount_action_[paths.size()]());
  std::unique_ptr<DeleteFlags[]> flags(new (std::nothrow) DeleteFlags[paths.size()]());
  bool result = false;
  if (!actions || !flags) {
    ZLOG(LOG_ERR, "Out of memory");
  } else {
    size_t i = 0;
    for (const std::string& path : paths) {
      flags[i] = DeleteFlags{removeSpace, keep, false};
      // The action borrows the path's characters and the address of its flags, so the set and both
      // arrays must stay unchanged until the wrapper has returned.
      actions[i] = _volume_unmount_action_{path.c_str(), VolumeDeleteCallback, &flags[i]};
      ++i;
    }
    if (VolumeUnmountActionWrapper(actions.get(), static_cast<int>(paths.size())) >= 0) {
      result = true;
      i = 0;
      for (const std::string& path : paths) {
        results[path] = flags[i].result;
        result = result && flags[i++].result;
      }
    }
  }
  DeleteVolumePostAction();
  return result;
}

bool Volume::VolumeDeleteCallback(const char* path, void* arg) {
  if (!path || !arg) return false;
  auto* flags = static_cast<DeleteFlags*>(arg);
  // The answer is stored as well as returned, because DeleteNoPlugin reads it from the flags after
  // the wrapper has finished.
  flags->result = DoDelete(path, flags->removeSpace, flags->keep);
  return flags->result;
}

// Unmounts the volumes without plug-ins and without deleting anything. It succeeds only if the
// wrapper does and each volume's callback reported success.
bool Volume::Unmount(const std::set<std::string>& paths) {
  ScopedStorageLock serviceLock(kStopServiceLock, -1);
  if (!serviceLock.Held()) {
    ZLOG(LOG_ERR, "Failed to get stop service lock");
    return false;
  }
  if (!CheckAndMovePgSQL(paths)) {
    ZLOG(LOG_ERR, "Failed to check and move pgsql");
    return false;
  }
  std::unique_ptr<_volume_unmount_action_[]> actions(new (std::nothrow) _volume_unmount_action_[paths.size()]());
  // The trailing parentheses set the array to false, so a volume whose callback never ran counts
  // as not unmounted.
  std::unique_ptr<bool[]> unmounted(new (std::nothrow) bool[paths.size()]());
  if (!actions || !unmounted) {
    ZLOG(LOG_ERR, "Out of memory");
    // CheckAndMovePgSQL has already succeeded, so the post-action is due on this early return too.
    DeleteVolumePostAction();
    return false;
  }
  size_t i = 0;
  for (const std::string& path : paths) {
    actions[i] = _volume_unmount_action_{path.c_str(), UnmountCallback, &unmounted[i]};
    ++i;
  }
  bool result = VolumeUnmountActionWrapper(actions.get(), static_cast<int>(paths.size())) >= 0;
  // Stops at the first volume that failed, and is skipped altogether if the wrapper itself failed.
  for (i = 0; result && i < paths.size(); ++i) result = unmounted[i];
  DeleteVolumePostAction();
  return result;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
