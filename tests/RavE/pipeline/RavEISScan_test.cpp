#include "RavE/pipeline/RavEISScan.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pipeline_test_support.h"

namespace {

// Writes the order of its hooks and the rows it saw.
class RecordingScan : public RavEISScan {
 public:
  int32_t GetClassID() override { return 5030; }
  int16_t ScanBegin(const RavZRect&, int32_t format) override {
    log += "B" + std::to_string(format) + " ";
    return 0;
  }
  int16_t ScanningLine(const void* line, const RavZRect&, int32_t row, int32_t) override {
    EXPECT_NE(line, nullptr);
    log += std::to_string(row) + " ";
    return row == failRow ? -4 : 0;
  }
  int16_t ScanEnd(const RavZRect&, int32_t) override {
    log += "E";
    return 0;
  }
  std::string log;
  int32_t failRow = -1;
};

struct ScanChain {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* source;
  RecordingScan scan;
  ScanChain() {
    source = NewHeld<TestSource>(holder, RAVE_PIXEL_RGB48, RavZRect(0, 0, 6, 4));
    scan.SetSource(holder);
  }
};

}  // namespace

TEST(RavEISScan, HooksFrameEveryPass) {
  ScanChain chain;
  EXPECT_EQ(chain.scan.Scan(nullptr, nullptr), 0);
  EXPECT_EQ(chain.scan.log, "B48 0 1 2 3 E");

  // A failing source still gets ScanEnd, and the lock is free afterwards.
  chain.scan.log.clear();
  chain.source->failOpen = true;
  const RavZRect all(0, 0, 6, 4);
  EXPECT_EQ(chain.scan.OpenSequentialRead(&all, nullptr), -1);
  EXPECT_EQ(chain.scan.log, "B48 E");
  int16_t other = -5;
  chain.source->failOpen = false;
  std::thread([&] { other = chain.scan.Scan(nullptr, nullptr); }).join();
  EXPECT_EQ(other, 0);

  // A failing line hook ends the pass and keeps the row.
  chain.scan.failRow = 2;
  EXPECT_EQ(chain.scan.Scan(nullptr, nullptr), -4);
  EXPECT_EQ(chain.scan.GetScanLine(), 2);

  // A cancelled progress: opened and closed, no line.
  chain.scan.log.clear();
  RecordingProgress cancelled;
  cancelled.cancel = true;
  EXPECT_EQ(chain.scan.Scan(nullptr, &cancelled), 1);
  EXPECT_EQ(chain.scan.log, "B48 E");
}

TEST(RavEISScan, ClosesMatchOpens) {
  ScanChain chain;
  const RavZRect all(0, 0, 6, 4);
  EXPECT_EQ(chain.scan.CloseSequentialRead(), -1);
  EXPECT_EQ(chain.scan.log, "");  // no ScanEnd for a stray close
  // Open, open, close, close on one thread: the lock goes at the last close.
  ASSERT_EQ(chain.scan.OpenSequentialRead(&all, nullptr), 0);
  ASSERT_EQ(chain.scan.OpenSequentialRead(&all, nullptr), 0);
  EXPECT_EQ(chain.scan.CloseSequentialRead(), 0);
  int16_t other = -5;
  std::thread([&] { other = chain.scan.CloseSequentialRead(); }).join();
  EXPECT_EQ(other, -1);  // another thread's close frees nothing
  EXPECT_TRUE(chain.scan.Scan(nullptr, nullptr) == 0);  // re-entry by the owner
  EXPECT_EQ(chain.scan.CloseSequentialRead(), 0);
  EXPECT_EQ(chain.scan.CloseSequentialRead(), -1);
  std::thread([&] { other = chain.scan.Scan(nullptr, nullptr); }).join();
  EXPECT_EQ(other, 0);
}
