#pragma once
// Spaces that refer to other spaces: the volume an SSD cache serves, and pool reuse ids.
//
// Choices of the stand-in:
// - An SSD-cache space names the volume space it serves in its world record:
//   "serves": the volume's space path (e.g. "/dev/vg1/volume_1").
// - A reuse-id text is "reuse_" and a decimal number of 1 to 9 digits, as
//   ZELOSpaceStoagePoolReuseIDGet writes it, or the bare number; anything else does not parse.
#include "zelo/space.h"

// 1 and a new record of the volume space that the SSD cache serves (free it with
// ZELOSpaceInfoFree); 0 when the cache serves none; -1 on bad arguments.
int ZELOSpaceReferenceGetByCache(const _space_info_* cache, _space_info_** space);
// Turns a reuse-id text into its number. 0, or -1 when the text does not parse.
int ZELOSpaceReuseIDParse(const char* text, int* id);
