// The stand-in's sync status of an md array: a read of an idle array leaves the world as it is;
// running work moves on one step at each poll, as the task engine's waits rely on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/sim_nas.h"
#include "zelo/raid.h"

using zelo::test::SimNas;

namespace {

// The world file's inode: every write of the world replaces the file.
ino_t WorldFile(const SimNas& nas) {
  struct stat st {};
  EXPECT_EQ(stat(nas.Path("/.platform/world.json").c_str(), &st), 0);
  return st.st_ino;
}

}  // namespace

TEST(RaidSyncStatus, AnIdleArrayIsReadWithoutWritingTheWorld) {
  SimNas nas;
  const zelo::test::BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  const std::string md = "/dev/" + pool.arrays[0];
  const ino_t before = WorldFile(nas);
  int status = -1;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(RAIDSyncStatusGet(md.c_str(), &status), 0);
    EXPECT_EQ(status, RAID_SYNC_IDLE);
  }
  EXPECT_EQ(WorldFile(nas), before);

  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& a : w["arrays"]) {
      if (a["name"] != pool.arrays[0]) continue;
      a["sync"]["action"] = "recover";
      a["sync"]["steps_left"] = 2;
    }
  });
  ASSERT_EQ(RAIDSyncStatusGet(md.c_str(), &status), 0);
  EXPECT_EQ(status, RAID_SYNC_RECOVER);
  EXPECT_EQ(nas.Array(pool.arrays[0])["sync"]["steps_left"], 1);
  ASSERT_EQ(RAIDSyncStatusGet(md.c_str(), &status), 0);
  EXPECT_EQ(status, RAID_SYNC_RECOVER);  // the poll that finishes it still reports the work
  ASSERT_EQ(RAIDSyncStatusGet(md.c_str(), &status), 0);
  EXPECT_EQ(status, RAID_SYNC_IDLE);
  EXPECT_EQ(RAIDSyncStatusGet(nullptr, &status), -1);
}
