// The statistics service and its client: a real zelostatd answers over its socket from what
// the world keeps of the caches; the client refuses other hosts and tells a missing service.
#include <gtest/gtest.h>

#include "support/sim_nas.h"
#include "support/stat_service.h"
#include "zelo/qlibc.h"
#include "zelo/transmitor.h"

using zelo::test::SimNas;
using zelo::test::StatService;

namespace {

// Runs requests through the client to a live service and reads the replies back as JSON.
// BriefHistory builds the request for one cache, with its uuid as the single entry of the name
// list. Each exchange is a Transmit followed by GetDataJson, and the two report different things:
// Transmit tells whether the exchange worked, the success field of the reply whether the request
// was answered.
Json::Value BriefHistory(const std::string& uuid) {
  Json::Value request;
  request["request"] = "brief_hist";
  request["dev_type"] = "FlashCache";
  request["name"].append(uuid);
  return request;
}

TEST(StatService, AnswersTheKeptHistoryOfEachNamedCache) {
  SimNas nas;
  const zelo::test::BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  const zelo::test::BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  // Only Weekly gets a value, so the other periods show what is answered when nothing is kept.
  nas.Mutate([](Json::Value& w) { w["caches"][0]["history"]["Weekly"]["data_size"] = 9; });
  StatService service(nas);
  // Must hold before the client connects, as without a listener Transmit fails.
  ASSERT_TRUE(service.Listening());

  Transmitor client("localhost");
  ASSERT_EQ(client.Transmit(BriefHistory(cache.uuid)), 0);
  Json::Value reply;
  ASSERT_EQ(client.GetDataJson(reply), 0);
  EXPECT_EQ(reply["success"], true);
  const Json::Value& periods = reply["data"]["FlashCache"];
  // All six periods are present even though the world keeps data for one.
  EXPECT_EQ(periods.size(), 6u);
  EXPECT_EQ(periods["Weekly"][cache.uuid]["data_size"], 9);
  EXPECT_EQ(periods["Weekly"][cache.uuid]["success"], true);
  EXPECT_EQ(periods["Daily"][cache.uuid]["data_size"], 0);  // nothing kept
  ASSERT_EQ(client.Transmit(BriefHistory("no-such-cache")), 0);
  ASSERT_EQ(client.GetDataJson(reply), 0);
  // An unknown cache does not fail the request. Its entry is simply absent from the period.
  EXPECT_FALSE(reply["data"]["FlashCache"]["Weekly"].isMember("no-such-cache"));

  Json::Value other;
  other["request"] = "detail_hist";
  // Transmit still returns 0 for a kind of request the service refuses. The refusal is found only
  // in the reply.
  ASSERT_EQ(client.Transmit(other), 0);
  ASSERT_EQ(client.GetDataJson(reply), 0);
  EXPECT_EQ(reply["success"], false);
}

TEST(StatService, TheClientTellsWhenThereIsNoService) {
  SimNas nas;
  Transmitor remote("nas2.example");
  EXPECT_EQ(remote.Transmit(BriefHistory("x")), -1);
  // The two failures differ by error code: a host that is not accepted is a bad parameter, a local
  // service that is not there is not found.
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  Transmitor local("localhost");
  EXPECT_EQ(local.Transmit(BriefHistory("x")), -1);  // no service listens
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  Json::Value reply;
  // The failed Transmit left no reply to read.
  EXPECT_EQ(local.GetDataJson(reply), -1);
}

}  // namespace
