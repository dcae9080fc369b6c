#pragma once
// What requests killed half-way still hold (a lowered resync speed, reserved volume mount
// paths, settings still to apply to the volume they made), given back or finished for them.
// The space table's update cycle runs it, and the unit runs the cycle whenever its spaces may
// have changed.

namespace ZELO::QMX::STORAGE_MANAGER {

// Reads two small files, and locks and writes nothing, when no dead process holds anything.
void FinishWhatDeadHoldersLeft();

}  // namespace ZELO::QMX::STORAGE_MANAGER
