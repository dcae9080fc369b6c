// The drive cache object read from the per-drive cache files, and the secure-erase progress.
#include <gtest/gtest.h>

#include <ctime>

#include <cstring>
#include <filesystem>
#include <map>

#include "disk_lib/disk_lib.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using zelo::test::SimNas;

namespace {

using DriveList = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

// The returned pointer owns the list and frees it through DiskInfoEnumFree. A failed enumeration
// is recorded without stopping the test, and the pointer then holds whatever the call left in raw,
// which starts as null.
DriveList Drives() {
  const unsigned int kinds = 0xA3;
  _tag_disk_info_list_* raw = nullptr;
  EXPECT_GE(DiskInfoEnum(&kinds, &raw), 0);
  return DriveList(raw, &DiskInfoEnumFree);
}

// Enumerates the drives and reads their cache objects anew at each call, so a test sees the files
// as they are at that moment. The drive list is held in a local because the read works on its raw
// pointer.
std::map<std::string, Json::Value> CacheOf() {
  DriveList drives = Drives();
  std::map<std::string, Json::Value> cache;
  EXPECT_TRUE(Disk::GetDiskCacheInfo(drives.get(), cache));
  return cache;
}

// One drive whose cache files hold what files says (a null value: no such file).
Json::Value ObjectWith(SimNas& nas, const Json::Value& files) {
  // Each given file overrides what the simulated drive would have in its cache. This has to happen
  // before CacheOf below, which does the reading.
  nas.Mutate([&](Json::Value& w) {
    for (const std::string& key : files.getMemberNames()) w["drives"][0]["cache"][key] = files[key];
  });
  // A drive that got no entry comes back as a null value here, since the map's operator[] creates
  // one for an absent name.
  return CacheOf()["sda"];
}

}  // namespace

// The keys of a drive cache object, each from its file (or a live query), as the platform
// writes them for an SSD under a SMART test.
TEST(DriveCacheObject, EveryKeyFromItsFile) {
  SimNas nas;
  nas.AddDrive();
  nas.Mutate([](Json::Value& w) {
    Json::Value& d = w["drives"][0];
    d["ssd"] = true;
    d["firm"] = "FW9";
    // A remaining life of 8 is below the three thresholds in the expected object but does not
    // raise remain_life_danger, so the two kinds of flag are told apart.
    d["remain_life"] = 8;
    d["bad_sectors"] = 3;
    d["adv_status"] = "normal";
    d["wdda"] = true;
    d["ironwolf"] = 2;
    d["zelo_drive"] = true;
    d["smart_test_limit"] = 1;
    d["temperature"] = 41;
    // The one running test shows up in several keys: smart_progress and testing_progress both read
    // 30%, smart_testing is true and testing_type names it, while the other testing flags stay
    // false.
    d["test"]["type"] = "smart";
    d["test"]["progress"] = 30;
  });
  Json::Value expected;
  const char* text = R"({"firm": "FW9", "serial": "SIM1000", "ui_serial": "SIM1000", "smart": "normal",
    "smart_progress": "30%", "isSsd": true, "isZeloDrive": true, "remain_life": 8, "remain_life_danger": false,
    "below_remain_life_thr": true, "below_remain_life_show_thr": true, "below_remain_life_mail_notify_thr": true,
    "unc": 3, "adv_status": "normal", "adv_progress": "", "wdda_support": true, "temp": 41, "vendor": "SIMVENDOR",
    "compatibility": "support", "overview_status": "normal", "smart_test_limit": 1, "abnormal": false,
    "disk_code": "ironwolf", "perf_testing": false, "smart_testing": true, "ihm_testing": false,
    "testing_type": "smart_testing", "testing_progress": "30%"})";
  ASSERT_TRUE(Json::Reader().parse(text, expected));
  // The whole object is compared, so a key too many fails the test just as a missing or different
  // one does.
  EXPECT_EQ(CacheOf()["sda"], expected);
}

TEST(DriveCacheObject, FileContentsTable) {
  struct Case {
    const char* file;
    Json::Value content;  // null: no such file
    const char* key;
    Json::Value expected;  // null: no key
  };
  // Numbers are read from the front of the text: "41 C" gives 41 and " -5\n" gives -5, while
  // "warm" gives no key. 2147483648 is one more than a 32-bit int holds and gives no key;
  // -2147483648 just fits. The type must match exactly, so "SSD\n" is no SSD, and a serial keeps
  // its first line with the line break. A missing file mostly means no key, but smart_progress and
  // disk_code become empty strings.
  const Case cases[] = {
      {"temperature", "41", "temp", 41},
      {"temperature", "41 C", "temp", 41},
      {"temperature", " -5\n", "temp", -5},
      {"temperature", "warm", "temp", Json::Value()},
      {"temperature", "", "temp", Json::Value()},
      {"temperature", Json::Value(), "temp", Json::Value()},
      {"temperature", "2147483648", "temp", Json::Value()},
      {"temperature", "-2147483648", "temp", INT32_MIN},
      {"remain_life_danger", "2", "remain_life_danger", false},
      {"remain_life_danger", "1", "remain_life_danger", true},
      {"remain_life_danger", "x1", "remain_life_danger", Json::Value()},
      {"type", "SSD", "isSsd", true},
      {"type", "ssd", "isSsd", false},
      {"type", "SSD\n", "isSsd", false},
      {"type", Json::Value(), "isSsd", Json::Value()},
      {"serial", "S1\nS2", "serial", "S1\n"},
      {"serial", "", "serial", Json::Value()},
      {"serial", Json::Value(), "serial", Json::Value()},
      {"smart_progress", Json::Value(), "smart_progress", ""},
      {"ironwolf", "1", "disk_code", "ironwolf"},
      {"ironwolf", "3", "disk_code", ""},
      {"ironwolf", "0", "disk_code", ""},
      {"ironwolf", Json::Value(), "disk_code", ""},
      {"bad_sec_ct", "99999999999", "unc", Json::Value()},
  };
  for (const Case& c : cases) {
    // A new unit for each row keeps the file of one row from reaching the next.
    SimNas nas;
    nas.AddDrive();
    Json::Value files;
    files[c.file] = c.content;
    const Json::Value object = ObjectWith(nas, files);
    // The lookup by range gives a null pointer for an absent key, which operator[] could not tell
    // from a key holding null.
    const Json::Value* got = object.find(c.key, c.key + std::strlen(c.key));
    if (c.expected.isNull()) {
      EXPECT_EQ(got, nullptr) << c.file << "=" << c.content;
    } else {
      // This has to stop the test, because the next line dereferences the pointer.
      ASSERT_NE(got, nullptr) << c.file << "=" << c.content;
      EXPECT_EQ(*got, c.expected) << c.file << "=" << c.content;
    }
  }
}

TEST(DriveCacheObject, UpdateMarkerAge) {
  struct Case {
    int age;               // seconds before now; -1 for the text itself
    const char* text;      // null: no file
    Json::Value expected;  // null: no key
  };
  // At 60 seconds the marker makes the drive abnormal; at 59 the key is left out altogether. No
  // marker file gives false, and text that is no plain decimal number gives true.
  const Case cases[] = {{60, nullptr, true}, {59, nullptr, Json::Value()}, {-1, nullptr, false}, {-1, "soon", true},
                        {-1, "0x10", true}};
  for (const Case& c : cases) {
    SimNas nas;
    nas.AddDrive();
    // The age is measured against the clock of the read: a second that turns between the write
    // and the read is measured again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const time_t now = zelo::Now();
      Json::Value files;
      // An age becomes a time stamp: with now at 1000, an age of 60 writes "940". An age of -1
      // writes the row's text, or no file when that is null.
      files["updating"] = c.age >= 0 ? Json::Value(std::to_string(now - c.age)) : c.text ? Json::Value(c.text) : Json::Value();
      const Json::Value object = ObjectWith(nas, files);
      // Had the second turned, the 59-second marker could have been read as 60 seconds old and
      // rightly given the other answer, so this attempt is dropped before its check.
      if (zelo::Now() != now) continue;
      EXPECT_EQ(object.get("abnormal", Json::Value()), c.expected) << c.age << " " << (c.text ? c.text : "none");
      break;
    }
  }
}

TEST(DriveCacheObject, MissingCompatibilityIsRegeneratedThroughThePlatform) {
  SimNas nas;
  nas.AddDrive();
  nas.Mutate([](Json::Value& w) { w["drives"][0]["compatibility"] = "unverified"; });
  Json::Value files;
  files["compatibility"] = Json::Value();
  // Counting starts after the setup, so the single call expected below belongs to the read.
  zelo::sim::ResetCallCounts();
  EXPECT_EQ(ObjectWith(nas, files)["compatibility"], "unverified");
  EXPECT_EQ(zelo::sim::CallCount("ZELODiskCompatibilityCacheUpdate"), 1);
  nas.ClearFaults();
  // The second half begins with a file that is present but empty. With the platform update set to
  // fail, that call could not supply a value either.
  nas.WriteFile("/run/zelostorage/disks/sda/compatibility", "");
  nas.FailEvery("ZELODiskCompatibilityCacheUpdate", 0x0500);
  EXPECT_FALSE(CacheOf()["sda"].isMember("compatibility"));  // exists, empty: not regenerated
}

TEST(DriveCacheObject, DrivesWithoutADirectoryOrAPlainNameGetNoEntry) {
  SimNas nas;
  nas.AddDrives(2);
  DriveList drives = Drives();
  std::map<std::string, Json::Value> cache;
  // An entry already in the map shows that the read adds to it and does not clear it.
  cache["old"] = "kept";
  // The directory goes after the enumeration, so the list still has a record for sdb when its
  // cache is looked for.
  std::filesystem::remove_all(nas.Path("/run/zelostorage/disks/sdb"));
  // A record whose name would leave the cache directory is never read.
  std::snprintf(drives->disk->name, sizeof(drives->disk->name), "../../../etc");
  // Skipping a drive is no failure: the call still answers true, and the size of 1 below shows
  // that neither drive was added.
  EXPECT_TRUE(Disk::GetDiskCacheInfo(drives.get(), cache));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache["old"], "kept");
  EXPECT_TRUE(nas.LogContains("bad drive name"));
  EXPECT_TRUE(Disk::GetDiskCacheInfo(nullptr, cache));
}

TEST(DriveEraseProgress, FromTheTwoEraseFiles) {
  const Json::Int64 now = static_cast<Json::Int64>(std::time(nullptr));  // no root yet: the real clock, which the stand-in follows
  struct Case {
    Json::Value minutes;
    Json::Value started;  // null: no file
    const char* progress;
    const char* testing;
  };
  // Progress is the time elapsed over the minutes planned: 30 of 60 is 50%, and 90 of 60 stops at
  // 99%. A plan of zero minutes or of unreadable text also gives 99%. One percent of an hour is 36
  // seconds, so the moments between taking now and the read do not move the first row.
  const Case cases[] = {{60, now - 30 * 60, "50%", "secure_erasing"},
                        {60, now - 90 * 60, "99%", "secure_erasing"},
                        {0, now, "99%", "secure_erasing"},
                        {60, Json::Value(), "0%", "secure_erasing"},
                        {"soon", now, "99%", "secure_erasing"}};
  for (const Case& c : cases) {
    SimNas nas;
    nas.AddDrive();
    nas.Mutate([&](Json::Value& w) {
      w["drives"][0]["erase"]["running"] = true;
      w["drives"][0]["cache"]["erase_time"] = c.minutes;
      w["drives"][0]["cache"]["erase_start_time"] = c.started;
    });
    const Json::Value object = CacheOf()["sda"];
    // A row without a start time expects both the test type and the progress to be empty; the
    // others expect the values in their own columns.
    EXPECT_EQ(object["testing_type"], c.started.isNull() ? "" : c.testing);
    // An unreadable progress leaves the test type but not its progress.
    EXPECT_EQ(object["testing_progress"], c.started.isNull() ? "" : c.progress) << c.minutes << " " << c.started;
  }
}
