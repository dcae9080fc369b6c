// The drive listings on units of n and of 4 n drives: each costs the platform the same
// calls per listed drive, whatever the unit's size, without the caller's help.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "disk_lib/disk_lib.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::DriveSpec;
using zelo::test::SimNas;

namespace {

using Listing = std::function<Json::Value()>;

// The three listings as the web-API handlers call them: no listing scope opened around them.
const std::map<std::string, Listing>& Listings() {
  static const std::map<std::string, Listing> listings = {
      {"list",
       [] {
         Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
         Disk disk(false, false);
         Json::Value out(Json::arrayValue);
         EXPECT_TRUE(disk.DumpDisks(spaces, out));
         return out;
       }},
      {"esata",
       [] {
         Disk disk(true, false);
         Json::Value out(Json::arrayValue);
         EXPECT_TRUE(disk.DumpSATADev(out));
         return out;
       }},
      {"cache_ports",
       [] {
         Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
         Disk disk(true, false);
         Json::Value out(Json::arrayValue);
         EXPECT_TRUE(disk.DumpCacheDevices(spaces, out));
         return out;
       }},
  };
  return listings;
}

// A unit of groups of drives, each of every role a listing tells apart: a pool, a pool the
// space table remembers as missing whose drives came back, a hot spare, a blank drive, a drive
// in a cache port and one on an eSATA port.
class UnitOfGroups {
 public:
  explicit UnitOfGroups(int groups) {
    nas_.Mutate([](Json::Value& w) { w["unit"]["bays"] = 4096; });
    for (int i = 0; i < groups; ++i) AddGroup();
    MissingSpace::DoUpdateAll();
    for (const std::string& drive : returning_) nas_.PullDrive(drive);
    MissingSpace::DoUpdateAll();
    for (const std::string& drive : returning_) nas_.InsertDrive(drive);
    MissingSpace::DoUpdateAll();
  }

 private:
  void AddGroup() {
    const zelo::test::BuiltSpace pool = nas_.AddRaidPool(2, RAID_TYPE_1);
    const zelo::test::BuiltSpace away = nas_.AddRaidPool(2, RAID_TYPE_1);
    returning_.insert(returning_.end(), away.drives.begin(), away.drives.end());
    nas_.AddHotSpare(nas_.AddDrive(), {pool.path});
    nas_.AddDrive();
    DriveSpec cachePort;
    cachePort.name = "nvme" + std::to_string(groups_) + "n1";
    cachePort.port = DISK_PORT_CACHE_CARD;
    cachePort.slot = kSidePortSlots + groups_;
    cachePort.ssd = true;
    nas_.AddDrive(cachePort);
    DriveSpec esata;
    esata.port = DISK_PORT_ESATA;
    esata.slot = 2 * kSidePortSlots + groups_;
    nas_.AddDrive(esata);
    ++groups_;
  }

  // The side ports' drives take numbers no bay of the unit has: a drive sliding back finds its
  // bay free.
  static constexpr int kSidePortSlots = 100000;
  SimNas nas_;
  int groups_ = 0;
  std::vector<std::string> returning_;
};

// Each platform call a listing made, per listed drive.
std::map<std::string, double> CallsPerDrive(const Listing& listing, size_t& listed) {
  zelo::sim::ResetCallCounts();
  listed = listing().size();
  std::map<std::string, double> perDrive;
  for (const auto& [call, count] : zelo::sim::CallCounts())
    perDrive[call] = listed ? static_cast<double>(count) / static_cast<double>(listed) : 0;
  return perDrive;
}

}  // namespace

TEST(DriveListingGrowth, CallsPerListedDriveStayTheSameFromNToFourN) {
  constexpr int kGroups = 2;
  std::map<std::string, std::map<std::string, double>> small;
  std::map<std::string, size_t> smallCount;
  {
    const UnitOfGroups unit(kGroups);
    for (const auto& [name, listing] : Listings()) small[name] = CallsPerDrive(listing, smallCount[name]);
  }
  const UnitOfGroups unit(4 * kGroups);
  for (const auto& [name, listing] : Listings()) {
    size_t listed = 0;
    const std::map<std::string, double> large = CallsPerDrive(listing, listed);
    ASSERT_EQ(listed, 4 * smallCount[name]) << name << ": the larger unit lists its drives";
    for (const auto& [call, perDrive] : large) {
      const auto before = small[name].find(call);
      const double was = before == small[name].end() ? 0 : before->second;
      // A call made once per listing weighs less per drive as the unit grows; one made for
      // every drive weighs the same; none may weigh more.
      EXPECT_LE(perDrive, was + 1e-9) << name << ": " << call << " per listed drive at " << listed << " drives";
    }
  }
}

