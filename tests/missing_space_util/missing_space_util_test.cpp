// Records of a space-table entry: members and arrays from the live platform and from JSON, the
// member-status and crash decisions, merging with the stored record, online-assembly estimates,
// cache bindings, and what each release gives back.
#include <gtest/gtest.h>

#include <memory>

#include "missing_space/fixture.h"
#include "zelo/sim.h"

using namespace ZELO::QMX::STORAGE_MANAGER;
using zelo::test::BuiltSpace;
using zelo::test::LiveArray;
using zelo::test::SetArray;
using zelo::test::SimNas;

namespace {

using RaidHolder = std::unique_ptr<_tag_raid_info_, decltype(&RAIDInfoFree)>;

// The record of the live world array.
RaidInfoRecord LiveRecord(const std::string& name) {
  // The holder frees the platform's structure when this function returns. The record outlives it,
  // so it has to own copies of what it read.
  RaidHolder raid(LiveArray(name), RAIDInfoFree);
  return RaidInfoRecord(raid.get());
}

// World members of a pool's drives by slot; state 0 leaves the slot out.
Json::Value Members(const BuiltSpace& pool, const std::vector<int>& states) {
  Json::Value members(Json::arrayValue);
  for (size_t slot = 0; slot < states.size(); ++slot) {
    // An absent slot gets no element at all, which is different from a member that is listed with
    // a failed state.
    if (states[slot] == 0) continue;
    Json::Value m;
    // Members are the fifth partition of their drives, so drive "sda" becomes "/dev/sda5".
    m["dev"] = "/dev/" + pool.drives[slot] + "5";
    m["slot"] = static_cast<int>(slot);
    m["state"] = states[slot];
    members.append(m);
  }
  return members;
}

}  // namespace

// ---- members ----

TEST(RaidDevRecordStatus, PlatformStatusDecidesTheThreeFlags) {
  struct Case {
    int status;
    bool inUse, failed, missing;
  };
  // Status 4 sets both in_use and failed, 8 and 16 clear all three flags, and 32 is the only one
  // that sets missing.
  for (const Case& c : {Case{1, true, false, false}, Case{2, false, true, false}, Case{4, true, true, false},
                        Case{8, false, false, false}, Case{16, false, false, false}, Case{32, false, false, true}}) {
    RaidDevRecord dev;
    // All flags start as true, so a status that forgets to clear one of them is caught.
    dev.in_use = dev.failed = dev.missing = true;
    dev.DecideDevStatus(c.status);
    EXPECT_EQ(dev.in_use, c.inUse) << c.status;
    EXPECT_EQ(dev.failed, c.failed) << c.status;
    EXPECT_EQ(dev.missing, c.missing) << c.status;
  }
  RaidDevRecord unchanged;
  unchanged.failed = true;
  // Status 64 is not one of the known values, so the record must stay as it was: failed remains
  // true and in_use keeps its default of false.
  unchanged.DecideDevStatus(64);
  EXPECT_TRUE(unchanged.failed);
  EXPECT_FALSE(unchanged.in_use);
  RaidDevRecord crashed;
  crashed.DecideDevStatus(4);
  // Being failed needs more than the failed flag. A member that is still in use does not count,
  // which matters for status 4 because it sets both flags.
  EXPECT_FALSE(crashed.IsFailedDev()) << "in use and failed is not a failed member";
}

TEST(RaidDevRecordJson, RoundTripsAndReadsStrictly) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  RaidInfoRecord live = LiveRecord(pool.arrays[0]);
  ASSERT_TRUE(live.IsValid());
  // The JSON form of a real member is the base for the edits below, so each altered copy differs
  // from a valid one only in the field under test.
  const Json::Value member = live.devs.at(1).ToJson();
  EXPECT_EQ(member["drive_protocol_type_str"].asString(), "SATA");
  EXPECT_EQ(member["drive_type"].asString(), "hdd");
  EXPECT_EQ(RaidDevRecord(member).ToJson(), member);
  // Neither an upper-case "SSD" nor the number 1 is accepted as an SSD. Both are read as type 0
  // and written back as "hdd".
  for (const Json::Value& notSsd : {Json::Value("SSD"), Json::Value(1)}) {
    Json::Value odd = member;
    odd["drive_type"] = notSsd;
    EXPECT_EQ(RaidDevRecord(odd).drive_type, 0);
    EXPECT_EQ(RaidDevRecord(odd).ToJson()["drive_type"].asString(), "hdd");
  }
  Json::Value wrongKinds = member;
  // The text "1" is not converted to a number. A value of the wrong kind is treated as absent, so
  // the slot falls back to -1 and the serial to an empty string.
  wrongKinds["slot"] = "1";
  wrongKinds["serial"] = Json::Value(Json::arrayValue);
  RaidDevRecord read(wrongKinds);
  EXPECT_EQ(read.slot, -1);
  EXPECT_EQ(read.serial, "");
  // Falling back to defaults does not make the member usable: without a slot and a serial it is
  // invalid as a whole.
  EXPECT_FALSE(read.IsValid());
}

TEST(RaidDevRecordNames, LocalisedNameFollowsTheContainer) {
  SimNas nas;
  RaidDevRecord dev;
  dev.disk_order_id = 3;
  dev.container_name = "Zelotech-ABC-1";
  dev.pci_slot = 2;
  struct Case {
    int container;
    const char* name;
  };
  // Type 1 shows the drive number alone, 2 adds the container name, and 32 joins PCI slot and
  // drive number as "2-3". Type 7 is unknown and gives an empty name and a log line.
  for (const Case& c : {Case{1, "%_DISK_% 3"}, Case{2, "%_DISK_% 3 (Zelotech-ABC-1)"}, Case{32, "%_CACHE_DEVICE_% 2-3"},
                        Case{7, ""}}) {
    dev.cnr_type = c.container;
    EXPECT_EQ(dev.GetL10nNotificationDriveName(), c.name) << c.container;
  }
  EXPECT_TRUE(nas.LogContains("Invalid container type"));
}

// ---- arrays from the platform ----

TEST(RaidInfoRecordLive, MemberStatusesSetFlagsAndLogLines) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_6);
  Json::Value fields;
  // One state per slot, so a single array covers a working, a failed, a crashed and a rebuilding
  // member.
  fields["members"] = Members(pool, {1, 2, 4, 8});
  SetArray(nas, pool.arrays[0], fields);
  RaidInfoRecord raid = LiveRecord(pool.arrays[0]);
  ASSERT_TRUE(raid.IsValid());
  EXPECT_TRUE(raid.assembled);
  EXPECT_EQ(raid.uuid, nas.World()["arrays"][0]["uuid"].asString());
  EXPECT_TRUE(raid.devs[0].in_use);
  EXPECT_TRUE(raid.devs[1].failed && !raid.devs[1].in_use);
  // State 4 keeps the member in use although it is failed. That is why the log below calls sdc5
  // failed but not unused.
  EXPECT_TRUE(raid.devs[2].failed && raid.devs[2].in_use);
  EXPECT_FALSE(raid.devs[3].in_use || raid.devs[3].failed);
  EXPECT_EQ(raid.devs[1].serial, "SIM1001");
  // The location joins the container and the drive's number in it: container 0 and drive 2 give
  // "0-2".
  EXPECT_EQ(raid.devs[1].loc, "0-2");
  EXPECT_EQ(raid.devs[1].container_id, 0u);
  EXPECT_EQ(raid.devs[1].disk_order_id, 2u);
  EXPECT_EQ(raid.devs[1].port_type, "normal");
  // The failed member gets two log lines, one for each flag that changed, and the first also gives
  // the array status and the member status in hex.
  EXPECT_TRUE(nas.LogContains("raid dev [/dev/sdb5] is set unused, raid status [0x2] dev stat [0x2]"));
  EXPECT_TRUE(nas.LogContains("raid dev [/dev/sdb5] is set failed"));
  EXPECT_TRUE(nas.LogContains("raid dev [/dev/sdc5] is set failed"));
  EXPECT_FALSE(nas.LogContains("raid dev [/dev/sdc5] is set unused"));
  EXPECT_TRUE(nas.LogContains("raid dev [/dev/sdd5] is set unused"));
}

TEST(RaidInfoRecordLive, ReplacingAndUnknownMembersAreSkipped) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  nas.Mutate([](Json::Value& w) {
    w["drives"][2]["partitions"][2]["sb"]["role"] = -2;  // sdc5 is replacing a member
    w["drives"][2]["partitions"][2]["sb"]["uuid"] = "x";
    Json::Value stranger;
    stranger["dev"] = "/dev/sdz5";
    stranger["slot"] = 1;
    stranger["state"] = 1;
    // The member of slot 1 now names a device that belongs to no drive of the NAS, so its details
    // cannot be read and it has to be skipped.
    w["arrays"][0]["members"][1] = stranger;
  });
  RaidInfoRecord raid = LiveRecord(pool.arrays[0]);
  EXPECT_TRUE(nas.LogContains("raid dev[/dev/sdz5] is invalid"));
  EXPECT_TRUE(nas.LogContains("raid dev[/dev/sdc5] is replacing"));
  // Skipped members do not shrink the map. Their slots hold placeholders, which are marked missing
  // and have slot -1, so the map still covers each designed slot.
  EXPECT_TRUE(raid.devs[1].missing);  // placeholders
  EXPECT_TRUE(raid.devs[2].missing);
  EXPECT_EQ(raid.devs[2].slot, -1);
  // Neither skipped member counts as working. One of three is too few for RAID 5, so the status
  // becomes 4 whatever the platform said.
  EXPECT_EQ(raid.raid_status, 4) << "RAID 5 with one working member of three";
}

TEST(RaidInfoRecordLive, CrashDecisionByLevel) {
  struct Case {
    const char* name;
    _tag_raid_type_ level;
    std::vector<int> states;  // per slot; 0 absent
    int platformStatus;
    int status, reason;
  };
  // RAID 5 and RAID K6 crash with two of four members lost, where RAID 6 stays degraded. For RAID
  // 10 the pairs are slots 0-1 and 2-3: losing 2 and 3 crashes it, losing 1 and 2 leaves one of
  // each pair. A crash found here has reason 1. State 4 counts as working, states 2 and 8 do not.
  const Case cases[] = {
      {"raid5 two of four", RAID_TYPE_5, {1, 1, 0, 0}, 2, 4, 1},
      {"raid5 three of four", RAID_TYPE_5, {1, 1, 1, 0}, 2, 2, 0},
      {"raidK6 two of four", RAID_TYPE_K6, {1, 0, 1, 0}, 2, 4, 1},
      {"raid6 two of four", RAID_TYPE_6, {1, 1, 0, 0}, 2, 2, 0},
      {"raid6 one of four", RAID_TYPE_6, {1, 0, 0, 0}, 2, 4, 1},
      {"crashed member works", RAID_TYPE_6, {4, 4, 0, 0}, 2, 2, 0},
      {"rebuilding member does not", RAID_TYPE_6, {1, 8, 0, 0}, 2, 4, 1},
      {"raid1 none working", RAID_TYPE_1, {2, 8, 0, 0}, 2, 4, 1},
      {"raid10 second pair gone", RAID_TYPE_10, {1, 1, 0, 0}, 2, 4, 1},
      {"raid10 one of each pair", RAID_TYPE_10, {1, 0, 0, 1}, 2, 2, 0},
      {"raid10 failed member loses its pair", RAID_TYPE_10, {1, 0, 0, 2}, 2, 4, 1},
      {"raid0 lost member, by md", RAID_TYPE_0, {1, 0, 0, 0}, 2, 4, 1},
      {"already crashed keeps reason", RAID_TYPE_5, {1, 1, 1, 1}, 4, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNas nas;
    // The pool is always built as RAID 5 with four drives. The level under test is then written
    // over it, so the cases need no pool of each kind.
    BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
    Json::Value fields;
    fields["level"] = c.level;
    fields["status"] = c.platformStatus;
    // Reason 2 is set only where the platform already reports a crash. The last case shows that
    // the record keeps it and does not overwrite it with 1.
    fields["crashed_reason"] = c.platformStatus == 4 ? 2 : 0;
    fields["members"] = Members(pool, c.states);
    SetArray(nas, pool.arrays[0], fields);
    RaidInfoRecord raid = LiveRecord(pool.arrays[0]);
    EXPECT_EQ(raid.raid_status, c.status);
    EXPECT_EQ(raid.crashed_reason, c.reason);
    // Absent slots are filled with placeholders, so the map has four elements in each case.
    EXPECT_EQ(raid.devs.size(), 4u);
  }
}

TEST(RaidInfoRecordLive, Raid10WithAnOddCountNeverGrowsItsSlots) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  Json::Value fields;
  fields["level"] = RAID_TYPE_10;
  fields["status"] = 2;
  // Slots 0 and 1 form a whole pair, while slot 2 has no partner in an array of three and is
  // absent.
  fields["members"] = Members(pool, {1, 1, 0});
  SetArray(nas, pool.arrays[0], fields);
  RaidInfoRecord raid = LiveRecord(pool.arrays[0]);
  // The members are kept in a map, where looking up the partner slot 3 with the index operator
  // would insert a fourth element. A slot beyond the designed count also makes the record invalid.
  EXPECT_EQ(raid.devs.size(), 3u);
  EXPECT_TRUE(raid.IsValid());
  EXPECT_EQ(raid.raid_status, 4) << "the unpaired last slot is lost";
  fields["members"] = Members(pool, {1, 0, 1});
  SetArray(nas, pool.arrays[0], fields);
  raid = LiveRecord(pool.arrays[0]);
  EXPECT_EQ(raid.devs.size(), 3u);
  // Now slot 1 is absent but its partner 0 works, and the unpaired slot 2 works too, so nothing is
  // lost for good and the array stays degraded.
  EXPECT_EQ(raid.raid_status, 2);
}

// ---- arrays from JSON ----

TEST(RaidInfoRecordJson, RoundTripKeepsMembersAndPlaceholdersButNotTheLiveState) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  Json::Value fields;
  fields["members"] = Members(pool, {1, 0, 1});
  fields["status"] = 2;
  SetArray(nas, pool.arrays[0], fields);
  RaidInfoRecord live = LiveRecord(pool.arrays[0]);
  const Json::Value json = live.ToJson();
  // A placeholder is written out like a member, with slot -1 and the missing flag, so reading it
  // back gives the same number of elements.
  EXPECT_EQ(json["devs"][1]["slot"].asInt(), -1);
  EXPECT_TRUE(json["devs"][1]["missing"].asBool());
  RaidInfoRecord back(json);
  EXPECT_EQ(back.ToJson(), json);
  // Status and reason are not part of the JSON form. A record read from JSON starts as crashed
  // with reason 0, although the live one was degraded with a single lost member.
  EXPECT_EQ(back.raid_status, 4);
  EXPECT_EQ(back.crashed_reason, 0);

  Json::Value noName = json;
  // A member without a display name and one with a total size of 0 are both rejected. Each becomes
  // a placeholder, and the array itself stays valid.
  noName["devs"][0].removeMember("display_name");
  noName["devs"][2]["total_size"] = 0;
  RaidInfoRecord dropped(noName);
  EXPECT_TRUE(dropped.IsValid());
  EXPECT_EQ(dropped.devs[0].slot, -1);
  EXPECT_EQ(dropped.devs[2].slot, -1);
  EXPECT_TRUE(nas.LogContains("raid dev[{"));
}

TEST(RaidInfoRecordJson, InvalidShapes) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const Json::Value json = LiveRecord(pool.arrays[0]).ToJson();
  Json::Value noDevs = json;
  noDevs.removeMember("devs");
  Json::Value devsObject = json;
  devsObject["devs"] = Json::Value(Json::objectValue);
  Json::Value outOfRange = json;
  // With four designed disks the slots run from 0 to 3, so slot 5 lies outside the array.
  outOfRange["devs"][3]["slot"] = 5;
  Json::Value huge = json;
  // An absurd disk count must be refused before any slots are filled in, or reading the table
  // would try to create two billion placeholders.
  huge["designed_disk_cnt"] = 2000000000;
  for (const Json::Value& bad : {noDevs, devsObject, outOfRange, huge, Json::Value(7), Json::Value("x")}) {
    RaidInfoRecord raid(bad);
    EXPECT_FALSE(raid.IsValid()) << zelo::toString(bad).substr(0, 80);
    // The bound allows for the four members that were read, but not for elements created from the
    // claimed count.
    EXPECT_LE(raid.devs.size(), 5u);
  }
}

// ---- merging live with stored ----

TEST(RaidInfoRecordMerge, DecisionTable) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // Going through JSON gives a record as the table would hold it. The copies below start the same
  // way, so each case sets the status it needs by hand.
  const RaidInfoRecord stored(LiveRecord(pool.arrays[0]).ToJson());

  RaidInfoRecord invalid(stored.ToJson());
  // Slot 7 does not fit an array of three disks, which makes the live record invalid.
  invalid.devs[7] = invalid.devs[0];  // a slot beyond the count
  invalid.Merge(stored);
  EXPECT_EQ(invalid.ToJson(), stored.ToJson()) << "an invalid live record becomes the stored one";

  RaidInfoRecord otherLevel(stored.ToJson());
  otherLevel.level = RAID_TYPE_6;
  otherLevel.devs[0].in_use = false;
  otherLevel.Merge(stored);
  // With a different level the two records do not describe the same array, so nothing is taken
  // over: the flag stays false although the stored one is true.
  EXPECT_FALSE(otherLevel.devs[0].in_use);
  EXPECT_TRUE(nas.LogContains("found diffent raid level or designed disk cnt (/dev/" + pool.arrays[0] + ")"));

  RaidInfoRecord crashed(stored.ToJson());
  // In a crashed array the live flags are not the last word. The member recorded as in use is set
  // back to used, and the change is logged.
  crashed.raid_status = 4;
  crashed.devs[0].in_use = false;
  crashed.Merge(stored);
  EXPECT_TRUE(crashed.devs[0].in_use);
  EXPECT_TRUE(nas.LogContains("raid dev [/dev/sda5] is set to old status [used]"));

  RaidInfoRecord storedFailed(stored.ToJson());
  storedFailed.devs[1].failed = true;
  RaidInfoRecord healthy(stored.ToJson());
  healthy.raid_status = 1;
  // The failed flag survives from the stored record even though the live array is healthy and does
  // not report it.
  healthy.Merge(storedFailed);
  EXPECT_TRUE(healthy.devs[1].failed);
  EXPECT_TRUE(nas.LogContains("raid dev [/dev/sdb5] is set to old status [failed]"));

  RaidInfoRecord degraded(stored.ToJson());
  degraded.raid_status = 2;
  // The placeholder stands for a member the live array no longer lists. The merge takes path and
  // details from the stored record, then marks the member unused and failed, because a degraded
  // array goes on without it.
  degraded.devs[2] = RaidDevRecord::Placeholder();
  degraded.Merge(stored);
  EXPECT_EQ(degraded.devs[2].dev_path, "/dev/sdc5") << "a lost slot is filled from the stored record";
  EXPECT_FALSE(degraded.devs[2].in_use);
  EXPECT_TRUE(degraded.devs[2].failed);
  EXPECT_TRUE(nas.LogContains("raid dev [/dev/sdc5] is set unused and failed, since raid is degraded"));
}

TEST(RaidInfoRecordLocations, RepeatedLocationIsClearedOnlyForAnotherSerial) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  RaidInfoRecord raid(LiveRecord(pool.arrays[0]).ToJson());
  raid.devs[0].loc = "1-3";
  raid.devs[0].serial = "A";
  // Copied before the location is cleared, so both calls start from the same member at "1-3" with
  // serial "A".
  RaidInfoRecord same = raid;
  // The map gives the serial of the drive now seen at each location. Here "1-3" belongs to "B", so
  // the location recorded for "A" is out of date and is emptied.
  raid.ClearRepeatedLocation({{"1-3", "B"}});
  EXPECT_EQ(raid.devs[0].loc, "");
  same.ClearRepeatedLocation({{"1-3", "A"}});
  EXPECT_EQ(same.devs[0].loc, "1-3");
  RaidDevRecord unknown = raid.devs[1];
  unknown.serial = "NOT-HERE";
  // The path is looked up by serial. A serial that is not in the map gives false and leaves the
  // old path, partition number included.
  EXPECT_FALSE(unknown.UpdateDevPath({{"SIM1001", "/dev/sdb"}}));
  EXPECT_EQ(unknown.dev_path, "/dev/sdb5");
}

// ---- online assembly ----

TEST(RaidInfoRecordAssembly, EstimateAsksThePlatformOnlyForMembersAtHand) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  RaidInfoRecord raid(LiveRecord(pool.arrays[0]).ToJson());
  // The status read from JSON would be 4, so the healthy answer shows that the estimate is worked
  // out from the members and not taken from the record.
  EXPECT_EQ(raid.GetEstimatedStatus(), 1);
  raid.devs[1].missing = true;
  EXPECT_EQ(raid.GetEstimatedStatus(), 2) << "one mirror half at hand";

  RaidInfoRecord nothing = raid;
  // Slot 0 is still connected here but no longer in use, and slot 1 is gone. No member is left to
  // assemble from, so the answer is 4 without a call to the platform.
  for (auto& [slot, dev] : nothing.devs) dev.in_use = false;
  zelo::sim::ResetCallCounts();
  EXPECT_EQ(nothing.GetEstimatedStatus(), 4);
  EXPECT_FALSE(nothing.CanOnlineAssemble());
  EXPECT_EQ(zelo::sim::CallCount("SpaceCtrlRAIDObjStatusCheck"), 0);

  // The platform's answer for this UUID is forced to 4. The record still has a member at hand, so
  // the estimate has to follow the platform instead of its own count.
  nas.Mutate([&](Json::Value& w) { w["decisions"]["SpaceCtrlRAIDObjStatusCheck"][raid.uuid] = 4; });
  EXPECT_EQ(raid.GetEstimatedStatus(), 4);
  EXPECT_FALSE(raid.CanOnlineAssemble());
  // A default record has no array to ask about. It is estimated as crashed and logs a line instead
  // of failing.
  EXPECT_EQ(RaidInfoRecord().GetEstimatedStatus(), 4);
  EXPECT_TRUE(nas.LogContains("empty raid obj"));
}

TEST(RaidInfoRecordAssembly, AssembleObjectNamesEachDeviceOnce) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  RaidInfoRecord raid(LiveRecord(pool.arrays[0]).ToJson());
  // Two slots now share one path and a third is gone, so of three members only one distinct device
  // remains to be handed over.
  raid.devs[2].dev_path = raid.devs[0].dev_path;  // a damaged table
  raid.devs[1].missing = true;
  // The caller owns the returned object and must free it with the platform's own function, so the
  // holder carries that function as its deleter.
  std::unique_ptr<_tag_RAID_ASSEMBLE_OBJ_, decltype(&SpaceCtrlRAIDObjFree)> obj(ToRaidAssembleObj(raid),
                                                                                  SpaceCtrlRAIDObjFree);
  ASSERT_TRUE(obj);
  EXPECT_STREQ(obj->md_path, raid.md_path.c_str());
  EXPECT_STREQ(obj->uuid, raid.uuid.c_str());
  // The designed count stays 3 although only one device is named, so the object still describes
  // the full array.
  EXPECT_EQ(obj->designed_disk_count, 3);
  ASSERT_EQ(QLIBCSzListCount(obj->members), 1);
  EXPECT_STREQ(QLIBCSzListGet(obj->members, 0), "/dev/sda5");
  EXPECT_EQ(ToRaidAssembleObj(RaidInfoRecord()), nullptr);
}

TEST(RaidInfoRecordAssembly, LostDiskCrashIsReadFromTheLiveArray) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  RaidInfoRecord raid(LiveRecord(pool.arrays[0]).ToJson());
  // The live array crashes only after the record was taken, so a true answer can only come from
  // asking the platform again.
  Json::Value fields;
  fields["status"] = 4;
  fields["crashed_reason"] = 1;
  SetArray(nas, pool.arrays[0], fields);
  EXPECT_TRUE(raid.IsDiskLostCrashed());
  // The live array is still crashed at this point. The record says it was not assembled, and that
  // alone makes the answer false.
  raid.assembled = false;
  EXPECT_FALSE(raid.IsDiskLostCrashed());
  raid.assembled = true;
  // A path without a live array counts as not crashed by a lost disk, and the failed lookup is
  // logged.
  raid.md_path = "/dev/md99";
  EXPECT_FALSE(raid.IsDiskLostCrashed());
  EXPECT_TRUE(nas.LogContains("Failed to get raid info for [/dev/md99] ret [0]"));
}

// ---- release of an array ----

TEST(RaidInfoRecordRelease, GivesBackTheArrayThenClearsFaultyFlags) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  RaidInfoRecord raid(LiveRecord(pool.arrays[0]).ToJson());
  nas.Mutate([](Json::Value& w) { w["drives"][0]["faulty_flag"] = true; });
  // The order matters: the array is given back first, and the drives' faulty flags are cleared
  // only if that worked.
  EXPECT_FALSE(raid.Release()) << "the platform refuses the resource of a live array";
  EXPECT_TRUE(nas.LogContains("Failed to release md path [/dev/" + pool.arrays[0] + "] with [" + raid.uuid + "]"));
  EXPECT_TRUE(nas.World()["drives"][0]["faulty_flag"].asBool()) << "flags stay when the array was not released";

  nas.PullDrive(pool.drives[0]);
  nas.PullDrive(pool.drives[1]);
  // One drive has to be present again, or there would be no flag left to check after the release.
  nas.InsertDrive(pool.drives[0]);  // its array stays stopped
  EXPECT_TRUE(raid.Release());
  auto released = zelo::test::EventsWith(nas, "resource_release", "type", 4);
  // A single event shows that the refused attempt above gave nothing back.
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0]["key"].asString(), raid.md_path);
  EXPECT_EQ(released[0]["extra"].asString(), raid.uuid);
  const Json::Value drives = nas.World()["drives"];
  // The reinserted drive stands last in the list of drives, hence the index. The flag is removed
  // as a field and not set to false.
  EXPECT_FALSE(drives[drives.size() - 1].isMember("faulty_flag"));
}

// The recorded device path names another drive by now: that drive's faulty flag is its own.
TEST(RaidInfoRecordRelease, LeavesTheFlagOfAnotherDriveAtTheMembersPath) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  RaidInfoRecord raid(LiveRecord(pool.arrays[0]).ToJson());
  nas.PullDrive(pool.drives[0]);
  nas.PullDrive(pool.drives[1]);
  nas.InsertDrive(pool.drives[0]);
  // The drive at the recorded path gets another serial and a flag of its own, so path and serial
  // no longer point to the same drive.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"] != pool.drives[0]) continue;
      d["serial"] = "ANOTHER-DRIVE";
      d["faulty_flag"] = true;
    }
  });
  EXPECT_TRUE(raid.Release());
  const Json::Value world = nas.World();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(world["drives"].empty());
  for (const Json::Value& d : world["drives"]) {
    if (d["name"] != pool.drives[0]) continue;
    // The release itself succeeds, but the flag stays, because the serial at that path is not the
    // one of the recorded member.
    EXPECT_TRUE(d["faulty_flag"].asBool());
  }
}

TEST(RaidInfoRecordRelease, RefusesWhatIsNoArrayOfTheTable) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  RaidInfoRecord raid(LiveRecord(pool.arrays[0]).ToJson());
  RaidInfoRecord escaping = raid;
  // The path begins with "/dev/" but leads out of that directory, so checking the prefix alone
  // would not be enough to refuse it.
  escaping.md_path = "/dev/../etc";
  EXPECT_FALSE(escaping.Release());
  EXPECT_FALSE(RaidInfoRecord().Release());
  // Both refusals come before the platform is asked to give anything back, so no event is
  // recorded.
  EXPECT_TRUE(nas.Events("resource_release").empty());
}
