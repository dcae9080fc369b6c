#pragma once
// What the suggestion tests share: the advice a listing shows beside a space, pool layouts, and
// failed members that stay in an array beside its working ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_status/summary_suggestions.h"
#include "support/sim_nas.h"

namespace zelo::test {

// The "suggestions" array of the top-level space with this space path.
inline Json::Value SuggestionsOf(const std::string& path) {
  const auto record = PlatformSpace(path);
  EXPECT_TRUE(record) << path;
  Json::Value json;
  ZELO::QMX::STORAGE_MANAGER::SpaceCondition::GetSummarySuggestions(record.get(), json);
  return json;
}

// The entry of the world's list whose key is value; the list's first entry when none is.
inline Json::Value& WorldEntry(Json::Value& world, const char* list, const char* key, const std::string& value) {
  for (Json::Value& entry : world[list]) {
    if (entry[key].asString() == value) return entry;
  }
  return world[list][0];
}

// A pool of drives in the layout with volumes.
inline PoolSpec Spec(int drives, _space_dev_type_ devType, _tag_raid_type_ level, int volumes) {
  PoolSpec spec;
  spec.drives = drives;
  spec.devType = devType;
  spec.level = level;
  spec.volumes = volumes;
  return spec;
}

// count new drives become failed members of the md array, after its designed slots.
inline void AddFailedMembers(SimNas& nas, const std::string& array, int count) {
  const std::vector<std::string> drives = nas.AddDrives(count);
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& a : w["arrays"]) {
      if (a["name"].asString() != array) continue;
      for (size_t i = 0; i < drives.size(); ++i) {
        Json::Value member;
        member["dev"] = "/dev/" + drives[i] + "5";
        member["slot"] = a["designed"].asInt() + static_cast<int>(i);
        member["state"] = RAID_DISK_FAILED;
        a["members"].append(member);
      }
    }
  });
}

}  // namespace zelo::test
