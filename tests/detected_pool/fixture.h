#pragma once
// What the detected-pool scan, assembly and removal tests share: a unit with a pool of its own
// that the space table knows, into which drives of other units are slid.
#include <json/json.h>

#include <string>
#include <vector>

#include "detected_pool/detected_pool.h"
#include "missing_space/fixture.h"
#include "support/sim_foreign.h"
#include "zelo/json_ext.h"

namespace zelo::test {

using ZELO::QMX::STORAGE_MANAGER::DetectedPool;

struct ForeignUnit {
  SimNas nas;
  BuiltSpace local = nas.AddHybridPool(2);

  ForeignUnit() { Cycle(nas); }

  Json::Value PoolFile() const {
    Json::Value file;
    zelo::fromFile(file, nas.Path(DetectedPool::kPoolFile));
    return file;
  }
  Json::Value ActionFile() const {
    Json::Value file;
    zelo::fromFile(file, nas.Path(DetectedPool::kActionFile));
    return file;
  }
  // The numbers of the pools in the file, in file order.
  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    for (const Json::Value& pool : PoolFile()) numbers.push_back(pool["num_id"].asInt());
    return numbers;
  }
  // The pool file's entry whose arrays include the UUID; null when none.
  Json::Value PoolWith(const std::string& uuid) const {
    for (const Json::Value& pool : PoolFile()) {
      for (const Json::Value& u : pool["raid_uuid"]) {
        if (u.asString() == uuid) return pool;
      }
    }
    return Json::Value();
  }
  int NumberOf(const ForeignPool& pool) const { return PoolWith(pool.uuids.front())["num_id"].asInt(); }
  size_t Announcements() const { return Notifications(nas, "StgMgrPoolDetectedNotification").size(); }
  void Pull(const ForeignPool& pool) {
    for (const std::string& drive : pool.drives) nas.PullDrive(drive);
  }
};

}  // namespace zelo::test
