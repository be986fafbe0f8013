// The final stages: pass-through, full size and the JPEG round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilterFullSize.h"
#include "RavE/filters/RavEISFilterJPEG.h"
#include "RavE/filters/RavEISFilterNop.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "support/RavTestStageRun.h"

namespace {

using Px = _RAVZPIXEL48;

std::vector<Px> Pattern(int32_t w, int32_t h) {
  std::vector<Px> p(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = Px{{static_cast<uint16_t>(i * 3), static_cast<uint16_t>(i * 5 + 1), static_cast<uint16_t>(65535 - i)}};
  return p;
}

uint64_t FinalKeyOf(RavEImageServer* stage) {
  RavZCacheManKey key;
  EXPECT_EQ(stage->GetCacheManKey(&key, nullptr, nullptr), 0);
  return key.GetValue();
}

// 32-bit blue, green, red, 255 pixels: gradients under a fixed-seed texture
// and a hard vertical edge, busy in luminance and in chroma.
std::vector<uint32_t> BusyPicture(int32_t w, int32_t h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int32_t noise = static_cast<int32_t>((seed >> 16) % 61) - 30;
      const int32_t edge = x < w / 2 ? 0 : 60;
      auto ch = [&](int32_t base) { return static_cast<uint32_t>(std::clamp(base + noise, 0, 255)); };
      const uint32_t b = ch(40 + 3 * x + edge), g = ch(200 - 2 * y), r = ch(90 + 2 * x + 3 * y - edge);
      p[static_cast<size_t>(y) * w + x] = b | g << 8 | r << 16 | 0xFF000000u;
    }
  return p;
}

double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8) {
      const double d = double((a[i] >> s) & 0xFF) - double((b[i] >> s) & 0xFF);
      sum += d * d;
    }
  const double mse = sum / (3.0 * double(a.size()));
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// The picture through a JPEG stage with these settings, pulled whole.
std::vector<uint32_t> ThroughJpeg(const std::vector<uint32_t>& picture, int32_t w, int32_t h, int32_t mode,
                                  int32_t quality, int32_t chroma, RavZPoint origin = RavZPoint(0, 0)) {
  RavTestChain chain(32, picture, w, h);
  auto* jpeg = new RavEISFilterJPEG;
  jpeg->SetParams(mode, quality, chroma);
  jpeg->SetOrigin(origin);
  EXPECT_EQ(chain.Add(jpeg), 0);
  int16_t st = -1;
  auto out = RavTestPull<uint32_t>(jpeg, nullptr, &st);
  EXPECT_EQ(st, 0);
  return out;
}

}  // namespace

TEST(RavEISFilterNop, PassThroughStagesChangeNeitherLinesNorKeys) {
  const int32_t w = 7, h = 5;
  const auto pixels = Pattern(w, h);
  RavTestChain chain(48, pixels, w, h);
  chain.Source()->SetValid(RavZRect(1, 1, 6, 4));
  const uint64_t sourceKey = FinalKeyOf(chain.Last());
  auto* full = new RavEISFilterFullSize;
  auto* nop = new RavEISFilterNop;
  ASSERT_EQ(chain.Add(full), 0);
  ASSERT_EQ(chain.Add(nop), 0);
  RavZRect valid;
  full->GetValidRect(&valid);
  EXPECT_EQ(valid, RavZRect(0, 0, w, h));
  EXPECT_EQ(FinalKeyOf(nop), sourceKey);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(nop, nullptr, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(out.size(), pixels.size());
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i].ch[c], pixels[i].ch[c]);
}

TEST(RavEISFilterNop, GreyFillOutsideTheSource) {
  const int32_t w = 4, h = 3;
  const auto pixels = Pattern(w, h);
  RavTestChain chain(48, pixels, w, h);
  auto* nop = new RavEISFilterNop;
  ASSERT_EQ(chain.Add(nop), 0);
  const uint16_t grey[3] = {0x7676, 0x7676, 0x7676};
  ASSERT_EQ(nop->SetFillPixel(grey), 0);
  const RavZRect wider(-1, -1, w + 1, h + 1);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(nop, &wider, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(out[0].ch[0], 0x7676);                     // above the image
  EXPECT_EQ(out[(w + 2) + 0].ch[1], 0x7676);           // left of row 0
  EXPECT_EQ(out[(w + 2) + 1].ch[1], pixels[0].ch[1]);  // row 0, column 0
  EXPECT_EQ(out[(h + 1) * (w + 2) + 3].ch[2], 0x7676); // below
}

TEST(RavEISFilterJPEG, GridAlignmentAndMcus) {
  RavZRect r(10, 10, 30, 30);
  RavEISFilterJPEG::AlignRect(&r, RavZPoint(3, 5));
  EXPECT_EQ(r, RavZRect(3, 5, 35, 37));
  RavZRect aligned(3, 5, 35, 37);
  RavEISFilterJPEG::AlignRect(&aligned, RavZPoint(3, 5));
  EXPECT_EQ(aligned, RavZRect(3, 5, 35, 37));
  RavZRect far(INT32_MIN + 1, 0, INT32_MAX - 1, 16);  // wraps in two's complement, no overflow
  RavEISFilterJPEG::AlignRect(&far, RavZPoint(0, 0));

  int32_t across = 0, down = 0;
  ASSERT_EQ(RavEISFilterJPEG::GetMCUCounts(30, 17, 9, &across, &down), 0);
  EXPECT_EQ(across, 3);
  EXPECT_EQ(down, 2);
  ASSERT_EQ(RavEISFilterJPEG::GetMCUCounts(28, 17, 9, &across, &down), 0);
  EXPECT_EQ(across, 2);
  EXPECT_EQ(down, 1);
  ASSERT_EQ(RavEISFilterJPEG::GetMCUCounts(29, 17, 9, &across, &down), 0);
  EXPECT_EQ(down, 2);
  EXPECT_EQ(RavEISFilterJPEG::GetMCUCounts(0, 17, 9, &across, &down), -1);
}

TEST(RavEISFilterJPEG, RoundTripRefusesWhatItCannotDo) {
  // A 32-bit source: the default mode 0 fails the round trip, so the
  // render fails; so does a 48-bit source in any mode.
  std::vector<uint32_t> rgba(8 * 8, 0x80402010u);
  RavTestChain chain(32, rgba, 8, 8);
  auto* jpeg = new RavEISFilterJPEG;
  ASSERT_EQ(chain.Add(jpeg), 0);
  EXPECT_TRUE(jpeg->NeedsPostProcess());
  int16_t st = 0;
  RavTestPull<uint32_t>(jpeg, nullptr, &st);
  EXPECT_NE(st, 0);
  EXPECT_EQ(jpeg->PostProcess(nullptr, RavZRect(0, 0, 8, 8), nullptr), -1);

  // Its settings are part of the key.
  const uint64_t before = FinalKeyOf(jpeg);
  jpeg->SetParams(30, 90, 1);
  jpeg->SetOrigin(RavZPoint(3, 5));
  EXPECT_NE(FinalKeyOf(jpeg), before);
  EXPECT_EQ(jpeg->GetQuality(), 90);
}

TEST(RavEISFilterJPEG, BorderBlocksDoNotDependOnWhatTheHeapHeld) {
  // An origin off the block grid makes the first blocks start left of and
  // above the image; their pixels there must not come from freed memory.
  const int32_t w = 45, h = 37;
  const auto picture = BusyPicture(w, h);
  const auto clean = ThroughJpeg(picture, w, h, 28, 10, 2, RavZPoint(3, 5));
  std::vector<void*> blocks;
  for (size_t size = 64; size <= 16384; size += 16) {
    void* p = std::malloc(size);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, size);
    blocks.push_back(p);
  }
  static void* volatile sink;
  for (void* p : blocks) {
    sink = p;
    std::free(sink);
  }
  const auto dirty = ThroughJpeg(picture, w, h, 28, 10, 2, RavZPoint(3, 5));
  EXPECT_EQ(clean, dirty);
}

TEST(RavEISFilterJPEG, BusyPictureLosesDetailThatFallsWithQuality) {
  // Sizes off the 16-pixel grid and an origin that is not 0 put partial
  // blocks at every border.
  const int32_t w = 45, h = 37;
  const auto picture = BusyPicture(w, h);
  double best = 0;  // at quality 90, finer chroma sampling keeps more
  for (int32_t mode : {28, 29, 30}) {
    double previous = 0;
    for (int32_t quality : {10, 50, 90}) {
      const auto out = ThroughJpeg(picture, w, h, mode, quality, 2, RavZPoint(3, 5));
      const double psnr = Psnr(picture, out);
      SCOPED_TRACE(testing::Message() << "mode " << mode << " quality " << quality << " PSNR " << psnr);
      EXPECT_GT(psnr, 18.0);
      EXPECT_LT(psnr, 45.0);
      EXPECT_GT(psnr, previous + 1.0);
      previous = psnr;
      for (uint32_t px : out) ASSERT_EQ(px >> 24, 0xFFu);
    }
    EXPECT_GT(previous, best) << "mode " << mode;
    best = previous;
  }
}

TEST(RavEISFilterJPEG, FlatPictureStaysAndChromaMethodMattersOnlyWhenSubsampled) {
  // 21 x 19 ends inside the last blocks: they must repeat the edge pixels,
  // not take in the fill beyond the image.
  const int32_t w = 21, h = 19;
  const std::vector<uint32_t> flat(static_cast<size_t>(w) * h, 0xFF406080u);
  for (int32_t mode : {28, 29, 30})
    for (int32_t quality : {50, 75, 100}) {
      const auto out = ThroughJpeg(flat, w, h, mode, quality, 1, RavZPoint(0, 0));
      for (uint32_t px : out)
        for (int s = 0; s < 24; s += 8)
          ASSERT_LE(std::abs(int32_t((px >> s) & 0xFF) - int32_t((flat[0] >> s) & 0xFF)), 1)
              << "mode " << mode << " quality " << quality;
    }

  // Decimated and averaged chroma differ on a busy picture when chroma is
  // subsampled, and are the same thing at 1 x 1.
  const auto busy = BusyPicture(32, 32);
  EXPECT_NE(ThroughJpeg(busy, 32, 32, 28, 90, 2), ThroughJpeg(busy, 32, 32, 28, 90, 1));
  EXPECT_EQ(ThroughJpeg(busy, 32, 32, 30, 90, 2), ThroughJpeg(busy, 32, 32, 30, 90, 1));
}

TEST(RavEISFilterJPEG, RoundTripWritesAtTheRectangleAndStopsOnCancel) {
  const int32_t n = 32;
  const auto picture = BusyPicture(n, n);
  const auto expected = ThroughJpeg(picture, n, n, 29, 60, 2);

  // The stage only lends its format and image rectangle here.
  const std::vector<uint32_t> canvas(64 * 64, 0xFF000000u);
  RavTestChain chain(32, canvas, 64, 64);
  auto* jpeg = new RavEISFilterJPEG;
  jpeg->SetParams(29, 60, 2);
  ASSERT_EQ(chain.Add(jpeg), 0);
  RavZTccb* image = RavEAllocTccbForPixelSize(4);
  ASSERT_NE(image, nullptr);
  const RavZRect at(16, 24, 16 + n, 24 + n);  // away from the tile origin
  auto fill = [&] {
    RavZTccbLineAccess lines;
    ASSERT_EQ(lines.Open(image, 1, true, &at, false), 0);
    for (int32_t y = 0; y < n; ++y) ASSERT_EQ(lines.PutLine(picture.data() + static_cast<size_t>(y) * n), 0);
    lines.Close(nullptr);
  };
  auto read = [&] {
    std::vector<uint32_t> out(static_cast<size_t>(n) * n);
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) image->GetPixel(at.left + x, at.top + y, &out[static_cast<size_t>(y) * n + x]);
    return out;
  };
  fill();

  RavZProgress cancelled;
  cancelled.SetCanceled();
  RavZProgressDivide stop;
  stop.SetParent(&cancelled, 100);
  EXPECT_EQ(jpeg->PostProcess(image, at, &stop), 1);
  EXPECT_EQ(read(), picture);

  RavZProgress running;
  RavZProgressDivide go;
  go.SetParent(&running, 100);
  EXPECT_EQ(jpeg->PostProcess(image, at, &go), 0);
  EXPECT_EQ(read(), expected);

  jpeg->SetParams(27, 60, 2);
  EXPECT_EQ(jpeg->PostProcess(image, at, nullptr), -1);
  RavEFreeTccb(image);
}
