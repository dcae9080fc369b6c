// The reservation of free volume mount paths, and what a creation or deletion killed half-way
// left under them: a path reserved for nothing, a volume without its settings.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "util/durable_dir.h"
#include "util/log.h"
#include "util/process_alive.h"
#include "util/space_info_holder.h"
#include "util/storage_lock.h"
#include "volume_lib/volume_lib.h"
#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/space_resource.h"
#include "zelo/sysroot.h"
#include "zelo/volume.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Who reserved which volume mount path, so that what a process left when it died is given
// back or finished: {"/volume5": {"pid": P, "desc": D, "atime": A}}. A process that asks the
// platform for a path is listed in "acquiring": [P, ...] before the platform reserves the path,
// so one killed before it named its path is known to have left one reserved. Changed under its
// own lock by file.
constexpr const char* kRunDir = "/run/zelostorage";
constexpr const char* kReserversFile = "/run/zelostorage/volume_path_reservers";
constexpr const char* kReserversLock = "/run/zelostorage/volume_path_reservers.lock";
constexpr const char* kAcquiring = "acquiring";
constexpr int kReserversLockWait = 10;
constexpr int kPathBuffer = 64;

bool IsPath(const std::string& key) { return !key.empty() && key[0] == '/'; }

// The records the file holds, of the shapes above only: a damaged record is read as none.
Json::Value ReadReservers() {
  Json::Value stored;
  Json::Value records(Json::objectValue);
  if (!zelo::fromFile(stored, zelo::SysPath(kReserversFile)) || !stored.isObject()) return records;
  for (const std::string& key : stored.getMemberNames()) {
    if (IsPath(key) && stored[key].isObject() && stored[key]["pid"].isInt()) records[key] = stored[key];
  }
  for (const Json::Value& pid : stored[kAcquiring]) {
    if (pid.isInt()) records[kAcquiring].append(pid);
  }
  return records;
}

int ThisProcess() { return static_cast<int>(getpid()); }

Json::Value Holder(int pid) {
  Json::Value holder(Json::objectValue);
  holder["pid"] = pid;
  return holder;
}

class PathReservers {
 public:
  PathReservers() : lock_(kRunDir, kReserversLock, kReserversLockWait) {
    if (!lock_.Held()) {
      ZLOG(LOG_ERR, "Failed to lock [%s]", kReserversFile);
      return;
    }
    reservers_ = ReadReservers();
  }
  [[nodiscard]] bool Held() const { return lock_.Held(); }
  Json::Value& Reservers() { return reservers_; }
  bool Write() const {
    if (WriteDurableJson(zelo::SysPath(kReserversFile), reservers_)) return true;
    ZLOG(LOG_ERR, "Failed to write [%s]", kReserversFile);
    return false;
  }

 private:
  ScopedFileLock lock_;
  Json::Value reservers_;
};

bool IsAlive(const Json::Value& pid) { return pid.isInt() && IsProcessAlive(pid.asInt()); }

bool AnyDeadAcquirer(const Json::Value& records) {
  for (const Json::Value& pid : records[kAcquiring]) {
    if (!IsAlive(pid)) return true;
  }
  return false;
}

// The list of processes acquiring a path, less those for which leaves is true.
void DropAcquirers(Json::Value& records, const std::function<bool(const Json::Value&)>& leaves) {
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& pid : records[kAcquiring]) {
    if (!leaves(pid)) kept.append(pid);
  }
  if (kept.empty()) {
    records.removeMember(kAcquiring);
  } else {
    records[kAcquiring] = kept;
  }
}

void AddAcquirer(Json::Value& records, int pid) { records[kAcquiring].append(pid); }

void DropAcquirer(Json::Value& records, int pid) {
  DropAcquirers(records, [pid](const Json::Value& listed) { return listed == pid; });
}

// The number of spaces mounted at the path (-1 when that cannot be told) and the first one's
// space path.
int SpacesAt(const std::string& mountPath, std::string& spacePath) {
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_REF_PATH] = mountPath.c_str();
  _space_info_* list = nullptr;
  const int found = ZELOSpaceInfoFilter(&filter, &list);
  SpaceInfoHolder spaces(list, ZELOSpaceInfoFree);
  if (found > 0 && spaces) spacePath = spaces->space_path;
  return found;
}

// The volume its reserver made but did not finish gets the settings the request asked for.
void ApplyPendingSettings(const std::string& mountPath, const std::string& spacePath, const Json::Value& reserver) {
  if (!reserver["atime"].isString()) return;
  ZLOG(LOG_WARNING, "volume [%s] was left without its settings: applying them", mountPath.c_str());
  (void)Volume::ApplyAtimeOption(mountPath, reserver["atime"].asString());  // each failure is logged
  const std::string description = reserver["desc"].asString();
  if (!description.empty()) (void)Volume::SetDescription(spacePath, description);
}

// The path of a reserver that died: given back when it made no volume there, else its volume
// gets the settings still to apply. False while that cannot be told or done: the record stays.
bool FinishDeadReserver(const std::string& path, const Json::Value& reserver) {
  std::string spacePath;
  const int spaces = SpacesAt(path, spacePath);
  if (spaces > 0) ApplyPendingSettings(path, spacePath, reserver);
  if (spaces != 0) return spaces > 0;
  if (ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, path.c_str(), nullptr) < 0) {
    ZLOG(LOG_ERR, "Failed to give back the volume path [%s] of process %d, which is gone", path.c_str(),
         reserver["pid"].asInt());
    return false;
  }
  ZLOG(LOG_WARNING, "gave back the volume path [%s] of process %d, which died before making its volume", path.c_str(),
       reserver["pid"].asInt());
  return true;
}

// The allocator hands out the lowest free path, so every path below probe is in use: one that
// no record, no space and no missing pool's volume holds is a reservation of a process that
// died before it recorded it, and goes back.
void GiveBackUnrecordedPathsBelow(const Json::Value& reservers, const char* probe) {
  const int last = ZELOVolIDParse(probe);
  for (int number = 1; number < last; ++number) {
    const std::string path = "/volume" + std::to_string(number);
    std::string spacePath;
    if (reservers.isMember(path) || SpacesAt(path, spacePath) != 0 || MissingSpace::IsVolumeMissing(path)) continue;
    if (ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, path.c_str(), nullptr) < 0) {
      ZLOG(LOG_ERR, "Failed to give back the unrecorded volume path [%s]", path.c_str());
      continue;
    }
    ZLOG(LOG_WARNING, "gave back the volume path [%s], which a process reserved and died before recording",
         path.c_str());
  }
}

// Processes died asking for a path: the paths they may have left are found with a path of the
// platform's own, reserved (this process listed as acquiring, should it die too) and given back
// after the search. False when the search could not be made: the dead stay listed for the next.
bool GiveBackPathsOfDeadAcquirers(PathReservers& reservers) {
  Json::Value& records = reservers.Reservers();
  AddAcquirer(records, ThisProcess());
  char probe[kPathBuffer] = {};
  if (!reservers.Write() || ZELOStgCoreResourceAcquire(STG_RESOURCE_VOLUME, 1, 0, probe, sizeof(probe)) < 0) {
    ZLOG(LOG_ERR, "Failed to look for the volume paths that dead processes left reserved");
    DropAcquirer(records, ThisProcess());
    return false;
  }
  GiveBackUnrecordedPathsBelow(records, probe);
  const bool released = ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, probe, nullptr) >= 0;
  if (!released) ZLOG(LOG_ERR, "Failed to release unused volume path [%s]", probe);
  // Unreleased, the probe stays this process's: a later search gives it back.
  const int self = ThisProcess();
  DropAcquirers(records, [&](const Json::Value& pid) { return pid == self ? released : !IsAlive(pid); });
  return true;
}

// Gives back or finishes what dead reservers left; true when the record changed.
bool FinishDeadReservers(PathReservers& reservers) {
  Json::Value& records = reservers.Reservers();
  bool changed = false;
  for (const std::string& path : records.getMemberNames()) {
    if (!IsPath(path) || IsAlive(records[path]["pid"]) || !FinishDeadReserver(path, records[path])) continue;
    records.removeMember(path);
    changed = true;
  }
  if (AnyDeadAcquirer(records)) changed = GiveBackPathsOfDeadAcquirers(reservers) || changed;
  return changed;
}

bool AnyDeadReserver(const Json::Value& records) {
  for (const std::string& key : records.getMemberNames()) {
    if (IsPath(key) && !IsAlive(records[key]["pid"])) return true;
  }
  return AnyDeadAcquirer(records);
}

void MakeMountDirectory(const std::string& path) {
  const std::string directory = zelo::SysPath(path);
  struct stat st {};
  // "%m" with the text spelled out: the pedantic build has no %m.
  if (stat(directory.c_str(), &st) == 0) return;
  if (errno != ENOENT) {
    ZLOG(LOG_ERR, "%s not found, errno=%s", path.c_str(), std::strerror(errno));
  } else if (mkdir(directory.c_str(), 0755) != 0) {
    ZLOG(LOG_ERR, "mkdir %s failed, errno=%s", path.c_str(), std::strerror(errno));
  }
}

}  // namespace

bool Volume::AcquireUnusedPath(std::string& path) {
  Space::RestoreResyncSpeedOfDeadHolder();  // every volume creation starts here
  PathReservers reservers;
  // The platform's reservation comes between two writes: whatever instant this process dies
  // at, the record lists it as acquiring a path or names it as the holder of its path.
  if (reservers.Held()) {
    (void)FinishDeadReservers(reservers);
    AddAcquirer(reservers.Reservers(), ThisProcess());
    (void)reservers.Write();
  }
  char buffer[kPathBuffer] = {};
  const bool acquired = ZELOStgCoreResourceAcquire(STG_RESOURCE_VOLUME, 1, 0, buffer, sizeof(buffer)) >= 0;
  if (!acquired) ZLOG(LOG_ERR, "Failed to acquire unused volume path");
  if (reservers.Held()) {
    DropAcquirer(reservers.Reservers(), ThisProcess());
    if (acquired) reservers.Reservers()[buffer] = Holder(ThisProcess());
    (void)reservers.Write();
  }
  if (!acquired) return false;
  path = buffer;
  MakeMountDirectory(path);
  return true;  // the path is reserved even when its directory could not be made
}

void Volume::ReleaseUnusedPath(std::string& path) {
  if (ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, path.c_str(), nullptr) < 0) {
    ZLOG(LOG_ERR, "Failed to release unused volume path [%s]", path.c_str());
    return;
  }
  ForgetReservation(path);
}

void Volume::RecordPendingSettings(const std::string& mountPath, const std::string& description,
                                   const std::string& atimeOption) {
  PathReservers reservers;
  if (!reservers.Held() || !reservers.Reservers().isMember(mountPath)) return;
  Json::Value& reserver = reservers.Reservers()[mountPath];
  reserver["desc"] = description;
  reserver["atime"] = atimeOption;
  (void)reservers.Write();
}

void Volume::HoldPathWhileDeleting(const std::string& mountPath) {
  PathReservers reservers;
  if (!reservers.Held()) return;
  reservers.Reservers()[mountPath] = Holder(ThisProcess());
  (void)reservers.Write();
}

void Volume::ForgetReservation(const std::string& mountPath) {
  PathReservers reservers;
  if (!reservers.Held() || !reservers.Reservers().isMember(mountPath)) return;
  reservers.Reservers().removeMember(mountPath);
  (void)reservers.Write();
}

void Volume::FinishDeadReservations() {
  // Read without the lock (the file is replaced whole): with no dead reserver, nothing is
  // locked or written.
  if (!AnyDeadReserver(ReadReservers())) return;
  PathReservers reservers;
  if (reservers.Held() && FinishDeadReservers(reservers)) (void)reservers.Write();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
