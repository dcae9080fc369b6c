// Stand-in calls behind Space whose answers follow world rules: metadata ids from reuse ids,
// the size-estimate default and its override, SSD-cache queries, partition paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/flashcache.h"
#include "zelo/partition.h"
#include "zelo/space.h"

using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// A null filter asks for all records. A failed call becomes the single id "failed", so a test can
// tell it from an empty result. The ids are copied into strings before the list is freed.
std::vector<std::string> MetaIds(const _space_meta_filter_* filter) {
  _space_meta_* list = nullptr;
  std::vector<std::string> ids;
  if (ZELOSpaceMetaEnum(filter, &list) < 0) return {"failed"};
  for (const _space_meta_* m = list; m; m = m->next) ids.push_back(m->id);
  ZELOSpaceMetaFree(list);
  return ids;
}

}  // namespace

TEST(SpaceMeta, PoolsWithAReuseIdHaveAMetadataRecord) {
  SimNas nas;
  BuiltSpace pool1 = nas.AddHybridPool(4);
  BuiltSpace pool2 = nas.AddRaidPool(2, RAID_TYPE_1);
  // The cache gets no metadata record, which is why two ids and not three are expected below.
  nas.AddSsdCache(2);
  EXPECT_EQ(MetaIds(nullptr), (std::vector<std::string>{"reuse_1", "reuse_2"}));
  _space_meta_filter_ byPath{pool2.path.c_str(), nullptr, nullptr, nullptr};
  EXPECT_EQ(MetaIds(&byPath), std::vector<std::string>{"reuse_2"});
  Json::Value meta;
  // An id set in the record's "meta" takes the place of the one made from the reuse id, and the
  // filter finds the pool by it.
  meta["meta"]["id"] = "reuse_7";
  meta["meta"]["desc"] = "backup";
  nas.SetSpace(pool1.path, meta);
  _space_meta_filter_ byId{nullptr, nullptr, "reuse_7", nullptr};
  EXPECT_EQ(MetaIds(&byId), std::vector<std::string>{"reuse_7"});
  _space_meta_filter_ none{"/dev/vg9", nullptr, nullptr, nullptr};
  // A filter that matches nothing gives an empty list, not a failure.
  EXPECT_TRUE(MetaIds(&none).empty());
}

TEST(SpaceSizeEstimate, DefaultFromTheUnfinishedSizeAndAWorldOverride) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  _space_estimate_size_params_ params{};
  std::snprintf(params.target_path, sizeof(params.target_path), "%s", pool.path.c_str());
  params.building_task = SPACE_TASK_EXPAND_UNFINISHED_ZQV;
  // Both results start at 1 so that the zeros expected below must have been written by the call.
  unsigned long long size = 1;
  int result = 1;
  EXPECT_EQ(ZELOSpaceSizeEstimate(&params, &size, &result), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(result, 0);
  Json::Value unfinished;
  unfinished["unfinished_size"] = 4096;
  nas.SetSpace(pool.path, unfinished);
  EXPECT_EQ(ZELOSpaceSizeEstimate(&params, &size, &result), 0);
  EXPECT_EQ(size, 4096u);
  // The result turns from 0 to 1 once there is an unfinished size to report.
  EXPECT_EQ(result, 1);
  nas.Mutate([](Json::Value& w) {
    // The override wins over the unfinished size of 4096, which is still set in the world.
    w["decisions"]["ZELOSpaceSizeEstimate"]["size"] = 77;
    w["decisions"]["ZELOSpaceSizeEstimate"]["result"] = 3;
  });
  EXPECT_EQ(ZELOSpaceSizeEstimate(&params, &size, &result), 0);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(result, 3);
  // The override is taken away first, so that the answer for the unknown path comes from the
  // world's spaces.
  nas.Mutate([](Json::Value& w) { w.removeMember("decisions"); });
  std::snprintf(params.target_path, sizeof(params.target_path), "%s", "/dev/vg9");
  EXPECT_EQ(ZELOSpaceSizeEstimate(&params, &size, &result), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
}

TEST(FlashCacheConfig, AllOrByCacheOrByCachedSpace) {
  SimNas nas;
  // The entries are written straight into the world, with no pool or cache behind them. For i = 1
  // that gives cache_1 with uuid c1 on /dev/md4, caching /volume1, whose space is v1.
  nas.Mutate([](Json::Value& w) {
    for (int i = 1; i <= 2; ++i) {
      const std::string n = std::to_string(i);
      Json::Value c;
      c["id"] = "cache_" + n;
      c["uuid"] = "c" + n;
      c["ssd_path"] = "/dev/md" + std::to_string(3 + i);
      c["ref_path"] = "/volume" + n;
      c["space_uuid"] = "v" + n;
      c["mode"] = 1;
      w["caches"].append(c);
    }
  });
  // Checks that the call didn't fail, copies the paths out in list order and frees the list, so
  // the expectations below compare plain strings.
  auto refPaths = [](const FlashCacheConfigQuery* query) {
    FlashCacheConfig* list = nullptr;
    std::vector<std::string> paths;
    EXPECT_GE(ZELOFlashCacheConfigGet(query, &list), 0);
    for (const FlashCacheConfig* c = list; c; c = c->next) paths.push_back(c->reference_path);
    ZELOFlashCacheConfigFree(list);
    return paths;
  };
  EXPECT_EQ(refPaths(nullptr), (std::vector<std::string>{"/volume1", "/volume2"}));
  // Kind 1 compares the key with the cache's uuid and kind 2 with the cached space's. The unknown
  // kind 9 finds nothing but isn't refused, unlike in ZELOFlashCacheConfigTmpGet, which answers
  // -1.
  FlashCacheConfigQuery byCache{1, "c2"}, bySpace{2, "v1"}, unknownKind{9, "v1"};
  EXPECT_EQ(refPaths(&byCache), std::vector<std::string>{"/volume2"});
  EXPECT_EQ(refPaths(&bySpace), std::vector<std::string>{"/volume1"});
  EXPECT_TRUE(refPaths(&unknownKind).empty());
}

TEST(PartitionPaths, EveryPartitionOfEveryDriveIsListed) {
  SimNas nas;
  nas.AddRaidPool(2, RAID_TYPE_1);
  nas.AddDrive();  // no partitions yet
  QLIBSZLIST* list = QLIBCSzListAlloc(2);  // grows past its first capacity
  // Two drives with three partitions each make 6; the blank drive adds none. The list goes in by
  // address, since growing can replace it.
  EXPECT_EQ(PartitionPathEnum(0, &list), 6);
  std::vector<std::string> paths;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) paths.push_back(QLIBCSzListGet(list, i));
  QLIBCSzListFree(list);
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sda1", "/dev/sda2", "/dev/sda5", "/dev/sdb1", "/dev/sdb2", "/dev/sdb5"}));
  QLIBSZLIST* none = nullptr;
  // The caller has to bring an allocated list; a null one is refused and not created on its
  // behalf.
  EXPECT_EQ(PartitionPathEnum(0, &none), -1);
}
