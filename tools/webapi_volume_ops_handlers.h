#pragma once
// The volume requests zelowebapi serves that change the unit:
//   ZELO.Storage.CGI.Volume create  [space_id (a storage pool or an unused RAID array),
//                                    size_mb (a pool only), fs_type "btrfs"|"ext4",
//                                    atime_opt "relatime"|"noatime", desc]
//   ZELO.Storage.CGI.Volume expand  [space_id (a volume), size_mb (a pool's volume; default as
//                                    far as the pool allows)]: grows the volume into
//                                    unallocated space and its file system with it
//   ZELO.Storage.CGI.Volume set_rw  [space_id]: a read-only volume back to read-write use
//   ZELO.Storage.CGI.Volume unmount [space_ids]
//   ZELO.Storage.CGI.Volume delete  [space_ids, remove_space (default true), keep (default false)]
// space_id and space_ids name spaces by their UI ids ("volume_1", "reuse_1").
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindVolumeOpsHandler(const std::string& key);

}  // namespace zelo::webapi
