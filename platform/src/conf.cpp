// Settings and UI strings, read from files under the system root.
#include "zelo/conf.h"

#include <fstream>

#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {
constexpr const char* kConf = "/etc/zeloinfo.conf";
constexpr const char* kDefaults = "/etc.defaults/zeloinfo.conf";
constexpr const char* kStrings = "/usr/zelo/zeloman/webman/texts/enu/strings";

// Stripping '\r' lets files with Windows line ends read the same. A text of nothing but blanks
// gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
}  // namespace

ZeloConf::ZeloConf() { zelo::sim::Enter("ZeloConf::ZeloConf"); }

std::string ZeloConf::Def(const std::string& key, const std::string& def) const {
  SIM_ENTER_NAMED("ZeloConf::Def", def);
  char buf[1024];
  // The order gives /etc precedence over the defaults; the caller's own default comes last.
  for (const char* file : {kConf, kDefaults}) {
    if (QLIBCFileGetKeyValue(file, key.c_str(), buf, sizeof(buf)) > 0) return buf;
  }
  return def;
}

StringBundle::StringBundle(const char* s1, const char* s2, const char* s3, const char* s4, const char* s5,
                           const char* s6) {
  // The order of the names is kept, as Text searches the sections in it.
  for (const char* s : {s1, s2, s3, s4, s5, s6}) {
    if (s) sections_.push_back(s);
  }
  if (zelo::sim::Enter("StringBundle::StringBundle")) return;
  std::ifstream in(zelo::SysPath(kStrings));
  std::string section;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    size_t eq = line.find('=');
    // Drops lines ahead of the first section header and lines without '=', such as blank ones.
    if (section.empty() || eq == std::string::npos) continue;
    std::string value = Trim(line.substr(eq + 1));
    // Quotes go after trimming, so blanks inside them survive: key = " a " keeps both blanks. The
    // size test stops a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Stores every section, not just the named ones, so Text can be asked for any of them. A
    // repeated key keeps its last value.
    texts_[section][Trim(line.substr(0, eq))] = value;
  }
}

std::string StringBundle::Text(const std::string& key, const std::string& section) const {
  SIM_ENTER_NAMED("StringBundle::Text", std::string());
  auto lookup = [&](const std::string& sec) -> const std::string* {
    auto s = texts_.find(sec);
    if (s == texts_.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
  };
  // A section given by the caller is searched alone, with no fallback to the bundle's own
  // sections.
  if (!section.empty()) {
    const std::string* text = lookup(section);
    return text ? *text : std::string();
  }
  for (const auto& sec : sections_) {
    if (const std::string* text = lookup(sec)) return *text;
  }
  return std::string();
}
