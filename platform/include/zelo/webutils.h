#pragma once
// Web-utility helpers of the storage UI: the UI ids of spaces and back.
//
// A UI id is the world space record's "ui_id" text when it has one; otherwise a kind word,
// "_" and a number: "reuse_<n>" for the storage pool whose "reuse_id" is n (the pool's
// reuse id, see buildfile.h); else the number that ends the path naming the space:
// "volume_1" for the volume mounted at "/volume1" (the reference path names a volume),
// "reuse_1" for a storage pool "/dev/vg1" without reuse id, "iscsi_N" for a LUN, "ssd_cache_N" for an SSD cache on "/dev/mdN",
// "unused_N" for an unused RAID on "/dev/mdN". ToSpacePath turns an id back into the space
// path of the listed space that has it, so only ids of existing spaces convert and a
// request's id never becomes a path by itself.
#include <json/json.h>

#include <string>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_WEBUTILS {

class Volume {
 public:
  static std::string ToUISpaceID(const _space_info_* space);
  static std::string ToUISpaceID(_space_reference_type_ type, const char* path);
  // Writes the space path (cut to size less one) and reference type of the space with UI id
  // id. False when the id is not a text or no space has it.
  static bool ToSpacePath(const char* id, char* buf, int size, _space_reference_type_* type);
  static bool ToSpacePath(const Json::Value& id, char* buf, int size, _space_reference_type_* type);
};

}  // namespace ZELO::QMX::STORAGE_WEBUTILS
