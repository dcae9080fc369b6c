// zelowebapi's volume listing on the demo NAS, run as the program it is: every volume is
// listed with its facts, one is found by id or mount path, and refused requests answer an
// error with the unit unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"

namespace {

// Asks for volumes through the list and get methods and checks the JSON answers. The list answer
// serves as the reference: get, by mount path or by id, must return an entry equal to the listed
// one. Request's last argument is 0 where data is expected and 1 where an error is. Errors split
// by code: 101 for parameters that are refused, 100 when the platform itself fails.
class VolumeRequests : public zelo::test::DemoRequests {
 protected:
  VolumeRequests() : DemoRequests("ZELO.Storage.CGI.Volume") {}
};

}  // namespace

TEST_F(VolumeRequests, ListAndGetGiveTheVolumesWithTheirFacts) {
  const Json::Value list = Request("list", {}, 0);
  ASSERT_TRUE(list["success"].asBool());
  const Json::Value& volumes = list["data"]["volumes"];
  ASSERT_EQ(list["data"]["total"].asUInt(), volumes.size());
  ASSERT_GE(volumes.size(), 1u);
  const Json::Value& first = volumes[0];
  EXPECT_EQ(first["vol_path"], "/volume1");
  EXPECT_TRUE(first["fs_type"].isString());
  // The size is text here, so a reader must parse it and not take it as a JSON number.
  EXPECT_TRUE(first["size"]["total"].isString());

  const Json::Value byPath = Request("get", {"vol_path=/volume1"}, 0);
  ASSERT_TRUE(byPath["success"].asBool());
  EXPECT_EQ(byPath["data"]["volume"], first);
  const Json::Value byId = Request("get", {"id=volume_1"}, 0);
  ASSERT_TRUE(byId["success"].asBool());
  EXPECT_EQ(byId["data"]["volume"], first);
  EXPECT_TRUE(nas.Events("exec").empty()) << "listing runs no program";
}

TEST_F(VolumeRequests, RefusedRequestsAnswerAClearError) {
  const Json::Value before = nas.UnitState();
  struct Case {
    std::vector<std::string> params;
    const char* message;
  };
  // Bare 7 reads as a JSON number and ["volume_1"] as a list, so both fail as the wrong kind; an
  // empty text and one of 200 characters get that same message. The last two are well-formed texts
  // that match no volume.
  const std::vector<Case> cases = {
      {{}, "name the volume by exactly one of id and vol_path"},
      {{"id=volume_1", "vol_path=/volume1"}, "name the volume by exactly one of id and vol_path"},
      {{"vol_path=7"}, "vol_path must be a text"},
      {{"id=[\"volume_1\"]"}, "id must be a text"},
      {{"vol_path="}, "vol_path must be a text"},
      {{"vol_path=" + std::string(200, 'v')}, "vol_path must be a text"},
      {{"vol_path=/volume9"}, "no such volume: /volume9"},
      {{"id=reuse_1"}, "no such volume: reuse_1"},  // a pool's id
  };
  for (const Case& c : cases) {
    const Json::Value answer = Request("get", c.params, 1);
    EXPECT_FALSE(answer["success"].asBool());
    EXPECT_EQ(answer["error"]["code"].asInt(), 101);
    EXPECT_NE(answer["error"]["message"].asString().find(c.message), std::string::npos)
        << answer["error"]["message"].asString();
  }
  EXPECT_EQ(nas.UnitState(), before);
}

TEST_F(VolumeRequests, ListThePlatformCannotGiveIsAnError) {
  // The failure must reach the caller as an error, not as a list with no volumes.
  nas.FailEvery("ZELOSpaceInfoEnum", 0x0500);
  const Json::Value answer = Request("list", {}, 1);
  EXPECT_FALSE(answer["success"].asBool());
  EXPECT_EQ(answer["error"]["code"].asInt(), 100);
}
