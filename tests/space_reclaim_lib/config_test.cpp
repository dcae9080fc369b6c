// SpaceReclaimConfig against the simulated NAS: every way a read finds the two files, the
// setters and what they write where, the correction of the persistent file, and the
// read-merge-write under storage lock 2048 across processes and power loss.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "space_reclaim_lib/space_reclaim_lib.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"

using ZELO::QMX::STORAGE_MANAGER::SpaceReclaimConfig;
using zelo::test::SimNas;

namespace {

constexpr const char* kConf = SpaceReclaimConfig::kConfigFile;
constexpr const char* kCache = SpaceReclaimConfig::kConfCacheFile;

// 168 is 7 days of 24 hours, one character for each hour of the week.
const std::string kAllOn(168, '1');
const std::string kAllOff(168, '0');

// A settings document as the files hold it.
std::string Document(const std::string& table, const std::string& option, long long delay,
                     const std::string& extra = "") {
  // The extra text goes in just before the closing brace, so it has to bring its own leading
  // comma. Nothing is escaped, which suits the plain values used here.
  return "{\"schedule_table\": \"" + table + "\", \"run_time_option\": \"" + option +
         "\", \"delay_end_time\": " + std::to_string(delay) + extra + "}";
}

// An hour's index is day * 24 + hour. The first '1' is day 1 hour 9 at 33, the last is day 5 hour
// 16 at 136, and 5 days of 8 hours make 40 in all.
const std::string kWorkHours = [] {
  std::string table(168, '0');
  for (int day = 1; day <= 5; ++day)
    for (int hour = 9; hour < 17; ++hour) table[static_cast<size_t>(day * 24 + hour)] = '1';
  return table;
}();

class ReclaimConfigTest : public ::testing::Test {
 protected:
  // A file that is missing or does not parse gives a null value, so two missing files compare
  // equal. Comparing both files therefore needs a check of the contents beside it.
  Json::Value File(const char* path) const {
    Json::Value value;
    return zelo::fromFile(value, nas.Path(path)) ? value : Json::Value();
  }
  static Json::Value Parsed(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(zelo::fromString(value, text)) << text;
    return value;
  }
  // Runs body in a forked child; its exit status (0 when body returned true).
  static int InChild(const std::function<bool()>& body) {
    // The child leaves through _exit, so it runs no destructors and does not go on with the
    // remaining tests. Only the exit status comes back: an EXPECT that fails in the child is not
    // counted in the parent, hence the bool result. A child ended by a signal gives -1.
    const pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  SimNas nas;
};

}  // namespace

TEST_F(ReclaimConfigTest, EachReadPathGivesTheSettingsAndLeavesTheFilesAgreeing) {
  const std::string persistent = Document(kWorkHours, "run_setting_time", 0);
  // Differs from the persistent document in both table and delay, so the result shows which file
  // was read.
  const std::string cached = Document(kAllOff, "run_setting_time", 1700000000);
  const std::string defaults = Document(kAllOn, "run_all_time", 0);
  // One character short: it parses as JSON but fails the format check, which separates malformed
  // from unparsable.
  const std::string shortTable = Document(std::string(167, '1'), "run_setting_time", 0);
  struct Case {
    const char* name;
    const char* conf;   // persistent file, null for none
    const char* cache;  // run-time copy, null for none
    bool ok;
    std::string expect;       // the document read
    std::string expectConf;   // the persistent file afterwards
    std::string expectCache;  // the run-time copy afterwards ("" for the read's own)
  };
  const std::vector<Case> cases = {
      {"neither file: the defaults, written to both", nullptr, nullptr, true, defaults, defaults, ""},
      {"persistent only: copied to the run-time copy", persistent.c_str(), nullptr, true, persistent, persistent, ""},
      {"run-time copy good: it wins", persistent.c_str(), cached.c_str(), true, cached, persistent, ""},
      {"run-time copy unparsable: the persistent file", persistent.c_str(), "{\"schedule_t", true, persistent,
       persistent, ""},
      {"run-time copy malformed: the persistent file, copy rebuilt", persistent.c_str(), shortTable.c_str(), true,
       persistent, persistent, ""},
      {"persistent unparsable, no copy: defaults re-generated", "not json", nullptr, true, defaults, defaults, ""},
      {"both malformed: refused, nothing copied", shortTable.c_str(), shortTable.c_str(), false, "{}", shortTable,
       shortTable},
  };
  for (const Case& c : cases) {
    // A new NAS for each row, so files left by one row cannot satisfy the next.
    SimNas fresh;
    if (c.conf) fresh.WriteFile(kConf, c.conf);
    if (c.cache) fresh.WriteFile(kCache, c.cache);
    Json::Value document;
    EXPECT_EQ(SpaceReclaimConfig().GetConfig(document), c.ok) << c.name;
    // A refused read leaves an empty object, not a null value and not the malformed content.
    EXPECT_EQ(document, c.ok ? Parsed(c.expect) : Json::Value(Json::objectValue)) << c.name;
    Json::Value conf, cache;
    // Both files must exist after every row, also where the row supplied none, because a read
    // creates what is missing.
    ASSERT_TRUE(zelo::fromFile(conf, fresh.Path(kConf))) << c.name;
    EXPECT_EQ(conf, Parsed(c.expectConf)) << c.name;
    ASSERT_TRUE(zelo::fromFile(cache, fresh.Path(kCache))) << c.name;
    // An empty expectCache stands for the document the read returned. Only the refused row names
    // its own, the short table that has to stay untouched.
    EXPECT_EQ(cache, Parsed(c.expectCache.empty() ? c.expect : c.expectCache)) << c.name;
  }
}

TEST_F(ReclaimConfigTest, MalformedRunTimeCopyNoLongerBlocksGettersAndSetters) {
  nas.WriteFile(kConf, Document(kWorkHours, "run_setting_time", 0));
  // Valid JSON with a number where the table string belongs, so parsing succeeds and only the
  // check of the members can reject it.
  nas.WriteFile(kCache, "{\"schedule_table\": 5, \"run_time_option\": \"run_all_time\", \"delay_end_time\": 0}");
  std::string table, option;
  ASSERT_TRUE(SpaceReclaimConfig().GetSchedule(table, option));
  EXPECT_EQ(table, kWorkHours);
  // Each call uses a new SpaceReclaimConfig, so the delay read back below has gone through the
  // files and not through an object's memory.
  ASSERT_TRUE(SpaceReclaimConfig().SetDelayEndTime(1800000000));
  long long delay = 0;
  ASSERT_TRUE(SpaceReclaimConfig().GetDelayEndTime(delay));
  EXPECT_EQ(delay, 1800000000);
  EXPECT_TRUE(nas.LogContains("Malformed conf cache, read the config file instead"));
}

TEST_F(ReclaimConfigTest, ScheduleIsStoredInBothFilesAndAllTimeStoresEveryHour) {
  ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(kWorkHours, "run_setting_time"));
  EXPECT_EQ(File(kConf)["schedule_table"].asString(), kWorkHours);
  EXPECT_EQ(File(kCache)["schedule_table"].asString(), kWorkHours);
  ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(kAllOff, "run_all_time"));
  // The table passed in was all '0', but run_all_time stores all '1' in its place, so table and
  // option cannot contradict each other.
  EXPECT_EQ(File(kConf), Parsed(Document(kAllOn, "run_all_time", 0)));
  EXPECT_EQ(File(kCache), File(kConf));
}

TEST_F(ReclaimConfigTest, RefusedScheduleWritesNothing) {
  // The first row has the right length and a wrong character; 167 and 169 sit on either side of
  // 168. The 169 row uses run_all_time, so the table is checked even where it would be replaced.
  // The last two rows have a good table and an unknown or empty option.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {std::string(168, '2'), "run_setting_time"},
      {std::string(167, '1'), "run_setting_time"},
      {std::string(169, '1'), "run_all_time"},
      {kWorkHours, "run_some_time"},
      {kWorkHours, ""},
  };
  for (const auto& [table, option] : refused) {
    EXPECT_FALSE(SpaceReclaimConfig().SetSchedule(table, option)) << option << " " << table.size();
    // Neither file existed before, so a refusal must come before even the defaults are written.
    EXPECT_FALSE(nas.Exists(kConf));
    EXPECT_FALSE(nas.Exists(kCache));
  }
  EXPECT_TRUE(nas.LogContains("Invalid argument"));
}

TEST_F(ReclaimConfigTest, DelayReachesOnlyTheRunTimeCopy) {
  ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(kWorkHours, "run_setting_time"));
  ASSERT_TRUE(SpaceReclaimConfig().SetDelayEndTime(1800000000));
  EXPECT_EQ(File(kCache)["delay_end_time"].asInt64(), 1800000000);
  // The persistent file keeps 0, so a delay is lost together with the run-time copy.
  EXPECT_EQ(File(kConf)["delay_end_time"].asInt64(), 0);
  ASSERT_TRUE(SpaceReclaimConfig().SetDelayEndTime(0));
  EXPECT_EQ(File(kCache)["delay_end_time"].asInt64(), 0);
  // The limit lies between 0, accepted just above, and -1. The refused call leaves the stored
  // document as it was.
  EXPECT_FALSE(SpaceReclaimConfig().SetDelayEndTime(-1));
  EXPECT_TRUE(nas.LogContains("Invalid argument"));
  EXPECT_EQ(File(kCache)["schedule_table"].asString(), kWorkHours) << "the merge keeps the schedule";
}

TEST_F(ReclaimConfigTest, OtherMembersOfTheRunTimeCopySurviveAWrite) {
  // The document carries a member the library does not set itself; a write that rebuilt the file
  // from the known settings alone would drop it.
  nas.WriteFile(kCache, Document(kAllOn, "run_all_time", 0, ", \"note\": {\"by\": \"daemon\"}"));
  ASSERT_TRUE(SpaceReclaimConfig().SetDelayEndTime(42));
  EXPECT_EQ(File(kCache)["note"]["by"].asString(), "daemon");
}

TEST_F(ReclaimConfigTest, InitCorrectsThePersistentFileEndsTheDelayAndRebuildsTheCopy) {
  struct Case {
    const char* name;
    std::string conf;
    std::string expect;
    // Follows the log line, not the result: resetting only the delay is not reported as a
    // correction, and neither is an unparsable file, although that one ends up with the defaults
    // too.
    bool corrected;  // the table or the option was replaced
  };
  const std::vector<Case> cases = {
      {"good schedule, negative delay: only the delay", Document(kWorkHours, "run_setting_time", -5),
       Document(kWorkHours, "run_setting_time", 0), false},
      {"good schedule, delay set: the delay ends", Document(kWorkHours, "run_setting_time", 1800000000),
       Document(kWorkHours, "run_setting_time", 0), false},
      {"bad option: defaults for the schedule", Document(kWorkHours, "sometimes", 7), Document(kAllOn, "run_all_time", 0),
       true},
      {"unparsable: defaults", "{", Document(kAllOn, "run_all_time", 0), false},
  };
  for (const Case& c : cases) {
    SimNas fresh;
    fresh.WriteFile(kConf, c.conf);
    // The copy starts out malformed, so finding it equal to the persistent file below proves it
    // was rebuilt.
    fresh.WriteFile(kCache, Document(std::string(167, '1'), "run_all_time", 0));
    EXPECT_TRUE(SpaceReclaimConfig::InitConfigFile()) << c.name;
    Json::Value conf, cache;
    ASSERT_TRUE(zelo::fromFile(conf, fresh.Path(kConf))) << c.name;
    ASSERT_TRUE(zelo::fromFile(cache, fresh.Path(kCache))) << c.name;
    EXPECT_EQ(conf, Parsed(c.expect)) << c.name;
    EXPECT_EQ(cache, conf) << c.name;
    EXPECT_EQ(fresh.LogContains("Wrong [schedule_table] or [run_time_option] format, corrected."), c.corrected) << c.name;
  }
}

TEST_F(ReclaimConfigTest, WritesFromTwoProcessesKeepEveryChange) {
  constexpr int kWrites = 25;
  auto writer = [](const std::string& prefix, const std::function<bool()>& own) {
    // Captures by value: prefix and own are references to temporaries of the caller, and the
    // returned function must hold its own copies. It first changes one setting, then adds the keys
    // prefix0 to prefix24 one write at a time, stopping at the first failure.
    return [=] {
      bool ok = own();
      for (int i = 0; i < kWrites && ok; ++i) {
        Json::Value values;
        values[prefix + std::to_string(i)] = i;
        ok = SpaceReclaimConfig().WriteValues(values);
      }
      return ok;
    };
  };
  // Forked by hand because InChild waits for its child to end; the second writer would then start
  // only after the first had finished, and the two would never compete.
  const pid_t first = fork();
  if (first == 0) _exit(writer("a", [] { return SpaceReclaimConfig().SetSchedule(kWorkHours, "run_setting_time"); })() ? 0 : 1);
  const int second = InChild(writer("b", [] { return SpaceReclaimConfig().SetDelayEndTime(1800000000); }));
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(second, 0);
  const Json::Value cache = File(kCache);
  EXPECT_EQ(cache["schedule_table"].asString(), kWorkHours);
  EXPECT_EQ(cache["delay_end_time"].asInt64(), 1800000000);
  // A merge based on an outdated read would drop a key the other process had just written. All 50
  // keys and both settings must be there.
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_TRUE(cache.isMember("a" + std::to_string(i))) << i;
    EXPECT_TRUE(cache.isMember("b" + std::to_string(i))) << i;
  }
  EXPECT_TRUE(nas.Exists("/run/space/lock/storage_2048"));
}

TEST_F(ReclaimConfigTest, WriteWithoutTheLockChangesNothing) {
  nas.FailEvery("ZELOStorageLock", 0x2E00);
  EXPECT_FALSE(SpaceReclaimConfig().SetSchedule(kWorkHours, "run_setting_time"));
  EXPECT_TRUE(nas.LogContains("Failed to get space reclaim schedule config lock"));
  // Without the lock the setter gives up before it creates either file.
  EXPECT_FALSE(nas.Exists(kConf));
  EXPECT_FALSE(nas.Exists(kCache));
}

TEST_F(ReclaimConfigTest, PowerLossDuringAWriteLeavesTheOldPersistentFileWhole) {
  ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(kAllOff, "run_setting_time"));
  const Json::Value before = File(kConf);
  // The second file write of the child is the persistent file's (the run-time copy comes first).
  nas.ExitAt("file:write", 2);
  // The status 9 comes from the simulated exit, since the body itself can only give 0 or 1. It
  // proves that the child stopped at the chosen write.
  EXPECT_EQ(InChild([] { return SpaceReclaimConfig().SetSchedule(kWorkHours, "run_setting_time"); }), 9);
  nas.ClearFaults();
  EXPECT_EQ(File(kConf), before);
  // The two files now disagree: the copy holds the new schedule and the persistent file the old
  // one. The read below takes the copy, so the new schedule is in force.
  EXPECT_EQ(File(kCache)["schedule_table"].asString(), kWorkHours);
  std::string table, option;
  ASSERT_TRUE(SpaceReclaimConfig().GetSchedule(table, option));
  EXPECT_EQ(table, kWorkHours);
}

// Writers killed between their temporary file and its rename or link leave it behind; the next
// writer removes what dead writers left and keeps a live writer's file.
TEST_F(ReclaimConfigTest, WhatKilledWritersLeftIsRemovedByTheNextWriter) {
  // The number of a process that has ended. The waitpid matters: an unreaped child stays a zombie
  // and its number would still be in use.
  const std::string dead = std::to_string([] {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
  }());
  // The parent of the test process is running and is not the writer under test, so its number
  // stands for another live writer.
  const std::string live = std::to_string(getppid());
  const std::string conf(kConf), cache(kCache);
  // With process number 123 the endings are .tmp.123 for either file, .new.123 for the copy, and
  // .new.123.tmp.123 for the temporary file of that .new file.
  const std::vector<std::string> leftovers{conf + ".tmp." + dead, cache + ".tmp." + dead, cache + ".new." + dead,
                                           cache + ".new." + dead + ".tmp." + dead};
  for (const std::string& file : leftovers) nas.WriteFile(file, "{");
  nas.WriteFile(conf + ".tmp." + live, "{");
  std::string table, option;
  ASSERT_TRUE(SpaceReclaimConfig().GetSchedule(table, option));  // makes the run-time copy
  ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(kWorkHours, "run_setting_time"));
  for (const std::string& file : leftovers) EXPECT_FALSE(nas.Exists(file)) << file;
  EXPECT_TRUE(nas.Exists(conf + ".tmp." + live)) << "a live writer renames its own";

  // Stops the child when its temporary file is written but not yet renamed, so this leftover comes
  // from a real writer and not from the test.
  nas.ExitAt("file:rename", 1);
  EXPECT_EQ(InChild([] { return SpaceReclaimConfig().SetSchedule(kAllOff, "run_setting_time"); }), 9);
  nas.ClearFaults();
  ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(kAllOn, "run_setting_time"));
  // The child's process number is not known here, as InChild returns only the status, so the
  // directory is searched for the common part of the name.
  for (const auto& entry : std::filesystem::directory_iterator(nas.Path("/run/zelostorage")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

// A read that rebuilds a missing or damaged run-time copy must not put back what it read over a
// copy that a locked write made meanwhile. The persistent file is a pipe here, so that the reader
// is held between reading it and writing the copy.
class ReclaimCopyRebuildTest : public ReclaimConfigTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReclaimCopyRebuildTest, ReadRebuildingTheRunTimeCopyKeepsAWriteMadeMeanwhile) {
  const bool damaged = GetParam();
  ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(kAllOff, "run_setting_time"));
  // The exact text of the all-off schedule. It serves below as the good run-time copy and as the
  // outdated content the reader gets through the pipe.
  const std::string old = nas.ReadFile(kConf);
  if (damaged) {
    // The table has 5 characters instead of 168, so the copy parses but is rejected. The other
    // variant has no copy at all.
    nas.WriteFile(kCache, Document("short", "run_setting_time", 0));
  } else {
    ASSERT_EQ(unlink(nas.Path(kCache).c_str()), 0);
  }
  // The regular file has to go first, since mkfifo fails on a name that exists.
  ASSERT_EQ(unlink(nas.Path(kConf).c_str()), 0);
  ASSERT_EQ(mkfifo(nas.Path(kConf).c_str(), 0600), 0);
  // On Linux, opening a pipe for reading and writing does not wait for the other end. It also
  // keeps a write end open, so the reader blocks for data instead of seeing an empty file.
  const int pipe = open(nas.Path(kConf).c_str(), O_RDWR);
  ASSERT_GE(pipe, 0);
  const pid_t reader = fork();
  if (reader == 0) {
    // The child must drop the inherited descriptor. It would otherwise hold a write end itself,
    // and its read would never reach the end of the file.
    close(pipe);
    Json::Value document;
    _exit(SpaceReclaimConfig().GetConfig(document) ? 0 : 1);
  }
  // The links under /proc show resolved paths, so the pipe's path is resolved before the two are
  // compared.
  const std::string fifo = std::filesystem::canonical(nas.Path(kConf)).string();
  // Its own read-only open: until the child closes it, the read-write descriptor it inherited
  // names the same pipe.
  const std::string proc = "/proc/" + std::to_string(reader);
  const auto readerHasItOpen = [&] {
    // A descriptor may close between being listed and being read. With the error argument
    // read_symlink then gives an empty path, which does not match, instead of throwing.
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error) != fifo) continue;
      std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
      std::string field;
      int flags = -1;
      while (info >> field && field != "flags:") {}
      // The flags are printed in octal, and O_ACCMODE keeps only the access mode. The inherited
      // descriptor has mode 2, O_RDWR, and is passed over; the reader's own has mode 0, O_RDONLY.
      if (info >> std::oct >> flags && (flags & O_ACCMODE) == O_RDONLY) return true;
    }
    return false;
  };
  ASSERT_TRUE(zelo::test::WaitUntil(readerHasItOpen, 5));
  // This has to come before SetSchedule: with a good copy in place the setter need not read the
  // persistent file, which is a pipe without data and would block it.
  nas.WriteFile(kCache, old);  // the locked writer's own rebuild
  // The write renames a regular file over the pipe's name. The pipe lives on through the open
  // descriptors, so the reader still waits on it while kConf already holds the new schedule.
  EXPECT_TRUE(SpaceReclaimConfig().SetSchedule(kWorkHours, "run_setting_time"));
  // Hands the reader the outdated all-off schedule after the new one is stored. The text is far
  // smaller than a pipe's buffer, so the write does not block.
  ASSERT_EQ(write(pipe, old.data(), old.size()), static_cast<ssize_t>(old.size()));
  // Closes the last write end, which gives the reader its end of file and lets it go on to the
  // copy.
  close(pipe);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string table, option;
  ASSERT_TRUE(SpaceReclaimConfig().GetSchedule(table, option));
  // Had the reader put its own document over the copy, the table here would be all '0'.
  EXPECT_EQ(table, kWorkHours) << "the schedule set meanwhile is kept";
  EXPECT_EQ(File(kCache), File(kConf));
}

// Bool() runs the test with false and with true, and the function names the two runs Missing and
// Damaged in place of numbers.
INSTANTIATE_TEST_SUITE_P(CopyState, ReclaimCopyRebuildTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& copy) { return copy.param ? "Damaged" : "Missing"; });
