// Volume: the volume listing, the compact list, pool children and what lives on a volume,
// against the simulated NAS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_lib/space_lib.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "volume_lib/volume_lib.h"
#include "zelo/sim.h"
#include "zelo/volume.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::Volume;
using zelo::test::BuiltSpace;
using zelo::test::SetVolumeEntry;
using zelo::test::SimNas;
using zelo::test::SpaceInfoHolder;

namespace {

// Builds a new Space on each call, so a test can change the simulated unit between two calls and
// see the change in the second list. A failed dump is recorded but does not stop the test.
Json::Value ListVolumes() {
  Space space(SPACE_REF_VOLUME);
  Json::Value out(Json::arrayValue);
  EXPECT_TRUE(Volume::DumpVolumes(space, space.Util(), out));
  return out;
}

// The two volumes are /volume1 and /volume2, on the devices volume_1 and volume_2 below the pool's
// path. The tests use the first name for volume entries and the second for space records.
class VolumeListTest : public ::testing::Test {
 protected:
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 2);
};

TEST(VolumeListEmptyTest, UnitWithoutVolumesListsNone) {
  SimNas nas;
  nas.AddHybridPool(3, 0);
  EXPECT_EQ(ListVolumes(), Json::Value(Json::arrayValue));
  Space all(SPACE_REF_ALL);
  // Starts as a null value, so the empty array expected under vol_info must be created by the call
  // even when there is nothing to put in it.
  Json::Value out;
  EXPECT_TRUE(Volume::GetVolumeInfo(all.GetAll(), out));
  EXPECT_EQ(out["vol_info"], Json::Value(Json::arrayValue));
}

TEST_F(VolumeListTest, EachVolumeCarriesItsFacts) {
  // The configuration is matched to its volume by device, and the cache advisor's volume by the
  // uuid of its space record; neither uses the mount path.
  Json::Value conf;
  conf["device"] = pool.path + "/volume_1";
  conf["atime_opt"] = "noatime";
  conf["atime_checked"] = true;
  nas.Mutate([&](Json::Value& w) {
    w["volume_confs"].append(conf);
    w["unit"]["cache_advisor_volume"] = zelo::test::SpaceRecord(nas, pool.path + "/volume_2")["uuid"];
  });
  Json::Value fields;
  fields["used"] = static_cast<Json::UInt64>(3ULL << 30);
  fields["attribute"] = "compressed";
  SetVolumeEntry(nas, "/volume1", fields);

  const Json::Value list = ListVolumes();
  ASSERT_EQ(list.size(), 2u);
  const Json::Value& first = list[0];
  const Json::Value fs = zelo::test::VolumeEntry(nas, "/volume1");
  EXPECT_EQ(first["vol_path"], "/volume1");
  // total_device is the size of the space record and total that of the file system, which may
  // differ once a device has grown. Sizes and inode counts are listed as strings, hence the
  // to_string on each expected value.
  EXPECT_EQ(first["size"]["total_device"], std::to_string(zelo::test::SpaceRecord(nas, pool.path + "/volume_1")["size"].asUInt64()));
  EXPECT_EQ(first["size"]["total"], std::to_string(fs["size"].asUInt64()));
  EXPECT_EQ(first["size"]["used"], std::to_string(3ULL << 30));
  EXPECT_EQ(first["size"]["total_inode"], "1048576");
  EXPECT_EQ(first["size"]["free_inode"], std::to_string(1048576 - 3072));
  EXPECT_EQ(first["fs_type"], "btrfs");
  EXPECT_EQ(first["is_writable"], true);
  EXPECT_EQ(first["is_inode_full"], false);
  EXPECT_EQ(first["is_acting"], false);
  EXPECT_EQ(first["used_by_gluster"], false);
  EXPECT_EQ(first["atime_opt"], "noatime");
  EXPECT_EQ(first["atime_checked"], true);
  EXPECT_EQ(first["vol_attribute"], "compressed");
  EXPECT_EQ(first["cache_advisor_running"], false);
  EXPECT_EQ(first["max_fs_size"], std::to_string(1ULL << 50));  // 1 PiB for Btrfs, no cached facts
  EXPECT_EQ(first["metadata_cache_option_show"], true);
  // 3 GiB used: the least Btrfs metadata, 256 MiB, which a pinning cache may fill to 80 %.
  EXPECT_EQ(first["metadata_cache_hard_lower_bound_byte"], Json::UInt64(320ULL << 20));

  const Json::Value& second = list[1];
  EXPECT_EQ(second["vol_path"], "/volume2");
  EXPECT_EQ(second["atime_opt"], "relatime");  // no configuration
  EXPECT_EQ(second["atime_checked"], false);
  EXPECT_EQ(second["vol_attribute"], "");
  EXPECT_EQ(second["cache_advisor_running"], true);
}

// The deduplication facts the listing asks for with each volume add nothing to its entry and ask
// the platform nothing, for a Btrfs volume and for a path that is none.
TEST_F(VolumeListTest, DeduplicationFactsAddNothing) {
  const Json::Value listed = ListVolumes()[0];
  for (const char* path : {"/volume1", "/volume9"}) {
    Json::Value entry = listed;
    // The counters are reset after the listing has been made, so a total of 0 speaks for the one
    // call below.
    zelo::sim::ResetCallCounts();
    Volume::GetBtrfsDedupeInfo(path, entry);
    EXPECT_EQ(entry, listed) << path;
    EXPECT_EQ(zelo::sim::TotalCalls(), 0) << path;
  }
}

TEST_F(VolumeListTest, FactsThatCannotBeReadTakeTheirFallbacks) {
  Json::Value fields;
  // Both volumes get the attribute, so an empty string for the second can come just from the
  // failed conversion, and a value left over from the first would show up as "compressed".
  fields["attribute"] = "compressed";
  SetVolumeEntry(nas, "/volume1", fields);
  SetVolumeEntry(nas, "/volume2", fields);
  // The number says which call fails, counted from 1. The conversion runs once for each volume, so
  // 2 is /volume2. For the file-system reads, the status takes 2 x 3 = 6 calls, the seventh is
  // /volume1's facts and the eighth /volume2's. A change in the number of reads moves this count.
  nas.FailCall("QLIBVolumeAttributeToStr", 2, QLIBC_ERR_IO);
  // The second volume's, in the facts pass: the status of each volume has read its file system
  // three times before.
  nas.FailCall("FSInfoGet", 8, QLIBC_ERR_NOT_FOUND);
  nas.FailEvery("ZELOCacheAdvisorGetRunningVolumeUUID", QLIBC_ERR_IO);

  const Json::Value list = ListVolumes();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["vol_attribute"], "compressed");
  const Json::Value& second = list[1];
  EXPECT_EQ(second["vol_attribute"], "");  // nothing left over from the first volume
  for (const char* key : {"total", "used", "total_inode", "free_inode"}) EXPECT_EQ(second["size"][key], "0") << key;
  EXPECT_EQ(second["is_inode_full"], false);
  EXPECT_EQ(second["is_writable"], false);
  // The type has no fallback value: the key is missing. The two keys below are still written, as
  // they do not hang on the failed read.
  EXPECT_FALSE(second.isMember("fs_type"));
  EXPECT_TRUE(second.isMember("max_fs_size"));
  EXPECT_TRUE(second.isMember("metadata_cache_option_show"));
  EXPECT_TRUE(nas.LogContains("Failed to get volume attribute string on [/volume2]"));
  EXPECT_TRUE(nas.LogContains("Failed to get Advisor Running"));
}

// An unmounted volume stays in the list, but nothing of a file system it no longer serves:
// neither writable nor any size in use.
TEST_F(VolumeListTest, UnmountedVolumeShowsNoFileSystemFacts) {
  ASSERT_TRUE(Volume::Unmount({"/volume2"}));
  const Json::Value list = ListVolumes();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["is_writable"], true);
  const Json::Value& unmounted = list[1];
  EXPECT_EQ(unmounted["vol_path"], "/volume2");
  EXPECT_EQ(unmounted["is_writable"], false);
  for (const char* key : {"total", "used", "total_inode", "free_inode"}) EXPECT_EQ(unmounted["size"][key], "0") << key;
  EXPECT_FALSE(unmounted.isMember("fs_type"));
  StorageUtil util;
  Json::Value child;
  ASSERT_TRUE(Volume::DumpPoolChild("/volume2", util, child));
  // The pool child's fallback differs from the listing's: its total is 1 where the listing gives
  // 0, so used divided by total stays defined.
  EXPECT_EQ(child["size"]["total"], "1");
  EXPECT_EQ(child["size"]["used"], "0");
}

TEST_F(VolumeListTest, MetadataCacheIsShownOnlyWhereThisNodeServesIt) {
  Json::Value fields;
  fields["fs"] = "ext4";
  SetVolumeEntry(nas, "/volume2", fields);
  // Emptied before it is used again; otherwise the ext4 setting meant for /volume2 would be
  // written to /volume1 too.
  fields = Json::Value();
  fields["metadata_size"] = Json::UInt64(8ULL << 30);
  SetVolumeEntry(nas, "/volume1", fields);
  Json::Value list = ListVolumes();
  EXPECT_EQ(list[0]["metadata_cache_option_show"], true);
  EXPECT_EQ(list[0]["metadata_cache_hard_lower_bound_byte"], Json::UInt64(10ULL << 30));  // 8 GiB / 0.8
  EXPECT_TRUE(list[0]["metadata_cache_hard_lower_bound_byte"].isUInt64());
  EXPECT_EQ(list[1]["metadata_cache_option_show"], false);  // not Btrfs
  // The cast matters: jsoncpp holds values of different types to be unequal, so a plain signed 0
  // would not match the unsigned value in the entry.
  EXPECT_EQ(list[1]["metadata_cache_hard_lower_bound_byte"], Json::UInt64(0));

  nas.FailEvery("ZELOBtrfsMetadataCacheTotalMetadataSizeGet", QLIBC_ERR_IO);
  list = ListVolumes();
  EXPECT_EQ(list[0]["metadata_cache_option_show"], true);  // still offered, without a bound
  EXPECT_EQ(list[0]["metadata_cache_hard_lower_bound_byte"], Json::UInt64(0));
  EXPECT_TRUE(nas.LogContains("Failed to get metadata cache hard lower bound size on /volume1"));
  // The fault has to go before the next case, or the bound of 0 there could come from the failing
  // call and not from the node's role.
  nas.ClearFaults();

  nas.Mutate([](Json::Value& w) {
    w["unit"]["ha"]["running"] = true;
    w["unit"]["ha"]["active"] = false;
  });
  list = ListVolumes();
  EXPECT_EQ(list[0]["metadata_cache_option_show"], false);  // the passive node of a pair
  EXPECT_EQ(list[0]["metadata_cache_hard_lower_bound_byte"], Json::UInt64(0));
}

TEST_F(VolumeListTest, FileSystemFactsRefuseEntriesWithoutAVolumePath) {
  StorageUtil util;
  Json::Value volumes(Json::arrayValue);
  volumes.append(Json::Value(Json::objectValue));
  volumes[0]["vol_path"] = "/volume1";
  // The first entry is valid and the second has a number for its path. The array must come back
  // wholly unchanged, so the refusal has to come before anything is written to the first entry.
  volumes.append(Json::Value(Json::objectValue));
  volumes[1]["vol_path"] = 7;
  const Json::Value before = volumes;
  EXPECT_FALSE(Volume::DumpFileSystemAll(volumes, util));
  EXPECT_EQ(volumes, before);
  Json::Value text = "volumes";
  EXPECT_FALSE(Volume::DumpFileSystemAll(text, util));
}

TEST_F(VolumeListTest, CompactListNamesEachVolumeWithUsageAndDescriptions) {
  Json::Value fields;
  fields["meta"]["desc"] = "for photos";
  fields["meta"]["vol_desc"] = "Photos";
  nas.SetSpace(pool.path + "/volume_1", fields);
  // The compact list reads each file system once, so the second call is /volume2's; the full
  // listing above needs four reads for each volume.
  nas.FailCall("FSInfoGet", 2, QLIBC_ERR_NOT_FOUND);
  Space all(SPACE_REF_ALL);
  Json::Value out;
  ASSERT_TRUE(Volume::GetVolumeInfo(all.GetAll(), out));
  const Json::Value& list = out["vol_info"];
  ASSERT_EQ(list.size(), 2u);  // the pool is not a volume
  EXPECT_EQ(list[0]["name"], StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, "/volume1"));
  EXPECT_EQ(list[0]["volume"], list[0]["name"]);
  EXPECT_EQ(list[0]["vol_desc"], "Photos");
  EXPECT_EQ(list[0]["desc"], "for photos");
  EXPECT_EQ(list[0]["inode_total"], "1048576");
  // The second volume's file system cannot be read.
  EXPECT_EQ(list[1]["used_size"], "0");
  // Both totals fall back to 1 and the used and free figures to 0, the same rule as for an
  // unreadable pool child.
  EXPECT_EQ(list[1]["total_size"], "1");
  EXPECT_EQ(list[1]["inode_total"], "1");
  EXPECT_EQ(list[1]["inode_free"], "0");
  EXPECT_EQ(list[1]["vol_desc"], "");
}

// ---- room to grow and size limits ----

class UnallocTest : public VolumeListTest {
 protected:
  // The first volume's device is a GiB larger than its file system.
  void SetUp() override {
    // The new size is the file system's size plus 1 GiB, so there is room to grow into. lv is
    // declared further down but is already set, as members are initialised before SetUp runs.
    Json::Value grown;
    grown["size"] = static_cast<Json::UInt64>(zelo::test::VolumeEntry(nas, "/volume1")["size"].asUInt64() + (1ULL << 30));
    nas.SetSpace(lv, grown);
  }
  // The size is added under can_do, and just where that object exists already, so the tests start
  // from an empty one.
  Json::Value EntryWithAbilities() const {
    Json::Value entry;
    entry["can_do"] = Json::Value(Json::objectValue);
    return entry;
  }
  std::string lv = pool.path + "/volume_1";
};

TEST_F(UnallocTest, GrowableVolumeOffersItsSpaceSize) {
  SpaceInfoHolder record = zelo::test::PlatformSpace(lv);
  StorageUtil util;
  Json::Value entry = EntryWithAbilities();
  ASSERT_TRUE(Volume::ToJsonFsSizeUnalloc(record.get(), util, entry));
  // The value offered is the whole size of the space, not the extra GiB.
  EXPECT_EQ(entry["can_do"]["expand_with_unalloc_size"], std::to_string(record->size));
  EXPECT_FALSE(Volume::ToJsonFsSizeUnalloc(record.get(), util, entry));  // already there
  // With the platform's cached facts it is they that decide.
  ASSERT_EQ(ZELOVolFSCacheDump(), 0);
  // Starts at 0, so the size compared below must have been filled in by the call.
  unsigned long long size = 0;
  EXPECT_TRUE(Volume::CheckFsSizeUnalloc(record.get(), size));
  EXPECT_EQ(size, record->size);
}

TEST_F(UnallocTest, NoRoomIsOfferedWhereTheVolumeCannotGrow) {
  StorageUtil util;
  struct Case {
    const char* name;
    // Runs inside the loop, not when the table is built. What it changes stays changed for the
    // rows after it.
    std::function<void()> setUp;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"filled device", [] {}, pool.path + "/volume_2"},
      {"busy volume", [&] { nas.SetSpace(lv, Json::Value([] { Json::Value f; f["state"] = SPACE_STATE_ACTIONING; return f; }())); }, lv},
      {"not a volume", [] {}, pool.path},
  };
  for (const Case& c : cases) {
    c.setUp();
    // Must be read after setUp, or the record would not show the busy state. That volume still has
    // its spare GiB, so its state alone is the reason for the refusal.
    SpaceInfoHolder record = zelo::test::PlatformSpace(c.path);
    Json::Value entry = EntryWithAbilities();
    EXPECT_FALSE(Volume::ToJsonFsSizeUnalloc(record.get(), util, entry)) << c.name;
    // A refusal must leave the entry as it was, without a half-written ability.
    EXPECT_EQ(entry, EntryWithAbilities()) << c.name;
  }
  // An entry without abilities gets none.
  nas.SetSpace(lv, Json::Value([] { Json::Value f; f["state"] = SPACE_STATE_IDLE; return f; }()));
  // The volume is idle again and has room, so this refusal can come just from the missing can_do.
  SpaceInfoHolder record = zelo::test::PlatformSpace(lv);
  Json::Value bare(Json::objectValue);
  EXPECT_FALSE(Volume::ToJsonFsSizeUnalloc(record.get(), util, bare));
  EXPECT_EQ(bare, Json::Value(Json::objectValue));
}

TEST_F(VolumeListTest, LargestFileSystemSizeComesFromCachedFactsThenThePlatform) {
  Json::Value fields;
  fields["max_size"] = static_cast<Json::UInt64>(5ULL << 40);
  SetVolumeEntry(nas, "/volume1", fields);
  EXPECT_EQ(Volume::MaxFileSystemExpandSize("/volume1"), 5ULL << 40);
  // Stores the present facts, with the limit of 5 TiB. The 7 TiB written to the volume afterwards
  // must not show while these are there.
  ASSERT_EQ(ZELOVolFSCacheDump(), 0);
  fields["max_size"] = static_cast<Json::UInt64>(7ULL << 40);  // the cached facts keep 5 TiB
  SetVolumeEntry(nas, "/volume1", fields);
  EXPECT_EQ(Volume::MaxFileSystemExpandSize("/volume1"), 5ULL << 40);

  EXPECT_EQ(Volume::MaxFileSystemExpandSize("/volume9"), 17592181850112ULL);  // not a volume
  // The new device no longer matches the stored facts, which sends the question on to the
  // platform. When that fails too, the result is the same fixed figure as for an unknown path, and
  // the log names the device that was asked about.
  nas.Mutate([](Json::Value& w) { w["volumes"][1]["device"] = "/dev/other"; });  // no cached facts
  nas.FailEvery("ZELOFSGetExpansibleSizeLimit", QLIBC_ERR_IO);
  EXPECT_EQ(Volume::MaxFileSystemExpandSize("/volume2"), 17592181850112ULL);
  EXPECT_TRUE(nas.LogContains("Failed to get fs expansible limit size: [/dev/other]"));
}

TEST(VolumeSizeLimitTest, LargestNewFileSystemIsThePlatformsLimit) {
  SimNas nas;
  EXPECT_EQ(Volume::MaxFileSystemCreateSize(), 1ULL << 50);
  nas.FailEvery("ZELOFSGetFSSizeLimit", QLIBC_ERR_IO);
  // Failure gives 0 here, unlike the expand limit above with its fixed fallback, so a caller has
  // to tell 0 from a real limit.
  EXPECT_EQ(Volume::MaxFileSystemCreateSize(), 0u);
}

// ---- device sizes and online growth ----

TEST_F(VolumeListTest, DeviceSizeAndGrowthFollowTheDevice) {
  const std::string lv = pool.path + "/volume_1";
  const unsigned long long deviceSize = zelo::test::SpaceRecord(nas, lv)["size"].asUInt64();
  // The size is counted in whole 512-byte sectors, so an odd remainder is cut off: 1,300 bytes
  // would read as 1,024.
  EXPECT_EQ(Volume::DeviceSizeGet(lv), deviceSize / 512 * 512);
  EXPECT_EQ(Volume::DeviceSizeGet("/dev/" + pool.drives[0]), 4000787030016ULL);
  EXPECT_EQ(Volume::DeviceSizeGet("/dev/nothing"), 0u);
  EXPECT_TRUE(nas.LogContains("Failed to get [/dev/nothing] size. ret = -1"));
  EXPECT_EQ(Volume::IsFSExpansible(lv), 0u);  // the file system fills its device
  Json::Value grown;
  grown["size"] = static_cast<Json::UInt64>(deviceSize + (1ULL << 30));
  nas.SetSpace(lv, grown);
  // The result is the full size of the grown device, not the GiB gained, and 0 stands for no room.
  EXPECT_EQ(Volume::IsFSExpansible(lv), deviceSize + (1ULL << 30));

  EXPECT_TRUE(Volume::IsFSOnlineResize(lv.c_str()));
  EXPECT_FALSE(Volume::IsFSOnlineResize(nullptr));
  Json::Value ext3;
  ext3["fs"] = "ext3";
  SetVolumeEntry(nas, "/volume1", ext3);
  EXPECT_FALSE(Volume::IsFSOnlineResize(lv.c_str()));
}

TEST_F(VolumeListTest, OnlineReserveIsNeededOnlyByNarrowExtFileSystems) {
  const std::string lv = pool.path + "/volume_1";
  struct Case {
    const char* fs;
    bool wide;
    const char* kernel;
    bool ignored;  // no reserve needed
  };
  // The reserve can be ignored for btrfs, and for ext4 when it is 64-bit and the kernel is
  // 4.4.302. Taking away either condition, in rows three and four, brings the reserve back, and
  // ext3 needs it even with both.
  const Case cases[] = {{"btrfs", true, "4.4.302", true},
                        {"ext4", true, "4.4.302", true},
                        {"ext4", false, "4.4.302", false},
                        {"ext4", true, "3.2.29", false},
                        {"ext3", true, "4.4.302", false}};
  for (const Case& c : cases) {
    Json::Value fields;
    fields["fs"] = c.fs;
    fields["fs_64bit"] = c.wide;
    fields["resize_reserve"] = 4096;
    SetVolumeEntry(nas, "/volume1", fields);
    nas.Mutate([&](Json::Value& w) { w["unit"]["kernel"] = c.kernel; });
    // The 7 is a marker. Where no reserve is needed the call must leave it alone, so the size
    // means something just when ignore is false.
    unsigned long long reserved = 7;
    bool ignore = false;
    ASSERT_TRUE(Volume::GetFSOnlineReservedSize(lv.c_str(), reserved, &ignore)) << c.fs << c.kernel;
    EXPECT_EQ(ignore, c.ignored) << c.fs << " " << c.wide << " " << c.kernel;
    EXPECT_EQ(reserved, c.ignored ? 7u : 4096u) << c.fs << " " << c.wide << " " << c.kernel;
  }
  unsigned long long reserved = 0;
  EXPECT_FALSE(Volume::GetFSOnlineReservedSize(lv.c_str(), reserved, nullptr));
  EXPECT_TRUE(nas.LogContains("blIgnoreLimit is null. dev:[" + lv + "]"));
  bool ignore = false;
  // The last row left the volume as ext3, which needs a reserve, so the call does reach the
  // failing platform function. With btrfs it would not get that far.
  nas.FailEvery("ZELOFSReserveSpaceForOnlineResizeGet", QLIBC_ERR_IO);
  EXPECT_FALSE(Volume::GetFSOnlineReservedSize(lv.c_str(), reserved, &ignore));
  EXPECT_FALSE(ignore);
}

// ---- pool children, volumes in a state, suggestions ----

TEST_F(VolumeListTest, PoolChildEntryGivesSizeAndId) {
  StorageUtil util;
  Json::Value child;
  ASSERT_TRUE(Volume::DumpPoolChild("/volume1", util, child));
  const Json::Value fs = zelo::test::VolumeEntry(nas, "/volume1");
  EXPECT_EQ(child["size"]["total"], std::to_string(fs["size"].asUInt64()));
  EXPECT_EQ(child["size"]["used"], "0");
  EXPECT_EQ(child["id"], StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, "/volume1"));

  // An unknown volume is not an error here: the call succeeds with the fallback sizes.
  Json::Value unread;
  ASSERT_TRUE(Volume::DumpPoolChild("/volume9", util, unread));
  EXPECT_EQ(unread["size"]["total"], "1");
  EXPECT_EQ(unread["size"]["used"], "0");

  Json::Value sized;
  // This overload takes the size from the caller. The comparison with an object holding just total
  // shows that no used figure is added.
  ASSERT_TRUE(Volume::DumpPoolChild("/volume2", 4096UL, util, sized));
  EXPECT_EQ(sized["size"], Json::Value([] { Json::Value s; s["total"] = "4096"; return s; }()));
  EXPECT_EQ(sized["id"], StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, "/volume2"));
}

TEST(VolumeStateListTest, MaskSelectsVolumesByStatus) {
  Json::Value volumes(Json::arrayValue);
  for (auto [name, status] : {std::pair{"v1", "crashed"}, {"v2", "normal"}, {"v3", "degrade"}, {"v4", "read_only"}}) {
    Json::Value v;
    v["name"] = name;
    v["status"] = status;
    volumes.append(v);
  }
  // An entry that is no object must be passed over without upsetting the rest.
  volumes.append(Json::Value("not an object"));
  struct Case {
    unsigned int mask;
    const char* names;
    bool any;
  };
  // The rows show the bits: 1 picks crashed, 2 read_only and 4 degrade. So 5 = 1 + 4 gives v1 and
  // v3, and 7 adds v4. Names come in list order, joined by an ampersand, and "normal" is picked by
  // none of these masks.
  for (const Case& c : {Case{5, "v1&v3", true}, Case{0, "", false}, Case{2, "v4", true}, Case{1, "v1", true},
                        Case{7, "v1&v3&v4", true}}) {
    // The old text must be replaced even when nothing matches, as the row with mask 0 checks.
    std::string names = "stale";
    EXPECT_EQ(Volume::FailVolumeListGet(c.mask, volumes, names), c.any) << c.mask;
    EXPECT_EQ(names, c.names) << c.mask;
  }
}

TEST(SuggestionIndexTest, FirstSuggestionWithTheKeyWins) {
  Json::Value suggestions(Json::arrayValue);
  for (const char* key : {"a", "b", "b"}) {
    Json::Value s;
    s["str"] = key;
    suggestions.append(s);
  }
  int index = -1;
  EXPECT_TRUE(Volume::FindSugIndexByKey(suggestions, "b", index));
  EXPECT_EQ(index, 1);
  // Without a match the index keeps its old value, so the return value has to be checked before
  // the index is used.
  index = 9;
  EXPECT_FALSE(Volume::FindSugIndexByKey(suggestions, "c", index));
  EXPECT_EQ(index, 9);
}

// ---- what lives on a volume ----

TEST_F(VolumeListTest, ResourcesAreTheVolumesSharesAndPackages) {
  nas.Mutate([](Json::Value& w) {
    // /volume2's share stands between the two of /volume1, so the result shows both the filtering
    // by volume and that the order is kept.
    for (auto [name, volume] : {std::pair{"Public", "/volume1"}, {"Other", "/volume2"}, {"Media", "/volume1"}}) {
      Json::Value share;
      share["name"] = name;
      share["path"] = std::string("/share/") + name;
      share["volume"] = volume;
      w["shares"].append(share);
    }
    Json::Value package;
    package["id"] = "PhotoStation";
    package["name"] = "Photo Station";
    package["volume"] = "/volume1";
    w["packages"].append(package);
  });
  Json::Value unused, shares(Json::arrayValue), packages(Json::arrayValue);
  ASSERT_TRUE(Volume::DumpResources("/volume1", unused, shares, packages));
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0]["name"], "Public");
  EXPECT_EQ(shares[1]["name"], "Media");
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0]["name"], "Photo Station");

  // One array serves as both outputs, since the call fails on listing the shares and its contents
  // are not looked at.
  Json::Value none(Json::arrayValue);
  EXPECT_FALSE(Volume::DumpResources("/volume9", unused, none, none));
  EXPECT_TRUE(nas.LogContains("Failed to enum shares on '/volume9'"));
}

TEST(UsedBlocksTest, CountsTheBlocksOfEveryMatch) {
  SimNas nas;
  nas.WriteFile("/volume1/@db/a", std::string(10000, 'x'));
  nas.WriteFile("/volume1/@db/b", std::string(5000, 'y'));
  // The marker of 99 shows that the count is set and not added to.
  unsigned long long blocks = 99;
  Volume::GetUsedBlockNum("/volume1/@db/*", &blocks);
  // 15,000 / 512 is 29 in whole numbers. This is a lower bound, because files take up whole
  // blocks: with 4 KiB blocks they would use 24 + 16 = 40 units.
  EXPECT_GE(blocks, (10000u + 5000u) / 512);
  // A pattern without a match must set the count back to 0, not leave the figure from the call
  // before.
  Volume::GetUsedBlockNum("/volume1/@none/*", &blocks);
  EXPECT_EQ(blocks, 0u);
}

}  // namespace
