#pragma once
// Extended attributes of files and directories (system paths, resolved through the root).
//
// Choices of the stand-in:
// - Only names of the platform's own namespace, "zelo." followed by a name, are accepted
//   (EOPNOTSUPP for others). Such an attribute is the real user attribute "user.zelo...." of
//   the file under the root; where that file system has no user attributes, the world keeps it
//   instead: world key "xattrs": {system path: {name: value}}.
// - Both calls fail as getxattr(2) and setxattr(2) do: -1 with errno (ENOENT for a missing
//   path, ENODATA for a missing attribute, ERANGE for a buffer too small for the value).
#include <cstddef>

// Copies the value of the attribute into value (at most size bytes): its length, or -1.
int ZELOEAXattrGet(const char* path, const char* name, void* value, size_t size);
// Sets the attribute to the size bytes of value (flags as setxattr's): 0, or -1.
int ZELOEAXattrSet(const char* path, const char* name, const void* value, size_t size, int flags);
