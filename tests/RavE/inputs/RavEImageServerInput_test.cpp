/*
 * Tests the storage-backed input base class through a small subclass that computes its samples and
 * logs the rows it is asked for. A test opens the input on an in-memory file, starts a pass with
 * OpenSequentialRead, pulls lines with GetLine and ends it with CloseSequentialRead. What is
 * checked is therefore the base class's own clipping, cancelling, locking and cache keys. A pass
 * belongs to the thread that opened it, and closing the input waits until that pass has ended.
 */
#include "RavE/inputs/RavEImageServerInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "input_test_support.h"
#include "support/kvr_builder.h"

// Runs during static initialisation, because googletest needs its environments registered before
// the tests start; googletest then owns the object.
static ::testing::Environment* const g_inputEnvironment =
    ::testing::AddGlobalTestEnvironment(new InputEnvironment);

namespace {

// A 10 x 6 image of 16-bit samples x + 100 * row, its geometry fixed.
class TestInput : public RavEImageServerInputStorage {
 public:
  // Closes while this class's overrides are still in place; a virtual call made from the base
  // destructor would no longer reach them.
  ~TestInput() override { CloseStorage(); }
  int32_t GetClassID() override { return classId; }
  RavEImageServerInput* CreateInstance() override { return new TestInput; }
  int16_t OpenInternal(RavZStorage*, int32_t, int32_t* format, RavZRect* image, RavZChannelInfo* black,
                       RavZChannelInfo* maxima, RavEImageInfo*) override {
    *format = RAVE_PIXEL_BAYER;
    *image = RavZRect(0, 0, 10, 6);
    black->SetAll(0);
    maxima->SetAll(4095);
    return 0;
  }
  int16_t GetLineInternal(RavZStorage*, void* line, int32_t, const RavZRect&, const RavZRect& request,
                          const RavZChannelInfo&, const RavZChannelInfo&, int32_t row) override {
    // Logged before the null check, so a row asked for without a buffer counts too.
    rows.push_back(row);
    if (line) {
      uint16_t* p = static_cast<uint16_t*>(line);
      // The samples start at line[0] whatever request.left is.
      for (int32_t x = request.left; x < request.right; ++x) *p++ = static_cast<uint16_t>(x + 100 * row);
    }
    return 0;
  }
  int16_t CloseInternal() override { return 0; }

  // Changeable, because both the cache key and RavEIsInputStage depend on the class id.
  int32_t classId = 6999;
  std::vector<int32_t> rows;
};

std::vector<uint8_t> Blank(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

TEST(InputStorage, RequestsAreClippedToTheImageAndLinesPastThemAreClear) {
  MemoryFile file(Blank(64));
  TestInput input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 17), 0);

  // Clipping to 10 x 6 leaves columns 8 and 9 of rows 4 and 5, hence the two-sample buffer.
  const RavZRect partly(8, 4, 14, 9);
  ASSERT_EQ(input.OpenSequentialRead(&partly, nullptr), 0);
  EXPECT_EQ(input.GetRequestRect(), RavZRect(8, 4, 10, 6));
  uint16_t line[2] = {1, 1};
  ASSERT_EQ(input.GetLine(line), 0);
  EXPECT_EQ(line[0], 408);
  EXPECT_EQ(line[1], 409);
  ASSERT_EQ(input.GetLine(line), 0);
  // Past the request: the clear colour, status 0, no row asked.
  const size_t asked = input.rows.size();
  // The buffer still holds 508 and 509 from row 5, so zeros prove that the line was cleared.
  ASSERT_EQ(input.GetLine(line), 0);
  EXPECT_EQ(line[0], 0);
  EXPECT_EQ(line[1], 0);
  EXPECT_EQ(input.rows.size(), asked);
  ASSERT_EQ(input.CloseSequentialRead(), 0);

  // Wholly outside: an all-zero request whose lines write nothing.
  const RavZRect outside(20, 20, 30, 30);
  ASSERT_EQ(input.OpenSequentialRead(&outside, nullptr), 0);
  EXPECT_EQ(input.GetRequestRect(), RavZRect(0, 0, 0, 0));
  line[0] = 77;
  EXPECT_EQ(input.GetLine(line), 0);
  EXPECT_EQ(line[0], 77);
  EXPECT_EQ(input.CloseSequentialRead(), 0);
  // A close without a pass.
  EXPECT_EQ(input.CloseSequentialRead(), -1);
}

TEST(InputStorage, SecondOpeningIsRefusedAndTheFirstKept) {
  MemoryFile file(Blank(64));
  MemoryFile other(Blank(32));
  TestInput input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 17), 0);
  EXPECT_EQ(input.OpenInternalProfiled(&other.storage, 17), -1);
  EXPECT_EQ(input.GetStorage(), &file.storage);
  EXPECT_TRUE(input.IsOpened());
  EXPECT_EQ(input.SetReduction(1), -1);
  EXPECT_EQ(input.CloseInput(), 0);
  EXPECT_EQ(input.CloseInput(), -1);
  EXPECT_EQ(input.GetPixelFormat(), -1);
  EXPECT_EQ(input.OpenSequentialRead(nullptr, nullptr), -1);
}

TEST(InputStorage, CancelAnswersOneWithoutAdvancing) {
  MemoryFile file(Blank(64));
  TestInput input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 17), 0);
  RecordingProgress progress;
  ASSERT_EQ(input.OpenSequentialRead(nullptr, &progress), 0);
  uint16_t line[10];
  ASSERT_EQ(input.GetLine(line), 0);
  progress.cancel = true;
  // The cancelled call leaves the current row at 1, so the retry below delivers row 1, whose first
  // sample is 0 + 100 * 1.
  EXPECT_EQ(input.GetLine(line), 1);
  EXPECT_EQ(input.GetCurrentRow(), 1);
  progress.cancel = false;
  ASSERT_EQ(input.GetLine(line), 0);
  EXPECT_EQ(line[0], 100);
  input.CloseSequentialRead();
}

TEST(InputStorage, CloseInputWaitsForAnotherThreadsPass) {
  MemoryFile file(Blank(64));
  TestInput input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 17), 0);
  std::atomic<int> stage{0};
  std::atomic<bool> closedDuringPass{false};
  std::thread reader([&] {
    ASSERT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
    // Set after the pass is open, so that the main thread cannot close the input before there is a
    // pass to wait for.
    stage = 1;
    // Gives CloseInput time to be called during the pass; if it did not wait, IsOpened would
    // answer false here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closedDuringPass = !input.IsOpened();
    // Another thread cannot close this pass.
    input.CloseSequentialRead();
  });
  while (stage.load() == 0) std::this_thread::yield();
  EXPECT_EQ(input.CloseSequentialRead(), -1);
  EXPECT_EQ(input.CloseInput(), 0);
  reader.join();
  EXPECT_FALSE(closedDuringPass.load());
  EXPECT_FALSE(input.IsOpened());
}

// Content keys: the same bytes give the same key; a file without any
// evidence of its shot is keyed by its middle 0x8000 bytes.
TEST(InputStorage, KeysFollowTheEvidenceOrTheMiddleBytes) {
  auto keyOf = [](const std::vector<uint8_t>& bytes, int32_t classId) {
    MemoryFile file(bytes);
    TestInput input;
    input.classId = classId;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, 17), 0);
    RavZCacheManKey key;
    EXPECT_EQ(input.GetCacheManKey(&key, nullptr, nullptr), 0);
    return key.GetValue();
  };
  const std::vector<uint8_t> base = Blank(0x20000);
  // The window is 0xC000 to 0x13FFF; the outside case changes the bytes next to it, 0xBFFF and
  // 0x14000.
  const size_t middleStart = (0x20000 - 0x8000) / 2;
  std::vector<uint8_t> insideMiddle = base;
  insideMiddle[middleStart + 100] ^= 1;
  std::vector<uint8_t> outsideMiddle = base;
  outsideMiddle[middleStart - 1] ^= 1;
  outsideMiddle[middleStart + 0x8000] ^= 1;
  EXPECT_EQ(keyOf(base, 6999), keyOf(base, 6999));
  EXPECT_NE(keyOf(base, 6999), keyOf(insideMiddle, 6999));
  EXPECT_EQ(keyOf(base, 6999), keyOf(outsideMiddle, 6999));
  // The TIFF base readers count as identified by their structure alone.
  EXPECT_EQ(keyOf(base, 1100), keyOf(insideMiddle, 1100));
}

TEST(InputStorage, CropAndInputStageIds) {
  TestInput input;
  RavZRect crop(1, 2, 5, 6);
  input.SetCropRect(&crop);
  RavZRect out;
  input.GetCropRect(&out);
  EXPECT_EQ(out, crop);
  // Left equals right, so the width is 0 and the crop counts as none.
  RavZRect empty(3, 3, 3, 9);
  input.SetCropRect(&empty);
  input.GetCropRect(&out);
  EXPECT_EQ(out, RavZRect(0, 0, 0, 0));  // the (closed) image rectangle
  EXPECT_EQ(RavEIsInputStage(&input), nullptr);
  for (int32_t id : {1010, 1110, 1760, 2010, 2170, 2401}) {
    input.classId = id;
    EXPECT_EQ(RavEIsInputStage(&input), &input) << id;
  }
  for (int32_t id : {1720, 2015, 2180, 2402}) {
    input.classId = id;
    EXPECT_EQ(RavEIsInputStage(&input), nullptr) << id;
  }
}

}  // namespace
