#pragma once
// A request killed at each of its platform calls in turn: zelowebapi run as the real program, the
// fault table ending it (exit 9) at the k-th call, before it does anything and once its effect is
// done, for every call of an uninterrupted run. Each walk then does what a user or the unit would
// do next and compares the unit with the one an uninterrupted run left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "missing_space/exports.h"
#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"

namespace zelo::test {

// One zelowebapi request: api, method and its key=value parameters.
struct WebRequest {
  std::string api;
  std::string method;
  std::vector<std::string> params;
};

// Its JSON answer, {} when it printed none (a killed run).
inline Json::Value Ask(const WebRequest& request) {
  std::vector<std::string> args{"--exec", "api=" + request.api, "version=1", "method=" + request.method};
  args.insert(args.end(), request.params.begin(), request.params.end());
  std::string out;
  RunTool(ToolPath("zelowebapi"), args, out);
  Json::Value answer;
  return fromString(answer, out) ? answer : Json::Value();
}

inline bool Succeeds(const WebRequest& request) { return Ask(request)["success"].asBool(); }

// The space table's update cycle, as the unit runs it whenever its spaces may have changed: in
// a process of its own, like every other step of the walk.
inline void RunUpdateCycle() {
  const pid_t pid = fork();
  if (pid == 0) {
    ZELOSpaceTableUpdateAll();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// The platform calls of an uninterrupted run of the request, by name, in order.
inline std::vector<std::string> CallsOfRequest(const SimNas& nas, const WebRequest& request) {
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  const Json::Value answer = Ask(request);
  unsetenv("ZELO_PLATFORM_TRACE");
  EXPECT_TRUE(answer["success"].asBool()) << toString(answer);
  std::vector<std::string> names;
  const std::vector<Json::Value> calls = nas.Calls();
  for (const Json::Value& call : calls) {
    if (call["pid"] == calls.front()["pid"]) names.push_back(call["call"].asString());  // not its children's
  }
  return names;
}

// A road: the unit it starts from with the request to kill, what comes after a kill (the same
// request again, a cancel, the update cycle) and what of the unit must come out as an
// uninterrupted run left it.
struct Road {
  std::function<WebRequest(SimNas&)> setUp;
  std::function<void(SimNas&, const WebRequest&)> next;
  std::function<Json::Value(const SimNas&)> outcome;
};

// Kills the request at each of its calls with k % shards == shard, once before the call does
// anything and once as its effect is done; the first kill whose next steps leave another unit
// than an uninterrupted run (the request, then the update cycle) fails the test, naming the call.
inline void KillAtEveryCall(const Road& road, int shard, int shards) {
  if (access(ToolPath("zelowebapi").c_str(), X_OK) != 0) GTEST_SKIP() << "tools not built";
  std::vector<std::string> calls;
  Json::Value expected;
  {
    SimNas nas;
    calls = CallsOfRequest(nas, road.setUp(nas));
    RunUpdateCycle();
    expected = road.outcome(nas);
  }
  ASSERT_FALSE(calls.empty());
  for (size_t k = 1 + static_cast<size_t>(shard); k <= calls.size(); k += static_cast<size_t>(shards)) {
    for (const bool after : {false, true}) {
      SimNas nas;
      const WebRequest request = road.setUp(nas);
      nas.AddFault({.call = "*", .nth = static_cast<int>(k), .after = after, .exit = 9});
      (void)Ask(request);
      nas.ClearFaults();
      road.next(nas, request);
      const Json::Value outcome = road.outcome(nas);
      ASSERT_TRUE(outcome == expected) << "killed " << (after ? "after" : "at") << " call " << k << " of "
                                       << calls.size() << " (" << calls[k - 1] << ")\nexpected "
                                       << toString(expected) << "\nbut got " << toString(outcome);
    }
  }
}

// The space table as the unit's pages show it: per entry its id, path and whether it is missing
// (the UUIDs are the platform's to choose anew).
inline Json::Value TableEntries(const SimNas& nas) {
  Json::Value table;
  Json::Value entries(Json::arrayValue);
  if (!nas.Exists("/var/lib/space/space_table") || !fromString(table, nas.ReadFile("/var/lib/space/space_table")))
    return entries;
  for (const Json::Value& entry : table) {
    Json::Value seen;
    for (const char* key : {"id", "space_path", "missing"}) seen[key] = entry[key];
    entries.append(seen);
  }
  return entries;
}

// What the unit is made of (SimNas::UnitState) without the identifiers that the platform draws
// anew for each thing it makes.
inline Json::Value UnitWithoutUuids(const SimNas& nas) {
  std::function<void(Json::Value&)> scrub = [&](Json::Value& v) {
    if (v.isObject()) {
      for (const char* key : {"uuid", "fs_uuid"}) v.removeMember(key);
      for (const std::string& key : v.getMemberNames()) {
        if (v[key].isNull() || (v[key].isArray() && v[key].empty())) v.removeMember(key);  // an empty list is none
      }
      for (const std::string& key : v.getMemberNames()) scrub(v[key]);
    } else if (v.isArray()) {
      for (Json::Value& item : v) scrub(item);
    }
  };
  Json::Value unit = nas.UnitState();
  scrub(unit);
  return unit;
}

// The space table's entries and the unit without UUIDs, side by side.
inline Json::Value TableAndUnit(const SimNas& nas) {
  Json::Value outcome;
  outcome["table"] = TableEntries(nas);
  outcome["unit"] = UnitWithoutUuids(nas);
  return outcome;
}

}  // namespace zelo::test
