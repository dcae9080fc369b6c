// The JSON views of Space.
#include <cstdio>
#include <cstring>

#include "space_lib/space_lib.h"

namespace ZELO::QMX::STORAGE_MANAGER {

std::string Space::ToJsonSkipDev(const char* path) {
  if (!path) return std::string();
  constexpr const char* kDev = "/dev/";
  const char* found = std::strstr(path, kDev);
  return found ? std::string(found + std::strlen(kDev)) : std::string(path);
}

std::string Space::ToJsonPercent(unsigned long long part, unsigned long long total) {
  if (total == 0) return "-1";
  // Counts the platform reports may be anything: a part far beyond its total needs more than
  // a small buffer, so the text is sized to what it needs.
  const double percent = static_cast<double>(part) / static_cast<double>(total) * 100.0;
  const int length = std::snprintf(nullptr, 0, "%.2f", percent);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.2f", percent);
  return text;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
