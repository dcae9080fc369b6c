// What the statistics service answers (see zelo/transmitor.h).
#include <string>
#include <vector>

#include "flashcache/world.h"
#include "zelo/sim.h"
#include "zelo/sim_stat.h"

namespace zelo::sim {

namespace {

// Builds the reply to a brief-history request from the "history" stored with each cache. A
// non-null "decisions"."brief_hist" in the world is returned as it stands, before the request is
// looked at; a failed call or a request of another form gets success false. Otherwise each name
// that finds a cache gets an entry under every period, either the kept one or the zeros of NoData.
constexpr const char* kPeriods[] = {"Minutely", "Daily", "Weekly", "Monthly", "HalfYearly", "Yearly"};
constexpr const char* kCounters[] = {"read_total",  "read_seq_skip",  "read_hit",      "write_total",
                                     "write_seq_skip", "write_hit", "write_miss_ssd"};

Json::Value NoData() {
  Json::Value entry;
  entry["success"] = true;
  entry["data_size"] = 0;
  for (const char* counter : kCounters) entry[counter] = Json::UInt64(0);
  return entry;
}

Json::Value Kept(const Json::Value& cache, const char* period) {
  const Json::Value& kept = cache["history"][period];
  if (!kept.isObject()) return NoData();
  Json::Value entry = kept;
  // Fills in an absent "success" only, so a kept entry that says false stays false.
  if (!entry.isMember("success")) entry["success"] = true;
  return entry;
}

const Json::Value* CacheOf(const std::string& uuid) {
  const std::vector<const Json::Value*> caches = CachesByUuid(World(), uuid);
  return caches.empty() ? nullptr : caches.front();
}

bool IsBriefHistory(const Json::Value& request) {
  return request.isObject() && request["request"] == "brief_hist" && request["dev_type"] == "FlashCache" &&
         request["name"].isArray();
}

}  // namespace

Json::Value StatServiceReply(const Json::Value& request) {
  CallScope call("StatServiceReply");
  Json::Value reply;
  reply["success"] = false;
  if (call.Failed()) return reply;
  const Json::Value& decided = World()["decisions"]["brief_hist"];
  if (!decided.isNull()) return decided;
  if (!IsBriefHistory(request)) return reply;
  Json::Value& data = reply["data"]["FlashCache"];
  // The periods are created up front, so a request that names no known cache still gets all six,
  // as empty objects.
  for (const char* period : kPeriods) data[period] = Json::Value(Json::objectValue);
  for (const Json::Value& name : request["name"]) {
    const Json::Value* cache = name.isString() ? CacheOf(name.asString()) : nullptr;
    // An unknown name is left out of the data and does not fail the reply.
    if (!cache) continue;
    for (const char* period : kPeriods) data[period][name.asString()] = Kept(*cache, period);
  }
  reply["success"] = true;
  return reply;
}

}  // namespace zelo::sim
