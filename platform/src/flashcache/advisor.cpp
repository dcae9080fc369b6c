// The cache advisor's history of a volume (see zelo/flashcache.h).
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/flashcache.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::World;

// Answers with the advisor record of the volume at path in two steps: the path leads to the space
// whose "ref_path" equals it, and that space's UUID is the key into "advisor_history". The result
// is 1 with history filled in, or 0 when there is no record; a null argument or an unknown volume
// is an error.
int ZELOCacheAdvisorHistoryGet(const char* path, CACHE_ADVISOR_HISTORY* history) {
  SIM_ENTER(-1);
  if (!path || !history) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!FindIn(World(), "volumes", "path", path)) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value* space = FindIn(World(), "spaces", "ref_path", path);
  const std::string uuid = space ? (*space)["uuid"].asString() : std::string();
  const Json::Value& all = World()["advisor_history"];
  // history is left unwritten on this return, so a caller must look at the result before reading
  // the fields.
  if (uuid.empty() || !all.isObject() || !all[uuid].isObject()) return 0;
  const Json::Value& record = all[uuid];
  // A field that is absent or of another type reads as 0, so a partial record still gives 1.
  const auto bytes = [&](const char* key) { return record[key].isUInt64() ? record[key].asUInt64() : 0ULL; };
  history->recommended = bytes("recommended");
  history->recommended_pinned = bytes("recommended_pinned");
  history->has_result = record["has_result"].isInt() ? record["has_result"].asInt() : 0;
  history->end_time = record["end_time"].isInt64() ? record["end_time"].asInt64() : 0;
  return 1;
}
