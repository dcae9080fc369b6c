#include "flashcache_lib/counters_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "util/durable_dir.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER::counters_file {

namespace {

constexpr size_t kMaxFileSize = 1 << 20;
constexpr const char kName[] = "flashcache_curr_stat";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Directory() {
  const std::string path = zelo::SysPath(kPath);
  return path.substr(0, path.find_last_of('/'));
}

// The run-time directory, made when missing; a link in its place is refused.
int OpenDirectory() {
  const std::string dir = Directory();
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The file's text: true with "" when it is missing, false when it cannot be read or is a link
// or anything but a regular file.
bool ReadText(int dir, std::string& text) {
  Fd file(openat(dir, kName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno == ENOENT;
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFileSize)
    return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxFileSize) return false;
  }
}

std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The section name of a header line "[name]"; false for any other line.
bool SectionOf(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  name = line.substr(1, line.size() - 2);
  return true;
}

// A UUID names a section only when it cannot break the file's lines.
bool CanNameSection(const std::string& uuid) {
  if (uuid.empty()) return false;
  for (const char c : uuid) {
    if (c < 0x21 || c > 0x7E || c == '[' || c == ']' || c == '=') return false;
  }
  return true;
}

}  // namespace

int ReadSection(const std::string& ssdUuid, QLIBSZHASH* reading) {
  Fd dir(OpenDirectory());
  std::string text;
  if (dir.get() < 0 || !reading || !ReadText(dir.get(), text)) return -1;
  bool inside = false;
  int count = 0;
  for (const std::string_view line : Lines(text)) {
    std::string_view name;
    if (SectionOf(line, name)) {
      inside = name == ssdUuid;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inside || equals == std::string_view::npos) continue;
    const std::string key(Trim(line.substr(0, equals))), value(Trim(line.substr(equals + 1)));
    if (!key.empty() && QLIBCHashSet(reading, key.c_str(), value.c_str()) == 0) ++count;
  }
  return count;
}

bool StoreSection(const std::string& ssdUuid, const QLIBSZHASH* reading) {
  Fd dir(OpenDirectory());
  std::string text;
  if (!CanNameSection(ssdUuid) || !reading || dir.get() < 0 || !ReadText(dir.get(), text)) return false;
  std::string kept;
  bool skipping = false;
  for (const std::string_view line : Lines(text)) {
    std::string_view name;
    if (SectionOf(line, name)) skipping = name == ssdUuid;
    if (!skipping) kept.append(line).append("\n");
  }
  kept += "[" + ssdUuid + "]\n";
  for (int i = 0; i < QLIBCHashCount(reading); ++i) {
    const char* key = QLIBCHashKeyAt(reading, i);
    kept += std::string("\t") + key + " = " + QLIBCHashGet(reading, key) + "\n";
  }
  // Replaced whole through a new temporary file, never through a link planted at its name.
  return WriteDurableFile(zelo::SysPath(kPath), kept);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::counters_file
