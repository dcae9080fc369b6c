// UI ids of spaces.
#include "zelo/webutils.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "space/status.h"
#include "world/model.h"
#include "zelo/sim.h"

namespace ZELO::QMX::STORAGE_WEBUTILS {

namespace {

// The decimal number right after prefix at the start of text, or -1.
int NumberAfter(const std::string& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  // rfind from position 0 matches at the start and nowhere else; a bare prefix such as "/volume"
  // has no number and gives -1.
  if (text.rfind(prefix, 0) != 0 || text.size() == length) return -1;
  int value = 0;
  for (size_t i = length; i < text.size(); ++i) {
    // The limit is tested before the multiplication, so the result never exceeds 999999 and cannot
    // overflow: "999999" passes because value is 99999 before its last digit, while "1000000"
    // stops at 100000. A further path part, as in "/volume1/x", fails on the slash.
    if (text[i] < '0' || text[i] > '9' || value > 99999) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// A failed NumberAfter becomes an empty id here instead of a text like "volume_-1".
std::string Numbered(const char* prefix, int number) {
  return number < 0 ? std::string() : prefix + std::to_string(number);
}

// An empty result means the space has no UI id. Volumes are numbered by their reference path,
// caches and unused pools by their own: "/volume3" gives "volume_3", and "/dev/md4" gives "ssd_4"
// or "pool_4" by type.
std::string IdOf(unsigned refType, const std::string& spacePath, const std::string& refPath,
                 const std::string& poolPath) {
  switch (refType) {
    case SPACE_REF_VOLUME: return Numbered("volume_", NumberAfter(refPath, "/volume"));
    case SPACE_REF_ISCSI: {
      // Takes the last path part, so "/dev/vg1/lv_2" gives "iscsilun_lv_2"; a path ending in a
      // slash leaves nothing and gives no id.
      size_t slash = spacePath.rfind('/');
      std::string lv = slash == std::string::npos ? spacePath : spacePath.substr(slash + 1);
      return lv.empty() ? std::string() : "iscsilun_" + lv;
    }
    case SPACE_REF_STORAGE_POOL: {
      // A space without a pool path is looked up as the pool itself. The number comes from the
      // pool's record in the world, not from the path.
      int id = zelo::sim::PoolReuseIdOf(poolPath.empty() ? spacePath : poolPath);
      return id > 0 ? Numbered("reuse_", id) : std::string();
    }
    case SPACE_REF_SSD_CACHE: return Numbered("ssd_", NumberAfter(spacePath, "/dev/md"));
    case SPACE_REF_UNUSED: return Numbered("pool_", NumberAfter(spacePath, "/dev/md"));
    default: return "";
  }
}

std::string TextOf(const Json::Value& space, const char* key) {
  return space[key].isString() ? space[key].asString() : std::string();
}

// A missing, negative or non-numeric type counts as 0.
unsigned RefTypeOf(const Json::Value& space) { return space["ref_type"].isUInt() ? space["ref_type"].asUInt() : 0; }

// The paths a UI id is asked for by: a space's reference path and its own path.
void PathsOf(const Json::Value& space, zelo::sim::KeyTexts& paths) {
  // Looking up a member by name throws on a value such as a text or number, so such elements get
  // no keys.
  if (!space.isObject()) return;
  paths.push_back(TextOf(space, "ref_path"));
  paths.push_back(TextOf(space, "path"));
}

// The UI id a space is asked for by, for one that has a path.
void UiIdOf(const Json::Value& space, zelo::sim::KeyTexts& ids) {
  const std::string path = TextOf(space, "path");
  if (path.empty()) return;
  // The id may be empty and is then indexed as such; ToSpacePath refuses an empty id before its
  // lookup, so it never reaches those spaces.
  ids.push_back(IdOf(RefTypeOf(space), path, TextOf(space, "ref_path"), TextOf(space, "pool_path")));
}

}  // namespace

std::string Volume::ToUISpaceID(const _space_info_* space) {
  SIM_ENTER_NAMED("Volume::ToUISpaceID", std::string());
  if (!space) return "";
  return IdOf(space->ref_type, space->space_path, space->reference_path, space->pool_path);
}

std::string Volume::ToUISpaceID(_space_reference_type_ type, const char* path) {
  SIM_ENTER_NAMED("Volume::ToUISpaceID", std::string());
  if (!path || !path[0]) return "";
  // Ends as the first space of the asked type, or else the first space found by either path. The
  // id is then built from that record's own type, which may differ from the asked one.
  const Json::Value* match = nullptr;
  for (const Json::Value* space : zelo::sim::FindAllKeyedIn(zelo::sim::World(), "spaces", "spaces by either path",
                                                            PathsOf, path)) {
    if (RefTypeOf(*space) == static_cast<unsigned>(type)) {
      match = space;
      break;
    }
    if (!match) match = space;
  }
  if (!match) return "";
  return IdOf(RefTypeOf(*match), TextOf(*match, "path"), TextOf(*match, "ref_path"),
              TextOf(*match, "pool_path"));
}

bool Volume::ToSpacePath(const char* id, char* buf, int size, _space_reference_type_* type) {
  SIM_ENTER_NAMED("Volume::ToSpacePath", false);
  if (!id || !id[0] || !buf || size <= 0) return false;
  const auto found = zelo::sim::FindAllKeyedIn(zelo::sim::World(), "spaces", "spaces by UI id", UiIdOf, id);
  if (found.empty()) return false;
  // When several spaces share an id, the first in world order answers. A path longer than size - 1
  // is cut to fit, and the call still returns true.
  std::snprintf(buf, static_cast<size_t>(size), "%s", TextOf(*found.front(), "path").c_str());
  if (type) *type = static_cast<_space_reference_type_>(RefTypeOf(*found.front()));
  return true;
}

bool Volume::ToSpacePath(const Json::Value& id, char* buf, int size, _space_reference_type_* type) {
  if (!id.isString()) return false;
  const std::string& text = id.asString();
  if (text.find('\0') != std::string::npos) return false;  // would name a shorter id
  return ToSpacePath(text.c_str(), buf, size, type);
}

int Volume::FindSpaceIDForBuildFile(const char* path, char* buf, int size) {
  SIM_ENTER_NAMED("Volume::FindSpaceIDForBuildFile", -1);
  if (!path || !buf || size < 1) return -1;
  Json::Value record;
  // A path without a build file gives an empty text and still returns 0, so callers must look at
  // buf to tell whether there is an id.
  const std::string id = zelo::sim::BuildFileOfPath(path, record) ? record["reuse_id"].asString() : std::string();
  std::snprintf(buf, static_cast<size_t>(size), "%s", id.c_str());
  return 0;
}

}  // namespace ZELO::QMX::STORAGE_WEBUTILS
