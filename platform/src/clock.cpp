#include "zelo/clock.h"

#include <unistd.h>

#include "zelo/sim.h"

namespace zelo {

namespace {
long long gVirtualMs = 0;  // how far this process's clock ran ahead of the real one

bool RealSleeps() { return sim::World()["clock"].asString() == "real"; }
}  // namespace

void SleepMs(unsigned milliseconds) {
  if (sim::Enter("Sleep")) return;
  if (RealSleeps()) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
  } else {
    gVirtualMs += milliseconds;
  }
}

void Sleep(unsigned seconds) { SleepMs(seconds * 1000u); }

time_t Now() { return time(nullptr) + static_cast<time_t>(gVirtualMs / 1000); }

}  // namespace zelo
