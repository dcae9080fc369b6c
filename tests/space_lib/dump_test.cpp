// Space::DumpSpace, the space object of every listing, and its text helpers, against the
// simulated NAS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "pool_lib/pool_lib.h"
#include "space_lib/space_lib.h"
#include "space_lib/dump_fixture.h"
#include "space_status/listing_scope.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/sim.h"
#include "zelo/sim_states.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// The object of the space at path as the listing of mask dumps it; volumeForm as "dumpVol".
// The status mapping cache's window is let pass first, so the status follows the world now.
Json::Value DumpOf(unsigned int mask, const std::string& path, bool volumeForm) {
  // Tests that call DumpSpace on a Space of their own skip this wait. Where such a test changes
  // the status first, as the TRIM ones do, it has to sleep 7 itself or it may read the earlier
  // status.
  zelo::Sleep(7);
  return zelo::test::DumpOf(mask, path, volumeForm);
}

// Keys every object has, whatever the space and the form.
const std::vector<std::string> kAlways = {
    "num_id", "uuid", "pool_path", "device_type", "drive_type", "container", "disks", "cache_disks", "can_do",
    "vspace_can_do", "progress", "space_status", "summary_status", "status", "is_actioning", "suggestions",
    "disk_failure_number", "limited_disk_number", "cacheStatus", "can_assemble", "show_assemble_btn",
    "missing_drives", "scrubbingStatus", "is_scheduled", "is_backgroundbuilding", "last_done_time",
    "next_schedule_time", "data_scrubbing", "epochvault"};
// Keys of the pool form only.
const std::vector<std::string> kPoolForm = {"raids",           "minimal_disk_size", "minimal_spare_size",
                                            "maximal_disk_size", "spares"};

// One row of the key table. The kind doubles as the lookup key into the test's map of masks and
// paths, so a new row needs an entry of the same name there; at() throws on an unknown one.
struct KindCase {
  const char* kind;
  bool volumeForm;
  std::vector<std::string> present;  // besides kAlways (and kPoolForm in the pool form)
  std::vector<std::string> absent;
  const char* raidType;  // "" when the key is absent
};

// Which keys each kind of space carries.
TEST(SpaceDumpKeys, EachKindCarriesItsKeys) {
  SimNas nas;
  BuiltSpace hybrid = nas.AddHybridPool(3, 1);
  BuiltSpace raid = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  const std::string lun = nas.AddIscsiLun(raid);
  BuiltSpace cache = nas.AddSsdCache(2);
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  // Masks and paths go together: the mask picks the sort of space to walk, the path one space of
  // that sort. Volumes are addressed by their device path below the pool, such as /volume_1 under
  // it, and not by the mount path /volume1.
  const std::map<std::string, std::pair<unsigned int, std::string>> where = {
      {"hybrid pool", {SPACE_REF_STORAGE_POOL, hybrid.path}},
      {"raid pool", {SPACE_REF_STORAGE_POOL, raid.path}},
      {"volume", {SPACE_REF_VOLUME, hybrid.path + "/volume_1"}},
      {"lun", {SPACE_REF_ISCSI, lun}},
      {"ssd cache", {SPACE_REF_SSD_CACHE, cache.path}},
      {"unused raid", {SPACE_REF_UNUSED, unused.path}},
  };
  // The pool-form keys are demanded from each row whose volumeForm is false, so these rows need
  // not repeat them. For the volume-form rows only the names in the absent list are checked, so a
  // further key that must stay out has to be added there.
  const std::vector<KindCase> cases = {
      {"hybrid pool", false, {"id", "desc", "space_path", "compatibility"}, {"deploy_path", "vol_desc", "ssd_trim"}, "multiple"},
      {"raid pool", false, {"id", "desc", "space_path", "compatibility"}, {"deploy_path", "vol_desc", "ssd_trim"}, "multiple"},
      {"volume", true, {"id", "vol_desc", "ssd_trim"}, {"space_path", "deploy_path", "desc", "raids", "spares", "compatibility"}, "multiple"},
      {"lun", true, {"id", "vol_desc"}, {"space_path", "deploy_path", "ssd_trim", "raids", "compatibility"}, "multiple"},
      {"ssd cache", false, {"id", "space_path", "compatibility"}, {"raidType", "desc", "deploy_path", "ssd_trim"}, ""},
      {"unused raid", false, {"id", "space_path", "compatibility"}, {"deploy_path", "vol_desc", "ssd_trim"}, "single"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto& [mask, path] = where.at(c.kind);
    const Json::Value out = DumpOf(mask, path, c.volumeForm);
    std::vector<std::string> present = kAlways;
    present.insert(present.end(), c.present.begin(), c.present.end());
    if (!c.volumeForm) present.insert(present.end(), kPoolForm.begin(), kPoolForm.end());
    // EXPECT with the key as its message, rather than ASSERT, lets one run report every wrong key
    // of every kind.
    for (const std::string& key : present) EXPECT_TRUE(out.isMember(key)) << key;
    for (const std::string& key : c.absent) EXPECT_FALSE(out.isMember(key)) << key;
    EXPECT_FALSE(out.isMember("dumpVol"));
    // An absent raidType is read as "" so that it can be compared with the table. A present but
    // blank one would pass here too, which is why the SSD cache row also lists the key as absent.
    EXPECT_EQ(out.isMember("raidType") ? out["raidType"].asString() : "", c.raidType);
    // The same word is published in three places, and readers may use whichever they like, so a
    // change to one has to reach the other two.
    EXPECT_EQ(out["status"], out["summary_status"]);
    EXPECT_EQ(out["status"], out["space_status"]["summary_status"]);
    EXPECT_NE(out["status"], "bug") << "every kind, in its form, has a status source";
  }
}

TEST(SpaceDumpIdentity, IdsAndPathsNameTheSpaceAndWhatItBelongsTo) {
  SimNas nas;
  nas.Mutate([](Json::Value& w) { w["support"]["support_write_cache"] = true; });
  BuiltSpace pool = nas.AddHybridPool(3, 1);
  BuiltSpace cache = nas.AddSsdCache(2);
  // The cache is attached by mount path, /volume1, while its dump names the volume by id,
  // volume_1. The pool_path check further down proves that translation.
  nas.AttachSsdCache(cache, "/volume1", 0);
  const Json::Value poolDump = DumpOf(SPACE_REF_STORAGE_POOL, pool.path, false);
  const std::string poolId = poolDump["id"].asString();
  EXPECT_EQ(poolId.rfind("reuse_", 0), 0U) << poolId;
  // The number is the id without its prefix: substr(6) skips the six characters of "reuse_", so
  // "reuse_1" gives 1. The comparison is with an integer, so num_id must not turn into a string.
  EXPECT_EQ(poolDump["num_id"], std::stoi(poolId.substr(6)));
  EXPECT_EQ(poolDump["uuid"], zelo::test::SpaceRecord(nas, pool.path)["uuid"]);

  const Json::Value volume = DumpOf(SPACE_REF_VOLUME, pool.path + "/volume_1", true);
  EXPECT_EQ(volume["id"], "volume_1");
  EXPECT_EQ(volume["num_id"], 1);
  EXPECT_EQ(volume["pool_path"], poolId) << "a pool's child names its pool";

  const Json::Value ssd = DumpOf(SPACE_REF_SSD_CACHE, cache.path, false);
  EXPECT_EQ(ssd["id"], "ssd_cache");
  // A cache has no number in its id, so num_id is 0. The scrubbing keys below are still present,
  // at their blank values, since every kind of space carries them.
  EXPECT_EQ(ssd["num_id"], 0);
  EXPECT_EQ(ssd["pool_path"], "volume_1") << "a cache names the volume it serves";
  EXPECT_EQ(ssd["scrubbingStatus"], "");
  EXPECT_EQ(ssd["last_done_time"], 0);
  EXPECT_FALSE(ssd["is_scheduled"].asBool());
}

TEST(SpaceDumpIdentity, ACacheWhoseConfigurationCannotBeReadNamesNoVolumeAndSaysWhy) {
  SimNas nas;
  nas.Mutate([](Json::Value& w) { w["support"]["support_write_cache"] = true; });
  nas.AddHybridPool(3, 1);
  BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, "/volume1", 0);
  // With the configuration unreadable, the volume the cache serves is unknown. The dump still
  // returns an object, with a blank pool_path, and the reason is found only in the log.
  nas.FailEvery("ZELOFlashCacheConfigGet", 0x0500);
  EXPECT_EQ(DumpOf(SPACE_REF_SSD_CACHE, cache.path, false)["pool_path"], "");
  EXPECT_TRUE(nas.LogContains("Fail to get SSD cache config"));
}

TEST(SpaceDumpForm, OnlyTheBooleanTrueAsksForTheVolumeFormAndTheFlagIsGone) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 1);
  Space space(SPACE_REF_STORAGE_POOL);
  space.GoBegin(SPACE_REF_STORAGE_POOL);
  ASSERT_TRUE(space.GoCur());
  // The text "true", the number 1 and a real false must all give the pool form. Testing the flag
  // with asBool() alone would not do: JsonCpp converts 1 to true and throws on a string, so the
  // type has to be checked as well.
  for (const Json::Value& flag : {Json::Value("true"), Json::Value(1), Json::Value(false)}) {
    Json::Value out(Json::objectValue);
    out["dumpVol"] = flag;
    EXPECT_TRUE(space.DumpSpace(space.GetCurrent(), out));
    EXPECT_TRUE(out.isMember("raids")) << flag.toStyledString() << " counts as the pool form";
    EXPECT_FALSE(out.isMember("dumpVol"));
  }
  Json::Value untouched(Json::objectValue);
  untouched["dumpVol"] = true;
  // The flag is taken out of the object during a dump, so finding it still there shows that the
  // null record was refused before the object was touched.
  EXPECT_FALSE(space.DumpSpace(nullptr, untouched));
  EXPECT_TRUE(untouched.isMember("dumpVol")) << "a null record leaves the object as it was";
}

TEST(SpaceDumpSizes, ActingAndMiBDumpsLeaveOutWhatTheyCannotOrNeedNotAsk) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  const Json::Value idle = DumpOf(SPACE_REF_STORAGE_POOL, pool.path, false);
  // Sizes are byte counts written as decimal strings, not JSON numbers. A reader has to parse them
  // as 64-bit values, as 4000787030016 is far beyond 32 bits.
  EXPECT_EQ(idle["minimal_disk_size"], "4000787030016");
  EXPECT_EQ(idle["maximal_disk_size"], "4000787030016");

  ASSERT_TRUE(zelo::sim::BeginBuild(pool.path));
  const Json::Value acting = DumpOf(SPACE_REF_STORAGE_POOL, pool.path, false);
  // During a build both keys stay in the object but read "0". A reader can't tell this from a
  // failed query, which leaves the same "0", so zero means unknown here and not a drive of no
  // size.
  EXPECT_EQ(acting["minimal_disk_size"], "0");
  EXPECT_EQ(acting["maximal_disk_size"], "0");

  Space space(SPACE_REF_STORAGE_POOL);
  // The MiB switch belongs to this Space object and is set before the dump. It drops the three
  // size keys and the spares altogether, where the acting pool above kept its size keys at "0";
  // the raids remain.
  space.SetDumpByMIB();
  space.GoBegin(SPACE_REF_STORAGE_POOL);
  Json::Value mib(Json::objectValue);
  ASSERT_TRUE(space.DumpSpace(space.GetCurrent(), mib));
  EXPECT_TRUE(mib.isMember("raids"));
  for (const char* key : {"minimal_disk_size", "minimal_spare_size", "maximal_disk_size", "spares"})
    EXPECT_FALSE(mib.isMember(key)) << key;
}

// A TRIM run shows in what the listing says of the space, but the Space's own record stays as
// the platform gave it for the operations that follow.
TEST(SpaceDumpTrim, RunningTrimIsJudgedOnACopyOfTheRecord) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 1);
  // The TRIM marker is named after the last part of the pool's path, so /dev/vg1 gives vg1.
  const std::string name = pool.path.substr(pool.path.rfind('/') + 1);
  Space space(SPACE_REF_STORAGE_POOL);
  space.GoBegin(SPACE_REF_STORAGE_POOL);
  // The pointer is taken before the marker file exists, and the Space is not walked again. What
  // the dump says of the TRIM run therefore has to be found out during the dump, not read from
  // this record.
  _space_info_* record = space.GetCurrent();
  nas.WriteFile("/run/space/ssd_trimming/" + name, "");
  zelo::Sleep(7);
  Json::Value during(Json::objectValue);
  ASSERT_TRUE(space.DumpSpace(record, during));
  EXPECT_EQ(during["space_status"]["detail"], "background") << "the status sees the TRIM run";
  // If the dump wrote the run into the record itself, these three fields would change, and
  // IsActing() on the same Space would report a busy pool to whatever runs next. The dump has to
  // work on its own copy.
  EXPECT_EQ(record->state, SPACE_STATE_IDLE);
  EXPECT_EQ(record->building_task, SPACE_TASK_NONE);
  EXPECT_EQ(record->status.build_type, static_cast<unsigned int>(SPACE_BUILD_IDLE));
  EXPECT_FALSE(space.IsActing()) << "later operations see the record the platform gave";
}

TEST(SpaceDumpMissingMembers, AnEntryOfARunningPoolOffersNoAssembly) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  const Json::Value unknown = DumpOf(SPACE_REF_STORAGE_POOL, pool.path, false);
  EXPECT_FALSE(unknown["can_assemble"].asBool());
  EXPECT_FALSE(unknown["show_assemble_btn"].asBool());
  // The key holds an empty array and not null, which JsonCpp treats as different values, so a
  // reader can loop over it without a check.
  EXPECT_EQ(unknown["missing_drives"], Json::Value(Json::arrayValue)) << "the table has no entry yet";

  // The first update enters the whole pool into the table, the second one sees it without the
  // pulled drive. Both are needed to have an entry that has gone through a loss.
  ZELO::QMX::STORAGE_MANAGER::MissingSpace::DoUpdateAll();
  nas.PullDrive(pool.drives[1]);
  ZELO::QMX::STORAGE_MANAGER::MissingSpace::DoUpdateAll();
  // This proves that the entry exists. Without it the false flags below could come from an empty
  // table, as in the first dump, and would say nothing about a running pool.
  ASSERT_TRUE(ZELO::QMX::STORAGE_MANAGER::MissingSpace(pool.uuid).IsValid());
  const Json::Value degraded = DumpOf(SPACE_REF_STORAGE_POOL, pool.path, false);
  EXPECT_FALSE(degraded["can_assemble"].asBool()) << "a running pool is not assembled again";
  EXPECT_FALSE(degraded["show_assemble_btn"].asBool());
  EXPECT_EQ(degraded["missing_drives"], Json::Value(Json::arrayValue)) << "the pool no longer counts on the drive";
  EXPECT_EQ(degraded["disk_failure_number"], 1);
  EXPECT_EQ(degraded["space_status"]["detail"], "degrade");
}

TEST(SpaceDumpFailures, FailedQueriesKeepTheirStartValuesAndTheDumpGoesOn) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  // All six queries fail together and on every call, so one dump has to get past each failure in
  // turn. A failure that ended the dump early would leave out keys or log lines checked below.
  for (const char* call : {"ZELOVSpaceLayerNumGet", "ZELOSpaceMaxDiskSizeGet", "ZELOSpaceMinDiskSizeGet",
                           "ZELOSpaceDataScrubbingStatusGet", "ZELOSpaceDataScrubbingGetSectionValue", "ZELOSpaceMetaEnum"})
    nas.FailEvery(call, 0x0500);
  const Json::Value out = DumpOf(SPACE_REF_STORAGE_POOL, pool.path, false);
  EXPECT_FALSE(out["epochvault"].asBool());
  EXPECT_EQ(out["minimal_disk_size"], "0");
  EXPECT_EQ(out["maximal_disk_size"], "0");
  EXPECT_EQ(out["scrubbingStatus"], "");
  EXPECT_EQ(out["last_done_time"], 0);
  // Unlike the values above, the id has no start value: the key is missing altogether. Code that
  // reads a dump has to allow for that.
  EXPECT_FALSE(out.isMember("id")) << "no metadata query answered";
  // The bracket is left open on purpose in the expected text, so the match covers the error code
  // and leaves what the log prints after it free.
  EXPECT_TRUE(nas.LogContains("Fail to get vspace layer number. [0x0500"));
  EXPECT_TRUE(nas.LogContains("Failed to get maximal disk size of space [" + pool.path + "]"));
  EXPECT_TRUE(nas.LogContains("Scrubbing:Failed to get value of key 'schedulenextstarttime' of section 'ScrubbingGeneral'"));
  EXPECT_TRUE(nas.LogContains("Get space meta data error: [0x0500"));
}

TEST(SpaceDumpText, HelpersRenderTheSpaceModelAsUiWords) {
  // The disks form a linked list through their last field. The spare is declared first because
  // member points to it: member heads a list of a normal disk and a spare, while lone is a list of
  // one normal disk.
  _tag_raid_disk_ spare{"/dev/sdc5", RAID_DISK_SPARE, 2, nullptr};
  _tag_raid_disk_ member{"/dev/sdb5", RAID_DISK_NORMAL, 1, &spare};
  _tag_raid_disk_ lone{"/dev/sdd5", RAID_DISK_NORMAL, 0, nullptr};
  // The level alone does not settle the word. RAID 1 designed for one disk is "basic" and for two
  // "raid_1"; RAID 5 gains "+spare" only when the member list holds a spare. The unknown level 128
  // gives no text, and a null member list is allowed.
  struct {
    _tag_raid_type_ level;
    int designed;
    _tag_raid_disk_* members;
    const char* text;
  } const levels[] = {
      {RAID_TYPE_1, 1, nullptr, "basic"},       {RAID_TYPE_1, 2, nullptr, "raid_1"},
      {RAID_TYPE_5, 3, &member, "raid_5+spare"}, {RAID_TYPE_5, 3, &lone, "raid_5"},
      {RAID_TYPE_K6, 5, nullptr, "raid_k6"},
      {static_cast<_tag_raid_type_>(128), 2, nullptr, ""},
  };
  SimNas nas;
  Space space;
  for (const auto& c : levels) {
    _tag_raid_info_ raid{};
    raid.level = c.level;
    raid.designed_disk_count = c.designed;
    raid.members = c.members;
    EXPECT_EQ(space.ToJsonRAIDLevel(&raid), c.text) << c.level << "/" << c.designed;
  }
  EXPECT_EQ(space.ToJsonRAIDLevel(nullptr), "");
  // A total of zero would mean a division by zero, so it is answered with "-1". Otherwise the
  // share is given in percent with two decimals: 1 of 3 is 33.33.
  EXPECT_EQ(Space::ToJsonPercent(5, 0), "-1");
  EXPECT_EQ(Space::ToJsonPercent(1, 3), "33.33");
  StorageUtil util;
  // The unit word comes from the same text lookup the helper is given, so the expectations hold
  // whatever word the simulated unit has for it.
  const std::string gb = util.GetString().Text("size_gb", "");
  // 3 shifted left by 29 is 1610612736 bytes, or 1.5 GiB, and the fraction is cut, not rounded.
  // The string overload below gets the same number as text and has to agree.
  EXPECT_EQ(Space::GetUnallocSize(3ULL << 29, util), "1 " + gb) << "one and a half GiB is one whole GiB";
  EXPECT_EQ(Space::GetUnallocSize(std::string("1610612736"), util), "1 " + gb);
  // Text that is no plain 64-bit number counts as zero bytes. The minus sign needs its own care,
  // since strtoull accepts "-5" and wraps it to nearly 2 to the 64th, which would show as a huge
  // size.
  for (const char* bad : {"", "-5", "12x", "99999999999999999999999"})
    EXPECT_EQ(Space::GetUnallocSize(std::string(bad), util), "0 " + gb) << bad;
  // Values without a mode of their own do not all end alike: -1 has the word "unknown", while 6
  // gives no text. A new mode must keep the two apart.
  EXPECT_EQ(Space::ToJsonCacheMode(static_cast<FlashCacheWriteType>(-1)), "unknown");
  EXPECT_EQ(Space::ToJsonCacheMode(static_cast<FlashCacheWriteType>(5)), "crash");
  EXPECT_EQ(Space::ToJsonCacheMode(static_cast<FlashCacheWriteType>(6)), "");
  EXPECT_EQ(Space::RAIDStatusToString(static_cast<_tag_raid_disk_state_>(3)), "none");
}

// The platform's size estimates one dump of the pool at path asks for.
int SizeEstimatesOfPoolDump(const SimNas& nas, const std::string& path) {
  // The call list keeps what earlier dumps traced, so only the entries past this index belong to
  // the dump being measured.
  const size_t before = nas.Calls().size();
  // Tracing is on for this one dump only. It has to be switched on before the dump and off again
  // after it, so that the other calls of the test are not traced.
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  (void)DumpOf(SPACE_REF_STORAGE_POOL, path, false);
  unsetenv("ZELO_PLATFORM_TRACE");
  const std::vector<Json::Value> calls = nas.Calls();
  int estimates = 0;
  for (size_t i = before; i < calls.size(); ++i) estimates += calls[i]["call"] == "ZELOSpaceSizeEstimate" ? 1 : 0;
  return estimates;
}

// A pool is judged once per dump however many volumes it holds (the abilities' check of every
// child reuses it), and never beyond the dump: a volume listed after its pool lost a member
// shows the loss.
TEST(SpaceDumpCost, APoolIsJudgedOncePerDumpWhateverItsVolumes) {
  SimNas nas;
  zelo::test::PoolSpec one;
  one.volumes = 1;
  zelo::test::PoolSpec six = one;
  six.volumes = 6;
  const BuiltSpace small = nas.AddPool(one);
  const BuiltSpace large = nas.AddPool(six);
  const int smallEstimates = SizeEstimatesOfPoolDump(nas, small.path);
  // Two counts of zero would also be equal, for instance if nothing was traced. This check gives
  // the comparison below its meaning.
  EXPECT_GT(smallEstimates, 0);
  EXPECT_EQ(SizeEstimatesOfPoolDump(nas, large.path), smallEstimates);

  const std::string volumePath = small.path + "/volume_1";
  const Json::Value whole = DumpOf(SPACE_REF_VOLUME, volumePath, true);
  nas.FailMembers(small.path, 1);
  // DumpOf has let the status cache's window pass again, so an unchanged status here could only
  // come from a judgement of the pool kept after the first dump.
  const Json::Value degraded = DumpOf(SPACE_REF_VOLUME, volumePath, true);
  EXPECT_NE(degraded["summary_status"], whole["summary_status"]) << degraded.toStyledString();
}

// Every space's object of the unit and the pools with their children, as the web API lists
// them in one listing; the objects by space path.
std::map<std::string, Json::Value> ListTheUnit() {
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  // Everything learned about the unit is shared while this object lives. It has to span both the
  // walk and DumpPools, and it ends with the function, so the next listing starts afresh.
  const ZELO::QMX::STORAGE_MANAGER::SpaceStatus::ListingScope listing;
  std::map<std::string, Json::Value> objects;
  for (space.GoBegin(SPACE_REF_ALL); space.GoCur(); space.GoNext()) {
    const _space_info_* current = space.GetCurrent();
    Json::Value entry(Json::objectValue);
    // A pool's own path equals its pool path, while a child lies below it, as /dev/vg1/volume_1
    // does below /dev/vg1; children get the volume form. The comparison yields a real boolean,
    // which the flag has to be.
    entry["dumpVol"] = std::string(current->space_path) != current->pool_path;
    if (space.DumpSpace(current, entry)) objects[current->space_path] = entry;
  }
  space.GoEnd();
  Json::Value pools(Json::arrayValue);
  // The pools are dumped for the platform calls this costs and are not returned. The walk is
  // closed with GoEnd() first, since DumpPools gets the same Space.
  EXPECT_TRUE(ZELO::QMX::STORAGE_MANAGER::Pool().DumpPools(space, pools));
  return objects;
}

struct ListingCalls {
  long enumerations = 0;
  long fileSystemAdvice = 0;
};

// The platform's answers that enumerate the whole unit: its spaces, its build records, its
// partitions. (A pool's children come from the filter by their pool path: what the pool holds.)
long WholeUnitEnumerations() {
  long count = 0;
  for (const char* call : {"ZELOSpaceInfoEnum", "ZELOSpaceBuildFileGet", "PartitionPathEnum"})
    count += zelo::sim::CallCount(call);
  return count;
}

ListingCalls CallsOfListing() {
  const long enumerations = WholeUnitEnumerations();
  const long advice = zelo::sim::CallCount("ZELOVolumeIsSuggestFsckWithReason");
  (void)ListTheUnit();
  // The simulator's counters keep running from one listing to the next, so the cost of this
  // listing is the difference to the values read before it.
  return {WholeUnitEnumerations() - enumerations, zelo::sim::CallCount("ZELOVolumeIsSuggestFsckWithReason") - advice};
}

// One listing enumerates the unit as often with four pools as with one, and judges each
// volume as often whatever the number of pools around it; what it learned ends with it: the
// next listing shows a file-system error that came after the first.
TEST(SpaceDumpCost, AListingEnumeratesTheUnitOnceAndJudgesEachVolumeOnce) {
  SimNas nas;
  zelo::test::PoolSpec spec;
  spec.volumes = 2;
  const BuiltSpace first = nas.AddPool(spec);
  const ListingCalls one = CallsOfListing();
  for (int i = 0; i < 3; ++i) (void)nas.AddPool(spec);
  const ListingCalls four = CallsOfListing();
  EXPECT_EQ(four.enumerations, one.enumerations);
  EXPECT_GT(one.fileSystemAdvice, 0);
  // Four pools of two volumes are eight volumes against two, so the advice calls may grow fourfold
  // and no more. Judging a volume again for each pool around it would exceed that.
  EXPECT_EQ(four.fileSystemAdvice, 4 * one.fileSystemAdvice);

  const auto adviceKeys = [&] {
    std::set<std::string> keys;
    // Each call of the lambda makes a complete new listing. The entry is copied out because the
    // returned map is gone at the end of this statement.
    const Json::Value pool = ListTheUnit()[first.path];
    for (const Json::Value& advice : pool["suggestions"]) keys.insert(advice["str"].asString());
    return keys;
  };
  EXPECT_EQ(adviceKeys().count("volume_fs_error_fsck"), 0u);
  ASSERT_TRUE(zelo::sim::RecordFsError(first.volumes[0]));
  // No time passes between the two listings, so the new advice can appear only because the first
  // listing's knowledge was dropped, not because a cache ran out.
  EXPECT_EQ(adviceKeys().count("volume_fs_error_fsck"), 1u) << "the next listing judges the volume anew";

  // A volume whose pool runs a TRIM is judged from what it shows, not from the pool's judgement.
  nas.WriteFile("/run/space/ssd_trimming/" + first.path.substr(first.path.rfind('/') + 1), "");
  // ListTheUnit does not wait by itself as DumpOf does, so the status cache's window has to pass
  // here before the marker can show.
  zelo::Sleep(7);
  EXPECT_EQ(ListTheUnit()[first.path + "/volume_1"]["space_status"]["detail"], "ssd_trimming");
}

}  // namespace
