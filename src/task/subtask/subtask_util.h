#pragma once
// Helpers every sub-task unit shares: the progress-record update and the partition text of
// the descriptions.
#include <memory>
#include <string>
#include <vector>

#include "zelo/buildfile.h"
#include "zelo/qlibc.h"

using SzListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;
// A new list (capacity 512, as the task engine's lists are) holding items; empty when it
// cannot be made.
SzListHolder MakeSzList(const std::vector<std::string>& items);

// Sets the record's device list to devices and its step to step, and writes the build file.
// Without a record nothing happens; when the list cannot be made the update is left out.
void SubTaskProgressUpdate(_space_build_obj_* record, const std::vector<std::string>& devices,
                           _space_building_step_ step);

// The list's entries joined with single blanks, as the descriptions show them (1024 bytes).
std::string PartitionListText(const QLIBSZLIST* list);
