// Space's web-API validators: tables of accepted and refused requests, the hostile ones
// among them, and what each operation input holds after acceptance.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::CONVERT_ZQV_TO_POOL_INPUT;
using ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_POOL_CHILD_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_UNALLOC_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_UNFINISHED_ZQV_INPUT;
using ZELO::QMX::STORAGE_MANAGER::MIGRATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::SPACE_DATA_SCRUBBING_INPUT;
using ZELO::QMX::STORAGE_MANAGER::VOLUME_SET_SETTING_INPUT;

namespace {

// The check here is EXPECT and not ASSERT, because an ASSERT can only return from a function of
// type void. A malformed literal therefore fails the test with its text shown, and the calling
// test still goes on with whatever value came out.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

// Copies the list's texts in order into strings, so a test can compare a whole list in one
// expectation and the copy stays usable after QLIBCSzListFree.
std::vector<std::string> Entries(const QLIBSZLIST* list) {
  std::vector<std::string> entries;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) entries.push_back(QLIBCSzListGet(list, i));
  return entries;
}

// A flat copy of one link of a drive group chain. hasRaid is kept apart because a link without a
// RAID part would otherwise look the same as one whose part has an empty path and is not new.
struct GroupView {
  std::string raidPath;
  bool isNew;
  bool hasRaid;
  std::vector<std::string> disks;
};
// Walks the chain by next and copies the texts, so the views outlive the chain. A null head gives
// an empty vector, and a link with no RAID part gives an empty path, isNew false and hasRaid
// false.
std::vector<GroupView> Groups(const _space_multi_diskgroup_input_* head) {
  std::vector<GroupView> groups;
  for (; head; head = head->next) {
    groups.push_back({head->raid ? head->raid->raid_path : "", head->raid && head->raid->is_new, head->raid != nullptr,
                      Entries(head->disks)});
  }
  return groups;
}

// A unit with a three-drive hybrid-RAID pool ("reuse_1", "/dev/vg1") holding one volume
// ("volume_1"), and three free drives sdd, sde, sdf.
class SpaceValidators : public ::testing::Test {
 protected:
  // The pool comes first so that it takes sda, sdb and sdc; the three drives added after it are
  // then the free sdd, sde and sdf that the requests name. Swapping the calls would change which
  // names are free.
  void SetUp() override {
    nas_.AddHybridPool(3, 1);
    nas_.AddDrives(3);
  }
  // Counts the log lines since the last ClearLogs. Tests use it to prove that a refusal was silent
  // or that it logged a known number of lines, which LogContains cannot show.
  size_t LogLines() const { return nas_.Logs().size(); }
  zelo::test::SimNas nas_;
};

// Request bodies that are not objects at all.
const char* const kNotObjects[] = {"null", "[]", "[{\"space_id\":\"reuse_1\"}]", "\"reuse_1\"", "7", "true"};

}  // namespace

// An id becomes a device path on the way in: "reuse_1" turns into "/dev/vg1" with the pool
// reference type, and "sdd" into "/dev/sdd". The drives keep the order of the request. The two
// flags show both outcomes, a real boolean that is stored and a text that is not.
TEST_F(SpaceValidators, ExpandFillsPathDrivesAndFlags) {
  Json::Value request = Parse(R"({"space_id": "reuse_1", "disk_id": ["sdd", "sde"],
                                  "convert_zqv_to_pool": true, "do_expand_child_volume": "yes"})");
  EXPAND_SPACE_INPUT input{};
  ASSERT_TRUE(Space::ValidInputExpand(request, input));
  EXPECT_EQ(input.spacePath, "/dev/vg1");
  EXPECT_EQ(input.refType, SPACE_REF_STORAGE_POOL);
  EXPECT_EQ(Entries(input.disks), (std::vector<std::string>{"/dev/sdd", "/dev/sde"}));
  EXPECT_EQ(input.devType, SPACE_DEV_NONE);
  EXPECT_FALSE(input.hasDiskGroups);
  EXPECT_EQ(input.diskGroups, nullptr);
  EXPECT_TRUE(input.convertToPool);
  EXPECT_FALSE(input.expandChildVolume);  // a text is no boolean: logged, left alone
  EXPECT_TRUE(nas_.LogContains("bad parameters"));
  // After an accepted request the drive list belongs to the caller, who has to free it. A refused
  // request leaves the pointer null, so there is nothing to free then.
  QLIBCSzListFree(input.disks);
}

// Four groups go in and two come out: the one with an empty "disks" array and the one without
// "disks" are passed over rather than refused. The first group names a RAID path and no "isNew",
// which counts as false; the last is new and so has an empty path.
TEST_F(SpaceValidators, ExpandWithDriveGroupsIsASeveralGroupsExpansion) {
  Json::Value request = Parse(R"({"space_id": "reuse_1", "disk_id": ["sdd", "sde", "sdf"],
      "diskGroups": [{"disks": ["sdd"], "raidPath": "/dev/md2"}, {"disks": []}, {"isNew": true},
                     {"disks": ["sde", "sdf"], "isNew": true}]})");
  EXPAND_SPACE_INPUT input{};
  // Preset to another device type so that the later check proves the groups themselves switch it
  // to SPACE_DEV_MULTI_RAID.
  input.devType = SPACE_DEV_ZQV;
  ASSERT_TRUE(Space::ValidInputExpand(request, input));
  EXPECT_EQ(input.devType, SPACE_DEV_MULTI_RAID);
  EXPECT_TRUE(input.hasDiskGroups);
  auto groups = Groups(input.diskGroups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].raidPath, "/dev/md2");
  EXPECT_FALSE(groups[0].isNew);
  EXPECT_EQ(groups[0].disks, std::vector<std::string>{"/dev/sdd"});
  EXPECT_EQ(groups[1].raidPath, "");
  EXPECT_TRUE(groups[1].isNew);
  EXPECT_EQ(groups[1].disks, (std::vector<std::string>{"/dev/sde", "/dev/sdf"}));
  QLIBCSzListFree(input.disks);
  // The groups carry drive lists of their own, separate from input.disks, so both have to be
  // freed.
  ZELOSpaceMultiDiskGroupInFree(input.diskGroups);

  // An empty "diskGroups" array counts as no groups at all. The request passes as a plain
  // expansion, the caller's device type stays as it was, and hasDiskGroups, preset to true, is put
  // back to false.
  Json::Value noGroups = Parse(R"({"space_id": "reuse_1", "disk_id": ["sdd"], "diskGroups": []})");
  EXPAND_SPACE_INPUT plain{};
  plain.devType = SPACE_DEV_ZQV;
  plain.hasDiskGroups = true;
  ASSERT_TRUE(Space::ValidInputExpand(noGroups, plain));
  EXPECT_EQ(plain.devType, SPACE_DEV_ZQV);
  EXPECT_FALSE(plain.hasDiskGroups);
  QLIBCSzListFree(plain.disks);
}

// Expansion and repair share these rules, so one table drives both. Rows such as ["sdd", "../sde"]
// put a good drive ahead of the bad one: a list already begun must not reach the caller. A device
// path such as "/dev/vg1" is no id, and a well-formed id such as "reuse_7" must also name an
// existing space.
TEST_F(SpaceValidators, ExpandAndRepairRefuseBadIdsAndDrivesAllocatingNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"disk_id": ["sdd"]})", "Illegal space id"},
      {R"({"space_id": 1, "disk_id": ["sdd"]})", "Illegal space id"},
      {R"({"space_id": "reuse_7", "disk_id": ["sdd"]})", "Illegal space id"},
      {R"({"space_id": "/dev/vg1", "disk_id": ["sdd"]})", "Illegal space id"},
      {R"({"space_id": {"id": "reuse_1"}, "disk_id": ["sdd"]})", "Illegal space id"},
      {R"({"space_id": "reuse_1"})", "Illegal disk id"},
      {R"({"space_id": "reuse_1", "disk_id": "sdd"})", "Illegal disk id"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd", "../sde"]})", "Illegal disk id"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd", "-rf"]})", "Illegal disk id"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd", {"$ne": 1}]})", "Illegal disk id"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd", "sde", "sdd"]})", "bad disk (sdd): named twice"},
  };
  for (const auto& [text, log] : cases) {
    // Several rows expect the same text, so without clearing, a line logged for an earlier row
    // could satisfy the check of a later one.
    nas_.ClearLogs();
    Json::Value request = Parse(text);
    EXPAND_SPACE_INPUT expand{};
    EXPECT_FALSE(Space::ValidInputExpand(request, expand)) << text;
    EXPECT_EQ(expand.disks, nullptr);
    EXPECT_EQ(expand.diskGroups, nullptr);
    EXPECT_TRUE(nas_.LogContains(log)) << text;
    REPAIR_SPACE_INPUT repair{};
    EXPECT_FALSE(Space::ValidInputRepair(request, repair)) << text;
    EXPECT_EQ(repair.disks, nullptr);
  }
}

// Repair takes the same two ids as expansion but treats its flags differently when they are no
// booleans, as the preset value shows.
TEST_F(SpaceValidators, RepairDefaultsItsFlags) {
  Json::Value request = Parse(R"({"space_id": "volume_1", "disk_id": ["sdd"], "do_fast_repair": "true",
      "auto_repair": true})");
  REPAIR_SPACE_INPUT input{};
  // Preset to true because "do_fast_repair" holds the text "true" and not a boolean. The flag must
  // come back false, so a wrongly typed value resets it instead of leaving the caller's value in
  // place.
  input.fastRepair = true;
  ASSERT_TRUE(Space::ValidInputRepair(request, input));
  EXPECT_EQ(input.spacePath, "/dev/vg1/volume_1");
  EXPECT_EQ(input.refType, SPACE_REF_VOLUME);
  EXPECT_FALSE(input.fastRepair);
  EXPECT_TRUE(input.autoRepair);
  EXPECT_EQ(input.diskGroups, nullptr);
  QLIBCSzListFree(input.disks);
}

// Groups that are given must pass: refused ones must not turn the request into a plain
// operation on "disk_id".
TEST_F(SpaceValidators, RequestsWithRefusedDriveGroupsAreRefusedWholeAllocatingNothing) {
  // The same requests with good groups pass.
  const std::string good = R"("disk_id": ["sde", "sdf"], "diskGroups": [{"disks": ["sde", "sdf"]}])";
  Json::Value goodCreation = Parse(R"({"device_type": "raid_1", "is_disk_check": true, )" + good + "}");
  CREATE_SPACE_INPUT accepted{};
  ASSERT_TRUE(Space().CreateSpaceInputValidate(SPACE_REF_STORAGE_POOL, goodCreation, accepted));
  QLIBCSzListFree(accepted.disks);
  ZELOSpaceMultiDiskGroupInFree(accepted.diskGroups);
  Json::Value goodChange = Parse(R"({"space_id": "reuse_1", )" + good + "}");
  EXPAND_SPACE_INPUT expanded{};
  ASSERT_TRUE(Space::ValidInputExpand(goodChange, expanded));
  QLIBCSzListFree(expanded.disks);
  ZELOSpaceMultiDiskGroupInFree(expanded.diskGroups);

  struct Case {
    const char* groups;
    bool forCreation;  // creation reads no RAID part of a group
  };
  // "disk_id" is the same good pair in every row, so whatever is refused lies in the groups: a
  // drive outside that pair, a drive repeated within one group, a drive shared by two groups, a
  // text in place of an array, and a RAID path that climbs with "..". In the first row the good
  // group precedes the bad one, so a chain already begun has to be released.
  for (const auto& [groups, forCreation] :
       {Case{R"([{"disks": ["sde"]}, {"disks": ["sdf", "sdq"]}])", true}, Case{R"([{"disks": ["sde", "sdf", "sde"]}])", true},
        Case{R"([{"disks": ["sde"]}, {"disks": ["sde"]}])", true}, Case{R"("sde")", true},
        Case{R"([{"disks": ["sde"], "raidPath": "/dev/md2/../sda"}])", false}}) {
    const std::string drives = R"("disk_id": ["sde", "sdf"], "diskGroups": )" + std::string(groups);
    nas_.ClearLogs();
    Json::Value change = Parse(R"({"space_id": "reuse_1", )" + drives + "}");
    EXPAND_SPACE_INPUT expand{};
    EXPECT_FALSE(Space::ValidInputExpand(change, expand)) << groups;
    EXPECT_EQ(expand.disks, nullptr);
    EXPECT_EQ(expand.diskGroups, nullptr);
    EXPECT_TRUE(nas_.LogContains("Illegal disk groups")) << groups;
    REPAIR_SPACE_INPUT repair{};
    EXPECT_FALSE(Space::ValidInputRepair(change, repair)) << groups;
    EXPECT_EQ(repair.disks, nullptr);
    EXPECT_EQ(repair.diskGroups, nullptr);

    // The row with the bad RAID path ends here. Creation does not read that key, so the same
    // groups would not be refused there.
    if (!forCreation) continue;
    nas_.ClearLogs();
    Json::Value creation = Parse(R"({"device_type": "raid_1", "is_disk_check": true, )" + drives + "}");
    CREATE_SPACE_INPUT create{};
    EXPECT_FALSE(Space().CreateSpaceInputValidate(SPACE_REF_STORAGE_POOL, creation, create)) << groups;
    EXPECT_EQ(create.disks, nullptr);
    EXPECT_EQ(create.diskGroups, nullptr);
    EXPECT_TRUE(nas_.LogContains("Illegal disk groups")) << groups;
    // Estimating a creation takes the same groups as creation itself and must refuse them too,
    // leaving both pointers of the parameters null.
    Json::Value estimate = Parse(R"({"estimate_for": "create", "device_type": "raid_1", )" + drives + "}");
    _space_estimate_size_params_ params{};
    EXPECT_FALSE(Space::ValidInputEstimateSize(estimate, params)) << groups;
    EXPECT_EQ(params.drives, nullptr);
    EXPECT_EQ(params.disk_groups, nullptr);
  }
}

// The type text alone selects the task number stored in migration. The first part runs on a unit
// without RAID group support, where "limit_num" 8 is ignored and 24 is stored; after support is
// switched on, "limit_num" 12 is stored as given.
TEST_F(SpaceValidators, MigrateMapsEachTypeAndAppliesTheRaidGroupLimit) {
  const std::pair<const char*, int> types[] = {{"migrate_to_raid1", 8},   {"migrate_to_raid5", 9},
                                               {"migrate_to_raid6", 10},  {"migrate_add_mirror", 11},
                                               {"migrate_to_raid5+spare", 12}, {"migrate_to_zqv2", 27}};
  for (const auto& [type, task] : types) {
    Json::Value request = Parse(R"({"space_id": "reuse_1", "disk_id": ["sdd"], "limit_num": 8})");
    // Set on the parsed value rather than pasted into the JSON text, so the rest of the request
    // stays the same for every type.
    request["migrate_type"] = type;
    MIGRATE_SPACE_INPUT input{};
    ASSERT_TRUE(Space::ValidInputMigrate(request, input)) << type;
    EXPECT_EQ(input.migration, task);
    EXPECT_EQ(input.raidGroupLimit, 24u);  // without RAID groups the limit is fixed
    EXPECT_EQ(Entries(input.disks), std::vector<std::string>{"/dev/sdd"});
    QLIBCSzListFree(input.disks);
  }
  nas_.Mutate([](Json::Value& w) { w["support"]["support_raid_group"] = 1; });
  Json::Value request = Parse(R"({"space_id": "reuse_1", "disk_id": ["sdd"], "migrate_type": "migrate_to_raid5",
                                  "limit_num": 12})");
  MIGRATE_SPACE_INPUT input{};
  ASSERT_TRUE(Space::ValidInputMigrate(request, input));
  EXPECT_EQ(input.raidGroupLimit, 12u);
  QLIBCSzListFree(input.disks);
}

// RAID group support is switched on first, since a bad or absent "limit_num" is a reason for
// refusal only then; without support the limit is fixed. In the rows about the type and the limit
// "disk_id" is good, so the null check shows that the drives are not handed out when another key
// fails.
TEST_F(SpaceValidators, MigrateRefusalsFreeTheDriveList) {
  nas_.Mutate([](Json::Value& w) { w["support"]["support_raid_group"] = 1; });
  // An empty expected text means that the refusal must be silent, as for an absent "migrate_type"
  // or an absent "limit_num". A key that is present but wrong is logged, and a type that is no
  // text appears in the log as JSON. The last limit, 99999999999999999999, is larger than an
  // unsigned 64-bit number can hold.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"space_id": "reuse_1", "disk_id": ["sdd"]})", ""},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd"], "migrate_type": "migrate_to_raid50"})",
       "bad parameters type: add disk action: migrate_to_raid50"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd"], "migrate_type": ["migrate_to_raid5"]})",
       "bad parameters type: add disk action: [\"migrate_to_raid5\"]"},
      {R"({"space_id": "reuse_1", "migrate_type": "migrate_to_raid6"})", "bad parameters type: no disk id"},
      {R"({"space_id": "reuse_1", "disk_id": [""], "migrate_type": "migrate_to_raid6"})",
       "bad parameters type: illegal disk id"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd"], "migrate_type": "migrate_to_raid5"})", ""},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd"], "migrate_type": "migrate_to_raid5", "limit_num": "12"})",
       "bad parameters type: illegal limit number"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd"], "migrate_type": "migrate_to_raid5", "limit_num": -1})",
       "bad parameters type: illegal limit number"},
      {R"({"space_id": "reuse_1", "disk_id": ["sdd"], "migrate_type": "migrate_to_raid5",
           "limit_num": 99999999999999999999})", "bad parameters type: illegal limit number"},
  };
  for (const auto& [text, log] : cases) {
    nas_.ClearLogs();
    Json::Value request = Parse(text);
    MIGRATE_SPACE_INPUT input{};
    EXPECT_FALSE(Space::ValidInputMigrate(request, input)) << text;
    EXPECT_EQ(input.disks, nullptr) << text;
    if (*log) {
      EXPECT_TRUE(nas_.LogContains(log)) << text;
    } else {
      EXPECT_EQ(LogLines(), 0u) << text;
    }
  }
}

// An entry counts as a pair only when it is an object with both "src" and "dst". Of the three
// entries the first lacks "dst" and the second is a bare text, so both are skipped and the third
// becomes the one replacement.
TEST_F(SpaceValidators, ReplaceTakesItsOnePairAndSkipsIncompleteEntries) {
  Json::Value request = Parse(R"({"space_id": "reuse_1", "replace_info": [
      {"src": "sdb"}, "sdc", {"src": "sdc", "dst": "sde"}], "do_expand_child_volume": true})");
  REPLACE_SPACE_INPUT input{};
  ASSERT_TRUE(Space::ValidInputReplace(request, input));
  ASSERT_EQ(input.replacements.size(), 1u);
  EXPECT_EQ(input.replacements[0].src, "/dev/sdc");
  EXPECT_EQ(input.replacements[0].dst, "/dev/sde");
  EXPECT_TRUE(input.expandChildVolume);

  // With no complete pair the request is still accepted, and the replacement list is empty. A true
  // result therefore does not promise that there is a drive to replace, and code that takes the
  // first element has to check first.
  Json::Value onlySrc = Parse(R"({"space_id": "reuse_1", "replace_info": [{"src": "sda"}]})");
  REPLACE_SPACE_INPUT empty{};
  ASSERT_TRUE(Space::ValidInputReplace(onlySrc, empty));
  EXPECT_TRUE(empty.replacements.empty());
}

// Unlike an incomplete entry, a complete pair with a bad value refuses the whole request: a path
// climbing with "..", a value that is no text, or a drive replacing itself. Even two identical
// pairs count as more than one replacement.
TEST_F(SpaceValidators, ReplaceRefusesBadEntriesWithTheEntryAsJson) {
  // In the expected JSON "dst" stands before "src" although the requests give them the other way
  // round, because jsoncpp keeps the members of an object sorted by key. The space before the end
  // of those raw strings belongs to the expected text.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"replace_info": []})", "Illegal space id"},
      {R"({"space_id": "reuse_1"})", "Illegal replacement info"},
      {R"({"space_id": "reuse_1", "replace_info": {"src": "sda", "dst": "sdd"}})", "Illegal replacement info"},
      {R"({"space_id": "reuse_1", "replace_info": [{"src": "../sda", "dst": "sdd"}]})",
       R"(Bad replace info ({"dst":"sdd","src":"../sda"}) )"},
      {R"({"space_id": "reuse_1", "replace_info": [{"src": "sda", "dst": 4}]})", R"(Bad replace info ({"dst":4,"src":"sda"}) )"},
      {R"({"space_id": "reuse_1", "replace_info": [{"src": "sda", "dst": "sdd/../sde"}]})", "Bad replace info"},
      {R"({"space_id": "reuse_1", "replace_info": [{"src": "sdd", "dst": "sdd"}]})",
       R"(Bad replace info ({"dst":"sdd","src":"sdd"}) )"},
      // A task replaces one drive: a second pair would be dropped without a word.
      {R"({"space_id": "reuse_1", "replace_info": [{"src": "sda", "dst": "sdd"}, {"src": "sdb", "dst": "sde"}]})",
       "Illegal replacement info: more than one replacement"},
      {R"({"space_id": "reuse_1", "replace_info": [{"src": "sda", "dst": "sdd"}, {"src": "sda", "dst": "sdd"}]})",
       "Illegal replacement info: more than one replacement"},
  };
  for (const auto& [text, log] : cases) {
    nas_.ClearLogs();
    Json::Value request = Parse(text);
    REPLACE_SPACE_INPUT input{};
    EXPECT_FALSE(Space::ValidInputReplace(request, input)) << text;
    EXPECT_TRUE(nas_.LogContains(log)) << text;
  }
}

TEST_F(SpaceValidators, ExpandUnallocAndPoolChildConvertTheirIds) {
  Json::Value unalloc = Parse(R"({"space_id": "reuse_1", "convert_zqv_to_pool": false})");
  EXPAND_UNALLOC_SPACE_INPUT growth{};
  // Preset to true so that the later check proves the false of the request is written, and is not
  // just the value left from initialisation.
  growth.convertToPool = true;
  ASSERT_TRUE(Space::ValidInputExpandUnalloc(unalloc, growth));
  EXPECT_EQ(growth.spacePath, "/dev/vg1");
  EXPECT_EQ(growth.refType, SPACE_REF_STORAGE_POOL);
  EXPECT_FALSE(growth.convertToPool);
  Json::Value noId = Parse("{}");
  EXPECT_FALSE(Space::ValidInputExpandUnalloc(noId, growth));
  // Covers all the calls so far: neither the accepted request nor the one without an id may log a
  // line. The validator for a pool child behaves differently and logs its refusals.
  EXPECT_EQ(LogLines(), 0u);

  // The size travels as decimal text. 1099511627776 is 2 to the 40th power, so a conversion
  // through 32 bits would lose it.
  Json::Value child = Parse(R"({"space_id": "volume_1", "new_size": "1099511627776"})");
  EXPAND_POOL_CHILD_INPUT resize{};
  ASSERT_TRUE(Space::ValidInputExpandPoolChild(child, resize));
  EXPECT_EQ(resize.spacePath, "/dev/vg1/volume_1");
  EXPECT_EQ(resize.newSize, 1099511627776ULL);
  // A size given as a JSON number is refused even when its value is fine, and so is a negative
  // text. 18446744073709551616 is 2 to the 64th power, one more than an unsigned 64-bit number can
  // hold; it must be refused and not wrap round to 0. The log line repeats the rejected value.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"space_id": "volume_9", "new_size": "1"})", "illegal parameters: space id: volume_9"},
      {R"({"new_size": "1"})", "illegal parameters: space id: "},
      {R"({"space_id": "volume_1", "new_size": 1})", "illegal parameters: new size: 1"},
      {R"({"space_id": "volume_1", "new_size": "-1"})", "illegal parameters: new size: -1"},
      {R"({"space_id": "volume_1", "new_size": "18446744073709551616"})", "illegal parameters: new size: 1844"},
      {R"({"space_id": "volume_1"})", "illegal parameters: new size: "},
  };
  for (const auto& [text, log] : refused) {
    Json::Value request = Parse(text);
    EXPAND_POOL_CHILD_INPUT input{};
    EXPECT_FALSE(Space::ValidInputExpandPoolChild(request, input)) << text;
    EXPECT_TRUE(nas_.LogContains(log)) << text;
  }
}

// The type passed by the caller, not the form of the id, decides which path field is filled:
// poolPath for a pool, spacePath for a volume, with the other left empty. The ids are also kept as
// they came, next to the converted path.
TEST_F(SpaceValidators, ExpandUnfinishedStoresThePathByTheCallersTypeAndKeepsTheIds) {
  Json::Value request = Parse(R"({"space_id": "reuse_1", "zqv_action": "hotspare_repair", "disk_id": ["sdd"],
                                  "pool_id": "reuse_1", "convert_zqv_to_pool": true})");
  EXPAND_UNFINISHED_ZQV_INPUT pool{};
  ASSERT_TRUE(Space::ValidInputExpandUnfinished(request, pool, SPACE_REF_STORAGE_POOL));
  EXPECT_EQ(pool.spaceId, "reuse_1");
  EXPECT_EQ(pool.poolPath, "/dev/vg1");
  EXPECT_EQ(pool.spacePath, "");
  EXPECT_EQ(pool.poolId, "reuse_1");
  // The action text "hotspare_repair" is stored as the add-disk action, so the original wording
  // cannot be told from the input afterwards.
  EXPECT_EQ(pool.action, SPACE_ZQV_ACTION_ADD_DISK);
  EXPECT_TRUE(pool.convertToPool);
  QLIBCSzListFree(pool.disks);

  // "disk_id" must be present but may be empty, which gives a null list instead of an allocated
  // empty one. "pool_id" may be left out, and poolId is then empty.
  request = Parse(R"({"space_id": "volume_1", "zqv_action": "migrate_to_zqv2", "disk_id": []})");
  EXPAND_UNFINISHED_ZQV_INPUT volume{};
  ASSERT_TRUE(Space::ValidInputExpandUnfinished(request, volume, SPACE_REF_VOLUME));
  EXPECT_EQ(volume.spacePath, "/dev/vg1/volume_1");
  EXPECT_EQ(volume.poolPath, "");
  EXPECT_EQ(volume.poolId, "");
  EXPECT_EQ(volume.action, SPACE_ZQV_ACTION_MIGRATE_ZQV2);
  EXPECT_EQ(volume.disks, nullptr);

  // Action names are matched by case, so "Add_Disk" is unknown. A "pool_id" that is present has to
  // be a text: an explicit null is refused although leaving the key out is fine, which means that
  // presence and value are checked separately.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"zqv_action": "add_disk", "disk_id": []})", "Invalid space id"},
      {R"({"space_id": ["reuse_1"], "zqv_action": "add_disk", "disk_id": []})", "Invalid space id"},
      {R"({"space_id": "reuse_1", "zqv_action": "Add_Disk", "disk_id": []})", "Invalid ZQV action"},
      {R"({"space_id": "reuse_1", "zqv_action": 1, "disk_id": []})", "Invalid ZQV action"},
      {R"({"space_id": "reuse_1", "zqv_action": "add_disk"})", "Illegal disk id"},
      {R"({"space_id": "reuse_1", "zqv_action": "add_disk", "disk_id": [], "pool_id": 1})", "Invalid pool id"},
      {R"({"space_id": "reuse_1", "zqv_action": "add_disk", "disk_id": [], "pool_id": true})", "Invalid pool id"},
      {R"({"space_id": "reuse_1", "zqv_action": "add_disk", "disk_id": [], "pool_id": null})", "Invalid pool id"},
      {R"({"space_id": "reuse_1", "zqv_action": "add_disk", "disk_id": ["sdd"], "pool_id": {}})", "Invalid pool id"},
  };
  for (const auto& [text, log] : refused) {
    Json::Value bad = Parse(text);
    EXPAND_UNFINISHED_ZQV_INPUT input{};
    EXPECT_FALSE(Space::ValidInputExpandUnfinished(bad, input, SPACE_REF_STORAGE_POOL)) << text;
    EXPECT_TRUE(nas_.LogContains(log)) << text;
  }
}

// The delete validator has several forms that turn the same id into a path: one also reports the
// reference type, one gives the path alone, and one reads the parameters from a WebMan. Their
// results agree, but their refusals are worded differently, so the second half checks each text.
TEST_F(SpaceValidators, ScrubbingSettingAndDeleteFormsConvertTheSpaceId) {
  Json::Value request = Parse(R"({"space_id": "volume_1"})");
  SPACE_DATA_SCRUBBING_INPUT scrub{};
  ASSERT_TRUE(Space::ValidInputDataScrubbing(request, scrub));
  EXPECT_EQ(scrub.spacePath, "/dev/vg1/volume_1");
  EXPECT_EQ(scrub.refType, SPACE_REF_VOLUME);
  VOLUME_SET_SETTING_INPUT setting{};
  ASSERT_TRUE(Space::ValidInputSetSetting(request, setting));
  EXPECT_EQ(setting.spacePath, "/dev/vg1/volume_1");
  std::string path;
  _space_reference_type_ type = SPACE_REF_NONE;
  ASSERT_TRUE(Space::ValidInputDelete(request, path, type));
  EXPECT_EQ(type, SPACE_REF_VOLUME);
  Json::Value pool = Parse(R"({"space_id": "reuse_1"})");
  ASSERT_TRUE(Space::ValidInputDelete(pool, path));
  EXPECT_EQ(path, "/dev/vg1");
  // The web object is built from the same JSON as the plain request, so this form must give the
  // same path as the form taking a Json::Value.
  WebMan web(Parse(R"({"space_id": "volume_1"})"));
  ASSERT_TRUE(Space::ValidInputDelete(web, path));
  EXPECT_EQ(path, "/dev/vg1/volume_1");

  nas_.ClearLogs();
  Json::Value missing = Parse("{}");
  EXPECT_FALSE(Space::ValidInputDataScrubbing(missing, scrub));
  EXPECT_FALSE(Space::ValidInputSetSetting(missing, setting));
  // Exactly one line for each of the two refusals above, which is why the log was cleared just
  // before them.
  EXPECT_EQ(LogLines(), 2u);
  EXPECT_TRUE(nas_.LogContains("Illegal space id"));
  EXPECT_FALSE(Space::ValidInputDelete(missing, path));
  EXPECT_TRUE(nas_.LogContains("bad parameters: reference id"));
  EXPECT_FALSE(Space::ValidInputDelete(missing, path, type));
  EXPECT_TRUE(nas_.LogContains("bad parameters: space path"));
  WebMan noParam(Parse("{}"));
  // The form without a WebMan has already logged the same text. Clearing here makes sure that the
  // next check sees the line of the WebMan form.
  nas_.ClearLogs();
  EXPECT_FALSE(Space::ValidInputDelete(noParam, path));
  EXPECT_TRUE(nas_.LogContains("bad parameters: reference id"));
}

// The array is converted entry by entry straight into the caller's set. The repeated "volume_1"
// collapses into one path, so three ids give two paths, and the order of the request is lost to
// the order of the set.
TEST_F(SpaceValidators, SpaceIdSetsKeepWhatWasInsertedBeforeARefusal) {
  Json::Value request = Parse(R"({"space_id": ["volume_1", "reuse_1", "volume_1"]})");
  std::set<std::string> paths;
  ASSERT_TRUE(Space::ValidInputSpaceID(request, paths));
  EXPECT_EQ(paths, (std::set<std::string>{"/dev/vg1", "/dev/vg1/volume_1"}));

  // The first id is already converted and inserted when the number 7 is met, and it is not taken
  // out again. After a false result the set may hold part of the request and must not be acted on.
  Json::Value mixed = Parse(R"({"space_id": ["volume_1", 7]})");
  std::set<std::string> partial;
  EXPECT_FALSE(Space::ValidInputDelete(mixed, partial));
  EXPECT_EQ(partial, std::set<std::string>{"/dev/vg1/volume_1"});
  EXPECT_TRUE(nas_.LogContains("Illegal space id"));
  // Here nothing is inserted before the refusal: a single text is not accepted in place of an
  // array, the first id of the second row is unknown, and the last request has no ids.
  for (const char* text : {R"({"space_id": "volume_1"})", R"({"space_id": ["volume_9"]})", "{}"}) {
    Json::Value bad = Parse(text);
    std::set<std::string> none;
    EXPECT_FALSE(Space::ValidInputSpaceID(bad, none)) << text;
    EXPECT_TRUE(none.empty());
  }
}

// The new flag is sticky along the chain. Once the second group sets it to true, the third stays
// new although it says false, while each group keeps its own RAID path. The order of groups in a
// request therefore matters, and reordering them can change what is new.
TEST_F(SpaceValidators, DriveGroupsCarryTheNewFlagForwardAndReadNoRaidPartForCreation) {
  Json::Value request = Parse(R"({"diskGroups": [
      {"disks": ["sdd"], "isNew": false, "raidPath": "/dev/md2"},
      {"disks": ["sde"], "isNew": true, "raidPath": "/dev/md3"},
      {"disks": ["sdf"], "isNew": false, "raidPath": "/dev/md4"}]})");
  _space_multi_diskgroup_input_* groups = nullptr;
  ASSERT_TRUE(Space::ValidInputMultiRAID(request, &groups, SPACE_TASK_EXPAND_BY_DISK));
  auto view = Groups(groups);
  ASSERT_EQ(view.size(), 3u);
  EXPECT_FALSE(view[0].isNew);
  EXPECT_TRUE(view[1].isNew);
  EXPECT_TRUE(view[2].isNew);
  EXPECT_EQ(view[2].raidPath, "/dev/md4");
  ZELOSpaceMultiDiskGroupInFree(groups);

  // The pointer still holds the freed chain at this point; the accepted call overwrites it with a
  // new one without reading it.
  ASSERT_TRUE(Space::ValidInputMultiRAID(request, &groups, SPACE_TASK_CREATE));
  view = Groups(groups);
  ASSERT_EQ(view.size(), 3u);
  for (const auto& g : view) EXPECT_FALSE(g.hasRaid);
  // Three calls for the six groups of both requests: they match the three groups of the expansion,
  // and creation adds none. A different count would mean that creation builds RAID parts and then
  // hides them.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceMultiRAIDAddDiskInAlloc"), 3);
  ZELOSpaceMultiDiskGroupInFree(groups);
}

// False has two meanings here. Groups that are present but wrong are logged and leave the caller's
// pointer untouched; an absent key, an empty array or a value that is no array sets the pointer to
// null and logs nothing. Callers have to keep the two apart, since an expansion without groups is
// valid and one with refused groups is not.
TEST_F(SpaceValidators, DriveGroupRefusalsLeaveNoChainBehind) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"diskGroups": [{"disks": ["sdd"]}, {"disks": ["sde", "../../dev/sda"]}]})", "bad disk (../../dev/sda)"},
      {R"({"diskGroups": [{"disks": ["sdd"]}, {"disks": [["sde"]]}]})", "bad disk ([\"sde\"])"},
      {R"({"diskGroups": [{"disks": ["sdd"], "raidPath": "/dev/md2/../../sda"}]})", "bad raid path (/dev/md2/../../sda)"},
      {R"({"diskGroups": [{"disks": ["sdd"], "raidPath": "-/dev/md2"}]})", "bad raid path"},
      {R"({"diskGroups": [{"disks": ["sdd"], "raidPath": 2}]})", "bad raid path (2)"},
      {R"({"diskGroups": [{"disks": ["sdd", "sde", "sdd"]}]})", "bad disk (sdd): named twice"},
      {R"({"diskGroups": [{"disks": ["sdd"]}, {"disks": ["sde", "sdd"]}]})", "bad disk (sdd): named twice"},
      {R"({"diskGroups": {"disks": ["sdd"]}})", ""},
      {R"({"diskGroups": []})", ""},
      {R"({"diskGroups": "sdd"})", ""},
      {R"({})", ""},
  };
  for (const auto& [text, log] : cases) {
    nas_.ClearLogs();
    Json::Value request = Parse(text);
    // A marker address that no allocation would return. It is compared and never followed, and it
    // distinguishes a pointer that was left alone from one that was set to null; starting from
    // null would make the two look alike.
    auto* groups = reinterpret_cast<_space_multi_diskgroup_input_*>(0x1);
    EXPECT_FALSE(Space::ValidInputMultiRAID(request, &groups, SPACE_TASK_REPAIR)) << text;
    if (*log) {
      EXPECT_TRUE(nas_.LogContains(log)) << text;
      EXPECT_EQ(groups, reinterpret_cast<_space_multi_diskgroup_input_*>(0x1));  // left unset
    } else {
      EXPECT_EQ(groups, nullptr) << text;
      EXPECT_EQ(LogLines(), 0u) << text;
    }
  }
  Json::Value request = Parse(R"({"diskGroups": [{"disks": ["sdd"]}]})");
  // With nowhere to put the chain, even good groups are refused, and the null output pointer must
  // not be written through.
  EXPECT_FALSE(Space::ValidInputMultiRAID(request, nullptr, SPACE_TASK_REPAIR));
}

// jsoncpp does not allow looking up a member by name on an array, a text, a number or a boolean,
// so a validator has to check for an object before its first lookup. One loop puts the same bodies
// through the static validators and the member one for creation, so a new validator should be
// added here as well.
TEST_F(SpaceValidators, EveryValidatorRefusesARequestThatIsNoObject) {
  for (const char* text : kNotObjects) {
    // Json::Reader with its default features accepts a bare value such as 7 or null as a whole
    // document, so these bodies can reach a validator.
    Json::Value request = Parse(text);
    EXPAND_SPACE_INPUT expand{};
    REPAIR_SPACE_INPUT repair{};
    MIGRATE_SPACE_INPUT migrate{};
    REPLACE_SPACE_INPUT replace{};
    EXPAND_UNALLOC_SPACE_INPUT unalloc{};
    EXPAND_POOL_CHILD_INPUT child{};
    EXPAND_UNFINISHED_ZQV_INPUT unfinished{};
    SPACE_DATA_SCRUBBING_INPUT scrub{};
    VOLUME_SET_SETTING_INPUT setting{};
    CREATE_SPACE_INPUT create;
    _space_estimate_size_params_ estimate{};
    _tag_enum_space_zqv_action_ action = SPACE_ZQV_ACTION_NONE;
    _space_multi_diskgroup_input_* groups = nullptr;
    std::set<std::string> paths;
    std::string path;
    Space space(SPACE_REF_STORAGE_POOL);
    EXPECT_FALSE(Space::ValidInputExpand(request, expand));
    EXPECT_FALSE(Space::ValidInputRepair(request, repair));
    EXPECT_FALSE(Space::ValidInputMigrate(request, migrate));
    EXPECT_FALSE(Space::ValidInputReplace(request, replace));
    EXPECT_FALSE(Space::ValidInputExpandUnalloc(request, unalloc));
    EXPECT_FALSE(Space::ValidInputExpandPoolChild(request, child));
    EXPECT_FALSE(Space::ValidInputExpandUnfinished(request, unfinished, SPACE_REF_VOLUME));
    EXPECT_FALSE(Space::ValidInputZQVAction(request, action));
    EXPECT_FALSE(Space::ValidInputDataScrubbing(request, scrub));
    EXPECT_FALSE(Space::ValidInputSetSetting(request, setting));
    EXPECT_FALSE(Space::ValidInputDelete(request, path));
    EXPECT_FALSE(Space::ValidInputSpaceID(request, paths));
    EXPECT_FALSE(Space::ValidInputMultiRAID(request, &groups, SPACE_TASK_EXPAND_BY_DISK));
    EXPECT_FALSE(space.CreateSpaceInputValidate(SPACE_REF_STORAGE_POOL, request, create));
    EXPECT_FALSE(Space::ValidInputEstimateSize(request, estimate));
  }
}

// The answer is 1 when a package on the given volumes is needed by a package elsewhere, 0 when
// none is, and -1 when the packages cannot be read. Lonely comes first but nothing depends on it,
// so it is passed over. Media is needed by Photo and Video; Photo sits on the same volume and
// would go with it, so Video alone is reported.
TEST_F(SpaceValidators, CanBeDeleteNamesTheOutsideDependentsOfTheFirstPackageThatHasAny) {
  nas_.Mutate([](Json::Value& w) {
    w["packages"] = Parse(R"([
        {"id": "Lonely", "name": "Lonely App", "volume": "/volume1"},
        {"id": "Media", "name": "Media Server", "volume": "/volume1"},
        {"id": "Photo", "name": "Photo Station", "volume": "/volume1", "depends": ["Media"]},
        {"id": "Video", "name": "Video Station", "volume": "/volume2", "depends": ["Media"]},
        {"id": "Other", "name": "Other", "volume": "/volume2", "depends": ["Lonely2"]}])");
  });
  std::set<std::string> volumes{"/volume1"};
  std::string package = "x", dependents = "y";
  EXPECT_EQ(Space::ValidCanBeDelete(volumes, "arg", package, dependents), 1);
  // The package is given by its display name, the dependents by their ids.
  EXPECT_EQ(package, "Media Server");
  EXPECT_EQ(dependents, "Video");
  // The other form takes the path of a space instead of a set of volumes. The pool holds /volume1,
  // so the answer is the same.
  EXPECT_EQ(Space::ValidCanBeDelete(std::string("/dev/vg1"), "arg", package, dependents), 1);
  EXPECT_EQ(dependents, "Video");

  // Video and Other live on /volume2 and no package depends on either, so the result is 0. Both
  // texts are emptied, and the names from the previous call do not survive.
  std::set<std::string> other{"/volume2"};
  EXPECT_EQ(Space::ValidCanBeDelete(other, "arg", package, dependents), 0);
  EXPECT_EQ(package, "");
  EXPECT_EQ(dependents, "");
  nas_.FailEvery("PackageManager::init", 0x0500);
  EXPECT_EQ(Space::ValidCanBeDelete(volumes, "arg", package, dependents), -1);
  EXPECT_TRUE(nas_.LogContains("PackageManager fails to init"));
}

// RAID arrays of other types do not count: the first pool stays aligned although its RAID 5 is
// marked as misaligned. A null space gives false with a log line, so false does not always mean
// that a misaligned array was found.
TEST_F(SpaceValidators, Raid1AlignmentChecksEveryRaidOfTheSpace) {
  EXPECT_FALSE(Space::IsAllRAID1Align64K(nullptr));
  EXPECT_TRUE(nas_.LogContains("Bad parameters"));
  auto second = nas_.AddRaidPool(2, RAID_TYPE_1, 0);
  nas_.Mutate([](Json::Value& w) { w["arrays"][0]["misaligned_64k"] = 1; });  // the RAID 5 of the first pool
  for (auto [path, aligned] : {std::pair{std::string("/dev/vg1"), true}, std::pair{second.path, true}}) {
    _space_info_* space = nullptr;
    ASSERT_GT(ZELOSpaceInfoGet(path.c_str(), &space), 0);
    EXPECT_EQ(Space::IsAllRAID1Align64K(space), aligned) << path;
    ZELOSpaceInfoFree(space);
  }
  // Index 1 is the array of the second pool, because the fixture created the first pool's array
  // before it. The space is then read again, so that the check works on information fetched after
  // the change.
  nas_.Mutate([](Json::Value& w) { w["arrays"][1]["misaligned_64k"] = 1; });
  _space_info_* space = nullptr;
  ASSERT_GT(ZELOSpaceInfoGet(second.path.c_str(), &space), 0);
  EXPECT_FALSE(Space::IsAllRAID1Align64K(space));
  ZELOSpaceInfoFree(space);
}

// Only an input built from a path allocates a drive list and marks it as owned; a default one has
// no list and owns nothing. No list is freed here, because the input releases what it owns.
// Freeing owned.disks by hand as well would free it twice.
TEST(ConvertZqvToPoolInput, APathBuiltInputOwnsAndFreesItsList) {
  zelo::test::SimNas nas;
  CONVERT_ZQV_TO_POOL_INPUT plain;
  EXPECT_FALSE(plain.ownsList);
  EXPECT_EQ(plain.disks, nullptr);
  EXPECT_EQ(plain.progress, nullptr);
  CONVERT_ZQV_TO_POOL_INPUT owned("/dev/vg1/volume_1", nullptr);
  EXPECT_TRUE(owned.ownsList);
  EXPECT_EQ(owned.spacePath, "/dev/vg1/volume_1");
  ASSERT_NE(owned.disks, nullptr);
  EXPECT_GE(QLIBCSzListPush(&owned.disks, "/dev/sdd"), 1);
  // The failure is switched on after the second input already has its list, so it affects the
  // third one alone. That input is still marked as owning although its list is null: the flag says
  // who frees, not that a list exists, so users of the input must check the pointer.
  nas.FailEvery("QLIBCSzListAlloc", 0x0500);
  CONVERT_ZQV_TO_POOL_INPUT failed("/dev/vg1/volume_1", nullptr);
  EXPECT_TRUE(failed.ownsList);
  EXPECT_EQ(failed.disks, nullptr);
  EXPECT_TRUE(nas.LogContains("Failed to alloc list: "));
}

namespace {

// A valid creation request on drives sdd and sde, to be changed by each case.
Json::Value CreationRequest() {
  // Two drives, one-disk protection and the disk check are enough to pass. Both descriptions are
  // given so that tests can see which of them is kept for a volume and which for a pool.
  return Parse(R"({"disk_id": ["sdd", "sde"], "device_type": "zqv_with_1_disk_protect", "is_disk_check": true,
                   "desc": "media", "vol_desc": "films"})");
}

}  // namespace

// The reference type comes from the argument of the call: the object is made for a pool, yet the
// input says volume. The device type text yields three values, so "zqv_with_1_disk_protect"
// becomes the ZQV device type, RAID 5 and level 1.
TEST_F(SpaceValidators, CreationInputHoldsTheRequestsLayoutDrivesAndDefaults) {
  Space space(SPACE_REF_STORAGE_POOL);
  Json::Value request = CreationRequest();
  CREATE_SPACE_INPUT input;
  // A non-zero pattern in every byte means that a field the validator forgot would show up as
  // garbage instead of passing as a zero default. This works because the struct holds plain data;
  // a member such as std::string would be ruined by it.
  std::memset(&input, 0x5a, sizeof(input));  // the validator clears what the caller left
  ASSERT_TRUE(space.CreateSpaceInputValidate(SPACE_REF_VOLUME, request, input));
  EXPECT_EQ(input.refType, SPACE_REF_VOLUME);
  EXPECT_EQ(input.devType, SPACE_DEV_ZQV);
  EXPECT_EQ(input.raidType, RAID_TYPE_5);
  EXPECT_EQ(input.zqvLevel, 1u);
  EXPECT_STREQ(input.callerText, "");
  EXPECT_EQ(input.callerValue, 0u);
  EXPECT_STREQ(input.desc, "media");
  EXPECT_STREQ(input.volDesc, "films");
  EXPECT_EQ(input.allocateSize, 0u);
  EXPECT_TRUE(input.diskCheck);
  EXPECT_FALSE(input.poolChild);
  EXPECT_FALSE(input.unused);
  EXPECT_EQ(Entries(input.disks), (std::vector<std::string>{"/dev/sdd", "/dev/sde"}));
  EXPECT_EQ(input.diskGroups, nullptr);
  EXPECT_EQ(input.progress, nullptr);
  // The default when the request has no "limitNum".
  EXPECT_EQ(input.limitNum, 24u);
  QLIBCSzListFree(input.disks);
}

// Options can override one another. "is_unused" replaces the pool type passed by the caller, and
// the groups replace the ZQV device type, while RAID 6 and level 2 from the two-disk protection
// stay. Size and limit are given as decimal texts, like the new size of a pool child.
TEST_F(SpaceValidators, CreationInputOptionsAndCutTexts) {
  Space space(SPACE_REF_STORAGE_POOL);
  Json::Value request = CreationRequest();
  request["device_type"] = "zqv_with_2_disk_protect";
  request["is_pool_child"] = true;
  request["allocate_size"] = "2048";
  request["is_unused"] = true;
  request["limitNum"] = "4";
  request["desc"] = std::string(1000, 'd');
  request["diskGroups"] = Parse(R"([{"disks": ["sdd"], "isNew": true, "raidPath": "/dev/md2"}, {"disks": ["sde"]}])");
  CREATE_SPACE_INPUT input;
  ASSERT_TRUE(space.CreateSpaceInputValidate(SPACE_REF_STORAGE_POOL, request, input));
  EXPECT_EQ(input.refType, SPACE_REF_UNUSED);
  EXPECT_EQ(input.devType, SPACE_DEV_MULTI_RAID);
  EXPECT_EQ(input.raidType, RAID_TYPE_6);
  EXPECT_EQ(input.zqvLevel, 2u);
  EXPECT_TRUE(input.poolChild);
  EXPECT_EQ(input.allocateSize, 2048u);
  EXPECT_EQ(input.limitNum, 4u);
  // A description of 1000 characters is cut to 255 and the request is still accepted; a long text
  // is no reason for refusal.
  EXPECT_EQ(std::strlen(input.desc), 255u);
  EXPECT_STREQ(input.volDesc, "");  // a volume description only for a volume
  auto groups = Groups(input.diskGroups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_FALSE(groups[0].hasRaid);  // creation reads neither "isNew" nor "raidPath"
  EXPECT_EQ(groups[1].disks, std::vector<std::string>{"/dev/sde"});
  QLIBCSzListFree(input.disks);
  ZELOSpaceMultiDiskGroupInFree(input.diskGroups);
}

// Each row changes a single key of a valid request, so the log text has to name that key. The
// optional keys are checked by type when they are present, although leaving them out is accepted.
TEST_F(SpaceValidators, CreationRefusalsLeaveTheInputClearedAndNothingAllocated) {
  Space space(SPACE_REF_STORAGE_POOL);
  struct Case {
    const char* key;
    Json::Value value;  // null: the key is removed
    const char* log;
  };
  const Case cases[] = {
      {"disk_id", Json::Value(), "Illegal disk id"},
      {"disk_id", Parse(R"(["sdd", "/etc/shadow"])"), "Illegal disk id"},
      {"disk_id", Parse(R"(["sdd", "sdd"])"), "bad disk (sdd): named twice"},
      {"device_type", Json::Value(), "Illegal device type"},
      {"device_type", Json::Value("raid_50"), "Illegal device type"},
      {"device_type", Json::Value(5), "Illegal device type"},
      {"is_disk_check", Json::Value(), "Illegal is_disk_check"},
      {"is_disk_check", Json::Value("true"), "Illegal is_disk_check"},
      {"is_pool_child", Json::Value(1), "Illegal is_pool_child"},
      {"allocate_size", Json::Value(2048), "allocate_size"},
      {"allocate_size", Json::Value("lots"), "allocate_size"},
      {"is_unused", Json::Value("no"), "Illegal is_unused"},
      {"limitNum", Json::Value(4), "Illegal limited"},
      {"limitNum", Json::Value("2147483648"), "Illegal limited"},
      {"limitNum", Json::Value("-1"), "Illegal limited"},
  };
  for (const Case& c : cases) {
    nas_.ClearLogs();
    Json::Value request = CreationRequest();
    // Good groups are added to every row, so that a refusal over a late key has both a drive list
    // and a group chain to release.
    request["diskGroups"] = Parse(R"([{"disks": ["sdf"]}])");
    if (c.value.isNull()) {
      request.removeMember(c.key);
    } else {
      request[c.key] = c.value;
    }
    // Left without an initialiser on purpose: the null pointers and false flag checked below must
    // come from the validator, which clears the input even when it refuses.
    CREATE_SPACE_INPUT input;
    EXPECT_FALSE(space.CreateSpaceInputValidate(SPACE_REF_STORAGE_POOL, request, input)) << c.key << c.log;
    EXPECT_TRUE(nas_.LogContains(c.log)) << c.key << " " << c.log;
    EXPECT_EQ(input.disks, nullptr);
    EXPECT_EQ(input.diskGroups, nullptr);
    EXPECT_EQ(input.devType, SPACE_DEV_NONE);
    EXPECT_FALSE(input.diskCheck);
  }
  // A pool child needs a size above zero, whether it is left out or given as "0"; in the first
  // round the key is simply not set. For a space that is no pool child the size may be absent and
  // is then 0.
  for (const char* size : {"absent", "0"}) {
    Json::Value request = CreationRequest();
    request["is_pool_child"] = true;
    if (std::string(size) == "0") request["allocate_size"] = size;
    CREATE_SPACE_INPUT input;
    EXPECT_FALSE(space.CreateSpaceInputValidate(SPACE_REF_STORAGE_POOL, request, input)) << size;
    EXPECT_TRUE(nas_.LogContains("bad parameters, size can NOT be 0 for pool child"));
  }
}

// Estimates name their task by text, and the migration names lead to the same numbers as in a
// migration request. The expected values are written as numbers so that renumbering the enum is
// noticed.
TEST(EstimateFor, NamesEachEstimatedTask) {
  zelo::test::SimNas nas;
  const std::pair<const char*, int> rows[] = {
      {"create", 1},  {"repair", 4}, {"replace", 5}, {"expand_by_disk", 6}, {"expand_with_unalloc_size", 7},
      {"migrate_to_raid1", 8}, {"migrate_to_raid5", 9}, {"migrate_to_raid6", 10}, {"migrate_add_mirror", 11},
      {"migrate_to_raid5+spare", 12}, {"data_scrubbing", 22}, {"expand_unfinished_zqv", 23},
      {"convert_zqv_to_pool", 26}, {"migrate_to_zqv2", 27}};
  for (const auto& [text, task] : rows) {
    Json::Value value = text;
    _space_building_task_ out = SPACE_TASK_NONE;
    ASSERT_TRUE(Space::EstimateFor(value, out)) << text;
    EXPECT_EQ(out, task);
  }
  // Close to the accepted "expand_with_unalloc_size", but names must match in full.
  Json::Value unknown = "expand_unallocated";
  _space_building_task_ out = SPACE_TASK_NONE;
  EXPECT_FALSE(Space::EstimateFor(unknown, out));
  EXPECT_TRUE(nas.LogContains("bad parameters type: estimate size for expand_unallocated"));
  // 6 is the task number of "expand_by_disk", yet a number is refused: a request cannot pick a
  // task by its value.
  Json::Value number = 6;
  EXPECT_FALSE(Space::EstimateFor(number, out));
  EXPECT_TRUE(nas.LogContains("bad parameters type: space type"));
}

// A creation estimate needs no space id and leaves the target path empty. An estimate for a change
// resolves the id first and then derives the target, and the counter shows whether that took a
// lookup.
TEST_F(SpaceValidators, EstimateRequestsForCreationAndForChangesOfASpace) {
  Json::Value create = Parse(R"({"estimate_for": "create", "disk_id": ["sdd", "sde"], "device_type": "raid_1",
                                 "diskGroups": [{"disks": ["sdd"]}]})");
  _space_estimate_size_params_ creation{};
  ASSERT_TRUE(Space::ValidInputEstimateSize(create, creation));
  EXPECT_EQ(creation.building_task, SPACE_TASK_CREATE);
  EXPECT_EQ(creation.raid_type, RAID_TYPE_1);
  // "raid_1" still sets the RAID type, but the presence of a group makes the device type
  // multi-RAID. The drives stay the full list of "disk_id", although the group names sdd alone.
  EXPECT_EQ(creation.dev_type, SPACE_DEV_MULTI_RAID);
  EXPECT_EQ(Entries(creation.drives), (std::vector<std::string>{"/dev/sdd", "/dev/sde"}));
  EXPECT_STREQ(creation.target_path, "");
  QLIBCSzListFree(creation.drives);
  ZELOSpaceMultiDiskGroupInFree(creation.disk_groups);

  Json::Value expand = Parse(R"({"estimate_for": "expand_by_disk", "space_id": "reuse_1", "disk_id": ["sdd"]})");
  _space_estimate_size_params_ growth{};
  ASSERT_TRUE(Space::ValidInputEstimateSize(expand, growth));
  EXPECT_STREQ(growth.space_path, "/dev/vg1");
  EXPECT_STREQ(growth.target_path, "/dev/vg1");  // a volume group is its own target
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoFilter"), 0);
  QLIBCSzListFree(growth.drives);

  // A space path that is no volume group is looked up by reference path.
  nas_.SetSpace("/dev/vg1/volume_1", Parse(R"({"path": "/volume1"})"));
  // With the path of the space changed above, the same id now yields "/volume1", which takes
  // exactly one lookup. Scrubbing needs no drives, so "disk_id" may be left out and the list stays
  // null.
  Json::Value byRef = Parse(R"({"estimate_for": "data_scrubbing", "space_id": "volume_1"})");
  _space_estimate_size_params_ scrub{};
  ASSERT_TRUE(Space::ValidInputEstimateSize(byRef, scrub));
  EXPECT_STREQ(scrub.space_path, "/volume1");
  EXPECT_STREQ(scrub.target_path, "/volume1");
  EXPECT_EQ(scrub.drives, nullptr);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoFilter"), 1);
}

TEST_F(SpaceValidators, EstimateRequestRefusalsFreeTheDrives) {
  auto unused = nas_.AddUnusedRaid(2, RAID_TYPE_1);
  Json::Value md = Parse(R"({"estimate_for": "repair", "disk_id": ["sdd"], "replaced_disk_id": "sda"})");
  // The prefix "/dev/md" has seven characters, so substr(7) leaves the array number: a path
  // "/dev/md4" would give the id "pool_4". Taking the number from the created array keeps the test
  // independent of how arrays are numbered.
  md["space_id"] = Json::Value("pool_" + unused.path.substr(7));
  _space_estimate_size_params_ params{};
  ASSERT_TRUE(Space::ValidInputEstimateSize(md, params));
  // An array that belongs to no volume group is its own target, just as a volume group is, and the
  // replaced drive is converted like the others.
  EXPECT_EQ(params.target_path, unused.path);
  EXPECT_STREQ(params.replaced_disk, "/dev/sda");
  QLIBCSzListFree(params.drives);

  // Most rows give a good drive first and fail on a later key, so the list built for it has to be
  // released. An expansion without "space_id" fails later than one with an unknown id, and so logs
  // "Space not found: " instead of "bad parameters".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"disk_id": ["sdd"]})", "bad parameters"},
      {R"({"estimate_for": "grow"})", "bad parameters type: estimate size for grow"},
      {R"({"estimate_for": "create", "disk_id": ["sdd", 5]})", "bad parameters"},
      {R"({"estimate_for": "create", "disk_id": ["sdd"], "device_type": "raid_7"})", "unknown RAID type: raid_7"},
      {R"({"estimate_for": "replace", "disk_id": ["sdd"], "replaced_disk_id": "../sda"})", "bad parameters"},
      {R"({"estimate_for": "replace", "disk_id": ["sdd"], "replaced_disk_id": ["sda"]})", "bad parameters"},
      {R"({"estimate_for": "expand_by_disk", "disk_id": ["sdd"], "space_id": "reuse_9"})", "bad parameters"},
      {R"({"estimate_for": "expand_by_disk", "disk_id": ["sdd"]})", "Space not found: "},
      {R"({"estimate_for": "migrate_to_raid6", "disk_id": ["sdd"], "space_id": 1})", "bad parameters"},
  };
  for (const auto& [text, log] : cases) {
    nas_.ClearLogs();
    Json::Value request = Parse(text);
    _space_estimate_size_params_ refused{};
    EXPECT_FALSE(Space::ValidInputEstimateSize(request, refused)) << text;
    EXPECT_EQ(refused.drives, nullptr) << text;
    EXPECT_EQ(refused.disk_groups, nullptr) << text;
    EXPECT_TRUE(nas_.LogContains(log)) << text;
  }
}

// The size and the result code are passed on unchanged. A result of 3 still comes with a true
// return, so callers must look at the code as well as at the return value; false is kept for a
// failed platform call.
TEST_F(SpaceValidators, EstimateSizeHandsThePlatformsAnswerBack) {
  nas_.Mutate([](Json::Value& w) { w["decisions"]["ZELOSpaceSizeEstimate"] = Parse(R"({"size": 4096, "result": 3})"); });
  _space_estimate_size_params_ params{};
  // Only the target path is filled, since the simulated answer is fixed and the failure message
  // names that path.
  std::snprintf(params.target_path, sizeof(params.target_path), "/dev/vg1");
  unsigned long long size = 0;
  int result = 0;
  ASSERT_TRUE(Space::EstimateSize(params, size, result));
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(result, 3);
  nas_.FailEvery("ZELOSpaceSizeEstimate", 0x0500);
  EXPECT_FALSE(Space::EstimateSize(params, size, result));
  EXPECT_TRUE(nas_.LogContains("failed to estimate size of /dev/vg1"));
}
