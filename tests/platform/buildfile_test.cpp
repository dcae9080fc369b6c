// Build files: what a record writes is what every reader lists and searches.
#include "zelo/buildfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/sim_nas.h"
#include "zelo/json_ext.h"
#include "zelo/space.h"

using zelo::test::SimNas;

namespace {

using RecordPtr = std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)>;

// Writes build records to files, lists them again and searches the result, then checks the reuse
// id that a space takes from its pool. NewRecord fills a record in memory, ZELOSpaceBuildFileSet
// turns it into one file named after its path, and ReadAll loads the files as a linked list.
// RecordPtr ties a record or list to its free function, so a test that stops at a failed assertion
// still releases it. Tests compare what ReadAll returns, and look at the file itself where its
// name or text matters.
RecordPtr NewRecord(const std::string& path, std::initializer_list<const char*> drives) {
  RecordPtr r(ZELOSpaceBuildFileObjAlloc(), ZELOSpaceBuildFileObjFree);
  snprintf(r->path, sizeof(r->path), "%s", path.c_str());
  r->pid = 4242;
  r->building_task = SPACE_TASK_REPAIR;
  r->building_step = SPACE_STEP_WAITING;
  for (const char* d : drives) {
    // The drives go into both lists, so a test can add a device that is not a drive and tell the
    // two apart.
    QLIBCSzListPush(&r->drives, d);
    QLIBCSzListPush(&r->devices, d);
  }
  return r;
}

RecordPtr ReadAll(int* count = nullptr) {
  // The head stays null when nothing is listed, and a null RecordPtr does not call the free
  // function.
  _space_build_obj_* head = nullptr;
  int n = ZELOSpaceBuildFileGet(&head);
  if (count) *count = n;
  return RecordPtr(head, ZELOSpaceBuildFileObjFree);
}

}  // namespace

TEST(BuildFile, AllocationGivesEmptyListsReadyForUse) {
  SimNas nas;
  RecordPtr r(ZELOSpaceBuildFileObjAlloc(), ZELOSpaceBuildFileObjFree);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->devices, nullptr);
  ASSERT_NE(r->drives, nullptr);
  // The list pointers are set even though the lists are empty, so drives can be pushed right after
  // allocation.
  EXPECT_EQ(QLIBCSzListCount(r->drives), 0);
  EXPECT_EQ(r->path[0], '\0');
}

TEST(BuildFile, SetWritesTheWholeRecordThatGetReadsBack) {
  SimNas nas;
  RecordPtr r = NewRecord("/dev/vg1", {"/dev/sda", "/dev/sdb"});
  snprintf(r->reuse_id, sizeof(r->reuse_id), "reuse_3");
  snprintf(r->second_path, sizeof(r->second_path), "/volume2");
  r->finished_steps = 1;
  r->total_steps = 4;
  // This gives three devices but two drives, so a mix-up of the two lists when writing or reading
  // would show in the counts.
  QLIBCSzListPush(&r->devices, "/dev/md2");
  ASSERT_EQ(ZELOSpaceBuildFileSet(r.get()), 0);
  // Each slash is written as %2F, which turns the path into a single file name directly inside the
  // build directory.
  EXPECT_TRUE(nas.Exists("/run/space/build/%2Fdev%2Fvg1"));

  int count = 0;
  RecordPtr all = ReadAll(&count);
  ASSERT_EQ(count, 1);
  const _space_build_obj_* got = all.get();
  EXPECT_STREQ(got->path, "/dev/vg1");
  EXPECT_EQ(got->pid, 4242);
  EXPECT_EQ(got->building_task, SPACE_TASK_REPAIR);
  EXPECT_EQ(got->building_step, SPACE_STEP_WAITING);
  EXPECT_STREQ(got->reuse_id, "reuse_3");
  EXPECT_STREQ(got->second_path, "/volume2");
  EXPECT_EQ(got->finished_steps, 1);
  EXPECT_EQ(got->total_steps, 4);
  ASSERT_EQ(QLIBCSzListCount(got->drives), 2);
  ASSERT_EQ(QLIBCSzListCount(got->devices), 3);
  EXPECT_STREQ(QLIBCSzListGet(got->devices, 2), "/dev/md2");
  EXPECT_EQ(got->next, nullptr);
}

TEST(BuildFile, UpdateChangesTheFileStepButNotTheRecord) {
  SimNas nas;
  RecordPtr r = NewRecord("/volume1", {"/dev/sda"});
  ASSERT_EQ(ZELOSpaceBuildFileSet(r.get()), 0);
  ASSERT_EQ(ZELOSpaceBuildFileUpdate(static_cast<_space_building_step_>(3), "/dev/md2", r.get()), 0);
  // The record in memory keeps its old step, so writing it again with ZELOSpaceBuildFileSet would
  // put the waiting step back into the file.
  EXPECT_EQ(r->building_step, SPACE_STEP_WAITING);
  RecordPtr all = ReadAll();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->building_step, 3);
  Json::Value file;
  // The text is looked up in the raw JSON, as it is an argument of the update and not taken from
  // the record.
  ASSERT_TRUE(zelo::fromString(file, nas.ReadFile("/run/space/build/%2Fvolume1")));
  EXPECT_EQ(file["text"].asString(), "/dev/md2");
}

TEST(BuildFile, RemoveDeletesOnlyThatRecordsFile) {
  SimNas nas;
  RecordPtr a = NewRecord("/dev/vg1", {"/dev/sda"});
  RecordPtr b = NewRecord("/dev/vg2", {"/dev/sdb"});
  ZELOSpaceBuildFileSet(a.get());
  ZELOSpaceBuildFileSet(b.get());
  EXPECT_EQ(ZELOSpaceBuildFileRemove(a.get()), 0);
  EXPECT_EQ(ZELOSpaceBuildFileRemove(a.get()), 0);  // already gone: nothing to do
  int count = 0;
  RecordPtr all = ReadAll(&count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(all->path, "/dev/vg2");
}

TEST(BuildFile, NoBuildDirectoryListsNothing) {
  SimNas nas;
  // The value -2 is neither a count nor the usual error, so the 0 below must come from the call.
  int count = -2;
  RecordPtr all = ReadAll(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(all, nullptr);
}

TEST(BuildFile, PathsThatLookLikeDirectoriesStayInsideTheBuildDirectory) {
  SimNas nas;
  RecordPtr r = NewRecord("../../etc/passwd", {});
  ASSERT_EQ(ZELOSpaceBuildFileSet(r.get()), 0);
  EXPECT_FALSE(nas.Exists("/etc/passwd"));
  int count = 0;
  RecordPtr all = ReadAll(&count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(all->path, "../../etc/passwd");
  // Distinct paths that differ only in their separators keep distinct files.
  RecordPtr a = NewRecord("/dev/vg_1", {});
  // If slashes were replaced by underscores, both paths would become _dev_vg_1 and the second
  // record would overwrite the first.
  RecordPtr b = NewRecord("/dev/vg/1", {});
  ZELOSpaceBuildFileSet(a.get());
  ZELOSpaceBuildFileSet(b.get());
  ReadAll(&count);
  // The three files are the two just written and the one for ../../etc/passwd.
  EXPECT_EQ(count, 3);
}

TEST(BuildFile, SearchMatchesPathOrDriveByDriveName) {
  SimNas nas;
  RecordPtr a = NewRecord("/dev/vg1", {"/dev/sda", "/dev/sdb"});
  RecordPtr b = NewRecord("/volume2", {"/dev/sdc"});
  // The reference path is a second name for the record: a search for /share/vol2 finds the one
  // whose path is /volume2.
  snprintf(b->reference_path, sizeof(b->reference_path), "/share/vol2");
  ZELOSpaceBuildFileSet(a.get());
  ZELOSpaceBuildFileSet(b.get());
  RecordPtr all = ReadAll();

  // A null or empty criterion is ignored. When both are given, one record must match both:
  // /dev/vg1 and /dev/sdc both exist, but in different records, so nothing is found. A drive may
  // be given without /dev/, as sdb is.
  struct Case {
    const char* path;
    const char* drive;
    const char* expected;  // path of the record found, null for none
  } cases[] = {
      {"/dev/vg1", nullptr, "/dev/vg1"}, {"", "/dev/sdc", "/volume2"},      {nullptr, "sdb", "/dev/vg1"},
      {"/share/vol2", "", "/volume2"},   {"/dev/vg1", "/dev/sdc", nullptr}, {nullptr, "/dev/sdd", nullptr},
  };
  for (const Case& c : cases) {
    _space_build_search_ criteria{c.path, c.drive};
    // The result is not freed here, since the searched list still belongs to all.
    const _space_build_obj_* found = ZELOSpaceBuildFileSearch(all.get(), &criteria);
    if (!c.expected) {
      EXPECT_EQ(found, nullptr) << (c.path ? c.path : "-") << " " << (c.drive ? c.drive : "-");
    } else {
      ASSERT_NE(found, nullptr) << c.expected;
      EXPECT_STREQ(found->path, c.expected);
    }
  }
}

TEST(BuildFile, CommitWritesTheWholeRecord) {
  SimNas nas;
  RecordPtr r = NewRecord("/dev/vg1", {"/dev/sda"});
  r->finished_steps = 2;
  ASSERT_EQ(ZELOSpaceBuildFileCommit(r.get()), 0);
  RecordPtr all = ReadAll();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->finished_steps, 2);
}

TEST(BuildFile, FaultTableFailsTheWrite) {
  SimNas nas;
  // The injected code must come back through QLIBCErrGet, and the failed write must leave no file
  // to list.
  nas.FailCall("ZELOSpaceBuildFileSet", 1, 0x0500);
  RecordPtr r = NewRecord("/dev/vg1", {});
  EXPECT_EQ(ZELOSpaceBuildFileSet(r.get()), -1);
  EXPECT_EQ(QLIBCErrGet(), 0x0500);
  int count = 0;
  // The returned list is freed at the end of the statement, as only the count is needed.
  ReadAll(&count);
  EXPECT_EQ(count, 0);
}

TEST(PoolReuseId, ComesFromThePoolBehindTheSpace) {
  SimNas nas;
  nas.AddHybridPool(3, 1);
  zelo::test::BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  _space_info_* list = nullptr;
  ASSERT_GT(ZELOSpaceInfoEnum(SPACE_REF_ALL, &list), 0);
  std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> spaces(list, ZELOSpaceInfoFree);
  for (const _space_info_* s = list; s; s = s->next) {
    // The buffer starts with text so that a call that writes nothing is noticed.
    char id[128] = "garbage";
    // The pools are numbered in the order they were added, so the hybrid pool has 1 and the RAID
    // pool 2. The number is both the return value and the end of the text, as in reuse_2.
    int expected = std::string(s->pool_path) == second.path ? 2 : 1;
    EXPECT_EQ(ZELOSpaceStoagePoolReuseIDGet(s, id, sizeof(id)), expected) << s->space_path;
    EXPECT_EQ(std::string(id), "reuse_" + std::to_string(expected)) << s->space_path;
  }
}

TEST(PoolReuseId, NullSpaceOrSpaceWithoutPoolGivesEmptyText) {
  SimNas nas;
  zelo::test::BuiltSpace cache = nas.AddSsdCache(2);
  char id[128] = "garbage";
  EXPECT_EQ(ZELOSpaceStoagePoolReuseIDGet(nullptr, id, sizeof(id)), -1);
  EXPECT_STREQ(id, "");
  _space_info_* list = nullptr;
  ASSERT_EQ(ZELOSpaceInfoGet(cache.path.c_str(), &list), 1);
  // The call above emptied the buffer, so it is filled again; otherwise the second check would
  // pass even if nothing were written.
  snprintf(id, sizeof(id), "garbage");
  EXPECT_EQ(ZELOSpaceStoagePoolReuseIDGet(list, id, sizeof(id)), -1);
  EXPECT_STREQ(id, "");
  ZELOSpaceInfoFree(list);
}

TEST(BuildFile, LeftoverTemporaryFilesAreNotBuildFiles) {
  SimNas nas;
  RecordPtr r = NewRecord("/dev/vg1", {"/dev/sda"});
  ASSERT_EQ(ZELOSpaceBuildFileSet(r.get()), 0);
  // A write that a power loss cut short leaves its complete temporary file beside the target.
  nas.WriteFile("/run/space/build/%2Fdev%2Fvg1.tmp.777", nas.ReadFile("/run/space/build/%2Fdev%2Fvg1"));
  // The temporary file holds a complete, valid record, so it can be told apart only by its name.
  // Counting it would give 2.
  int count = 0;
  ReadAll(&count);
  EXPECT_EQ(count, 1);
}
