// zelowebapi's drive requests on the demo NAS, run as the program it is: the drives of each kind
// of place with their facts, the switched-off ports, and refused requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/run_tool.h"
#include "zelo/sim_bays.h"

namespace {

// Sends drive requests to a unit that SetUp has extended with an expansion unit and cache slots,
// and checks the JSON answers field by field. Tests that need a switched-off port set it through
// the simulator first and then ask for the listing. Tests of refused requests take a snapshot of
// the unit before the bad values and compare it afterwards, or check for error code 101 alone.
class DiskRequests : public zelo::test::DemoRequests {
 protected:
  DiskRequests() : DemoRequests("ZELO.Storage.CGI.Disk") {}
  void SetUp() override {
    DemoRequests::SetUp();
    if (IsSkipped()) return;
    std::string out;
    ASSERT_EQ(zelo::test::RunTool(zelo::test::ToolPath("zelosimctl"), {"add-drive-places"}, out), 0);
  }
};

}  // namespace

TEST_F(DiskRequests, EachKindOfPlaceWithItsFacts) {
  struct Case {
    const char* drive;
    const char* name;
    const char* location;
    const char* testing;
    unsigned schedules;
  };
  // One bay, one expansion unit drive and two cache slots. A test is running on sdb alone among
  // these four, so it is the one row with smart_testing.
  for (const Case& c : {Case{"sdb", "Drive 2", "Main", "smart_testing", 1}, Case{"sdy", "Drive 1 (ZX1200-1)", "Main", "none", 1},
                        Case{"nvme0n1", "Cache device 1", "Native M.2", "none", 1},
                        Case{"nvme1n1", "Cache device 2-1", "ZELO-M2P2-2", "none", 1}}) {
    const Json::Value answer = Request("get", {std::string("disk=") + c.drive}, 0);
    ASSERT_TRUE(answer["success"].asBool()) << c.drive;
    const Json::Value& data = answer["data"];
    EXPECT_EQ(data["naming"]["name"], c.name);
    EXPECT_EQ(data["naming"]["disk_location"], c.location) << c.drive;
    EXPECT_EQ(data["testing"]["type"], c.testing) << c.drive;
    // The testing type is given twice in one answer, under testing and under cache, and the two
    // must agree.
    EXPECT_EQ(data["cache"]["testing_type"], c.testing) << c.drive;
    EXPECT_EQ(data["schedules"].size(), c.schedules) << c.drive;
  }
  const Json::Value adv = Request("get", {"disk=sdy", "test_type=\"adv\""}, 0)["data"];
  ASSERT_EQ(adv["schedules"].size(), 1u);
  EXPECT_EQ(adv["schedules"][0]["next_trigger_time"], "2027-01-01 01:00");
  // A drive with no schedule of the asked type is a normal answer with scheduled false, not an
  // error.
  EXPECT_FALSE(Request("get", {"disk=sda", "test_type=\"adv\""}, 0)["data"]["scheduled"].asBool());
  EXPECT_EQ(Request("get", {"disk=sdb"}, 0)["data"]["smart"]["smart_progress"], "40%");
}

TEST_F(DiskRequests, DisabledPortsWithTheirDrive) {
  EXPECT_EQ(Request("disabled_ports", {}, 0)["data"]["total"], 0);
  // Port 8 holds sdh and port 12 has no drive to name. The first is therefore listed under its
  // drive's id and the second as "disabled-" plus the port number.
  ASSERT_TRUE(zelo::sim::SwitchPortOff(1, 8));
  ASSERT_TRUE(zelo::sim::SwitchPortOff(1, 12));
  const Json::Value data = Request("disabled_ports", {}, 0)["data"];
  ASSERT_EQ(data["total"], 2);
  // The entries do not follow port numbers, or 8 would precede 12. The order seen here agrees with
  // sorting by id, "disabled-12" before "sdh".
  EXPECT_EQ(data["ports"][0]["id"], "disabled-12");
  EXPECT_EQ(data["ports"][1]["id"], "sdh");
  EXPECT_EQ(data["ports"][1]["name"], "Drive 8");
}

TEST_F(DiskRequests, HostileValuesAreRefused) {
  const Json::Value before = nas.UnitState();
  // These mix wrong JSON types, a path, an empty and a 40-character name, and sdq, which is well
  // formed but names no drive of this unit.
  for (const std::string& value : std::vector<std::string>{"disk=\"../../etc\"", "disk=5", "disk=[\"sda\"]", "disk=\"sdq\"", "disk=\"\"",
                                   "disk=\"" + std::string(40, 'a') + "\"", "disk={\"a\":1}"}) {
    const Json::Value answer = Request("get", {value}, 1);
    EXPECT_FALSE(answer["success"].asBool()) << value;
    EXPECT_EQ(answer["error"]["code"], 101) << value;
  }
  // The drive is a good one here, so the refusal can only come from test_type. An explicit null is
  // refused too and does not count as leaving the key out.
  for (const char* type : {"test_type=\"both\"", "test_type=1", "test_type=null"}) {
    EXPECT_EQ(Request("get", {"disk=sda", type}, 1)["error"]["code"], 101) << type;
  }
  // Without a disk there is no default drive to fall back on.
  EXPECT_EQ(Request("get", {}, 1)["error"]["code"], 101);
  EXPECT_EQ(nas.UnitState(), before);
}

TEST_F(DiskRequests, ADrivesLogLinesAndTheirKeywordSearch) {
  const Json::Value all = Request("log", {"disk=sdb"}, 0)["data"];
  ASSERT_EQ(all["total"], 3);
  EXPECT_EQ(all["lines"][0]["text"], "Drive sdb has 12 bad sectors");
  EXPECT_EQ(all["lines"][1]["text"], "Locator lights switched (count and drives): 3 sda sdb and sdc");
  // The event of the line found, temp_high, does not contain the keyword, so the match must come
  // from another part of the entry.
  const Json::Value hot = Request("log", {"disk=sdb", "keyword=\"HOT\""}, 0)["data"];
  ASSERT_EQ(hot["total"], 1);
  EXPECT_EQ(hot["lines"][0]["event"], "temp_high");
  // The locator line above has sda in its text, yet sda's own log is empty: being mentioned in a
  // line's text is not enough to be given that line.
  EXPECT_EQ(Request("log", {"disk=sda"}, 0)["data"]["total"], 0);
  // An empty keyword is an error and does not mean "no filter"; leaving the key out is the way to
  // get every line.
  for (const char* keyword : {"keyword=\"\"", "keyword=7", "keyword=[\"a\"]"}) {
    EXPECT_EQ(Request("log", {"disk=sdb", keyword}, 1)["error"]["code"], 101) << keyword;
  }
}

TEST_F(DiskRequests, TheDriveListAndTheShortListings) {
  ASSERT_TRUE(zelo::sim::SwitchPortOff(1, 8));
  const Json::Value list = Request("list", {}, 0)["data"];
  // The bays (bay 8 as its placeholder, last), expansion unit 1 with two drives, two cache slots.
  std::vector<std::string> ids;
  for (const Json::Value& drive : list["disks"]) ids.push_back(drive["id"].asString());
  // Eight bay drives, sda to sdg and sdi, then two in the expansion unit, two cache devices and
  // the placeholder sdh make 13.
  ASSERT_EQ(list["total"], 13) << ::testing::PrintToString(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"sda", "sdb", "sdc", "sdd", "sde", "sdf", "sdg", "sdi", "sdy", "sdz",
                                           "nvme0n1", "nvme1n1", "sdh"}));
  // The fixed indexes below rest on the order just checked: 12 is sdh, 1 is sdb and 10 is nvme0n1.
  EXPECT_EQ(list["disks"][12]["port_status"], "disabled");
  EXPECT_EQ(list["disks"][1]["testing_type"], "smart_testing");
  EXPECT_EQ(list["disks"][1]["summary_status_category"], "testing");
  EXPECT_EQ(list["disks"][10]["portType"], "cache");
  const Json::Value cache = Request("cache_ports", {}, 0)["data"];
  ASSERT_EQ(cache["total"], 2);
  EXPECT_EQ(cache["disks"][1]["id"], "nvme1n1");
  const Json::Value esata = Request("esata", {}, 0)["data"];
  EXPECT_EQ(esata["total"], 0);
  // An empty listing must still be an array, because a null value would also have no elements and
  // a caller expects a list.
  EXPECT_TRUE(esata["disks"].isArray());
}

// A misspelt key is refused, never ignored: ignored, "test_typ" read as every test type and
// "keywords" as no search at all.
TEST_F(DiskRequests, UnknownKeysAreRefused) {
  const Json::Value before = nas.UnitState();
  struct Case {
    const char* method;
    std::vector<std::string> args;
  };
  // The accepted keys differ by method: disk is fine for get and log but unknown to esata.
  const Case cases[] = {
      {"get", {"disk=sda", "test_typ=\"smart\""}}, {"log", {"disk=sdb", "keywords=\"hot\""}},
      {"list", {"all=true"}},                      {"esata", {"disk=sda"}},
      {"cache_ports", {"type=1"}},                 {"disabled_ports", {"location=8"}},
  };
  for (const Case& c : cases) {
    const Json::Value answer = Request(c.method, c.args, 1);
    EXPECT_EQ(answer["error"]["code"], 101) << c.method;
    // Code 101 also covers bad values, so the message is what proves that the key was the reason.
    EXPECT_NE(answer["error"]["message"].asString().find("unknown parameter"), std::string::npos) << c.method;
  }
  EXPECT_EQ(nas.UnitState(), before);
}
