#include "zelo/clock.h"

#include <time.h>
#include <unistd.h>

#include "zelo/sim.h"

namespace zelo {

namespace {
long long gVirtualMs = 0;  // how far this process's clocks ran ahead of the real ones
long long gWallShift = 0;  // seconds the wall clock was set off the real one
time_t gFirstWall = 0, gFirstMonotonic = 0;

bool RealSleeps() { return sim::World()["clock"].asString() == "real"; }

// The real reading of a clock; with the world setting "clock": "manual" the first reading of
// this process stands for every later one, so that only sleeps move the clocks.
time_t Reading(clockid_t clock, time_t& first) {
  timespec now{};
  clock_gettime(clock, &now);
  if (sim::World()["clock"].asString() != "manual") return now.tv_sec;
  if (first == 0) first = now.tv_sec;
  return first;
}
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

time_t Now() {
  return Reading(CLOCK_REALTIME, gFirstWall) + static_cast<time_t>(gWallShift + gVirtualMs / 1000);
}

time_t MonotonicNow() { return Reading(CLOCK_MONOTONIC, gFirstMonotonic) + static_cast<time_t>(gVirtualMs / 1000); }

namespace sim {
void SetWallClockShift(long long seconds) { gWallShift = seconds; }
}  // namespace sim

}  // namespace zelo
