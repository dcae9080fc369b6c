// StorageUtil's request validators against the simulated NAS: tables of accepted and refused
// values, the hostile ones among them, and what each validator hands back.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "storage_util/storage_util.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::SimNas;

namespace {

// The reader's success flag is dropped, so callers must pass well-formed JSON; a typo in a literal
// would show up as a wrong value rather than as a parse error.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The zero byte is added by length because a plain literal would end at it. WithNul("42", "99") is
// five bytes long, while C string functions see just "42".
std::string WithNul(const std::string& before, const std::string& after) { return before + std::string(1, '\0') + after; }

// The entries are copied into strings, so the result stays usable after the list is freed.
std::vector<std::string> Entries(const QLIBSZLIST* list) {
  std::vector<std::string> entries;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) entries.push_back(QLIBCSzListGet(list, i));
  return entries;
}

// Nested(1) is ["sda"] and Nested(3) is [[["sda"]]]. The loop walks down instead of recursing:
// inner moves to the array just appended, and the text goes into the innermost one.
Json::Value Nested(int depth) {
  Json::Value value(Json::arrayValue);
  Json::Value* inner = &value;
  for (int i = 1; i < depth; ++i) inner = &inner->append(Json::Value(Json::arrayValue));
  inner->append("sda");
  return value;
}

// The values every validator must refuse whatever it expects, besides its own bad texts.
std::vector<Json::Value> WrongKinds() {
  // The order matters: the ValidBool test removes the boolean by its index, 4. No entry is a text,
  // so these values exercise the check of the JSON kind and not the parsing of the content.
  return {Json::Value(), Json::Value(7), Json::Value(-1), Json::Value(1.5), Json::Value(true),
          Parse("[\"sda\"]"), Parse("{\"a\":\"b\"}"), Nested(5000)};
}

// The number of log lines that contain text.
int LogCount(const SimNas& nas, const std::string& text) {
  // A line that holds the text twice still counts once. The log builds up until ClearLogs, so the
  // count covers what was logged since then.
  int count = 0;
  for (const auto& line : nas.Logs()) count += line.message.find(text) != std::string::npos ? 1 : 0;
  return count;
}

}  // namespace

TEST(ValidSize, AcceptsLeadingDecimalTextsWithinSixtyFourBits) {
  SimNas nas;
  // Reading skips leading blanks, takes an optional sign and stops at the first character that is
  // no digit: "  77x" gives 77, and "42", a zero byte, "99" gives 42. The largest entry is 2^64 -
  // 1, the top of the output type.
  const std::pair<std::string, unsigned long long> accepted[] = {
      {"1024", 1024}, {"  77x", 77}, {"12GB", 12}, {"0", 0}, {"-0", 0}, {"+5", 5},
      {"18446744073709551615", ULLONG_MAX}, {WithNul("42", "99"), 42},
  };
  for (const auto& [text, expected] : accepted) {
    Json::Value value = text;
    // Starting at 1, which no row expects, means that even the rows expecting 0 prove that the
    // output was written.
    unsigned long long out = 1;
    EXPECT_TRUE(StorageUtil::ValidSize(value, out)) << text;
    EXPECT_EQ(out, expected) << text;
  }
}

TEST(ValidSize, RefusesOtherKindsNonNumbersNegativesAndOutOfRange) {
  SimNas nas;
  std::vector<Json::Value> refused = WrongKinds();
  // 18446744073709551616 is one past the 64-bit maximum and has to be refused, not wrapped to 0.
  // In "- 5" the blank separates the sign from the digit, so no number starts there.
  for (const char* text : {"", "abc", "18446744073709551616", "99999999999999999999999999", "-1", "- 5", "x12"})
    refused.emplace_back(text);
  // The leading zero byte makes this an empty text to a C-style reader, although the string holds
  // a 5 behind it.
  refused.emplace_back(WithNul("", "5"));
  refused.emplace_back(std::string(100000, '9'));
  for (Json::Value& value : refused) {
    nas.ClearLogs();
    // The 7 must survive the refusal: a caller's variable keeps its earlier value when validation
    // fails.
    unsigned long long out = 7;
    EXPECT_FALSE(StorageUtil::ValidSize(value, out)) << value.type();
    EXPECT_EQ(out, 7u);
    // The message has to carry the source file it came from as well as the parameter name, so both
    // parts are checked after the log was cleared for this value.
    EXPECT_TRUE(nas.LogContains("storage_util/validate.cpp:")) << value.type();
    EXPECT_TRUE(nas.LogContains("bad parameters: size"));
  }
}

// This overload is looser than the JSON form. Text without digits counts as 0 instead of being
// refused, and a number that is too large is clamped to the signed maximum: 99999999999999999999
// lies above 2^63 - 1 and comes out as LLONG_MAX.
TEST(ValidSize, TextOverloadReadsTheLeadingNumberAndRefusesOnlyNull) {
  SimNas nas;
  unsigned long long out = 3;
  EXPECT_FALSE(StorageUtil::ValidSize(static_cast<const char*>(nullptr), out));
  EXPECT_EQ(out, 3u);
  EXPECT_TRUE(nas.LogContains("bad parameters: size"));
  const std::pair<const char*, unsigned long long> cases[] = {
      {"12GB", 12}, {"abc", 0}, {"", 0}, {"-0", 0}, {"99999999999999999999", LLONG_MAX}};
  // out is not reset between rows. It still holds 12 from "12GB" when "abc" is read, so the
  // expected 0 shows a real write.
  for (const auto& [text, expected] : cases) {
    EXPECT_TRUE(StorageUtil::ValidSize(text, out)) << text;
    EXPECT_EQ(out, expected) << text;
  }
}

// A negative size would reach the platform as nearly 2^64 bytes.
TEST(ValidSize, TextOverloadRefusesNegativesAsTheJsonFormDoes) {
  SimNas nas;
  // The last text is below the signed 64-bit minimum, so it checks that a negative number too
  // large to represent is still refused and does not turn into an accepted value.
  for (const char* text : {"-1", " -5GB", "-99999999999999999999"}) {
    nas.ClearLogs();
    unsigned long long out = 3;
    Json::Value value = text;
    EXPECT_FALSE(StorageUtil::ValidSize(value, out)) << text;
    EXPECT_FALSE(StorageUtil::ValidSize(text, out)) << text;
    EXPECT_EQ(out, 3u) << text;
    // One line comes from the JSON form and one from the text form; the log was cleared at the top
    // of the loop.
    EXPECT_EQ(LogCount(nas, "bad parameters: size"), 2) << text;
  }
}

TEST(ValidCounts, AcceptsTheSignedThirtyTwoBitRangeOnly) {
  SimNas nas;
  // 2147483647 is the largest signed 32-bit value. The output is unsigned and could hold twice
  // that, but the next number up is in the refused table below.
  const std::pair<const char*, unsigned int> accepted[] = {
      {"2147483647", 2147483647u}, {"24", 24u}, {" 8 groups", 8u}, {"0", 0u}, {"-0", 0u}};
  for (const auto& [text, expected] : accepted) {
    Json::Value value = text;
    unsigned int out = 0;
    EXPECT_TRUE(StorageUtil::ValidCounts(value, out)) << text;
    EXPECT_EQ(out, expected) << text;
  }
  std::vector<Json::Value> refused = WrongKinds();
  // Negatives too: stored unsigned, -1 would become a count of four thousand million.
  for (const char* text : {"2147483648", "-2147483649", "", "many", "18446744073709551616", "-1", " -24", "-2147483648"})
    refused.emplace_back(text);
  for (Json::Value& value : refused) {
    unsigned int out = 5;
    EXPECT_FALSE(StorageUtil::ValidCounts(value, out));
    EXPECT_EQ(out, 5u);
  }
  // Eight wrong kinds and eight bad texts make sixteen refusals, and each must log exactly one
  // line. The message says "lv size" although the validator handles counts, so searches of the log
  // must use that wording.
  EXPECT_EQ(LogCount(nas, "bad parameters: lv size"), static_cast<int>(refused.size()));
}

TEST(ValidBool, AcceptsOnlyJsonBooleans) {
  SimNas nas;
  for (bool flag : {true, false}) {
    Json::Value value = flag;
    // Starting from the opposite value makes the test fail if the validator returns true without
    // storing anything.
    bool out = !flag;
    EXPECT_TRUE(StorageUtil::ValidBool(value, out));
    EXPECT_EQ(out, flag);
  }
  std::vector<Json::Value> refused = WrongKinds();
  // This index depends on the order in WrongKinds; inserting an entry before the boolean would
  // remove the wrong value here.
  refused.erase(refused.begin() + 4);  // the boolean
  // Neither the text "true" nor the number 1 is converted, even though both could be read as true.
  refused.emplace_back("true");
  refused.emplace_back(1);
  for (Json::Value& value : refused) {
    bool out = true;
    EXPECT_FALSE(StorageUtil::ValidBool(value, out));
    // The output started as true, so a refusal that stored a default of false would be caught.
    EXPECT_TRUE(out);
  }
  EXPECT_EQ(LogCount(nas, "bad parameters"), static_cast<int>(refused.size()));
}

TEST(ValidRaidLevel, MapsEachNameToItsBitAndComparesExactly) {
  SimNas nas;
  const std::pair<const char*, _tag_raid_type_> accepted[] = {
      {"raid_0", RAID_TYPE_0},   {"raid_1", RAID_TYPE_1},          {"raid_5", RAID_TYPE_5}, {"raid_6", RAID_TYPE_6},
      {"raid_10", RAID_TYPE_10}, {"raid_linear", RAID_TYPE_LINEAR}, {"raid_k6", RAID_TYPE_K6}};
  for (const auto& [text, bit] : accepted) {
    Json::Value value = text;
    _tag_raid_type_ out = RAID_TYPE_NONE;
    EXPECT_TRUE(StorageUtil::ValidRaidLevel(value, out)) << text;
    EXPECT_EQ(out, bit) << text;
  }
  // The comparison covers the full length and the case of the text. "raid_5" followed by a zero
  // byte is seven bytes and must not match, which a C string comparison would let through.
  for (Json::Value value : {Json::Value("RAID_5"), Json::Value("raid_5 "), Json::Value(WithNul("raid_5", "")),
                            Json::Value("raid_50"), Json::Value("")}) {
    _tag_raid_type_ out = RAID_TYPE_NONE;
    EXPECT_FALSE(StorageUtil::ValidRaidLevel(value, out));
    EXPECT_EQ(out, RAID_TYPE_NONE);
  }
  // Unknown names and values of the wrong kind have separate messages: the five texts log "Bad
  // RAID type", the wrong kinds "Bad parameters" with a capital B. LogCount is case-sensitive, so
  // the spelling counts.
  EXPECT_EQ(LogCount(nas, "Bad RAID type"), 5);
  // The loop keeps the temporary vector alive until it ends, so references to its elements stay
  // valid.
  for (Json::Value& value : WrongKinds()) {
    _tag_raid_type_ out = RAID_TYPE_NONE;
    EXPECT_FALSE(StorageUtil::ValidRaidLevel(value, out));
  }
  EXPECT_EQ(LogCount(nas, "Bad parameters"), static_cast<int>(WrongKinds().size()));
}

TEST(ValidSpaceDevType, MapsEveryLayoutOnAModelWithRaid) {
  SimNas nas;
  // One request text yields three outputs: device type, RAID type and protection level. The level
  // is nonzero for the zqv layouts alone, where the one without disk protection still reports 1,
  // together with RAID_TYPE_1.
  struct Row {
    const char* text;
    _space_dev_type_ devType;
    _tag_raid_type_ raid;
    unsigned int level;
  };
  const Row rows[] = {
      {"zqv_without_disk_protect", SPACE_DEV_ZQV, RAID_TYPE_1, 1},
      {"zqv_with_1_disk_protect", SPACE_DEV_ZQV, RAID_TYPE_5, 1},
      {"zqv_with_2_disk_protect", SPACE_DEV_ZQV, RAID_TYPE_6, 2},
      {"basic", SPACE_DEV_RAID, RAID_TYPE_1, 0},
      {"raid_0", SPACE_DEV_RAID, RAID_TYPE_0, 0},
      {"raid_1", SPACE_DEV_RAID, RAID_TYPE_1, 0},
      {"raid_5", SPACE_DEV_RAID, RAID_TYPE_5, 0},
      {"raid_5+spare", SPACE_DEV_RAID, RAID_TYPE_5, 0},
      {"raid_6", SPACE_DEV_RAID, RAID_TYPE_6, 0},
      {"raid_10", SPACE_DEV_RAID, RAID_TYPE_10, 0},
      {"raid_linear", SPACE_DEV_RAID, RAID_TYPE_LINEAR, 0},
      {"raid_k6", SPACE_DEV_RAID, RAID_TYPE_K6, 0},
  };
  for (const Row& row : rows) {
    Json::Value value = row.text;
    // The outputs are reset for each row, so a result left from the previous layout cannot satisfy
    // the next one.
    _space_dev_type_ devType = SPACE_DEV_NONE;
    _tag_raid_type_ raid = RAID_TYPE_NONE;
    unsigned int level = 0;
    // The drive list may be null here; on a model with RAID support, "basic" resolves to a RAID 1
    // device without it.
    EXPECT_TRUE(StorageUtil::ValidSpaceDevType(value, devType, raid, level, nullptr)) << row.text;
    EXPECT_EQ(devType, row.devType) << row.text;
    EXPECT_EQ(raid, row.raid) << row.text;
    EXPECT_EQ(level, row.level) << row.text;
  }
}

TEST(ValidSpaceDevType, UnknownTextSetsRaidDeviceTypeAndLogsTheText) {
  SimNas nas;
  Json::Value value = "raid_50";
  _space_dev_type_ devType = SPACE_DEV_NONE;
  _tag_raid_type_ raid = RAID_TYPE_NONE;
  unsigned int level = 0;
  EXPECT_FALSE(StorageUtil::ValidSpaceDevType(value, devType, raid, level, nullptr));
  // Unlike most refusals in this file, this one does change an output: the device type is already
  // RAID when the name turns out to be unknown. Callers must go by the return value.
  EXPECT_EQ(devType, SPACE_DEV_RAID);
  EXPECT_TRUE(nas.LogContains("unknown RAID type: raid_50"));
  // A text of one mebibyte is refused too, and the bound of 400 characters on the log lines shows
  // that it is cut before it is logged.
  Json::Value huge = std::string(1 << 20, 'r');
  EXPECT_FALSE(StorageUtil::ValidSpaceDevType(huge, devType, raid, level, nullptr));
  for (const auto& line : nas.Logs()) EXPECT_LT(line.message.size(), 400u);
  for (Json::Value& wrong : WrongKinds()) {
    // The reset is needed because the unknown texts above left RAID behind. A wrong kind is
    // refused before the device type is touched, so NONE must remain.
    devType = SPACE_DEV_NONE;
    EXPECT_FALSE(StorageUtil::ValidSpaceDevType(wrong, devType, raid, level, nullptr));
    EXPECT_EQ(devType, SPACE_DEV_NONE);
  }
  EXPECT_EQ(LogCount(nas, "bad parameters type: RAID type"), static_cast<int>(WrongKinds().size()));
}

TEST(ValidSpaceDevType, BasicWithoutRaidSupportIsABasicSpaceOnlyOnTheFirstBay) {
  SimNas nas;
  nas.AddDrives(2);
  // With RAID support off, "basic" depends on the drive list and on whether the unit is virtual.
  // The edit stays in force for the whole table.
  nas.Mutate([](Json::Value& w) { w["support"]["support_raid"] = 0; });
  struct Case {
    std::vector<const char*> drives;
    bool virtualEdition;
    _space_dev_type_ devType;
    _tag_raid_type_ raid;
  };
  // On ordinary hardware the list must hold exactly one drive and it must be /dev/sda; /dev/sdb
  // alone, both drives together or an empty list give a RAID 1 device. On a virtual unit /dev/sdb
  // alone also gives a basic space.
  const Case cases[] = {
      {{"/dev/sda"}, false, SPACE_DEV_BASIC, RAID_TYPE_K6},  // RAID level left as the caller set it
      {{"/dev/sdb"}, false, SPACE_DEV_RAID, RAID_TYPE_1},
      {{"/dev/sda", "/dev/sdb"}, false, SPACE_DEV_RAID, RAID_TYPE_1},
      {{}, false, SPACE_DEV_RAID, RAID_TYPE_1},
      {{"/dev/sdb"}, true, SPACE_DEV_BASIC, RAID_TYPE_K6},
  };
  for (const Case& c : cases) {
    // The virtual flag is set for both outcomes, since an edit to the simulated unit lasts until
    // the next one.
    nas.Mutate([&](Json::Value& w) { w["unit"]["virtual"] = c.virtualEdition; });
    QLIBSZLIST* drives = QLIBCSzListAlloc(4);
    for (const char* d : c.drives) QLIBCSzListPush(&drives, d);
    Json::Value value = "basic";
    _space_dev_type_ devType = SPACE_DEV_NONE;
    // K6 serves as a marker. "basic" does not map to it, so finding it afterwards means that the
    // validator left the RAID type alone.
    _tag_raid_type_ raid = RAID_TYPE_K6;
    unsigned int level = 0;
    EXPECT_TRUE(StorageUtil::ValidSpaceDevType(value, devType, raid, level, drives));
    EXPECT_EQ(devType, c.devType) << c.drives.size();
    EXPECT_EQ(raid, c.raid) << c.drives.size();
    QLIBCSzListFree(drives);
  }
}

TEST(ValidAddDiskType, MapsEachOperationToItsBuildingTask) {
  SimNas nas;
  // The tasks are compared as plain numbers, which pins the numeric values of the enumeration and
  // not just its names. Reordering the enumeration would fail here.
  const std::pair<const char*, int> accepted[] = {
      {"repair", 4},           {"expand_by_disk", 6},    {"expand_unallocated", 7},    {"migrate_to_raid1", 8},
      {"migrate_to_raid5", 9}, {"migrate_to_raid6", 10}, {"migrate_add_mirror", 11}, {"migrate_to_raid5+spare", 12}};
  for (const auto& [text, task] : accepted) {
    Json::Value value = text;
    _space_building_task_ out = SPACE_TASK_NONE;
    EXPECT_TRUE(StorageUtil::ValidAddDiskType(value, out)) << text;
    EXPECT_EQ(out, task) << text;
  }
  Json::Value unknown = "replace";
  _space_building_task_ out = SPACE_TASK_NONE;
  EXPECT_FALSE(StorageUtil::ValidAddDiskType(unknown, out));
  EXPECT_TRUE(nas.LogContains("bad parameters type: add disk type: replace"));
  for (Json::Value& wrong : WrongKinds()) EXPECT_FALSE(StorageUtil::ValidAddDiskType(wrong, out));
  // out is not reset after the unknown name, so this one check covers that refusal and the wrong
  // kinds that follow it.
  EXPECT_EQ(out, SPACE_TASK_NONE);
}

TEST(ValidOneDisk, AcceptsDataDrivesByNameAndRefusesEverythingElse) {
  SimNas nas;
  nas.AddDrives(3);
  // Drives are indexed in the order they were added, so entries 1 and 2 are sdb and sdc. They
  // exist but sit on external ports; sda keeps its default port and remains the one acceptable
  // drive.
  nas.Mutate([](Json::Value& w) {
    w["drives"][1]["port"] = 5;  // USB
    w["drives"][2]["port"] = 6;  // eSATA
  });
  std::string path;
  EXPECT_TRUE(StorageUtil::ValidOneDisk("sda", path));
  EXPECT_EQ(path, "/dev/sda");

  EXPECT_FALSE(StorageUtil::ValidOneDisk("", path));
  EXPECT_TRUE(nas.LogContains("bad parameters: empty disk "));
  // The table mixes drives that exist but do not qualify, a missing drive, path tricks, a leading
  // dash, embedded zero bytes, overlong names and shell or blank characters. "/dev/sda" is refused
  // as well, because the validator takes a bare name and adds the directory itself.
  const std::string refused[] = {
      "sdb", "sdc", "sdz", "../sda", "sda/../../etc/shadow", "/dev/sda", "-sda", "..", ".", WithNul("sda", "x"),
      WithNul("", "sda"), std::string(32, 'a'), std::string(1 << 20, 'a'), "sda\n", "sd a", "sda;reboot"};
  for (const std::string& name : refused) {
    path = "unchanged";
    EXPECT_FALSE(StorageUtil::ValidOneDisk(name, path)) << name;
    EXPECT_EQ(path, "unchanged");
  }
  // The empty name above logs a different message, so it does not add to this count and the total
  // equals the size of the table.
  EXPECT_EQ(LogCount(nas, "bad parameters type: disks name: "), static_cast<int>(std::size(refused)));
  for (const auto& line : nas.Logs()) EXPECT_LT(line.message.size(), 400u);
}

TEST(ValidDisk, EmptyArrayGivesNoListAndDrivesGiveTheirDevicePathsInOrder) {
  SimNas nas;
  nas.AddDrives(3);
  Json::Value empty(Json::arrayValue);
  // A non-null marker that is not dereferenced. It shows that an empty array makes the validator
  // store null, not merely leave the pointer as it was.
  QLIBSZLIST* list = reinterpret_cast<QLIBSZLIST*>(0x1);
  EXPECT_TRUE(StorageUtil::ValidDisk(empty, &list));
  EXPECT_EQ(list, nullptr);

  Json::Value drives = Parse(R"(["sdc", "sda", "sdb"])");
  ASSERT_TRUE(StorageUtil::ValidDisk(drives, &list));
  // The list follows the order of the request, not the order of the drives. After success the
  // caller owns the list and frees it.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/dev/sdc", "/dev/sda", "/dev/sdb"}));
  QLIBCSzListFree(list);
}

TEST(ValidDisk, RefusesBadElementsAndFreesTheListItBuilt) {
  SimNas nas;
  nas.AddDrives(2);
  struct Case {
    Json::Value request;
    const char* log;
  };
  Json::Value tooMany(Json::arrayValue);
  // The array repeats one name, yet the expected message is the general "disk id" and not "named
  // twice". The length is therefore judged before the elements.
  for (int i = 0; i < 1025; ++i) tooMany.append("sda");
  // Most rows put a good drive before the bad element, so the refusal comes after part of the
  // request was accepted. The repeated name is tried both next to its twin and with another drive
  // between them.
  const Case cases[] = {
      {Parse(R"(["sda", ""])"), "bad disk ()"},
      {Parse(R"(["sda", 7])"), "bad disk (7)"},
      {Parse(R"(["sda", {"name": "sdb"}])"), "bad disk ({\"name\":\"sdb\"})"},
      {Parse(R"(["sda", ["sdb"]])"), "bad disk ([\"sdb\"])"},
      {Parse(R"(["sda", "../../etc/passwd"])"), "bad disk (../../etc/passwd)"},
      {Parse(R"(["sda", null])"), "bad disk (null)"},
      {Parse(R"(["sda", "sdq"])"), "bad disk (sdq)"},
      {Parse(R"(["sda", "sdb", "sda"])"), "bad disk (sda): named twice"},
      {Parse(R"(["sdb", "sdb"])"), "bad disk (sdb): named twice"},
      {Parse(R"("sda")"), "bad parameters type: disk id"},
      {Parse(R"({"0": "sda"})"), "bad parameters type: disk id"},
      {Json::Value(), "bad parameters type: disk id"},
      {tooMany, "bad parameters type: disk id"},
  };
  for (const Case& c : cases) {
    nas.ClearLogs();
    Json::Value request = c.request;
    QLIBSZLIST* list = nullptr;
    EXPECT_FALSE(StorageUtil::ValidDisk(request, &list)) << c.log;
    // A refusal leaves the caller's pointer null, so there is nothing to free after a failure.
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(nas.LogContains(c.log)) << c.log;
  }
  // The good name comes first so that the deeply nested element is reached as an element, and the
  // message must still begin with its text.
  Json::Value deep(Json::arrayValue);
  deep.append("sda");
  deep.append(Nested(5000));
  QLIBSZLIST* list = nullptr;
  EXPECT_FALSE(StorageUtil::ValidDisk(deep, &list));
  EXPECT_TRUE(nas.LogContains("bad disk ([[[["));
}

TEST(ValidDisk, RefusesDrivesAcrossTheUnitAndAnExpansionUnitUnlessTheModelAllowsIt) {
  SimNas nas;
  nas.AddDrive();
  // sda stays in the main unit while sdb and sdc share unit 1. The cross request therefore mixes
  // two enclosures and eboxOnly uses a single one.
  zelo::test::DriveSpec ebox;
  ebox.unit = 1;
  nas.AddDrive(ebox);
  nas.AddDrive(ebox);
  Json::Value cross = Parse(R"(["sda", "sdb"])");
  Json::Value eboxOnly = Parse(R"(["sdb", "sdc"])");
  QLIBSZLIST* list = nullptr;
  EXPECT_FALSE(StorageUtil::ValidDisk(cross, &list));
  EXPECT_TRUE(nas.LogContains("Error!! The model doesn't support RAID Cross ebox"));
  // Drives of an expansion unit are acceptable as long as the request stays within one enclosure;
  // only the mix is refused.
  ASSERT_TRUE(StorageUtil::ValidDisk(eboxOnly, &list));
  QLIBCSzListFree(list);

  // The fault applies to every call until ClearFaults. The request that just passed must now be
  // refused, since an unknown container type cannot show that the drives belong together.
  nas.FailEvery("ZELOSpaceDiskListContainerType", 0x1400);
  EXPECT_FALSE(StorageUtil::ValidDisk(eboxOnly, &list));
  EXPECT_TRUE(nas.LogContains("Failed to get container type"));
  nas.ClearFaults();

  // The setting takes effect on the next validation within the same test, so the model's answer
  // must not be cached across calls.
  nas.WriteFile("/etc.defaults/zeloinfo.conf", "supportraidcross=\"yes\"\n");
  ASSERT_TRUE(StorageUtil::ValidDisk(cross, &list));
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
  QLIBCSzListFree(list);
}

class ValidCacheDevice : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture. sda is solid state and has its port changed to 7, sdb has
  // neither property, so the tests can tell which drive a given pair of support flags lets
  // through.
  void SetUp() override {
    zelo::test::DriveSpec ssd;
    ssd.ssd = true;
    nas_.AddDrive(ssd);  // sda
    nas_.AddDrive();     // sdb, a hard drive
    nas_.Mutate([](Json::Value& w) { w["drives"][0]["port"] = 7; });
  }
  // Both flags are written on each call, so a test can switch from one combination to another
  // without leftovers.
  void Support(bool ssdCache, bool sataAsCache) {
    nas_.Mutate([&](Json::Value& w) {
      w["support"]["support_ssd_cache"] = ssdCache ? 1 : 0;
      w["support"]["sata_as_cache"] = sataAsCache ? 1 : 0;
    });
  }
  // On success the list belongs to the calling test, which must free it.
  bool Valid(const std::string& request, QLIBSZLIST** list) {
    Json::Value value = Parse(request);
    return StorageUtil::ValidCacheDevice(value, list);
  }
  SimNas nas_;
};

TEST_F(ValidCacheDevice, AcceptsSolidStateDrivesOrAnyDriveWhenSataMayCache) {
  Support(true, false);
  QLIBSZLIST* list = nullptr;
  ASSERT_TRUE(Valid(R"(["sda"])", &list));
  EXPECT_EQ(Entries(list), std::vector<std::string>{"/dev/sda"});
  QLIBCSzListFree(list);
  // The pointer is cleared after the free so that the null check below speaks about the refused
  // request and not about the old list.
  list = nullptr;
  // sda alone just passed; one unsuitable drive makes the whole request fail and no partial list
  // comes back.
  EXPECT_FALSE(Valid(R"(["sda", "sdb"])", &list));
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(nas_.LogContains("disk [/dev/sdb] is not cache device."));
  // With the second flag on, the same pair is accepted, so the refusal above depended on the flag
  // and not on the drives.
  Support(true, true);
  ASSERT_TRUE(Valid(R"(["sda", "sdb"])", &list));
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
  QLIBCSzListFree(list);
}

TEST_F(ValidCacheDevice, WithoutSsdCacheSupportOnlyTheCacheSlotQualifies) {
  Support(false, false);
  QLIBSZLIST* list = nullptr;
  ASSERT_TRUE(Valid(R"(["sda"])", &list));
  QLIBCSzListFree(list);
  list = nullptr;
  // With both flags off, the hard drive is refused with the same message as before, while sda
  // still passed.
  EXPECT_FALSE(Valid(R"(["sdb"])", &list));
  EXPECT_TRUE(nas_.LogContains("disk [/dev/sdb] is not cache device."));
}

TEST_F(ValidCacheDevice, AnUnknownDriveReportsThePlatformError) {
  Support(true, false);
  QLIBSZLIST* list = nullptr;
  // "sdx" is well formed, so it passes the name check and fails later, at the platform lookup.
  // That path logs the platform's error code, unlike the malformed names in the next test.
  EXPECT_FALSE(Valid(R"(["sdx"])", &list));
  EXPECT_TRUE(nas_.LogContains("Fail to get disk info of [/dev/sdx]. [0x"));
  nas_.FailEvery("DiskInfoGet", 0x0500);
  EXPECT_FALSE(Valid(R"(["sda"])", &list));
  EXPECT_TRUE(nas_.LogContains("Fail to get disk info of [/dev/sda]. [0x0500 sim:"));
  EXPECT_EQ(list, nullptr);
}

TEST_F(ValidCacheDevice, BadInputSetsTheBadParametersError) {
  Support(true, true);
  // Counts from earlier work are dropped so that the zero expected at the end refers to these
  // requests.
  zelo::sim::ResetCallCounts();
  // An empty array is refused here, whereas ValidDisk accepts it. The rows with a good name beside
  // a bad or repeated one matter for the final count: the whole request is checked before the
  // first drive is looked up.
  const char* requests[] = {"[]", "\"sda\"", "null", "{\"a\":\"sda\"}", R"([3, "sda"])", R"(["../sda"])",
                            R"(["sda/../../dev/mem"])", R"(["-sda"])", R"([""])", R"(["sda", "sdb", "sda"])"};
  for (const char* request : requests) {
    // The error code is cleared first, because a value left by the previous request would
    // otherwise pass for a new one.
    QLIBCErrSetEx(0, "", 0);
    QLIBSZLIST* list = nullptr;
    EXPECT_FALSE(Valid(request, &list)) << request;
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(QLIBCErrGet(), 0x0D00) << request;
  }
  Json::Value value = Parse(R"(["sda"])");
  // The request itself is good here, so the error can come only from the missing output pointer.
  EXPECT_FALSE(StorageUtil::ValidCacheDevice(value, nullptr));
  EXPECT_EQ(QLIBCErrGet(), 0x0D00);
  EXPECT_EQ(zelo::sim::CallCount("DiskInfoGet"), 0);  // no path was ever looked at
}

TEST(ValidSpacePath, ConvertsUiIdsOfExistingSpacesOnly) {
  SimNas nas;
  nas.AddHybridPool(3, 1);
  std::string path;
  _space_reference_type_ type = SPACE_REF_NONE;
  Json::Value pool = "reuse_1";
  ASSERT_TRUE(StorageUtil::ValidSpacePath(pool, path, type));
  EXPECT_EQ(path, "/dev/vg1");
  EXPECT_EQ(type, SPACE_REF_STORAGE_POOL);
  Json::Value volume = "volume_1";
  ASSERT_TRUE(StorageUtil::ValidSpacePath(volume, path));
  EXPECT_EQ(path, "/dev/vg1/volume_1");
  // The text overload converts the same id and reports the kind of space: SPACE_REF_VOLUME for a
  // volume, where "reuse_1" gave a storage pool.
  ASSERT_TRUE(StorageUtil::ValidSpacePath("volume_1", path, type));
  EXPECT_EQ(type, SPACE_REF_VOLUME);
  ASSERT_TRUE(StorageUtil::ValidPoolPath(pool, path));
  EXPECT_EQ(path, "/dev/vg1");

  nas.ClearLogs();
  // "reuse_2" is well formed but no such pool exists, and "/dev/vg1" is a real device path but not
  // an id. A zero byte after a valid id must not let it pass as that id.
  for (Json::Value id : {Json::Value("reuse_2"), Json::Value("/dev/vg1"), Json::Value("../reuse_1"),
                         Json::Value(WithNul("reuse_1", "x")), Json::Value("")}) {
    path = "unchanged";
    EXPECT_FALSE(StorageUtil::ValidSpacePath(id, path, type));
    EXPECT_FALSE(StorageUtil::ValidSpacePath(id, path));
    EXPECT_FALSE(StorageUtil::ValidPoolPath(id, path));
    // Three validators ran on the same variable, so none of them may clear or partly fill the path
    // when it refuses.
    EXPECT_EQ(path, "unchanged");
  }
  EXPECT_TRUE(nas.Logs().empty());  // an id that does not convert is not logged here
}

TEST(ValidSpacePath, RefusesValuesThatAreNoTextWithEachFormsMessage) {
  SimNas nas;
  nas.AddHybridPool(3, 1);
  std::string path;
  _space_reference_type_ type = SPACE_REF_NONE;
  for (Json::Value& wrong : WrongKinds()) {
    EXPECT_FALSE(StorageUtil::ValidSpacePath(wrong, path, type));
    EXPECT_FALSE(StorageUtil::ValidSpacePath(wrong, path));
    EXPECT_FALSE(StorageUtil::ValidPoolPath(wrong, path));
  }
  int kinds = static_cast<int>(WrongKinds().size());
  // Each form has its own wording: the one that returns a type says "space path", the shorter one
  // "reference id" and the pool form "vg id". Eight wrong kinds give eight lines of each.
  EXPECT_EQ(LogCount(nas, "bad parameters: space path"), kinds);
  EXPECT_EQ(LogCount(nas, "bad parameters: reference id"), kinds);
  EXPECT_EQ(LogCount(nas, "bad parameters: vg id"), kinds);
  // The cast selects the text overload. A null text shares the message of the shorter form, hence
  // one more line than before.
  EXPECT_FALSE(StorageUtil::ValidSpacePath(static_cast<const char*>(nullptr), path));
  EXPECT_EQ(LogCount(nas, "bad parameters: reference id"), kinds + 1);
}

TEST(ValidSpaceInfo, GivesTheRecordOfAnExistingSpace) {
  SimNas nas;
  nas.AddHybridPool(3, 1);
  Json::Value id = "reuse_1";
  _space_info_* space = nullptr;
  ASSERT_TRUE(StorageUtil::ValidSpaceInfo(id, &space));
  ASSERT_NE(space, nullptr);
  EXPECT_STREQ(space->space_path, "/dev/vg1");
  // The record was handed over by the validator, and the caller releases it with the platform's
  // own function.
  ZELOSpaceInfoFree(space);

  Json::Value missing = "reuse_9";
  space = nullptr;
  EXPECT_FALSE(StorageUtil::ValidSpaceInfo(missing, &space));
  EXPECT_EQ(space, nullptr);
  // A platform failure looks the same to the caller as a missing space: false and no log line.
  // Only a value of the wrong kind is logged, as the last check shows.
  nas.FailEvery("ZELOSpaceInfoGet", 0x1400);
  EXPECT_FALSE(StorageUtil::ValidSpaceInfo(id, &space));
  EXPECT_TRUE(nas.Logs().empty());
  Json::Value wrong = 4;
  EXPECT_FALSE(StorageUtil::ValidSpaceInfo(wrong, &space));
  EXPECT_TRUE(nas.LogContains("bad parameters: reference id"));
}

class HAValidRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    nas_.AddHybridPool(4);  // "/dev/vg1" on sda-sdd
    Ha(Json::Value(Json::objectValue));
  }
  // The defaults are written first and the given fields after them, so passing "running": false
  // overrides the true set here. Fields from earlier calls stay unless they are overwritten.
  void Ha(const Json::Value& fields) {
    nas_.Mutate([&](Json::Value& w) {
      w["unit"]["ha"]["running"] = true;
      w["unit"]["ha"]["remote_hostname"] = "passive-1";
      for (const auto& key : fields.getMemberNames()) w["unit"]["ha"][key] = fields[key];
    });
  }
  // The type is a plain int so that tests can combine check bits with |. The drive list is rebuilt
  // and freed per call, but result_ is not cleared, so keys from an earlier check remain.
  bool Check(int type, bool offlineResult = false) {
    QLIBSZLIST* drives = QLIBCSzListAlloc(4);
    for (const char* d : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}) QLIBCSzListPush(&drives, d);
    bool passed = StorageUtil::HAValidRemote(result_, static_cast<HA_REMOTE_CHECK_TYPE>(type), drives, "/dev/vg1",
                                             offlineResult);
    QLIBCSzListFree(drives);
    return passed;
  }
  SimNas nas_;
  Json::Value result_{Json::objectValue};
};

// Several checks are requested, yet both situations pass without a result. The validator decides
// whether this server has to check its partner before it looks at the bits.
TEST_F(HAValidRemote, PassesAndWritesNothingWithoutHighAvailabilityOrOnThePassiveServer) {
  Ha(Parse(R"({"running": false})"));
  EXPECT_TRUE(Check(1 | 2 | 16));
  Ha(Parse(R"({"running": true, "active": false})"));
  EXPECT_TRUE(Check(1 | 2 | 16));
  EXPECT_TRUE(result_.empty());
}

TEST_F(HAValidRemote, AnOfflineRemoteFailsUnlessTheCallerTakesThatAsSuccess) {
  Ha(Parse(R"({"remote_online": false})"));
  EXPECT_FALSE(Check(1));
  EXPECT_TRUE(result_["ha_remote_offline"].asBool());
  EXPECT_TRUE(nas_.LogContains("remote is offline, skip all remote check"));
  // result_ has to be emptied by hand; otherwise the key from the failed check would still be
  // there and the empty check below would fail.
  result_ = Json::Value(Json::objectValue);
  EXPECT_TRUE(Check(1, true));
  EXPECT_TRUE(result_.empty());
  EXPECT_TRUE(nas_.LogContains("remote is offline, skip all remote check, ret would be true"));
}

TEST_F(HAValidRemote, SortsDriveMismatchesIntoTheirArrays) {
  // Each mismatch reads as a number in brackets and then a location. Number 1 goes to the size
  // array, 2 to the type array and 7 to the deactivated one, so "(7) Disk-3" ends up as "Disk-3"
  // there.
  Ha(Parse(R"({"remote_disk_mismatch": {"/dev/sda": "(1) Disk-1", "/dev/sdb": "(2) Disk-2",
                                         "/dev/sdc": "(7) Disk-3", "/dev/sdd": "garbage"}})"));
  EXPECT_FALSE(Check(1));
  EXPECT_EQ(result_["ha_remote_hostname"], "passive-1");
  EXPECT_EQ(result_["ha_remote_size_err_disks"], Parse(R"(["Disk-1"])"));
  EXPECT_EQ(result_["ha_remote_type_err_disks"], Parse(R"(["Disk-2"])"));
  EXPECT_EQ(result_["ha_remote_deactivate_err_disks"], Parse(R"(["Disk-3"])"));
  // An array without entries is still written, so the key exists even if no drive falls into that
  // group.
  EXPECT_EQ(result_["ha_remote_smart_err_disks"], Json::Value(Json::arrayValue));
  EXPECT_TRUE(nas_.LogContains("hard disk check didnt pass"));
  EXPECT_TRUE(nas_.LogContains("Disk mismatch: type(2) location(Disk-2)"));
  // A text that does not fit the pattern is logged and appears in none of the four arrays checked
  // above.
  EXPECT_TRUE(nas_.LogContains("Failed to read disk return garbage"));
}

TEST_F(HAValidRemote, SizeMismatchesAloneMayBeIgnored) {
  Ha(Parse(R"({"remote_disk_mismatch": {"/dev/sda": "(1) Disk-1", "/dev/sdb": "(1) Disk-2"}})"));
  // Bit 32 added to the drive check tolerates size differences: the check passes and the size
  // array stays empty. The same mismatches fail without that bit.
  EXPECT_TRUE(Check(1 | 32));
  EXPECT_EQ(result_["ha_remote_size_err_disks"], Json::Value(Json::arrayValue));
  EXPECT_FALSE(Check(1));
}

TEST_F(HAValidRemote, AFailedDriveQueryCountsAsAnOfflineRemote) {
  // Just the first call fails. The drives' state is then unknown, so the result reports the remote
  // as offline instead of listing mismatches.
  nas_.FailCall("ZELOHACheckRemoteHddDL", 1, 0x0500);
  EXPECT_FALSE(Check(1));
  EXPECT_TRUE(result_["ha_remote_offline"].asBool());
  EXPECT_TRUE(nas_.LogContains("ZELOHACheckRemoteHddDL() failed"));
}

TEST_F(HAValidRemote, AFailedSpaceCheckStopsBeforeTheMemoryCheckUnlessItIsAsked) {
  // Both the space and the memory check are set up to fail, so the result shows which of them ran.
  // The host name is removed to reach the fallback text.
  Ha(Parse(R"({"remote_space_failed": ["/dev/vg1"], "remote_memory_mib": 4096})"));
  nas_.Mutate([](Json::Value& w) { w["unit"]["ha"].removeMember("remote_hostname"); });
  EXPECT_FALSE(Check(4));
  EXPECT_TRUE(result_["ha_remote_space_failed"].asBool());
  EXPECT_FALSE(result_.isMember("ha_remote_memory_size_mismatch"));
  // The missing key alone could mean that memory was checked and found equal; the call count rules
  // that out.
  EXPECT_EQ(zelo::sim::CallCount("ZELOHACheckRemoteMemorySizeDL"), 0);
  EXPECT_TRUE(nas_.LogContains("HA remote space check failed for type: 4."));
  // With bit 16 added, the memory check runs in spite of the failed space check. The log prints
  // the combined type, 4 + 16 = 20.
  EXPECT_FALSE(Check(4 | 16));
  EXPECT_TRUE(result_["ha_remote_memory_size_mismatch"].asBool());
  EXPECT_TRUE(nas_.LogContains("HA remote memory size check failed for type: 20."));
  // With no bits set there is nothing that can fail, so the check passes although the space and
  // memory faults are still in place. Keys from the two earlier checks remain in result_.
  EXPECT_TRUE(Check(0));
  EXPECT_EQ(result_["ha_remote_hostname"], "Remote Server");
  EXPECT_TRUE(nas_.LogContains("Failed to get ha remote hostname"));
}
