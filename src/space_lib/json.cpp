// The JSON views of Space.
#include <cstring>

#include "space_lib/space_lib.h"

namespace ZELO::QMX::STORAGE_MANAGER {

std::string Space::ToJsonSkipDev(const char* path) {
  if (!path) return std::string();
  constexpr const char* kDev = "/dev/";
  const char* found = std::strstr(path, kDev);
  return found ? std::string(found + std::strlen(kDev)) : std::string(path);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
