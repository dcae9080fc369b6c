// The drive report object and the expansion-unit wrappers of a listing.
#include "disk_lib/disk_lib.h"

#include <cstdio>
#include <cstdlib>

#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

Disk::Disk(bool smartInSideListings, bool localisedLabels)
    : smartInSideListings_(smartInSideListings), localisedLabels_(localisedLabels) {}

void Disk::SetRealTime(bool realTime) { realTime_ = realTime; }

namespace {

void FillWrapper(_tag_EBOX_WRAPPER& node, EboxHandle* unit) {
  node.unit = unit;
  // Either early return leaves a usable node: calloc zeroed it, so an unset name is empty and an
  // unset flag is false.
  if (!unit->GetName) return;
  const char* model = unit->GetName(unit);
  // A model "AB" with unit number 2 gives "AB-2"; longer text is cut to 31 characters and still
  // terminated.
  std::snprintf(node.name, sizeof(node.name), "%s-%u", model ? model : "", unit->number);
  if (!unit->IsSupportPowerBtnDisable) {
    ZLOG(LOG_ERR, "EboxHandle IsSupportPowerBtnDisable is NULL!, something wrong.");
    return;
  }
  node.supportPwrBtnDisable = unit->IsSupportPowerBtnDisable(unit) == 1;
}

}  // namespace

_tag_EBOX_WRAPPER* Disk::EboxWrappersGet(EboxHandle** units) {
  *units = nullptr;
  if (ZELOEBoxInfoEnum(units) < 0) {
    ZLOG(LOG_ERR, "Failed to enum ebox");
    *units = nullptr;
    return nullptr;
  }
  _tag_EBOX_WRAPPER* head = nullptr;
  // Points at the link to fill next, first head and then each node's next, so nodes are appended
  // in unit order without a special case for the first.
  _tag_EBOX_WRAPPER** tail = &head;
  for (EboxHandle* unit = *units; unit; unit = unit->next) {
    auto* node = static_cast<_tag_EBOX_WRAPPER*>(std::calloc(1, sizeof(_tag_EBOX_WRAPPER)));
    if (!node) {
      ZLOG(LOG_ERR, "Failed to allocate ebox wrapper");
      // The wrappers built so far are still returned, so the list can be shorter than *units.
      break;
    }
    FillWrapper(*node, unit);
    *tail = node;
    tail = &node->next;
  }
  return head;
}

void Disk::FreeEboxWrappers(_tag_EBOX_WRAPPER* wrappers, EboxHandle* units) {
  while (wrappers) {
    // Read before the node is freed, since the link lives inside it.
    _tag_EBOX_WRAPPER* next = wrappers->next;
    std::free(wrappers);
    wrappers = next;
  }
  ZELOEBoxInfoEnumFree(units);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
