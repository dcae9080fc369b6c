// Hot-spare configuration over the world's "hot_spares".
#include "zelo/hotspare.h"

#include <string>

#include "world_model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

namespace {

// Counts, removes and announces the spares in the world's "hot_spares". A caller's drive goes
// through DriveNameOf first, and IsSpareOf then compares that name exactly; an entry whose "drive"
// is no text belongs to no drive.
bool IsSpareOf(const Json::Value& spare, const std::string& name) {
  return spare["drive"].isString() && spare["drive"].asString() == name;
}

}  // namespace

int ZELOHotSpareCount(const _hotspare_query_* query) {
  SIM_ENTER(-1);
  if (!query || (query->kind == HOTSPARE_QUERY_DRIVE && !query->drive)) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const std::string name = query->kind == HOTSPARE_QUERY_DRIVE ? zelo::sim::DriveNameOf(query->drive) : "";
  int count = 0;
  for (const Json::Value& spare : zelo::sim::World()["hot_spares"]) {
    // HOTSPARE_QUERY_ALL counts each entry, even one without a "drive", so it can exceed the sum
    // of the counts by drive.
    count += (query->kind == HOTSPARE_QUERY_ALL || IsSpareOf(spare, name)) ? 1 : 0;
  }
  return count;
}

int ZELOHotSpareConfigDeleteLockless(const char* drive) {
  SIM_ENTER(-1);
  if (!drive) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const std::string name = zelo::sim::DriveNameOf(drive);
  zelo::sim::MutateWorld([&](Json::Value& w) {
    // The list is rebuilt instead of being edited while it is walked. A drive that is no spare
    // removes nothing and still gives 0.
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& spare : w["hot_spares"]) {
      if (!IsSpareOf(spare, name)) kept.append(spare);
    }
    w["hot_spares"] = kept;
  });
  return 0;
}

int ZELOHotSpareEmitHotSpareList() {
  SIM_ENTER(-1);
  Json::Value event;
  event["kind"] = "hotspare_list_emit";
  // Made an array up front, so that a world without spares records an empty list and not null.
  event["drives"] = Json::Value(Json::arrayValue);
  for (const Json::Value& spare : zelo::sim::World()["hot_spares"]) event["drives"].append(spare["drive"]);
  zelo::sim::RecordEvent(event);
  return 0;
}
