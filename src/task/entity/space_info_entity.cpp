/*
 * Reads a space record by UUID and owns it until the entity is destroyed or refreshed. The
 * constructors differ in where the UUID comes from; the read itself is shared, and a failed one is
 * logged, with uuid left set.
 */
#include "task/entity/space_info_entity.h"

#include "util/log.h"

namespace {

_space_info_* ReadByUUID(const std::string& uuid) {
  _space_info_* record = nullptr;
  if (ZELOSpaceInfoGetByUUID(uuid.c_str(), &record) < 1) ZLOG(LOG_ERR, "Fail to get space with uuid [%s]", uuid.c_str());
  return record;
}

}  // namespace

SpaceInfoEntity::SpaceInfoEntity(const std::string& id) : uuid(id) {
  if (!uuid.empty()) ReadRecord();
}

SpaceInfoEntity::SpaceInfoEntity(const Json::Value& value) {
  if (!value.isObject() || !value["uuid"].isString()) return;
  uuid = value["uuid"].asString();
  ReadRecord();  // also for an empty text: the journal named it
}

SpaceInfoEntity::SpaceInfoEntity(const _space_info_* record) {
  if (!record) return;
  uuid = record->uuid;
  ReadRecord();
}

SpaceInfoEntity::~SpaceInfoEntity() { ZELOSpaceInfoFree(space); }

// Does not free a record already held, so it is for constructors only; Refresh replaces one.
void SpaceInfoEntity::ReadRecord() { space = ReadByUUID(uuid); }

Json::Value SpaceInfoEntity::ToJson() const {
  if (!space) return Json::Value();
  Json::Value out(Json::objectValue);
  out["uuid"] = space->uuid;
  out["path"] = space->space_path;
  return out;
}

void SpaceInfoEntity::Refresh() {
  _space_info_* fresh = ReadByUUID(uuid);
  if (!fresh) ZLOG(LOG_ERR, "Failed to get new space info of %s", uuid.c_str());
  // The old record goes even if the read failed, so a pointer taken from space earlier must be
  // taken again after this.
  ZELOSpaceInfoFree(space);
  space = fresh;
}
