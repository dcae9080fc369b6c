// What lives on a pool and what the unit's services object to before it is deleted.
#include <cstdio>
#include <string>

#include "pool_lib/pool_lib.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/feasibility.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// A starting capacity, not a limit on the objections: the list goes to the check by address, so a
// longer one can take its place.
constexpr int kObjectionCapacity = 1024;
constexpr int kHard = 1;
constexpr int kSoft = 2;
enum : int { kItemShare = 0, kItemFileLun = 3, kItemVolume = 4, kItemVolumeService = 34, kItemPool = 24 };

// Asks about one subject at one level and appends the texts under key, which stays absent when
// nothing is found. The result is the check's own number, so a negative one reaches the caller
// unchanged.
int CheckLevel(Json::Value& check, int item, int level, const char* subject, const char* key) {
  QLIBSZLIST* list = QLIBCSzListAlloc(kObjectionCapacity);
  if (!list) return -1;
  const int found = ZELOFeasibilityCheck(item, level, &list, subject, 0);  // may move the list
  for (int i = 0; found > 0 && i < QLIBCSzListCount(list); ++i) check[key].append(QLIBCSzListGet(list, i));
  QLIBCSzListFree(list);
  return found;
}

// The check's error in out["errinfo"], naming the step that failed.
int CheckError(Json::Value& out, int line) {
  StorageUtil::CGIErrno(out, "error", "error_subject", line);
  return -1;
}

// The hard objections to the subject, or when there are none its soft ones, into check: their
// count, or a negative number on error.
int FeasibilityCheckToJson(Json::Value& check, int item, const char* subject) {
  if (!subject) return -1;
  const int hard = CheckLevel(check, item, kHard, subject, "hard");
  // This return serves both an error and a hard objection. With 2 hard objections the result is 2
  // and no "soft" key appears; the soft level is asked when the hard one gives exactly 0.
  if (hard != 0) return hard;
  return CheckLevel(check, item, kSoft, subject, "soft");
}

// The type test comes first because asString throws on an array or object; such a value, or a
// missing one, reads as empty text here.
std::string TextOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

}  // namespace

// Asks about the shares, the file LUNs, the volumes and then the pool itself, and stops at the
// first error. The findings gather in result and reach out at the end, so an error leaves no
// partial "check" behind. A share with 2 objections and a pool with 1 give 3.
int Pool::FeasibilityCheckDeletePool(std::string poolPath, Json::Value& out, Json::Value& shares, Json::Value& iscsiluns,
                                     Json::Value& volumes) {
  int total = 0;
  Json::Value result(Json::objectValue);
  Json::Value check(Json::objectValue);
  for (const Json::Value& share : shares) {
    // Emptied for each subject, or the objections to one share would be stored again under the
    // next.
    check = Json::Value(Json::objectValue);
    const std::string name = TextOf(share["name"]);
    const int found = FeasibilityCheckToJson(check, kItemShare, name.c_str());
    if (found < 0) return CheckError(out, 140);
    if (found > 0) {
      result["shares"][name] = check;
      total += found;
    }
  }
  for (const Json::Value& lun : iscsiluns) {
    // DumpResources lists its LUNs as "block", so for its calls this loop asks nothing.
    if (TextOf(lun["type"]) != "file") continue;
    check = Json::Value(Json::objectValue);
    // Room for the ten digits of the largest 32-bit number and the terminator.
    char subject[16];
    std::snprintf(subject, sizeof(subject), "%u", lun["lid"].isUInt() ? lun["lid"].asUInt() : 0U);
    const int found = FeasibilityCheckToJson(check, kItemFileLun, subject);
    if (found < 0) return CheckError(out, 157);
    if (found > 0) {
      result["iscsiluns"][TextOf(lun["name"])] = check;
      total += found;
    }
  }
  for (const Json::Value& volume : volumes) {
    check = Json::Value(Json::objectValue);
    std::string path;
    Json::Value name = volume["name"];
    // A name that names no volume has no objections to ask about: the check is an error.
    const int found = ValidSpacePath(name, path) ? FeasibilityCheckToJson(check, kItemVolume, path.c_str()) : -1;
    // Both questions write into the same check, so their texts share the "hard" and "soft" arrays.
    // The second is skipped after an error, when path may not be set.
    const int service = found < 0 ? -1 : FeasibilityCheckToJson(check, kItemVolumeService, path.c_str());
    if (found < 0 || service < 0) return CheckError(out, 172);
    if (found + service > 0) {
      result["volumes"][path] = check;
      total += found + service;
    }
  }
  check = Json::Value(Json::objectValue);
  const int found = FeasibilityCheckToJson(check, kItemPool, poolPath.c_str());
  if (found < 0) return CheckError(out, 184);
  if (found > 0) {
    result["pools"][ToUISpaceID(SPACE_REF_STORAGE_POOL, poolPath.c_str())] = check;
    total += found;
  }
  if (total > 0) out["check"] = result;
  return total;
}

bool Pool::DumpResources(const std::string& poolPath, Json::Value& out) {
  Space space(poolPath);
  Json::Value services(Json::arrayValue);
  Json::Value shares(Json::arrayValue);
  Json::Value iscsiluns(Json::arrayValue);
  Json::Value volumes(Json::arrayValue);
  Json::Value pkgs(Json::arrayValue);
  Json::Value vstorages(Json::arrayValue);
  // Puts the cursor on the pool, which GetPoolChild reads; if the path named no space, the loop
  // below has nothing to walk.
  space.GoBegin(SPACE_REF_STORAGE_POOL);
  for (const _lvm_lv_info_* lv = space.GetPoolChild(); lv; lv = lv->next) {
    if (lv->ref_type == LVM_LV_VOLUME) {
      if (!Volume::DumpResources(lv->reference_path, services, shares, pkgs)) {
        ZLOG(LOG_ERR, "failed to dump resources on %s", lv->reference_path);
        continue;
      }
      Json::Value volume(Json::objectValue);
      // The id form is what FeasibilityCheckDeletePool turns back into a path with ValidSpacePath.
      volume["name"] = ToUISpaceID(SPACE_REF_VOLUME, lv->reference_path);
      volumes.append(volume);
    } else if (lv->ref_type == LVM_LV_ISCSI) {
      Json::Value lun(Json::objectValue);
      lun["name"] = lv->reference_path;
      lun["type"] = "block";
      iscsiluns.append(lun);
    } else {
      ZLOG(LOG_ERR, "bad reference type for pool child: (%s, %d)", lv->reference_path, static_cast<int>(lv->ref_type));
    }
  }
  space.GoEnd();
  // Runs before the lists are stored, so a refusal leaves out with the error and without half of
  // an answer.
  if (FeasibilityCheckDeletePool(poolPath, out, shares, iscsiluns, volumes) < 0) {
    ZLOG(LOG_ERR, "FeasibilityCheckDeletePool internal error. [%s]", poolPath.c_str());
    return false;
  }
  out["services"] = services;
  out["shares"] = shares;
  out["iscsiluns"] = iscsiluns;
  out["volumes"] = volumes;
  out["pkgs"] = pkgs;
  out["vstorages"] = vstorages;
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
