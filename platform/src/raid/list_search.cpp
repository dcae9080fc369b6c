// Searching a list of md array records.
#include <cstring>

#include "raid/world.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

using zelo::sim::Fail;

namespace {

constexpr int kKnownSelectors = RAID_SEARCH_MD_PATH | RAID_SEARCH_UUID;

// With both selector bits set, path and UUID must both match; a bit that isn't set leaves its
// field unread.
bool Matches(const _tag_raid_info_& raid, const _tag_raid_search_& key) {
  if ((key.selector & RAID_SEARCH_MD_PATH) && std::strncmp(raid.md_path, key.md_path, sizeof(raid.md_path)) != 0)
    return false;
  return !(key.selector & RAID_SEARCH_UUID) || std::strncmp(raid.uuid, key.uuid, sizeof(raid.uuid)) == 0;
}

}  // namespace

// Returns 1 for the first match, 0 for none or an empty list, and -1 for a key with no selector or
// an unknown one. The match points into the caller's list, so it lives only as long as the list
// does. On 0, found is left untouched.
int RAIDListSearch(const _tag_raid_info_* list, const _tag_raid_search_* key, _tag_raid_info_** found) {
  SIM_ENTER_ARGS(-1, {"raid", key ? key->md_path : nullptr});
  if (!key || key->selector == 0 || (key->selector & ~kKnownSelectors) != 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  for (; list; list = list->next) {
    if (!Matches(*list, *key)) continue;
    if (found) *found = const_cast<_tag_raid_info_*>(list);
    return 1;
  }
  return 0;
}
