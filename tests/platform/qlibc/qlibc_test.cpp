// The platform's string list: a call that grows a list may move it, and the stand-in always
// does, so a caller that keeps the old pointer fails under the sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/qlibc.h"

using zelo::test::SimNas;

namespace {

std::vector<std::string> Items(const QLIBSZLIST* list) {
  std::vector<std::string> items;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) items.emplace_back(QLIBCSzListGet(list, i));
  return items;
}

TEST(SzList, EveryCallThatGrowsTheListMovesItAndKeepsItsEntries) {
  SimNas nas;
  QLIBSZLIST* list = QLIBCSzListAlloc(2);
  QLIBSZLIST* other = QLIBCSzListAlloc(2);
  ASSERT_EQ(QLIBCSzListPush(&other, "/dev/sda"), 1);
  ASSERT_EQ(QLIBCSzListPush(&other, "/dev/sdb"), 2);
  struct Case {
    const char* name;
    std::function<int()> grow;
    int count;
  } cases[] = {  // one entry each: after two moves the allocator may hand back the first block
      {"push", [&] { return QLIBCSzListPush(&list, "/dev/sda"); }, 1},
      {"union", [&] { return QLIBCSzListOr(&list, other, 0); }, 2},
      {"tokenizer, past the capacity", [&] { return QLIBCStrTok(" /dev/sdc ", " ", &list); }, 3},
  };
  for (const Case& c : cases) {
    const auto before = reinterpret_cast<std::uintptr_t>(list);
    EXPECT_EQ(c.grow(), c.count) << c.name;
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(list), before) << c.name;
  }
  EXPECT_EQ(Items(list), (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc"}));

  const auto before = reinterpret_cast<std::uintptr_t>(list);
  EXPECT_EQ(QLIBCSzListOr(&list, other, 0), 3) << "nothing new to add";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list), before) << "a list that does not grow stays";
  QLIBCSzListFree(other);
  QLIBCSzListFree(list);
}

}  // namespace
