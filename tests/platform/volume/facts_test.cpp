// The stand-in's volume facts and program pipes: what a real unit would refuse is refused,
// and a program's arguments reach it as given, never through a shell.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/pool_growth.h"
#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/volume.h"
#include "zelo/volume_facts.h"
#include "zelo/fs.h"
#include "zelo/volume_health.h"

using zelo::test::SimNas;

namespace {

// Reads until the stream ends. A line longer than the buffer arrives in pieces and is joined again
// here. The stream stays open, because the caller needs the program's exit status from closing it.
std::string ReadAll(FILE* stream) {
  std::string text;
  char line[256];
  while (QLIBCFgets(line, sizeof(line), stream)) text += line;
  return text;
}

TEST(ProgramPipeTest, ArgumentsReachTheProgramVerbatim) {
  SimNas nas;
  // The script prints each argument in brackets on a line of its own, so an argument that was
  // split or expanded would show. It ends with 3, a value that neither a plain success nor a
  // general failure would give.
  nas.WriteFile("/sbin/echo-args", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 3\n");
  ASSERT_EQ(chmod(nas.Path("/sbin/echo-args").c_str(), 0755), 0);
  // The null ends the vector. A shell would split the second argument into two commands and
  // replace the third by the output of id.
  const char* const argv[] = {"/sbin/echo-args", "-l", "/dev/x; touch /tmp/owned", "$(id)", nullptr};
  FILE* out = QLIBCPopenArgv(argv, "r");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ReadAll(out), "[-l]\n[/dev/x; touch /tmp/owned]\n[$(id)]\n");
  // The result is the exit status itself, 3, and not the raw wait status, which would be 3 * 256 =
  // 768.
  EXPECT_EQ(QLIBCPclose(out), 3);
  ASSERT_EQ(nas.Events("exec").size(), 1u);
  // The logged vector includes the program at index 0, so index 2 is the second real argument.
  EXPECT_EQ(nas.Events("exec")[0]["argv"][2], "/dev/x; touch /tmp/owned");
  EXPECT_EQ(nas.Events("exec")[0]["status"], 3);
}

TEST(ProgramPipeTest, RefusesWhatItCannotRun) {
  SimNas nas;
  const char* const argv[] = {"/sbin/echo-args", nullptr};
  EXPECT_EQ(QLIBCPopenArgv(argv, "w"), nullptr);  // only reading
  EXPECT_EQ(QLIBCPopenArgv(nullptr, "r"), nullptr);
  FILE* missing = QLIBCPopenArgv(argv, "r");  // no such program: it runs and fails
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(ReadAll(missing), "");
  // 127 is the status a shell uses for a command it cannot find. The caller learns of a missing
  // program here, at the close, since opening the pipe succeeded.
  EXPECT_EQ(QLIBCPclose(missing), 127);
  EXPECT_EQ(QLIBCPclose(stdin), -1);  // not a stream of the pipe call
}

TEST(VolumeFactsPlatformTest, CachedFactsAreThoseOfTheLastDump) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  // The facts are looked up by the volume's device path, not by its mount path such as /volume1.
  const std::string lv = pool.path + "/volume_1";
  ZELO_VOL_FS_CACHE* facts = nullptr;
  // Before the first dump the query is no error: it finds 0 entries and leaves the pointer null,
  // so callers must look at the count before they use the pointer.
  EXPECT_EQ(ZELOVolFSCacheEnum(lv.c_str(), &facts), 0);  // nothing dumped yet
  EXPECT_EQ(facts, nullptr);
  ASSERT_EQ(ZELOVolFSCacheDump(), 0);
  ASSERT_EQ(ZELOVolFSCacheEnum(lv.c_str(), &facts), 1);
  EXPECT_EQ(facts->can_expand, 0);
  EXPECT_EQ(facts->max_size, 1ULL << 50);
  // A found entry belongs to the caller, who frees it.
  ZELOVolFSCacheFree(facts);
  EXPECT_EQ(ZELOVolFSCacheEnum(nullptr, &facts), -1);
}

TEST(VolumeFactsPlatformTest, ADumpThatAnotherProcessMakesIsReadAtTheNextQuery) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  const std::string lv = pool.path + "/volume_1";
  // Gives 0 when no entry is found, so a failed lookup cannot pass for a size. The value is copied
  // out before the entry is freed.
  const auto maxSize = [&] {
    ZELO_VOL_FS_CACHE* facts = nullptr;
    const unsigned long long size = ZELOVolFSCacheEnum(lv.c_str(), &facts) == 1 ? facts->max_size : 0;
    ZELOVolFSCacheFree(facts);
    return size;
  };
  ASSERT_EQ(ZELOVolFSCacheDump(), 0);
  // This first read matters: it gives the process an answer it could wrongly keep after the
  // child's dump.
  EXPECT_EQ(maxSize(), 1ULL << 50);
  std::string out;
  ASSERT_EQ(zelo::test::RunCaptured(
                [&] {
                  // Both the change and the dump happen in the child. The maximum drops from 1 <<
                  // 50 to 2 << 40 bytes, and this process makes no dump of its own before it asks
                  // again.
                  nas.Mutate([](Json::Value& w) { w["volumes"][0]["max_size"] = static_cast<Json::UInt64>(2ULL << 40); });
                  _exit(ZELOVolFSCacheDump() == 0 ? 0 : 1);
                },
                out, true),
            0)
      << out;
  EXPECT_EQ(maxSize(), 2ULL << 40);
}

TEST(VolumeFactsPlatformTest, FactsOfVolumesTheUnitDoesNotHaveAreRefused) {
  SimNas nas;
  nas.AddHybridPool(3, 1);
  // Too small on purpose: the device path has 17 characters and needs 18 bytes with its end. An
  // unknown volume gives "not found", while a known one whose path does not fit gives "bad
  // parameters".
  char buf[8];
  EXPECT_EQ(ZELOVolPathToDevPath("/volume9", buf, sizeof(buf), 0), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(ZELOVolPathToDevPath("/volume1", buf, sizeof(buf), 0), -1);  // "/dev/vg1/volume_1" does not fit
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  ZELO_VOLUME_CONF conf{};
  EXPECT_EQ(ZELOVolumeConfGet("/volume1", &conf), -1);  // no configuration of its device
  int reason = 0;
  EXPECT_EQ(ZELOBtrfsMetadataCacheSupportCheckForVolume("/volume9", &reason), -1);
  EXPECT_EQ(ZELOGetFSType("/volume9", 0), -1);
  EXPECT_EQ(FSSetAutoFsck("/dev/vg1/volume_9", 0, 0), -1);
  // The refused setting must not be logged as one that was made.
  EXPECT_TRUE(nas.Events("auto_fsck").empty());
  // The caller allocates the list before the call and frees it afterwards, also when the call
  // fails.
  QLIBSZLIST* shares = QLIBCSzListAlloc(4);
  EXPECT_EQ(ZELOShareEnumByMntPath(&shares, "/volume9"), -1);
  QLIBCSzListFree(shares);
}

}  // namespace
