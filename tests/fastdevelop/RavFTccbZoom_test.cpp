/*
 * Checks how one image is stretched into another: which route a mapping and type select, how the
 * result is written, when the work splits into bands, and how a failure comes back. The fixture
 * swaps the plain stretch for a recorder and clears a trace, both global, so a test reads there
 * what a transfer chose. Tests that need bands start a thread service and set the processor count
 * before the transfer. Teardown undoes the recorder, count and service, which would otherwise
 * carry over into the next test.
 */
#include "fastdevelop/RavFTccbZoom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavY/RavYThread.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/tccb/RavZTccbCombineLine.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// A type of -1 means no call has arrived since the last reset; the cases below pass types 0 to 4.
struct ZoomPlainCall {
  int32_t calls = 0;
  int32_t type = -1;
};
ZoomPlainCall g_zoomPlain;

// Reports success without touching either image, so a test that takes the plain route proves the
// routing and says nothing about pixels.
int16_t ZoomRecordPlain(RavZTccb*, RavZTccb*, const RavZRect&, const RavZZoomMapping*, int32_t, int32_t type, void*,
                    RavZProgress*) {
  ++g_zoomPlain.calls;
  g_zoomPlain.type = type;
  return 0;
}

class TccbZoomTest : public TccbFixture {
 public:
  void SetUp() override {
    TccbFixture::SetUp();
    g_zoomPlain = {};
    RavFTccbZoom::SetPlainStretchForTest(&ZoomRecordPlain);
    RavFTccbZoomTrace& t = RavFTccbZoomTraceForTest();
    // With -1 in both modes, a value read after a transfer cannot be left over from an earlier
    // test.
    t.zoomMode = -1;
    t.writeMode = -1;
    t.bandCount = 0;
    // Teardown leaves the hook in place, so it has to be dropped here before the next test runs
    // any bands.
    t.bandHook = nullptr;
  }
  // Runs after a failed assertion too, so a test that stops halfway still hands back the global
  // state.
  void TearDown() override {
    RavFTccbZoom::SetPlainStretchForTest(nullptr);
    RavYSetProcessorCountForTest(0);
    if (service) {
      // The service is stopped first and only then taken out of the global slot.
      service->Stop();
      RavZThreadServiceGlobal().SetObject(nullptr);
    }
  }

  // The service is published only once it has started. A failed assertion in here leaves this
  // helper alone; the calling test goes on.
  void StartService(int32_t workers) {
    service = new RavYThreadService();
    ASSERT_EQ(service->Start(workers), 0);
    RavZThreadServiceGlobal() = service;
  }

  // Random opaque-or-not pixels over rect.
  void Fill(RavZTccb* t, const RavZRect& r, uint32_t seed) {
    // The same seed gives the same pixels on each run. The fourth byte of a 4-byte pixel is random
    // as well, so alpha takes all sorts of values.
    std::mt19937 rng(seed);
    RavZTccbSequential* w = t->OpenSequential(r, true, 1, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    std::vector<uint8_t> line(size_t(r.Width()) * t->GetBytesPerPixel());
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (auto& b : line) b = static_cast<uint8_t>(rng());
      ASSERT_EQ(w->PutLine(line.data()), 0);
    }
    ASSERT_EQ(t->CloseSequential(w), 0);
  }
  // Returns the rows of r packed without gaps. A row with no pointer is reported and left out,
  // which makes the result shorter than expected.
  std::vector<uint8_t> Read(RavZTccb* t, const RavZRect& r) {
    std::vector<uint8_t> out;
    RavZTccbSequential* s = t->OpenSequential(r, false, 0, false, RAVZ_TCCB_OP_COPY, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    const size_t bytes = size_t(r.Width()) * t->GetBytesPerPixel();
    for (int32_t y = r.top; s && y < r.bottom; ++y) {
      // Nothing else in the loop moves the reader on, so it takes exactly one call per row.
      const unsigned char* p = s->GetLinePointer();
      EXPECT_NE(p, nullptr);
      if (p) out.insert(out.end(), p, p + bytes);
    }
    t->CloseSequential(s);
    return out;
  }

  RavYThreadService* service = nullptr;
};

TEST_F(TccbZoomTest, EmptyRectangleTouchesNothing) {
  RavZTccb* s = New(4);
  RavZTccb* d = New(4);
  const RavZZoomMapping half(0.5, 0, 0);
  // Any band that ran would turn the result into -77, so the 0 expected below also shows that no
  // band was started.
  RavFTccbZoomTraceForTest().bandHook = [](const RavZRect&) -> int16_t { return -77; };
  EXPECT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(10, 10, 10, 60), &half, 0, 2, nullptr, nullptr, 0), 0);
  // Here the bottom (5) lies above the top (10). Without a mapping this call would go to the plain
  // stretch, so the zero call count shows that emptiness is tested before the route is chosen.
  EXPECT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(10, 10, 60, 5), nullptr, 0, 2, nullptr, nullptr, 0), 0);
  EXPECT_EQ(g_zoomPlain.calls, 0);
  EXPECT_EQ(d->GetValidRect(), RavZRect(0, 0, 0, 0));
  s->Free();
  d->Free();
}

TEST_F(TccbZoomTest, RoutesByMappingAndType) {
  RavZTccb* s24 = New(3);
  RavZTccb* d24 = New(3);
  RavZTccb* s = New(4);
  RavZTccb* d = New(4);
  Fill(s, RavZRect(0, 0, 100, 100), 1);
  const RavZRect r(0, 0, 40, 40);
  // 0.995 is close enough to 1 for type 4 to take the plain route, while type 2 still scales with
  // it in mode 10. Types 0 and 1 go plain even at one half.
  const RavZZoomMapping identity(1.0, 0, 0), half(0.5, 0, 0), nearly(0.995, 0, 0);
  struct Case {
    const RavZZoomMapping* mapping;
    int32_t type;
    bool plain;
    int32_t zoomMode;
  };
  const Case cases[] = {
      {nullptr, 2, true, -1},  {&identity, 2, true, -1}, {&half, 0, true, -1},   {&half, 1, true, -1},
      {&nearly, 4, true, -1},  {&half, 4, false, 128},   {&half, 2, false, 10}, {&half, 3, false, 2},
      {&nearly, 2, false, 10},
  };
  for (const Case& k : cases) {
    // Cleared for each case, so that a count of 1 belongs to this case alone.
    g_zoomPlain = {};
    RavFTccbZoomTraceForTest().zoomMode = -1;
    // 24-bit images reach the plain scaling too.
    if (k.plain) {
      EXPECT_EQ(RavFTccbZoom::StretchTransferEx(s24, d24, r, k.mapping, 0, k.type, nullptr, nullptr, 0), 0);
      EXPECT_EQ(g_zoomPlain.calls, 1) << k.type;
      EXPECT_EQ(g_zoomPlain.type, k.type);
    } else {
      EXPECT_EQ(RavFTccbZoom::StretchTransferEx(s, d, r, k.mapping, 0, k.type, nullptr, nullptr, 0), 0) << k.type;
      EXPECT_EQ(g_zoomPlain.calls, 0);
      EXPECT_EQ(RavFTccbZoomTraceForTest().zoomMode.load(), k.zoomMode) << k.type;
    }
  }
  // The plain route took 3-byte pixels above. The scaling route refuses them, both from 3 to 3
  // bytes and from 4 to 3.
  EXPECT_EQ(RavFTccbZoom::StretchTransferEx(s24, d24, r, &half, 0, 2, nullptr, nullptr, 0), RAVZ_TCCB_ERR_PIXEL_SIZE);
  EXPECT_EQ(RavFTccbZoom::StretchTransferEx(s, d24, r, &half, 0, 2, nullptr, nullptr, 0), RAVZ_TCCB_ERR_PIXEL_SIZE);
  for (RavZTccb* t : {s24, d24, s, d}) t->Free();
}

TEST_F(TccbZoomTest, WriteModeFollowsCompositionAndBlendObject) {
  RavZBlend blend;
  struct Case {
    int32_t composition;
    bool blend;
    int32_t mode;
  };
  // Among these cases a blend object matters only for composition 2, which gives 85 with it and 51
  // without; composition 0 gives 17 either way. The unlisted value 7 falls back to 17.
  const Case cases[] = {{0, true, 17}, {2, true, 85}, {1, false, 2}, {2, false, 51},
                        {3, false, 96}, {0, false, 17}, {7, false, 17}};
  for (const Case& k : cases) {
    EXPECT_EQ(RavFTccbZoom::WriteMode(k.composition, k.blend ? &blend : nullptr), k.mode) << k.composition;
  }
  RavZTccb* s = New(4);
  RavZTccb* d = New(4);
  Fill(s, RavZRect(0, 0, 60, 60), 2);
  const RavZZoomMapping half(0.5, 0, 0);
  // The same rule seen through a whole transfer: composition 2 is passed first without and then
  // with the blend object.
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(0, 0, 30, 30), &half, 2, 3, nullptr, nullptr, 0), 0);
  EXPECT_EQ(RavFTccbZoomTraceForTest().writeMode.load(), 51);
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(0, 0, 30, 30), &half, 2, 3, &blend, nullptr, 0), 0);
  EXPECT_EQ(RavFTccbZoomTraceForTest().writeMode.load(), 85);
  s->Free();
  d->Free();
}

TEST_F(TccbZoomTest, HalfScaleAveragesOpaqueBlocks) {
  RavZTccb* s = New(4);
  RavZTccb* d = New(4);
  // Opaque columns alternating 40 and 80: every 2 x 2 area averages to 60.
  RavZTccbSequential* w = s->OpenSequential(RavZRect(-8, -8, 120, 120), true, 1, false, 17, nullptr, nullptr);
  std::vector<uint8_t> line(128 * 4);
  for (int32_t x = 0; x < 128; ++x) {
    const uint8_t v = x % 2 ? 80 : 40;
    line[x * 4] = line[x * 4 + 1] = line[x * 4 + 2] = v;
    line[x * 4 + 3] = 255;
  }
  for (int32_t y = 0; y < 128; ++y) ASSERT_EQ(w->PutLine(line.data()), 0);
  ASSERT_EQ(s->CloseSequential(w), 0);
  const RavZZoomMapping half(0.5, 0, 0);
  // At one half this maps to source 10 to 100, well inside the filled -8 to 120, so no area
  // reaches an unwritten pixel. Each area holds one column of 40 and one of 80: (40 + 80) / 2 =
  // 60.
  const RavZRect r(5, 5, 50, 50);
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, r, &half, 0, 4, nullptr, nullptr, 0), 0);
  const std::vector<uint8_t> out = Read(d, r);
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i], 60) << i;
    ASSERT_EQ(out[i + 3], 255);
  }
  // The valid area equals the requested rectangle, so nothing was written beyond it.
  EXPECT_EQ(d->GetValidRect(), r);
  s->Free();
  d->Free();
}

TEST_F(TccbZoomTest, BandsOnlyForLargeReductionsWithAService) {
  RavZTccb* s = New(4);
  RavZTccb* d = New(4);
  Fill(s, RavZRect(0, 0, 420, 200), 3);
  const RavZZoomMapping half(0.5, 0, 0);
  RavFTccbZoomTrace& trace = RavFTccbZoomTraceForTest();
  RavYSetProcessorCountForTest(4);
  // Without a service: one pass.
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(0, 0, 200, 95), &half, 0, 3, nullptr, nullptr, 1), 0);
  EXPECT_EQ(trace.bandCount, 0);
  StartService(4);
  // Service, processors and flag are all present, but 35 rows are too few to split; the 95 rows
  // below are enough.
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(0, 0, 200, 35), &half, 0, 3, nullptr, nullptr, 1), 0);
  EXPECT_EQ(trace.bandCount, 0);
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(0, 0, 200, 95), &half, 0, 3, nullptr, nullptr, 0), 0);
  EXPECT_EQ(trace.bandCount, 0);  // threading flag off
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(0, 0, 200, 95), &half, 0, 3, nullptr, nullptr, 1), 0);
  ASSERT_EQ(trace.bandCount, 4);
  // 95 rows over 4 processors round up to 24 each, and the last band takes what remains: 95 - 3 x
  // 24 = 23.
  EXPECT_EQ(std::vector<int32_t>(trace.bandHeights, trace.bandHeights + 4), (std::vector<int32_t>{24, 24, 24, 23}));
  s->Free();
  d->Free();
}

// Bands must leave no seam: the pixels may not depend on how many processors shared the work.
TEST_F(TccbZoomTest, BandedResultEqualsTheSinglePass) {
  RavZTccb* s = New(4);
  RavZTccb* base = New(4);
  Fill(s, RavZRect(0, 0, 460, 260), 4);
  // Composition 2 needs existing pixels to combine with, and noise around r would reveal a band
  // that writes outside it.
  Fill(base, RavZRect(0, 0, 240, 130), 5);
  const RavZZoomMapping half(0.5, 0, 0);
  const RavZRect r(7, 3, 227, 125);
  StartService(4);
  std::vector<uint8_t> reference;
  for (int32_t composition : {0, 2}) {
    // The single processor must come first, because its result is the reference for 2 and 4.
    for (int32_t processors : {1, 2, 4}) {
      RavYSetProcessorCountForTest(processors);
      // A fresh copy for each run; with composition 2 a reused destination would already hold the
      // previous result.
      RavZTccb* d = base->Clone(-1, 0, nullptr);
      ASSERT_EQ(RavFTccbZoom::StretchTransferEx(s, d, r, &half, composition, 3, nullptr, nullptr, 1), 0);
      EXPECT_EQ(RavFTccbZoomTraceForTest().bandCount, processors == 1 ? 0 : processors);
      const std::vector<uint8_t> out = Read(d, RavZRect(0, 0, 240, 130));
      if (processors == 1) {
        reference = out;
      } else {
        EXPECT_EQ(out, reference) << "composition " << composition << ", " << processors << " processors";
      }
      d->Free();
    }
  }
  s->Free();
  base->Free();
}

// The hook captures nothing, so its state lives here. The flags are atomic because a worker sets
// them while the caller polls; g_caller is written before the transfer and only read during it.
std::atomic<bool> g_failedBandStarted{false};
std::atomic<bool> g_failedBandOnWorker{false};
std::thread::id g_caller;

TEST_F(TccbZoomTest, FailingWorkerBandFailsTheTransfer) {
  RavZTccb* s = New(4);
  RavZTccb* d = New(4);
  Fill(s, RavZRect(0, 0, 420, 200), 6);
  const RavZZoomMapping half(0.5, 0, 0);
  StartService(4);
  RavYSetProcessorCountForTest(4);
  g_caller = std::this_thread::get_id();
  // Band 0 (on the caller) waits until band 2 has started on a worker; band
  // 2 fails.
  RavFTccbZoomTraceForTest().bandHook = [](const RavZRect& band) -> int16_t {
    // Without this wait the caller could finish band 0 and pick up band 2 itself, and no worker
    // would fail. The wait ends after 5000 rounds, so a band that never starts cannot hang the
    // test.
    if (band.top == 0) {
      for (int i = 0; i < 5000 && !g_failedBandStarted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (band.top == 48) {
      g_failedBandOnWorker = std::this_thread::get_id() != g_caller;
      g_failedBandStarted = true;
      return -77;
    }
    return 0;
  };
  // Band 0 succeeds on the calling thread, yet the status of the worker's band has to win.
  EXPECT_EQ(RavFTccbZoom::StretchTransferEx(s, d, RavZRect(0, 0, 200, 95), &half, 0, 3, nullptr, nullptr, 1), -77);
  EXPECT_TRUE(g_failedBandOnWorker);
  s->Free();
  d->Free();
}

// This entry point scales 3-byte pixels, which StretchTransferEx refuses. It answers true or false
// and gives the reason in the status.
TEST_F(TccbZoomTest, StretchTransferReportsBandsAndRefusesMixedPixels) {
  RavZTccb* s = New(3);
  RavZTccb* d = New(3);
  RavZTccb* d4 = New(4);
  Fill(s, RavZRect(0, 0, 100, 100), 7);
  // Static, so that the lambda can name it without a capture; it is cleared because it outlives
  // one run of the test.
  static std::vector<RavZRect> bands;
  bands.clear();
  auto record = [](void* user, const RavZRect& band, const RavZRect& whole) -> int16_t {
    EXPECT_EQ(user, &bands);
    EXPECT_EQ(whole, RavZRect(10, 20, 90, 220));
    bands.push_back(band);
    return 0;
  };
  // Starts at 99, so the 0 expected later must have been written by the call.
  int16_t status = 99;
  ASSERT_TRUE(RavFTccbZoom::StretchTransfer(s, RavZRect(0, 0, 100, 100), d, RavZRect(10, 20, 90, 220), 3, &bands,
                                            record, &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(bands.size(), 5u);
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i], RavZRect(10, 20 + 32 * int32_t(i), 90, 52 + 32 * int32_t(i)));
  }
  // Type 0 point-samples: every destination pixel is a source pixel.
  ASSERT_TRUE(RavFTccbZoom::StretchTransfer(s, RavZRect(0, 0, 100, 100), d, RavZRect(0, 0, 50, 50), 0, nullptr,
                                            nullptr, nullptr));
  EXPECT_EQ(RavFTccbZoomTraceForTest().zoomMode.load(), RAVF_ZOOM_MODE_POINT);
  // 100 to 50 pixels is a step of 2, so destination (3, 4) reads source (6, 8).
  EXPECT_EQ(Pixel(d, 3, 4), Pixel(s, 6, 8));
  // A band callback's failure ends the transfer with its status.
  auto fail = [](void*, const RavZRect&, const RavZRect&) -> int16_t { return -42; };
  EXPECT_FALSE(RavFTccbZoom::StretchTransfer(s, RavZRect(0, 0, 100, 100), d, RavZRect(0, 0, 50, 90), 3, nullptr,
                                             fail, &status));
  EXPECT_EQ(status, -42);
  // 3-byte source against 4-byte destination.
  EXPECT_FALSE(RavFTccbZoom::StretchTransfer(s, RavZRect(0, 0, 100, 100), d4, RavZRect(0, 0, 50, 50), 3, nullptr,
                                             nullptr, &status));
  EXPECT_EQ(status, -1);
  for (RavZTccb* t : {s, d, d4}) t->Free();
}

}  // namespace
