#include "RavZ/tccb/RavYTccbSection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RavY/RavYTccbFileIO.h"
#include "RavZ/tccb/RavYTccb.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"
#include "support/RavTestTempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kBlock = 65536;

// A clock that moves only when the test says so: each reading advances it by
// the step.
int64_t g_now = 0;
int64_t g_step = 0;
int64_t FakeClock() {
  const int64_t t = g_now;
  g_now += g_step;
  return t;
}

struct FakeTime {
  explicit FakeTime(int64_t stepMicroseconds) {
    g_now = 1000000;
    g_step = stepMicroseconds;
    previous = RavYTccbSection::SetClock(FakeClock);
  }
  ~FakeTime() { RavYTccbSection::SetClock(previous); }
  RavYTccbSection::Clock previous;
};

class YSectionTest : public ::testing::Test {
 protected:
  // A pool of poolBlocks 64 KiB blocks on the heap and one section.
  void Make(int32_t poolBlocks) {
    ASSERT_EQ(mgr.InitPool(int64_t{poolBlocks} * kBlock, nullptr, 0, kBlock), 0);
    section = mgr.CreateSection(int64_t{512} * kBlock, "Sec", dir.path().c_str(), nullptr, int64_t{512} * kBlock);
    ASSERT_NE(section, nullptr);
  }

  // A 4-byte Tccb of `tiles` 128 x 128 tiles in one row, each written.
  RavZTccb* Written(int32_t tiles) {
    RavZTccb* t = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
    EXPECT_NE(t, nullptr);
    for (int32_t x = 0; x < tiles; ++x) {
      RavZTccbPixelBlock b;
      EXPECT_EQ(t->LockBlockWrite(&b, x, 0, false), 0);
      b.m_address[0] = static_cast<unsigned char>(x + 1);
      EXPECT_EQ(t->UnlockBlock(&b, true), 0);
    }
    return t;
  }

  RavTestTempDir dir;
  RavYTccbManager mgr;
  RavYTccbSection* section = nullptr;
};

}  // namespace

TEST_F(YSectionTest, CreateSectionOwnsItsSwapFileAndMakesSystemBuffers) {
  Make(16);
  auto* io = dynamic_cast<RavYTccbFileIO*>(section->GetSwapFile());
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->GetFilePath(), dir.path() + "/Sec.vm0");
  EXPECT_TRUE(fs::exists(dir.path() + "/Sec.vm0"));
  EXPECT_EQ(section->GetMeasuredWriteRate(), 100);
  EXPECT_EQ(section->GetTargetWriteRate(), 500);
  RavZTccb* t = section->CreateTccb(4, nullptr, 0, -1, 7, "x", -1);
  EXPECT_NE(dynamic_cast<RavYTccb*>(t), nullptr);
  // Deleting the section removes its swap file and frees the file object
  // (the sanitizer build catches a leak or a second delete).
  EXPECT_EQ(mgr.DeleteSection(section), 0);
  EXPECT_FALSE(fs::exists(dir.path() + "/Sec.vm0"));
}

TEST_F(YSectionTest, FolderSpellingsGiveOneSeparator) {
  ASSERT_EQ(mgr.InitPool(16 * kBlock, nullptr, 0, kBlock), 0);
  // Relative folders and no folder resolve against the current folder.
  struct Cwd {
    fs::path saved = fs::current_path();
    ~Cwd() { fs::current_path(saved); }
  } cwd;
  fs::create_directory(dir.path() + "/sub");
  fs::current_path(dir.path() + "/sub");
  // The current folder comes back with links resolved.
  const std::string d = fs::canonical(dir.path()).string();
  const std::vector<std::string> folders = {d, d + "/", d + "/./", "..", "../", ""};
  // The last round passes no folder at all.
  for (size_t n = 0; n <= folders.size(); ++n) {
    const char* f = n < folders.size() ? folders[n].c_str() : nullptr;
    const std::string name = "S" + std::to_string(n);
    RavYTccbSection* s = mgr.CreateSection(kBlock, name.c_str(), f, nullptr, kBlock);
    ASSERT_NE(s, nullptr) << n;
    const std::string in = f == nullptr || f[0] == '\0' ? d + "/sub/" : d + "/";
    EXPECT_EQ(static_cast<RavYTccbFileIO*>(s->GetSwapFile())->GetFilePath(), in + name + ".vm0") << n;
  }
}

TEST_F(YSectionTest, LeftoverSwapFileRefusesTheSection) {
  ASSERT_EQ(mgr.InitPool(16 * kBlock, nullptr, 0, kBlock), 0);
  const std::string left = dir.path() + "/Sec.vm0";
  { std::ofstream(left) << "another process"; }
  EXPECT_EQ(mgr.CreateSection(kBlock, "Sec", dir.path().c_str(), nullptr, kBlock), nullptr);
  EXPECT_EQ(mgr.GetSectionCount(), 0);
  EXPECT_EQ(fs::file_size(left), 15u);
  // A swap-file object of the caller's stays the caller's.
  RavYTccbFileIO mine;
  RavYTccbSection* s = mgr.CreateSection(kBlock, "Own", dir.path().c_str(), &mine, kBlock);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSwapFile(), nullptr);
  EXPECT_TRUE(mine.IsFileOpen());
  EXPECT_EQ(mgr.DeleteSection(s), 0);
}

TEST_F(YSectionTest, TimedWriteBackKeepsToRateAndBudget) {
  Make(64);
  RavZTccb* t = Written(20);
  // Twenty tiles and the fill block.
  const int32_t d = section->GetDirtyBlockCount();
  ASSERT_GE(d, 20);
  {
    FakeTime clock(0);
    EXPECT_EQ(section->WriteBackTimed(-1, 0), 0);
    // 4 MiB/s of 64 KiB blocks is 64 blocks a second: 6 in 100 ms.
    section->SetWriteRateBytes(0x400000);
    EXPECT_EQ(section->GetTargetWriteRate(), 64);
    EXPECT_EQ(section->WriteBackTimed(-1, 100), 6);
    EXPECT_EQ(section->GetDirtyBlockCount(), d - 6);
    // A budget too short for one block at the rate still writes one.
    section->SetTargetWriteRate(500);
    EXPECT_EQ(section->WriteBackTimed(-1, 1), 1);
    EXPECT_EQ(section->GetDirtyBlockCount(), d - 7);
  }
  {
    // 40 ms a block against a 100 ms budget: the third write ends past the
    // budget and is done but not counted.
    FakeTime clock(40000);
    EXPECT_EQ(section->WriteBackTimed(-1, 100), 2);
    EXPECT_EQ(section->GetDirtyBlockCount(), d - 10);
    EXPECT_EQ(section->GetMeasuredWriteRate(), 2 * 1000000 / 120000);
  }
  // A count given runs the plain write-back.
  EXPECT_EQ(section->WriteBackTimed(3, 0), 3);
  EXPECT_EQ(section->WriteBackTimed(-1, -1), d - 13);
  EXPECT_EQ(section->GetDirtyBlockCount(), 0);
  EXPECT_EQ(section->WriteBackTimed(-1, 100), 0);
  t->Free();
}

TEST_F(YSectionTest, TimedPrefetchReadsSwappedBlocksWithinTheBudget) {
  Make(8);
  // Twelve tiles through eight blocks, then four more of another buffer:
  // most of the first are on disk, and freeing the second leaves free blocks
  // to read them back into.
  RavZTccb* a = Written(12);
  RavZTccb* b = Written(4);
  b->Free();
  const int32_t free = 8 - section->GetPoolUsedBlockCount();
  ASSERT_GE(free, 4);
  {
    // 20 ms a block against 50 ms.
    FakeTime clock(20000);
    EXPECT_EQ(section->PrefetchTimed(-1, 50), 3);
  }
  {
    // Without time passing it reads until the pool is full.
    FakeTime clock(0);
    EXPECT_EQ(section->PrefetchTimed(-1, 50), free - 3);
    EXPECT_EQ(section->PrefetchTimed(-1, 50), 0);
  }
  EXPECT_EQ(section->GetPoolUsedBlockCount(), 8);
  // Every tile still reads back what was written.
  for (int32_t x = 0; x < 12; ++x) {
    RavZTccbPixelBlock p;
    ASSERT_EQ(a->LockBlockRead(&p, x, 0), 0);
    EXPECT_EQ(p.m_address[0], x + 1);
    EXPECT_EQ(a->UnlockBlock(&p, false), 0);
  }
  a->Free();
}

TEST(YSectionPolicyTest, WriteBackPolicyTable) {
  using A = RavYWriteBackStep;
  constexpr int64_t kMiB = 0x100000;
  struct Case {
    int32_t policy, x, y;
    A::Action action;
    int64_t rate;
    int32_t ms, clean;
  };
  const Case cases[] = {
      {1, 1000, 801, A::kWriteBack, 4 * kMiB, 100, 0},
      {1, 1000, 800, A::kWriteBack, 1 * kMiB, 50, 0},
      {1, 1000, 501, A::kWriteBack, 1 * kMiB, 50, 0},
      {1, 1000, 500, A::kPrefetch, 0, 50, 1},
      {2, 1000, 801, A::kWriteBack, 10 * kMiB, 100, 0},
      {2, 1000, 600, A::kWriteBack, 10 * kMiB, 50, 0},
      {2, 1000, 0, A::kPrefetch, 0, 50, 1},
      {2, 1000, 1, A::kWriteBack, 5 * kMiB, 20, 1},
      {0, 1000, 900, A::kNothing, 0, 0, 0},
      {3, 1000, 900, A::kNothing, 0, 0, -1},
      // A pool without growth has no maximum: any change is above 80 %.
      {1, 0, 1, A::kWriteBack, 4 * kMiB, 100, 0},
  };
  for (const Case& c : cases) {
    const A s = RavYTccbSection::ChooseWriteBack(c.policy, c.x, c.y);
    EXPECT_EQ(s.action, c.action) << c.policy << " " << c.y;
    EXPECT_EQ(s.rateBytes, c.rate) << c.policy << " " << c.y;
    EXPECT_EQ(s.budgetMs, c.ms) << c.policy << " " << c.y;
    EXPECT_EQ(s.preferClean, c.clean) << c.policy << " " << c.y;
  }
}

TEST_F(YSectionTest, PolicyStepSetsRateAndCleanFlagAndWrites) {
  Make(64);
  mgr.GetPool().SetMaxBlockCount(1000);
  RavZTccb* t = Written(10);
  const int32_t d = section->GetDirtyBlockCount();
  FakeTime clock(0);
  // Policy 2 with few changes: 5 MiB/s for 20 ms is one block, prefer-clean on.
  EXPECT_EQ(section->ApplyWriteBackPolicy(2), 1);
  EXPECT_EQ(section->GetTargetWriteRate(), 80);
  EXPECT_TRUE(section->GetPoolCleanFirst());
  EXPECT_EQ(section->GetDirtyBlockCount(), d - 1);
  // Policy 0 writes nothing and turns the flag off; an unknown one leaves it.
  EXPECT_EQ(section->ApplyWriteBackPolicy(0), 0);
  EXPECT_FALSE(section->GetPoolCleanFirst());
  section->SetPoolCleanFirst(true);
  EXPECT_EQ(section->ApplyWriteBackPolicy(7), 0);
  EXPECT_TRUE(section->GetPoolCleanFirst());
  EXPECT_EQ(section->GetDirtyBlockCount(), d - 1);
  // Policy 1 below half reads ahead; nothing is on disk, so nothing is read.
  EXPECT_EQ(section->ApplyWriteBackPolicy(1), 0);
  EXPECT_EQ(section->GetTargetWriteRate(), 80);
  t->Free();
}
