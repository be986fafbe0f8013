// The sensor-layout stages and the second chroma noise-reduction family
// over a seeded 6000 x 256 scene, pulled line by line on one thread, each
// beside memcpy of its input's bytes:
//   - dual-pixel to Bayer, to 17 and to 47, EXR off and on (the scene's
//     mosaic as S at 14 bits with highlights past its saturation, R a
//     sixteenth of the light);
//   - the staggered layout to the 45-degree grid on 17;
//   - the way back on 48 and on 4011 records (the 45-degree lines served
//     from memory, so only the resampling is timed);
//   - the doubled grid of 4011 records with its back end;
//   - the chroma trio on 4010 records (strength 180, single search).
// MB/s count the stage's input bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/preprocess/RavEISDevelopSR2Bayer.h"
#include "RavE/preprocess/RavEISFilterCromaNRH2.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess2.h"
#include "RavE/preprocess/RavEISFilterCromaNRV2.h"
#include "RavE/preprocess/RavEISFilterH2S45.h"
#include "RavE/preprocess/RavEISFilterS2S.h"
#include "RavE/preprocess/RavEISFilterS2SBackEnd.h"
#include "RavE/preprocess/RavEISFilterS452S.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestMemorySource.h"
#include "support/RavTestRecordStage.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 256;

const RavTestScene& Scene() {
  static const RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, kWidth, kHeight, 42, 200);
  return scene;
}

// The scene's mosaic at 14 bits, brightened so that its highlights pass
// the S saturation of 16383.
const std::vector<uint16_t>& Mosaic() {
  static const std::vector<uint16_t> m = [] {
    std::vector<uint16_t> v = RavTestMosaic(Scene(), 0);
    for (uint16_t& s : v) s = static_cast<uint16_t>(std::min<uint32_t>(s / 3u, 65535u));
    return v;
  }();
  return m;
}

// A record of the demosaic formats from a mosaic sample.
void LayoutBenchRecord(int32_t x, int32_t y, uint16_t s, uint8_t* rec, bool sr) {
  const uint16_t c[3] = {static_cast<uint16_t>(s ^ 0x55), s, static_cast<uint16_t>(s + (x & 15))};
  std::memcpy(rec, c, 6);
  rec[6] = static_cast<uint8_t>((x + y) % 7 == 0);
  rec[7] = static_cast<uint8_t>(s >> 10);
  rec[8] = static_cast<uint8_t>(128 + (s & 7));
  rec[9] = static_cast<uint8_t>(128 - (s & 3));
  std::memset(rec + 10, 0, 4);
  if (sr) {
    const uint16_t q = static_cast<uint16_t>(240 + (s & 31));
    const uint16_t w = static_cast<uint16_t>(s > 12000 ? 256 : (s > 9000 ? (s - 9000) / 12 : 0));
    std::memcpy(rec + 14, &q, 2);
    std::memcpy(rec + 16, &w, 2);
  }
}

std::vector<uint8_t> Records(bool sr, int32_t width, int32_t height) {
  const int32_t bytes = sr ? 18 : 14;
  const std::vector<uint16_t>& m = Mosaic();
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * bytes);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      LayoutBenchRecord(x, y, m[static_cast<size_t>(y % kHeight) * kWidth + x % kWidth],
                        out.data() + (static_cast<size_t>(y) * width + x) * bytes, sr);
  return out;
}

// A stage over an upstream 45-degree stage (for the geometry) that serves
// its lines from memory, so that the stage after it is timed alone.
class ServedFromMemory : public RavEImageServerFilter {
 public:
  ServedFromMemory(int32_t format, int32_t bytes, std::vector<uint8_t> lines, const RavZRect& image)
      : m_format(format), m_bytes(bytes), m_lines(std::move(lines)), m_image(image) {}
  int32_t GetClassID() override { return 5996; }
  int32_t GetPixelFormat() override { return m_format; }
  int32_t GetBitsPerPixel() override { return 8 * m_bytes; }
  int32_t GetBytesPerPixel() override { return m_bytes; }
  void GetImageRect(RavZRect* out) override { *out = m_image; }
  void GetValidRect(RavZRect* out) override { *out = m_image; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress*) override {
    m_rect = *rect & m_image;
    m_y = m_rect.top;
    return m_rect.IsEmpty() ? -1 : 0;
  }
  int16_t GetLine(void* line) override {
    if (m_y >= m_rect.bottom) return -1;
    if (line)
      std::memcpy(line,
                  m_lines.data() + ((static_cast<size_t>(m_y - m_image.top) * m_image.Width()) +
                                    (m_rect.left - m_image.left)) * m_bytes,
                  static_cast<size_t>(m_rect.Width()) * m_bytes);
    ++m_y;
    return 0;
  }
  int16_t CloseSequentialRead() override { return 0; }

 private:
  int32_t m_format;
  int32_t m_bytes;
  std::vector<uint8_t> m_lines;
  RavZRect m_image;
  RavZRect m_rect;
  int32_t m_y = 0;
};

struct Chain {
  std::vector<RavZObjContainer<RavEImageServer>> held;
  template <class T>
  T* Add(T* stage) {
    RavZObjContainer<RavEImageServer> c;
    c.SetObject(stage);
    if (!held.empty()) {
      if (auto* f = dynamic_cast<RavEImageServerFilter*>(static_cast<RavEImageServer*>(stage)))
        f->SetSource(held.back());
    }
    held.push_back(c);
    return stage;
  }
  RavEImageServer* Last() { return held.back().GetObject(); }
};

// Pulls the last stage's image; bytes are the input's.
void Pull(benchmark::State& state, Chain& chain, int64_t inputBytes) {
  RavEImageServer* last = chain.Last();
  RavZRect rect;
  last->GetImageRect(&rect);
  std::vector<uint8_t> line(static_cast<size_t>(rect.Width()) * last->GetBytesPerPixel());
  for (auto _ : state) {
    if (last->OpenSequentialRead(&rect, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      if (last->GetLine(line.data()) != 0) {
        state.SkipWithError("line failed");
        break;
      }
    }
    last->CloseSequentialRead();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * inputBytes);
}

void Memcpy(benchmark::State& state, int64_t bytes) {
  std::vector<uint8_t> a(static_cast<size_t>(bytes), 1), b(static_cast<size_t>(bytes));
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

constexpr int64_t kPixels = int64_t{kWidth} * kHeight;

void BM_Memcpy_17(benchmark::State& state) { Memcpy(state, kPixels * 2); }
void BM_Memcpy_47_48(benchmark::State& state) { Memcpy(state, kPixels * 6); }
void BM_Memcpy_4010(benchmark::State& state) { Memcpy(state, kPixels * 14); }
void BM_Memcpy_4011(benchmark::State& state) { Memcpy(state, kPixels * 18); }

// --- Dual-pixel to Bayer ---------------------------------------------------------------------

void SR2Bayer(benchmark::State& state, int32_t format, bool exr) {
  const std::vector<uint16_t>& m = Mosaic();
  std::vector<uint16_t> sr(static_cast<size_t>(kPixels) * 3);
  for (size_t i = 0; i < m.size(); ++i) {
    sr[3 * i] = std::min<uint16_t>(m[i], 16383);
    sr[3 * i + 1] = static_cast<uint16_t>(m[i] / 16);
    sr[3 * i + 2] = 0;
  }
  Chain chain;
  auto* src = chain.Add(new RavTestMemorySource(RAVE_PIXEL_BAYER_SR, 6, kWidth, kHeight, sr.data(), kHeight));
  src->SetWhite(16383, 16383, 16383, 16383);
  auto* s = new RavEISDevelopSR2Bayer;
  s->SetOutputFormat(format);
  s->SetGains(1.0, 1.0, 0.5);
  s->SetEXRMode(exr);
  chain.Add(s);
  Pull(state, chain, kPixels * 6);
}

void BM_SR2Bayer_17(benchmark::State& state) { SR2Bayer(state, RAVE_PIXEL_BAYER, false); }
void BM_SR2Bayer_17_EXR(benchmark::State& state) { SR2Bayer(state, RAVE_PIXEL_BAYER, true); }
void BM_SR2Bayer_47(benchmark::State& state) { SR2Bayer(state, RAVE_PIXEL_BAYER_SR, false); }
void BM_SR2Bayer_47_EXR(benchmark::State& state) { SR2Bayer(state, RAVE_PIXEL_BAYER_SR, true); }

// --- The 45-degree grid and back ----------------------------------------------------------

// A staggered source of half the rows (the S grid of the way back is then
// 6000 x 256) behind the 45-degree stage.
void AddStaggered(Chain& chain, int32_t rows) {
  auto* src = chain.Add(new RavTestMemorySource(RAVE_PIXEL_BAYER, 2, kWidth, rows, Mosaic().data(), kHeight));
  src->SetCfaLayout(2);
  src->SetWhite(16383, 16383, 16383, 16383);
  chain.Add(new RavEISFilterH2S45);
}

void BM_H2S45_17(benchmark::State& state) {
  Chain chain;
  AddStaggered(chain, kHeight);
  Pull(state, chain, kPixels * 2);
}

// The way back over 45-degree lines served from memory: 48-bit pixels or
// 4011 records (with the ratio pass and back end).
void S452S(benchmark::State& state, bool sr) {
  Chain chain;
  AddStaggered(chain, kHeight / 2);
  RavEImageServer* h2s = chain.Last();
  RavZRect image;
  h2s->GetImageRect(&image);
  const int32_t bytes = sr ? 18 : 6;
  // The 45-degree lines, once through a record stage.
  Chain fill;
  AddStaggered(fill, kHeight / 2);
  if (sr)
    fill.Add(new RavTestRecordStage(kRavEPixelFormatKX1xSR, 18, [](int32_t x, int32_t y, uint16_t s, uint8_t* rec) {
      LayoutBenchRecord(x, y, s, rec, true);
    }));
  else
    fill.Add(new RavTestRecordStage(RAVE_PIXEL_RGB48, 6, RavTestRecordStage::Replicate48()));
  std::vector<uint8_t> lines(static_cast<size_t>(image.Width()) * image.Height() * bytes);
  RavEImageServer* f = fill.Last();
  if (f->OpenSequentialRead(&image, nullptr) != 0) {
    state.SkipWithError("fill failed");
    return;
  }
  for (int32_t y = 0; y < image.Height(); ++y)
    f->GetLine(lines.data() + static_cast<size_t>(y) * image.Width() * bytes);
  f->CloseSequentialRead();
  chain.Add(new ServedFromMemory(sr ? kRavEPixelFormatKX1xSR : RAVE_PIXEL_RGB48, bytes, std::move(lines), image));
  auto* s45 = chain.Add(new RavEISFilterS452S);
  if (sr) {
    chain.Add(new RavEISFilterS452SSecond);
    chain.Add(new RavEISFilterS452SBackEnd)->SetLevel(s45->GetLevel());
  }
  // Counted as the S grid's real sites and the positions between them.
  Pull(state, chain, kPixels * bytes);
}

void BM_S452S_48(benchmark::State& state) { S452S(state, false); }
void BM_S452S_4011_WithPasses(benchmark::State& state) { S452S(state, true); }

// --- The doubled grid ------------------------------------------------------------------------

void BM_S2S_WithBackEnd(benchmark::State& state) {
  // 3000 x 128 records double to 6000 x 256.
  const int32_t w = kWidth / 2, h = kHeight / 2;
  const std::vector<uint8_t> recs = Records(true, w, h);
  Chain chain;
  chain.Add(new RavTestMemorySource(kRavEPixelFormatKX1xSR, 18, w, h, recs.data(), h));
  chain.Add(new RavEISFilterS2S);
  chain.Add(new RavEISFilterS2SBackEnd);
  Pull(state, chain, int64_t{w} * h * 18);
}

// --- The chroma trio ---------------------------------------------------------------------------

void BM_CromaTrio2_4010(benchmark::State& state) {
  const std::vector<uint8_t> recs = Records(false, kWidth, kHeight);
  Chain chain;
  auto* src = chain.Add(new RavTestMemorySource(kRavEPixelFormatKX1x, 14, kWidth, kHeight, recs.data(), kHeight));
  src->SetWhite(16383, 16383, 16383, 16383);
  RavEISFilterCromaNR2* passes[3] = {new RavEISFilterCromaNRPreprocess2, new RavEISFilterCromaNRH2,
                                     new RavEISFilterCromaNRV2};
  for (RavEISFilterCromaNR2* p : passes) {
    p->SetParam(180, -1, -1, false, false, false, false);
    chain.Add(p);
  }
  Pull(state, chain, kPixels * 14);
}

}  // namespace

BENCHMARK(BM_Memcpy_17)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_47_48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_4010)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_4011)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SR2Bayer_17)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SR2Bayer_17_EXR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SR2Bayer_47)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SR2Bayer_47_EXR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H2S45_17)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_S452S_48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_S452S_4011_WithPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_S2S_WithBackEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CromaTrio2_4010)->Unit(benchmark::kMillisecond);
