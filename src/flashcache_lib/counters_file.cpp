#include "flashcache_lib/counters_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// The file's lines as blocks: the lines before the first section header, then one block per
// header with the lines up to the next one. A stored section drops every block of its name and
// comes last. Each section is found by its name, so that a listing of many caches reads and
// stores each at the cost of that section.
class Sections {
 public:
  explicit Sections(std::string_view text) {
    blocks_.push_back(Block{});
    for (const std::string_view line : Lines(text)) {
      if (std::string_view name; SectionOf(line, name)) {
        byName_[std::string(name)].push_back(blocks_.size());
        blocks_.push_back(Block{std::string(name), {}, false});
      }
      blocks_.back().text.append(line).append("\n");
    }
  }

  // The entries of the sections of that name into reading; their count.
  int Read(const std::string& name, QLIBSZHASH* reading) const {
    const auto found = byName_.find(name);
    if (found == byName_.end()) return 0;
    int count = 0;
    for (const size_t index : found->second) {
      const std::vector<std::string_view> lines = Lines(blocks_[index].text);
      for (size_t i = 1; i < lines.size(); ++i) {  // past the header
        const size_t equals = lines[i].find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key(Trim(lines[i].substr(0, equals))), value(Trim(lines[i].substr(equals + 1)));
        if (!key.empty() && QLIBCHashSet(reading, key.c_str(), value.c_str()) == 0) ++count;
      }
    }
    return count;
  }

  void Store(const std::string& name, const QLIBSZHASH* reading) {
    std::vector<size_t>& indices = byName_[name];
    for (const size_t index : indices) blocks_[index].dropped = true;
    std::string text = "[" + name + "]\n";
    for (int i = 0; i < QLIBCHashCount(reading); ++i) {
      const char* key = QLIBCHashKeyAt(reading, i);
      text += std::string("\t") + key + " = " + QLIBCHashGet(reading, key) + "\n";
    }
    indices.assign(1, blocks_.size());
    blocks_.push_back(Block{name, std::move(text), false});
  }

  std::string Text() const {
    std::string text;
    for (const Block& block : blocks_) {
      if (!block.dropped) text += block.text;
    }
    return text;
  }

 private:
  struct Block {
    std::string name;
    std::string text;
    bool dropped = false;
  };
  std::vector<Block> blocks_;
  std::unordered_map<std::string, std::vector<size_t>> byName_;
};

// The file as it is now; false when it cannot be read.
bool ReadFile(std::string& text) {
  Fd dir(OpenDirectory());
  return dir.get() >= 0 && ReadText(dir.get(), text);
}

// Replaced whole through a new temporary file, never through a link planted at its name.
bool ReplaceFile(const Sections& sections) { return WriteDurableFile(zelo::SysPath(kPath), sections.Text()); }

// What the listing of this thread holds: the file as read at its first use, and whether a
// section was stored since.
struct OpenListing {
  bool read = false;
  bool readable = false;
  bool stored = false;
  Sections sections{std::string_view()};

  bool Load() {
    if (read) return readable;
    read = true;
    std::string text;
    readable = ReadFile(text);
    if (readable) sections = Sections(text);
    return readable;
  }
};

thread_local OpenListing* gListing = nullptr;

}  // namespace

int ReadSection(const std::string& ssdUuid, QLIBSZHASH* reading) {
  if (!reading) return -1;
  if (gListing) return gListing->Load() ? gListing->sections.Read(ssdUuid, reading) : -1;
  std::string text;
  return ReadFile(text) ? Sections(text).Read(ssdUuid, reading) : -1;
}

bool StoreSection(const std::string& ssdUuid, const QLIBSZHASH* reading) {
  if (!CanNameSection(ssdUuid) || !reading) return false;
  if (gListing) {
    if (!gListing->Load()) return false;
    gListing->sections.Store(ssdUuid, reading);
    gListing->stored = true;
    return true;
  }
  std::string text;
  if (!ReadFile(text)) return false;
  Sections sections(text);
  sections.Store(ssdUuid, reading);
  return ReplaceFile(sections);
}

Listing::Listing() {
  if (!gListing) gListing = new OpenListing();
  else owner_ = false;
}

Listing::~Listing() {
  if (!owner_) return;
  if (gListing->stored) (void)ReplaceFile(gListing->sections);
  delete gListing;
  gListing = nullptr;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::counters_file
