#pragma once
// The SSD-cache requests zelowebapi serves:
//   ZELO.Storage.CGI.Flashcache repair [reference_path, ssd_path, ssd_id, disk_id, force,
//                                       auto_repair]
// reference_path is the UI id of the volume the cache serves ("volume_1"), ssd_path the
// SSD-cache space ("/dev/md4") and ssd_id its cache id ("cache_1"); all three must name the same
// cache. The new drives rebuild the cache's degraded array directly, as a pool's repair does.
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindFlashcacheHandler(const std::string& key);

}  // namespace zelo::webapi
