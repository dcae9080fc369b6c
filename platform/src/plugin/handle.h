#pragma once
// A plug-in handle as the stand-in's plug-in families keep it.
#include <json/json.h>

#include <string>

struct QLIBPLUGIN {
  std::string kind;  // the space hook's kind, or the SDK's plug-in point
  Json::Value args;
};
