// Expansion units, add-in cards and the location kinds of drive ports (see disk_ebox.h).
#include "zelo/disk_ebox.h"

#include <cstdlib>
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/disk.h"
#include "zelo/sim.h"

namespace {

const char* UnitName(const EboxHandle* unit) { return unit ? unit->name : ""; }
// Gives 1 or 0 and accepts a null unit, as UnitName does.
int UnitPowerButton(const EboxHandle* unit) { return unit && unit->powerButton ? 1 : 0; }

EboxHandle* NewUnit(const Json::Value& ebox) {
  // Zeroed memory matters: next ends the list, and the callbacks stay null unless the record
  // supplies their data.
  auto* unit = static_cast<EboxHandle*>(std::calloc(1, sizeof(EboxHandle)));
  if (!unit) return nullptr;
  unit->number = ebox["unit"].asUInt();
  unit->drives = QLIBCSzListAlloc(16);
  for (const Json::Value& drive : zelo::sim::Walked(zelo::sim::World()["drives"])) {
    // Drives are matched by unit number and listed as "/dev/" paths. Those without a text name are
    // left out.
    if (drive["unit"].isUInt() && drive["unit"].asUInt() == unit->number && drive["name"].isString())
      QLIBCSzListPush(&unit->drives, ("/dev/" + drive["name"].asString()).c_str());
  }
  if (ebox["name"].isString()) {
    zelo::sim::CopyField(unit->name, ebox["name"].asString());
    // The callback is set only along with the name, so a caller must check the pointer before
    // calling it. The power button callback below follows the same rule.
    unit->GetName = UnitName;
  }
  if (ebox["power_button"].isBool()) {
    unit->powerButton = ebox["power_button"].asBool() ? 1 : 0;
    unit->IsSupportPowerBtnDisable = UnitPowerButton;
  }
  return unit;
}

}  // namespace

int ZELOEBoxInfoEnum(EboxHandle** units) {
  SIM_ENTER(-1);
  if (!units) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  *units = nullptr;
  // tail points at the link to fill next, first the caller's pointer and then each node's next,
  // which keeps the world's order.
  EboxHandle** tail = units;
  int count = 0;
  for (const Json::Value& ebox : zelo::sim::World()["eboxes"]) {
    // Unit 0 is not an expansion unit, so a record with that number is neither listed nor counted.
    if (!ebox["unit"].isUInt() || ebox["unit"].asUInt() == 0) continue;
    EboxHandle* unit = NewUnit(ebox);
    if (!unit) {
      // The nodes linked so far already form a terminated list, so the ordinary free function can
      // release them.
      ZELOEBoxInfoEnumFree(*units);
      *units = nullptr;
      return zelo::sim::Fail(QLIBC_ERR_IO);
    }
    *tail = unit;
    tail = &unit->next;
    ++count;
  }
  return count;
}

void ZELOEBoxInfoEnumFree(EboxHandle* units) {
  while (units) {
    // The next pointer is read before the node is freed. The drive list is a separate allocation
    // and goes first.
    EboxHandle* next = units->next;
    QLIBCSzListFree(units->drives);
    std::free(units);
    units = next;
  }
}

int ZELOExtCardInfoEnum(_tag_ZELO_PCIE_CARD_INFO_LIST** cards, int kind) {
  SIM_ENTER(-1);
  // Only kind 1 is accepted; any other value fails before the output is touched.
  if (!cards || kind != 1) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  *cards = nullptr;
  _tag_ZELO_PCIE_CARD_INFO_LIST** tail = cards;
  int count = 0;
  for (const Json::Value& card : zelo::sim::World()["cards"]) {
    // Records without a text name or an integer slot are skipped and not counted.
    if (!card["name"].isString() || !card["pci_slot"].isInt()) continue;
    auto* node = static_cast<_tag_ZELO_PCIE_CARD_INFO_LIST*>(std::calloc(1, sizeof(_tag_ZELO_PCIE_CARD_INFO_LIST)));
    if (!node) {
      ZELOExtM2CardInfoFree(*cards);
      *cards = nullptr;
      return zelo::sim::Fail(QLIBC_ERR_IO);
    }
    zelo::sim::CopyField(node->name, card["name"].asString());
    node->pci_slot = card["pci_slot"].asInt();
    *tail = node;
    tail = &node->next;
    ++count;
  }
  return count;
}

void ZELOExtM2CardInfoFree(_tag_ZELO_PCIE_CARD_INFO_LIST* cards) {
  while (cards) {
    _tag_ZELO_PCIE_CARD_INFO_LIST* next = cards->next;
    std::free(cards);
    cards = next;
  }
}

int ZELODiskPortToContainer(int portType, _tag_vol_location_* kind) {
  SIM_ENTER(-1);
  if (!kind) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  switch (portType) {
    case DISK_PORT_INTERNAL:
    // NVMe ports share the internal location.
    case DISK_PORT_NVME: *kind = VOL_LOCATION_INTERNAL; return 0;
    case DISK_PORT_EBOX: *kind = VOL_LOCATION_EBOX; return 0;
    case DISK_PORT_USB: *kind = VOL_LOCATION_USB; return 0;
    case DISK_PORT_ESATA: *kind = VOL_LOCATION_ESATA; return 0;
    case DISK_PORT_CACHE_CARD: *kind = VOL_LOCATION_CACHE; return 0;
    // An unknown port type leaves *kind unchanged.
    default: return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
}
