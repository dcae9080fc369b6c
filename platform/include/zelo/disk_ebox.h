#pragma once
// Expansion units, add-in cards and drive ports.
//
// Choices of the stand-in:
// - World "eboxes": [{"unit": N, "name": "Zelotech-ZX1200", "power_button": true}]: the units
//   attached; a unit's drives are the world drives of that "unit". A unit whose "name" is absent
//   has a handle without a name function; one without "power_button" a handle without the
//   power-button function.
// - World "cards": [{"name": "ZELO-M2P2", "pci_slot": 2}]: add-in cards carrying M.2 slots.
// - World "disabled_ports": [{"type": T, "port": P}]: the switched-off ports; the platform keeps
//   them as the key file "/tmp/port_disable_tab", one "T-P=yes" line each.
#include "zelo/qlibc.h"

struct EboxHandle {
  QLIBSZLIST* drives;   // device paths of the unit's drives
  unsigned int number;  // the unit's number, from 1
  const char* (*GetName)(const EboxHandle* unit);              // the unit's model text; may be null
  int (*IsSupportPowerBtnDisable)(const EboxHandle* unit);     // 1 when it can disable its power button; may be null
  EboxHandle* next;
  char name[64];
  int powerButton;
};

// The attached expansion units, in unit order, as a list freed with ZELOEBoxInfoEnumFree. Count, or -1.
int ZELOEBoxInfoEnum(EboxHandle** units);
void ZELOEBoxInfoEnumFree(EboxHandle* units);

struct _tag_ZELO_PCIE_CARD_INFO_LIST {
  char name[64];
  int pci_slot;
  _tag_ZELO_PCIE_CARD_INFO_LIST* next;
};
// The add-in cards (kind 1: cards with M.2 slots), freed with ZELOExtM2CardInfoFree. Count, or -1.
int ZELOExtCardInfoEnum(_tag_ZELO_PCIE_CARD_INFO_LIST** cards, int kind);
void ZELOExtM2CardInfoFree(_tag_ZELO_PCIE_CARD_INFO_LIST* cards);

// Port locations, bits.
enum _tag_vol_location_ : int {
  VOL_LOCATION_INTERNAL = 1,
  VOL_LOCATION_EBOX = 2,
  VOL_LOCATION_USB = 4,
  VOL_LOCATION_ESATA = 8,
  VOL_LOCATION_CACHE = 32,
};
// The location kind of a port type (the DISK_PORT_* numbers of disk.h): internal bays and NVMe
// slots 1, expansion units 2, USB 4, eSATA 8, cache cards 32. 0, or -1 (0x0D00) for another type.
int ZELODiskPortToContainer(int portType, _tag_vol_location_* kind);
