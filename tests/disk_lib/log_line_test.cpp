// Drive log lines: an event's sentence with its arguments, and the keyword search of events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "disk_lib/disk_lib.h"
#include "support/sim_nas.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using zelo::test::SimNas;

namespace {

// An event is resolved in two steps: the mapping gives a section and key, and the strings file
// holds the sentence under them. switch_led has no key because its sentence is chosen between the
// singular and plural entries at the end of the strings. no_section and no_key each lack one half
// of the reference.
void WriteMapping(SimNas& nas) {
  nas.WriteFile("/usr/zelo/etc.defaults/disk_log_convert_mapping.conf",
                "[bad_sector]\nsection=\"disk_info\"\nkey=\"log_bad\"\n"
                "[switch_led]\nsection=\"disk_info\"\n"
                "[plain]\nsection=\"disk_info\"\nkey=\"log_plain\"\n"
                "[last_only]\nsection=\"disk_info\"\nkey=\"log_last\"\n"
                "[no_section]\nkey=\"log_bad\"\n"
                "[no_key]\nsection=\"disk_info\"\n");
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings",
                "[disk_info]\nlog_bad=\"Drive {0} has {1} bad SECTORS\"\nlog_plain=\"Nothing to fill\"\n"
                "log_last=\"Only {1} here\"\n"
                "disk_log_event_switch_singular=\"One light: {1}\"\ndisk_log_event_switch=\"Lights {0} / {1}\"\n");
}

}  // namespace

TEST(DriveLogLines, EachTemplateWithItsArguments) {
  SimNas nas;
  WriteMapping(nas);
  struct Case {
    const char* event;
    const char* arguments;
    int size;
    int result;
    const char* text;  // "-" when nothing is written
  };
  // The last word goes to "{1}" and the words before it to "{0}", joined by single spaces. The
  // size limits the template before it is filled: 12 leaves the 11 characters "Drive {0} h", where
  // "{0}" takes "sda 12", and the result is cut again to "Drive sda 1". For switch_led, a first
  // word of 3 picks the plural sentence, while 1 or a word that is no number picks the singular.
  const Case cases[] = {
      {"bad_sector", "sda 12", 128, 0, "Drive sda has 12 bad SECTORS"},
      {"bad_sector", "sda  sdb\t12", 128, 0, "Drive sda sdb has 12 bad SECTORS"},
      {"bad_sector", "", 128, 0, "Drive  has  bad SECTORS"},
      {"bad_sector", "sda 12", 12, 0, "Drive sda 1"},  // "{1}" was cut: "{0}" takes every word
      {"bad_sector", "sda 12", 8, 0, "Drive {"},  // a cut placeholder is no placeholder
      {"switch_led", "1 sda", 128, 0, "One light: sda"},
      {"switch_led", "3 sda sdb sdc", 128, 0, "Lights 3 sda sdb / sdc"},
      {"switch_led", "sda", 128, 0, "One light: sda"},
      {"plain", "a b c", 128, 0, "Nothing to fill"},
      {"last_only", "a b", 128, 0, "Only b here"},
      {"no_section", "sda 1", 128, 0, "-"},
      {"no_key", "sda 1", 128, 0, "-"},
      {"unknown", "sda 1", 128, -1, "-"},
  };
  for (const Case& c : cases) {
    // The dash shows whether the call wrote at all, which the result cannot tell: no_section and
    // no_key return 0 and still leave the buffer alone.
    char out[128] = "-";
    EXPECT_EQ(Disk::DiskLogConverter(c.event, c.arguments, out, c.size), c.result) << c.event << " " << c.arguments;
    EXPECT_STREQ(out, c.text) << c.event << " " << c.arguments;
  }
  EXPECT_TRUE(nas.LogContains("Failed to get section unknown"));
  char out[8] = "-";
  EXPECT_EQ(Disk::DiskLogConverter(nullptr, "a", out, sizeof(out)), -1);
  EXPECT_EQ(Disk::DiskLogConverter("plain", nullptr, out, sizeof(out)), -1);
}

// Each placeholder is filled once: an argument that holds a placeholder is written as it is.
TEST(DriveLogLines, ArgumentsAreNeverFilledAgain) {
  SimNas nas;
  WriteMapping(nas);
  char out[128] = {};
  // The last word "{0}" goes to placeholder 1 and "{1}" to placeholder 0. Filling one placeholder
  // after the other over the whole line would replace the inserted text as well.
  ASSERT_EQ(Disk::DiskLogConverter("bad_sector", "{1} {0}", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "Drive {1} has {0} bad SECTORS");
}

TEST(DriveLogLines, KeywordSearch) {
  SimNas nas;
  WriteMapping(nas);
  QLIBSZLIST* events = QLIBCSzListAlloc(4);
  QLIBCSzListPush(&events, "earlier");
  // The word appears only as "SECTORS" in the sentence of no_section, so the search ignores case
  // and reaches that sentence through the key alone, although the converter writes nothing for
  // this event. Matches are appended behind what the list already holds, and the result counts
  // just the new ones.
  EXPECT_EQ(Disk::DiskLogKeywordTranform("sector", &events), 2);  // bad_sector, no_section
  ASSERT_EQ(QLIBCSzListCount(events), 3);
  EXPECT_STREQ(QLIBCSzListGet(events, 0), "earlier");
  EXPECT_STREQ(QLIBCSzListGet(events, 1), "bad_sector");
  EXPECT_STREQ(QLIBCSzListGet(events, 2), "no_section");
  EXPECT_EQ(Disk::DiskLogKeywordTranform("volcano", &events), 0);
  EXPECT_EQ(QLIBCSzListCount(events), 3);
  EXPECT_EQ(Disk::DiskLogKeywordTranform(nullptr, &events), 0);
  EXPECT_TRUE(nas.LogContains("Null parameters"));
  QLIBCSzListFree(events);
  nas.WriteFile("/usr/zelo/etc.defaults/disk_log_convert_mapping.conf", "");
  // With the mapping gone the result is 0, the same as for a keyword without a match; only the log
  // line tells the two apart.
  ASSERT_EQ(unlink(nas.Path("/usr/zelo/etc.defaults/disk_log_convert_mapping.conf").c_str()), 0);
  QLIBSZLIST* none = QLIBCSzListAlloc(4);
  EXPECT_EQ(Disk::DiskLogKeywordTranform("sector", &none), 0);
  EXPECT_TRUE(nas.LogContains("Failed to enum sections in /usr/zelo/etc.defaults/disk_log_convert_mapping.conf"));
  QLIBCSzListFree(none);
}
