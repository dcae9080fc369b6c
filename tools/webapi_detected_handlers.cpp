/*
 * Answers the requests for detected pools by looking up "API/method" in a fixed table and
 * returning the function that serves it. List and scan give the same reply, except that scan
 * searches the drives first. Assemble and remove turn pool_id into a pool, refuse one that is
 * already being assembled, and only then act on it. A handler that returns false has put the error
 * into the same data value that would have carried the reply.
 */
#include "webapi_detected_handlers.h"

#include <map>

#include "detected_pool/detected_pool.h"
#include "util/request_value.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::DetectedPool;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;

constexpr const char* kIdPrefix = "detected_";
// The largest number let through is 999999999, below the 2147483647 an int holds.
constexpr size_t kMaxIdDigits = 9;

void ListInto(Json::Value& data) {
  data["pools"] = DetectedPool::DumpAll();
  data["total"] = data["pools"].size();
}

// "detected_<n>": the prefix, then 1 to 9 digits without a leading zero.
bool PoolNumber(const Json::Value& params, int& number, Json::Value& error) {
  // A missing id and one that is not a string both become empty text, which fails the prefix test;
  // the message still tells them apart.
  const Json::Value* id = RequestMember(params, "pool_id");
  const std::string text = id && id->isString() ? id->asString() : "";
  // Searching backwards from position 0 matches only at the start: "detected_12" leaves "12",
  // while "xdetected_1" leaves nothing and is refused.
  const std::string digits = text.rfind(kIdPrefix, 0) == 0 ? text.substr(std::char_traits<char>::length(kIdPrefix)) : "";
  // Nine digits at most always fit an int, so stoi cannot throw.
  const bool plain = !digits.empty() && digits.size() <= kMaxIdDigits && digits[0] != '0' &&
                     digits.find_first_not_of("0123456789") == std::string::npos;
  if (!plain)
    return Invalid(error, "pool_id must be the id of a detected pool (\"detected_1\"): " +
                              (id ? RequestText(*id) : std::string("missing")));
  number = std::stoi(digits);
  return true;
}

// The pool of the request's id, as the last scan found it.
bool FindPool(const Json::Value& params, DetectedPool& pool, Json::Value& error) {
  int number = 0;
  if (!PoolNumber(params, number, error)) return false;
  pool = DetectedPool(number);
  // Any number can be constructed, so whether the pool exists is known only from this check.
  if (!pool.IsValid()) return Invalid(error, "no detected pool " + std::string(kIdPrefix) + std::to_string(number));
  return true;
}

bool DetectedList(const Json::Value&, Json::Value& data) {
  ListInto(data);
  return true;
}

bool DetectedScan(const Json::Value&, Json::Value& data) {
  if (DetectedPool::DoScanDetectedPools() < 0)
    return HandlerError(data, kErrorTaskFailed, "the drives could not be scanned; see the system log");
  ListInto(data);
  return true;
}

bool DetectedAssemble(const Json::Value& params, Json::Value& data) {
  DetectedPool pool;
  if (!FindPool(params, pool, data)) return false;
  if (pool.IsAssembling()) return Invalid(data, pool.GetDetectedPoolIDStr() + " is being assembled already");
  if (!pool.Assemble())
    return HandlerError(data, kErrorTaskFailed, pool.GetDetectedPoolIDStr() + " was not assembled; see the system log");
  data["pool_id"] = pool.GetDetectedPoolIDStr();
  return true;
}

bool DetectedRemove(const Json::Value& params, Json::Value& data) {
  DetectedPool pool;
  if (!FindPool(params, pool, data)) return false;
  // Must come before Remove, which would otherwise wipe drives while the pool on them is being put
  // together.
  if (pool.IsAssembling()) return Invalid(data, pool.GetDetectedPoolIDStr() + " is being assembled: it is not wiped");
  if (!pool.Remove())
    return HandlerError(data, kErrorTaskFailed,
                        pool.GetDetectedPoolIDStr() + " was not wiped from all its drives; see the system log");
  data["pool_id"] = pool.GetDetectedPoolIDStr();
  return true;
}

}  // namespace

Handler FindDetectedHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.DetectedPool/list", DetectedList},
      {"ZELO.Storage.CGI.DetectedPool/scan", DetectedScan},
      {"ZELO.Storage.CGI.DetectedPool/assemble", DetectedAssemble},
      {"ZELO.Storage.CGI.DetectedPool/remove", DetectedRemove},
  };
  // Uses find, since indexing the map would need it to be mutable and would add unknown keys.
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
