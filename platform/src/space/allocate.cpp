// Allocation of a volume or LUN inside an existing storage pool (see space_build.h).
#include <string>

#include "fs/image.h"
#include "raid/world.h"
#include "space/build_world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/sim_usage.h"
#include "zelo/volume.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;

namespace {

// Creates a volume or LUN in an existing pool. The pool, the size and the path are checked in that
// order inside one MutateWorld call, and the records are written there too, so checks and writes
// see the same world. The first failing check leaves the world as it was. A volume's image and
// mount directory are made after the change has succeeded, then the event is recorded and the new
// path handed back.
constexpr int kErrNoRoom = 0x2900;

// A missing, negative or non-numeric value counts as 0 instead of throwing.
unsigned long long SizeOf(const Json::Value& value) { return value.isUInt64() ? value.asUInt64() : 0; }

// The pool is a storage pool with a volume group, within its redundancy, and no build or task
// runs on it.
int CheckPool(const Json::Value& world, const Json::Value* pool) {
  if (!pool) return Fail(QLIBC_ERR_NOT_FOUND);
  if ((*pool)["ref_type"].asUInt() != SPACE_REF_STORAGE_POOL || !(*pool)["vg"].isObject() ||
      (*pool)["task"].asInt() != 0 || zelo::sim::IsPastRedundancy(world, *pool))
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return 0;
}

int CheckSize(const Json::Value& world, const Json::Value& pool, unsigned long long bytes) {
  const unsigned long long used = SizeOf(pool["vg"]["used"]);
  // Compared before subtracting because the values are unsigned: a pool of size 10 with 12 used
  // would wrap to a huge number instead of giving no room.
  const unsigned long long room = SizeOf(pool["size"]) > used ? SizeOf(pool["size"]) - used : 0;
  const Json::Value& limit = world["unit"]["allocatable_size"];
  if (bytes == 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // An exact fit is accepted. The unit-wide limit applies just when it is set, and exceeding it
  // gives the same error as a full pool.
  if (bytes > room || (limit.isUInt64() && bytes > limit.asUInt64())) return Fail(kErrNoRoom);
  return 0;
}

// The child's logical volume: "<pool>/volume_<n>" for the mount path "/volume<n>", the next
// "<pool>/iscsi_<i>" for a LUN; "" when a volume's mount path is not of that form or taken.
std::string ChildPath(const Json::Value& world, const Json::Value& pool, unsigned int type, const std::string& mount) {
  const std::string poolPath = pool["path"].asString();
  if (type == SPACE_REF_ISCSI) {
    // Takes the lowest free index, so a gap is filled: with iscsi_0 and iscsi_2 present the result
    // is iscsi_1.
    for (int i = 0;; ++i) {
      const std::string lv = poolPath + "/iscsi_" + std::to_string(i);
      if (!FindIn(world, "spaces", "path", lv)) return lv;
    }
  }
  const int number = ZELOVolIDParse(mount.c_str());
  // Rebuilding the text from the number rejects other spellings: "/volume01" read as 1 would be
  // compared with "/volume1" and refused.
  if (number < 1 || mount != "/volume" + std::to_string(number)) return "";
  // A mount path may be held by a space or by a volume record, so both lists are searched.
  if (FindIn(world, "spaces", "ref_path", mount) || FindIn(world, "volumes", "path", mount)) return "";
  const std::string lv = poolPath + "/volume_" + std::to_string(number);
  return FindIn(world, "spaces", "path", lv) ? "" : lv;
}

Json::Value ChildRecord(Json::Value& w, const Json::Value& pool, unsigned int type, const std::string& lv,
                        const std::string& mount, unsigned long long bytes) {
  Json::Value child;
  child["path"] = lv;
  // A LUN has no mount path, so its own logical volume serves as the reference.
  child["ref_path"] = type == SPACE_REF_VOLUME ? mount : lv;
  child["pool_path"] = pool["path"];
  child["dev_path"] = "";
  child["uuid"] = zelo::sim::NewSpaceUuid(w);
  // The 7 skips "/volume", so "/volume3" becomes "Volume 3". ChildPath has already made sure of
  // that form.
  child["name"] = type == SPACE_REF_VOLUME ? "Volume " + mount.substr(7) : "LUN " + lv.substr(lv.rfind('/') + 1);
  child["ref_type"] = type;
  child["dev_type"] = pool["dev_type"];
  child["state"] = 1;
  child["size"] = static_cast<Json::UInt64>(bytes);
  child["container"] = pool["container"];
  // The child lists the pool's arrays, so lookups that start from the child reach the same drives.
  child["arrays"] = pool["arrays"];
  return child;
}

void Place(Json::Value& w, Json::Value& pool, const Json::Value& child, const std::string& fs) {
  Json::Value lv;
  lv["path"] = child["path"];
  lv["type"] = child["ref_type"].asUInt() == SPACE_REF_VOLUME ? LVM_LV_VOLUME : LVM_LV_ISCSI;
  pool["vg"]["lvs"].append(lv);
  // CheckSize subtracts this total from the pool's size, so it must grow with each child or the
  // same room could be given out twice.
  pool["vg"]["used"] = static_cast<Json::UInt64>(SizeOf(pool["vg"]["used"]) + SizeOf(child["size"]));
  if (child["ref_type"].asUInt() == SPACE_REF_VOLUME) {
    Json::Value volume;
    volume["path"] = child["ref_path"];
    volume["device"] = child["path"];
    volume["fs"] = fs;
    volume["size"] = child["size"];
    volume["used"] = 0;
    volume["mounted"] = true;
    volume["fs_uuid"] = zelo::sim::NewSpaceUuid(w);  // every new file system has its own UUID
    w["volumes"].append(volume);
  }
  w["spaces"].append(child);  // pool is a reference into w["spaces"]: append last
}

}  // namespace

namespace zelo::sim {

int AllocateInPool(const _space_create_input_& record, char* spacePath, int size) {
  const unsigned int type = record.ref_type;
  if (type != SPACE_REF_VOLUME && type != SPACE_REF_ISCSI) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::string fs;
  if (type == SPACE_REF_VOLUME && !FileSystemName(record.fs_type, fs)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const unsigned long long bytes = record.size_mib << 20;
  // A larger size would lose its high bits in the shift above. The limit is 2^44 - 1 MiB, and
  // bytes is not used before this test.
  if (record.size_mib > (~0ULL >> 20)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int refused = 0;
  Json::Value child;
  MutateWorld([&](Json::Value& w) {
    Json::Value* pool = FindIn(w, "spaces", "path", record.pool_path);
    // The order matters: CheckSize dereferences the pool, which CheckPool has by then shown to
    // exist.
    if ((refused = CheckPool(w, pool)) || (refused = CheckSize(w, *pool, bytes))) return;
    const std::string lv = ChildPath(w, *pool, type, record.reference_path);
    if (lv.empty()) {
      refused = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    child = ChildRecord(w, *pool, type, lv, record.reference_path, bytes);
    Place(w, *pool, child, fs);
  });
  // Leaves before an image, directory or event is made for a child that was refused.
  if (refused) return refused;
  if (type == SPACE_REF_VOLUME) {
    MakeImageOfVolume(fs, child["path"].asString(), bytes);
    MakeMountDirectory(record.reference_path);  // mounted: its directory is there
  }
  Json::Value event;
  event["kind"] = "space_allocate";
  event["pool"] = record.pool_path;
  event["space"] = child["path"];
  event["size"] = child["size"];
  RecordEvent(event);
  CopyText(spacePath, size, child["path"].asString());
  return 0;
}

}  // namespace zelo::sim
