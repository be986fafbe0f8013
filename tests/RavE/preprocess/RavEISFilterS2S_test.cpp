// The doubled dual-pixel grid: S and R positions, holes, the local ratio of
// the R position, the back end's hole fill and site smoothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "RavE/pipeline/RavEISThread.h"
#include "RavE/preprocess/RavEISFilterS2S.h"
#include "RavE/preprocess/RavEISFilterS2SBackEnd.h"
#include "preprocess_test_support.h"
#include "support/RavTestThreadService.h"

namespace {

// A working record of up to 18 bytes.
struct S2SRec {
  uint8_t b[18] = {};
  uint16_t get(int32_t off) const {
    uint16_t v;
    std::memcpy(&v, b + off, 2);
    return v;
  }
  void set(int32_t off, uint16_t v) { std::memcpy(b + off, &v, 2); }
  void colour(uint16_t v) {
    for (int32_t c = 0; c < 3; ++c) set(2 * c, v);
  }
};

// A memory source of records (4011 of 18 bytes, or 4010 of 14).
struct S2SRecords {
  S2SRecords(int32_t format, int32_t bytes, int32_t w, int32_t h,
             const std::function<void(int32_t, int32_t, S2SRec&)>& f) {
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * bytes);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        S2SRec r;
        f(x, y, r);
        std::memcpy(raw.data() + (static_cast<size_t>(y) * w + x) * bytes, r.b, static_cast<size_t>(bytes));
      }
    holder = std::make_unique<RavTestMemorySourceHolder>(format, bytes, w, h, raw.data(), h);
  }
  std::unique_ptr<RavTestMemorySourceHolder> holder;
};

std::vector<S2SRec> S2SPull(RavEImageServer& stage, const RavZRect* rect = nullptr) {
  int16_t status = -99;
  const std::vector<uint8_t> raw = PullBytes(stage, rect, &status);
  EXPECT_EQ(status, 0);
  std::vector<S2SRec> out(raw.size() / 14);
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(out[i].b, raw.data() + i * 14, 14);
  return out;
}

// A textured 4011 image: colour, ratio and direction all vary per site.
void S2STexture(int32_t x, int32_t y, S2SRec& r) {
  r.colour(static_cast<uint16_t>(1000 + 37 * x + 101 * y + (x * y) % 7 * 13));
  r.b[6] = static_cast<uint8_t>((x + 2 * y) % 3 == 0);
  r.b[7] = static_cast<uint8_t>(x * 5);
  r.b[8] = static_cast<uint8_t>(40 * x + 17 * y);
  r.b[9] = 128;
  r.b[10] = 99;
  r.set(14, static_cast<uint16_t>(200 + 23 * ((x + 3 * y) % 5)));
  r.set(16, 100);
}

}  // namespace

// Blocks: S position a copy, holes colour 0 with the side fields, the R
// position scaled by the local ratio with its vertical pair weighted by
// byte 8; ratios of 256 all round leave the R position equal to the S one.
TEST(S2S, BlocksAndTheLocalRatio) {
  // Column 1's neighbours left and right have ratio 512, those above and
  // below 256; byte 8 is 0 in row 1 and 255 in row 2.
  S2SRecords src(kRavEPixelFormatKX1xSR, 18, 3, 4, [](int32_t x, int32_t y, S2SRec& r) {
    r.colour(static_cast<uint16_t>(y == 3 ? 60000 : 1000));
    r.set(14, x == 1 ? 256 : 512);
    r.b[8] = y == 2 ? 255 : 0;
    r.b[10] = 55;
  });
  Held<RavEISFilterS2S> s2s;
  ASSERT_EQ(s2s->SetSource(src.holder->container), 0);
  RavZRect image;
  s2s->GetImageRect(&image);
  EXPECT_EQ(image, RavZRect(0, 0, 6, 8));
  const std::vector<S2SRec> out = S2SPull(*s2s);
  auto at = [&](int32_t x, int32_t y) -> const S2SRec& { return out[static_cast<size_t>(y) * 6 + x]; };
  // Photosite (1, 1): S (2, 2), R (3, 3), holes (3, 2) and (2, 3).
  EXPECT_EQ(at(2, 2).get(0), 1000);
  EXPECT_EQ(at(2, 2).b[10], 55);
  EXPECT_EQ(at(3, 2).get(2), 0);
  EXPECT_EQ(at(3, 2).b[10], 55);
  EXPECT_EQ(at(2, 3).get(4), 0);
  // d = 0: q = (512 + 1024 x 255 + 257 x 512) / 1024 = 384.
  EXPECT_EQ(at(3, 3).get(0), 1500);
  // Photosite (1, 2), d = 255: the vertical pair of 256 alone, q = 256.
  EXPECT_EQ(at(3, 5).get(2), 1000);
  // Photosite (1, 3): q = 384 on 60000 is held to 65535 (not wrapped).
  EXPECT_EQ(at(3, 7).get(0), 65535);

  S2SRecords flat(kRavEPixelFormatKX1xSR, 18, 4, 3, [](int32_t x, int32_t y, S2SRec& r) {
    r.colour(static_cast<uint16_t>(700 + x + 10 * y));
    r.set(14, 256);
    r.b[8] = static_cast<uint8_t>(x * 60);
  });
  Held<RavEISFilterS2S> unit;
  ASSERT_EQ(unit->SetSource(flat.holder->container), 0);
  const std::vector<S2SRec> u = S2SPull(*unit);
  for (int32_t y = 1; y < 6; y += 2)
    for (int32_t x = 1; x < 8; x += 2) ASSERT_EQ(u[static_cast<size_t>(y) * 8 + x].get(0), u[static_cast<size_t>(y - 1) * 8 + x - 1].get(0));
}

// A request at an odd column starts with the right half of a photosite (a
// hole on even rows, an R position on odd rows); every sub-rectangle, of
// odd size too, gives the pixels of the full pull; the window advances once
// per source row.
TEST(S2S, SubRectanglesAndOneStepPerSourceRow) {
  S2SRecords src(kRavEPixelFormatKX1xSR, 18, 7, 6, S2STexture);
  Held<RavEISFilterS2S> s2s;
  ASSERT_EQ(s2s->SetSource(src.holder->container), 0);
  const std::vector<S2SRec> full = S2SPull(*s2s);
  EXPECT_EQ(src.holder->source->linesServed, 6);
  for (const RavZRect& part : {RavZRect(3, 2, 8, 5), RavZRect(1, 1, 14, 12), RavZRect(13, 11, 14, 12),
                               RavZRect(0, 0, 1, 1), RavZRect(5, 0, 6, 12)}) {
    const std::vector<S2SRec> sub = S2SPull(*s2s, &part);
    ASSERT_EQ(sub.size(), static_cast<size_t>(part.Width()) * part.Height());
    for (int32_t y = 0; y < part.Height(); ++y)
      for (int32_t x = 0; x < part.Width(); ++x)
        ASSERT_EQ(std::memcmp(sub[static_cast<size_t>(y) * part.Width() + x].b,
                              full[static_cast<size_t>(y + part.top) * 14 + x + part.left].b, 14),
                  0)
            << part.left << "," << part.top << ": " << x << "," << y;
  }
  const RavZRect odd(3, 2, 5, 4);
  const std::vector<S2SRec> o = S2SPull(*s2s, &odd);
  EXPECT_EQ(o[0].get(0), 0);   // (3, 2): a hole
  EXPECT_NE(o[2].get(0), 0);   // (3, 3): the R position of photosite (1, 1)
  EXPECT_EQ(o[3].get(0), 0);   // (4, 3): a hole
}

// A pipeline-thread stage opens the chain below it on the consumer's thread
// and pulls its lines on a thread of its own: the doubled grid serves that
// thread the lines of a pull without one.
TEST(S2S, LinesArePulledOnThePipelineThread) {
  S2SRecords src(kRavEPixelFormatKX1xSR, 18, 9, 5, S2STexture);
  Held<RavEISFilterS2S> s2s;
  ASSERT_EQ(s2s->SetSource(src.holder->container), 0);
  Held<RavEISFilterS2SBackEnd> back;
  ASSERT_EQ(back->SetSource(s2s.container), 0);
  int16_t status = -99;
  const std::vector<uint8_t> direct = PullBytes(*back, nullptr, &status);
  ASSERT_EQ(status, 0);
  Held<RavEISThread> thread;
  ASSERT_EQ(thread->SetSource(back.container), 0);
  status = -99;
  const std::vector<uint8_t> threaded = PullBytes(*thread, nullptr, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(threaded, direct);
}

TEST(S2S, RefusesOtherFormats) {
  for (int32_t format : {kRavEPixelFormatKX1x, RAVE_PIXEL_RGB48, RAVE_PIXEL_BAYER}) {
    RavTestMemorySourceHolder src(format, 14, 4, 4, nullptr, 4);
    RavEISFilterS2S s2s;
    EXPECT_EQ(s2s.SetSource(src.container), -1) << format;
    RavEISFilterS2SBackEnd back;
    EXPECT_EQ(back.SetSource(src.container), format == kRavEPixelFormatKX1x ? 0 : -1) << format;
  }
}

// The back end: holes weighted by byte 8, flagged sites smoothed with their
// diagonals, bytes 10-13 cleared; 1 and 4 chunks agree.
TEST(S2SBackEnd, HolesAndFlaggedSites) {
  // Rows of 100 s, columns of 1 s: above + below and left + right differ.
  for (uint8_t d : {uint8_t{255}, uint8_t{0}, uint8_t{127}}) {
    S2SRecords src(kRavEPixelFormatKX1x, 14, 5, 5, [d](int32_t x, int32_t y, S2SRec& r) {
      r.colour(static_cast<uint16_t>(1000 + 100 * y + x));
      r.b[8] = d;
      r.b[6] = x == 2 && y == 1 ? 1 : 0;
      r.b[11] = 9;
    });
    Held<RavEISFilterS2SBackEnd> back;
    ASSERT_EQ(back->SetSource(src.holder->container), 0);
    const std::vector<S2SRec> out = S2SPull(*back);
    // (2, 1) and (1, 2) are holes when x + y is odd: (2, 1) is one.
    const S2SRec& hole = out[1 * 5 + 2];
    const int64_t a = 1002, b = 1202, l = 1101, r = 1103;
    const int64_t c = int64_t{d} + 1;
    EXPECT_EQ(hole.get(0), (c * (a + b) + (256 - c) * (l + r) + 256) >> 9) << int{d};
    EXPECT_EQ(hole.b[11], 0);
    // (2, 2) is a photosite position without the flag: a copy.
    EXPECT_EQ(out[2 * 5 + 2].get(2), 1202);
    EXPECT_EQ(out[2 * 5 + 2].b[11], 0);
  }
  EXPECT_EQ((256 * (1002 + 1202) + 256) >> 9, 1102);

  // A flagged photosite (x + y even) with a bright centre.
  S2SRecords site(kRavEPixelFormatKX1x, 14, 3, 3, [](int32_t x, int32_t y, S2SRec& r) {
    r.colour(static_cast<uint16_t>(x == 1 && y == 1 ? 2000 : 1000 + 10 * x + y));
    r.b[6] = 1;
  });
  Held<RavEISFilterS2SBackEnd> back;
  ASSERT_EQ(back->SetSource(site.holder->container), 0);
  const std::vector<S2SRec> out = S2SPull(*back);
  EXPECT_EQ(out[4].get(0), (4 * 2000 + 1000 + 1020 + 1002 + 1022 + 4) >> 3);

  S2SRecords big(kRavEPixelFormatKX1x, 14, 37, 6, [](int32_t x, int32_t y, S2SRec& r) {
    r.colour(static_cast<uint16_t>(500 + 31 * x + 7 * y * y));
    r.b[6] = static_cast<uint8_t>(x % 3 == 0);
    r.b[8] = static_cast<uint8_t>(11 * x + y);
  });
  // 4 chunks of a line and 4 line jobs give the bytes of one thread.
  const RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  Held<RavEISFilterS2SBackEnd> one, four, jobs;
  ASSERT_EQ(one->SetSource(big.holder->container), 0);
  ASSERT_EQ(four->SetSource(big.holder->container), 0);
  ASSERT_EQ(jobs->SetSource(big.holder->container), 0);
  int32_t granted = 0;
  four->SetThreadCount(4, &granted);
  jobs->SetMode(RAVE_THREAD_MODE_LINE_JOBS);
  jobs->SetThreadCount(4, &granted);
  EXPECT_EQ(granted, 4);
  const std::vector<uint8_t> reference = PullBytes(*one);
  EXPECT_EQ(PullBytes(*four), reference);
  EXPECT_EQ(PullBytes(*jobs), reference);
}
