// The space table's entry of a space as the status engine reads it outside a listing: the table
// read once is kept only while its run-time copy stays the same file.
#include <gtest/gtest.h>

#include "missing_space/missing_space.h"
#include "space_status/table_entry.h"
#include "support/sim_nas.h"

namespace {

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::SpaceStatus::TableEntryOf;

TEST(SpaceTableEntry, EveryQuestionSeesTheTableAsItsRunTimeCopyHoldsItNow) {
  zelo::test::SimNas nas;
  const zelo::test::BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  EXPECT_FALSE(TableEntryOf(pool.uuid).IsValid()) << "no table yet";
  MissingSpace::UpdateAll();
  EXPECT_TRUE(TableEntryOf(pool.uuid).IsValid());
  EXPECT_TRUE(TableEntryOf(pool.uuid).IsValid()) << "asked again of the same table";
  nas.WriteFile(MissingSpace::kRunTableFile, "[]");  // changed in place, not replaced
  EXPECT_FALSE(TableEntryOf(pool.uuid).IsValid());
  MissingSpace::UpdateAll();
  EXPECT_TRUE(TableEntryOf(pool.uuid).IsValid()) << "the table written anew";
}

}  // namespace
