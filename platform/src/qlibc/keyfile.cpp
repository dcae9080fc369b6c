// Key files ("key=value") and section files ("[section]" + "key=value"), on real files
// under the system root.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qlibc/keyfile.h"
#include "world/model.h"
#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

// The "\r" lets files with CRLF line ends parse like others, because getline removes only the
// "\n".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Removes one enclosing pair and leaves inner quotes and backslashes as they are. The length test
// stops a lone quote from being taken as both ends.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Appends to lines and returns false only if the file cannot be opened; an empty file is a success
// with no lines.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(zelo::SysPath(path));
  if (!in) return false;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return true;
}

// Writes through a temporary file of its own and a rename, as every state file of the stand-in.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  // Every line gets a newline, so a file whose last line had none gains one when rewritten.
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return zelo::sim::ReplaceFileWhole(zelo::SysPath(path), text);
}

// Blank lines, comments, section headers and lines with an empty key are refused. Splitting at the
// first "=" keeps later ones in the value, and trimming before unquoting keeps spaces inside the
// quotes: name = " a=b" gives the key name and the value " a=b" with its leading space.
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == '#' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Unquote(Trim(t.substr(eq + 1)));
  return !key.empty();
}

// The length test also protects front() and back() from an empty string. Spaces inside the
// brackets belong to the name, so "[ a ]" does not match section "a", and "[]" is a header with an
// empty name.
bool IsSectionHeader(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  name = t.substr(1, t.size() - 2);
  return true;
}

}  // namespace

// Takes the first line with the key, whichever section it is in. A missing key and an empty value
// both give 0 with an empty buf; an unreadable file gives -1 and leaves buf untouched.
int QLIBCFileGetKeyValue(const char* path, const char* key, char* buf, int size) {
  SIM_ENTER(-1);
  if (!path || !key || !buf || size <= 0) return -1;
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) return -1;
  for (const auto& line : lines) {
    std::string k, v;
    if (SplitKeyValue(line, k, v) && k == key) {
      std::snprintf(buf, static_cast<size_t>(size), "%s", v.c_str());
      // Reports the characters stored, not the full length: "abcdef" with size 4 leaves "abc" in
      // buf and returns 3.
      return static_cast<int>(std::min<size_t>(v.size(), static_cast<size_t>(size - 1)));
    }
  }
  buf[0] = '\0';
  return 0;
}

// Rewrites every line that has the key, so duplicates end up equal, and appends the key when there
// is none. Other lines, comments included, keep their text and place.
int QLIBCFileSetKeyValue(const char* path, const char* key, const char* value) {
  SIM_ENTER(-1);
  if (!path || !key || !value) return -1;
  std::vector<std::string> lines;
  // The result is ignored on purpose of creation: a file that cannot be opened counts as empty,
  // and the write then starts it with this one key.
  ReadLines(path, lines);
  bool replaced = false;
  for (auto& line : lines) {
    std::string k, v;
    if (SplitKeyValue(line, k, v) && k == key) {
      line = std::string(key) + "=\"" + value + "\"";
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(std::string(key) + "=\"" + value + "\"");
  return WriteLines(path, lines) ? 0 : -1;
}

// A file that cannot be opened gives 0, the same as a missing section. The hash is not cleared
// first, so when the section is found the result also counts entries the caller had put there.
int QLIBCFileGetSection(const char* path, const char* section, QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!path || !section || !hash) return -1;
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) return 0;
  bool inside = false, found = false;
  for (const auto& line : lines) {
    std::string name, k, v;
    if (IsSectionHeader(line, name)) {
      // Each header decides anew, so a section that appears twice contributes the keys of both
      // parts.
      inside = name == section;
      found = found || inside;
    } else if (inside && SplitKeyValue(line, k, v)) {
      QLIBCHashSet(hash, k.c_str(), v.c_str());
    }
  }
  return found ? QLIBCHashCount(hash) : 0;
}

// Names are listed in file order and repeated when a section is. A name that fails to be pushed is
// left out of the count without ending the loop.
int QLIBCFileEnumSection(const char* path, QLIBSZLIST** list) {
  SIM_ENTER(-1);
  std::vector<std::string> lines;
  if (!path || !list || !*list || !ReadLines(path, lines)) return -1;
  int count = 0;
  for (const auto& line : lines) {
    std::string name;
    if (IsSectionHeader(line, name) && QLIBCSzListPush(list, name.c_str()) >= 0) ++count;
  }
  return count;
}

// Drops the old section wherever it appears and writes the new one at the end of the file, so its
// position changes and comments inside it are lost. Values are written without quotes, unlike in
// QLIBCFileSetKeyValue.
int QLIBCFileSetSection(const char* path, const char* section, const QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!path || !section || !hash) return -1;
  std::vector<std::string> lines, out;
  ReadLines(path, lines);
  bool skipping = false;
  for (const auto& line : lines) {
    std::string name;
    // The state changes only at headers, so everything from the matching header up to the next one
    // is dropped, while lines before the first header are kept.
    if (IsSectionHeader(line, name)) skipping = name == section;
    if (!skipping) out.push_back(line);
  }
  out.push_back(std::string("[") + section + "]");
  for (int i = 0; i < QLIBCHashCount(hash); ++i) {
    const char* k = QLIBCHashKeyAt(hash, i);
    out.push_back(std::string(k) + "=" + QLIBCHashGet(hash, k));
  }
  return WriteLines(path, out) ? 0 : -1;
}

int QLIBCFileCheckDir(const char* path) {
  SIM_ENTER(0);
  if (!path || !*path) return 0;
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one.
  return stat(zelo::SysPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// Gathers the keys of the whole file, ignoring section boundaries. "=" is the one separator
// accepted, and an unreadable file is an error here, unlike in QLIBCFileGetSection.
int QLIBCFileGetKeys(const char* path, int /*flags*/, QLIBSZHASH** hash, const char* sep) {
  SIM_ENTER(-1);
  if (!path || !hash || !*hash || !sep || std::string(sep) != "=") {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) {
    QLIBCErrSetEx(QLIBC_ERR_IO, __FILE__, __LINE__);
    return -1;
  }
  int count = 0;
  for (const auto& line : lines) {
    std::string k, v;
    if (SplitKeyValue(line, k, v) && QLIBCHashSet(*hash, k.c_str(), v.c_str()) >= 0) ++count;
  }
  return count;
}

// Directories count as existing too. access follows links, so a link whose target is gone gives 0.
int QLIBCFileExist(const char* path) {
  SIM_ENTER(0);
  if (!path || !*path) return 0;
  return access(zelo::SysPath(path).c_str(), F_OK) == 0 ? 1 : 0;
}

namespace zelo::sim {

std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<std::string> lines, names;
  // A file that cannot be opened leaves lines empty, so the result is simply no names.
  ReadLines(path, lines);
  for (const auto& line : lines) {
    std::string name;
    if (IsSectionHeader(line, name)) names.push_back(name);
  }
  return names;
}

bool RemoveSection(const std::string& path, const std::string& section) {
  std::vector<std::string> lines, out;
  // A file that cannot be opened is taken to have no such section, which counts as success.
  if (!ReadLines(path, lines)) return true;
  bool skipping = false;
  for (const auto& line : lines) {
    std::string name;
    if (IsSectionHeader(line, name)) skipping = name == section;
    if (!skipping) out.push_back(line);
  }
  // A removed section takes at least its header line with it, so equal sizes mean that nothing was
  // dropped and the file is left unwritten.
  return out.size() == lines.size() || WriteLines(path, out);
}

}  // namespace zelo::sim
