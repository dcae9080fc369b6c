/*
 * Hands out string parameters from a JSON object, with the caller's default for a missing or
 * non-string one.
 */
#include "zelo/webman.h"

#include "zelo/sim.h"

// isMember throws on a value that is neither null nor an object, so other input becomes an empty
// object.
WebMan::WebMan(const Json::Value& params) : params_(params.isObject() ? params : Json::Value(Json::objectValue)) {}

const char* WebMan::In(const char* name, const char* def) const {
  SIM_ENTER_NAMED("WebMan::In", def);
  if (!name || !params_.isMember(name) || !params_[name].isString()) return def;
  return params_[name].asCString();
}
