// A pool's creation and deletion killed at each of their platform calls (zelowebapi as
// the real program), followed by what a user and the unit do next: the unit's update cycle, the
// same request again, and a cancel where the request is refused because a build is recorded on
// the drives. The space table, the spaces and the spares must end as after an uninterrupted run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/kill_walk.h"
#include "support/sim_nas.h"
#include "zelo/qlibc.h"

namespace zelo::test {
namespace {

const WebRequest kPoolDelete{"ZELO.Storage.CGI.Pool", "delete", {"space_id=reuse_1"}};

// Three blank drives, and a request for a RAID 5 pool on them.
WebRequest BlankDrives(SimNas& nas) {
  std::string list;
  for (const std::string& drive : nas.AddDrives(3)) list += (list.empty() ? "\"" : ",\"") + drive + "\"";
  return {"ZELO.Storage.CGI.Pool", "create", {"disk_id=[" + list + "]", "device_type=raid_5", "is_disk_check=false"}};
}

// The pools whose build is recorded but whose builder is gone, by their ids.
std::vector<std::string> HalfBuiltPools(const SimNas& nas) {
  std::vector<std::string> ids;
  const Json::Value world = nas.World();
  for (const Json::Value& space : world["spaces"]) {
    if (space["task"].asInt() == 1 && space["reuse_id"].isInt()) ids.push_back("reuse_" + space["reuse_id"].asString());
  }
  return ids;
}

// A create refused because the drives carry a build that nobody runs: the user cancels that
// build and asks again.
void CreateAgainCancellingWhatIsLeft(SimNas& nas, const WebRequest& create) {
  RunUpdateCycle();
  if (!Succeeds(create)) {
    for (const std::string& id : HalfBuiltPools(nas))
      EXPECT_TRUE(Succeeds({"ZELO.Storage.CGI.Space", "cancel", {"space_id=" + id}})) << id;
    if (nas.World()["spaces"].empty()) {
      EXPECT_TRUE(Succeeds(create)) << "the drives are free again";
    }
  }
  RunUpdateCycle();
}

// A RAID 5 pool without volumes, known to the space table, with a standby spare.
WebRequest PoolWithSpare(SimNas& nas) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  nas.AddHotSpare(nas.AddDrive(), {pool.path});
  RunUpdateCycle();
  return kPoolDelete;
}

void DeleteAgainWhileThePoolIsThere(SimNas& nas, const WebRequest& remove) {
  RunUpdateCycle();
  if (!nas.World()["spaces"].empty()) {
    EXPECT_TRUE(Succeeds(remove)) << "a deletion cut short is finished by a retry";
  }
  RunUpdateCycle();
}

// A creation's outcome also holds whether the UI shows the pool tab, which a pool's creation sets.
Json::Value TableUnitAndPoolTab(const SimNas& nas) {
  Json::Value outcome = TableAndUnit(nas);
  outcome["pool_tab"] = QLIBCFileCheckKeyValue("/etc/zeloinfo.conf", "showpooltab", "yes", 0) == 1;
  return outcome;
}

struct Case {
  const char* name;
  Road road;
  int shard;
  int shards;  // the walk is split so that its parts run side by side
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  constexpr int kCreateShards = 6, kDeleteShards = 2;
  const Road create{BlankDrives, CreateAgainCancellingWhatIsLeft, TableUnitAndPoolTab};
  const Road remove{PoolWithSpare, DeleteAgainWhileThePoolIsThere, TableAndUnit};
  for (int shard = 0; shard < kCreateShards; ++shard) cases.push_back({"PoolCreate", create, shard, kCreateShards});
  for (int shard = 0; shard < kDeleteShards; ++shard) cases.push_back({"PoolDelete", remove, shard, kDeleteShards});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return std::string(param.param.name) + "_" + std::to_string(param.param.shard);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " shard " << c.shard; }

class KilledPoolRequest : public ::testing::TestWithParam<Case> {};

TEST_P(KilledPoolRequest, EndsAsAnUninterruptedRun) {
  KillAtEveryCall(GetParam().road, GetParam().shard, GetParam().shards);
}

INSTANTIATE_TEST_SUITE_P(Roads, KilledPoolRequest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace zelo::test
