// Tone, chroma noise reduction, smart sharpening and the UCS pair on 6000 x
// 256 lines, each beside a memcpy of the bytes the stage delivers: tone on
// Bayer lines, tone on demosaic records with the grey highlight clip, the
// chroma noise-reduction trio at level 80, the three-pass smart sharpening
// with the example setting of sharpness 0, and the UCS conversion there and
// back.  One iteration is a whole pass (open, 256 lines, close) over a
// memory source that repeats a band of 16 noisy rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/filters/RavEISFilterSmartSharp3.h"
#include "RavE/filters/RavEISFilterSmartSharp3First.h"
#include "RavE/filters/RavEISFilterSmartSharp3Second.h"
#include "RavE/filters/RavEISFilterUCS.h"
#include "RavE/preprocess/RavEISDevelopNonlinear.h"
#include "RavE/preprocess/RavEISFilterCromaNRH.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess.h"
#include "RavE/preprocess/RavEISFilterCromaNRV.h"
#include "support/RavTestMemorySource.h"

namespace {

// Measures whole passes through chains of filter stages. Each stage benchmark builds a Chain,
// whose memory source feeds the first added stage and whose later stages each read from the one
// before; Pull then reads lines from the last stage, which draws the data through all the others.
// Throughput is counted in the bytes that last stage delivers, and the matching Memcpy benchmark
// calls Copy with the same number of bytes per pixel.
constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 256;
constexpr int32_t kBand = 16;

// Band rows of `bytes`-byte pixels whose 16-bit words lie around 6000 with
// noise (a 4010 record's classification bytes are set apart).
std::vector<uint8_t> Band(int32_t bytes, int32_t format) {
  std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * kBand * bytes);
  uint32_t state = 12345;
  for (size_t i = 0; i + 1 < rows.size(); i += 2) {
    // A linear congruential generator with a fixed start, so the noise is the same on every run.
    // Its low bits repeat quickly, which is why the next step takes the top byte.
    state = state * 1664525u + 1013904223u;
    // The top byte is 0 to 255, so samples run from 5872 to 6127.
    const uint16_t v = static_cast<uint16_t>(6000 + (state >> 24) - 128);
    // Copying the two bytes avoids writing through a 16-bit pointer into a byte buffer.
    std::memcpy(&rows[i], &v, 2);
  }
  if (format == kRavEPixelFormatKX1x) {
    // This has to follow the noise fill, which also wrote to bytes 6 and 7 of each 14-byte record.
    for (size_t p = 0; p < rows.size(); p += 14) {
      rows[p + 6] = 0;
      rows[p + 7] = static_cast<uint8_t>(p % 7 == 0 ? 40 : 0);
    }
  }
  return rows;
}

// Owns the band, the source and the stages of one benchmark. Members are destroyed in reverse
// order, so the stage containers go before the band; keep band declared first, since the
// constructor also needs it filled before it creates the source.
struct Chain {
  Chain(int32_t format, int32_t bytes) : band(Band(bytes, format)) {
    source = new RavTestMemorySource(format, bytes, kWidth, kHeight, band.data(), kBand);
    source->SetWhite(16383, 16383, 16383, 16383);
    // The container made here holds the source as the first stage; the raw pointer stays usable
    // for the source's own setters while the chain lives.
    stages.emplace_back(source);
  }
  // Links a new stage to the current end of the chain and makes it the new end. It returns the
  // concrete type, so callers can go straight on to setters the base class lacks.
  template <class S>
  S* Add(S* stage) {
    RavZObjContainer<RavEImageServer> holder(stage);
    // Must run before the push_back: until then back() is the previous stage, afterwards it would
    // be the new stage itself.
    stage->SetSource(stages.back());
    stages.push_back(holder);
    return stage;
  }
  std::vector<uint8_t> band;
  RavTestMemorySource* source;
  std::vector<RavZObjContainer<RavEImageServer>> stages;
};

void Pull(benchmark::State& state, Chain& chain) {
  RavEImageServer* last = chain.stages.back().GetObject();
  // The last stage decides the pixel size, which can differ from the source's.
  const int32_t bytes = last->GetBytesPerPixel();
  std::vector<uint8_t> line(static_cast<size_t>(kWidth) * bytes);
  const RavZRect rect(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    // Opening is inside the timed loop, so whatever the stages prepare on opening counts towards
    // the pass.
    if (last->OpenSequentialRead(&rect, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int32_t y = 0; y < kHeight; ++y) {
      if (last->GetLine(line.data()) != 0) {
        state.SkipWithError("line failed");
        break;
      }
      benchmark::DoNotOptimize(line.data());
    }
    last->CloseSequentialRead();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * bytes);
}

void Copy(benchmark::State& state, int32_t bytes) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * bytes, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

void BM_ToneBayer(benchmark::State& state) {
  Chain chain(17, 2);
  // Done through the source pointer before a stage is added, so the stage is linked to a source
  // that is already set up.
  chain.source->SetBayer(0);
  chain.Add(new RavEISDevelopNonlinear)->SetLevels(0.02, 0.02, 0.02, 2.0, 1.5, 1.2, true, nullptr);
  Pull(state, chain);
}
void BM_ToneBayerMemcpy(benchmark::State& state) { Copy(state, 2); }

void BM_ToneKX1xGreyClip(benchmark::State& state) {
  Chain chain(kRavEPixelFormatKX1x, 14);
  auto* tone = chain.Add(new RavEISDevelopNonlinear);
  tone->SetLevels(0, 0, 0, 2.0, 1.5, 1.2, true, nullptr);
  tone->SetHighlightClip(64, 128, 128);
  Pull(state, chain);
}
void BM_ToneKX1xGreyClipMemcpy(benchmark::State& state) { Copy(state, 14); }

void BM_ChromaNRLevel80(benchmark::State& state) {
  Chain chain(kRavEPixelFormatKX1x, 14);
  auto* pre = chain.Add(new RavEISFilterCromaNRPreprocess);
  // Every stage of the trio keeps its own settings and nothing here passes them on, so the same
  // seven values are given three times; change them together.
  pre->SetParam(80, -1, -1, false, false, false, false);
  chain.Add(new RavEISFilterCromaNRH)->SetParam(80, -1, -1, false, false, false, false);
  chain.Add(new RavEISFilterCromaNRV)->SetParam(80, -1, -1, false, false, false, false);
  Pull(state, chain);
}
// Six bytes, not the 14 of the source records, because the reference follows what the chain
// delivers.
void BM_ChromaNRLevel80Memcpy(benchmark::State& state) { Copy(state, 6); }

void BM_SmartSharpExample(benchmark::State& state) {
  Chain chain(48, 6);
  // The order of the Add calls is the order of processing: the final stage reads from Second,
  // which reads from First.
  chain.Add(new RavEISFilterSmartSharp3First);
  chain.Add(new RavEISFilterSmartSharp3Second)->SetLimit(0.0, 1);
  chain.Add(new RavEISFilterSmartSharp3)->SetParam(543, 0.0, 60, 256, -128, 271, 64);
  Pull(state, chain);
}
void BM_SmartSharpExampleMemcpy(benchmark::State& state) { Copy(state, 6); }

void BM_UCSPair(benchmark::State& state) {
  Chain chain(48, 6);
  RavZMatrix3 identity;
  identity.SetIdentity();
  chain.Add(new RavEISFilterUCS)->SetRGBMertics(identity);
  auto* back = chain.Add(new RavEISFilterUCS);
  // Only the second conversion is given maximum values; the first three equal the white of 16383
  // that Chain sets on the source.
  back->SetMaxValues(16383, 16383, 16383, 65535);
  back->SetRGBMertics(identity);
  Pull(state, chain);
}
void BM_UCSPairMemcpy(benchmark::State& state) { Copy(state, 6); }

}  // namespace

// Each stage is registered just ahead of its copy, so the report shows the two next to each other.
BENCHMARK(BM_ToneBayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneBayerMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneKX1xGreyClip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneKX1xGreyClipMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromaNRLevel80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromaNRLevel80Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartSharpExample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartSharpExampleMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UCSPair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UCSPairMemcpy)->Unit(benchmark::kMillisecond);
