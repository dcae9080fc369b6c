#pragma once
// The simulated NAS behind every stand-in call. Library code never includes this header;
// the stand-in's families, the test fixture and the tools do.
//
// The world is one JSON document, $ZELO_ROOT/.platform/world.json, shared by every process
// that uses the same root. Readers reload it when the file changed; writers hold an
// exclusive flock on $ZELO_ROOT/.platform/world.lock and replace the file atomically
// (temporary file and rename: a killed process leaves the old world or the new one).
//
// Fault table, world key "faults": an array of
//   {"call": NAME or "*", "nth": N | "every": true, "error": CODE, "exit": STATUS}
// "nth" counts the calls of NAME in this process (of every function for "*"), from 1; a
// forked child starts counting afresh.
// "error" makes the call fail with that platform error; "exit" ends the process with
// _exit(STATUS) at that call, before it does anything (power loss at that point).
#include <json/json.h>

#include <functional>
#include <map>
#include <string>

namespace zelo::sim {

// The world as last written by any process.
const Json::Value& World();
// Runs fn on the world under the world lock and writes the result back. Nested calls in the
// same process run inside the outer one.
void MutateWorld(const std::function<void(Json::Value&)>& fn);

// Every stand-in function starts with Enter: counts the call, traces it when
// ZELO_PLATFORM_TRACE=1, and applies the fault table. True when the call must fail; the
// platform error is then already set.
bool Enter(const char* call, const Json::Value& args = Json::Value());

// Per-process call counts by name, and their total.
long CallCount(const std::string& call);
long TotalCalls();
std::map<std::string, long> CallCounts();
void ResetCallCounts();

// Appends one object to $ZELO_ROOT/.platform/events.jsonl ("kind" names what happened).
void RecordEvent(const Json::Value& event);

// $ZELO_ROOT/.platform/<name>
std::string StatePath(const std::string& name);


// One stand-in call in progress. While the outermost call runs, World() keeps the snapshot it
// loaded first, so references into it stay valid across nested stand-in calls (only the
// caller's own MutateWorld replaces it). Hold no reference into World() across MutateWorld.
class CallScope {
 public:
  explicit CallScope(const char* call, const Json::Value& args = Json::Value());
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  bool Failed() const { return failed_; }

 private:
  bool failed_;
};

}  // namespace zelo::sim

// The usual opening of a stand-in function: `SIM_ENTER(-1);`
#define SIM_ENTER(failResult)                         \
  ::zelo::sim::CallScope zeloSimCall_(__func__);      \
  if (zeloSimCall_.Failed()) return failResult
#define SIM_ENTER_NAMED(name, failResult)          \
  ::zelo::sim::CallScope zeloSimCall_(name);       \
  if (zeloSimCall_.Failed()) return failResult
#define SIM_ENTER_VOID()                          \
  ::zelo::sim::CallScope zeloSimCall_(__func__);  \
  if (zeloSimCall_.Failed()) return
