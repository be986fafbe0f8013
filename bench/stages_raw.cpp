// The raw pre-processing stages over a seeded 6000 x 256 scene (its Bayer
// mosaic, or the scene itself as BGR48 for the band trio), pulled line by
// line on one thread, beside memcpy of the same bytes.  Every sample passes
// each stage; the figures show what each costs per byte of the input:
//   - sigma noise reduction at t = 64 (nine samples per output),
//   - histogram noise reduction at level 100 (radius 6: one column of 13 in
//     and one out per pixel, and the bin walk),
//   - black-level subtraction at R = 8 (sliding sums: constant per output),
//   - the low-pass pair at strength 128,
//   - the band trio on BGR48 with w = 32 and r = 32 (separable passes,
//     every fifth pixel, running column sums).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/preprocess/RavEISDevelopLPFH.h"
#include "RavE/preprocess/RavEISDevelopLPFV.h"
#include "RavE/preprocess/RavEISDevelopNR.h"
#include "RavE/preprocess/RavEISDevelopNR2.h"
#include "RavE/preprocess/RavEISDevelopOBSubtracter.h"
#include "RavE/preprocess/RavEISFilterBandNR.h"
#include "RavE/preprocess/RavEISFilterBandNRFirst.h"
#include "RavE/preprocess/RavEISFilterBandNRSecond.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestMemorySource.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 256;

const RavTestScene& Scene() {
  static const RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, kWidth, kHeight, 42, 200);
  return scene;
}

// A chain on a memory source of the scene: Bayer (quartered into 14 bits)
// or BGR48.
struct Chain {
  explicit Chain(bool bgr) {
    const RavTestScene& s = Scene();
    RavTestMemorySource* src;
    if (bgr) {
      src = new RavTestMemorySource(RAVE_PIXEL_RGB48, 6, kWidth, kHeight, s.pixels.data(), kHeight);
      src->SetWhite(65535, 65535, 65535, 65535);
    } else {
      std::vector<uint16_t> mosaic = RavTestMosaic(s, 0);
      for (uint16_t& v : mosaic) v >>= 2;
      src = new RavTestMemorySource(RAVE_PIXEL_BAYER, 2, kWidth, kHeight, mosaic.data(), kHeight);
      src->SetWhite(16383, 16383, 16383, 16383);
    }
    RavZObjContainer<RavEImageServer> c;
    c.SetObject(src);
    held.push_back(c);
  }
  template <class T>
  T* Add() {
    T* stage = new T;
    RavZObjContainer<RavEImageServer> c;
    c.SetObject(stage);
    stage->SetSource(held.back());
    held.push_back(c);
    return stage;
  }
  std::vector<RavZObjContainer<RavEImageServer>> held;
};

void Pull(benchmark::State& state, Chain& chain, int64_t inputBytes) {
  RavEImageServer* last = chain.held.back().GetObject();
  std::vector<uint8_t> line(static_cast<size_t>(kWidth) * last->GetBytesPerPixel());
  const RavZRect rect(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    if (last->OpenSequentialRead(&rect, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int32_t y = 0; y < kHeight; ++y) last->GetLine(line.data());
    last->CloseSequentialRead();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * inputBytes);
}

constexpr int64_t kBayerBytes = int64_t{kWidth} * kHeight * 2;
constexpr int64_t kBgrBytes = int64_t{kWidth} * kHeight * 6;

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(kBayerBytes, 1), b(kBayerBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * kBayerBytes);
}

void BM_NR_t64(benchmark::State& state) {
  Chain chain(false);
  chain.Add<RavEISDevelopNR>()->SetThreshold(64);
  Pull(state, chain, kBayerBytes);
}

void BM_NR2_level100(benchmark::State& state) {
  Chain chain(false);
  chain.Add<RavEISDevelopNR2>()->SetParam(100, -1, -1);
  Pull(state, chain, kBayerBytes);
}

void BM_OB_R8(benchmark::State& state) {
  Chain chain(false);
  auto* ob = chain.Add<RavEISDevelopOBSubtracter>();
  ob->SetLevels(256, 256, 256, 256);
  ob->SetParam(0, 0, 8);
  Pull(state, chain, kBayerBytes);
}

void BM_LPF_s128(benchmark::State& state) {
  Chain chain(false);
  chain.Add<RavEISDevelopLPFH>();
  chain.Add<RavEISDevelopLPFV>()->SetStrength(128);
  Pull(state, chain, kBayerBytes);
}

void BM_BandTrio_BGR48(benchmark::State& state) {
  Chain chain(true);
  auto* a = chain.Add<RavEISFilterBandNRFirst>();
  a->SetThreshold(300);
  a->SetHalfWidth(32);
  auto* b = chain.Add<RavEISFilterBandNRSecond>();
  b->SetThreshold(300);
  b->SetHalfWidth(32);
  auto* c = chain.Add<RavEISFilterBandNR>();
  c->SetRadius(32);
  Pull(state, chain, kBgrBytes);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NR_t64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NR2_level100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OB_R8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LPF_s128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandTrio_BGR48)->Unit(benchmark::kMillisecond);
