// Shared folders of a volume by kind, and the check of a shared-folder name.
#include "zelo/share.h"

#include <cstring>
#include <string>

#include "raid/world.h"
#include "zelo/sim.h"

namespace {

constexpr size_t kMaxShareName = 64;

// A share without an integer "enum_type" counts as type 1.
int EnumTypeOf(const Json::Value& share) {
  const Json::Value& type = share["enum_type"];
  return type.isInt() ? type.asInt() : 1;
}

}  // namespace

int ZELOShareEnumByMntPathAndEnumType(QLIBSZLIST** list, const char* mountPath, int enumType) {
  SIM_ENTER(-1);
  if (!list || !*list || !mountPath || enumType <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  int added = 0;
  for (const Json::Value& share : zelo::sim::World()["shares"]) {
    // enumType is a mask: a share of type 2 is listed for 3 or 2, but not for 1.
    if (!share["name"].isString() || share["volume"] != mountPath || !(EnumTypeOf(share) & enumType)) continue;
    if (QLIBCSzListPush(list, share["name"].asCString()) < 0) return zelo::sim::Fail(QLIBC_ERR_IO);
    ++added;
  }
  return added;
}

// Returns 0 for a usable name, else every reason as a bit: "@a/b" is both reserved and has a bad
// character. -1 is kept for a null or empty name.
int ShareNameCheck(const char* name) {
  SIM_ENTER(-1);
  if (!name || !name[0]) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  int why = 0;
  if (name[0] == '@') why |= SHARE_NAME_RESERVED;
  if (std::strpbrk(name, "/\\:*?\"<>|=+;,[]%`'") || std::string(name).find_first_of("\t\n\r") != std::string::npos)
    why |= SHARE_NAME_BAD_CHARACTER;
  // The length is in bytes, so 22 characters of three bytes each (66) are already too long.
  if (std::strlen(name) > kMaxShareName) why |= SHARE_NAME_TOO_LONG;
  return why;
}
