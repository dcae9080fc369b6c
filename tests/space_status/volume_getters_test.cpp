// The advice about a volume's file system, on the simulated NAS: the unsupported file system by
// its name, the check and scrubbing advice by what the platform advises, the almost-full advice
// in its order of tests with the inode and fragmentation forms, and the expansion sizes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "space_status/suggestion_world.h"
#include "space_status/volume_getters.h"
#include "zelo/volume.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::PoolSpec;
using zelo::test::SimNas;
using zelo::test::Spec;

namespace {

// Checks the advice given about a volume by changing facts in a simulated world and reading back
// the result. Most cases build a fresh SimNas with one pool, edit its JSON world through Mutate,
// then compare the string key and arguments listed for /dev/vg1. The edits look up entries of the
// volume and pool by path, so the pool has to exist before a change is applied. A few checks call
// a getter or IsVolumeReachLimit directly, to pin down what comes back when there is nothing to
// advise or no record at all.
constexpr unsigned long long kGiB = 1ULL << 30;
constexpr unsigned long long kTiB = 1ULL << 40;
constexpr const char* kVolume = "/dev/vg1/volume_1";

using WorldChange = std::function<void(Json::Value& world)>;

// Returns a reference into the world, so an assignment through it edits the entry in place. The
// file system is found by its mount path, while the two spaces below are found by device path.
Json::Value& Fs(Json::Value& w) { return zelo::test::WorldEntry(w, "volumes", "path", "/volume1"); }
Json::Value& VolumeSpace(Json::Value& w) { return zelo::test::WorldEntry(w, "spaces", "path", kVolume); }
Json::Value& PoolSpace(Json::Value& w) { return zelo::test::WorldEntry(w, "spaces", "path", "/dev/vg1"); }

// Used equal to size leaves no free byte, whatever size the simulated pool happened to get.
void AlmostFull(Json::Value& w) { Fs(w)["used"] = Fs(w)["size"]; }
// The pool keeps free bytes not given to its volume.
void PoolFree(Json::Value& w, unsigned long long bytes) {
  // A pool of size S asked for 2 GiB free gets a used count of S - 2 GiB. The subtraction is
  // unsigned, so bytes must not exceed the pool's size or the count would wrap to a huge value.
  PoolSpace(w)["vg"]["used"] = static_cast<Json::UInt64>(PoolSpace(w)["size"].asUInt64() - bytes);
}

// Advice about the volume is read from the pool's listing, so the path here is the pool's and not
// kVolume.
Json::Value PoolSuggestions() { return zelo::test::SuggestionsOf("/dev/vg1"); }

// Holds the string "1", not the number 1. JSON comparison tells the two types apart, so advice
// that carried a number would fail against it.
Json::Value UiId() {
  Json::Value args(Json::arrayValue);
  args.append("1");
  return args;
}

}  // namespace

TEST(VolumeGetters, AnUnsupportedFileSystemIsNamed) {
  SimNas nas;
  nas.AddRaidPool(4, RAID_TYPE_5);
  nas.Mutate([](Json::Value& w) { Fs(w)["fs"] = "ntfs"; });
  // The assertion ends the test if the unmount fails, since the listing below is about a volume
  // that is not mounted.
  ASSERT_EQ(VolumeUnmount("/volume1"), 0);
  const Json::Value suggestions = PoolSuggestions();
  ASSERT_EQ(suggestions.size(), 1u);
  // The file system's name becomes part of the key: "ntfs" gives volume_ntfs_not_support.
  EXPECT_EQ(suggestions[0]["str"], "volume_ntfs_not_support");
  EXPECT_EQ(suggestions[0]["arg"], UiId());
}

TEST(VolumeGetters, ACheckAScrubbingOrBothAsThePlatformAdvises) {
  struct Case {
    const char* what;
    WorldChange change;
    const char* key;
  };
  // A fact about the file system leads to a check and a fact about a drive to a scrubbing. When
  // power loss touches both, they merge into one key instead of two suggestions, which the size
  // check of 1 in the loop holds.
  const std::vector<Case> cases = {
      {"power lost: a check", [](Json::Value& w) { Fs(w)["power_loss"] = true; }, "volume_disk_power_abnormal_fsck"},
      {"a drive lost power: a scrubbing", [](Json::Value& w) { w["drives"][0]["power_failures"] = 1; },
       "volume_disk_power_abnormal_scrubbing"},
      {"both", [](Json::Value& w) { Fs(w)["power_loss"] = true; w["drives"][0]["power_failures"] = 1; },
       "volume_disk_power_abnormal_fsck_scrubbing"},
      {"bad blocks: a check", [](Json::Value& w) { Fs(w)["bad_blocks"] = 2; }, "volume_bad_sector_fsck"},
      {"a drive with bad sectors: a scrubbing", [](Json::Value& w) { w["drives"][0]["bad_sectors"] = 2; },
       "volume_bad_sector_scrubbing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new NAS for each case keeps an earlier fault, such as a power loss, from changing the key
    // of the next one.
    SimNas nas;
    nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate(c.change);
    const Json::Value suggestions = PoolSuggestions();
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0]["str"], c.key);
    EXPECT_EQ(suggestions[0]["arg"], UiId());
  }
  SimNas nas;
  nas.AddRaidPool(4, RAID_TYPE_5);
  const auto volume = PlatformSpace(kVolume);
  // Nothing was changed in this world, so there is neither a check nor a scrubbing to choose. The
  // getter works from the volume record alone here, with null pool and cache records, and reports
  // the miss in the log under the mount path.
  const Suggestion none = SugVolumeDiskPowerAbnormal().GetSuggestion(PoolCondition(nullptr), CacheCondition(nullptr),
                                                                       VolumeCondition(volume.get()));
  EXPECT_FALSE(none.HasValue()) << "nothing advised";
  EXPECT_TRUE(nas.LogContains("Failed to get fsck/scrubbing suggestion string key for volume [/volume1]"));
}

TEST(VolumeGetters, AlmostFullAdviceInItsOrderOfTests) {
  struct Case {
    const char* what;
    _tag_raid_type_ level;
    _space_dev_type_ devType;
    WorldChange change;
    const char* section;
    const char* key;
    int args;
  };
  const WorldChange none = [](Json::Value&) {};
  // The loop fills the file system in each row, so the rows show which test answers first. Row two
  // has 2 GiB free in the pool, which alone gives the multi-volume advice of row four, but the
  // reached size limit wins and asks for files to be deleted. At exactly 1 GiB the room still
  // counts; at 512 MiB it does not, and the RAID level and device type decide.
  const std::vector<Case> cases = {
      {"the pool can expand", RAID_TYPE_5, SPACE_DEV_RAID,
       [](Json::Value& w) {
         // Makes the third partition of each drive 1 TiB. The left operand must be 64 bits wide,
         // because shifting a plain int by 40 is undefined.
         for (Json::Value& d : w["drives"]) d["partitions"][2]["size"] = Json::UInt64(1) << 40;
       },
       "storage_pool", "volume_data_full_pool_suggestion_expand_link", 1},
      {"at its size limit, though the pool has room", RAID_TYPE_5, SPACE_DEV_RAID,
       [](Json::Value& w) { Fs(w)["max_size"] = VolumeSpace(w)["size"]; PoolFree(w, 2 * kGiB); }, "volume",
       "volume_data_full_delete_file_suggestion", 1},
      {"its file system can grow into its device", RAID_TYPE_5, SPACE_DEV_RAID,
       [](Json::Value& w) { VolumeSpace(w)["size"] = VolumeSpace(w)["size"].asUInt64() * 2; }, "volume",
       "volume_data_full_volume_expand_size_sug", 2},
      {"2 GiB free in the pool", RAID_TYPE_5, SPACE_DEV_RAID, [](Json::Value& w) { PoolFree(w, 2 * kGiB); }, "volume",
       "volume_expand_multi_volume_suggestion", 1},
      {"exactly 1 GiB free", RAID_TYPE_1, SPACE_DEV_RAID, [](Json::Value& w) { PoolFree(w, kGiB); }, "volume",
       "volume_expand_multi_volume_suggestion", 1},
      {"a mirror with 512 MiB free", RAID_TYPE_1, SPACE_DEV_RAID, [](Json::Value& w) { PoolFree(w, kGiB / 2); },
       "volume", "volume_data_full_raid_can_not_add_disk_suggestion", 1},
      {"RAID 5 with 512 MiB free", RAID_TYPE_5, SPACE_DEV_RAID, [](Json::Value& w) { PoolFree(w, kGiB / 2); },
       "volume", "volume_usage_suggestion", 1},
      {"RAID 0", RAID_TYPE_0, SPACE_DEV_RAID, none, "volume", "volume_data_full_delete_file_suggestion", 1},
      {"hybrid RAID 1", RAID_TYPE_1, SPACE_DEV_ZQV, none, "volume", "volume_usage_suggestion", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimNas nas;
    nas.AddPool(Spec(2, c.devType, c.level, 1));
    nas.Mutate(c.change);
    // Comes after the case's own change, so the file system is filled at whatever size that change
    // left it.
    nas.Mutate(AlmostFull);
    const Json::Value suggestions = PoolSuggestions();
    ASSERT_EQ(suggestions.size(), 1u) << suggestions;
    EXPECT_EQ(suggestions[0]["section"], c.section);
    EXPECT_EQ(suggestions[0]["str"], c.key);
    ASSERT_EQ(suggestions[0]["arg"].size(), static_cast<unsigned>(c.args));
    EXPECT_EQ(suggestions[0]["arg"][0], "1");
  }
}

TEST(VolumeGetters, InodesAndFragmentsWordTheFirstFourAdvice) {
  struct Case {
    const char* what;
    _tag_raid_type_ level;
    _space_dev_type_ devType;
    WorldChange change;
    const char* key;
  };
  // These worlds never pass through AlmostFull: the inode count or the fragmentation flag brings
  // the advice by itself. With 100 inodes and 1 free, 99 are taken. The remedy then follows the
  // layout: a mirror is told to delete files, a pool with 2 GiB free to change the size.
  const std::vector<Case> cases = {
      {"ext4 out of inodes on a mirror", RAID_TYPE_1, SPACE_DEV_RAID,
       [](Json::Value& w) { Fs(w)["fs"] = "ext4"; Fs(w)["inodes"] = 100; Fs(w)["free_inodes"] = 1; },
       "volume_inode_full_delete_file_suggestion"},
      {"ext4 out of inodes, the pool with room", RAID_TYPE_5, SPACE_DEV_RAID,
       [](Json::Value& w) {
         Fs(w)["fs"] = "ext4"; Fs(w)["inodes"] = 100; Fs(w)["free_inodes"] = 1; PoolFree(w, 2 * kGiB);
       },
       "volume_inode_full_modify_size_suggestion"},
      {"fragmented on hybrid RAID", RAID_TYPE_5, SPACE_DEV_ZQV,
       [](Json::Value& w) { Fs(w)["free_space_frag"] = true; }, "volume_frag_suggestion_add_disk"},
      {"fragmented on a mirror", RAID_TYPE_1, SPACE_DEV_RAID, [](Json::Value& w) { Fs(w)["free_space_frag"] = true; },
       "volume_frag_suggestion_change_raid_type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimNas nas;
    nas.AddPool(Spec(3, c.devType, c.level, 1));
    nas.Mutate(c.change);
    const Json::Value suggestions = PoolSuggestions();
    ASSERT_EQ(suggestions.size(), 1u) << suggestions;
    EXPECT_EQ(suggestions[0]["str"], c.key);
    EXPECT_EQ(suggestions[0]["arg"], UiId());
  }
}

TEST(VolumeGetters, AFileSystemThatCanGrowIsToldItsSizeAndLimit) {
  // The limits lie on both sides of the 10 TiB device set below. A limit of 16 TiB does not get in
  // the way, so the size is the one argument; 8 TiB is below the device's size, so the limit is
  // told as well.
  struct Case {
    unsigned long long limit;
    const char* key;
    int args;
  } cases[] = {
      {16 * kTiB, "volume_expand_size_sug", 1},
      {8 * kTiB, "volume_expand_size_and_limit_suggestion", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SimNas nas;
    nas.AddRaidPool(4, RAID_TYPE_5);
    nas.Mutate([&](Json::Value& w) {
      // The file system fills 5 TiB of a 10 TiB device, and both limits are above 5 TiB, so it can
      // grow in either row.
      Fs(w)["size"] = Json::UInt64(5 * kTiB);
      VolumeSpace(w)["size"] = Json::UInt64(10 * kTiB);
      Fs(w)["max_size"] = Json::UInt64(c.limit);
    });
    const Json::Value suggestions = PoolSuggestions();
    ASSERT_EQ(suggestions.size(), 1u) << suggestions;
    EXPECT_EQ(suggestions[0]["str"], c.key);
    ASSERT_EQ(suggestions[0]["arg"].size(), static_cast<unsigned>(c.args));
    EXPECT_EQ(suggestions[0]["arg"][0].asUInt64(), 10 * kTiB) << "the size, as a number";
    // In the three-argument form the "1" comes last, after the size and the limit, whereas the
    // almost-full advice has it first.
    if (c.args == 3) {
      EXPECT_EQ(suggestions[0]["arg"][1].asUInt64(), c.limit);
      EXPECT_EQ(suggestions[0]["arg"][2], "1");
    }
  }
  SimNas nas;
  nas.AddRaidPool(4, RAID_TYPE_5);
  const auto record = PlatformSpace(kVolume);
  EXPECT_FALSE(SugVolumeExpand()
                   .GetSuggestion(PoolCondition(nullptr), CacheCondition(nullptr), VolumeCondition(record.get()))
                   .HasValue());
  EXPECT_TRUE(nas.LogContains("ERROR: Failed to get unallocate size, value: null"));
}

TEST(VolumeGetters, TheSizeLimitIsReachedAtItsSize) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const std::string lun = nas.AddIscsiLun(pool);
  // With a device of size S the limits tried are S - 1, S and S + 1; the first two count as
  // reached and the last does not. The -1 becomes unsigned in the sum and wraps, which still
  // yields S - 1. Each round starts again from the device's size, so offsets do not add up.
  for (long long offset : {-1, 0, 1}) {
    nas.Mutate([&](Json::Value& w) { Fs(w)["max_size"] = Json::UInt64(VolumeSpace(w)["size"].asUInt64() + offset); });
    EXPECT_EQ(IsVolumeReachLimit(PlatformSpace(kVolume).get()), offset <= 0) << offset;
  }
  // An iSCSI LUN and a null record both answer false, so neither is mistaken for a volume at its
  // limit.
  EXPECT_FALSE(IsVolumeReachLimit(PlatformSpace(lun).get()));
  EXPECT_FALSE(IsVolumeReachLimit(nullptr));
}
