// The database store on volumes that are deleted or unmounted: moved to another volume, the
// user told when none has room, the database service stopped when no volume can take it, and
// brought back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "support/sim_volumes.h"
#include "space_input.h"
#include "space_lib/space_lib.h"
#include "volume_lib/volume_lib.h"

using ZELO::QMX::STORAGE_MANAGER::Volume;
using namespace zelo::test;

namespace {

class DatabaseStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { PlaceDatabaseStore(nas, "/volume1", 3 << 20); }
  void SetVolume(const std::string& mount, const char* key, const Json::Value& value) const {
    Json::Value fields;
    fields[key] = value;
    SetVolumeEntry(nas, mount, fields);
  }

  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 3);
};

TEST_F(DatabaseStoreTest, StoreMovesToAnotherVolumeBeforeItsVolumeIsDeleted) {
  ASSERT_TRUE(Volume::Delete("/volume1", false, false));
  EXPECT_EQ(DatabaseStoreVolume(nas), "/volume2");
  EXPECT_EQ(nas.ReadFile("/volume2/@database/pgsql/base.dat").size(), 3u << 20);
  EXPECT_TRUE(DatabaseUnitActive(nas));
  EXPECT_TRUE(nas.Events("service_stop").empty());
  // The store was moved before the volume left.
  std::vector<std::string> order;
  for (const Json::Value& e : nas.Events()) {
    if (e["kind"] == "database_store_create" || e["kind"] == "volume_unmount") order.push_back(e["kind"].asString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"database_store_create", "volume_unmount"}));
}

TEST_F(DatabaseStoreTest, CandidatesSkipVolumesThatLeaveAreReadOnlyOrRefuseServices) {
  SetVolume("/volume2", "read_only", true);
  ASSERT_TRUE(Volume::DeleteMultiple({"/volume1", "/volume3"}, false, false));
  // No volume could take the store: the service stopped and its link went.
  EXPECT_EQ(DatabaseStoreVolume(nas), "");
  EXPECT_EQ(nas.Events("service_stop").size(), 1u);
  EXPECT_EQ(nas.Events("service_link_remove").size(), 1u);
  EXPECT_TRUE(VolumeEntry(nas, "/volume1").isNull());
  // Afterwards the service comes back, though the read-only volume cannot hold a new store.
  EXPECT_TRUE(DatabaseUnitActive(nas));
  EXPECT_TRUE(nas.LogContains("Failed to set PGSQL Share"));
}

TEST_F(DatabaseStoreTest, NoRoomAnywhereTellsTheUserAndStopsTheDeletion) {
  for (const char* other : {"/volume2", "/volume3"}) {
    SetVolume(other, "used", VolumeEntry(nas, other)["size"].asUInt64() - (1 << 20));
  }
  EXPECT_FALSE(Volume::Delete("/volume1", false, false));
  const std::vector<Json::Value> notes = nas.Events("notification");
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.back().toStyledString().find("volume_freesize_move_pgsql"), std::string::npos);
  EXPECT_NE(notes.back().toStyledString().find("Volume 1"), std::string::npos);
  EXPECT_NE(notes.back().toStyledString().find("3.00"), std::string::npos);
  EXPECT_TRUE(nas.LogContains("No enough size to move pgsql"));
  EXPECT_FALSE(VolumeEntry(nas, "/volume1").isNull());
  EXPECT_EQ(DatabaseStoreVolume(nas), "/volume1");
  EXPECT_TRUE(DatabaseUnitActive(nas));
}

TEST_F(DatabaseStoreTest, StoreThatCannotBeCreatedAnywhereStopsTheUnmount) {
  nas.FailEvery("ZELODatabaseStoreCreateByVolume", 0x0500);
  EXPECT_FALSE(Volume::Unmount({"/volume1"}));
  EXPECT_TRUE(nas.LogContains("Failed to move pgsql on '/volume1'"));
  EXPECT_TRUE(nas.LogContains("Create database failed, mountpoint: /volume2"));
  EXPECT_TRUE(nas.LogContains("Create database failed, mountpoint: /volume3"));
  EXPECT_TRUE(nas.Events("volume_unmount").empty());
}

TEST_F(DatabaseStoreTest, PostActionRestartsOnlyAStoppedServiceWithAVolumeToServe) {
  struct Case {
    const char* name;
    bool active;
    bool policy;
    bool restarted;
  };
  for (const Case& c : {Case{"stopped, a volume serves", false, true, true},
                        Case{"already active", true, true, false},
                        Case{"no volume obeys the service policy", false, false, false}}) {
    SCOPED_TRACE(c.name);
    SimNas unit;
    unit.AddHybridPool(3, 1);
    unit.Mutate([&](Json::Value& w) {
      w["services"][kDatabaseUnit]["active"] = c.active;
      w["volumes"][0]["service_policy"] = c.policy;
    });
    Volume::DeleteVolumePostAction();
    EXPECT_EQ(unit.Events("service_start").size(), c.restarted ? 1u : 0u);
    EXPECT_EQ(DatabaseStoreVolume(unit), c.restarted ? "/volume1" : "");
  }
}

// The conversion of a single-volume space into a pool: the store leaves the volume (no other
// volume can take it, so the service stops) and comes back once the volume is the pool's child.
TEST(ConversionDatabaseStoreTest, StoreLeavesForTheConversionAndComesBack) {
  SimNas nas;
  const BuiltSpace pool = nas.AddHybridPool(3, 1);
  MakeSingleVolumeSpace(nas, pool);
  PlaceDatabaseStore(nas, "/volume1");
  ZELO::QMX::STORAGE_MANAGER::CONVERT_ZQV_TO_POOL_INPUT input("/volume1", nullptr);
  ASSERT_TRUE(ZELO::QMX::STORAGE_MANAGER::Space(SPACE_REF_VOLUME, "/volume1").ConvertZQVToPool(input));
  std::vector<std::string> order;
  for (const Json::Value& e : nas.Events()) {
    const std::string kind = e["kind"].asString();
    if (kind == "service_stop" || kind == "service_link_remove" || kind == "zqv_volume_to_pool" ||
        kind == "database_store_create" || kind == "service_start")
      order.push_back(kind);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"service_stop", "service_link_remove", "zqv_volume_to_pool",
                                             "database_store_create", "service_start"}));
  EXPECT_EQ(DatabaseStoreVolume(nas), "/volume1");
  EXPECT_TRUE(DatabaseUnitActive(nas));
}

}  // namespace
