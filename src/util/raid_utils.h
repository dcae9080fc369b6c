#pragma once
// md array facts the task engine's sub-tasks share. Every call reads the array afresh: an
// array may change at any time during a long task (a member may fail), so nothing is cached.
// Sub-task units include this header as "../../util/raid_utils.h", which is how its log lines
// name it.
#include <string>

#include "util/log.h"
#include "zelo/raid.h"

// Member status when the partition is no member of the array, or the array cannot be read.
constexpr int kPartNotInRaid = 32;

// The array's sync status code; 1 when it cannot be read (no caller waits on 1).
inline int GetRaidSyncStatus(const std::string& mdPath) {
  int status = 1;
  if (RAIDSyncStatusGet(mdPath.c_str(), &status) < 0) {
    ZLOG(LOG_ERR, "failed to get raid sync status for [%s] ", mdPath.c_str());
  }
  return status;
}

// The member status of a partition (or drive) in the array: 1 normal, 2 failed, ...,
// kPartNotInRaid when it is no member or the array cannot be read.
inline int GetPartStatusInRaid(const std::string& mdPath, const std::string& partPath) {
  _tag_raid_info_* raid = nullptr;
  if (RAIDInfoGet(mdPath.c_str(), &raid) < 1) {
    RAIDInfoFree(raid);
    return kPartNotInRaid;
  }
  _tag_raid_disk_* member = nullptr;
  int status = RAIDDiskListSearch(raid->members, partPath.c_str(), &member) > 0 && member ? member->state
                                                                                           : kPartNotInRaid;
  RAIDInfoFree(raid);
  return status;
}
