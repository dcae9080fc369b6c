// Stand-in calls of the drive page: the eSATA and USB enumeration in two calls, drive lists
// filtered and pushed, and the summary status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/disk_report.h"

using zelo::test::DriveSpec;
using zelo::test::SimNas;

namespace {

// Adds drives on chosen kinds of port and checks three things the drive page relies on: device
// names packed into one caller-supplied buffer, drive lists that are filtered and extended in
// place, and the single status picked from several competing ones. AddOnPort places a named drive
// in slot 1 of a port kind, so that drives on different ports can exist beside the ordinary ones.
// The enumeration must be asked for its size first and then called again with a buffer of at least
// that size.
std::string AddOnPort(SimNas& nas, const char* name, int port) {
  DriveSpec spec;
  spec.name = name;
  spec.port = port;
  spec.slot = 1;
  return nas.AddDrive(spec);
}

}  // namespace

TEST(SimDrivePage, UsbAndEsataEnumerationSizedThenFilled) {
  SimNas nas;
  nas.AddDrive();
  AddOnPort(nas, "sdq", DISK_PORT_ESATA);
  AddOnPort(nas, "sdu", DISK_PORT_USB);
  int needed = 0;
  // A null buffer with size 0 asks only for the count and the bytes needed. The drive from
  // AddDrive is in neither class, so two remain.
  ASSERT_EQ(ZELOUSBDevEnum(ZELO_DEV_CLASS_ESATA | ZELO_DEV_CLASS_USB_DISK, nullptr, 0, &needed), 2);
  // One pointer per name plus the names with their terminators: "sdq" and "sdu" take 4 bytes each,
  // which makes 24 bytes where pointers are 8 bytes wide.
  EXPECT_EQ(needed, static_cast<int>(2 * sizeof(char*) + 8));
  std::vector<char> buffer(static_cast<size_t>(needed));
  int used = 0;
  ASSERT_EQ(ZELOUSBDevEnum(ZELO_DEV_CLASS_ESATA, buffer.data(), needed, &used), 1);
  // The pointer table sits at the start of the buffer and the text shares the same block, so the
  // names last only as long as the buffer.
  EXPECT_STREQ(reinterpret_cast<char**>(buffer.data())[0], "sdq");
  // A buffer too small for what is there now is refused whole, with the size now needed.
  std::vector<char> small(sizeof(char*) + 2, 'x');
  EXPECT_EQ(ZELOUSBDevEnum(ZELO_DEV_CLASS_ESATA, small.data(), static_cast<int>(small.size()), &used), -1);
  EXPECT_EQ(used, static_cast<int>(sizeof(char*) + 4));
  // The filler is untouched, so not even part of the pointer table was written.
  EXPECT_EQ(small[0], 'x');
  // A null buffer with a size other than 0 is refused and not taken as a size query.
  EXPECT_EQ(ZELOUSBDevEnum(ZELO_DEV_CLASS_ESATA, nullptr, 8, &used), -1);
}

TEST(SimDrivePage, DriveListsFilteredAndPushed) {
  SimNas nas;
  nas.AddDrives(2);
  const std::string module = AddOnPort(nas, "sdr", DISK_PORT_INTERNAL);
  // Index 2 is sdr, added after the first two drives. The flag is what makes the filter below take
  // it out.
  nas.Mutate([&](Json::Value& w) { w["drives"][2]["satadom"] = true; });
  _tag_disk_info_list_* list = nullptr;
  ASSERT_EQ(DiskInfoEnum(nullptr, &list), 3);
  // The result is the number of drives left, 2, and not the number removed, 1. The list goes in by
  // address because its head may change.
  EXPECT_EQ(DiskListRemove(&list, IsDiskSystemAndSatadomDiskInfoListFilter), 2);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->disk->name, "sda");
  EXPECT_STREQ(list->next->disk->name, "sdb");
  DISK_INFO* record = nullptr;
  ASSERT_EQ(DiskInfoGet("sdr", &record), 1);
  ASSERT_EQ(DiskListPush(&list, record), 0);
  EXPECT_STREQ(list->next->next->disk->name, "sdr");
  // The record has to be fetched while sda is still in the world. The push is then tried with a
  // record whose drive has gone.
  ASSERT_EQ(DiskInfoGet("sda", &record), 1);
  nas.Mutate([](Json::Value& w) { w["drives"].removeIndex(0, nullptr); });
  EXPECT_EQ(DiskListPush(&list, record), -1);  // the drive left the unit
  // The refused push leaves the list at its three entries.
  EXPECT_EQ(list->next->next->next, nullptr);
  DiskInfoEnumFree(list);
}

TEST(SimDrivePage, SummaryStatus) {
  SimNas nas;
  struct Case {
    const char* status;
    const char* smart;
    const char* testing;
    const char* compatibility;
    const char* category;
    const char* key;
  };
  // The rows fix the order of precedence: health errors, health warnings, not_support, a running
  // test, unverified, then usage. The fourth row has a test running on an unsupported drive and
  // compatibility wins, while in the fifth the test wins over unverified. An empty testing text
  // counts like "none", not_init is shown as free, and a data drive with nothing to report falls
  // to health and good.
  const Case cases[] = {
      {"data", "abnormal", "smart_testing", "support", "health", "error"},
      {"failed", "normal", "none", "support", "health", "error"},
      {"data", "warning", "none", "not_support", "health", "warning"},
      {"free", "normal", "smart_testing", "not_support", "compatibility", "not_support"},
      {"data", "normal", "smart_testing", "unverified", "testing", "smart_testing"},
      {"hotspare", "normal", "none", "unverified", "compatibility", "unverified"},
      {"hotspare", "normal", "none", "support", "usage", "hotspare"},
      {"not_init", "normal", "", "support", "usage", "free"},
      {"data", "normal", "none", "support", "health", "good"},
  };
  for (const Case& c : cases) {
    ZELO_DISK_SUMMARY_INPUT input{};
    std::strcpy(input.status, c.status);
    std::strcpy(input.smart, c.smart);
    std::strcpy(input.testing, c.testing);
    std::strcpy(input.compatibility, c.compatibility);
    char category[32] = {}, key[32] = {};
    ASSERT_EQ(ZELODiskStatusSummaryCalculate(&input, category, 32, key, 32), 0);
    EXPECT_STREQ(category, c.category) << c.status << c.smart << c.testing << c.compatibility;
    EXPECT_STREQ(key, c.key) << c.status << c.smart << c.testing << c.compatibility;
  }
  ZELO_DISK_SUMMARY_INPUT input{};
  char tiny[4] = {};
  char key[32] = {};
  EXPECT_EQ(ZELODiskStatusSummaryCalculate(&input, tiny, sizeof(tiny), key, 32), -1);  // "health" does not fit
}
