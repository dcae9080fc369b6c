#pragma once
// WebMan: the web-API request as its handler sees it, parameters by name.
#include <json/json.h>

#include <string>

class WebMan {
 public:
  // params: an object of request parameters, each a text (what the web server received).
  explicit WebMan(const Json::Value& params);
  // The text of parameter name, or def when the request lacks it or it is not a text. The
  // pointer stays valid as long as this object.
  const char* In(const char* name, const char* def) const;

 private:
  Json::Value params_;
};
