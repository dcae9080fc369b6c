#pragma once
// Volume groups as the space table keeps them.
//
// Choice of the stand-in: a volume group belongs to a hybrid-RAID space that holds a single
// volume when a world space (present, or out of the unit with its drives) of that path is a
// hybrid-RAID volume that is its own pool.

// 1 for such a group, 0 for another one, -1 for a null path.
int LVMIsSingleZQV(const char* vgPath);
