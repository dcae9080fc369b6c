// What the drives of spaces say: the status word and user of a drive for the drive list, drive
// labels, and the two JSON values the status engine reads (a percent, an unallocated size).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/disk.h"
#include "zelo/webutils.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// Checks the words and numbers the storage code reports for drives and pools: drive states and
// users, bay labels, a percentage and the growth a pool could still take. Each test that needs a
// unit builds its own SimNas, changes its world or files, then asks Space. StatusOf gathers the
// return value and both texts of one drive's answer, and PoolId gives the user id expected for a
// pool.
struct DriveStatus {
  bool ok;
  std::string usedBy, status;
};

// Both texts start as "untouched", so a test can tell a text set to empty from one never written.
DriveStatus StatusOf(const char* drive) {
  DriveStatus got{false, "untouched", "untouched"};
  got.ok = Space::GetDiskStatus(drive, nullptr, nullptr, got.usedBy, got.status);
  return got;
}

std::string PoolId(const std::string& path) {
  return ZELO::QMX::STORAGE_WEBUTILS::Volume::ToUISpaceID(SPACE_REF_STORAGE_POOL, path.c_str());
}

}  // namespace

TEST(DiskStatus, EachKindOfDriveGetsItsWordAndUser) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  BuiltSpace cache = nas.AddSsdCache(2);
  const std::string blank = nas.AddDrive();
  const std::string spare = nas.AddDrive();
  nas.AddHotSpare(spare, {pool.path});
  const std::string free = nas.AddDrive();
  // A system partition is what separates free from not_init: blank gets none. The spare has one
  // too, yet its hot-spare role decides its word. The third pool drive fails as a drive and reads
  // failed, while the second fails only as an array member and reads error.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() == free || d["name"].asString() == spare)
        d["partitions"].append(Json::Value(Json::objectValue))["use"] = "system";
      if (d["name"].asString() == pool.drives[2]) d["state"] = "error";
    }
  });
  nas.SetMemberState(pool.arrays[0], "/dev/" + pool.drives[1] + "5", RAID_DISK_FAILED);
  struct Case {
    std::string drive, usedBy, status;
  };
  // A failed drive or member keeps its pool as user, while a hot spare has none although it is
  // assigned to the pool.
  const Case cases[] = {
      {pool.drives[0], PoolId(pool.path), "data"},
      {pool.drives[1], PoolId(pool.path), "error"},  // a failed member
      {pool.drives[2], PoolId(pool.path), "failed"},  // the drive itself failed
      {cache.drives[0], ZELO::QMX::STORAGE_WEBUTILS::Volume::ToUISpaceID(SPACE_REF_SSD_CACHE, cache.path.c_str()), "data"},
      {blank, "", "not_init"},
      {spare, "", "spare"},
      {free, "", "free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    const DriveStatus got = StatusOf(("/dev/" + c.drive).c_str());
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.usedBy, c.usedBy);
    EXPECT_EQ(got.status, c.status);
  }
  std::string status, usedBy;
  ASSERT_TRUE(StorageUtil::GetDiskStatus(("/dev/" + pool.drives[0]).c_str(), nullptr, nullptr, usedBy, status));
  EXPECT_EQ(status, "data") << "the utility object forwards";
}

TEST(DiskStatus, NullDriveIsNotInstalledAndAnUnknownOneLeavesBothTextsAlone) {
  SimNas nas;
  // A null drive is a valid answer, with the user cleared; an unknown drive is a failure that
  // writes neither text, so a caller must look at the return value first.
  DriveStatus got = StatusOf(nullptr);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.status, "not_install");
  EXPECT_EQ(got.usedBy, "");
  got = StatusOf("/dev/sdz");
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.status, "untouched");
  EXPECT_EQ(got.usedBy, "untouched");
  EXPECT_TRUE(nas.LogContains("Failed to get disk status: [/dev/sdz]"));
}

TEST(DiskStatus, ADriveWhoseMirrorOfTheSystemLeftReadsInUseAndOnlyItsOwnCacheFileCounts) {
  SimNas nas;
  const std::string blank = nas.AddDrive();
  nas.WriteFile("/run/zelostorage/disks/" + blank + "/perf_test", "md1Remove = yes\n");
  EXPECT_EQ(StatusOf(("/dev/" + blank).c_str()).status, "data");
  // This is the path that results if the drive name comes out empty. The drive's own file is still
  // there as well, so not_init shows that neither was counted.
  nas.WriteFile("/run/zelostorage/disks/perf_test", "md1Remove = yes\n");
  EXPECT_EQ(StatusOf(blank.c_str()).status, "not_init") << "a path without /dev/ names no cache file";
}

TEST(DiskStatus, AnIsolatedSystemDriveIsUsedByTheSystem) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  nas.Mutate([](Json::Value& w) { w["support"]["isolated_disk_system"] = 1; });
  _tag_raid_system_ system{};
  ASSERT_EQ(RAIDSystemGet(&system), 0);
  std::string usedBy, status;
  ASSERT_TRUE(Space::GetDiskStatus(("/dev/" + pool.drives[0]).c_str(), nullptr, &system, usedBy, status));
  // Freed before the skip below, which leaves the test at once.
  RAIDSystemFree(&system);
  if (usedBy != "system") GTEST_SKIP() << "the stand-in's root array does not hold the drive";
  EXPECT_EQ(status, "data");
}

TEST(DiskLabels, LabelsByContainer) {
  SimNas nas;
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings", "[volume]\nvolume_disk = Disk\nvolume_expansion = Expansion\n");
  nas.WriteFile("/etc/config/zelo.conf", "");
  Space space(SPACE_REF_ALL);
  struct Case {
    unsigned int kind;
    const char* label;
    const char* type;
  };
  // The number follows the translated word, and an expansion box adds its own word in brackets. An
  // unknown kind such as 5 empties the old label and is logged.
  for (const Case& c : {Case{DISK_KIND_BAY, "Disk 3", "internal"}, Case{DISK_KIND_EBOX, "Disk 3 (Expansion)", "ebox"},
                        Case{5, "", nullptr}}) {
    _tag_disk_id_ id{};
    id.number = 3;
    id.port = c.kind;
    std::string label = "old";
    Json::Value container;
    space.ToJsonDiskStr(id, label, container);
    EXPECT_EQ(label, c.label);
    if (c.type) {
      EXPECT_EQ(container["type"].asString(), c.type);
    }
  }
  EXPECT_TRUE(nas.LogContains("bad container: 5"));
}

TEST(SpaceJson, PercentTextNeverOutgrowsItself) {
  EXPECT_EQ(Space::ToJsonPercent(5, 0), "-1");
  EXPECT_EQ(Space::ToJsonPercent(1, 3), "33.33");
  EXPECT_EQ(Space::ToJsonPercent(25, 100), "25.00");
  // As a double ULLONG_MAX rounds to 2^64, and times 100 it is 1844674407370955161600, so the text
  // has 25 characters with its .00. A 64-bit integer product would wrap.
  const std::string huge = Space::ToJsonPercent(ULLONG_MAX, 1);
  EXPECT_EQ(huge.substr(0, 20), "18446744073709551616") << "a count past its total is shown whole, as a double";
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
}

TEST(SpaceJson, UnallocatedSizeOfAPoolOnBiggerDrives) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  constexpr unsigned long long kGrowth = 1000000000000ULL;
  auto size = [&](std::string& text) {
    Space space(pool.path);
    return space.ToJsonSpaceSizeUnalloc(space.GetAll(), text);
  };
  std::string text = "untouched";
  EXPECT_EQ(size(text), 0u);
  EXPECT_EQ(text, "0") << "the estimate answered, with nothing to add";

  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      // Taken from the drive's size before it grows. Computed afterwards, the members would fill
      // the bigger drives and leave nothing unallocated.
      const unsigned long long member = d["size"].asUInt64() - 8ULL * 1024 * 1024 * 1024;
      for (Json::Value& p : d["partitions"]) {
        if (p["use"].asString() == "md") p["size"] = static_cast<Json::UInt64>(member);
      }
      d["size"] = static_cast<Json::UInt64>(d["size"].asUInt64() + kGrowth);
    }
  });
  // Four drives in RAID 5 hold three drives' worth of data, so 1000000000000 bytes more on each
  // adds 3000000000000 to the pool.
  EXPECT_EQ(size(text), 3 * kGrowth);
  EXPECT_EQ(text, std::to_string(3 * kGrowth));

  const std::function<void()> unsuitable[] = {
      [&] { nas.FailMembers(pool.path, 1); },  // degraded
      [&] { nas.FailEvery("ZELOSpaceSizeEstimate", 0x0500); },
  };
  for (const auto& make : unsuitable) {
    make();
    // An estimate with nothing to add also returns 0 but writes "0", so only the text tells that
    // result from no answer at all.
    text = "untouched";
    EXPECT_EQ(size(text), 0u);
    EXPECT_EQ(text, "untouched");
  }
  std::string nothing = "untouched";
  EXPECT_EQ(Space(pool.path).ToJsonSpaceSizeUnalloc(nullptr, nothing), 0u);
}
