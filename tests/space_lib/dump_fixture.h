#pragma once
// What the space-object tests share: the object of one space as its listing dumps it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "space_lib/space_lib.h"

namespace zelo::test {

// The object of the space at path among the spaces of mask; volumeForm as "dumpVol". Null (and a
// test failure) when the unit lists no such space.
inline Json::Value DumpOf(unsigned int mask, const std::string& path, bool volumeForm) {
  ZELO::QMX::STORAGE_MANAGER::Space space(mask);
  for (space.GoBegin(static_cast<_space_reference_type_>(mask)); space.GoCur(); space.GoNext()) {
    if (path != space.GetCurrent()->space_path) continue;
    Json::Value out(Json::objectValue);
    if (volumeForm) out["dumpVol"] = true;
    EXPECT_TRUE(space.DumpSpace(space.GetCurrent(), out));
    return out;
  }
  ADD_FAILURE() << "no space " << path;
  return Json::Value();
}

}  // namespace zelo::test
