// The drive list of 8, 24 and 96 drives (a pool on four of them, the rest blank), side by side
// with its floor: building and writing the same JSON document with jsoncpp alone. Reports the
// ratio of the listing to the floor, the platform calls per drive, and the programs run and
// children forked by the listings (none is wanted); the cost per drive should stay flat. Beside
// it, the cost of reading once every file the platform keeps per drive, which no listing can
// go below.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "disk_lib/disk_lib.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every fork of this process, counted in the parent.
std::atomic<long> forks{0};
void CountFork() { ++forks; }
using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::Space;

// The listing's document rebuilt member by member from the values alone, then written.
std::string BuildAndWrite(const Json::Value& listed, const Json::StreamWriterBuilder& writer) {
  Json::Value copy(Json::arrayValue);
  for (const Json::Value& drive : listed) {
    Json::Value object(Json::objectValue);
    for (const std::string& key : drive.getMemberNames()) object[key] = drive[key];
    copy.append(object);
  }
  return Json::writeString(writer, copy);
}

// Every file of every drive's cache directory opened and read once; the bytes read.
long ReadEveryCacheFile() {
  long bytes = 0;
  const std::string base = zelo::SysPath("/run/zelostorage/disks");
  DIR* drives = opendir(base.c_str());
  for (const dirent* drive = drives ? readdir(drives) : nullptr; drive; drive = readdir(drives)) {
    if (drive->d_name[0] == '.') continue;
    DIR* files = opendir((base + "/" + drive->d_name).c_str());
    for (const dirent* file = files ? readdir(files) : nullptr; file; file = readdir(files)) {
      if (file->d_type != DT_REG) continue;
      const int fd = openat(dirfd(files), file->d_name, O_RDONLY | O_CLOEXEC);
      char chunk[256];
      if (fd >= 0) bytes += read(fd, chunk, sizeof(chunk));
      if (fd >= 0) close(fd);
    }
    if (files) closedir(files);
  }
  if (drives) closedir(drives);
  return bytes;
}

std::string ListAndWrite(const Json::StreamWriterBuilder& writer, bool& ok) {
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  Disk disk(false, false);
  Json::Value drives(Json::arrayValue);
  ok = disk.DumpDisks(spaces, drives) && ok;
  return Json::writeString(writer, drives);
}

void BM_DriveList(benchmark::State& state) {
  zelo::test::SimNas nas;
  const int count = static_cast<int>(state.range(0));
  nas.AddHybridPool(4);
  nas.AddDrives(count - 4);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  bool ok = true;
  Json::Value reference;
  {
    Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
    Disk disk(false, false);
    reference = Json::Value(Json::arrayValue);
    ok = disk.DumpDisks(spaces, reference);
  }
  if (!ok || static_cast<int>(reference.size()) != count) state.SkipWithError("the listing does not hold every drive");
  const size_t programsBefore = nas.Events("exec").size();
  const pid_t self = getpid();
  static const int registered = pthread_atfork(nullptr, CountFork, nullptr);
  (void)registered;
  const long forksBefore = forks;
  zelo::sim::ResetCallCounts();
  Clock::duration listing{};
  Clock::duration floor{};
  Clock::duration reads{};
  long rounds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(ListAndWrite(writer, ok));
    const Clock::time_point middle = Clock::now();
    benchmark::DoNotOptimize(BuildAndWrite(reference, writer));
    const Clock::time_point built = Clock::now();
    benchmark::DoNotOptimize(ReadEveryCacheFile());
    reads += Clock::now() - built;
    floor += built - middle;
    listing += middle - start;
    ++rounds;
  }
  if (!ok || getpid() != self) state.SkipWithError("a listing failed");
  const double drives = static_cast<double>(count) * static_cast<double>(rounds);
  state.counters["ratio_to_floor"] = static_cast<double>(listing.count()) / static_cast<double>(floor.count());
  state.counters["us_per_drive"] = std::chrono::duration<double, std::micro>(listing).count() / drives;
  state.counters["floor_us_per_drive"] = std::chrono::duration<double, std::micro>(floor).count() / drives;
  state.counters["file_reads_us_per_drive"] = std::chrono::duration<double, std::micro>(reads).count() / drives;
  state.counters["calls_per_drive"] = static_cast<double>(zelo::sim::TotalCalls()) / drives;
  state.counters["programs_run"] = static_cast<double>(nas.Events("exec").size() - programsBefore);
  state.counters["children_forked"] = static_cast<double>(forks - forksBefore);
}
BENCHMARK(BM_DriveList)->Arg(8)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
