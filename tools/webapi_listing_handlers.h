#pragma once
// The space listings zelowebapi serves:
//   ZELO.Storage.CGI.Space   dump [type: reference-type mask 1 to 31, default 31]
//       every space of the mask as the listings' space object
//   ZELO.Storage.CGI.Pool    list
//       the storage pools with their usage and children ("pools"), the unused RAID arrays and
//       the volumes and LUNs on arrays of their own ("undeployed")
//   ZELO.Storage.CGI.Pool    get_resources [space_id: a pool's UI id]
//       what lives on the pool and the objections to deleting it
//   ZELO.Storage.CGI.Pool    fast_repair_check [space_id: a pool's or volume's UI id]
//   ZELO.Storage.CGI.Storage overview
//       the level of the whole unit with the pools behind it
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindListingHandler(const std::string& key);

}  // namespace zelo::webapi
