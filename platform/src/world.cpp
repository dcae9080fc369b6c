// The world document, its file and lock, the fault table, call counts, the call trace and
// the events file.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"
#include "world_model.h"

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

std::map<std::string, long>& Counts() {
  static auto* counts = new std::map<std::string, long>();
  return *counts;
}
long gTotalCalls = 0;
int gMutateDepth = 0;
int gScopeDepth = 0;       // stand-in calls in progress
bool gScopeLoaded = false;  // the outermost call has loaded its snapshot
bool gInsideEnter = false;

// A forked child counts its own calls from 1, so a fault can aim at the child's k-th call.
void ResetCountsInChild() {
  Counts().clear();
  gTotalCalls = 0;
  gInsideEnter = false;
  gScopeDepth = 0;  // a child forked inside a stand-in call sees the world afresh
  gScopeLoaded = false;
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

// Loads the world file when it changed since the last load (or the root changed).
void Refresh(bool force) {
  WorldCache& cache = Cache();
  std::string root = SysRoot();
  std::string path = StatePath("world.json");
  FileStamp stamp;
  bool exists = StampOf(path, stamp);
  if (!force && root == cache.root && ((exists && stamp == cache.stamp) || (!exists && cache.stamp.size < 0))) return;
  cache.root = root;
  Json::Value doc;
  if (!exists || !fromStringBounded(doc, ReadText(path), 1000) || !doc.isObject()) {
    doc = Json::Value(Json::objectValue);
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
  std::string path = StatePath("world.json");
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  std::string text = Json::writeString(builder, doc) + "\n";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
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

CallScope::CallScope(const char* call, const Json::Value& args) {
  if (gScopeDepth++ == 0) gScopeLoaded = false;
  failed_ = Enter(call, args);
}

CallScope::~CallScope() {
  if (gScopeDepth > 0 && --gScopeDepth == 0) gScopeLoaded = false;
}

void MutateWorld(const std::function<void(Json::Value&)>& fn) {
  if (gMutateDepth > 0) {
    fn(Cache().doc);
    return;
  }
  EnsureStateDir();
  int lockFd = open(StatePath("world.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd >= 0) {
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  Refresh(true);  // never trust the cache under the lock
  ++gMutateDepth;
  fn(Cache().doc);
  --gMutateDepth;
  ++Cache().serial;
  WriteWorldFile(Cache().doc);
  FileStamp stamp;
  if (StampOf(StatePath("world.json"), stamp)) Cache().stamp = stamp;
  PinLoadedFile(StatePath("world.json"));
  if (lockFd >= 0) close(lockFd);  // closing drops the flock
}

bool Enter(const char* call, const Json::Value& args) {
  if (gInsideEnter) return false;  // the fault check's own reads are not calls
  gInsideEnter = true;
  long nth = ++Counts()[call];
  long total = ++gTotalCalls;
  if (const char* trace = std::getenv("ZELO_PLATFORM_TRACE"); trace && std::strcmp(trace, "1") == 0) {
    Json::Value line(Json::objectValue);
    line["pid"] = static_cast<int>(getpid());
    line["call"] = call;
    if (!args.isNull()) line["args"] = args;
    AppendLine(StatePath("calls.jsonl"), toString(line));
  }
  bool fail = false;
  const Json::Value& faults = World()["faults"];
  if (faults.isArray()) {
    for (const Json::Value& fault : faults) {
      const std::string name = fault["call"].asString();
      bool any = name == "*";
      if (!any && name != call) continue;
      long count = any ? total : nth;
      bool hit = fault["every"].asBool() || (fault["nth"].isIntegral() && fault["nth"].asInt64() == count);
      if (!hit) continue;
      if (fault.isMember("exit")) _exit(fault["exit"].asInt());
      QLIBCErrSetEx(FaultCode(fault), "sim", static_cast<int>(count));
      fail = true;
      break;
    }
  }
  gInsideEnter = false;
  return fail;
}

long CallCount(const std::string& call) {
  auto it = Counts().find(call);
  return it == Counts().end() ? 0 : it->second;
}
long TotalCalls() { return gTotalCalls; }
std::map<std::string, long> CallCounts() { return Counts(); }
void ResetCallCounts() {
  Counts().clear();
  gTotalCalls = 0;
}

void RecordEvent(const Json::Value& event) {
  EnsureStateDir();
  Json::Value line = event;
  line["pid"] = static_cast<int>(getpid());
  AppendLine(StatePath("events.jsonl"), toString(line));
}

}  // namespace zelo::sim
