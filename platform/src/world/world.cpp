// The world document, its file and lock, the fault table, call counts, the call trace and
// the events file.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"
#include "world/model.h"

namespace zelo::sim {

namespace {

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long mtimeSec = 0;
  long mtimeNsec = 0;
  bool operator==(const FileStamp&) const = default;
};

struct WorldCache {
  std::string root;  // the root the cache was loaded for
  FileStamp stamp;
  Json::Value doc{Json::objectValue};
  int pinFd = -1;  // the loaded file stays open, so no later world file can reuse its inode
  unsigned long serial = 1;  // changes with every change of doc (see SnapshotSerial)
  // The world's change count when doc was loaded or written; valid only while generationKnown.
  uint64_t generation = 0;
  bool generationKnown = false;
};

// The counts of the world's changes, shared by every process of a root: 64-bit numbers in
// "world.gen", mapped into each process (forked children share the mapping). A writer counts
// its change under the world lock once the new file is in place, so a reader whose world was
// loaded at the count it sees now has the file's content without looking at the file: a
// platform call costs a memory read, not a stat of the world file. The files beside the world
// that answers are derived from have counts of their own (SideFiles).
struct SharedCounts {
  uint64_t world;
  uint64_t sideFiles[kSideFileKinds];
};
struct GenerationCounter {
  std::string root;  // the root of the mapping; empty while none is mapped
  SharedCounts* counts = nullptr;
  unsigned long mapping = 0;  // which mapping of this process it is (ChangeMark)
};


WorldCache& Cache() {
  static WorldCache* cache = new WorldCache();  // never destroyed: used from atexit paths
  return *cache;
}

void PinLoadedFile(const std::string& path) {
  WorldCache& cache = Cache();
  if (cache.pinFd >= 0) close(cache.pinFd);
  cache.pinFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

GenerationCounter& Counter() {
  static auto* counter = new GenerationCounter();  // never destroyed: used from atexit paths
  return *counter;
}

void EnsureStateDir();

// The root's counts, mapped at the first use in the process; null when they cannot be (the
// world file's stamp then decides alone, and nothing derived from the build files is kept).
SharedCounts* CountsOf(const char* root) {
  GenerationCounter& counter = Counter();
  if (counter.counts && counter.root == root) return counter.counts;
  if (counter.counts) munmap(counter.counts, sizeof(SharedCounts));
  const unsigned long mapping = counter.mapping + 1;
  counter = GenerationCounter{};
  counter.mapping = mapping;
  EnsureStateDir();
  const int fd = open(StatePath("world.gen").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* mapped = MAP_FAILED;
  // Growing the file keeps the counts already in it: ftruncate fills the new end with zeros.
  if (fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof(SharedCounts)) ||
                              ftruncate(fd, sizeof(SharedCounts)) == 0)) {
    mapped = mmap(nullptr, sizeof(SharedCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (mapped == MAP_FAILED) return nullptr;
  counter.root = root;
  counter.counts = static_cast<SharedCounts*>(mapped);
  return counter.counts;
}

// The world's own count of the root.
uint64_t* CounterOf(const char* root) {
  SharedCounts* counts = CountsOf(root);
  return counts ? &counts->world : nullptr;
}

// The root of this process; refuses as SysRoot does when there is none.
const char* RootNow() {
  const char* root = std::getenv("ZELO_ROOT");
  if (!root || !*root) (void)SysRoot();
  return root;
}

// Calls counted by name; looked up by the call's own text, without a string made for it.
using CallTally = std::map<std::string, long, std::less<>>;
CallTally& Counts() {
  static auto* counts = new CallTally();
  return *counts;
}
// Matching calls per fault-table entry that has "args", keyed by the entry's text.
std::map<std::string, long>& ArgFaultCounts() {
  static auto* counts = new std::map<std::string, long>();
  return *counts;
}
long gTotalCalls = 0;
long gRecordsWalked = 0;
int gUncountedWalks = 0;  // UncountedWalks alive
int gMutateDepth = 0;
int gScopeDepth = 0;       // stand-in calls in progress
bool gScopeLoaded = false;  // the outermost call has loaded its snapshot
bool gInsideEnter = false;
CallScope* gInnermost = nullptr;
unsigned long gForkGeneration = 0;  // scopes opened before a fork are the parent's

// A fault of a call made with plain Enter that acts after its effect: at the next stand-in
// call, or when the stand-in call around it (at depth) ends.
struct BareAfter {
  bool pending = false;
  int code = 0;  // exit status
  int depth = 0;
};
BareAfter gBareAfter;

// A forked child counts its own calls from 1, so a fault can aim at the child's k-th call.
void ResetCountsInChild() {
  Counts().clear();
  ArgFaultCounts().clear();
  gTotalCalls = 0;
  gRecordsWalked = 0;
  gInsideEnter = false;
  gScopeDepth = 0;  // a child forked inside a stand-in call sees the world afresh
  gScopeLoaded = false;
  gInnermost = nullptr;
  ++gForkGeneration;
  gBareAfter = BareAfter{};
}
[[maybe_unused]] const int gAtForkRegistered = pthread_atfork(nullptr, nullptr, ResetCountsInChild);

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return true;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void EnsureStateDir() {
  std::string dir = SysRoot() + "/.platform";
  mkdir(SysRoot().c_str(), 0755);
  mkdir(dir.c_str(), 0755);
}

// Takes the world lock (LOCK_EX or LOCK_SH); the descriptor whose closing drops it, or -1 when
// the lock file cannot be opened (the caller goes on unlocked).
int LockWorld(int operation) {
  EnsureStateDir();
  int fd = open(StatePath("world.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    while (flock(fd, operation) != 0 && errno == EINTR) {
    }
  }
  return fd;
}

// The loaded document is the world file's content now (stamp and existence just taken).
bool IsLoaded(const std::string& root, bool exists, const FileStamp& stamp) {
  const WorldCache& cache = Cache();
  return root == cache.root && ((exists && stamp == cache.stamp) || (!exists && cache.stamp.size < 0));
}

// The world file's document; false, with an empty world, when it is absent or no JSON object.
bool ReadWorldFile(const std::string& path, bool exists, Json::Value& doc) {
  if (exists && fromStringBounded(doc, ReadText(path), 1000) && doc.isObject()) return true;
  doc = Json::Value(Json::objectValue);
  return false;
}

// Loads the world file when it changed since the last load (or the root changed); force
// reads it whatever the stamp says, unless the change count proves the loaded world current.
void Refresh(bool force) {
  WorldCache& cache = Cache();
  const char* rootNow = RootNow();
  const uint64_t* count = CounterOf(rootNow);
  // Taken before the file is looked at: a change that lands meanwhile is seen at the next call.
  const uint64_t generation = count ? __atomic_load_n(count, __ATOMIC_ACQUIRE) : 0;
  if (count && cache.generationKnown && cache.generation == generation && cache.root == rootNow) return;
  cache.generation = generation;
  cache.generationKnown = count != nullptr;
  std::string root = rootNow;
  std::string path = StatePath("world.json");
  FileStamp stamp;
  bool exists = StampOf(path, stamp);
  if (!force && IsLoaded(root, exists, stamp)) return;
  cache.root = root;
  Json::Value doc;
  if (!ReadWorldFile(path, exists, doc)) {
    stamp = FileStamp{};
    if (exists) StampOf(path, stamp);
  }
  cache.doc.swap(doc);
  cache.stamp = stamp;
  ++cache.serial;
  PinLoadedFile(path);
}

// No fsync: the rename alone keeps the file whole for a killed process, which is all the
// simulation needs (the world does not outlive the machine), and syncing made every change
// of the world wait for the disk.
bool WriteWorldFile(const Json::Value& doc) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  return ReplaceFileWhole(StatePath("world.json"), Json::writeString(builder, doc) + "\n");
}

void AppendLine(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t written = write(fd, text.data(), text.size());  // one write: lines never interleave
  (void)written;
  close(fd);
}

int FaultCode(const Json::Value& fault) {
  const Json::Value& error = fault["error"];
  if (error.isInt()) return error.asInt();
  if (error.isString()) return static_cast<int>(std::strtol(error.asCString(), nullptr, 0));
  return QLIBC_ERR_IO;
}

bool Tracing() {
  const char* trace = std::getenv("ZELO_PLATFORM_TRACE");
  return trace && std::strcmp(trace, "1") == 0;
}

// A call argument includes what a fault asks for: the same value, or one element of a list.
bool ArgIncludes(const Json::Value& given, const Json::Value& wanted) {
  if (given == wanted) return true;
  if (!given.isArray()) return false;
  for (const Json::Value& item : given) {
    if (item == wanted) return true;
  }
  return false;
}

bool ArgsMatch(const Json::Value& wanted, const Json::Value& given) {
  if (!wanted.isObject()) return false;
  for (const std::string& key : wanted.getMemberNames()) {
    if (!given.isObject() || !given.isMember(key) || !ArgIncludes(given[key], wanted[key])) return false;
  }
  return true;
}

// The key arguments of one call, built at the first use.
class CallArgs {
 public:
  explicit CallArgs(const LazyArgs& build) : build_(build) {}
  const Json::Value& Get() {
    if (!built_) args_ = build_();
    built_ = true;
    return args_;
  }

 private:
  const LazyArgs& build_;
  Json::Value args_;
  bool built_ = false;
};

// What the fault table asks of one call.
struct Verdict {
  bool hit = false;
  bool after = false;
  bool exits = false;
  int code = 0;  // the exit status or the platform error
  long count = 0;
};

// The calls a loaded snapshot's fault table has entries for, kept per snapshot: most calls have
// none, and their check then costs a look at this list instead of a walk of the table.
struct FaultedCalls {
  unsigned long serial = 0;
  bool any = false;  // an entry for every call ("*")
  std::vector<std::string> names;
};

FaultedCalls NamesIn(const Json::Value& faults) {
  FaultedCalls faulted;
  if (!faults.isArray()) return faulted;
  for (const Json::Value& fault : faults) {
    if (!fault.isObject() || !fault["call"].isString()) continue;
    const std::string name = fault["call"].asString();
    faulted.any = faulted.any || name == "*";
    faulted.names.push_back(name);
  }
  return faulted;
}

// The table of the world may have an entry for the call: always, for a world that is not the
// loaded snapshot.
bool MayHaveEntryFor(const Json::Value& world, const char* call) {
  const unsigned long serial = SnapshotSerial(world);
  if (serial == 0) return true;
  static auto* kept = new FaultedCalls();  // never destroyed: used from atexit paths
  if (kept->serial != serial) {
    *kept = NamesIn(world["faults"]);
    kept->serial = serial;
  }
  return kept->any || std::find(kept->names.begin(), kept->names.end(), call) != kept->names.end();
}

// The first entry of the table that hits this call. Every entry with "args" that the call
// matches counts it, whether or not an earlier entry hit.
Verdict Judge(const char* call, long nth, long total, CallArgs& args) {
  Verdict verdict;
  const Json::Value& world = World();
  if (!MayHaveEntryFor(world, call)) return verdict;
  const Json::Value& faults = world["faults"];
  if (!faults.isArray()) return verdict;
  for (const Json::Value& fault : faults) {
    if (!fault.isObject() || !fault["call"].isString()) continue;
    const std::string name = fault["call"].asString();
    const bool any = name == "*";
    if (!any && name != call) continue;
    long count = any ? total : nth;
    if (fault.isMember("args")) {
      if (!ArgsMatch(fault["args"], args.Get())) continue;
      count = ++ArgFaultCounts()[toString(fault)];
    }
    const bool hit = (fault["every"].isBool() && fault["every"].asBool()) ||
                     (fault["nth"].isIntegral() && fault["nth"].asInt64() == count);
    if (!hit || verdict.hit) continue;
    verdict.hit = true;
    verdict.after = fault["after"].isBool() && fault["after"].asBool();
    verdict.exits = fault.isMember("exit");
    verdict.code = verdict.exits ? (fault["exit"].isInt() ? fault["exit"].asInt() : 9) : FaultCode(fault);
    verdict.count = count;
  }
  return verdict;
}

// Counts and traces one call and asks the fault table about it. A fault of a plain Enter
// that acts after the call's effect is pending from then on.
Verdict Decide(const char* call, const LazyArgs& lazyArgs) {
  if (gBareAfter.pending) _exit(gBareAfter.code);
  if (gInsideEnter) return Verdict{};  // the fault check's own reads are not calls
  gInsideEnter = true;
  auto counted = Counts().find(std::string_view(call));
  if (counted == Counts().end()) counted = Counts().emplace(call, 0).first;
  const long nth = ++counted->second;
  const long total = ++gTotalCalls;
  CallArgs args(lazyArgs);
  if (Tracing()) {
    Json::Value line(Json::objectValue);
    line["pid"] = static_cast<int>(getpid());
    line["call"] = call;
    if (!args.Get().isNull()) line["args"] = args.Get();
    AppendLine(StatePath("calls.jsonl"), toString(line));
  }
  const Verdict verdict = Judge(call, nth, total, args);
  gInsideEnter = false;
  if (verdict.hit && !verdict.after) {
    if (verdict.exits) _exit(verdict.code);
    QLIBCErrSetEx(verdict.code, "sim", static_cast<int>(verdict.count));
  }
  return verdict;
}

// An error after the effect that no AfterEffect took: the call cannot fail after its effect,
// or it failed by itself first. Said aloud, since the test that asked for it would otherwise
// see the call succeed without knowing why.
void ReportUnusedFailureAfter(const char* call) {
  std::fprintf(stderr,
               "zelo sim: %s was not failed after its effect: its result does not pass through AfterEffect, "
               "or it failed by itself\n",
               call);
}

}  // namespace

std::string StatePath(const std::string& name) { return SysRoot() + "/.platform/" + name; }

const Json::Value& World() {
  if (gScopeDepth == 0 || !gScopeLoaded) Refresh(false);
  gScopeLoaded = gScopeDepth > 0;
  return Cache().doc;
}

unsigned long SnapshotSerial(const Json::Value& world) {
  return &world == &Cache().doc && gMutateDepth == 0 ? Cache().serial : 0;
}

ChangeMark SideFilesMark(SideFiles files) {
  const SharedCounts* counts = CountsOf(RootNow());
  if (!counts) return ChangeMark{};
  const uint64_t* count = &counts->sideFiles[static_cast<int>(files)];
  return ChangeMark{Counter().mapping, __atomic_load_n(count, __ATOMIC_ACQUIRE)};
}

void CountSideFilesChange(SideFiles files) {
  if (SharedCounts* counts = CountsOf(RootNow()))
    __atomic_add_fetch(&counts->sideFiles[static_cast<int>(files)], 1, __ATOMIC_RELEASE);
}

bool WithCurrentWorld(const std::function<void(const Json::Value&)>& fn) {
  if (gMutateDepth > 0) {  // this process holds the world lock and is changing the world
    fn(Cache().doc);
    return false;
  }
  const int lockFd = LockWorld(LOCK_SH);
  const std::string path = StatePath("world.json");
  FileStamp stamp;
  const bool exists = StampOf(path, stamp);
  const bool current = IsLoaded(SysRoot(), exists, stamp);
  if (current) {
    fn(Cache().doc);
  } else {
    // The world moved on since this call loaded it; the call keeps its snapshot.
    Json::Value doc;
    ReadWorldFile(path, exists, doc);
    fn(doc);
  }
  if (lockFd >= 0) close(lockFd);
  return current;
}

Json::Value Args(std::initializer_list<std::pair<const char*, Arg>> args) {
  Json::Value object(Json::objectValue);
  for (const auto& [key, value] : args) object[key] = value.Value();
  return object;
}

CallScope::CallScope(const char* call, LazyArgs args)
    : call_(call), outer_(gInnermost), forkGeneration_(gForkGeneration) {
  if (gScopeDepth++ == 0) gScopeLoaded = false;
  gInnermost = this;
  const Verdict verdict = Decide(call, args);
  failed_ = verdict.hit && !verdict.after;
  if (verdict.hit && verdict.after) after_ = After{true, verdict.exits, verdict.code, verdict.count};
}

CallScope::~CallScope() {
  if (forkGeneration_ == gForkGeneration) {
    if (gBareAfter.pending && gBareAfter.depth == gScopeDepth) _exit(gBareAfter.code);
    if (after_.pending && after_.exits) _exit(after_.code);
    if (after_.pending) ReportUnusedFailureAfter(call_);
    gInnermost = outer_;
  }
  if (gScopeDepth > 0 && --gScopeDepth == 0) gScopeLoaded = false;
}

bool TakeFailureAfterEffect(bool failedItself) {
  CallScope* scope = gInnermost;
  if (!scope || !scope->after_.pending || scope->after_.exits) return false;
  scope->after_.pending = false;
  if (failedItself) return false;
  QLIBCErrSetEx(scope->after_.code, "sim", static_cast<int>(scope->after_.count));
  return true;
}

void MutateWorld(const std::function<void(Json::Value&)>& fn) {
  if (gMutateDepth > 0) {
    fn(Cache().doc);
    return;
  }
  const int lockFd = LockWorld(LOCK_EX);
  Refresh(true);  // the file's stamp is not trusted under the lock; the change count is
  ++gMutateDepth;
  fn(Cache().doc);
  --gMutateDepth;
  WorldCache& cache = Cache();
  ++cache.serial;
  const bool written = WriteWorldFile(cache.doc);
  FileStamp stamp;
  if (StampOf(StatePath("world.json"), stamp)) cache.stamp = stamp;
  PinLoadedFile(StatePath("world.json"));
  uint64_t* count = CounterOf(RootNow());
  const uint64_t generation = count ? __atomic_add_fetch(count, 1, __ATOMIC_RELEASE) : 0;
  // A world that was not written is not the file's: the next call reads the file again.
  cache.generation = generation;
  cache.generationKnown = count && written;
  if (lockFd >= 0) close(lockFd);  // closing drops the flock
}

bool Enter(const char* call, const Json::Value& args) {
  const Verdict verdict = Decide(call, [&] { return args; });
  if (!verdict.hit || !verdict.after) return verdict.hit;
  if (verdict.exits) gBareAfter = BareAfter{true, verdict.code, gScopeDepth};
  else ReportUnusedFailureAfter(call);
  return false;
}

long CallCount(const std::string& call) {
  auto it = Counts().find(call);
  return it == Counts().end() ? 0 : it->second;
}
long TotalCalls() { return gTotalCalls; }
std::map<std::string, long> CallCounts() { return {Counts().begin(), Counts().end()}; }
void ResetCallCounts() {
  Counts().clear();
  ArgFaultCounts().clear();
  gTotalCalls = 0;
  gRecordsWalked = 0;
}
long RecordsWalked() { return gRecordsWalked; }
void CountWalked(size_t records) {
  if (gUncountedWalks == 0) gRecordsWalked += static_cast<long>(records);
}
UncountedWalks::UncountedWalks() { ++gUncountedWalks; }
UncountedWalks::~UncountedWalks() { --gUncountedWalks; }
unsigned long long WorldWrites() {
  const uint64_t* count = CounterOf(RootNow());
  return count ? __atomic_load_n(count, __ATOMIC_ACQUIRE) : 0;
}

void RecordEvent(const Json::Value& event) {
  EnsureStateDir();
  Json::Value line = event;
  line["pid"] = static_cast<int>(getpid());
  AppendLine(StatePath("events.jsonl"), toString(line));
}

}  // namespace zelo::sim
