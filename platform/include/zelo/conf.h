#pragma once
// System settings and UI strings.
#include <map>
#include <string>
#include <vector>

// System settings from "/etc/zeloinfo.conf", falling back to "/etc.defaults/zeloinfo.conf".
class ZeloConf {
 public:
  ZeloConf();
  // The setting's value, or def when it is set in neither file.
  std::string Def(const std::string& key, const std::string& def) const;
};

// UI strings of the string file "/usr/zelo/zeloman/webman/texts/enu/strings" (sections of
// key=value lines), restricted to the sections named at construction.
class StringBundle {
 public:
  StringBundle(const char* s1, const char* s2, const char* s3, const char* s4, const char* s5, const char* s6);
  // The text of key, searched in section (or in the bundle's sections in order when
  // section is empty); "" when absent.
  std::string Text(const std::string& key, const std::string& section) const;

 private:
  std::vector<std::string> sections_;
  std::map<std::string, std::map<std::string, std::string>> texts_;
};
