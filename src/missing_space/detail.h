#pragma once
// What the files of the missing_space unit share (the state-file helpers also serve detected_pool).
#include <json/json.h>

#include <set>
#include <string>

#include "missing_space/missing_space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// A space in a transient state yields an entry only while it is being created (building task
// 1 or 18).
[[nodiscard]] bool IsTransientButNotCreated(const _space_info_* space);

// The valid entry of uuid in the table; null when it has none.
const MissingSpace* FindValidEntry(const std::set<MissingSpace>& table, const std::string& uuid);

// How a copy of a state file reads.
enum class FileState { kRead, kAbsent, kUnreadable };

// Parses a system path's file; kRead only when it parses as JSON of the wanted kind. With bytes,
// the file's bytes are kept there as well on kRead.
FileState ReadStateFile(const char* systemPath, Json::ValueType kind, Json::Value& value,
                        std::string* bytes = nullptr);
// A present file that does not read as the wanted kind is renamed aside (logged), so that
// replacing it never destroys what it held.
void KeepUnreadableAside(const char* systemPath, Json::ValueType kind);
// Writes the table's valid entries to both files, persistent first, each replaced atomically
// and durably. readUnderLock names the copy this writer read under the table lock, readBytes the
// bytes it held: that copy, and the other one when it holds the same bytes, are known to read,
// so they need no check before they are replaced. False when a file was not written.
[[nodiscard]] bool WriteSpaceTable(const std::set<MissingSpace>& table, const char* readUnderLock = nullptr,
                                   const std::string* readBytes = nullptr);
// Clears the superblocks of the record's present members that still carry its UUID, adding each
// cleared path to *cleared once. False when a member's superblock was not the record's or could
// not be cleared.
[[nodiscard]] bool CleanRaidSuperblocks(const RaidInfoRecord& raid, QLIBSZLIST** cleared);

}  // namespace ZELO::QMX::STORAGE_MANAGER
