#pragma once
// Every absolute system path goes through SysPath, so a whole NAS can live under one directory.
#include <string>

namespace zelo {

// Prefixes $ZELO_ROOT (nothing when unset). A program path ("/sbin/tune2fs") resolves to the
// copy under the root when one exists there, else to the real program.
std::string SysPath(const std::string& path);

// The directory of $ZELO_ROOT, or "" when unset.
std::string SysRoot();

}  // namespace zelo
