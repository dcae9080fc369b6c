#pragma once
// Marker files under /tmp that switch a behaviour of the library on while they exist.

namespace ZELO::QMX::STORAGE_MANAGER {

// Any local user may create a file in /tmp, and a link there may point anywhere: a marker
// (a system path, resolved under the root) counts only as a regular file, not a link, owned by
// root or by this process's effective user. One that exists in another form is ignored and
// logged.
[[nodiscard]] bool TrustedMarkerExists(const char* path);

}  // namespace ZELO::QMX::STORAGE_MANAGER
