// Stand-in rules behind the growth of a pool's child, of a file system, and the conversion of
// a single-volume hybrid-RAID space: what each call refuses, and what the conversion makes of
// a space that already lists its volume as a separate record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/space_raid.h"
#include "zelo/storage_core.h"
#include "zelo/volume.h"

using zelo::test::BuiltSpace;
using zelo::test::kGiB;
using zelo::test::SimNas;
using zelo::test::SpaceRecord;

namespace {

using SpaceHolder = zelo::test::SpaceInfoHolder;

SpaceHolder Record(const std::string& path) { return zelo::test::PlatformSpace(path); }

// The size is the child's new total in MiB, not the amount to add, and 0 asks for all the room the
// pool has. The other fields stay zero.
int ExpandTo(const _space_info_* space, unsigned long long mib) {
  _space_add_disk_input_ input{};
  input.space = space;
  input.new_size_mib = mib;
  return ZELOSpaceExpand(&input);
}

TEST(PoolChildGrowth, RefusesAPoolAShrinkAndMoreThanTheRoom) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  // One GiB of room is 1024 MiB, the figure that the cases below step over and the last call meets
  // exactly.
  zelo::test::AddPoolRoom(nas, pool.path, kGiB);
  SpaceHolder poolRecord = Record(pool.path);
  SpaceHolder child = Record(pool.path + "/volume_1");
  const unsigned long long mib = child->size >> 20;
  // In order: a pool instead of a child, a child one MiB smaller than it is, and a child 2048 MiB
  // larger where only 1024 are free.
  struct Case {
    const _space_info_* space;
    unsigned long long mib;
    int error;
  } cases[] = {
      {poolRecord.get(), 0, QLIBC_ERR_BAD_PARAMETERS},
      {child.get(), mib - 1, QLIBC_ERR_BAD_PARAMETERS},
      {child.get(), mib + 2048, 0x2900},
  };
  // The refusals run before the growth that succeeds. That one uses up the room, and mib, read
  // once above, would no longer be the child's size.
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandTo(c.space, c.mib), -1);
    EXPECT_EQ(QLIBCErrGet(), c.error);
  }
  EXPECT_EQ(ExpandTo(child.get(), mib + 1024), 0) << "exactly the room is allowed";
}

TEST(PoolChildGrowth, RefusesAVolumeBeyondItsFileSystemsLargestSize) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  // The room is far larger than the limit set below, so a refusal can only come from the file
  // system's largest size and not from a lack of room.
  zelo::test::AddPoolRoom(nas, pool.path, 4 * kGiB);
  const std::string lv = pool.path + "/volume_1";
  const unsigned long long size = SpaceRecord(nas, lv)["size"].asUInt64();
  const unsigned long long mib = size >> 20;
  Json::Value limit;
  // The limit is 1024 MiB above the present size, shifted back from MiB to bytes.
  limit["max_size"] = static_cast<Json::UInt64>((mib + 1024) << 20);
  zelo::test::SetVolumeEntry(nas, "/volume1", limit);
  SpaceHolder child = Record(lv);
  // Asking for all the room would add 4096 MiB against a limit of 1024, and it is refused, not cut
  // down to the limit. The 0 is written as 0ULL because both values in the braces must have the
  // same type.
  for (unsigned long long wanted : {mib + 1025, 0ULL}) {  // past the largest size; all the room
    EXPECT_EQ(ExpandTo(child.get(), wanted), -1) << wanted;
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS) << wanted;
    EXPECT_EQ(SpaceRecord(nas, lv)["size"].asUInt64(), size) << wanted;
  }
  EXPECT_EQ(ExpandTo(child.get(), mib + 1024), 0) << "exactly the largest size is allowed";
  EXPECT_EQ(SpaceRecord(nas, lv)["size"].asUInt64(), (mib + 1024) << 20);
}

TEST(FileSystemLimits, FileSystemGrowsToItsDeviceButNeverBeyondItsLargestSize) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  const std::string lv = pool.path + "/volume_1";
  const unsigned long long fs = zelo::test::VolumeEntry(nas, "/volume1")["size"].asUInt64();
  Json::Value grown;
  // Only the device's record grows. The file system keeps its size, which leaves 2 GiB for it to
  // grow into.
  grown["size"] = static_cast<Json::UInt64>(fs + 2 * kGiB);
  nas.SetSpace(lv, grown);
  Json::Value limit;
  // The limit lies halfway between the file system's size and its device's, so growing is possible
  // in principle but filling the device is not.
  limit["max_size"] = static_cast<Json::UInt64>(fs + kGiB);
  // Only the keys given are changed: the entry's size still reads as before further down.
  zelo::test::SetVolumeEntry(nas, "/volume1", limit);
  SpaceHolder volume = Record(lv);
  // 0 means that it can grow and -1 that it can't. Here the file system is below both its device's
  // size and its own limit.
  EXPECT_EQ(ZELOVolExpansible(lv.c_str()), 0) << "below its largest size it can grow";
  // Expansion goes for the whole device, fs + 2 GiB, and the limit is fs + 1 GiB. It refuses and
  // leaves the size alone instead of stopping at the limit.
  EXPECT_EQ(ZELOVolumeExpand(volume.get()), -1) << "its device is larger than the file system may be";
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_EQ(zelo::test::VolumeEntry(nas, "/volume1")["size"].asUInt64(), fs);

  // Now the limit equals the device's size, which is allowed, so the same call goes through.
  limit["max_size"] = static_cast<Json::UInt64>(fs + 2 * kGiB);
  zelo::test::SetVolumeEntry(nas, "/volume1", limit);
  ASSERT_EQ(ZELOVolumeExpand(volume.get()), 0);
  EXPECT_EQ(zelo::test::VolumeEntry(nas, "/volume1")["size"].asUInt64(), fs + 2 * kGiB);
  EXPECT_EQ(ZELOVolExpansible(lv.c_str()), -1) << "it fills its device";
}

TEST(FileSystemLimits, DefaultLargestSizeFollowsTheFileSystemAndTheWorldOverridesIt) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  const std::string lv = pool.path + "/volume_1";
  unsigned long long size = 0;
  ASSERT_EQ(ZELOVolMaxSizeGet(lv.c_str(), &size, 0), 0);
  // 1024 << 40 bytes is 1 PiB, the default for the file system that the pool is built with; ext4
  // below gets 16 TiB.
  EXPECT_EQ(size, 1024ULL << 40);
  Json::Value ext4;
  ext4["fs"] = "ext4";
  zelo::test::SetVolumeEntry(nas, "/volume1", ext4);
  ASSERT_EQ(ZELOVolMaxSizeGet(lv.c_str(), &size, 0), 0);
  EXPECT_EQ(size, 16ULL << 40);
  EXPECT_EQ(ZELOVolMaxSizeGet("/dev/vg9/volume_9", &size, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  // The limit is not the reason here: with no free space on the device there is nothing to grow
  // into, however high the limit is.
  EXPECT_EQ(ZELOVolExpansible(lv.c_str()), -1) << "the file system fills its device";
}

TEST(FileSystemCache, DumpWritesEachVolumesFactsAsTheWorldHasThemThen) {
  SimNas nas;
  // Two volumes so that the entries differ: the first gets a larger device, the second another
  // file system.
  BuiltSpace pool = nas.AddHybridPool(3, 2);
  const std::string lv = pool.path + "/volume_1";
  Json::Value ext4;
  ext4["fs"] = "ext4";
  zelo::test::SetVolumeEntry(nas, "/volume2", ext4);
  Json::Value grown;
  grown["size"] = static_cast<Json::UInt64>(SpaceRecord(nas, lv)["size"].asUInt64() + kGiB);
  nas.SetSpace(lv, grown);
  const std::string file = "/run/zelostorage/fs_cache.json";
  // The file isn't there until the first dump writes it.
  EXPECT_FALSE(nas.Exists(file));
  ASSERT_EQ(ZELOVolFSCacheDump(), 0);
  Json::Value cache;
  // Path turns the NAS's own path into the place where the simulated tree keeps the file.
  ASSERT_TRUE(zelo::fromFile(cache, nas.Path(file)));
  ASSERT_EQ(cache.size(), 2u);
  const Json::Value& first = cache[lv];
  EXPECT_EQ(first["mount"], "/volume1");
  // This is the file system's size and not the device's, which is 1 GiB larger; that gap is why
  // can_expand is 1.
  EXPECT_EQ(first["size"].asUInt64(), zelo::test::VolumeEntry(nas, "/volume1")["size"].asUInt64());
  EXPECT_EQ(first["max_size"].asUInt64(), 1024ULL << 40);
  EXPECT_EQ(first["can_expand"], 1) << "its device grew";
  EXPECT_EQ(cache[pool.path + "/volume_2"]["max_size"].asUInt64(), 16ULL << 40);
  EXPECT_EQ(cache[pool.path + "/volume_2"]["can_expand"], 0);

  SpaceHolder volume = Record(lv);
  ASSERT_EQ(ZELOVolumeExpand(volume.get()), 0);
  // Read again from the file, since the parsed value would show the old state in either case.
  // Growing the volume doesn't touch the cache, so whoever needs current facts has to dump again
  // first.
  ASSERT_TRUE(zelo::fromFile(cache, nas.Path(file)));
  EXPECT_EQ(cache[lv]["can_expand"], 1) << "the cache holds what the last dump saw";
  ASSERT_EQ(ZELOVolFSCacheDump(), 0);
  ASSERT_TRUE(zelo::fromFile(cache, nas.Path(file)));
  EXPECT_EQ(cache[lv]["can_expand"], 0);
  EXPECT_EQ(cache[lv]["size"].asUInt64(), zelo::test::VolumeEntry(nas, "/volume1")["size"].asUInt64());
}

TEST(ZqvConversion, RefusesAnythingButASingleVolumeHybridRaidSpace) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  // Neither qualifies: the first is already a storage pool, and the second is a volume that
  // belongs to one.
  for (const std::string& path : {pool.path, pool.path + "/volume_1"}) {
    SpaceHolder space = Record(path);
    _space_zqv_to_pool_req_ request{space.get(), nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(ZELOStgCoreSpaceConvertZQVVolumeToPool(&request), -1) << path;
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS) << path;
  }
  EXPECT_TRUE(nas.Events("zqv_volume_to_pool").empty());
}

TEST(ZqvConversion, VolumeRecordThatAlreadyExistsBecomesTheChild) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  const std::string lv = pool.path + "/volume_1";
  // Sets up a half-way state: the pool's record now says it is a volume, while the record of
  // volume_1 is still listed beside it.
  Json::Value single;  // the space turned into the volume; its old child record stays listed
  single["ref_type"] = SPACE_REF_VOLUME;
  single["ref_path"] = "/volume1";
  nas.SetSpace(pool.path, single);
  // Must be read after SetSpace, as the request has to carry the record that already refers to a
  // volume.
  SpaceHolder space = Record(pool.path);
  _space_zqv_to_pool_req_ request{space.get(), nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ZELOStgCoreSpaceConvertZQVVolumeToPool(&request), 0);
  // Counts the records with the volume's path. A conversion that appended a child without looking
  // for an existing one would leave 2.
  int records = 0;
  const Json::Value world = nas.World();
  for (const Json::Value& s : world["spaces"]) records += s["path"].asString() == lv ? 1 : 0;
  EXPECT_EQ(records, 1);
  EXPECT_EQ(SpaceRecord(nas, lv)["pool_path"].asString(), pool.path);
  EXPECT_EQ(SpaceRecord(nas, pool.path)["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  EXPECT_EQ(SpaceRecord(nas, pool.path)["reuse_id"].asInt(), 1);
}

TEST(ZqvConversion, SpaceNamedByItsLogicalVolumeGetsItsVolumeGroupAsNewPath) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  const std::string lv = pool.path + "/volume_1";
  // Rebuilds the list without the pool's record and points what is left at the volume's own path,
  // so no record names the volume group as a space.
  nas.Mutate([&](Json::Value& w) {  // no pool record: the volume is its own pool
    Json::Value spaces(Json::arrayValue);
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() == pool.path) continue;
      s["pool_path"] = lv;
      spaces.append(s);
    }
    w["spaces"] = spaces;
  });
  // Static so that the callback can write to it without a capture; a lambda with captures doesn't
  // convert to a plain function pointer.
  static std::string renamedTo;
  SpaceHolder space = Record(lv);
  _space_zqv_to_pool_req_ request{space.get(), nullptr, nullptr,
                                  [](const char* path, const char*, const char*) {
                                    // Only the new path is of interest, so the other two arguments
                                    // stay unnamed. Returning 0 lets the conversion carry on.
                                    renamedTo = path;
                                    return 0;
                                  },
                                  nullptr};
  ASSERT_EQ(ZELOStgCoreSpaceConvertZQVVolumeToPool(&request), 0);
  // The space was named "<pool>/volume_1" and its new path is the part before the volume, which is
  // the volume group.
  EXPECT_EQ(renamedTo, pool.path);
  EXPECT_EQ(SpaceRecord(nas, pool.path)["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  // The pool's record was removed above, so the conversion has made a new one that lists the
  // logical volume. The volume keeps its own path and mount point and gets the group as its pool.
  EXPECT_EQ(SpaceRecord(nas, pool.path)["vg"]["lvs"][0]["path"].asString(), lv);
  EXPECT_EQ(SpaceRecord(nas, lv)["pool_path"].asString(), pool.path);
  EXPECT_EQ(SpaceRecord(nas, lv)["ref_path"].asString(), "/volume1");
}

}  // namespace
