// Space metadata records, from the world spaces' "reuse_id" and "meta".
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/volume_create.h"

using zelo::sim::CopyField;

namespace {

bool HasMeta(const Json::Value& s) { return s["meta"].isObject() || s["reuse_id"].isInt(); }

// An explicit "id" in the metadata wins; otherwise a reuse_id of 3 becomes "reuse_3". With
// neither, the id is empty.
std::string IdOf(const Json::Value& s) {
  if (s["meta"]["id"].isString()) return s["meta"]["id"].asString();
  return s["reuse_id"].isInt() ? "reuse_" + std::to_string(s["reuse_id"].asInt()) : std::string();
}

// A null field in the filter matches everything, and the fields that are set must all match. An
// empty string is not null: it matches only an empty or absent value.
bool Matches(const Json::Value& s, const _space_meta_filter_* filter) {
  if (!filter) return true;
  auto same = [](const char* wanted, const Json::Value& text) { return !wanted || text.asString() == wanted; };
  return same(filter->space_path, s["path"]) && same(filter->uuid, s["uuid"]) && same(filter->id, IdOf(s)) &&
         same(filter->reference_path, s["ref_path"]);
}

_space_meta_* BuildMeta(const Json::Value& s) {
  // Zeroed memory leaves the next pointer null, so a single record is already a complete list that
  // ZELOSpaceMetaFree can walk. The caller owns it.
  auto* meta = static_cast<_space_meta_*>(std::calloc(1, sizeof(_space_meta_)));
  if (!meta) return nullptr;
  const Json::Value& m = s["meta"];
  CopyField(meta->id, IdOf(s));
  CopyField(meta->desc, m["desc"].asString());
  CopyField(meta->vol_desc, m["vol_desc"].asString());
  CopyField(meta->space_path, s["path"].asString());
  CopyField(meta->uuid, s["uuid"].asString());
  return meta;
}

// The spaces a filter can match: those with its space path, found through the snapshot's
// index, or all of them.
std::vector<const Json::Value*> Candidates(const Json::Value& world, const _space_meta_filter_* filter) {
  // This only narrows the search; the caller still runs Matches for the other fields.
  if (filter && filter->space_path) return zelo::sim::FindAllIn(world, "spaces", "path", filter->space_path);
  std::vector<const Json::Value*> all;
  for (const Json::Value& s : world["spaces"]) all.push_back(&s);
  return all;
}

}  // namespace

// Gives the number of records, or -1. No match is a success: it gives 0 and a null list.
int ZELOSpaceMetaEnum(const _space_meta_filter_* filter, _space_meta_** list) {
  SIM_ENTER(-1);
  if (!list) return -1;
  *list = nullptr;
  // Points at the link to fill next, first the caller's pointer and then each record's next field,
  // so records keep world order and the first needs no special case.
  _space_meta_** tail = list;
  int count = 0;
  for (const Json::Value* s : Candidates(zelo::sim::World(), filter)) {
    if (!HasMeta(*s) || !Matches(*s, filter)) continue;
    _space_meta_* meta = BuildMeta(*s);
    if (!meta) {
      // Releases the records built so far, so a failed call hands the caller no partial list to
      // free.
      ZELOSpaceMetaFree(*list);
      *list = nullptr;
      return -1;
    }
    *tail = meta;
    tail = &meta->next;
    ++count;
  }
  return count;
}

void ZELOSpaceMetaFree(_space_meta_* list) {
  while (list) {
    // Read before the free, because the record is gone afterwards.
    _space_meta_* next = list->next;
    std::free(list);
    list = next;
  }
}

// ---- a volume's description (see volume_create.h) ----

namespace {

// Changes the "meta" of the world space of the record; 0, or -1 (0x1400) when there is none.
int ChangeMeta(const _space_info_* space, const std::function<void(Json::Value&)>& change) {
  if (!space) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  bool found = false;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    // Looked up again in the writable world, since a pointer from World() is read-only.
    Json::Value* s = zelo::sim::FindIn(w, "spaces", "path", space->space_path);
    // Indexing creates "meta" when the space has none, so a first write also makes the space show
    // up in ZELOSpaceMetaEnum.
    if ((found = s != nullptr)) change((*s)["meta"]);
  });
  return found ? 0 : zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
}

}  // namespace

_space_meta_* ZELOSpaceMetaAlloc() {
  SIM_ENTER(nullptr);
  return static_cast<_space_meta_*>(std::calloc(1, sizeof(_space_meta_)));
}

// Unlike the enumeration, this does not ask for existing metadata: a space without any gives a
// record with an empty id and empty descriptions. The caller frees it with ZELOSpaceMetaFree.
int ZELOSpaceMetaGet(const _space_info_* space, _space_meta_** meta) {
  SIM_ENTER(-1);
  if (!space || !meta) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* s = zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", space->space_path);
  if (!s) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  *meta = BuildMeta(*s);
  return *meta ? 0 : zelo::sim::Fail(QLIBC_ERR_IO);
}

// Stores only the two descriptions. The id, path and uuid in the given record are ignored; the
// space argument alone picks the target.
int ZELOSpaceMetaSet(const _space_info_* space, const _space_meta_* meta) {
  SIM_ENTER(-1);
  if (!meta) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  return ChangeMeta(space, [&](Json::Value& m) {
    m["desc"] = meta->desc;
    m["vol_desc"] = meta->vol_desc;
  });
}

int ZELOSpaceMetaVolumeDescriptionUpdate(const _space_info_* space, const char* description) {
  SIM_ENTER(-1);
  if (!description) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Leaves "desc" as it is, where ZELOSpaceMetaSet overwrites both texts.
  return ChangeMeta(space, [&](Json::Value& m) { m["vol_desc"] = description; });
}
