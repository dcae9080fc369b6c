// Space-table entries (from live spaces and JSON) and the table files: both copies, the run-time
// copy made by the first read, fallbacks, unreadable files kept aside, a crash at every file
// operation of a write, and two writers in two processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "missing_space/fixture.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::SpaceTableWriter;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::SimNas;
using zelo::test::LiveSpace;
using zelo::test::WaitFor;
using zelo::test::StoredEntry;
using zelo::test::TableFile;
using zelo::test::WriteTable;

namespace {

// Matches by the start of the name because the temporary and set-aside files end in a part the
// tests cannot predict. The directory must exist under the simulated root, since
// directory_iterator throws otherwise, and the names come back in no fixed order.
std::vector<std::string> FilesLike(const SimNas& nas, const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(nas.Path(dir))) {
    const std::string name = entry.path().filename().string();
    // With a start position of 0, rfind can match only at the very beginning, so a name that
    // merely contains the prefix further on is not taken.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace

// ---- entries ----

TEST(SpaceTableEntry, LivePoolRecordsItsArraysVolumesLunsAndGroup) {
  SimNas nas;
  // Three drives, two volumes and the one LUN added next are where the counts below come from: two
  // volumes, three references, one array.
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 2);
  const std::string lun = nas.AddIscsiLun(pool);
  auto space = LiveSpace(pool.path);
  MissingSpace entry(space.get());
  ASSERT_TRUE(entry.IsValid());
  EXPECT_EQ(entry.GetPath(), pool.path);
  EXPECT_EQ(entry.GetID(), "reuse_1");
  EXPECT_EQ(entry.GetSpaceType(), SPACE_REF_STORAGE_POOL);
  EXPECT_EQ(entry.GetAllVolume().size(), 2u);
  EXPECT_EQ(entry.GetReferenceRecordPtrs().size(), 3u);
  EXPECT_EQ(entry.GetPoolRaidInfo().size(), 1u);
  EXPECT_EQ(entry.GetRaidLevel(), RAID_TYPE_5);
  EXPECT_EQ(entry.GetDeviceTypeStr(), "raid_5");
  EXPECT_EQ(entry.GetPoolAllocationStr(), "multiple");
  const Json::Value json = entry.ToJson();
  EXPECT_EQ(json["blk_luns"][0]["dev_path"].asString(), lun);
  EXPECT_EQ(json["vg_info"]["designed_pv_cnt"].asInt(), 1);
  // Reading the JSON and writing it again must give the same value. Otherwise each read and
  // rewrite of the table would lose a little of an entry whose space may no longer be there to
  // ask.
  EXPECT_EQ(MissingSpace(json).ToJson(), json);

  auto volume = LiveSpace(pool.path + "/volume_1");
  EXPECT_FALSE(MissingSpace(volume.get()).IsValid()) << "a volume on a pool has no entry of its own";
  // The injected fault counts calls from here. The space itself was fetched earlier, so the first
  // counted call is the lookup of volume_1, and the entry keeps 2 - 1 = 1 volume instead of
  // becoming invalid.
  zelo::sim::ResetCallCounts();
  nas.FailCall("ZELOSpaceInfoGet", 1, 0x0500);
  EXPECT_EQ(MissingSpace(space.get()).GetAllVolume().size(), 1u);
  EXPECT_TRUE(nas.LogContains("Failed to get pool child space [" + pool.path + "/volume_1]"));
}

TEST(SpaceTableEntry, TransientSpaceHasAnEntryOnlyWhileItIsCreated) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  // The same pool is marked transient under three tasks. With 1 and 18 it gets an entry, with 6 it
  // gets none, so being transient does not decide the matter alone.
  for (auto [task, recorded] : {std::pair{1, true}, std::pair{18, true}, std::pair{6, false}}) {
    Json::Value fields;
    fields["transient"] = true;
    fields["task"] = task;
    nas.SetSpace(pool.path, fields);
    EXPECT_EQ(MissingSpace(LiveSpace(pool.path).get()).IsValid(), recorded) << task;
  }
  // The cast selects the constructor taking a live space; a bare nullptr would fit the const char*
  // one as well.
  EXPECT_FALSE(MissingSpace(static_cast<const _space_info_*>(nullptr)).IsValid());
}

// Two degrees of damage are told apart. Without a usable raids or volumes array, or with one array
// record that lacks its devs, the whole entry is refused; a bad item in the other places tried
// here costs only that item.
TEST(SpaceTableEntry, JsonReadingDropsWhatIsInvalidAndKeepsTheRest) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  const Json::Value json = MissingSpace(LiveSpace(pool.path).get()).ToJson();
  Json::Value noRaids = json;
  noRaids.removeMember("raids");
  EXPECT_FALSE(MissingSpace(noRaids).IsValid());
  EXPECT_TRUE(nas.LogContains("space json has no raids"));
  Json::Value noVolumes = json;
  noVolumes["volumes"] = "none";
  EXPECT_FALSE(MissingSpace(noVolumes).IsValid());
  EXPECT_TRUE(nas.LogContains("space json has no volumes"));
  Json::Value badRaid = json;
  // One bad array record rejects the entire entry, unlike a bad volume, which is skipped further
  // down.
  badRaid["raids"][0].removeMember("devs");
  EXPECT_FALSE(MissingSpace(badRaid).IsValid());
  EXPECT_TRUE(nas.LogContains("raid [{"));

  // All the damage goes into one entry, to show that the pieces are dropped independently: the
  // number 7 goes while the serial S9 stays, the junk volume goes while the real one stays, and
  // the LUN value of the wrong type does no harm.
  Json::Value odd = json;
  odd["faulty_disks"] = Json::Value(Json::arrayValue);
  odd["faulty_disks"].append(7);
  odd["faulty_disks"].append("S9");
  odd["volumes"].append("junk");
  odd["blk_luns"] = "junk";
  // A negative count is not carried over: vg_info reads back as an empty object rather than with
  // -1 in it.
  odd["vg_info"]["designed_pv_cnt"] = -1;
  MissingSpace read(odd);
  ASSERT_TRUE(read.IsValid());
  ASSERT_EQ(read.ToJson()["faulty_disks"].size(), 1u);
  EXPECT_EQ(read.ToJson()["faulty_disks"][0].asString(), "S9");
  EXPECT_EQ(read.GetAllVolume().size(), 1u);
  EXPECT_TRUE(nas.LogContains("volume[\"junk\"] is invalid"));
  EXPECT_EQ(read.ToJson()["vg_info"], Json::Value(Json::objectValue));

  // An entry built from nothing still answers with fixed defaults, so a caller must check IsValid
  // before it believes a RAID level.
  MissingSpace none;
  EXPECT_EQ(none.GetRaidLevel(), RAID_TYPE_5);
  EXPECT_EQ(none.GetDeviceTypeStr(), "basic");
  EXPECT_FALSE(MissingSpace(std::string("no-such-uuid")).IsValid());
  EXPECT_FALSE(MissingSpace(static_cast<const char*>(nullptr)).IsValid());
}

TEST(SpaceTableEntry, AllocationTextByKind) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Json::Value json = MissingSpace(LiveSpace(pool.path).get()).ToJson();
  // The type is written straight into the JSON, so the mapping is tested without building a space
  // of each kind. A value outside the known ones, here 8, gives "unknown" and leaves the entry
  // usable.
  for (auto [type, text] : {std::pair{1, "single"}, std::pair{2, "single"}, std::pair{16, "single"},
                            std::pair{4, "multiple"}, std::pair{8, "unknown"}}) {
    json["reference_type"] = type;
    EXPECT_EQ(MissingSpace(json).GetPoolAllocationStr(), text) << type;
  }
}

// ---- the files ----

TEST(SpaceTableFile, AbsentTableIsEmptyAndAnEmptyTableWritesAnEmptyArray) {
  SimNas nas;
  // Enum returns an empty set for an absent table and could not tell it from a damaged one;
  // EnumReadable reports that difference through its return value, which is true here.
  EXPECT_TRUE(MissingSpace::Enum().empty());
  EXPECT_TRUE(nas.LogContains("space json is invalid [null]"));
  std::set<MissingSpace> table;
  EXPECT_TRUE(MissingSpace::EnumReadable(table)) << "no table is an empty one";
  // The umask is pinned so that the modes checked below do not depend on the environment of the
  // test run. It belongs to the whole process, hence the restore right after the write.
  mode_t old = umask(022);
  // With the directory gone, the writer has to create it, and the 0755 check below is about that
  // new directory.
  std::filesystem::remove_all(nas.Path("/var/lib/space"));
  SpaceTableWriter writer;
  ASSERT_TRUE(writer.Locked());
  EXPECT_TRUE(writer.Write({}));
  umask(old);
  for (const char* file : {MissingSpace::kTableFile, MissingSpace::kRunTableFile}) {
    EXPECT_EQ(TableFile(nas, file), Json::Value(Json::arrayValue)) << file;
    struct stat st {};
    ASSERT_EQ(stat(nas.Path(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << file;
  }
  struct stat dir {};
  ASSERT_EQ(stat(nas.Path("/var/lib/space").c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0755u);
  // Having both copies on disk does not make the table ready. Only the marker file does, and its
  // content does not matter, as an empty one is enough.
  EXPECT_FALSE(MissingSpace::IsSpaceTableReady());
  nas.WriteFile(MissingSpace::kReadyMarker, "");
  EXPECT_TRUE(MissingSpace::IsSpaceTableReady());
}

TEST(SpaceTableFile, UncreatableDirectoryWritesNothing) {
  SimNas nas;
  // Removing the parent too makes the creation of /var/lib/space fail, because mkdir creates a
  // single level. The write then stops before the run-time copy, so that copy never gets ahead of
  // the persistent one.
  std::filesystem::remove_all(nas.Path("/var/lib"));
  SpaceTableWriter writer;
  EXPECT_FALSE(writer.Write({}));
  EXPECT_TRUE(nas.LogContains("Fail to mkdir [/var/lib/space]. errno=No such file or directory"));
  EXPECT_FALSE(nas.Exists(MissingSpace::kRunTableFile));
}

TEST(SpaceTableFile, FirstEntryOfAUuidWinsAndInvalidEntriesAreDropped) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Json::Value entry = MissingSpace(LiveSpace(pool.path).get()).ToJson();
  Json::Value second = entry;
  // Only the id differs; the uuid stays the same, so both items describe one space. The id read
  // back shows which of the two was kept.
  second["id"] = "reuse_9";
  Json::Value table(Json::arrayValue);
  table.append(entry);
  table.append(second);
  table.append(Json::Value(Json::objectValue));
  WriteTable(nas, table);
  std::set<MissingSpace> read = MissingSpace::Enum();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.begin()->GetID(), "reuse_1");
  EXPECT_TRUE(nas.LogContains("space from json [{}] is invalid"));
  // A lookup by uuid must settle on the same duplicate as the full listing.
  EXPECT_EQ(MissingSpace(pool.uuid).GetID(), "reuse_1");
}

TEST(SpaceTableFile, FirstReadAfterARestartMakesTheRunTimeCopy) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  const Json::Value persistent = TableFile(nas, MissingSpace::kTableFile);
  // Deleting the run-time copy stands for a restart, which leaves only the persistent one.
  std::filesystem::remove(nas.Path(MissingSpace::kRunTableFile));
  // This read is what recreates the run-time copy; the next line depends on it having happened.
  EXPECT_EQ(MissingSpace::Enum().size(), 1u);
  EXPECT_EQ(TableFile(nas), persistent);
}

TEST(SpaceTableFile, UnreadableRunTimeCopyFallsBackToThePersistentOne) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  const Json::Value persistent = TableFile(nas, MissingSpace::kTableFile);
  // Only the first text is broken JSON. The object and the number parse well but are not arrays,
  // so unreadable means anything that is not a table, not just a syntax error.
  for (const char* damage : {"[{\"uuid\": ", "{}", "7"}) {
    nas.WriteFile(MissingSpace::kRunTableFile, damage);
    EXPECT_TRUE(MissingSpace(pool.uuid).IsValid()) << damage;
    EXPECT_EQ(TableFile(nas), persistent) << "the copy is made again: " << damage;
  }
}

// A writer that read the persistent copy replaces the run-time one as it finds it: damaged, it is
// kept aside first; readable but another version, or the same bytes, it is simply replaced.
TEST(SpaceTableFile, WriterKeepsADamagedRunTimeCopyAsideWhateverThePersistentOneHolds) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  const Json::Value table = Cycle(nas);
  const std::string persistent = nas.ReadFile(MissingSpace::kTableFile);
  struct Case {
    std::string runCopy;
    bool keptAside;
  };
  // The third case is the real table cut short by two characters, as close to whole as damage
  // gets. The fourth is a readable table that disagrees with the persistent one.
  for (const Case& c : {Case{"[{\"uuid\": ", true}, Case{"{}", true}, Case{persistent.substr(0, persistent.size() - 2), true},
                        Case{"[]", false}, Case{persistent, false}}) {
    // The directory is emptied each round, so a file set aside in an earlier round is not counted
    // again.
    std::filesystem::remove_all(nas.Path("/run/space"));
    std::filesystem::create_directories(nas.Path("/run/space"));
    nas.WriteFile(MissingSpace::kRunTableFile, c.runCopy);
    Cycle(nas);
    const std::vector<std::string> aside = FilesLike(nas, "/run/space", "space_table.unreadable-");
    EXPECT_EQ(aside.size(), c.keptAside ? 1u : 0u) << c.runCopy;
    // The size is tested again because EXPECT_EQ does not stop the test, and aside[0] on an empty
    // vector would be undefined.
    if (c.keptAside && aside.size() == 1) {
      EXPECT_EQ(nas.ReadFile("/run/space/" + aside[0]), c.runCopy);
    }
    EXPECT_EQ(TableFile(nas), table) << c.runCopy;
    // The comparison above is of parsed values; this one is of bytes, so both copies are the same
    // text.
    EXPECT_EQ(nas.ReadFile(MissingSpace::kRunTableFile), persistent);
  }
}

// Both copies unreadable: what they held is not known, so no writer replaces them and the cycle
// neither forgets nor announces the missing pool they may hold.
TEST(SpaceTableFile, UnreadableTableIsNeitherReplacedNorForgottenByAnyWriter) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace gone = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  // The drives go after the cycle, so the last good table still lists this pool as present. With a
  // readable table the next cycle would mark it missing and announce it, which is what must not
  // happen here.
  nas.PullDrives(gone);
  const std::string damaged = "[{\"uuid\": \"" + pool.uuid + "\", \"raids\": [";
  nas.WriteFile(MissingSpace::kTableFile, damaged);
  nas.WriteFile(MissingSpace::kRunTableFile, damaged);
  std::set<MissingSpace> table;
  EXPECT_FALSE(MissingSpace::EnumReadable(table)) << "an unreadable table is no empty table";
  EXPECT_TRUE(table.empty());

  // Three different writers run against the damaged table: the update cycle, a volume removal and
  // a member removal. The byte comparison below covers them all.
  Cycle(nas);
  MissingSpace::RemoveVolume("5a1e9999-0000-4000-8000-000000009999");
  EXPECT_FALSE(MissingSpace::RemoveRaidDev("/dev/" + pool.drives[0])) << "an unreadable table is not rewritten";
  for (const char* file : {MissingSpace::kTableFile, MissingSpace::kRunTableFile})
    EXPECT_EQ(nas.ReadFile(file), damaged) << file;
  EXPECT_TRUE(nas.Events("notification").empty());
  EXPECT_TRUE(nas.Events("resource_release").empty());
  EXPECT_TRUE(nas.LogContains("space table is unreadable, not updated"));
  // The persistent file is not moved aside either. It stays in place under its own name, as the
  // only source from which its content could still be recovered.
  EXPECT_TRUE(FilesLike(nas, "/var/lib/space", "space_table.unreadable-").empty());

  // The run-time copy is still damaged here, so the cycle has to fall back to this empty array.
  // The pool is live and is therefore recorded anew.
  nas.WriteFile(MissingSpace::kTableFile, "[]");  // a readable copy again: the cycle goes on
  Cycle(nas);
  EXPECT_FALSE(StoredEntry(nas, pool.uuid).isNull());
}

// Power loss at each file operation of a table write: each copy is the old table or the new
// one, whole, and a reader gets one of the two.
TEST(SpaceTableFile, DeathAtEveryFileOperationLeavesTheOldOrTheNewTable) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  const Json::Value oldTable = Cycle(nas);
  nas.PullDrive(other.drives[0]);
  nas.PullDrive(other.drives[1]);
  const std::set<MissingSpace> oldEntries = MissingSpace::Enum();
  std::set<MissingSpace> newEntries;
  // Elements of a set are const, so each entry is copied, changed and put into a second set. The
  // two tables differ only in the missing mark of one pool.
  for (MissingSpace entry : oldEntries) {
    if (entry.GetUUID() == other.uuid) entry.SetMissing();
    newEntries.insert(entry);
  }
  Json::Value written(Json::arrayValue);
  for (const MissingSpace& entry : newEntries) written.append(entry.ToJson());
  Json::Value newTable;  // as a file holds it (numbers read back signed)
  ASSERT_TRUE(zelo::fromString(newTable, zelo::toString(written)));
  // Were the two tables equal, the checks in the loop could not tell which one a file holds.
  ASSERT_NE(oldTable, newTable);

  for (const char* operation : {"file:open", "file:write", "file:fsync", "file:rename", "file:fsyncdir"}) {
    for (int file = 1; file <= 2; ++file) {  // the persistent copy is written first
      SCOPED_TRACE(std::string(operation) + " of file " + std::to_string(file));
      // A round that dies on the second file leaves the persistent copy new, so the old table is
      // put back before each round.
      WriteTable(nas, oldTable);
      // The fault is set before the fork so that the child inherits it. Exit code 9 differs from
      // the 0 and 1 the child returns by itself, which proves that it died at the chosen
      // operation.
      nas.ExitAt(operation, file, 9);
      pid_t pid = fork();
      if (pid == 0) {
        SpaceTableWriter writer;
        // _exit ends the child without running the parent's destructors or the test framework's
        // exit handlers a second time.
        _exit(writer.Write(newEntries) ? 0 : 1);
      }
      const int status = WaitFor(pid);
      nas.ClearFaults();
      EXPECT_EQ(status, 9) << "the writer did not die there";
      // The directory sync comes after the rename, so only there is the file being written already
      // the new one. Death at the rename of file 1 leaves both copies old; at the directory sync
      // of file 1, or the write of file 2, persistent new and run-time old; at the directory sync
      // of file 2, both new.
      const bool renamed = std::string(operation) == "file:fsyncdir";
      const Json::Value persistent = TableFile(nas, MissingSpace::kTableFile);
      const Json::Value runTime = TableFile(nas, MissingSpace::kRunTableFile);
      EXPECT_EQ(persistent, file == 2 || renamed ? newTable : oldTable);
      EXPECT_EQ(runTime, file == 2 && renamed ? newTable : oldTable);
      EXPECT_EQ(MissingSpace::Enum().size(), 2u);
    }
  }
  ASSERT_TRUE(SpaceTableWriter().Write(newEntries));
  EXPECT_TRUE(FilesLike(nas, "/var/lib/space", "space_table.tmp.").empty()) << "a later writer removes leftovers";
  EXPECT_TRUE(FilesLike(nas, "/run/space", "space_table.tmp.").empty());
}

// Two writers in two processes, both blocked on the table lock when it frees: each keeps its
// change.
TEST(SpaceTableFile, TwoProcessesChangingTheTableBothKeepTheirChange) {
  SimNas nas;
  BuiltSpace pulled = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace stale = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  Json::Value table = TableFile(nas);
  for (Json::Value& entry : table) {
    // No drive has this serial, so the clean-up is expected to drop it, while the update cycle has
    // no part in that change.
    if (entry["uuid"].asString() == stale.uuid) entry["faulty_disks"].append("GONE-SERIAL");
  }
  WriteTable(nas, table);
  nas.PullDrive(pulled.drives[0]);
  nas.PullDrive(pulled.drives[1]);

  // The parent holds the lock so that both children queue behind it. A writer that read the table
  // before getting the lock would then write back an old version and undo the other's change,
  // which the checks at the end would show.
  const int lock = ZELOStorageLock(16, 10);
  ASSERT_GE(lock, 0);
  pid_t cycle = fork();
  if (cycle == 0) {
    MissingSpace::DoUpdateAll();
    _exit(0);
  }
  pid_t cleaner = fork();
  if (cleaner == 0) {
    MissingSpace::CleanUnusedFaultyDisks();
    _exit(0);
  }
  usleep(300 * 1000);  // both are waiting on the lock now
  ZELOStorageUnLock(lock);
  EXPECT_EQ(WaitFor(cycle), 0);
  EXPECT_EQ(WaitFor(cleaner), 0);
  // The children may get the lock in either order, so only the combined result is checked, not the
  // steps between.
  EXPECT_TRUE(StoredEntry(nas, pulled.uuid)["missing"].asBool()) << "the update cycle's change";
  EXPECT_TRUE(StoredEntry(nas, stale.uuid)["faulty_disks"].empty()) << "the clean-up's change";
  EXPECT_EQ(TableFile(nas, MissingSpace::kTableFile), TableFile(nas));
}
