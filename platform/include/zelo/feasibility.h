#pragma once
// The feasibility check: what the unit's services object to before an object goes away.
//
// World grain, "feasibility": [{"item": N, "subject": "...", "level": 1|2, "text": "..."}],
// the objections the installed services registered: item 0 a share (subject its name), 3 an
// iSCSI LUN of type "file" (subject its number, "%u"), 4 and 34 a volume (subject its space
// path), 24 a storage pool (subject its path); level 1 hard, 2 soft.
#include "zelo/qlibc.h"

// Appends to *list (which may move) the text of every objection of that item, level and
// subject: their count (0 when none), or -1 (0x0D00) for bad arguments or a level other than
// 1 or 2.
int ZELOFeasibilityCheck(int item, int level, QLIBSZLIST** list, const char* subject, int flags);
