#pragma once
// The drive requests zelowebapi serves:
//   ZELO.Storage.CGI.Disk get            disk=NAME [test_type="smart"|"adv"|"all"]: the drive's
//                                        names and location, its cache facts, SMART state,
//                                        running test and the test schedules that cover it
//   ZELO.Storage.CGI.Disk disabled_ports the switched-off ports of the unit as placeholder drives
//   ZELO.Storage.CGI.Disk log            disk=NAME [keyword=TEXT]: the drive's events as sentences
//                                        of the UI strings, those whose sentence holds the word
#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindDiskHandler(const std::string& key);

}  // namespace zelo::webapi
