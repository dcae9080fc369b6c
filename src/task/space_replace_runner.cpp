/*
 * Builds a task that swaps one drive of a space for a new one, from a request or from hot-spare
 * input. The old drive is kept as an entity, for validity, journal and log, and as text in the
 * plugin input; TakeReplacedDrive() sets both together. The membership gate reads the space and
 * the old drive, so both must be set before it. SetTaskData() refills a journaled task without
 * passing that gate again.
 */
#include "task/space_replace_runner.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "util/log.h"

using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;
using ZELO::QMX::STORAGE_MANAGER::REPLACE_DISK_INFO;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

SpaceReplaceRunner::SpaceReplaceRunner(const _space_info_* space,
                                       const ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT& input)
    : SpaceAddDiskRunner(nullptr) {
  if (!space) return;
  // The task replaces one drive; the pairs after the first would be dropped without a word.
  if (input.replacements.size() > 1) {
    ZLOG(LOG_ERR, "only one disk can be replaced at a time: %zu replacements given", input.replacements.size());
    refused_ = true;
    return;
  }
  // Calling front() on an empty vector is undefined, so an empty request yields a default pair
  // instead.
  const REPLACE_DISK_INFO first = input.replacements.empty() ? REPLACE_DISK_INFO{} : input.replacements.front();
  // The space and the new drive are set in separate steps here, not by Build(), so the membership
  // gate runs before the plugin is opened and the new drive's entity is made.
  space_ = std::make_shared<SpaceInfoEntity>(space);
  TakeReplacedDrive(std::make_shared<DiskEntity>(first.src));
  if (RefuseUnlessReplacingAMember()) return;
  OpenPlugin(SpacePluginDiskReplaceInit);
  drives_ = std::make_shared<DiskEntityArray>(std::vector<std::string>{first.dst});
  convertToPool_ = input.convertToPool;
  expandChildVolume_ = input.expandChildVolume;
  LinkInput();
  TakeHaFlag();
}

SpaceReplaceRunner::SpaceReplaceRunner() : SpaceAddDiskRunner(SpacePluginDiskReplaceInit) {}

SpaceHotspareReplaceRunner::SpaceHotspareReplaceRunner(const _space_add_disk_input_* input) {
  // An empty replaced_disk text is treated like a null pointer: replaced_ stays null and IsValid()
  // fails.
  if (!input || !input->space || !input->disks || !input->replaced_disk[0]) return;
  Build(input->space, input->disks);
  TakeReplacedDrive(std::make_shared<DiskEntity>(std::string(input->replaced_disk)));
  if (RefuseUnlessReplacingAMember()) return;
  input_.disk_groups = input->disk_groups;
  input_.ha_running = input->ha_running;
}

void SpaceReplaceRunner::TakeReplacedDrive(std::shared_ptr<DiskEntity> drive) {
  replaced_ = std::move(drive);
  // The drive must not be null, since its path is read at once. snprintf cuts a path that does not
  // fit the buffer and still terminates it; the entity keeps the full path.
  std::snprintf(input_.replaced_disk, sizeof(input_.replaced_disk), "%s", replaced_->path.c_str());
}

// False means only that this gate did not refuse. The callers then go on even with an invalid old
// drive, which IsValid() rejects later.
bool SpaceReplaceRunner::RefuseUnlessReplacingAMember() {
  const _space_info_* space = space_->space;
  if (!space || !replaced_->IsValid()) return false;  // invalid all the same
  if (StorageUtil::IsDiskInSpace(replaced_->path.c_str(), space)) return false;
  ZLOG(LOG_ERR, "disk [%s] is not a member of space [%s]", replaced_->path.c_str(), space->space_path);
  refused_ = true;
  return true;
}

bool SpaceReplaceRunner::IsValid() const { return SpaceAddDiskRunner::IsValid() && replaced_ && replaced_->IsValid(); }

Json::Value SpaceReplaceRunner::GetTaskData() const {
  Json::Value data = SpaceAddDiskRunner::GetTaskData();
  if (data.isObject()) data["replaced_disk"] = replaced_ ? replaced_->ToJson() : Json::Value();
  return data;
}

bool SpaceReplaceRunner::SetTaskData(const Json::Value& data) {
  if (!HasEntityKeys(data) || !data["replaced_disk"].isObject()) {
    LogInvalidTaskData(data);
    return false;
  }
  TakeEntities(data);
  TakeReplacedDrive(std::make_shared<DiskEntity>(data["replaced_disk"]));
  return true;
}

void SpaceReplaceRunner::WriteActionLog(LOG_PARAMETER& param) {
  // An empty list or a null entry becomes empty text, because a std::string must not be built from
  // a null pointer.
  const char* added = QLIBCSzListCount(drives_->list) > 0 ? QLIBCSzListGet(drives_->list, 0) : "";
  REPLACE_DISK_INFO pair{replaced_->path, added ? added : ""};
  actionLog_.ReplaceOneDrive(param, SpacePath(), pair);
}
