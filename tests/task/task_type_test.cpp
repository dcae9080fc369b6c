// The journal's vocabulary: names and ids of task types, sub-task types and md levels.
#include <gtest/gtest.h>

#include <set>

#include "task/task_type.h"

// Checks the tables that turn the journal's ids into names and back: each entry in both
// directions, then some names as the journal spells them, then lookups that find nothing. Names
// must be unique because TypeIdOf can return only one id for a name, so a duplicate would load as
// another type.
TEST(TaskNameTables, EveryNameLeadsBackToItsIdAndNamesAreUnique) {
  for (const TypeNameMap* table : {&taskTypeNameMap, &subTaskTypeNameMap, &raidLevelNameMap}) {
    std::set<std::string> names;
    for (const auto& [id, name] : *table) {
      EXPECT_EQ(TypeIdOf(*table, name), id) << name;
      EXPECT_EQ(TypeNameOf(*table, id), name);
      names.insert(name);
    }
    EXPECT_EQ(names.size(), table->size());
  }
  // Exact sizes, so an added entry fails here until this test is changed too.
  EXPECT_EQ(taskTypeNameMap.size(), 6u);
  EXPECT_EQ(subTaskTypeNameMap.size(), 18u);
  EXPECT_EQ(raidLevelNameMap.size(), 7u);
}

TEST(TaskNameTables, JournalNamesAsWritten) {
  EXPECT_EQ(TypeNameOf(taskTypeNameMap, SPACE_TASK_RUNNER_ZQV_CONVERT), "zqv_convert");
  EXPECT_EQ(TypeNameOf(subTaskTypeNameMap, SPACE_SUBTASK_MIGRATE_RAID5_TO_RAID6), "migrate_raid5_2_raid6");
  EXPECT_EQ(TypeNameOf(subTaskTypeNameMap, SPACE_SUBTASK_EXPAND_CHILD_VOLUME), "expand_child_volume");
  EXPECT_EQ(TypeNameOf(raidLevelNameMap, RAID_TYPE_K6), "raidK6");
}

TEST(TaskNameTables, UnknownIdsAndNames) {
  EXPECT_EQ(TypeNameOf(taskTypeNameMap, 0), "none");
  EXPECT_EQ(TypeNameOf(subTaskTypeNameMap, 0), "none");
  EXPECT_EQ(TypeIdOf(taskTypeNameMap, "none"), 0);  // loads as "no task"
  // Id 0 has the entry "none" in the task tables; an id without an entry gives an empty name.
  EXPECT_EQ(TypeNameOf(subTaskTypeNameMap, 18), "");
  // The level table has no entry for 0, so the 0 that TypeIdOf returns for an unknown level cannot
  // be mistaken for a real one.
  EXPECT_EQ(TypeNameOf(raidLevelNameMap, 0), "");
  EXPECT_EQ(TypeIdOf(raidLevelNameMap, ""), 0);
  EXPECT_EQ(TypeIdOf(taskTypeNameMap, "Space_Repair"), 0);  // case matters
  EXPECT_EQ(TypeIdOf(raidLevelNameMap, "RAID5"), 0);
}
