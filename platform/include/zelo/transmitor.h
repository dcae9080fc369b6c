#pragma once
// Transmitor: the client of the unit's local statistics service, which keeps sampled counters
// of every SSD cache.
//
// Choices of the stand-in:
// - The service is a real process, zelostatd (platform/tools/), listening on the Unix stream
//   socket kStatServiceSocket (a system path, resolved through the root). A request is one JSON
//   text that the client ends by shutting its side down; the reply is one JSON text that the
//   service ends by closing the connection.
// - The request {"request": "brief_hist", "dev_type": "FlashCache", "name": [SSD UUID, ...]}
//   is answered {"success": true, "data": {"FlashCache": {PERIOD: {SSD UUID: ENTRY}}}} for the
//   six periods "Minutely", "Daily", "Weekly", "Monthly", "HalfYearly", "Yearly". ENTRY is
//   what the service keeps of the cache for that period, world cache "history"[PERIOD]: its
//   members as kept, "success" true unless kept otherwise; a period it keeps nothing of is
//   {"success": true, "data_size": 0} with every counter 0. A name of no cache is left out.
//   Any other request is answered {"success": false}. World "decisions"."brief_hist", when
//   set, is the reply the service gives instead, verbatim.
#include <json/json.h>

#include <string>

namespace zelo {
inline constexpr const char kStatServiceSocket[] = "/run/zelostatd/zelostatd.sock";
}  // namespace zelo

class Transmitor {
 public:
  // host: the unit the service runs on; only the local one ("localhost" or "127.0.0.1") is
  // served.
  explicit Transmitor(const char* host);
  ~Transmitor() = default;
  Transmitor(const Transmitor&) = delete;
  Transmitor& operator=(const Transmitor&) = delete;

  // Bounds every later Transmit to that many milliseconds for the whole exchange (connect,
  // send, reply). 0, the default, waits as long as the service takes.
  void SetTimeout(int milliseconds);
  // Sends request and reads the whole reply. 0, or -1: 0x0D00 another host, 0x1400 no service
  // listens, 0x2E00 the service did not answer within the bound, 0x0500 a broken exchange.
  int Transmit(const Json::Value& request);
  // The reply of the last successful Transmit. 0, or -1 when there is none or it is no JSON.
  int GetDataJson(Json::Value& reply) const;

 private:
  std::string host_;
  int timeoutMs_ = 0;
  bool answered_ = false;
  std::string reply_;
};
