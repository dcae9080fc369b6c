#pragma once
// A Btrfs volume (/volume1 of a RAID 5 pool) whose usage the simulated kernel accounts, for the
// tests of VolumeSpaceUsage; every detached child of the library must have ended by the test's
// end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "support/sim_usage.h"
#include "zelo/xattr.h"

namespace zelo::test {

constexpr char kVolume[] = "/volume1";

class UsageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    nas.AddRaidPool(3, RAID_TYPE_5, 1);
    PrepareUsageVolume(nas, kVolume);
  }
  void TearDown() override { EXPECT_TRUE(WaitForDetachedChildren()) << "a usage child is left running"; }

  void SetVersionText(const std::string& text) const {
    ASSERT_EQ(ZELOEAXattrSet(kVolume, "zelo.vsu_version", text.data(), text.size(), 0), 0);
  }
  std::string VersionText() const {
    char text[16] = {};
    const int got = ZELOEAXattrGet(kVolume, "zelo.vsu_version", text, sizeof(text));
    return got < 0 ? "<none>" : std::string(text, static_cast<size_t>(got));
  }
  // The last usage event the UI received, once the child stopped following the rescan.
  Json::Value LastEvent() const {
    EXPECT_TRUE(WaitForDetachedChildren());
    const auto events = UsageEvents(nas);
    return events.empty() ? Json::Value() : events.back();
  }
  std::vector<Json::Value> Notifications() const { return nas.Events("notification"); }

  SimNas nas;
};

}  // namespace zelo::test
