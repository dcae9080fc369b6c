// Which table entry holds a drive, and in which state.
#include "missing_space/missing_space.h"
#include "space_status/table_entry.h"
#include "space_table_helper/space_table_helper.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// The named patterns of the drive queries: in use, failed, missing.
constexpr RaidDevStatus kFaultyMember{0, 1, 0};
constexpr RaidDevStatus kErrorMember{1, 1, 0};
// The failed field is left open with -1, so a present, in-use member matches even when it is
// marked failed.
constexpr RaidDevStatus kDataMember{1, -1, 0};

}  // namespace

// Asks the entry that holds the drive; -1 when none does. On 1 its type and path are written out.
// Inside a listing the listing's table answers, found by the drive's serial.
template <typename Ask>
int SpaceTableHelper::AskHolder(const std::string& devPath, _space_reference_type_& type, std::string& spacePath,
                                Ask ask) {
  // Owns an entry loaded here until the answer and its outputs are taken; it stays empty when the
  // listing's table supplies the entry.
  std::shared_ptr<const MissingSpace> loaded;
  const MissingSpace* entry = nullptr;
  if (SpaceStatus::ListedTable* listed = SpaceStatus::ListedTable::OfOpenListing()) {
    entry = listed->HolderOfDrive(devPath);
  } else {
    loaded = MissingSpaceGetByDiskPath(devPath);
    entry = loaded.get();
  }
  // Here, and on any answer other than 1, type and spacePath keep the caller's values, so callers
  // must check the result before reading them.
  if (!entry) return -1;
  const int answer = ask(*entry);
  if (answer == 1) {
    type = entry->GetSpaceType();
    spacePath = entry->GetSpacePath();
  }
  return answer;
}

// Walks the table and compares md paths exactly. The result is a new object built from the entry's
// UUID, so it does not depend on the enumerated list.
std::shared_ptr<MissingSpace> SpaceTableHelper::MissingSpaceGetByRaidPath(const std::string& mdPath) {
  for (const MissingSpace& entry : MissingSpace::Enum()) {
    for (const RaidInfoRecord& raid : entry.GetPoolRaidInfo()) {
      if (raid.md_path == mdPath) return std::make_shared<MissingSpace>(entry.GetUUID());
    }
  }
  return nullptr;
}

// Returns at the first match, so table order decides if two entries hold the same drive. AskHolder
// relies on the null result to answer -1.
std::shared_ptr<MissingSpace> SpaceTableHelper::MissingSpaceGetByDiskPath(const std::string& devPath) {
  for (const MissingSpace& entry : MissingSpace::Enum()) {
    if (entry.HasDisk(devPath)) return std::make_shared<MissingSpace>(entry.GetUUID());
  }
  return nullptr;
}

int SpaceTableHelper::IsDiskStatusMatched(const std::string& devPath, bool bySerial, const RaidDevStatus& pattern,
                                          _space_reference_type_& type, std::string& spacePath) {
  // The lambda may capture by reference because AskHolder calls it before returning and does not
  // keep it.
  return AskHolder(devPath, type, spacePath,
                   [&](const MissingSpace& entry) { return entry.IsDiskStatusMatched(devPath, bySerial, pattern); });
}

// Passes bySerial as false, unlike the drive queries below, so the member is matched by its device
// path rather than by the drive's serial.
int SpaceTableHelper::IsDevFaulty(const std::string& devPath) {
  _space_reference_type_ type = SPACE_REF_NONE;
  std::string spacePath;
  return IsDiskStatusMatched(devPath, false, kFaultyMember, type, spacePath);
}

int SpaceTableHelper::IsDiskError(const std::string& devPath, _space_reference_type_& type, std::string& spacePath) {
  return IsDiskStatusMatched(devPath, true, kErrorMember, type, spacePath);
}

// For callers that need only the answer: the type and path are written to locals and dropped.
int SpaceTableHelper::IsDiskError(const std::string& devPath) {
  _space_reference_type_ type = SPACE_REF_NONE;
  std::string spacePath;
  return IsDiskError(devPath, type, spacePath);
}

// Differs from IsDiskError only in the pattern, which leaves the failed mark open; a drive can
// therefore answer 1 to both.
int SpaceTableHelper::IsDiskDataDetected(const std::string& devPath, _space_reference_type_& type,
                                         std::string& spacePath) {
  return IsDiskStatusMatched(devPath, true, kDataMember, type, spacePath);
}

// Asks the entry's own IsDiskFaulty instead of matching a pattern, but finds the holder and writes
// the outputs the same way as the other queries.
int SpaceTableHelper::IsDiskFaulty(const std::string& devPath, _space_reference_type_& type, std::string& spacePath) {
  return AskHolder(devPath, type, spacePath, [&](const MissingSpace& entry) { return entry.IsDiskFaulty(devPath); });
}

int SpaceTableHelper::IsDiskFaulty(const std::string& devPath) {
  _space_reference_type_ type = SPACE_REF_NONE;
  std::string spacePath;
  return IsDiskFaulty(devPath, type, spacePath);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
