/*
 * Runs a small box filter through the neighbourhood filter base class and compares its lines with
 * values computed directly from the mosaic formula. NxNChain feeds the filter from a TestSource,
 * Read performs one open, GetLine and close cycle, and ExpectBoxImage checks the result. The same
 * comparison is repeated single-threaded, with lines split into chunks and with whole lines run as
 * service jobs, since threading must not change a sample. Further tests cover margins, the
 * auxiliary image, cancelling, errors and a service with too few workers.
 */
#include "RavE/pipeline/RavEISFilterNxNBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "pipeline_test_support.h"
#include "support/RavTestThreadService.h"
#include "support/RavTestWatchdog.h"

namespace {

// Kept to 14 bits. Nine samples can still add up to 147447, which is why the sums are 32 bits
// wide.
uint16_t Mosaic(int32_t x, int32_t y) { return static_cast<uint16_t>((x * 131 + y * 257 + (x * y) % 17) & 0x3FFF); }

// Brings a coordinate outside [lo, hi) back in without changing between even and odd, so a mosaic
// sample is replaced by one of the same colour. For 0 to 37, -1 becomes 1, -2 becomes 0, 37
// becomes 35 and 38 becomes 36. The range must hold at least two values.
int32_t Parity(int32_t v, int32_t lo, int32_t hi) {
  if (v < lo) return lo + ((lo - v) & 1);
  if (v >= hi) return hi - 2 + ((v - hi) & 1);
  return v;
}

// A 3 x 3 box filter over 16-bit samples (or a plain copy with a 0 x 0
// kernel), splittable within the line.
class BoxStage : public RavEISFilterNxNBase {
 public:
  explicit BoxStage(int32_t kernel = 1) : m_k(kernel) {}
  // The threads call FilteringLine, which is overridden here, so they must have ended before this
  // part of the object is destroyed.
  ~BoxStage() override { StopAndWait(); }
  int32_t GetClassID() override { return 3997; }
  int32_t GetMaxThreads() override { return maxLineThreads; }
  int32_t GetMaxParallelThreads() override { return 8; }
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t) override {
    *kx = *ky = m_k;
    return 0;
  }
  // Filters one share of a line. rows points at the centre row, so rows[-k] to rows[k] must be
  // valid, and each row must be readable k samples beyond both ends. The shares run at the same
  // time and write to the same dst, so none may write outside its own range.
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override {
    if (pos.y % 5 == slowEvery) std::this_thread::sleep_for(std::chrono::microseconds(300));  // finish out of order
    if (failAtRow == pos.y) return -5;
    if (cancelAtRow == pos.y && progress) progress->cancel = true;
    auto* out = reinterpret_cast<uint16_t*>(dst);
    // Neighbouring shares meet exactly: 37 samples in 2 chunks give 0 to 18 and 18 to 37. The
    // product is formed in 64 bits so that it cannot overflow.
    const int32_t begin = static_cast<int32_t>(int64_t{count} * chunk / chunks);
    const int32_t end = static_cast<int32_t>(int64_t{count} * (chunk + 1) / chunks);
    for (int32_t i = begin; i < end; ++i) {
      uint32_t sum = 0;
      for (int32_t k = -m_k; k <= m_k; ++k)
        for (int32_t d = -m_k; d <= m_k; ++d) {
          // Copied bytewise because rows holds byte pointers, which need not be aligned for a
          // 16-bit read.
          uint16_t v;
          std::memcpy(&v, rows[k] + 2 * (i + d), 2);
          sum += v;
        }
      out[i] = static_cast<uint16_t>(sum / ((2 * m_k + 1) * (2 * m_k + 1)));
      if (aux) aux[i] = _RAVZPIXEL32{{static_cast<uint8_t>(pos.x + i), static_cast<uint8_t>(pos.y), 7, 9}};
    }
    return 0;
  }
  int32_t m_k;
  int32_t maxLineThreads = 128;
  // The defaults of the next two fields lie far outside the rows read here, so nothing fails or
  // cancels until a test sets them.
  int32_t slowEvery = -1;
  int32_t failAtRow = -1000;
  int32_t cancelAtRow = -1000;
  RecordingProgress* progress = nullptr;
};

uint16_t ExpectedBox(const RavZRect& image, int32_t x, int32_t y, int32_t k) {
  uint32_t sum = 0;
  for (int32_t dy = -k; dy <= k; ++dy)
    for (int32_t dx = -k; dx <= k; ++dx)
      sum += Mosaic(Parity(x + dx, image.left, image.right), Parity(y + dy, image.top, image.bottom));
  // Truncates like the filter does, so the results can be compared exactly.
  return static_cast<uint16_t>(sum / ((2 * k + 1) * (2 * k + 1)));
}

struct NxNChain {
  RavZObjContainer<RavEImageServer> sourceHolder;
  TestSource* source;
  // Held by value and declared after sourceHolder, so the stage stops its threads before the chain
  // lets go of the source.
  BoxStage stage;
  NxNChain(const RavZRect& image, int32_t kernel) : stage(kernel) {
    source = NewHeld<TestSource>(sourceHolder, RAVE_PIXEL_BAYER, image,
                                 [](int32_t x, int32_t y, int32_t) { return Mosaic(x, y); });
    stage.SetSource(sourceHolder);
  }
  // Reads rect; the first failing status ends the read.
  int16_t Read(const RavZRect& rect, std::vector<uint16_t>* out, RavZProgress* progress = nullptr) {
    out->assign(static_cast<size_t>(rect.Width()) * rect.Height(), 0);
    int16_t status = stage.OpenSequentialRead(&rect, progress);
    // A failed open leaves nothing to close. After a failed line the close below is still needed.
    if (status != 0) return status;
    for (int32_t y = 0; y < rect.Height() && status == 0; ++y)
      status = stage.GetLine(out->data() + static_cast<size_t>(y) * rect.Width());
    const int16_t closed = stage.CloseSequentialRead();
    return status != 0 ? status : closed;
  }
};

void ExpectBoxImage(const std::vector<uint16_t>& got, const RavZRect& image, const RavZRect& rect, int32_t k) {
  for (int32_t y = rect.top; y < rect.bottom; ++y)
    for (int32_t x = rect.left; x < rect.right; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y - rect.top) * rect.Width() + (x - rect.left)], ExpectedBox(image, x, y, k))
          << "x " << x << " y " << y;
}

}  // namespace

TEST(RavEISFilterNxNBase, ThreadCountsByMode) {
  {
    BoxStage s;  // without the engine thread service
    s.SetMode(RAVE_THREAD_MODE_LINE_JOBS);
    int32_t out = 0;
    s.SetThreadCount(4, &out);
    EXPECT_EQ(out, 1);
    s.SetMode(RAVE_THREAD_MODE_DEFAULT);
    s.SetThreadCount(8, &out);
    EXPECT_EQ(out, 2);  // the caller and one partner
  }
  RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  BoxStage s;
  s.SetMode(RAVE_THREAD_MODE_LINE_JOBS);
  int32_t out = 0;
  s.SetThreadCount(4, &out);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(s.GetThreadCount(), 4);
  // In line job mode the threads take whole lines, so the base class, which counts the split
  // within a line, stays at 1.
  EXPECT_EQ(s.RavEThread::GetThreadCount(), 1);
  // Leaving mode 10 re-applies the count to the line split.
  s.SetMode(RAVE_THREAD_MODE_DEFAULT);
  EXPECT_EQ(s.GetThreadCount(), 4);
  s.SetMode(RAVE_THREAD_MODE_PAIR);
  EXPECT_EQ(s.GetThreadCount(), 2);
  s.maxLineThreads = 1;
  s.SetMode(RAVE_THREAD_MODE_LINE_JOBS);
  s.SetThreadCount(4, &out);
  EXPECT_EQ(out, 1);
  // A request for zero threads is raised to one, the caller itself.
  s.SetThreadCount(0, &out);
  EXPECT_EQ(out, 1);
}

// The same lines single-threaded, split with a partner, split over service
// jobs and as line jobs, over repeated reads, with lines finishing out of
// order.
TEST(RavEISFilterNxNBase, EveryThreadingGivesTheSameLines) {
  const RavZRect image(0, 0, 37, 29);
  // The second rectangle reaches past the left and bottom edges, so its output needs samples made
  // up by parity. The third is one pixel wide, less than the number of threads.
  const RavZRect rects[] = {RavZRect(0, 0, 37, 29), RavZRect(-3, 5, 20, 31), RavZRect(10, 0, 11, 29)};
  // In line job mode one job fewer than the thread count is expected; the other modes create none.
  struct Setup {
    bool service;
    int32_t mode, threads, expectedJobs;
  } setups[] = {
      {false, RAVE_THREAD_MODE_DEFAULT, 1, 0},
      {false, RAVE_THREAD_MODE_DEFAULT, 2, 0},
      {true, RAVE_THREAD_MODE_DEFAULT, 5, 0},
      {true, RAVE_THREAD_MODE_LINE_JOBS, 4, 3},
      {true, RAVE_THREAD_MODE_LINE_JOBS, 2, 1},
  };
  for (const Setup& setup : setups) {
    // Declared before the chain so that the service outlives the stage whose jobs it runs.
    std::unique_ptr<RavTestThreadService> service;
    if (setup.service) service = std::make_unique<RavTestThreadService>(4);
    NxNChain chain(image, 1);
    chain.stage.SetMode(setup.mode);
    chain.stage.SetThreadCount(setup.threads, nullptr);
    chain.stage.slowEvery = 2;
    // The second pass reopens the same stage with rectangles of other sizes, which would expose
    // buffers or line positions left over from an earlier read.
    for (int pass = 0; pass < 2; ++pass) {
      for (const RavZRect& rect : rects) {
        SCOPED_TRACE(testing::Message() << "mode " << setup.mode << " threads " << setup.threads << " rect "
                                        << rect.left << "," << rect.top << " pass " << pass);
        std::vector<uint16_t> got;
        ASSERT_EQ(chain.Read(rect, &got), 0);
        ExpectBoxImage(got, image, rect, 1);
      }
    }
    RavZRect r;
    chain.stage.GetRequestRect(&r);
    EXPECT_EQ(r, rects[2]);
    ASSERT_EQ(chain.stage.OpenSequentialRead(&image, nullptr), 0);
    EXPECT_EQ(chain.stage.GetJobCount(), setup.expectedJobs);
    EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
    EXPECT_EQ(chain.stage.CloseSequentialRead(), -1);
    EXPECT_EQ(chain.source->opens.load(), chain.source->closes.load());
  }
}

TEST(RavEISFilterNxNBase, ZeroKernelReadsThroughMarginsOfOne) {
  const RavZRect image(0, 0, 16, 12);
  for (bool jobs : {false, true}) {
    std::unique_ptr<RavTestThreadService> service;
    NxNChain chain(image, 0);
    if (jobs) {
      service = std::make_unique<RavTestThreadService>(2);
      chain.stage.SetMode(RAVE_THREAD_MODE_LINE_JOBS);
      chain.stage.SetThreadCount(3, nullptr);
    }
    std::vector<uint16_t> got;
    ASSERT_EQ(chain.Read(image, &got), 0);
    ExpectBoxImage(got, image, image, 0);
    ASSERT_EQ(chain.stage.OpenSequentialRead(&image, nullptr), 0);
    // The window keeps a margin of one although the kernel asks for none.
    EXPECT_EQ(chain.stage.GetWindowMarginY(), 1);
    EXPECT_EQ(chain.stage.GetWindowMarginX(), 1);
    EXPECT_EQ(chain.stage.CloseSequentialRead(), 0);
  }
}

TEST(RavEISFilterNxNBase, AuxiliaryImageHoldsWhatTheFilterWrote) {
  NxNChain chain(RavZRect(0, 0, 20, 10), 1);
  chain.stage.SetAuxiliaryImageRequest(true);
  const RavZRect rect(2, 3, 14, 9);
  std::vector<uint16_t> got;
  ASSERT_EQ(chain.Read(rect, &got), 0);
  RavZTccb* aux = chain.stage.GetAttachedTccb();
  ASSERT_NE(aux, nullptr);
  EXPECT_EQ(aux->GetBytesPerPixel(), 4);
  // The auxiliary image covers the output rectangle, without the kernel's margins, and can still
  // be read after the stage is closed.
  EXPECT_EQ(aux->GetValidRect(), rect);
  RavZTccbLineAccess reader;
  ASSERT_EQ(reader.Open(aux, 1, false, &rect), 0);
  std::vector<_RAVZPIXEL32> line(static_cast<size_t>(rect.Width()));
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    ASSERT_EQ(reader.GetLine(line.data()), 0);
    for (int32_t x = rect.left; x < rect.right; ++x) {
      EXPECT_EQ(line[x - rect.left].ch[0], x);
      EXPECT_EQ(line[x - rect.left].ch[1], y);
    }
  }
  reader.Close();
}

TEST(RavEISFilterNxNBase, CancelAndErrorsStopTheLineJobs) {
  RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  const RavZRect image(0, 0, 24, 200);
  {
    NxNChain chain(image, 1);
    chain.stage.SetMode(RAVE_THREAD_MODE_LINE_JOBS);
    chain.stage.SetThreadCount(4, nullptr);
    RecordingProgress progress;
    chain.stage.progress = &progress;
    chain.stage.cancelAtRow = 40;
    std::vector<uint16_t> got;
    const int16_t status = chain.Read(image, &got, &progress);
    // The result depends on what the consumer meets first: the cancelled progress, which gives 1,
    // or the queue that a job has already aborted.
    EXPECT_TRUE(status == 1 || status == RAVZFIFO_E_ABORTED) << status;
    EXPECT_EQ(chain.source->opens.load(), chain.source->closes.load());
    // The stage reads again after the cancelled read was closed.
    chain.stage.cancelAtRow = -1000;
    chain.stage.progress = nullptr;
    ASSERT_EQ(chain.Read(image, &got), 0);
    ExpectBoxImage(got, image, image, 1);
  }
  {
    NxNChain chain(image, 1);
    chain.stage.SetMode(RAVE_THREAD_MODE_LINE_JOBS);
    chain.stage.SetThreadCount(4, nullptr);
    chain.stage.failAtRow = 77;
    std::vector<uint16_t> got;
    const int16_t status = chain.Read(image, &got);
    // Here too timing decides, between the filter's own -5 and the aborted queue.
    EXPECT_TRUE(status == -5 || status == RAVZFIFO_E_ABORTED) << status;
  }
}

// Stacked stages asking for more line jobs than the service has workers:
// a worker running one stage's job pulls the stage below, whose own jobs
// may all still be queued.  Every read must finish, with the lines of a
// single-threaded read.
TEST(RavEISFilterNxNBase, MoreLineJobsThanWorkersNeverHang) {
  const RavZRect image(0, 0, 40, 96);
  constexpr int32_t kStages = 4;
  auto readStack = [&](int32_t threads) {
    // Index 0 holds the source and each later holder a stage reading from the one before it, so a
    // line pulled at the top passes through all four filters.
    RavZObjContainer<RavEImageServer> holders[kStages + 1];
    NewHeld<TestSource>(holders[0], RAVE_PIXEL_BAYER, image, [](int32_t x, int32_t y, int32_t) { return Mosaic(x, y); });
    for (int32_t i = 1; i <= kStages; ++i) {
      BoxStage* s = NewHeld<BoxStage>(holders[i], 1);
      s->SetSource(holders[i - 1]);
      s->SetMode(RAVE_THREAD_MODE_LINE_JOBS);
      s->SetThreadCount(threads, nullptr);
    }
    RavEImageServer* top = holders[kStages].GetObject();
    std::vector<uint16_t> out(static_cast<size_t>(image.Width()) * image.Height(), 0);
    int16_t status = top->OpenSequentialRead(&image, nullptr);
    for (int32_t y = 0; y < image.Height() && status == 0; ++y)
      status = top->GetLine(out.data() + static_cast<size_t>(y) * image.Width());
    const int16_t closed = top->CloseSequentialRead();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(closed, 0);
    return out;
  };
  // Read before any service exists, so the reference cannot depend on the jobs being tested.
  const std::vector<uint16_t> single = readStack(1);

  const RavTestWatchdog watchdog(60, "a stage waited for line jobs that no worker started");
  // Four stages asking for 8 threads each far exceed one or two workers, so most jobs must wait in
  // the queue.
  for (const int32_t workers : {1, 2}) {
    RavTestThreadService service(workers);
    EXPECT_TRUE(service.IsStarted());
    // Whether jobs block each other depends on timing, so one finished run proves little.
    for (int run = 0; run < 40 && service.IsStarted(); ++run) {
      if (readStack(8) != single) {
        ADD_FAILURE() << workers << " workers, run " << run << ": other lines than a single-threaded read";
        break;
      }
    }
  }
}
