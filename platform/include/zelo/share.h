#pragma once
// Shared folders of a volume and the check of a shared-folder name.
//
// Choices of the stand-in, over the world "shares" entries ({"name", "path", "volume"}, see
// volume.h) and their optional "enum_type" (default 1): 1 an ordinary shared folder, 0x100
// and 0x200 the two kinds of hidden system folders whose subvolumes are named "@NAME@".
#include "zelo/qlibc.h"

// Appends to *list (which may move) the name of every shared folder on the volume mounted at
// mountPath whose enum_type shares a bit with enumType. The count appended, or -1 (0x0D00 for
// bad arguments).
int ZELOShareEnumByMntPathAndEnumType(QLIBSZLIST** list, const char* mountPath, int enumType);

// Result bits of ShareNameCheck: why a name cannot be a shared folder's.
enum : int {
  SHARE_NAME_RESERVED = 0x02,       // a name the system keeps for itself (it begins with "@")
  SHARE_NAME_BAD_CHARACTER = 0x08,  // a character a shared-folder name cannot hold
  SHARE_NAME_TOO_LONG = 0x10,       // longer than 64 characters
};
// 0 when name may be a shared folder's, else the bits above; -1 for a null or empty name.
int ShareNameCheck(const char* name);
