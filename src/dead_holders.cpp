#include "dead_holders.h"

#include "space_lib/space_lib.h"
#include "volume_lib/volume_lib.h"

namespace ZELO::QMX::STORAGE_MANAGER {

void FinishWhatDeadHoldersLeft() {
  Space::RestoreResyncSpeedOfDeadHolder(0);  // a live allocation that holds the lock gives the speed back itself
  Volume::FinishDeadReservations();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
