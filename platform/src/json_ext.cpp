#include "zelo/json_ext.h"

#include "zelo/sim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace zelo {

namespace {

// The whole file at path, with plain reads into one buffer: readers of small state files call
// this at every platform call that looks at one, and most of them find no file at all.
bool ReadWhole(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  bool read = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read = n == 0;
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return read;
}

bool Parse(Json::Value& value, const std::string& text, unsigned maxDepth) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = maxDepth;
  builder["failIfExtra"] = true;  // a whole text: "5a1e-..." is no number followed by junk
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // jsoncpp throws past its stack limit
  }
  value.swap(parsed);
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SyncDirectoryOf(const std::string& path) {
  std::string dir = path.substr(0, path.find_last_of('/'));
  // GCC 12 at -O3 reports an overlapping copy in this assignment that cannot happen (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  if (dir.empty()) dir = "/";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// One file operation as a stand-in call of its own, so that a test can cut the power before
// or after any of them.
template <typename Operation>
bool Step(const char* call, Operation operation) {
  sim::CallScope step(call);
  return !step.Failed() && operation();
}

}  // namespace

bool fromString(Json::Value& value, const std::string& text) { return Parse(value, text, 1000); }

bool fromStringBounded(Json::Value& value, const std::string& text, unsigned maxDepth) {
  return Parse(value, text, maxDepth);
}

bool fromFile(Json::Value& value, const std::string& path) {
  sim::CallScope call("fromFile");
  if (call.Failed()) return false;
  std::string text;
  return ReadWhole(path, text) && Parse(value, text, 1000);
}

bool toFile(const Json::Value& value, const std::string& path, bool sync) {
  std::string text;
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    text = Json::writeString(builder, value) + "\n";
  } catch (const std::exception&) {
    return false;
  }
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = -1;
  const auto openTemporary = [&] {
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0;
  };
  if (!Step("toFile:open", openTemporary)) return false;
  bool ok = Step("toFile:write", [&] { return WriteAll(fd, text); });
  ok = ok && (!sync || Step("toFile:fsync", [&] { return fsync(fd) == 0; }));
  ok = (close(fd) == 0) && ok;
  ok = ok && Step("toFile:rename", [&] { return rename(tmp.c_str(), path.c_str()) == 0; });
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  return !sync || Step("toFile:fsyncdir", [&] { return SyncDirectoryOf(path); });
}

std::string toString(const Json::Value& value) {
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
  } catch (const std::exception&) {
    return std::string();
  }
}

Json::ArrayIndex searchArrayIndex(const Json::Value& array, const Json::Value& needle) {
  if (!array.isArray()) return 0;
  for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
    if (array[i] == needle) return i;
  }
  return array.size();
}

}  // namespace zelo
