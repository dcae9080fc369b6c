// The stand-in calls a pool's announcement makes: the search of an array list, the pool's UI
// number and drive counts, notifications that go out as mails; and the whole-text rule of the
// JSON readers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "missing_space/fixture.h"
#include "zelo/json_ext.h"
#include "zelo/notify.h"
#include "zelo/raid.h"
#include "zelo/space_health.h"
#include "zelo/space_resource.h"

using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

using zelo::test::LiveSpace;

// Covers the calls behind a pool's announcement: finding an array in an enumerated list, naming
// and counting the pool, and turning key and value pairs into a notification and perhaps a mail.
// KeyOf fills a search key whose selector says which fields take part, so a field that is not
// selected may stay empty. Space handles come from LiveSpace and are passed on as raw pointers,
// while the holder keeps ownership. Failures are told apart by the error code read straight after
// the call.
_tag_raid_search_ KeyOf(const char* mdPath, const char* uuid, int selector) {
  _tag_raid_search_ key{};
  std::snprintf(key.md_path, sizeof(key.md_path), "%s", mdPath);
  std::snprintf(key.uuid, sizeof(key.uuid), "%s", uuid);
  key.selector = selector;
  return key;
}

}  // namespace

TEST(RaidListSearch, FindsTheArrayOfEverySelectedField) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // A second pool puts another array in the list, so a search cannot succeed just by returning the
  // only entry.
  nas.AddRaidPool(2, RAID_TYPE_1);
  _tag_raid_info_* list = nullptr;
  ASSERT_GE(RAIDInfoEnum(&list), 2);
  // Owns the list from here on, so a failed ASSERT that leaves the test early still frees it.
  std::unique_ptr<_tag_raid_info_, decltype(&RAIDListFree)> held(list, RAIDListFree);
  const std::string md = "/dev/" + pool.arrays[0];
  char uuid[64] = {0};
  ASSERT_GT(RAIDUUIDGet(md.c_str(), uuid, sizeof(uuid)), 0);

  _tag_raid_info_* found = nullptr;
  _tag_raid_search_ key = KeyOf(md.c_str(), "", RAID_SEARCH_MD_PATH);
  ASSERT_EQ(RAIDListSearch(list, &key, &found), 1);
  EXPECT_EQ(std::string(found->md_path), md);
  key = KeyOf("", uuid, RAID_SEARCH_UUID);
  found = nullptr;
  ASSERT_EQ(RAIDListSearch(list, &key, &found), 1);
  EXPECT_EQ(std::string(found->md_path), md);
  // The path matches and the uuid does not, which must give 0. The null third argument is allowed
  // when only the count matters.
  key = KeyOf(md.c_str(), "other", RAID_SEARCH_MD_PATH | RAID_SEARCH_UUID);
  EXPECT_EQ(RAIDListSearch(list, &key, nullptr), 0) << "every selected field must match";
  key = KeyOf("/dev/md9", "", RAID_SEARCH_MD_PATH);
  EXPECT_EQ(RAIDListSearch(list, &key, nullptr), 0);
  // A null list is searched as an empty one and gives 0, while a null key further down is an
  // error.
  EXPECT_EQ(RAIDListSearch(nullptr, &key, nullptr), 0);
  // The values select nothing, an unknown bit alone, and a known bit together with an unknown one.
  // The path would match, so the last case shows that an unknown bit is refused and not ignored.
  for (int selector : {0, 4, RAID_SEARCH_MD_PATH | 8}) {
    key = KeyOf(md.c_str(), "", selector);
    EXPECT_EQ(RAIDListSearch(list, &key, nullptr), -1) << selector;
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  }
  EXPECT_EQ(RAIDListSearch(list, nullptr, nullptr), -1);
}

TEST(PoolUiNumber, IsTheReuseIdOfThePoolThatHoldsTheSpace) {
  SimNas nas;
  nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  char text[32] = {0};
  // The number is both returned and written as text. It is 2 because this pool was built second.
  EXPECT_EQ(ZELOSpaceUIPoolIDGet(LiveSpace(pool.path).get(), text, sizeof(text)), 2);
  EXPECT_STREQ(text, "2");
  // Clears the earlier "2", so the next comparison cannot pass on old text.
  std::memset(text, 0, sizeof(text));
  EXPECT_EQ(ZELOSpaceUIPoolIDGet(LiveSpace(pool.path + "/volume_2").get(), text, sizeof(text)), 2) << "a volume on it";
  EXPECT_STREQ(text, "2");

  // One byte has room for the terminator alone, so even a single digit does not fit.
  char small[1] = {'x'};
  EXPECT_EQ(ZELOSpaceUIPoolIDGet(LiveSpace(pool.path).get(), small, sizeof(small)), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_EQ(small[0], 'x') << "nothing written";
  // An SSD cache belongs to no pool and so has no pool number.
  EXPECT_EQ(ZELOSpaceUIPoolIDGet(LiveSpace(cache.path).get(), text, sizeof(text)), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(ZELOSpaceUIPoolIDGet(nullptr, text, sizeof(text)), -1);
}

TEST(PoolDriveCounts, CountDrivesHeldAndLostAndFailed) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // The temporary holder lives until the end of the full expression, which keeps the raw pointer
  // valid during the call. Taking a new one each time also gives the call a handle made after the
  // latest change.
  EXPECT_EQ(ZELOSpaceDiskTotalCountGet(LiveSpace(pool.path).get()), 3);
  EXPECT_EQ(GetSpaceDiskFailureCount(LiveSpace(pool.path).get()), 0);

  nas.PullDrive(pool.drives[2]);
  EXPECT_EQ(ZELOSpaceDiskTotalCountGet(LiveSpace(pool.path).get()), 3) << "a pulled drive still counts";
  EXPECT_EQ(GetSpaceDiskFailureCount(LiveSpace(pool.path).get()), 1);

  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& a : w["arrays"]) {
      if (a["name"].asString() != pool.arrays[0]) continue;
      a["members"][0]["state"] = RAID_DISK_FAILED;
      // Removing index 1 moves the later member down, so the state is set on index 0, which does
      // not move.
      a["members"].removeIndex(1, nullptr);  // a member the array dropped altogether
    }
  });
  EXPECT_EQ(ZELOSpaceDiskTotalCountGet(LiveSpace(pool.path).get()), 3) << "its empty slot counts";
  // The three failures are the pulled drive, the member marked failed and the slot of the dropped
  // member. The total stays 3, since lost drives are counted in it too.
  EXPECT_EQ(GetSpaceDiskFailureCount(LiveSpace(pool.path).get()), 3);

  // The handle is taken before the spaces are wiped. The later -1 shows that the count looks the
  // space up in the world and does not rely on the handle alone.
  zelo::test::SpaceHolder gone = LiveSpace(pool.path);
  nas.Mutate([](Json::Value& w) { w["spaces"] = Json::Value(Json::arrayValue); });
  EXPECT_EQ(ZELOSpaceDiskTotalCountGet(gone.get()), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(GetSpaceDiskFailureCount(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
}

TEST(NotificationMail, GoesOutWithItsTypeAndLabelledBody) {
  SimNas nas;
  // Supplies the text that tmq:volume:label resolves to. There is no section named none, so
  // tmq:none:key has to come through unchanged.
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings", "[volume]\nlabel=Drives\n");
  ASSERT_EQ(ZELOSpaceL10nSendNotification("Tag", "%A%", "x %_L% y", "%_L%", "tmq:volume:label", "%_M%", "tmq:none:key",
                                          "%B%", "%_M%", "MAIL_TYPE", "text", nullptr),
            0);
  auto mails = nas.Events("mail");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["tag"].asString(), "Tag");
  EXPECT_EQ(mails[0]["type"].asString(), "text");
  // The %_L% and %_M% entries are only put into other values and get no line of their own, and
  // neither does MAIL_TYPE. The remaining pairs form one line each, in the order given.
  EXPECT_EQ(mails[0]["body"].asString(), "%A%: x Drives y\n%B%: tmq:none:key");
  EXPECT_EQ(nas.Events("notification").size(), 1u);

  // The null ends the argument list, so it is needed after the last pair.
  ASSERT_EQ(ZELOSpaceL10nSendNotification("Plain", "%A%", "1", nullptr), 0);
  EXPECT_EQ(nas.Events("mail").size(), 1u) << "no MAIL_TYPE, no mail";

  std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)> hash(QLIBCHashAlloc(4), QLIBCHashFree);
  ASSERT_EQ(QLIBCHashSet(hash.get(), "%A%", "<b>"), 0);
  ASSERT_EQ(QLIBCHashSet(hash.get(), "%C%", "2"), 0);
  ASSERT_EQ(QLIBCHashSet(hash.get(), "MAIL_TYPE", "html"), 0);
  ASSERT_EQ(ZELOSysNotifySendNotifiction("Hashed", hash.get()), 0);
  mails = nas.Events("mail");
  ASSERT_EQ(mails.size(), 2u);
  // An html mail joins its lines with <br> where the text mail used a line break.
  EXPECT_EQ(mails[1]["body"].asString(), "%A%: <b><br>%C%: 2") << "a value is placed as the sender gave it";

  EXPECT_EQ(ZELOSpaceL10nSendNotification("Bad", "%A%", "1", "MAIL_TYPE", "pdf", nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  // The three are the accepted sends Tag, Plain and Hashed. The unknown mail type is refused
  // before the notification is recorded.
  EXPECT_EQ(nas.Events("notification").size(), 3u) << "refused whole";
  EXPECT_EQ(nas.Events("mail").size(), 2u);
}

TEST(JsonText, OnlyAWholeTextParses) {
  Json::Value value;
  // The text begins with a digit, so a reader that stopped after the first value would accept it
  // as the number 5.
  EXPECT_FALSE(zelo::fromString(value, "5a1e0001-0000-4000-8000-000000000001"));
  EXPECT_FALSE(zelo::fromStringBounded(value, "[1] [2]", 8));
  // White space around the value is allowed. Only further content makes a text fail.
  ASSERT_TRUE(zelo::fromString(value, " [1, 2]\n"));
  EXPECT_EQ(value.size(), 2u);
}
