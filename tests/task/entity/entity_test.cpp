// Task entities: JSON round trips, validity, and finding spaces, drives, partitions and md
// arrays again after the system changed under them.
#include <gtest/gtest.h>

#include "support/sim_nas.h"
#include "task/entity/disk_entity.h"
#include "task/entity/partition_entity.h"
#include "task/entity/raid_info_entity.h"
#include "task/entity/space_info_entity.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"

using zelo::test::SimNas;

namespace {

// Each test sets up a simulated NAS, builds entities from device paths, lists or JSON, and checks
// what they hold. The reload tests keep an entity's JSON, alter the simulated world through
// Mutate, then construct a second entity from that JSON. Identity works differently by type:
// drives are searched for by serial and may come back under a new path, partitions follow their
// drive and keep their number, md arrays must show the stored UUID at the stored device path, and
// spaces are looked up by UUID. A lookup that finds nothing leaves the entity invalid or without
// its record.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(zelo::fromString(v, text)) << text;
  return v;
}

void RenameDrive(const SimNas& nas, const std::string& from, const std::string& to) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() == from) d["name"] = to;
    }
  });
}

void SetDriveField(const SimNas& nas, const std::string& name, const char* key, const Json::Value& value) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() != name) continue;
      // A JSON null removes the key, so the drive looks as if it never had the field, instead of
      // storing a null under it.
      if (value.isNull()) d.removeMember(key);
      else d[key] = value;
    }
  });
}

struct ListHolder {
  explicit ListHolder(std::initializer_list<const char*> items) {
    // The default member initializer below has already allocated the list when this body runs.
    // Pushing takes the list's address, so the destructor frees whichever pointer the pushes left
    // behind.
    for (const char* item : items) QLIBCSzListPush(&list, item);
  }
  ~ListHolder() { QLIBCSzListFree(list); }
  QLIBSZLIST* list = QLIBCSzListAlloc(8);
};

std::vector<std::string> Strings(const QLIBSZLIST* list) {
  std::vector<std::string> out;
  // Items are copied into strings so that two lists compare by content; comparing the raw pointers
  // would only tell whether they are the same list.
  for (int i = 0; i < QLIBCSzListCount(list); ++i) out.emplace_back(QLIBCSzListGet(list, i));
  return out;
}

}  // namespace

TEST(DiskEntity, FromAPartitionPathTakesTheDriveAndItsCachedSerial) {
  SimNas nas;
  nas.AddDrives(2);
  DiskEntity drive("/dev/sdb5");
  EXPECT_EQ(drive.path, "/dev/sdb");
  // Simulated serials count up from SIM1000 at sda, so sdb has SIM1001.
  EXPECT_EQ(drive.serial, "SIM1001");
  EXPECT_EQ(nas.ReadFile("/run/zelostorage/disks/sdb/serial"), "SIM1001");
  EXPECT_EQ(drive.ToJson(), Parse(R"({"serial": "SIM1001", "path": "/dev/sdb"})"));
  EXPECT_FALSE(DiskEntity("").IsValid());
  EXPECT_TRUE(DiskEntity("").ToJson().isNull());
  EXPECT_FALSE(DiskEntity("sdb").IsValid());  // no device path
}

TEST(DiskEntity, IsFoundAgainBySerialAfterItsDeviceNameChanged) {
  SimNas nas;
  nas.AddDrives(3);
  Json::Value journaled = DiskEntity("/dev/sdb").ToJson();
  PartitionEntity partition("/dev/sdb5");
  Json::Value journaledPartition = partition.ToJson();
  EXPECT_EQ(journaledPartition, Parse(R"({"part_no": 5, "disk": {"serial": "SIM1001", "path": "/dev/sdb"}})"));

  RenameDrive(nas, "sdb", "sdf");  // a restart brought the drive back under another name
  // The stored path still says /dev/sdb, but the serial SIM1001 now belongs to sdf, so the path is
  // taken from the drive found and not from the JSON.
  DiskEntity found(journaled);
  EXPECT_EQ(found.path, "/dev/sdf");
  EXPECT_EQ(found.serial, "SIM1001");
  EXPECT_FALSE(DiskEntity("/dev/sdb").IsValid());  // the old name is gone with its cache
  EXPECT_FALSE(nas.Exists("/run/zelostorage/disks/sdb"));
  // The path is rebuilt from the found drive and the stored number: /dev/sdf and 5 give /dev/sdf5.
  PartitionEntity again(journaledPartition);
  EXPECT_TRUE(again.IsValid());
  EXPECT_EQ(again.partNo, 5);
  EXPECT_EQ(again.path, "/dev/sdf5");
}

TEST(DiskEntity, JsonThatFindsNoDrive) {
  SimNas nas;
  nas.AddDrives(2);
  zelo::sim::ResetCallCounts();
  // None of these carries a usable serial: it is empty, missing, replaced by a bare string, or a
  // number. The second shows that a path alone is not used to find the drive.
  for (const char* text : {R"({"serial": ""})", R"({"path": "/dev/sda"})", R"("SIM1000")", R"({"serial": 5})"}) {
    EXPECT_FALSE(DiskEntity(Parse(text)).IsValid()) << text;
  }
  EXPECT_EQ(zelo::sim::CallCount("DiskInfoEnum"), 0);  // no serial: nothing listed
  EXPECT_FALSE(DiskEntity(Parse(R"({"serial": "NOPE"})")).IsValid());
  // SIM1000 exists, so only the failing enumeration can make this entity invalid.
  nas.FailEvery("DiskInfoEnum", 0x0500);
  EXPECT_FALSE(DiskEntity(Parse(R"({"serial": "SIM1000"})")).IsValid());
  EXPECT_TRUE(nas.LogContains("task/entity/disk_entity.cpp:"));
  EXPECT_TRUE(nas.LogContains("failed to enum disk info"));
}

TEST(DiskEntity, TwoDrivesWithOneSerialGiveTheFirstListed) {
  SimNas nas;
  nas.AddDrives(3);
  SetDriveField(nas, "sdc", "serial", "SIM1000");
  DiskEntity found(Parse(R"({"serial": "SIM1000"})"));
  EXPECT_EQ(found.path, "/dev/sda");
}

TEST(DiskEntityArray, KeepsValidDrivesInStepWithItsStringList) {
  SimNas nas;
  nas.AddDrives(3);
  SetDriveField(nas, "sdb", "serial", Json::Value());  // its serial cannot be read
  ListHolder given{"/dev/sda", "/dev/sdb", "/dev/sdc"};
  DiskEntityArray drives(given.list);
  EXPECT_TRUE(drives.IsValid());
  EXPECT_EQ(Strings(drives.list), (std::vector<std::string>{"/dev/sda", "/dev/sdc"}));
  EXPECT_EQ(drives.names, (std::vector<std::string>{"/dev/sda", "/dev/sdc"}));
  EXPECT_TRUE(nas.LogContains("invalid disk ent for [/dev/sdb]"));
  EXPECT_EQ(drives.ToJson(), Parse(R"([{"serial": "SIM1000", "path": "/dev/sda"},
                                       {"serial": "SIM1002", "path": "/dev/sdc"}])"));

  // The vector constructor differs from the list one: sdb still has no serial, so one entity
  // remains, while names keeps both inputs. Code that pairs names with entities by index must not
  // assume equal lengths.
  DiskEntityArray fromVector(std::vector<std::string>{"/dev/sda", "/dev/sdb"});
  EXPECT_EQ(fromVector.entities.size(), 1u);
  EXPECT_EQ(fromVector.names, (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));  // every given name

  RenameDrive(nas, "sdc", "sdg");
  DiskEntityArray reloaded(drives.ToJson());
  EXPECT_TRUE(reloaded.IsValid());
  EXPECT_EQ(Strings(reloaded.list), (std::vector<std::string>{"/dev/sda", "/dev/sdg"}));
}

TEST(DiskEntityArray, InvalidArraysAndCopies) {
  SimNas nas;
  nas.AddDrives(2);
  // The cast selects the list constructor. A null list gives an invalid array whose JSON is an
  // empty array, where a single invalid drive gives null.
  DiskEntityArray none(static_cast<QLIBSZLIST*>(nullptr));
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.list, nullptr);
  EXPECT_EQ(none.ToJson(), Json::Value(Json::arrayValue));
  DiskEntityArray lost(Parse(R"([{"serial": "GONE", "path": "/dev/sdz"}])"));
  EXPECT_FALSE(lost.IsValid());
  EXPECT_TRUE(nas.LogContains(R"(invalid disk entity for [{"path":"/dev/sdz","serial":"GONE"}])"));
  EXPECT_EQ(lost.ToJson(), Json::Value(Json::arrayValue));
  // An object is not accepted as a list of one, even though its serial exists.
  EXPECT_FALSE(DiskEntityArray(Parse(R"({"serial": "SIM1000"})")).IsValid());

  DiskEntityArray copyOfInvalid(lost);
  EXPECT_EQ(copyOfInvalid.list, nullptr);
  EXPECT_TRUE(copyOfInvalid.entities.empty());

  ListHolder given{"/dev/sda", "/dev/sdb"};
  DiskEntityArray valid(given.list);
  DiskEntityArray copy(valid);
  ASSERT_TRUE(copy.IsValid());
  EXPECT_NE(copy.list, valid.list);
  EXPECT_EQ(Strings(copy.list), Strings(valid.list));
  // The push changes only the original; a copy sharing its list would now count three.
  QLIBCSzListPush(&valid.list, "/dev/sdx");
  EXPECT_EQ(QLIBCSzListCount(copy.list), 2);
  DiskEntityArray target(std::vector<std::string>{"/dev/sdb"});
  target = lost;  // an invalid source leaves the target alone
  EXPECT_EQ(Strings(target.list), std::vector<std::string>{"/dev/sdb"});
  // Assignment replaces the contents: the single sdb gives way to sda and sdb, rather than being
  // appended to.
  target = copy;
  EXPECT_EQ(Strings(target.list), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
}

TEST(PartitionEntity, NumbersAndInvalidForms) {
  SimNas nas;
  nas.AddDrives(1);
  PartitionEntity whole("/dev/sda");
  // Number 0 marks a path that names a whole drive, and -1 marks input that is not usable at all.
  // Neither is a valid partition.
  EXPECT_EQ(whole.partNo, 0);
  EXPECT_TRUE(whole.path.empty());
  EXPECT_FALSE(whole.IsValid());
  EXPECT_TRUE(whole.ToJson().isNull());
  PartitionEntity bad("volume1");
  EXPECT_EQ(bad.partNo, -1);
  EXPECT_TRUE(bad.disk.path.empty());
  // The number is kept when only the drive is missing, but the path stays empty because there is
  // no drive path to join it to.
  PartitionEntity lost(Parse(R"({"part_no": 5, "disk": {"serial": "GONE"}})"));
  EXPECT_EQ(lost.partNo, 5);
  EXPECT_TRUE(lost.path.empty());
  EXPECT_FALSE(lost.IsValid());
  for (const char* text : {R"({"part_no": "5", "disk": {"serial": "SIM1000"}})", R"({"part_no": 5})", "[]"}) {
    PartitionEntity p(Parse(text));
    EXPECT_EQ(p.partNo, -1) << text;
    EXPECT_FALSE(p.IsValid()) << text;
  }
}

TEST(PartitionEntityArray, ListJsonRoundTripAndCopies) {
  SimNas nas;
  nas.AddDrives(2);
  // The middle item is a whole drive, so it is logged and dropped while the partitions on either
  // side keep their order.
  ListHolder given{"/dev/sda5", "/dev/sdb", "/dev/sdb5"};
  PartitionEntityArray parts(given.list);
  EXPECT_TRUE(parts.IsValid());
  EXPECT_EQ(Strings(parts.list), (std::vector<std::string>{"/dev/sda5", "/dev/sdb5"}));
  EXPECT_TRUE(nas.LogContains("task/entity/partition_entity.cpp:"));
  EXPECT_TRUE(nas.LogContains("invalid part ent for [/dev/sdb]"));
  Json::Value journaled = parts.ToJson();
  EXPECT_EQ(journaled, Parse(R"([{"part_no": 5, "disk": {"serial": "SIM1000", "path": "/dev/sda"}},
                                 {"part_no": 5, "disk": {"serial": "SIM1001", "path": "/dev/sdb"}}])"));
  RenameDrive(nas, "sda", "sdk");
  PartitionEntityArray reloaded(journaled);
  EXPECT_EQ(Strings(reloaded.list), (std::vector<std::string>{"/dev/sdk5", "/dev/sdb5"}));

  // One lost drive does not reject the whole array: of three entries two are kept.
  journaled.append(Parse(R"({"part_no": 3, "disk": {"serial": "GONE"}})"));
  PartitionEntityArray partly(journaled);
  EXPECT_EQ(partly.entities.size(), 2u);
  EXPECT_TRUE(nas.LogContains("invalid disk entity for ["));

  PartitionEntityArray empty(Parse("[]"));
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.ToJson(), Json::Value(Json::arrayValue));
  PartitionEntityArray copyOfInvalid(empty);
  EXPECT_EQ(copyOfInvalid.list, nullptr);
  PartitionEntityArray copy(reloaded);
  EXPECT_NE(copy.list, reloaded.list);
  EXPECT_EQ(Strings(copy.list), Strings(reloaded.list));
  ListHolder one{"/dev/sdb5"};
  PartitionEntityArray target(one.list);
  target = reloaded;
  EXPECT_EQ(Strings(target.list), Strings(reloaded.list));
  EXPECT_EQ(target.entities.size(), 2u);
}

TEST(RaidInfoEntity, ReadsTheArrayAndAcceptsItAgainOnlyWithItsUuid) {
  SimNas nas;
  auto pool = nas.AddHybridPool(3);
  const std::string md = "/dev/" + pool.arrays[0];
  RaidInfoEntity array(md);
  ASSERT_TRUE(array.HoldsArray());
  EXPECT_EQ(array.devPath, md);
  EXPECT_EQ(std::string(array.raid->md_path), md);
  Json::Value journaled = array.ToJson();
  EXPECT_EQ(journaled["dev_path"].asString(), md);
  EXPECT_EQ(journaled["uuid"].asString(), array.uuid);

  RaidInfoEntity again(journaled);
  EXPECT_TRUE(again.HoldsArray());
  EXPECT_EQ(again.uuid, array.uuid);

  // The device path still has an array, but its UUID now differs from the journaled one, so
  // loading from the JSON refuses it.
  nas.Mutate([](Json::Value& w) { w["arrays"][0]["uuid"] = "another-array"; });
  RaidInfoEntity other(journaled);
  EXPECT_FALSE(other.HoldsArray());
  EXPECT_TRUE(other.ToJson().isNull());
  EXPECT_TRUE(nas.LogContains("task/entity/raid_info_entity.cpp:"));
  EXPECT_TRUE(nas.LogContains("incorrect raid uuid [" + array.uuid + "] for [" + md + "]"));
  // Update takes whatever array the same device carries now.
  EXPECT_TRUE(array.Update());
  EXPECT_EQ(array.uuid, "another-array");
  RaidInfoEntity empty("");
  EXPECT_FALSE(empty.Update());
}

TEST(RaidInfoEntity, MissingArrayUuidOrJsonMembers) {
  SimNas nas;
  auto pool = nas.AddHybridPool(3);
  EXPECT_FALSE(RaidInfoEntity("/dev/md9").HoldsArray());
  EXPECT_TRUE(nas.LogContains("No raid info for [/dev/md9]"));
  nas.Mutate([](Json::Value& w) { w["arrays"][0]["uuid"] = ""; });
  RaidInfoEntity noUuid("/dev/" + pool.arrays[0]);
  EXPECT_FALSE(noUuid.HoldsArray());
  // The array itself was found, but without a UUID its record is not kept.
  EXPECT_EQ(noUuid.raid, nullptr);
  EXPECT_TRUE(nas.LogContains("Failed to get raid uuid for [/dev/" + pool.arrays[0] + "]"));
  for (const char* text : {R"({"dev_path": "/dev/md2"})", R"({"dev_path": "/dev/md2", "uuid": 1})", "null"}) {
    // Clearing the logs makes each text prove its own message; otherwise the one logged for the
    // first text would satisfy the later checks.
    nas.ClearLogs();
    EXPECT_FALSE(RaidInfoEntity(Parse(text)).HoldsArray()) << text;
    EXPECT_TRUE(nas.LogContains("bad json data for raid entity [")) << text;
  }
}

TEST(SpaceInfoEntity, ReadsItsOwnRecordByUuid) {
  SimNas nas;
  auto pool = nas.AddHybridPool(3);
  _space_info_* list = nullptr;
  ASSERT_EQ(ZELOSpaceInfoGet(pool.path.c_str(), &list), 1);
  SpaceInfoEntity space(static_cast<const _space_info_*>(list));
  ASSERT_NE(space.space, nullptr);
  // The entity must hold a record of its own, because the caller's list is freed next and the
  // fields are read afterwards.
  EXPECT_NE(space.space, list);
  ZELOSpaceInfoFree(list);
  EXPECT_EQ(space.uuid, pool.uuid);
  Json::Value journaled = space.ToJson();
  EXPECT_EQ(journaled, Parse(R"({"uuid": ")" + pool.uuid + R"(", "path": ")" + pool.path + R"("})"));
  SpaceInfoEntity again(journaled);
  EXPECT_EQ(std::string(again.space->space_path), pool.path);
  SpaceInfoEntity byUuid(pool.uuid);
  EXPECT_NE(byUuid.space, nullptr);
}

TEST(SpaceInfoEntity, EmptyAndMissingSpaces) {
  SimNas nas;
  auto pool = nas.AddHybridPool(3);
  zelo::sim::ResetCallCounts();
  SpaceInfoEntity empty(std::string(""));
  SpaceInfoEntity fromNull(static_cast<const _space_info_*>(nullptr));
  // This JSON names a path but no UUID. Like the empty string and the null record, it does no
  // lookup and logs nothing.
  SpaceInfoEntity fromOther(Parse(R"({"path": "/dev/vg1"})"));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoGetByUUID"), 0);
  EXPECT_TRUE(empty.ToJson().isNull());
  EXPECT_TRUE(fromNull.ToJson().isNull());
  EXPECT_TRUE(nas.Logs().empty());
  SpaceInfoEntity emptyUuid(Parse(R"({"uuid": ""})"));  // the journal named it: looked up
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoGetByUUID"), 1);
  EXPECT_TRUE(nas.LogContains("task/entity/space_info_entity.cpp:"));
  EXPECT_TRUE(nas.LogContains("Fail to get space with uuid []"));

  SpaceInfoEntity space(pool.uuid);
  nas.Mutate([](Json::Value& w) { w["spaces"] = Json::Value(Json::arrayValue); });
  // Refresh after the space has gone drops the record but keeps the UUID, so the entity still
  // knows which space it stood for.
  space.Refresh();
  EXPECT_EQ(space.space, nullptr);
  EXPECT_EQ(space.uuid, pool.uuid);
  EXPECT_TRUE(nas.LogContains("Failed to get new space info of " + pool.uuid));
}
