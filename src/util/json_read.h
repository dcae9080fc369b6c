#pragma once
// Non-throwing readers of the members of a stored JSON object (a state file the library wrote,
// which may since have been damaged). Each leaves its output as it was when the value is no
// object, lacks the key, or holds a value of another kind; jsoncpp's own accessors would throw.
#include <json/json.h>

#include <cstring>
#include <string>

namespace ZELO::QMX::STORAGE_MANAGER {

// The member, or null.
inline const Json::Value* JsonMember(const Json::Value& object, const char* key) {
  return object.isObject() ? object.find(key, key + std::strlen(key)) : nullptr;
}

inline void JsonRead(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value* v = JsonMember(object, key);
  if (v && v->isString()) out = v->asString();
}
inline void JsonRead(const Json::Value& object, const char* key, int& out) {
  const Json::Value* v = JsonMember(object, key);
  if (v && v->isInt()) out = v->asInt();
}
inline void JsonRead(const Json::Value& object, const char* key, unsigned int& out) {
  const Json::Value* v = JsonMember(object, key);
  if (v && v->isUInt()) out = v->asUInt();
}
inline void JsonRead(const Json::Value& object, const char* key, unsigned long long& out) {
  const Json::Value* v = JsonMember(object, key);
  if (v && v->isUInt64()) out = v->asUInt64();
}
inline void JsonRead(const Json::Value& object, const char* key, bool& out) {
  const Json::Value* v = JsonMember(object, key);
  if (v && v->isBool()) out = v->asBool();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
