// The KX16 chain end to end over generated mosaics: exactness on uniform
// colour, quality against the bilinear stage, byte identity across part
// counts, threads and SIMD variants, and full-range input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "support/RavTestKX16Chain.h"
#include "support/RavTestThreadService.h"

namespace {

// Forces the plain variants (or lets SSE2 through) for one scope.
class SimdScope {
 public:
  explicit SimdScope(bool plain) : m_previous(RavZForcePlainSIMD(plain)) {}
  ~SimdScope() { RavZForcePlainSIMD(m_previous); }

 private:
  bool m_previous;
};

// Every row of a stage's pass, into lines pre-filled with `fill`.
std::vector<uint8_t> Pull(RavEImageServer* stage, int32_t w, int32_t h, uint8_t fill = 0) {
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(stage->GetBytesPerPixel());
  std::vector<uint8_t> out(row * static_cast<size_t>(h), fill);
  EXPECT_EQ(stage->OpenSequentialRead(nullptr, nullptr), 0);
  for (int32_t y = 0; y < h; ++y) EXPECT_EQ(stage->GetLine(out.data() + row * y), 0) << y;
  EXPECT_EQ(stage->CloseSequentialRead(), 0);
  return out;
}

std::vector<uint16_t> NoisyMixedMosaic(int32_t w, int32_t h, int32_t phase, uint64_t seed) {
  return RavTestMosaic(RavTestMakeScene(RavTestSceneKind::Mixed, w, h, seed, 300), phase);
}

TEST(RavEKX16Chain, UniformColourComesOutExact) {
  const int32_t w = 23, h = 17;
  const uint16_t colour[3] = {1234, 40000, 65535};  // blue, green, red
  for (bool plain : {false, true}) {
    SimdScope simd(plain);
    for (int32_t phase = 0; phase < 4; ++phase) {
      RavTestScene scene;
      scene.width = w;
      scene.height = h;
      scene.pixels.assign(static_cast<size_t>(w) * h, _RAVZPIXEL48{{colour[0], colour[1], colour[2]}});
      const std::vector<uint16_t> m = RavTestMosaic(scene, phase);
      for (int32_t dc = 0; dc <= 3; ++dc) {
        RavTestMemorySourceHolder source(17, 2, w, h, m.data(), h);
        source.source->SetBayer(phase);
        RavTestKX16ChainOptions o;
        o.dcCode = dc;
        o.removeIsolated = dc == 2;
        RavTestKX16Chain chain(source.container, o);
        ASSERT_EQ(chain.status, 0);
        const std::vector<uint8_t> out = Pull(chain.end, w, h);
        const auto* px = reinterpret_cast<const _RAVZPIXEL48*>(out.data());
        for (int32_t i = 0; i < w * h; ++i)
          ASSERT_TRUE(px[i].ch[0] == colour[0] && px[i].ch[1] == colour[1] && px[i].ch[2] == colour[2])
              << "phase " << phase << " dc " << dc << " pixel " << i;
      }
    }
  }
}

TEST(RavEKX16Chain, ErrsLessThanBilinearOnEdgesAndTexture) {
  // Noise-free bands of edges, a zone plate, gradients and a ramp: the edge
  // aware interpolation must beat the bilinear stage clearly.
  const int32_t w = 210, h = 48;
  const RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, w, h, 9);
  for (int32_t phase = 0; phase < 4; ++phase) {
    const std::vector<uint16_t> m = RavTestMosaic(scene, phase);
    RavTestMemorySourceHolder source(17, 2, w, h, m.data(), h);
    source.source->SetBayer(phase);
    RavTestKX16Chain chain(source.container, RavTestKX16ChainOptions{});
    const std::vector<uint8_t> kx = Pull(chain.end, w, h);
    StageOver<RavEISDevelopDemosaicBL> bl(17, m, w, h, phase);
    const std::vector<uint8_t> ref = Pull(bl.stage, w, h);
    auto error = [&](const std::vector<uint8_t>& bytes) {
      const auto* px = reinterpret_cast<const _RAVZPIXEL48*>(bytes.data());
      double sum = 0;
      for (int32_t y = 2; y < h - 2; ++y)
        for (int32_t x = 2; x < w - 2; ++x)
          for (int ch = 0; ch < 3; ++ch) sum += std::abs(px[y * w + x].ch[ch] - scene.at(x, y).ch[ch]);
      return sum;
    };
    EXPECT_LT(error(kx), 0.8 * error(ref)) << phase;
  }
}

// Pulls the main stage, the row-correction stage and the isolated-value
// stage of a chain (each as its own last stage).
struct StageOutputs {
  std::vector<uint8_t> main, dcPre, isolated;
};
StageOutputs PullStages(const std::vector<uint16_t>& m, int32_t w, int32_t h, int32_t phase,
                        const RavTestKX16ChainOptions& o) {
  RavTestMemorySourceHolder source(17, 2, w, h, m.data(), h);
  source.source->SetBayer(phase);
  RavTestKX16Chain chain(source.container, o);
  EXPECT_EQ(chain.status, 0);
  StageOutputs s;
  s.main = Pull(chain.main, w, h);
  s.dcPre = Pull(chain.dcPre, w, h);
  s.isolated = Pull(chain.isolated, w, h);
  return s;
}

TEST(RavEKX16Chain, PartCountsAndThreadsGiveIdenticalBytes) {
  // Under each variant (the pre-stage's variant shapes what follows; the
  // isolated-value stage's two variants are compared on equal input in its
  // own tests).
  const int32_t w = 131, h = 24;
  for (bool plain : {true, false}) {
    SimdScope simd(plain);
    for (int32_t phase = 0; phase < 4; ++phase) {
      const std::vector<uint16_t> m = NoisyMixedMosaic(w, h, phase, 20 + phase);
      RavTestKX16ChainOptions one;
      one.mainCount = 1;
      one.removeIsolated = true;
      const StageOutputs ref = PullStages(m, w, h, phase, one);
      RavTestKX16ChainOptions two = one;
      two.mainCount = 2;
      two.dcPreCount = 2;
      two.isolatedCount = 2;
      const StageOutputs s2 = PullStages(m, w, h, phase, two);
      EXPECT_EQ(s2.main, ref.main) << phase << " plain " << plain;
      EXPECT_EQ(s2.dcPre, ref.dcPre) << phase << " plain " << plain;
      EXPECT_EQ(s2.isolated, ref.isolated) << phase << " plain " << plain;
      RavTestThreadService service(4);
      ASSERT_TRUE(service.IsStarted());
      RavTestKX16ChainOptions many = one;
      many.mainCount = 4;
      many.isolatedCount = 8;
      const StageOutputs s4 = PullStages(m, w, h, phase, many);
      EXPECT_EQ(s4.main, ref.main) << phase << " plain " << plain;
      EXPECT_EQ(s4.isolated, ref.isolated) << phase << " plain " << plain;
    }
  }
}

// The split stages of the chain give the bytes of one part when their rows
// are split into 2 and 3 parts (the correction stages split into at most
// two): the main stage, the row-correction stage and the column and
// diagonal stage in each DC mode, on noisy rings and diagonal edges.
TEST(RavEKX16Chain, RowSplitsGiveTheBytesOfOnePart) {
  const int32_t h = 24;
  const RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  const char* const names[3] = {"main", "row correction", "column and diagonal correction"};
  auto run = [&](const std::vector<uint16_t>& m, int32_t w, int32_t code, int32_t parts) {
    RavTestMemorySourceHolder source(17, 2, w, h, m.data(), h);
    source.source->SetBayer(code);
    RavTestKX16ChainOptions o;
    o.dcCode = code;
    o.mainCount = o.dcPreCount = o.dcCount = parts;
    o.backEnd = false;
    RavTestKX16Chain chain(source.container, o);
    EXPECT_EQ(chain.status, 0);
    EXPECT_EQ(chain.main->GetThreadCount(), parts);
    EXPECT_EQ(chain.dc->GetThreadCount(), std::min(parts, 2));
    return std::vector<std::vector<uint8_t>>{Pull(chain.main, w, h), Pull(chain.dcPre, w, h), Pull(chain.dc, w, h)};
  };
  for (RavTestSceneKind kind : {RavTestSceneKind::ZonePlate, RavTestSceneKind::Edge45})
    for (int32_t w : {131, 100})
      for (int32_t code : {1, 2, 3}) {
        const std::vector<uint16_t> m = RavTestMosaic(RavTestMakeScene(kind, w, h, 60 + code, 300), code);
        const auto ref = run(m, w, code, 1);
        for (int32_t parts : {2, 3}) {
          const auto got = run(m, w, code, parts);
          for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got[k], ref[k]) << names[k] << ", DC code " << code << ", " << parts << " parts, width " << w;
        }
      }
}

// The DC stage that computes its two halves one after the other on the
// caller's thread.
struct SequentialHalvesDC : RavEISDevelopDC {
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t, int32_t) override {
    const int16_t a = RavEISDevelopDC::DemosaicLine(out, lines, count, cfaCode, debugMap, 0, 2);
    const int16_t b = RavEISDevelopDC::DemosaicLine(out, lines, count, cfaCode, debugMap, 1, 2);
    return a != 0 ? a : b;
  }
};

TEST(RavEKX16Chain, DCHalvesOnTwoThreadsEqualTheHalvesInSequence) {
  const int32_t w = 77, h = 20;
  for (int32_t code : {1, 2, 3}) {
    const std::vector<uint16_t> m = NoisyMixedMosaic(w, h, 1, 40 + code);
    RavTestMemorySourceHolder source(17, 2, w, h, m.data(), h);
    source.source->SetBayer(1);
    RavTestKX16ChainOptions o;
    o.dcCode = code;
    o.dcCount = 2;
    o.backEnd = false;
    RavTestKX16Chain chain(source.container, o);
    ASSERT_EQ(chain.dc->GetThreadCount(), 2);
    const std::vector<uint8_t> threaded = Pull(chain.end, w, h);

    RavZObjContainer<RavEImageServer> holder;
    auto* sequential = new SequentialHalvesDC;
    holder.SetObject(sequential);
    sequential->SetOptions(code == 2, code == 3);
    ASSERT_EQ(sequential->SetSource(chain.dcPreHolder), 0);
    EXPECT_EQ(Pull(sequential, w, h), threaded) << code;
  }
}

TEST(RavEKX16Chain, FullRangeInputAndUnwrittenBytes) {
  // Random full-range samples and a saturated mosaic, every phase: each
  // stage's pass into lines pre-filled with 0x00 and with 0xFF must agree
  // (every byte of every record is written), under both variants.
  const int32_t w = 29, h = 13;
  RavTestSceneRandom rng(3);
  std::vector<uint16_t> noise(static_cast<size_t>(w) * h), saturated(noise.size(), 65535);
  for (uint16_t& v : noise) v = static_cast<uint16_t>(rng.next());
  for (bool plain : {false, true}) {
    SimdScope simd(plain);
    for (const std::vector<uint16_t>* m : {&noise, &saturated})
      for (int32_t phase = 0; phase < 4; ++phase) {
        RavTestMemorySourceHolder source(17, 2, w, h, m->data(), h);
        source.source->SetBayer(phase);
        RavTestKX16ChainOptions o;
        o.removeIsolated = true;
        RavTestKX16Chain chain(source.container, o);
        for (RavEImageServer* stage : {static_cast<RavEImageServer*>(chain.pre), static_cast<RavEImageServer*>(chain.main),
                                       static_cast<RavEImageServer*>(chain.dcPre), static_cast<RavEImageServer*>(chain.dc),
                                       static_cast<RavEImageServer*>(chain.isolated), chain.end})
          EXPECT_EQ(Pull(stage, w, h, 0x00), Pull(stage, w, h, 0xFF)) << stage->GetClassID() << " " << phase;
        if (m == &saturated) {
          const std::vector<uint8_t> out = Pull(chain.end, w, h);
          for (uint8_t b : out) ASSERT_EQ(b, 0xFF);
        }
      }
  }
}

TEST(RavEKX16Chain, CodecSettings) {
  RavTestMemorySourceHolder source(17, 2, 8, 8, nullptr, 8);
  RavTestKX16Chain chain(source.container, RavTestKX16ChainOptions{});
  ASSERT_EQ(chain.status, 0);
  EXPECT_EQ(chain.pre->GetLevel(), 150);
  EXPECT_EQ(chain.main->GetLevel(), 100);
  EXPECT_EQ(chain.main->GetFlatLimit(), 50);
  EXPECT_EQ(chain.main->GetMode(), 0);
  EXPECT_EQ(chain.main->GetThreadCount(), 2);
  EXPECT_FALSE(chain.dcPre->GetAllChannels());
  EXPECT_FALSE(chain.dc->GetAvgMode());
  EXPECT_TRUE(chain.dc->GetFixAvgMode());
  EXPECT_EQ(chain.dc->GetThreadCount(), 1);
  EXPECT_EQ(chain.end->GetPixelFormat(), 48);
}

}  // namespace
