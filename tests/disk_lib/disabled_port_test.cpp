// Switched-off ports as placeholder drives, and their merge into a drive array.
#include <gtest/gtest.h>
#include <unistd.h>

#include "disk_lib/disk_lib.h"
#include "disk_lib/drive_strings.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"
#include "zelo/json_ext.h"
#include "zelo/sim_bays.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using zelo::test::SimNas;

namespace {

// Each line of the table is a key of two numbers joined by a dash, then a value, as in 1-3=yes for
// internal bay 3.
const char* const kPortFile = "/tmp/port_disable_tab";

}  // namespace

TEST(DisabledPorts, APortWithAndWithoutADrive) {
  SimNas nas;
  zelo::test::WriteDriveStrings(nas);
  nas.AddDrives(3);  // sdc in bay 3
  // Bay 3 holds a drive and bay 5 is empty, so the placeholders differ in their id: sdc for the
  // one, disabled-5 for the other.
  ASSERT_TRUE(zelo::sim::SwitchPortOff(DISK_PORT_INTERNAL, 3));
  ASSERT_TRUE(zelo::sim::SwitchPortOff(DISK_PORT_INTERNAL, 5));
  EXPECT_EQ(nas.ReadFile(kPortFile), "1-3=yes\n1-5=yes\n");
  Json::Value out;
  // The result is the number of placeholders added to out, where each is keyed by its kind of port
  // and its number.
  ASSERT_EQ(Disk::GetDisabledPorts(out, VOL_LOCATION_INTERNAL), 2);
  // Although sdc sits in the bay, its placeholder has no model, serial or size; only the id still
  // points to the drive.
  EXPECT_EQ(out["internal3"], zelo::test::ParseJson(R"({"port_type_str": "internal", "id": "sdc", "port_status": "disabled",
    "used_by": "disabled", "port_type": 1, "overview_status": "disabled", "summary_status_category": "health",
    "summary_status_key": "disabled", "num_id": 3, "order": 3, "pciSlot": -1, "name": "Drive 3",
    "longName": "Drive 3", "container": {"str": "ZN-8", "order": 0, "supportPwrBtnDisable": false,
    "type": "internal"}, "model": "", "serial": "", "size_total": "-", "device": -1})"));
  EXPECT_EQ(out["internal5"]["id"], "disabled-5");
  EXPECT_EQ(out["internal5"]["name"], "Drive 5");
  // Switched back on, the port is no placeholder any more.
  ASSERT_TRUE(zelo::sim::SwitchPortOn(DISK_PORT_INTERNAL, 3));
  ASSERT_TRUE(zelo::sim::SwitchPortOn(DISK_PORT_INTERNAL, 5));
  Json::Value none;
  EXPECT_EQ(Disk::GetDisabledPorts(none, VOL_LOCATION_INTERNAL), 0);
  // With no port switched off, the output is left null and does not become an empty object.
  EXPECT_TRUE(none.isNull());
}

TEST(DisabledPorts, KeysAndLocations) {
  struct Case {
    const char* file;
    // An int and not the enum, because one row combines two locations as bits; it is cast for the
    // call.
    int location;
    int count;
    const char* member;
  };
  // The first number picks the kind of port and the second its number: 6-2 is eSATA port 2 and
  // counts only if the location includes eSATA. In the first of the lenient rows, 1-2-3 is read as
  // internal port 2 and 1-4=no counts too, which makes two. 1-3x is read as port 3, and 1--1 as
  // port -1. A key without two numbers, such as 3-, is passed over.
  const Case cases[] = {
      {"6-2=yes\n", VOL_LOCATION_INTERNAL, 0, nullptr},
      {"6-2=yes\n", VOL_LOCATION_ESATA, 1, "eSATA2"},
      {"6-2=yes\n", VOL_LOCATION_ESATA | VOL_LOCATION_INTERNAL, 1, "eSATA2"},
      {"abc=yes\n3-=yes\n", VOL_LOCATION_INTERNAL, 0, nullptr},
      {"3-1=yes\n", VOL_LOCATION_INTERNAL, 0, nullptr},  // an expansion unit's port
      {"99-1=yes\n", VOL_LOCATION_INTERNAL, 0, nullptr},
      {"", VOL_LOCATION_INTERNAL, 0, nullptr},
      // A key is read as far as its two numbers; the value is never looked at.
      {"1-2-3=yes\n1-4=no\n", VOL_LOCATION_INTERNAL, 2, "internal2"},
      {"1-3x=yes\n", VOL_LOCATION_INTERNAL, 1, "internal3"},
      {"1--1=yes\n", VOL_LOCATION_INTERNAL, 1, "internal-1"},
  };
  for (const Case& c : cases) {
    SimNas nas;
    nas.WriteFile(kPortFile, c.file);
    Json::Value out;
    EXPECT_EQ(Disk::GetDisabledPorts(out, static_cast<_tag_vol_location_>(c.location)), c.count) << c.file;
    // Rows that expect no placeholder name no member to look for.
    if (c.member) {
      EXPECT_TRUE(out.isMember(c.member)) << c.file;
    }
  }
  SimNas nas;
  nas.WriteFile(kPortFile, "6-2=yes\n");
  Json::Value out;
  ASSERT_EQ(Disk::GetDisabledPorts(out, VOL_LOCATION_ESATA), 1);
  // The member key is written without a dash, while the id and the name have one.
  EXPECT_EQ(out["eSATA2"]["id"], "eSATA-2");
  EXPECT_EQ(out["eSATA2"]["name"], "eSATA-2");
  EXPECT_EQ(out["eSATA2"]["container"]["str"], "eSATA");
}

// Any local user may write to /tmp: a link or another user's file there is no port table.
TEST(DisabledPorts, OnlyTheRootOwnedRegularFileCounts) {
  SimNas nas;
  nas.AddDrives(1);
  nas.WriteFile("/var/real_tab", "1-1=yes\n");
  // The target holds a valid line for a port, so the count of 0 can only come from the refusal to
  // follow the link.
  ASSERT_EQ(symlink(nas.Path("/var/real_tab").c_str(), nas.Path(kPortFile).c_str()), 0);
  Json::Value out;
  EXPECT_EQ(Disk::GetDisabledPorts(out, VOL_LOCATION_INTERNAL), 0);
  EXPECT_TRUE(nas.LogContains("ignoring [/tmp/port_disable_tab]"));
  // The link has to go first, so that a regular file can take its place under the same name.
  ASSERT_EQ(unlink(nas.Path(kPortFile).c_str()), 0);
  nas.WriteFile(kPortFile, "1-1=yes\n");
  // Only root may give a file to another user, so the ownership step is left out in other runs.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(nas.Path(kPortFile).c_str(), 4321, 4321), 0);
    EXPECT_EQ(Disk::GetDisabledPorts(out, VOL_LOCATION_INTERNAL), 0);
    // Given back to root, as the check below expects the same file to count.
    ASSERT_EQ(chown(nas.Path(kPortFile).c_str(), 0, 0), 0);
  }
  EXPECT_EQ(Disk::GetDisabledPorts(out, VOL_LOCATION_INTERNAL), 1);
  // The fault is set for call number 1, so the earlier reads must no longer be counted.
  zelo::sim::ResetCallCounts();
  nas.FailCall("QLIBCFileGetKeys", 1, 0x0500);
  // A failed read answers -1, unlike an ignored file, which answers 0 as if no port were off.
  EXPECT_EQ(Disk::GetDisabledPorts(out, VOL_LOCATION_INTERNAL), -1);
  EXPECT_TRUE(nas.LogContains("Failed to get keys, zelo_err = 0x500"));
}

TEST(DisabledPorts, MergeDropsDisabledBaysAndAppendsThePlaceholders) {
  SimNas nas;
  Disk disk(false, false);
  // Only the drive whose num_id is the integer 2 will leave. The text "2", the bare 7 and the
  // object without a number match no port and have to survive.
  Json::Value drives = zelo::test::ParseJson(R"([{"num_id": 1}, {"num_id": 2}, {"num_id": 3}, {"num_id": -1}, {"num_id": "2"}, 7,
    {"name": "no id"}])");
  // The entry that is no object and the one whose number is text are skipped, so bay 3 keeps its
  // drive and no placeholder for 7 appears.
  Json::Value ports = zelo::test::ParseJson(R"({"internal2": {"num_id": 2, "id": "p2"}, "internal10": {"num_id": 10, "id": "p10"},
    "eSATA2": {"num_id": 2, "id": "e2"}, "internal3": "not an object", "internal7": {"num_id": "7"},
    "internal-1": {"num_id": -1, "id": "p-1"}})");
  // Placeholders are appended in the order of their keys as text, not by number: eSATA2,
  // internal-1, internal10, internal2. That is why 10 comes before 2 in the expected array.
  disk.loadDisabledDisks(ports, drives);
  // Every placeholder with an integer number joins, -1 as well; no drive leaves for it.
  EXPECT_EQ(drives, zelo::test::ParseJson(R"([{"num_id": 1}, {"num_id": 3}, {"num_id": -1}, {"num_id": "2"}, 7, {"name": "no id"},
    {"num_id": 2, "id": "e2"}, {"num_id": -1, "id": "p-1"}, {"num_id": 10, "id": "p10"}, {"num_id": 2, "id": "p2"}])"));
  // Values of the wrong kind merge to nothing rather than throw.
  Json::Value text = "drives";
  // Neither argument has the right kind here, and the drive list itself is replaced by null.
  disk.loadDisabledDisks(Json::Value("ports"), text);
  EXPECT_TRUE(text.isNull());
  Json::Value kept = zelo::test::ParseJson(R"([{"num_id": 2}])");
  // An empty array in place of the port object changes nothing in a proper drive list: bay 2
  // stays.
  disk.loadDisabledDisks(Json::Value(Json::arrayValue), kept);
  EXPECT_EQ(kept, zelo::test::ParseJson(R"([{"num_id": 2}])"));
}
