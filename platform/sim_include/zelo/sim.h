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
//   {"call": NAME or "*", "nth": N | "every": true, "args": {KEY: VALUE, ...},
//    "after": true, "error": CODE, "exit": STATUS}
// "nth" counts the calls of NAME in this process (of every function for "*"), from 1; a
// forked child starts counting afresh.
// "args" aims at the calls whose key arguments (the SIM_ENTER_ARGS names below) include
// these: each VALUE equals the call's argument of that KEY, or is one element of it when the
// argument is a list. With "args", "nth" counts only the matching calls, from when the
// process first meets the entry. Example, the first member added to md2:
//   {"call": "ZELOSpaceRAIDAddDisk", "args": {"raid": "/dev/md2"}, "nth": 1, "error": "0x1400"}
// "error" makes the call fail with that platform error; "exit" ends the process with
// _exit(STATUS) at that call, before it does anything (power loss at that point). The first
// entry that hits decides.
// "after": the call does its work first. With "exit", the process ends as the call returns
// (a call made with plain Enter, which has no end of its own, ends at the next stand-in call
// or at the end of the stand-in call around it). With "error", the call returns its failure
// result with that platform error, its effect done ("did half, then failed"); only calls whose
// result passes through AfterEffect can (any other one is not failed, and stderr says so).
// Key arguments ("args" KEYs) of the calls that give them; a list is of texts as passed:
//   "raid"        the md path ("/dev/md2"): the md array calls (RAIDDiskReplace,
//                 RAIDDevCountChange, RAIDMigrate2RAID6, RAIDInfoGet, ...), ZELOSpaceRAIDAddDisk,
//                 ZELOStgCoreRAIDSetPartFail, ZELOSpaceMigrateRAID1To2Dev
//   "partition"   one partition ("/dev/sde5"); "partitions" a list of them
//   "old", "new"  the partitions of RAIDDiskReplace; "count" of RAIDDevCountChange; "key" of
//                 RAIDSysfsSet
//   "space"       the space path of the space record the call is given: the space calls
//                 (ZELOSpaceRAIDAddDisk, ZELOSpaceExpandByCreateRAID, ZELOSpaceExpand,
//                 ZELOVSpaceResizeAll, SpaceRAIDUnallocatedExpand, ...), ZELOVolumeExpand,
//                 ZELOSpaceDiskInit
//   "volume"      the volume's device path: ZELOVolMaxSizeGet, ZELOVolExpansible
//   "drives"      the drives of ZELOSpaceDiskInit and ZELOSpaceDiskSysPartitionJoin
// Calls that can fail after their effect: the md array changes (RAIDDiskReplace,
// RAIDDevCountChange, RAIDMigrate2RAID6, RAIDRebuildingWait, RAIDSysfsSet, ...), the space
// calls above, ZELOVolumeExpand and ZELOSpaceDiskSysPartitionJoin. Every call can exit after
// its effect.
#include <json/json.h>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace zelo::sim {

// The world as last written by any process.
const Json::Value& World();
// Runs fn on the world under the world lock and writes the result back. Nested calls in the
// same process run inside the outer one.
void MutateWorld(const std::function<void(Json::Value&)>& fn);

// Every stand-in function starts with Enter (most through CallScope): counts the call, traces
// it when ZELO_PLATFORM_TRACE=1, and applies the fault table. True when the call must fail;
// the platform error is then already set.
bool Enter(const char* call, const Json::Value& args = Json::Value());

// One key argument of a call: a text (a null pointer stands for none), a number or a JSON
// value (a list of texts, say).
class Arg {
 public:
  Arg(const char* text) : value_(text ? Json::Value(text) : Json::Value()) {}
  Arg(const std::string& text) : value_(text) {}
  Arg(int number) : value_(number) {}
  Arg(Json::Value value) : value_(std::move(value)) {}
  const Json::Value& Value() const { return value_; }

 private:
  Json::Value value_;
};
// The key arguments of a call as the trace and the fault table see them, by name.
Json::Value Args(std::initializer_list<std::pair<const char*, Arg>> args);

// A call's key arguments, built only when the trace or an entry of the fault table with
// "args" asks for them, so that giving them costs a listing nothing.
class LazyArgs {
 public:
  LazyArgs() = default;
  template <typename Fn>
    requires std::invocable<const Fn&> && (!std::same_as<Fn, LazyArgs>)
  LazyArgs(const Fn& build) : build_(&build), call_(&Call<Fn>) {}
  Json::Value operator()() const { return call_ ? call_(build_) : Json::Value(); }

 private:
  template <typename Fn>
  static Json::Value Call(const void* build) {
    return (*static_cast<const Fn*>(build))();
  }
  const void* build_ = nullptr;
  Json::Value (*call_)(const void*) = nullptr;
};

// Per-process call counts by name, and their total.
long CallCount(const std::string& call);
long TotalCalls();
std::map<std::string, long> CallCounts();
// Per-process count of the world's records the stand-in walked or built to answer its calls:
// the elements of the world's lists it scanned, the ones an index gave it, and the space, drive
// and RAID records it made (an index's own making, once per loaded world, stands for the
// platform's records in memory and is not counted). A call that costs what it returns adds what
// it returns.
long RecordsWalked();
// Resets the call counts and the records walked.
void ResetCallCounts();
// How many times any process of the root has written the world since the root was made.
unsigned long long WorldWrites();

// Sets this process's wall clock (zelo::Now) that many seconds off the real one, as an
// administrator or a time service setting the clock does; the monotonic clock
// (zelo::MonotonicNow) does not move with it.
void SetWallClockShift(long long seconds);

// Appends one object to $ZELO_ROOT/.platform/events.jsonl ("kind" names what happened).
void RecordEvent(const Json::Value& event);

// $ZELO_ROOT/.platform/<name>
std::string StatePath(const std::string& name);


// One stand-in call in progress. While the outermost call runs, World() keeps the snapshot it
// loaded first, so references into it stay valid across nested stand-in calls (only the
// caller's own MutateWorld replaces it). Hold no reference into World() across MutateWorld.
// A fault of the table that acts after the call's effect acts when the scope ends, or, for an
// error, where the call's result passes through AfterEffect.
class CallScope {
 public:
  explicit CallScope(const char* call, LazyArgs args = LazyArgs());
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  bool Failed() const { return failed_; }

 private:
  friend bool TakeFailureAfterEffect(bool failedItself);
  struct After {
    bool pending = false;
    bool exits = false;
    int code = 0;  // the exit status or the platform error
    long count = 0;
  };
  const char* call_;
  bool failed_;
  After after_;
  CallScope* outer_;
  unsigned long forkGeneration_;
};

// The machinery of AfterEffect: true when the fault table fails the innermost call in
// progress after its effect (the platform error is then set). A call that failed by itself
// keeps its own error.
bool TakeFailureAfterEffect(bool failedItself);

// The end of a changing call: `return AfterEffect(result, -1);` gives the call's result, or
// failResult when the fault table fails the call after its effect.
template <typename T, typename F>
T AfterEffect(T result, F failResult) {
  const T failure = static_cast<T>(failResult);
  return TakeFailureAfterEffect(result == failure) ? failure : result;
}

}  // namespace zelo::sim

// The usual opening of a stand-in function: `SIM_ENTER(-1);`
#define SIM_ENTER(failResult)                         \
  ::zelo::sim::CallScope zeloSimCall_(__func__);      \
  if (zeloSimCall_.Failed()) return failResult
// The opening of a call that gives its key arguments to the trace and the fault table:
// `SIM_ENTER_ARGS(-1, {"raid", mdPath}, {"partitions", zelo::sim::TextsOf(partitions)});`
#define SIM_ENTER_ARGS(failResult, ...)                                                             \
  ::zelo::sim::CallScope zeloSimCall_(__func__, [&] { return ::zelo::sim::Args({__VA_ARGS__}); }); \
  if (zeloSimCall_.Failed()) return failResult
#define SIM_ENTER_NAMED(name, failResult)          \
  ::zelo::sim::CallScope zeloSimCall_(name);       \
  if (zeloSimCall_.Failed()) return failResult
#define SIM_ENTER_VOID()                          \
  ::zelo::sim::CallScope zeloSimCall_(__func__);  \
  if (zeloSimCall_.Failed()) return
