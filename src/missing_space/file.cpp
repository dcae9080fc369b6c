// The table files: reading either copy, writing both, and the lock every writer holds; also the
// replacement of state files the unit shares with the action file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <memory>
#include <utility>

#include "missing_space/detail.h"
#include "util/durable_dir.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/clock.h"
#include "zelo/json_ext.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kTableLock = 16;
constexpr int kTableLockWait = 180;
constexpr const char* kTableDir = "/var/lib/space";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The whole file; false when it cannot be opened or read.
bool ReadBytes(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char chunk[65536];
  ssize_t n = 0;
  while ((n = read(fd, chunk, sizeof(chunk))) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  if (n < 0) return false;
  bytes.swap(text);
  return true;
}

// The file holds exactly these bytes.
bool Holds(const char* systemPath, const std::string& bytes) {
  std::string text;
  return ReadBytes(zelo::SysPath(systemPath), text) && text == bytes;
}

// The first copy that reads, in the order given (named in *read and its bytes kept in *bytes
// when given); kUnreadable when none reads but one exists.
FileState ReadEither(const char* first, const char* second, Json::Value& value, const char** read = nullptr,
                     std::string* bytes = nullptr) {
  const FileState one = ReadStateFile(first, Json::arrayValue, value, bytes);
  if (one == FileState::kRead) {
    if (read) *read = first;
    return one;
  }
  const FileState two = ReadStateFile(second, Json::arrayValue, value, bytes);
  if (two == FileState::kRead) {
    if (read) *read = second;
    return two;
  }
  return one == FileState::kUnreadable || two == FileState::kUnreadable ? FileState::kUnreadable : FileState::kAbsent;
}

// The first read after a restart makes the run-time copy from the persistent one. Only while no
// writer is at work: a copy written from an older read would hide the writer's newer table.
void RebuildRunCopy(Json::Value& value) {
  const int lock = ZELOStorageLock(kTableLock, 0);
  if (lock < 0) return;
  Json::Value current;
  if (ReadStateFile(MissingSpace::kRunTableFile, Json::arrayValue, current) == FileState::kRead) {
    value.swap(current);
  } else if (ReadStateFile(MissingSpace::kTableFile, Json::arrayValue, current) == FileState::kRead) {
    KeepUnreadableAside(MissingSpace::kRunTableFile, Json::arrayValue);
    if (!WriteDurableJson(zelo::SysPath(MissingSpace::kRunTableFile), current))
      ZLOG(LOG_ERR, "Failed to write [%s]: %s", MissingSpace::kRunTableFile, std::strerror(errno));
    value.swap(current);
  }
  ZELOStorageUnLock(lock);
}

std::set<MissingSpace> EntriesOf(const Json::Value& array) {
  std::set<MissingSpace> table;
  for (const Json::Value& element : array) {
    MissingSpace entry(element);
    if (entry.IsValid()) {
      table.insert(std::move(entry));  // the first entry of a UUID wins
    } else {
      ZLOG(LOG_ERR, "space from json [%s] is invalid", zelo::toString(element).c_str());
    }
  }
  return table;
}

}  // namespace

FileState ReadStateFile(const char* systemPath, Json::ValueType kind, Json::Value& value, std::string* bytes) {
  const std::string path = zelo::SysPath(systemPath);
  if (!Exists(path)) return FileState::kAbsent;
  Json::Value parsed;
  std::string text;
  const bool parses = bytes ? ReadBytes(path, text) && zelo::fromString(parsed, text) : zelo::fromFile(parsed, path);
  if (!parses || parsed.type() != kind) return FileState::kUnreadable;
  value.swap(parsed);
  if (bytes) bytes->swap(text);
  return FileState::kRead;
}

void KeepUnreadableAside(const char* systemPath, Json::ValueType kind) {
  Json::Value ignored;
  if (ReadStateFile(systemPath, kind, ignored) != FileState::kUnreadable) return;
  const std::string path = zelo::SysPath(systemPath);
  const std::string aside =
      path + ".unreadable-" + std::to_string(static_cast<long long>(zelo::Now())) + "-" + std::to_string(getpid());
  if (rename(path.c_str(), aside.c_str()) == 0) {
    ZLOG(LOG_ERR, "[%s] is unreadable, kept as [%s]", systemPath, aside.c_str());
  } else {
    ZLOG(LOG_ERR, "[%s] is unreadable and could not be kept aside: %s", systemPath, std::strerror(errno));
  }
}

bool MissingSpace::ReadFromFile(Json::Value& value) {
  const FileState run = ReadStateFile(kRunTableFile, Json::arrayValue, value);
  if (run == FileState::kRead) return true;
  if (ReadStateFile(kTableFile, Json::arrayValue, value) != FileState::kRead) return false;
  RebuildRunCopy(value);
  return true;
}

namespace {

// Reads the table into value; false when there is none, with readable false when a table file
// exists but no copy can be read.
bool ReadTable(Json::Value& value, bool& readable) {
  readable = true;
  if (MissingSpace::ReadFromFile(value)) return true;
  ZLOG(LOG_ERR, "space json is invalid [%s]", zelo::toString(value).c_str());
  Json::Value ignored;
  readable = ReadEither(MissingSpace::kRunTableFile, MissingSpace::kTableFile, ignored) != FileState::kUnreadable;
  return false;
}

}  // namespace

bool MissingSpace::EnumReadable(std::set<MissingSpace>& table) {
  Json::Value value;
  bool readable = true;
  if (!ReadTable(value, readable)) {
    table.clear();
    return readable;
  }
  table = EntriesOf(value);
  const auto shared = std::make_shared<const std::set<MissingSpace>>(BindingTargets(table));
  for (const MissingSpace& entry : table) entry.read_with_ = shared;
  return true;
}

std::set<MissingSpace> MissingSpace::BindingTargets(const std::set<MissingSpace>& table) {
  const std::set<std::string> named = BoundCacheUuids(table);
  std::set<MissingSpace> targets;
  for (const MissingSpace& entry : table) {
    if (named.count(entry.uuid_)) targets.insert(entry);
  }
  return targets;
}

// Only the entries of those paths are built: building one asks the platform about its caches,
// and a caller asking about a few spaces would otherwise pay for the whole table.
bool MissingSpace::KnownSpacePaths(const std::set<std::string>& paths, std::set<std::string>& known) {
  known.clear();
  Json::Value value;
  bool readable = true;
  if (!ReadTable(value, readable)) return readable;
  for (const Json::Value& element : value) {
    const Json::Value* path = JsonMember(element, "space_path");
    if (!path || !path->isString() || !paths.count(path->asString())) continue;
    if (MissingSpace(element).IsValid()) known.insert(path->asString());
  }
  return true;
}

std::set<MissingSpace> MissingSpace::Enum() {
  std::set<MissingSpace> table;
  (void)EnumReadable(table);  // an unreadable table reads as empty here; EnumReadable tells them apart
  return table;
}

bool MissingSpace::IsSpaceTableReady() { return QLIBCFileExist(kReadyMarker) == 1; }

bool WriteSpaceTable(const std::set<MissingSpace>& table, const char* readUnderLock, const std::string* readBytes) {
  Json::Value array(Json::arrayValue);
  for (const MissingSpace& entry : table) {
    if (entry.IsValid()) {
      array.append(entry.ToJson());
    } else {
      ZLOG(LOG_ERR, "space is invalid");
    }
  }
  if (!MakeDurableDir(zelo::SysPath(kTableDir))) {
    // "%m" spelled out: the pedantic build refuses the GNU conversion.
    ZLOG(LOG_ERR, "Fail to mkdir [%s]. errno=%s", kTableDir, std::strerror(errno));
    return false;
  }
  bool written = true;
  for (const char* file : {MissingSpace::kTableFile, MissingSpace::kRunTableFile}) {
    // A copy that holds the bytes read under the lock reads as well as they did.
    if (file != readUnderLock && !(readBytes && Holds(file, *readBytes))) KeepUnreadableAside(file, Json::arrayValue);
    if (!WriteDurableJson(zelo::SysPath(file), array)) {
      ZLOG(LOG_ERR, "Failed to write [%s]: %s", file, std::strerror(errno));
      written = false;
    }
  }
  return written;
}

SpaceTableWriter::SpaceTableWriter() : lock_(ZELOStorageLock(kTableLock, kTableLockWait)) {
  if (lock_ < 0) ZLOG(LOG_ERR, "Failed to get look");
}

SpaceTableWriter::~SpaceTableWriter() {
  if (lock_ >= 0) ZELOStorageUnLock(lock_);
}

std::set<MissingSpace> SpaceTableWriter::Load() {
  Json::Value value;
  read_ = nullptr;
  read_bytes_.clear();
  const FileState state =
      ReadEither(MissingSpace::kTableFile, MissingSpace::kRunTableFile, value, &read_, &read_bytes_);
  unreadable_ = state == FileState::kUnreadable;
  if (state != FileState::kRead) {
    ZLOG(LOG_ERR, "space json is invalid [%s]", zelo::toString(value).c_str());
    return {};
  }
  return EntriesOf(value);
}

bool SpaceTableWriter::Write(const std::set<MissingSpace>& table) const {
  if (unreadable_) {
    ZLOG(LOG_ERR, "space table is unreadable, it is left as it is");
    return false;
  }
  return WriteSpaceTable(table, read_, read_ ? &read_bytes_ : nullptr);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
