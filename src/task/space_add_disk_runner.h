#pragma once
// SpaceAddDiskRunner: the shape shared by every runner that brings new drives into a
// hybrid-RAID space (repair, replacement, expansion, migration, conversion to a pool). It
// holds the space and the new drives, the add-disk input the planner and the space plug-in
// are given, the progress record, the action log, the plug-in handle and the drives'
// operation targets; the concrete runners name their task, their building task, their
// action-log entries and their plug-in arguments.
//
// The new drives are registered as operation targets before the planner is made, because
// planning already initialises and partitions them: a drive that another process holds is
// never touched. The pre-run keeps that registration; a resumed task, which does not plan,
// registers them in its pre-run.
#include <json/json.h>

#include <memory>
#include <string>

#include "action_log.h"
#include "storage_util/storage_util.h"
#include "task/entity/disk_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/task_runner.h"
#include "zelo/plugin.h"
#include "zelo/space_raid.h"

class SpaceAddDiskRunner : public SpaceTaskRunner {
 public:
  ~SpaceAddDiskRunner() override;
  SpaceAddDiskRunner(const SpaceAddDiskRunner&) = delete;
  SpaceAddDiskRunner& operator=(const SpaceAddDiskRunner&) = delete;

  // A space record and a valid drive array, and the runner was not refused when it was made.
  [[nodiscard]] bool IsValid() const override;
  // The space's UUID; empty without a space entity.
  std::string GetTaskUUID() const override;
  // A planner for a hybrid-RAID space, made after the new drives were registered.
  std::shared_ptr<TaskPlanner> GetTaskPlanner() const override;
  // {"space_info", "disks"}; null without a space entity.
  Json::Value GetTaskData() const override;
  [[nodiscard]] bool SetTaskData(const Json::Value& data) override;
  // Crash check, targets, in-use test, progress record; then, unless resuming, the start
  // entry and the plug-in pre-action.
  [[nodiscard]] bool PreRun(bool resume) override;
  // Progress record ended, end entry, compatibility refresh, post-action, targets released.
  void PostRun(bool result) override;

  [[nodiscard]] bool ExecPreHook();
  [[nodiscard]] bool ExecPostHook(bool result);

 protected:
  using PluginInit = int (*)(QLIBPLUGIN**);
  // An empty runner; opens the plug-in with init unless it is null.
  explicit SpaceAddDiskRunner(PluginInit init);
  // Entities of the space record and of the new drives, and the add-disk input's pointers
  // into them.
  void Build(const _space_info_* space, std::shared_ptr<DiskEntityArray> drives);
  void Build(const _space_info_* space, QLIBSZLIST* disks) { Build(space, std::make_shared<DiskEntityArray>(disks)); }
  void LinkInput();
  // The add-disk input's high-availability flag, asked of the platform.
  void TakeHaFlag();
  void OpenPlugin(PluginInit init);

  // The building task of the progress record and, unless PlannerTask says otherwise, of the
  // planner.
  virtual _space_building_task_ BuildingTask() const = 0;
  virtual _space_building_task_ PlannerTask() const { return BuildingTask(); }
  // The start (stage 1) or end (stage 2) entry of the action log.
  virtual void WriteActionLog(ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER& param) = 0;
  // The plug-in's arguments for the pre-action: a negative result refuses the task.
  virtual int SetPluginArgs() { return SpacePluginSetAddDiskArgs(plugin_, &input_); }
  // Whether the task holds its new drives as operation targets (the hot-spare runners,
  // which the platform's own hot-spare handling runs, do not).
  [[nodiscard]] virtual bool RegistersTargets() const { return true; }
  // Registers the new drives unless they are already. False when they cannot be (one is held
  // by another process, or an error); nothing is then registered.
  [[nodiscard]] bool RegisterDrives() const;
  // Begins the progress record, sets its step counts and hands it to the waiting sub-tasks.
  void BeginProgress(_space_reference_type_ refType, const char* path);
  void BeginProgress();
  const char* SpacePath() const;
  // The pre-run and post-run of the hot-spare runners: the space must not be crashed, the
  // progress record is begun and, unless resuming, the pre-action runs; afterwards only the
  // compatibility refresh and the post-action. No targets, no in-use test, no action log.
  [[nodiscard]] bool HotspareRunnerPreRun(bool resume);
  void HotspareRunnerPostRun(bool result);
  // The part of SetTaskData every runner shares; data has been checked.
  void TakeEntities(const Json::Value& data);
  [[nodiscard]] bool HasEntityKeys(const Json::Value& data) const;
  void LogInvalidTaskData(const Json::Value& data) const;

  std::shared_ptr<SpaceInfoEntity> space_;
  std::shared_ptr<DiskEntityArray> drives_;
  _space_add_disk_input_ input_{};
  bool convertToPool_ = false;
  bool expandChildVolume_ = false;
  ZELO::QMX::STORAGE_MANAGER::StorageUtil util_;
  ZELO::QMX::STORAGE_MANAGER::ActionLog actionLog_;
  QLIBPLUGIN* plugin_ = nullptr;
  // Set when the runner was made for a task that has nothing to do or asks more than it can
  // do: such a runner never runs, so no drive is touched for it.
  bool refused_ = false;
  // Mutable: the registration happens when the planner is asked for.
  mutable TargetInfoWrapper* targets_ = nullptr;
};
