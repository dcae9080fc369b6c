#pragma once
// The UI strings and the model name the drive names are made of, for the drive unit's tests.
#include <json/json.h>

#include <string>

#include "support/sim_nas.h"
#include "zelo/json_ext.h"

namespace zelo::test {

// The English drive labels of the strings file and the model "ZN-8".
inline void WriteDriveStrings(SimNas& nas) {
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings",
                "[volume]\nvolume_disk=\"Drive\"\nvolume_system_disk=\"System Drive\"\n"
                "volume_expansion=\"Expansion Unit\"\ndedicated_ssd_cache=\"Cache device\"\n");
  nas.WriteFile("/etc.defaults/zeloinfo.conf", "upnpmodelname=\"ZN-8\"\n");
}

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  if (!zelo::fromString(value, text)) ADD_FAILURE() << text;
  return value;
}

}  // namespace zelo::test
