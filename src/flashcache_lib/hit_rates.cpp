// The hit rates of an SSD cache: the figures since the last listing, from its live counters
// and the counters file.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "flashcache_lib/counters_file.h"
#include "flashcache_lib/flashcache_lib.h"
#include "flashcache_lib/hit_rates_detail.h"
#include "util/log.h"
#include "zelo/ha.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kReadingCapacity = 512;
constexpr const char kHitKey[] = "io_hit";
constexpr const char kNeedKey[] = "io_need_acceleration";

using HashHolder = std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)>;

// A figure of a reading as an unsigned decimal; false when it is missing or no such number.
bool ReadFigure(const QLIBSZHASH* reading, const char* key, unsigned long long& value) {
  const char* text = QLIBCHashGet(reading, key);
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long read = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = read;
  return true;
}

// A figure of the new reading; one that does not read counts as 0.
unsigned long long Figure(const QLIBSZHASH* reading, const char* key) {
  unsigned long long value = 0;
  return ReadFigure(reading, key, value) ? value : 0;
}

// The stored reading is an earlier point of the same counters as (hit, need): both its figures
// read, neither is above the new one, and it leaves no more hits than I/Os since then. Anything
// else is a damaged section or counters that started again, never a hit rate past 100 %.
bool IsEarlierReading(const QLIBSZHASH* previous, unsigned long long hit, unsigned long long need,
                      unsigned long long& hitBefore, unsigned long long& needBefore) {
  if (!ReadFigure(previous, kHitKey, hitBefore) || !ReadFigure(previous, kNeedKey, needBefore)) return false;
  return hitBefore <= hit && needBefore <= need && hit - hitBefore <= need - needBefore;
}

bool IsPassiveHaNode() { return ZELOHAIsRunning() != 0 && ZELOHAIsActive() == 0; }

}  // namespace

Json::Value DefaultHitRate() {
  Json::Value entry(Json::objectValue);
  entry["success"] = false;
  entry["data_size"] = 0;
  entry["io_hit"] = Json::UInt64(0);
  entry["io_need_acceleration"] = Json::UInt64(0);
  return entry;
}

void Flashcache::SetHitRates(FlashCacheConfig* config, bool withCurrent, Json::Value& rates) {
  rates["Current"] = DefaultHitRate();
  for (const char* period : kHistoryPeriods) rates[period] = DefaultHitRate();
  if (!config || IsPassiveHaNode()) return;
  if (withCurrent) (void)SetCurrentHitRate(config, rates["Current"]);
  SetHistoryHitRates(config->ssd_uuid, static_cast<FlashCacheWriteType>(config->mode), rates);
}

int Flashcache::SetCurrentHitRate(const FlashCacheConfig* config, Json::Value& current) {
  if (!config) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  if (!config->loaded) {
    ZLOG(LOG_ERR, "SSD[UUID: %s] is not loaded, so cannot get flashcache count stat", config->ssd_uuid);
    return -1;
  }
  const char* ssd = ZELOFlashCacheGetShortDevName(config->cache_path);
  const char* served = ZELOFlashCacheGetShortDevName(config->space_path);
  if (!ssd || !served) {
    ZLOG(LOG_ERR, "Failed to parser SSD Path[%s] or Space Path[%s] for proc flashcache stat", config->cache_path,
         config->space_path);
    return -1;
  }
  const auto mode = static_cast<FlashCacheWriteType>(config->mode);
  FLASHCACHE_COUNT_STAT record{};
  const int counted = ZELOFlashCacheCountStatGet(ssd, served, mode, &record);
  if (counted == -1) ZLOG(LOG_ERR, "Failed to get flashcache count stat from [%s+%s]", ssd, served);
  if (counted == -2) ZLOG(LOG_ERR, "Parser error to get proc flashcache stat from [%s+%s]", ssd, served);
  if (counted < 0) return -1;
  unsigned long long hit = 0, need = 0;
  if (ZELOFlashCacheHitRateCalc(mode, &record, &hit, &need) < 0) {
    ZLOG(LOG_ERR, "Failed to calculate hit rate of [%s+%s]", ssd, served);
    return -1;
  }
  HashHolder now(QLIBCHashAlloc(kReadingCapacity), &QLIBCHashFree);
  HashHolder previous(QLIBCHashAlloc(kReadingCapacity), &QLIBCHashFree);
  if (!now || !previous || QLIBCHashSet(now.get(), kHitKey, std::to_string(hit).c_str()) != 0 ||
      QLIBCHashSet(now.get(), kNeedKey, std::to_string(need).c_str()) != 0)
    return -1;
  // A counters file that cannot be read holds no previous reading: "Current" shows the whole
  // figures, and the file, unread, is not replaced.
  const int held = counters_file::ReadSection(config->ssd_uuid, previous.get());
  QLIBSZHASH* nowReading = now.get();
  QLIBSZHASH* previousReading = previous.get();
  CalcCurrentHitRate(current, &nowReading, held > 0 ? &previousReading : nullptr);
  if (held < 0) return -1;
  return counters_file::StoreSection(config->ssd_uuid, now.get()) ? 0 : -1;
}

void Flashcache::CalcCurrentHitRate(Json::Value& current, QLIBSZHASH** now, QLIBSZHASH** previous) {
  if (!now || !*now) return;
  const unsigned long long hit = Figure(*now, kHitKey), need = Figure(*now, kNeedKey);
  current["success"] = true;
  current["data_size"] = 1;
  // Without an earlier reading of the same counters (a first listing, a damaged section, or
  // counters that started again when the cache was made anew or the driver reloaded) the
  // figures since then are the new ones themselves, not a wrap past 2^64.
  unsigned long long hitBefore = 0, needBefore = 0;
  if (!previous || !*previous || !IsEarlierReading(*previous, hit, need, hitBefore, needBefore))
    hitBefore = needBefore = 0;
  current["io_hit"] = Json::UInt64(hit - hitBefore);
  current["io_need_acceleration"] = Json::UInt64(need - needBefore);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
