// What the UI is shown of a space-table entry against the simulated NAS — a pool with one drive
// gone, with all gone, with its SSD cache gone, with its drives back in other bays: status,
// suggestion, missing and connected drives, RAID groups, counts, the assemble button and the
// debugging dump; and the degraded or crashed pool's announcement with its arguments.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "missing_space/exports.h"
#include "missing_space/fixture.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::DriveSpec;
using zelo::test::EventsWith;
using zelo::test::Notifications;
using zelo::test::PoolSpec;
using zelo::test::SimNas;
using zelo::test::StoredEntry;

namespace {

// The entry of uuid as the table holds it after one more update cycle.
MissingSpace EntryAfterCycle(const SimNas& nas, const std::string& uuid) {
  // The cycle runs before the load, so the row read here already reflects the drives pulled or
  // inserted just before the call.
  Cycle(nas);
  MissingSpace entry(uuid);
  // The check does not stop the test, because gtest's ASSERT macros need a function that returns
  // void. Callers get the entry even when it is invalid, and their own expectations then fail as
  // well.
  EXPECT_TRUE(entry.IsValid()) << uuid;
  return entry;
}

// Order is kept, so a comparison with an expected vector also checks the order in which the entry
// lists its elements.
std::vector<std::string> Texts(const Json::Value& array) {
  std::vector<std::string> texts;
  for (const Json::Value& text : array) texts.push_back(text.asString());
  return texts;
}

// An element without the key gives an empty string, since jsoncpp turns null into "". An absent
// field therefore shows up as a mismatch in the comparison and not as an exception.
std::vector<std::string> Field(const Json::Value& array, const char* key) {
  std::vector<std::string> values;
  for (const Json::Value& element : array) values.push_back(element[key].asString());
  return values;
}

// Tests compare the whole object with this one, so an extra or absent field fails them just as a
// wrong key does. The type is "warning" for each suggestion checked in these tests.
Json::Value SuggestionOf(const std::string& section, const std::string& key) {
  Json::Value suggestion;
  suggestion["type"] = "warning";
  suggestion["section"] = section;
  suggestion["str"] = key;
  return suggestion;
}

}  // namespace

// ---- views ----

TEST(MissingSpaceViews, PoolWithOneDriveGoneShowsItsConnectedDrives) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // This first cycle records the pool while it is whole. Without it the table would have no
  // earlier member record to set against the live array once the drive is gone.
  Cycle(nas);
  nas.PullDrive(pool.drives[2]);
  const MissingSpace entry = EntryAfterCycle(nas, pool.uuid);

  const Json::Value groups = entry.ToJsonRaidGroupDrives();
  // The size is asserted before groups[0] is used, so a wrong count ends the test here instead of
  // letting the checks below run on null values.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["status"].asString(), "missing");
  EXPECT_EQ(groups[0]["raidPath"].asString(), "/dev/" + pool.arrays[0]);
  // The designed count stays 3 while only two devices are listed. The difference between the two
  // is how the lost member shows in this view.
  EXPECT_EQ(groups[0]["designedDiskCount"].asInt(), 3);
  ASSERT_EQ(groups[0]["devices"].size(), 2u);
  EXPECT_EQ(Field(groups[0]["devices"], "id"), (std::vector<std::string>{"sda", "sdb"}));
  // Slots count from 0, so the second device, sdb, sits in slot 1.
  EXPECT_EQ(groups[0]["devices"][1]["slot"].asInt(), 1);
  EXPECT_EQ(groups[0]["devices"][1]["status"].asString(), "data_detected");
  EXPECT_EQ(Texts(entry.ToJsonConntectedPoolDrives()), (std::vector<std::string>{"sda", "sdb"}));
  EXPECT_TRUE(entry.ToJsonConntectedCacheDrives().empty());

  // A degraded array records the member it lost as failed and out of use: no missing drive.
  EXPECT_TRUE(entry.ToJsonMissingDrives().empty());
  EXPECT_EQ(entry.GetMissingDriveCount(), 0);
  // Of the three recorded members the lost one is out of use, which leaves two in use, and both of
  // those are connected and can be assembled.
  EXPECT_EQ(entry.GetInUseDriveCount(), 2);
  EXPECT_EQ(entry.GetCanAssembleDriveCount(), 2);
  EXPECT_EQ(Texts(entry.ToJsonVolumes()), pool.volumes);
  EXPECT_FALSE(entry.CanShowAssembleBtn()) << "a degraded pool that is present offers no assembly";
  EXPECT_TRUE(entry.CanCacheAssemble()) << "no volume of it has a cache";
}

TEST(MissingSpaceViews, PoolWithAllDrivesGoneIsMissingWithoutRaidGroups) {
  SimNas nas;
  // The third argument asks for two volumes, so the volume list compared further down has more
  // than one element.
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 2);
  Cycle(nas);
  nas.PullDrives(pool);
  const MissingSpace entry = EntryAfterCycle(nas, pool.uuid);

  Json::Value status;
  // Status and detail carry the same specific word, while summary_status uses the coarser
  // "missing". Comparing the full object also proves that no further field is present.
  status["status"] = status["detail"] = "pool_missing";
  status["summary_status"] = "missing";
  EXPECT_EQ(entry.ToJsonSpaceStatus(), status);
  EXPECT_EQ(entry.ToJsonSuggestion(), SuggestionOf("storage_pool", "pool_status_missing_suggestion_multiple"));
  // The value must be an empty array and not null, which is why it is compared with an explicit
  // arrayValue instead of being tested with empty().
  EXPECT_EQ(entry.ToJsonRaidGroupDrives(), Json::Value(Json::arrayValue));
  EXPECT_TRUE(entry.ToJsonConntectedPoolDrives().empty());
  EXPECT_EQ(entry.GetMissingDriveCount(), 2);
  // Drives that went together with the whole pool stay recorded as in use, so both counts are 2.
  // In the degraded pool above, the lost member left both counts.
  EXPECT_EQ(entry.GetInUseDriveCount(), 2);
  EXPECT_EQ(entry.GetCanAssembleDriveCount(), 0);
  // The volumes are still listed although no drive of the pool is present, so the names come from
  // the stored record.
  EXPECT_EQ(Texts(entry.ToJsonVolumes()), pool.volumes);
  EXPECT_TRUE(entry.CanShowAssembleBtn());

  const Json::Value missing = entry.ToJsonMissingDrives();
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(Field(missing, "name"), (std::vector<std::string>{"Disk 1", "Disk 2"}));
  // The second drive is checked because its numbers tell the counting bases apart: serials start
  // at SIM1000, so it has SIM1001, while num_id and disk_order_id start at 1, so it has 2.
  const Json::Value& drive = missing[1];
  EXPECT_EQ(drive["usage"].asString(), "pool");
  EXPECT_EQ(drive["vendor"].asString(), "SIMVENDOR");
  EXPECT_EQ(drive["model"].asString(), "SIM-HDD");
  EXPECT_EQ(drive["serial"].asString(), "SIM1001");
  EXPECT_EQ(drive["size_total"].asUInt64(), 4000787030016ULL);
  EXPECT_EQ(drive["container_id"].asUInt(), 0u);
  EXPECT_EQ(drive["num_id"].asUInt(), 2u);
  EXPECT_EQ(drive["disk_order_id"].asUInt(), 2u);
  EXPECT_EQ(drive["mediumType"].asString(), "HDD");
  EXPECT_EQ(drive["diskType"].asString(), "SATA");
  EXPECT_EQ(drive["portType"].asString(), "normal");
  EXPECT_TRUE(drive["pciSlot"].isInt());
  // The checks above name thirteen fields, counting "name", so this size proves that the view has
  // no other field. A field added to the view has to be added here too.
  EXPECT_EQ(drive.size(), 13u);
}

TEST(MissingSpaceViews, DrivesBackInOtherBaysAreConnectedUnderTheirNewNames) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  nas.PullDrives(pool);
  Cycle(nas);
  // Only the second mirror half returns at first. One half is enough for the pool to be assembled,
  // but the suggestion must still be the partial one because the other drive is away.
  nas.InsertDrive(pool.drives[1]);
  MissingSpace entry = EntryAfterCycle(nas, pool.uuid);
  EXPECT_EQ(entry.ToJsonSpaceStatus()["status"].asString(), "can_assemble");
  EXPECT_EQ(entry.ToJsonSuggestion(), SuggestionOf("storage_pool", "pool_missing_drive_back_partial_suggestion"))
      << "one drive back, one still gone";

  nas.InsertDrive(pool.drives[0]);
  // The drive is put back and then moved before the next cycle, so the table meets it under a
  // device name that differs from the recorded one.
  const std::string renamed = nas.MoveDrive(pool.drives[0], 7);
  // If the move kept the old name, the checks below would pass without testing a rename at all.
  ASSERT_NE(renamed, pool.drives[0]);
  entry = EntryAfterCycle(nas, pool.uuid);
  EXPECT_EQ(entry.ToJsonSpaceStatus()["status"].asString(), "can_assemble");
  EXPECT_EQ(entry.ToJsonSpaceStatus()["summary_status"].asString(), "missing");
  EXPECT_EQ(entry.ToJsonSuggestion(), SuggestionOf("storage_pool", "pool_missing_drive_back_suggestion_link_multiple"));
  // Nothing is listed as gone although the recorded name of one drive no longer exists, so the
  // member was recognised by something other than its device name.
  EXPECT_TRUE(entry.ToJsonMissingDrives().empty());
  const Json::Value groups = entry.ToJsonRaidGroupDrives();
  ASSERT_EQ(groups.size(), 1u);
  // Devices of a RAID group come in slot order. The renamed drive holds slot 0 and is listed
  // first, whatever its new name is.
  EXPECT_EQ(Field(groups[0]["devices"], "id"), (std::vector<std::string>{renamed, pool.drives[1]}));
  EXPECT_EQ(entry.ToJsonConntectedPoolDrives().size(), 2u);
  // The flat list of connected drives is sorted by name instead, so its first element is the
  // smaller of the two names and may differ from the first device of the group.
  EXPECT_EQ(entry.ToJsonConntectedPoolDrives()[0].asString(), std::min(renamed, pool.drives[1]));
}

TEST(MissingSpaceViews, StatusAndSuggestionFollowTheEntryAndItsMemberCounts) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // The simulated NAS has a single space, so row 0 of the table is this pool. It serves as the
  // template that each case edits.
  const Json::Value stored = Cycle(nas)[0];
  // Member states by slot: 'm' recorded in use and gone, 'c' connected, 's' present and not in
  // use, 'p' no record of the slot at all.
  struct Case {
    // These two flags are written straight into the row. The cases can thus pair them with member
    // states freely, without having to bring the simulated NAS into each combination.
    bool canAssemble;
    bool missing;
    // One letter per slot, so "mmc" means slots 0 and 1 are gone and slot 2 is connected.
    const char* members;
    const char* key;
    const char* status;
  };
  // When drives are gone, their number picks the wording: "mcc" has one and takes the plain key,
  // "mmc" has two and takes the "_multiple" key. When none is gone and the pool can be assembled,
  // the present drives are counted instead, used or not: "cpp" has one, "scp" has two. The missing
  // flag chooses between the "missing" and the "crashed" family of keys.
  const std::vector<Case> cases = {
      {false, true, "mmc", "pool_status_missing_suggestion_multiple", "pool_missing"},
      {false, true, "mcc", "pool_status_missing_suggestion", "pool_missing"},
      {false, false, "mcc", "pool_crashed_drive_not_enough_suggestion", "pool_missing"},
      {false, false, "mmc", "pool_crashed_drive_not_enough_suggestion_multiple", "pool_missing"},
      {false, true, "ppp", "pool_missing_no_missing_drive_record_suggestion", "pool_missing"},
      {false, true, "ccc", "pool_missing_no_missing_drive_record_suggestion", "pool_missing"},
      {true, true, "cpp", "pool_missing_drive_back_suggestion_link", "can_assemble"},
      {true, true, "scp", "pool_missing_drive_back_suggestion_link_multiple", "can_assemble"},
      {true, false, "cpp", "pool_crashed_drive_back_suggestion_single", "can_assemble"},
      {true, false, "ccc", "pool_crashed_drive_back_suggestion", "can_assemble"},
      {true, true, "mcc", "pool_missing_drive_back_partial_suggestion", "can_assemble"},
      {true, true, "mmc", "pool_missing_drive_back_partial_suggestion_multiple", "can_assemble"},
      {true, false, "mcc", "pool_crashed_drive_back_partial_suggestion", "can_assemble"},
      {true, false, "mmc", "pool_crashed_drive_back_partial_suggestion_multiple", "can_assemble"},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so the flags and members of one case cannot leak into the
    // next.
    Json::Value json = stored;
    json["can_assemble"] = c.canAssemble;
    json["missing"] = c.missing;
    Json::Value devs(Json::arrayValue);
    for (int slot = 0; slot < 3; ++slot) {
      // The member is copied whole and only two flags are changed, so the record keeps the other
      // fields it needs to be accepted as valid.
      Json::Value dev = stored["raids"][0]["devs"][slot];
      const char state = c.members[slot];
      // A skipped slot leaves no trace in the array: "cpp" ends up with one member and "ppp" with
      // an empty list.
      if (state == 'p') continue;
      // The two flags separate the three remaining states: 'm' gives missing and in use, 'c' gives
      // in use only, and 's' gives neither.
      dev["missing"] = state == 'm';
      dev["in_use"] = state != 's';
      devs.append(dev);
    }
    json["raids"][0]["devs"] = devs;
    const MissingSpace entry(json);
    // The entry must stay valid with fewer members than the array was designed for, down to none
    // in "ppp". Otherwise the answers below would say nothing about the choice of suggestion.
    ASSERT_TRUE(entry.IsValid()) << c.members;
    EXPECT_EQ(entry.ToJsonSuggestion(), SuggestionOf("storage_pool", c.key)) << c.members << " " << c.canAssemble;
    EXPECT_EQ(entry.ToJsonSpaceStatus()["status"].asString(), c.status) << c.members;
    // The summary is "missing" in each case, even where the specific status is "can_assemble".
    EXPECT_EQ(entry.ToJsonSpaceStatus()["summary_status"].asString(), "missing") << c.members;
  }
}

TEST(MissingSpaceViews, FailedReassemblyWinsOverEverything) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  nas.PullDrives(pool);
  Cycle(nas);
  nas.InsertDrives(pool);
  const MissingSpace entry = EntryAfterCycle(nas, pool.uuid);
  // This is the premise of the test. The entry could be assembled, so without the failure mark its
  // status would be "can_assemble" as in the tests above.
  ASSERT_TRUE(entry.CanOnlineAssemble());
  // The mark takes effect on this same object: the views below are asked without another cycle or
  // load.
  entry.SetAssembledFail();
  Json::Value status;
  status["status"] = status["detail"] = status["summary_status"] = "assemble_fail";
  EXPECT_EQ(entry.ToJsonSpaceStatus(), status);
  // The section changes to "volume" here, while the other suggestions checked in these tests use
  // "storage_pool".
  EXPECT_EQ(entry.ToJsonSuggestion(), SuggestionOf("volume", "pool_assemble_fail_suggestion"));
}

TEST(MissingSpaceViews, GoneCacheShowsItsDrivesAndTheAssembleButtonByWriteMode) {
  // The pool stays present; only the SSD cache of its first volume goes.
  for (auto [mode, button] : {std::pair{1, true}, std::pair{5, true}, std::pair{0, false}, std::pair{2, false}}) {
    // Each mode gets a NAS of its own, so the drives pulled for one mode do not affect the next.
    SimNas nas;
    BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 2);
    BuiltSpace cache = nas.AddSsdCache(2);
    nas.AttachSsdCache(cache, pool.volumes[0], mode);
    Cycle(nas);
    // With the cache still connected there is nothing to assemble, so the button is hidden in each
    // of the four modes. This shows that the later result comes from the loss of the cache.
    EXPECT_FALSE(MissingSpace(pool.uuid).CanShowAssembleBtn()) << mode;
    EXPECT_EQ(MissingSpace(pool.uuid).ToJsonConntectedCacheDrives().size(), 2u) << mode;
    nas.PullDrives(cache);
    const MissingSpace entry = EntryAfterCycle(nas, pool.uuid);
    // Only modes 1 and 5 offer the button once the cache is gone; modes 0 and 2 do not, although
    // the same drives are missing.
    EXPECT_EQ(entry.CanShowAssembleBtn(), button) << mode;
    // This answer does not depend on the mode: the cache drives are away, so the cache cannot be
    // assembled even where the button is shown.
    EXPECT_FALSE(entry.CanCacheAssemble()) << mode;
    const Json::Value missing = entry.ToJsonMissingDrives();
    ASSERT_EQ(missing.size(), 2u) << mode;
    // The pool's own drives are present, so both elements are cache drives. The usage field is
    // what tells the two kinds apart in the shared list.
    EXPECT_EQ(Field(missing, "usage"), (std::vector<std::string>{"cache", "cache"}));
    EXPECT_EQ(missing[0]["mediumType"].asString(), "SSD");
    EXPECT_EQ(missing[0]["model"].asString(), "SIM-SSD");
    EXPECT_TRUE(entry.ToJsonConntectedCacheDrives().empty());
    // The loss of the cache leaves the pool's connected drives untouched and in their original
    // order.
    EXPECT_EQ(Texts(entry.ToJsonConntectedPoolDrives()), pool.drives);
    EXPECT_EQ(entry.GetMissingDriveCount(), 2);

    // The cache has a table entry of its own, loaded by its own UUID, besides being named by the
    // pool's entry.
    const MissingSpace cacheEntry(cache.uuid);
    EXPECT_TRUE(cacheEntry.IsMissing());
    EXPECT_FALSE(cacheEntry.CanShowAssembleBtn()) << "an SSD cache is never assembled from the UI";
    // For a cache's own entry the two questions are the same, so they are compared with each other
    // and not with a fixed value.
    EXPECT_EQ(cacheEntry.CanCacheAssemble(), cacheEntry.CanOnlineAssemble());

    nas.InsertDrives(cache);
    // The drives are back after one more cycle, and the answer turns to true for each mode, also
    // for those that never showed the button.
    EXPECT_TRUE(EntryAfterCycle(nas, pool.uuid).CanCacheAssemble()) << mode;
  }
}

TEST(MissingSpaceViews, CacheNamedTwiceCountsTwiceAndListsItsDrivesOnce) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 2);
  BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], 0);
  // The same cache serves both volumes, so the pool's entry names it twice, once per volume.
  nas.AttachSsdCache(cache, pool.volumes[1], 0);
  Cycle(nas);
  nas.PullDrives(cache);
  nas.PullDrives(pool);
  // Cache and pool are pulled before a single cycle, so one update has to record both losses.
  const MissingSpace entry = EntryAfterCycle(nas, pool.uuid);
  EXPECT_EQ(entry.GetCacheRaidInfo().size(), 2u);
  // Counted per naming: 2 pool drives plus 2 cache drives for each of 2 volumes gives 2 + 2 * 2 =
  // 6.
  EXPECT_EQ(entry.GetMissingDriveCount(), 6);
  EXPECT_EQ(entry.GetInUseDriveCount(), 6);
  // The list holds each drive once, hence four elements against a count of six. Pool drives come
  // before cache drives, although the cache was pulled first.
  EXPECT_EQ(Field(entry.ToJsonMissingDrives(), "usage"), (std::vector<std::string>{"pool", "pool", "cache", "cache"}));
  // With both gone, the advice is about the pool and not about its cache.
  EXPECT_EQ(entry.ToJsonSuggestion(), SuggestionOf("storage_pool", "pool_status_missing_suggestion_multiple"));
}

// Every view of an entry that asks about the SSD caches it uses.
Json::Value TableViews(const MissingSpace& entry) {
  Json::Value views(Json::objectValue);
  views["suggestion"] = entry.ToJsonSuggestion();
  views["button"] = entry.CanShowAssembleBtn();
  views["cache_assemble"] = entry.CanCacheAssemble();
  views["missing"] = entry.ToJsonMissingDrives();
  views["cache_drives"] = entry.ToJsonConntectedCacheDrives();
  // The array is filled in a fixed order: missing, in use, can assemble. The first append turns
  // the null value into an array.
  views["counts"].append(entry.GetMissingDriveCount());
  views["counts"].append(entry.GetInUseDriveCount());
  views["counts"].append(entry.GetCanAssembleDriveCount());
  // The cast names one integer type, since passing a size_t to Json::Value can be ambiguous on
  // some platforms.
  views["caches"] = static_cast<Json::UInt>(entry.GetCacheRaidInfo().size());
  return views;
}

// A listing reads the table once: the entries of one read look up their caches in it. An entry
// that comes from no read of the table (here one rebuilt from its JSON form) reads it at each
// view, and gives the same answers.
TEST(MissingSpaceViews, AListingReadsTheTableOnceAndAnswersAsEntriesReadAlone) {
  SimNas nas;
  std::vector<BuiltSpace> pools;
  // Two pools with different cache modes are built, so the listing covers a mode that offers the
  // assemble button for a lost cache and one that does not.
  for (int mode : {1, 0}) {
    pools.push_back(nas.AddRaidPool(2, RAID_TYPE_1, 2));
    BuiltSpace cache = nas.AddSsdCache(1);
    nas.AttachSsdCache(cache, pools.back().volumes[0], mode);
    // Each cache is attached to both volumes of its pool, so looking up caches happens more than
    // once per pool entry.
    nas.AttachSsdCache(cache, pools.back().volumes[1], mode);
  }
  Cycle(nas);
  // Only the first pool goes and the second stays whole. The listing then has both missing and
  // present entries to answer for.
  nas.PullDrives(pools[0]);
  Cycle(nas);

  std::set<MissingSpace> table;
  // Reset after the cycles, so that their own reads of the table file are not counted against the
  // listing.
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(MissingSpace::EnumReadable(table));
  // Two pools and two caches make four rows. A smaller table would make the read count below a
  // weaker proof.
  ASSERT_EQ(table.size(), 4u);
  std::vector<Json::Value> listed;
  // The views are taken while the set from the single read is still alive, and they are kept for
  // the comparison with the entries rebuilt below.
  for (const MissingSpace& entry : table) listed.push_back(TableViews(entry));
  EXPECT_EQ(zelo::sim::CallCount("fromFile"), 1) << "one read of the table for the whole listing";

  // The index follows the iteration of the same unchanged set, so listed[i] belongs to the entry
  // at hand.
  size_t i = 0;
  for (const MissingSpace& entry : table) {
    const MissingSpace alone(entry.ToJson());
    // The count is reset for each entry, so one entry that reads the table often cannot hide
    // another that does not read it.
    zelo::sim::ResetCallCounts();
    EXPECT_EQ(TableViews(alone), listed[i++]) << entry.GetSpacePath();
    EXPECT_GT(zelo::sim::CallCount("fromFile"), 1) << "an entry from no read reads the table at each view";
  }
  // The reset comes before the load, so the single read counted below covers both the constructor
  // and the suggestion.
  zelo::sim::ResetCallCounts();
  const MissingSpace loaded(pools[0].uuid);
  EXPECT_EQ(loaded.ToJsonSuggestion(), SuggestionOf("storage_pool", "pool_status_missing_suggestion_multiple"));
  EXPECT_EQ(zelo::sim::CallCount("fromFile"), 1) << "an entry loaded by UUID answers from the read that loaded it";
}

TEST(MissingSpaceViews, DumpDescribesTheEntry) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  Json::Value table = Cycle(nas);
  for (Json::Value& element : table) {
    // The row is found by UUID because the table also holds the cache. The serial belongs to no
    // drive of the NAS, which is what makes the dump print "(not detected)".
    if (element["uuid"].asString() == pool.uuid) element["faulty_disks"].append("SIM-GONE");
  }
  // No cycle follows the edit, so the load below reads the row exactly as written here.
  zelo::test::WriteTable(nas, table);

  testing::internal::CaptureStdout();
  MissingSpace(pool.uuid).Dump();
  const std::string text = testing::internal::GetCapturedStdout();
  const std::string head =
      "space [" + pool.path + "]\n\t is missing: 0\n\t can assemble : 1\n\t ref path: " + pool.path;
  // Calling rfind with position 0 only matches at the very start, so this is a prefix test: the
  // dump must open with this text.
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  for (const std::string& piece :
       {"\n\t\t ===== /dev/" + pool.arrays[0] + " =====\n\t\t assembled: 1", std::string("\n\t\t raid level: raid_1"),
        std::string("\n\t\t\t ===== slot [1] =====\n\t\t\t path: /dev/sdb5\n\t\t\t location: 0-2\n\t\t\t in use: 1"),
        "\n\t vg info {\n\t\t vg path: " + pool.path, "\n\t\t ===== " + pool.volumes[0] + " =====",
        std::string("\n\t\t cache mode: write\n\t\t cache uuid: ") + cache.uuid,
        std::string("\n\t faulty disks: {\n\t\t SIM-GONE (not detected)\n\t }\n")}) {
    // Each piece is searched for by itself, so this checks that it is present but not the order of
    // the pieces.
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\nin\n" << text;
  }

  testing::internal::CaptureStdout();
  MissingSpace(cache.uuid).Dump();
  const std::string cacheText = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cacheText.rfind("cache space [" + cache.path + "]", 0), 0u);
  // The expected ending is five characters long: newline, tab, space, brace, newline.
  EXPECT_EQ(cacheText.substr(cacheText.size() - 5), "\n\t }\n") << "a cache ends after its arrays";
  EXPECT_EQ(cacheText.find("vg info"), std::string::npos);
}

// ---- the abnormal-space announcement ----

TEST(SpaceAbnormalNotify, DegradedPoolIsAnnouncedWithItsCountsAndLostDrive) {
  SimNas nas;
  // These English texts are what the mail body is built from. One value is quoted and two are not,
  // and the quotes do not appear in the mail.
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings",
                "[volume]\npool_with_abnormal_disks=\"Abnormal drives:\"\nvolume_diskmodel=Model\n"
                "[smart]\nsmart_disk_serial=Serial\n");
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  Cycle(nas);
  nas.PullDrive(pool.drives[2]);
  Cycle(nas);
  ASSERT_TRUE(ZELOSpaceTableSpaceAbnormalNotify(pool.uuid.c_str()));

  const auto sent = Notifications(nas, "RaidGroupDegraded");
  ASSERT_EQ(sent.size(), 1u);
  // The argument object is compared as a whole, so each argument must be present and no other may
  // be sent. Two of three drives are active.
  Json::Value values;
  values["%RAID_ID%"] = "1";
  values["%ACTIVE_DISK%"] = "2";
  values["%TOTAL_DISK%"] = "3";
  // The pulled drive is slot 2, shown as disk 3 with serial SIM1002. The nested placeholders stay
  // unresolved in the notification, and the arguments below say which text each one stands for.
  values["%DISK_INFO%"] = "%_ABNORMAL_DISK%<br>%_DISK_% 3, %_DISK_MODEL%: SIM-HDD, %_DISK_SERIAL%: SIM1002";
  values["%_ABNORMAL_DISK%"] = "tmq:volume:pool_with_abnormal_disks";
  values["%_DISK_MODEL%"] = "tmq:volume:volume_diskmodel";
  values["%_DISK_SERIAL%"] = "tmq:smart:smart_disk_serial";
  values["MAIL_TYPE"] = "html";
  EXPECT_EQ(sent[0]["values"], values);
  EXPECT_FALSE(sent[0]["hyperlink"].asBool());
  const auto logged = EventsWith(nas, "log", "id", 0x116000A6);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["level"].asInt(), 3);
  // The log entry takes four texts: pool number, active drives, total drives and an empty last
  // one.
  EXPECT_EQ(Texts(logged[0]["texts"]), (std::vector<std::string>{"1", "2", "3", ""}));
  const auto mails = nas.Events("mail");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["type"].asString(), "html");
  // In the mail the label placeholders are replaced by the texts written above. "%_DISK_%" stays
  // as it is, since the arguments have no value for it.
  EXPECT_NE(mails[0]["body"].asString().find("Abnormal drives:<br>%_DISK_% 3, Model: SIM-HDD, Serial: SIM1002"),
            std::string::npos)
      << mails[0]["body"].asString();
  EXPECT_TRUE(Notifications(nas, "RaidGroupCrashed").empty());
}

TEST(SpaceAbnormalNotify, CrashedPoolIsAnnouncedWithEveryDriveItLost) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  Cycle(nas);
  // RAID 5 survives the loss of one member, so losing two of three crashes the pool instead of
  // degrading it.
  nas.PullDrive(pool.drives[0]);
  nas.PullDrive(pool.drives[2]);
  const MissingSpace entry = EntryAfterCycle(nas, pool.uuid);
  ASSERT_TRUE(entry.SpaceAbnormalNotify());

  const auto sent = Notifications(nas, "RaidGroupCrashed");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["values"]["%RAID_ID%"].asString(), "1");
  // The heading appears once, followed by one line per lost drive in slot order. Disk 2 is still
  // present and does not appear.
  EXPECT_EQ(sent[0]["values"]["%DISK_INFO%"].asString(),
            "%_ABNORMAL_DISK%<br>%_DISK_% 1, %_DISK_MODEL%: SIM-HDD, %_DISK_SERIAL%: SIM1000"
            "<br>%_DISK_% 3, %_DISK_MODEL%: SIM-HDD, %_DISK_SERIAL%: SIM1002");
  // A crashed pool is announced without drive counts, unlike a degraded one.
  EXPECT_FALSE(sent[0]["values"].isMember("%ACTIVE_DISK%"));
  EXPECT_EQ(sent[0]["values"]["MAIL_TYPE"].asString(), "html");
  const auto logged = EventsWith(nas, "log", "id", 0x116000A7);
  ASSERT_EQ(logged.size(), 1u);
  // The log entry still has four texts, and the places of the two drive counts are empty.
  EXPECT_EQ(Texts(logged[0]["texts"]), (std::vector<std::string>{"1", "", "", ""}));
  EXPECT_TRUE(Notifications(nas, "RaidGroupDegraded").empty());
}

TEST(SpaceAbnormalNotify, DriveTextsInTheMailAreHtmlEscaped) {
  SimNas nas;
  DriveSpec spec;
  // The model contains all five characters that HTML escaping has to replace: the two angle
  // brackets, the ampersand and both kinds of quote.
  spec.model = "<b>R&D \"X\" 'Y'</b>";
  PoolSpec poolSpec;
  poolSpec.devType = SPACE_DEV_RAID;
  poolSpec.level = RAID_TYPE_1;
  poolSpec.drives = 2;
  // The drives are made first and handed to the pool, because their model has to differ from the
  // default one. Their number has to match the two drives the pool asks for.
  poolSpec.useDrives = nas.AddDrives(2, spec);
  BuiltSpace pool = nas.AddPool(poolSpec);
  Cycle(nas);
  nas.PullDrive(pool.drives[1]);
  ASSERT_TRUE(EntryAfterCycle(nas, pool.uuid).SpaceAbnormalNotify());
  const std::string text = Notifications(nas, "RaidGroupDegraded")[0]["values"]["%DISK_INFO%"].asString();
  // Each character is escaped exactly once: "R&D" becomes "R&amp;D", and the ampersands of the
  // other entities are not escaped again. The "<br>" separator is markup of the message itself and
  // stays.
  EXPECT_EQ(text,
            "%_ABNORMAL_DISK%<br>%_DISK_% 2, %_DISK_MODEL%: &lt;b&gt;R&amp;D &quot;X&quot; &#39;Y&#39;&lt;/b&gt;, "
            "%_DISK_SERIAL%: SIM1001");
  const std::string body = nas.Events("mail")[0]["body"].asString();
  // The line breaks of the message do not trip this search, since "<br>" does not contain "<b>".
  EXPECT_EQ(body.find("<b>"), std::string::npos) << body;
}

TEST(SpaceAbnormalNotify, ArrayTheLiveSpaceDoesNotListCountsEveryMember) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  Cycle(nas);
  nas.PullDrive(pool.drives[1]);
  Cycle(nas);
  // Only the second drive is pulled, yet this text names all three. Without a matching live array
  // there is no way to tell the members apart, so each one is reported.
  const std::string all =
      "%_ABNORMAL_DISK%<br>%_DISK_% 1, %_DISK_MODEL%: SIM-HDD, %_DISK_SERIAL%: SIM1000"
      "<br>%_DISK_% 2, %_DISK_MODEL%: SIM-HDD, %_DISK_SERIAL%: SIM1001"
      "<br>%_DISK_% 3, %_DISK_MODEL%: SIM-HDD, %_DISK_SERIAL%: SIM1002";

  zelo::sim::ResetCallCounts();
  // The search for the array fails with an error. The announcement still goes out and the failure
  // is only logged.
  nas.FailCall("RAIDListSearch", 1, 0x0500);
  ASSERT_TRUE(MissingSpace::NotifySpaceAbnormal(pool.uuid));
  EXPECT_TRUE(nas.LogContains("Failed to search raid [/dev/" + pool.arrays[0] + "] in space [" + pool.path + "]"));
  // Each half of the test sends its own announcement, so the last one in the list is the one to
  // look at.
  EXPECT_EQ(Notifications(nas, "RaidGroupDegraded").back()["values"]["%DISK_INFO%"].asString(), all);

  // The failure logged in the first half would otherwise break the check below that no such line
  // exists.
  nas.ClearLogs();
  Json::Value table = zelo::test::TableFile(nas);
  // The recorded path now names an array the live pool does not have. The search runs without
  // error and finds nothing, which must give the same drive list as the failed search.
  table[0]["raids"][0]["md_path"] = "/dev/md9";
  zelo::test::WriteTable(nas, table);
  ASSERT_TRUE(MissingSpace::NotifySpaceAbnormal(pool.uuid));
  EXPECT_FALSE(nas.LogContains("Failed to search raid")) << "not found is no failure";
  EXPECT_EQ(Notifications(nas, "RaidGroupDegraded").back()["values"]["%DISK_INFO%"].asString(), all);
}

TEST(SpaceAbnormalNotify, NothingIsSentForAHealthyPoolOrOneThatCannotBeRead) {
  struct Case {
    const char* failing;  // the call that fails, or null
    bool pulled;          // one drive of the pool is gone
    const char* log;
  };
  // Failing calls for the space information, the pool number and either drive count stop the
  // announcement with a log line. The two counts share one message, so the log alone does not tell
  // which of them failed.
  const std::vector<Case> cases = {
      {nullptr, false, "Space [/dev/vg1] is not degraded or crashed"},
      {"ZELOSpaceInfoGet", true, "Failed to get space info [/dev/vg1]"},
      {"ZELOSpaceUIPoolIDGet", true, "Failed to get pool id [/dev/vg1]"},
      {"ZELOSpaceDiskTotalCountGet", true, "Failed to get space total disk count [/dev/vg1]"},
      {"GetSpaceDiskFailureCount", true, "Failed to get space total disk count [/dev/vg1]"},
      // A health query that fails tells nothing: the pool is not announced as degraded.
      {"ZELOSpaceIsDegrade", true, "Space [/dev/vg1] is not degraded or crashed"},
  };
  for (const Case& c : cases) {
    SimNas nas;
    BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
    // The expected log texts spell this path out, so the test stops at once if the simulated NAS
    // names its first pool differently.
    ASSERT_EQ(pool.path, "/dev/vg1");
    Cycle(nas);
    if (c.pulled) nas.PullDrive(pool.drives[0]);
    Cycle(nas);
    zelo::sim::ResetCallCounts();
    if (c.failing) nas.FailCall(c.failing, 1, 0x0500);
    // The exported function reports false both for a pool that needs no announcement and for one
    // that could not be read. Only the log line tells the two apart.
    EXPECT_FALSE(ZELOSpaceTableSpaceAbnormalNotify(pool.uuid.c_str())) << (c.failing ? c.failing : "healthy");
    EXPECT_TRUE(nas.LogContains(c.log)) << c.log;
    EXPECT_TRUE(nas.Events("notification").empty()) << (c.failing ? c.failing : "healthy");
    EXPECT_TRUE(nas.Events("mail").empty());
  }
  SimNas nas;
  // A null UUID is refused with false, like an unknown one. Only the unknown UUID is expected to
  // leave a log line naming it.
  EXPECT_FALSE(ZELOSpaceTableSpaceAbnormalNotify(nullptr));
  EXPECT_FALSE(ZELOSpaceTableSpaceAbnormalNotify("no-such-uuid"));
  EXPECT_TRUE(nas.LogContains("invalid missing space for no-such-uuid"));
}
