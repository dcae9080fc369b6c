// zelowebapi's SSD-cache requests on the demo NAS, run as the program it is, with the
// statistics service running: the cache list with a present and a missing cache, and the size
// check of a cache being created or pinned, each hostile value refused with the unit unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/stat_service.h"

namespace {

// Checks the cache listing and the size check against a volume whose size and metadata size SetUp
// fixes, so that the expected bounds are constants. The listing needs the statistics service
// running for its hit rates and is asked again after the cache's drives are pulled. A size check
// can end in three ways: the size fits, it is answered with fits false and a reason, or the
// request is refused with an error. Refused requests must leave the unit as it was.
constexpr unsigned long long kGiB = 1ULL << 30;

class CacheRequests : public zelo::test::DemoRequests {
 protected:
  CacheRequests() : DemoRequests("ZELO.Storage.CGI.Flashcache") {}
  void SetUp() override {
    DemoRequests::SetUp();
    if (IsSkipped()) return;
    // Started after the base SetUp, which may skip the test, and checked to be listening before
    // any request asks for hit rates.
    service = std::make_unique<zelo::test::StatService>(nas);
    ASSERT_TRUE(service->Listening());
    // volume 1 of the demo: a Btrfs file system of 1000 GiB, 4 GiB of metadata
    nas.Mutate([](Json::Value& w) {
      for (Json::Value& v : w["volumes"]) {
        if (v["path"] != "/volume1") continue;
        // 1000 GiB is 1,073,741,824,000 bytes, far past 32 bits, so the value is stored explicitly
        // as a 64-bit number.
        v["size"] = Json::UInt64(1000 * kGiB);
        v["metadata_size"] = Json::UInt64(4 * kGiB);
        Json::Value conf;
        // The added entry carries the volume's own device, which ties it to /volume1.
        conf["device"] = v["device"];
        w["volume_confs"].append(conf);
      }
    });
  }
  // A pointer because the service can only be created once SetUp runs. As a member of the derived
  // class it is destroyed before the base's members.
  std::unique_ptr<zelo::test::StatService> service;
};

TEST_F(CacheRequests, ListGivesThePresentCacheWithHitRatesThenTheMissingOne) {
  Json::Value list = Request("list", {}, 0);
  ASSERT_TRUE(list["success"].asBool()) << list;
  ASSERT_EQ(list["data"]["total"], 1);
  // Refers into list, so it must not be used once list is assigned again below.
  const Json::Value& present = list["data"]["caches"][0];
  EXPECT_EQ(present["SSDPath"], "/dev/md4");
  EXPECT_EQ(present["path"], "/volume1");
  EXPECT_EQ(present["is_missing"], false);
  EXPECT_EQ(present["hit_rates"]["Current"]["success"], true);
  EXPECT_EQ(present["hit_rates"]["Daily"]["data_size"], 1440);  // from the statistics service

  // With both drives gone the cache stays in the list: the total is still 1 and the entry is
  // marked as missing.
  nas.PullDrive("sdg");
  nas.PullDrive("sdh");
  list = Request("list", {}, 0);
  ASSERT_EQ(list["data"]["total"], 1);
  const Json::Value& missing = list["data"]["caches"][0];
  EXPECT_EQ(missing["is_missing"], true);
  EXPECT_EQ(missing["SSDPath"], "/dev/md4");
  EXPECT_EQ(missing["can_do"]["delete"], true);
  // The service is still running, but a missing cache has no current hit rate to give.
  EXPECT_EQ(missing["hit_rates"]["Current"]["success"], false);
}

TEST_F(CacheRequests, CheckSizeAnswersTheBoundsOfTheCache) {
  // 10737418240 bytes are 10 GiB, more than the 4 GiB of metadata but less than the 20 GiB lower
  // bound. The request therefore succeeds and answers fits false with a warning.
  Json::Value answer = Request(
      "check_size", {"volume_path=/volume1", "operation=create", "pin_metadata=true", "size_byte=10737418240"}, 0);
  ASSERT_TRUE(answer["success"].asBool()) << answer;
  EXPECT_EQ(answer["data"]["fits"], false);
  EXPECT_EQ(answer["data"]["failure_reasons"][0], "warning_volume_size");
  EXPECT_EQ(answer["data"]["lower_bound_size_byte"].asUInt64(), 20 * kGiB);

  // The same 10 GiB fit once the metadata is not pinned, so it was the pinning that raised the
  // bound.
  answer = Request("check_size",
                   {"volume_path=/volume1", "operation=create", "pin_metadata=false", "size_byte=10737418240"}, 0);
  EXPECT_EQ(answer["data"]["fits"], true);

  // 4096 bytes cannot hold 4 GiB of metadata, and this is an error, not a warning.
  answer = Request("check_size", {"volume_path=/volume1", "operation=create", "pin_metadata=true", "size_byte=4096"}, 1);
  EXPECT_EQ(answer["error"]["code"], 117);  // too small to hold the metadata

  // The setting operation concerns an existing cache and so carries no size_byte.
  answer = Request("check_size", {"volume_path=/volume1", "operation=setting", "pin_metadata=true"}, 0);
  ASSERT_TRUE(answer["success"].asBool()) << answer;
  EXPECT_EQ(answer["data"]["failure_reasons"][0], "warning_advisor_recheck");

  // 8 PiB: far beyond the demo's two 480 GB SSDs
  answer = Request("check_size",
                   {"volume_path=/volume1", "operation=create", "pin_metadata=false", "size_byte=9007199254740992"}, 0);
  ASSERT_TRUE(answer["success"].asBool()) << answer;
  // Too large a size is a well-formed question with a negative answer, unlike the size too small
  // for pinning, which was refused.
  EXPECT_EQ(answer["data"]["fits"], false);
  EXPECT_EQ(answer["data"]["failure_reasons"][0], "warning_ssd_space_size");
}

TEST_F(CacheRequests, ListRefusesKeysItDoesNotKnow) {
  const Json::Value before = nas.UnitState();
  const Json::Value answer = Request("list", {"limit=5"}, 1);
  EXPECT_FALSE(answer["success"].asBool());
  EXPECT_EQ(answer["error"]["code"].asInt(), 101);
  // The message has to name the offending key, so that a caller can find the misspelling.
  EXPECT_NE(answer["error"]["message"].asString().find("unknown parameter: limit"), std::string::npos) << answer;
  EXPECT_EQ(nas.UnitState(), before);
}

TEST_F(CacheRequests, HostileSizeChecksAreRefused) {
  const Json::Value before = nas.UnitState();
  struct Case {
    std::vector<std::string> params;
    // Only a part of the expected message: it is searched for within the answer's text.
    const char* message;
  };
  const std::vector<std::string> good = {"operation=create", "pin_metadata=true"};
  // Copies good on each call, so one case's extra parameters do not reach the next. Cases that
  // test operation or pin_metadata spell out the whole list, since here a good value would be sent
  // beside the bad one.
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> params = good;
    params.insert(params.end(), extra.begin(), extra.end());
    return params;
  };
  // Each case has one thing wrong, so the message shows which check refused it. The ending "none"
  // marks a value that was left out. A quoted "10" is text and not a number, and the 23-digit size
  // exceeds the 64-bit maximum of 18446744073709551615, so it must be refused, not wrapped. A size
  // is required for create and forbidden for setting.
  const std::vector<Case> cases = {
      {with({"size_byte=1"}), "volume_path is required"},
      {with({"volume_path=/volume9", "size_byte=1"}), "no such volume: /volume9"},
      {with({"volume_path=volume_1", "size_byte=1"}), "volume must be a volume mount path"},
      {with({"volume_path=/volume1/../etc", "size_byte=1"}), "volume must be a volume mount path"},
      {with({"volume_path=[\"/volume1\"]", "size_byte=1"}), "volume must be a volume mount path"},
      {with({"volume_path=/volume1"}), "size_byte must be a whole number of bytes from 1: none"},
      {with({"volume_path=/volume1", "size_byte=0"}), "size_byte must be a whole number of bytes from 1"},
      {with({"volume_path=/volume1", "size_byte=-5"}), "size_byte must be a whole number of bytes from 1"},
      {with({"volume_path=/volume1", "size_byte=1.5"}), "size_byte must be a whole number of bytes from 1"},
      {with({"volume_path=/volume1", "size_byte=\"10\""}), "size_byte must be a whole number of bytes from 1"},
      {with({"volume_path=/volume1", "size_byte=99999999999999999999999"}), "size_byte must be a whole number"},
      {with({"volume_path=/volume1", "size_byte=1", "pin=true"}), "unknown parameter: pin"},
      {{"volume_path=/volume1", "operation=delete", "pin_metadata=true"}, "operation must be create or setting"},
      {{"volume_path=/volume1", "pin_metadata=true"}, "operation must be create or setting: none"},
      {{"volume_path=/volume1", "operation=setting", "pin_metadata=yes"}, "pin_metadata must be true or false"},
      {{"volume_path=/volume1", "operation=setting", "pin_metadata=true", "size_byte=5"},
       "size_byte belongs to a cache being created"},
  };
  for (const Case& c : cases) {
    const Json::Value answer = Request("check_size", c.params, 1);
    EXPECT_FALSE(answer["success"].asBool());
    EXPECT_EQ(answer["error"]["code"].asInt(), 101);
    // The last parameter labels a failure, so every case needs at least one: back() on an empty
    // vector is undefined.
    EXPECT_NE(answer["error"]["message"].asString().find(c.message), std::string::npos)
        << answer["error"]["message"].asString() << " for " << c.params.back();
  }
  EXPECT_EQ(nas.UnitState(), before);
}

}  // namespace
