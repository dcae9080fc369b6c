#pragma once
// Sleeps and clock reads of the library go through here. By default the simulated NAS runs
// at full speed: a sleep advances this process's virtual clock instead of waiting. The world
// setting "clock": "real" makes sleeps real.
// Now is the wall clock, which can be set back or forward; MonotonicNow counts seconds from an
// arbitrary start and only ever runs forward (sleeps advance both). With "clock": "manual"
// both stand still but for sleeps, so a test moves them by whole seconds.
#include <ctime>

namespace zelo {

void Sleep(unsigned seconds);
void SleepMs(unsigned milliseconds);
time_t Now();
time_t MonotonicNow();

}  // namespace zelo
