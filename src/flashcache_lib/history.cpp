// The hit rates of an SSD cache over the statistics service's history periods.
#include <chrono>
#include <string>

#include "flashcache_lib/flashcache_lib.h"
#include "flashcache_lib/hit_rates_detail.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/json_ext.h"
#include "zelo/transmitor.h"

const std::string grgFileNameAppend[5] = {"Minutely", "Weekly", "Monthly", "HalfYearly", "Yearly"};
const int grgHistNum[6] = {20, 10081, 8641, 8641, 4321, 0};
const int grgDBTimeInterval[5] = {30, 60, 300, 1800, 7200};

namespace ZELO::QMX::STORAGE_MANAGER {

const char* const kHistoryPeriods[6] = {"Minutely", "Daily", "Weekly", "Monthly", "HalfYearly", "Yearly"};

namespace {

// The service answers a local request in milliseconds; one that keeps silent this long is
// hung, and a listing does not wait for it any longer.
constexpr int kServiceWaitMs = 2000;
// After a hung request the service is left alone for a while, so that a listing of many
// caches waits for it once, not once per cache.
constexpr std::chrono::seconds kHungServiceRest{30};

using Clock = std::chrono::steady_clock;

Clock::time_point& HungUntil() {
  static Clock::time_point until{};
  return until;
}

// The service's reply to the history request of the cache; null when it gave none in time.
Json::Value AskHistory(const char* ssdUuid) {
  Transmitor client("localhost");
  if (Clock::now() < HungUntil()) return Json::Value();
  client.SetTimeout(kServiceWaitMs);
  Json::Value request;
  request["request"] = "brief_hist";
  request["dev_type"] = "FlashCache";
  request["name"].append(ssdUuid);
  Json::Value reply;
  if (client.Transmit(request) != 0 && QLIBCErrGet() == QLIBC_ERR_LOCK_TIMEOUT)
    HungUntil() = Clock::now() + kHungServiceRest;
  (void)client.GetDataJson(reply);
  return reply;
}

bool IsTrue(const Json::Value* value) { return value && value->isBool() && value->asBool(); }

}  // namespace

void Flashcache::SetHistoryHitRates(const char* ssdUuid, FlashCacheWriteType mode, Json::Value& rates) {
  if (!ssdUuid) return;
  const Json::Value reply = AskHistory(ssdUuid);
  const Json::Value* data = JsonMember(reply, "data");
  if (!IsTrue(JsonMember(reply, "success")) || !data) {
    ZLOG(LOG_DEBUG, "Failed to get hit rate history of %s", ssdUuid);
    return;
  }
  const Json::Value* caches = JsonMember(*data, "FlashCache");
  for (const char* period : kHistoryPeriods) {
    const Json::Value* periodData = caches ? JsonMember(*caches, period) : nullptr;
    if (!periodData) {
      ZLOG(LOG_DEBUG, "Failed to get %s from %s", period, caches ? zelo::toString(*caches).c_str() : "null");
      continue;
    }
    const Json::Value* found = JsonMember(*periodData, ssdUuid);
    Json::Value entry = found ? *found : Json::Value();
    if (SetHistoryHitRate(mode, entry, rates[period]) < 0)
      ZLOG(LOG_DEBUG, "Failed to change count to hit rate of %s about %s", ssdUuid, period);
  }
}

int Flashcache::SetHistoryHitRate(FlashCacheWriteType mode, Json::Value& entry, Json::Value& out) {
  const Json::Value* size = JsonMember(entry, "data_size");
  if (!IsTrue(JsonMember(entry, "success")) || !size || !size->isInt()) {
    ZLOG(LOG_DEBUG, "Failed to hit rate from %s", zelo::toString(entry).c_str());
    return -1;
  }
  if (size->asInt() == 0) return 0;
  static constexpr std::pair<const char*, int> kCounters[] = {
      {"read_total", FLASHCACHE_COUNTER_READ_TOTAL},         {"read_seq_skip", FLASHCACHE_COUNTER_READ_SEQ_SKIP},
      {"read_hit", FLASHCACHE_COUNTER_READ_HIT},             {"write_total", FLASHCACHE_COUNTER_WRITE_TOTAL},
      {"write_seq_skip", FLASHCACHE_COUNTER_WRITE_SEQ_SKIP}, {"write_hit", FLASHCACHE_COUNTER_WRITE_HIT},
      {"write_miss_ssd", FLASHCACHE_COUNTER_WRITE_MISS_SSD},
  };
  FLASHCACHE_COUNT_STAT record{};
  for (const auto& [key, position] : kCounters) {
    const Json::Value* counter = JsonMember(entry, key);
    if (!counter || !counter->isUInt64()) {
      ZLOG(LOG_DEBUG, "Failed to get %s hit rate in %s", key, zelo::toString(entry).c_str());
      return -1;
    }
    record.counter[position] = counter->asUInt64();
  }
  unsigned long long hit = 0, need = 0;
  if (ZELOFlashCacheHitRateCalc(mode, &record, &hit, &need) < 0) {
    ZLOG(LOG_ERR, "Failed to calculate hit rate");
    return -1;
  }
  out["success"] = true;
  out["data_size"] = size->asInt();
  out["io_hit"] = Json::UInt64(hit);
  out["io_need_acceleration"] = Json::UInt64(need);
  return 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
