#pragma once
// Exported operation-target functions. A caller keeps a TargetInfoWrapper pointer that starts
// null, passes its address to one register call and the same address to the release call.
#include "zelo/qlibc.h"

// The registered set of one register call; opaque to callers.
struct TargetInfoWrapper;

// 0 when the drive of path was registered, -1 otherwise (also when it is occupied).
int ZELOStgOperationTargetRegisterDisk(TargetInfoWrapper** handle, const char* path);
// 0 when the drives of every usable entry were registered, -1 otherwise.
int ZELOStgOperationTargetRegisterDiskList(TargetInfoWrapper** handle, QLIBSZLIST* paths);
// Releases the handle's targets and sets the handle to null; a null handle is left alone.
void ZELOStgOperationTargetRelease(TargetInfoWrapper** handle);
