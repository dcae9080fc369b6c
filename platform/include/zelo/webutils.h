#pragma once
// UI helpers of the web-API modules: the ids by which the management UI names spaces.
//
// Choices of the stand-in, by reference type:
//   1 volume      "volume_<n>"    n from the reference (mount) path "/volume<n>"
//   2 iSCSI LUN   "iscsilun_<lv>" lv the last part of the LUN's space path
//   4 pool        "reuse_<n>"     n the pool's reuse id (see buildfile.h)
//   8 SSD cache   "ssd_<n>"       n from the md path "/dev/md<n>"
//   16 unused RAID "pool_<n>"     n from the md path "/dev/md<n>"
// The empty text when the space has no such number, or no space matches.
// ToSpacePath turns an id back into the space path of the listed space that has it, so
// only ids of existing spaces convert and a request's id never becomes a path by itself.
#include <json/json.h>

#include <string>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_WEBUTILS {

class Volume {
 public:
  // The UI id of a space record (its next is not followed); "" for null.
  static std::string ToUISpaceID(const _space_info_* space);
  // The UI id of the world's space whose reference path or space path is path, preferring a
  // space of that reference type over one of another type; "" when none.
  static std::string ToUISpaceID(_space_reference_type_ type, const char* path);
  // Writes the space path (cut to size less one) and reference type of the world's first
  // space whose UI id is id. False for a null or empty id, or one no space has.
  static bool ToSpacePath(const char* id, char* buf, int size, _space_reference_type_* type);
  // As above for a JSON text; false for any other kind and for a text with a NUL inside.
  static bool ToSpacePath(const Json::Value& id, char* buf, int size, _space_reference_type_* type);
  // The id a space being built goes by before it has metadata: the reuse id text of the
  // progress record (build file) of path, written into buf (cut to size less one); the empty
  // text when no record of path names one. 0, or -1 for bad arguments.
  static int FindSpaceIDForBuildFile(const char* path, char* buf, int size);
};

// The SMART state of a drive as the web pages show it: the overview text ("normal", ...; see
// disk_smart.h) and, while a SMART test runs, its progress ("<n>%"), else "". 0, or -1 for no
// drive (both texts then empty).
class Disk {
 public:
  static int SmartStatusGet(const char* drivePath, std::string& status, std::string& progress);
};

}  // namespace ZELO::QMX::STORAGE_WEBUTILS
