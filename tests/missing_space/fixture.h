#pragma once
// What the space-table tests share: the table files, entries by UUID, announcements.
#include <json/json.h>
#include <sys/wait.h>

#include <memory>

#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"

namespace zelo::test {

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;

// A table file as it is on disk (null when it does not parse).
inline Json::Value TableFile(const SimNas& nas, const char* file = MissingSpace::kRunTableFile) {
  Json::Value table;
  zelo::fromFile(table, nas.Path(file));
  return table;
}

// The entry of uuid in the table file, as JSON; null when there is none.
inline Json::Value StoredEntry(const SimNas& nas, const std::string& uuid) {
  for (const Json::Value& entry : TableFile(nas)) {
    if (entry["uuid"].asString() == uuid) return entry;
  }
  return Json::Value();
}

// The notifications of a tag sent so far.
inline std::vector<Json::Value> Notifications(const SimNas& nas, const std::string& tag) {
  std::vector<Json::Value> found;
  for (const Json::Value& event : nas.Events("notification")) {
    if (event["tag"].asString() == tag) found.push_back(event);
  }
  return found;
}

// The platform events of a kind whose field equals value.
inline std::vector<Json::Value> EventsWith(const SimNas& nas, const std::string& kind, const char* field,
                                           const Json::Value& value) {
  std::vector<Json::Value> found;
  for (const Json::Value& event : nas.Events(kind)) {
    if (event[field] == value) found.push_back(event);
  }
  return found;
}

// The table after one update cycle.
inline Json::Value Cycle(const SimNas& nas) {
  MissingSpace::DoUpdateAll();
  return TableFile(nas);
}

}  // namespace zelo::test

namespace zelo::test {

// Replaces both table files with table.
inline void WriteTable(const SimNas& nas, const Json::Value& table) {
  nas.WriteFile(MissingSpace::kTableFile, zelo::toString(table));
  nas.WriteFile(MissingSpace::kRunTableFile, zelo::toString(table));
}

// The live record of the world array on /dev/<name>; free it with RAIDInfoFree.
inline _tag_raid_info_* LiveArray(const std::string& name) {
  _tag_raid_info_* raid = nullptr;
  RAIDInfoGet(("/dev/" + name).c_str(), &raid);
  return raid;
}

using SpaceHolder = std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)>;

// The live space record of a space path.
inline SpaceHolder LiveSpace(const std::string& path) {
  _space_info_* space = nullptr;
  ZELOSpaceInfoGet(path.c_str(), &space);
  return SpaceHolder(space, ZELOSpaceInfoFree);
}

// The exit status of a child process, -1 when it did not exit.
inline int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets fields of the world array named name.
inline void SetArray(const SimNas& nas, const std::string& name, const Json::Value& fields) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& a : w["arrays"]) {
      if (a["name"].asString() != name) continue;
      for (const std::string& key : fields.getMemberNames()) a[key] = fields[key];
    }
  });
}

}  // namespace zelo::test
