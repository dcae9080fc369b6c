#pragma once
// Sleeps and clock reads of the library go through here. By default the simulated NAS runs
// at full speed: a sleep advances this process's virtual clock instead of waiting. The world
// setting "clock": "real" makes sleeps real.
#include <ctime>

namespace zelo {

void Sleep(unsigned seconds);
void SleepMs(unsigned milliseconds);
time_t Now();

}  // namespace zelo
