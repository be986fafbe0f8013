/*
 * Tests services shared by the whole process: the process key, storage opened by path, the
 * gain-map plug-in and the numbered ICC profile slots. The plug-in and the slots keep state
 * between calls, so each test puts back the switch, creator or slot it changed. A counting
 * plug-in, whose load status the test sets, shows through global counters whether a call loaded
 * again or gave a remembered answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYStorageFile.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "support/RavTestTempDir.h"

namespace {

TEST(ProcessKey, MadeOnceAndStable) {
  RavZCacheManKey a, b;
  ASSERT_EQ(RavEGetProcessKey(&a), 0);
  ASSERT_EQ(RavEGetProcessKey(&b), 0);
  EXPECT_TRUE(a.IsSet());
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_EQ(RavEGetProcessKey(nullptr), -1);
}

TEST(StorageFactory, ReadModeFollowsTheProcessorCount) {
  RavTestTempDir dir;
  const std::string path = dir.writeFile("f.bin", "abcdef", 6);
  std::unique_ptr<RavZStorageFile> plain(RavEOpenStorageForPath(path.c_str(), 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(dynamic_cast<RavYStorageFile*>(plain.get()), nullptr);

  // One processor gives a mapped file without asynchronous or thread-service reading; two
  // processors reverse all three switches, and eight give the same as two.
  const struct {
    int32_t processors;
    bool mapping, async, service;
  } cases[] = {{1, true, false, false}, {2, false, true, true}, {8, false, true, true}};
  for (const auto& c : cases) {
    RavYSetProcessorCountForTest(c.processors);
    std::unique_ptr<RavZStorageFile> s(RavEOpenStorageForPath(path.c_str(), 1));
    auto* y = dynamic_cast<RavYStorageFile*>(s.get());
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->GetMappingSwitch(), c.mapping) << c.processors;
    EXPECT_EQ(y->GetAsynchronousSwitch(), c.async) << c.processors;
    EXPECT_EQ(y->GetThreadServiceSwitch(), c.service) << c.processors;
  }
  // Leaves 0 instead of the last case's 8 for the tests that follow.
  RavYSetProcessorCountForTest(0);

  RavYPathSpecA layout;
  layout.SetFileName(path.c_str());
  RavZObjContainer<RavZStorage> held;
  ASSERT_EQ(RavEOpenStorageContainer(held, layout, 1), 0);
  ASSERT_TRUE(held);
  uint8_t bytes[6] = {};
  LONG n = 6;
  auto* file = dynamic_cast<RavYStorageFile*>(held.GetObject());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Reopen(1), 0);
  ASSERT_EQ(held->Read(bytes, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "abcdef");
}

// A plug-in whose load answers what the test says and counts its calls.
int g_loads = 0;
// The destructor's unload counts too, so a test compares with a value taken just before, not with
// a fixed total.
int g_unloads = 0;
int16_t g_loadStatus = -1;
class CountingPIPEC : public RavEPIPEC {
 public:
  // Inside a destructor the call goes to this class's own Unload, so deletion adds one even after
  // an explicit unload.
  ~CountingPIPEC() override { Unload(); }
  int16_t Load() override {
    ++g_loads;
    return g_loadStatus;
  }
  int16_t Unload() override {
    ++g_unloads;
    return 0;
  }
  int16_t CalcGainMap(int32_t, int32_t, const _RAVZPIXEL48*, const _RAVZPIXEL48*, uint16_t*, int32_t,
                      RavZProgressDivide*) override {
    return -1;
  }
};
RavEPIPEC* NewCounting() { return new CountingPIPEC; }

TEST(GainMapPlugin, LoadsOnlyWithTheFeatureAndRetriesOnRequest) {
  RavESetPIPECCreator(&NewCounting);
  RavZObjContainer<RavEPIPEC> out;
  RavESetGainMapFeature(0);
  // A switched-off feature answers 1, unlike the -1 of a failed load, and even a retry request
  // leaves the load count at 0.
  EXPECT_EQ(RavEGetPIPEC(1), 1);
  EXPECT_EQ(RavELockPIPEC(out), -1);
  EXPECT_EQ(g_loads, 0);

  RavESetGainMapFeature(1);
  g_loadStatus = 0;
  EXPECT_EQ(RavEGetPIPEC(1), 0);
  EXPECT_EQ(RavEGetPIPEC(0), 0);  // loaded: nothing more
  EXPECT_EQ(g_loads, 1);
  ASSERT_EQ(RavELockPIPEC(out), 0);
  EXPECT_TRUE(out);
  // The container still holds the object, so the one unload counted next comes from the release
  // and not from the destructor.
  const int unloadsBefore = g_unloads;
  RavEReleasePIPEC();
  EXPECT_EQ(g_unloads, unloadsBefore + 1);
  out.SetObject(nullptr);  // the last holder deletes it

  g_loadStatus = -1;
  // The released plug-in has to be loaded anew, which makes load 2; the next call with 0 and the
  // lock add none, and the call with 1 makes load 3.
  EXPECT_EQ(RavEGetPIPEC(0), -1);
  EXPECT_EQ(g_loads, 2);
  EXPECT_EQ(RavEGetPIPEC(0), -1);  // the failure is remembered
  EXPECT_EQ(RavELockPIPEC(out), -1);
  EXPECT_EQ(g_loads, 2);
  EXPECT_EQ(RavEGetPIPEC(1), -1);  // a retry tries again
  EXPECT_EQ(g_loads, 3);

  RavESetGainMapFeature(0);
  RavESetPIPECCreator(nullptr);
}

TEST(GainMapPlugin, NothingLoadsWithoutACreator) {
  RavESetPIPECCreator(nullptr);
  RavESetGainMapFeature(1);
  EXPECT_EQ(RavEGetPIPEC(1), -1);
  RavZObjContainer<RavEPIPEC> out;
  EXPECT_EQ(RavELockPIPEC(out), -1);
  RavESetGainMapFeature(0);
}

TEST(ProfileSlots, BadIndexesAndFiles) {
  RavTestTempDir dir;
  const std::string good = dir.writeFile("p.icc", "PROFILE", 7);
  // The file is readable, so only the index can be the reason for these two refusals.
  EXPECT_EQ(RavELoadICCProfileSlot(3, good.c_str()), -1);
  EXPECT_EQ(RavELoadICCProfileSlot(-1, good.c_str()), -1);
  EXPECT_EQ(RavELoadICCProfileSlot(0, nullptr), -1);
  EXPECT_EQ(RavELoadICCProfileSlot(0, dir.path().c_str()), -1);  // a folder
  // Neither refused load of slot 0 left anything in it.
  EXPECT_EQ(RavEGetICCProfileSlot(0), nullptr);
  ASSERT_EQ(RavELoadICCProfileSlot(0, good.c_str()), 0);
  ASSERT_NE(RavEGetICCProfileSlot(0), nullptr);
  // These seven bytes are no ICC profile, yet they load: the slot takes the file's content without
  // parsing it.
  EXPECT_EQ(RavEGetICCProfileSlot(0)->GetCount(), 7);
  EXPECT_EQ(RavEGetICCProfileSlot(3), nullptr);
  RavEFreeICCProfileSlot(0);
  EXPECT_EQ(RavEGetICCProfileSlot(0), nullptr);
}

}  // namespace
