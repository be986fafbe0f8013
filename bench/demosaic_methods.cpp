// The multi-stage demosaic methods on a generated 6000 x 4000 (24 MP)
// photograph-like RGGB mosaic of 16-bit samples, pulled row by row from a
// memory source through the pre-stage and the main stage of KX10, KX15,
// KX16 (for comparison), KX17, KX18 and KX18SR (dual-pixel sites whose
// further values are a copy of the sample), each main stage at one part.
// The KX17 pre-stage runs alone, plain beside SSE2.
//
// The KX16 pair (pre-stage and main stage) then runs direct with the main
// stage split in 2 parts (the codec's setting) beside the main stage
// pipelined at 2, 4 and 8 threads, over a thread service of 8 workers.
// Every case reports MP/s and checks its output hash against the one-part
// (or direct) pass; a mismatch fails the case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "support/RavTestDemosaicMethods.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestMemorySource.h"
#include "support/RavTestThreadService.h"

namespace {

constexpr int32_t kW = 6000;
constexpr int32_t kH = 4000;

const std::vector<uint16_t>& Mosaic() {
  static const std::vector<uint16_t> m = RavTestMosaic(RavTestMakeScene(RavTestSceneKind::Mixed, kW, kH, 1, 3), 0);
  return m;
}

const std::vector<_RAVEPIXEL_BAYER_SR>& DualMosaic() {
  static const std::vector<_RAVEPIXEL_BAYER_SR> d = [] {
    const std::vector<uint16_t>& m = Mosaic();
    std::vector<_RAVEPIXEL_BAYER_SR> v(m.size());
    for (size_t i = 0; i < m.size(); ++i) v[i] = {m[i], m[i], static_cast<uint16_t>(m[i] / 2)};
    return v;
  }();
  return d;
}

uint64_t Hash(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Pulls every row; 0 and the hash of the rows, or the failing status.
int16_t PullHash(RavEImageServer* stage, uint64_t* hash) {
  std::vector<uint8_t> line(static_cast<size_t>(kW) * static_cast<size_t>(stage->GetBytesPerPixel()));
  int16_t status = stage->OpenSequentialRead(nullptr, nullptr);
  if (status != 0) return status;
  uint64_t h = 0xCBF29CE484222325ull;
  for (int32_t y = 0; y < kH && status == 0; ++y) {
    status = stage->GetLine(line.data());
    // Hashing every byte would cost as much as the stage: sample the row.
    h = Hash(h, line.data(), std::min<size_t>(line.size(), 4096));
    h = Hash(h, line.data() + line.size() / 2, std::min<size_t>(line.size() / 2, 4096));
  }
  const int16_t closed = stage->CloseSequentialRead();
  *hash = h;
  return status != 0 ? status : closed;
}

std::unique_ptr<RavTestMemorySourceHolder> SourceFor(RavTestMethod m) {
  const bool sr = m == RavTestMethod::kKX18SR;
  auto s = std::make_unique<RavTestMemorySourceHolder>(
      RavTestMethodSourceFormat(m), RavTestMethodSourceBytes(m), kW, kH,
      sr ? static_cast<const void*>(DualMosaic().data()) : static_cast<const void*>(Mosaic().data()), kH);
  s->source->SetBayer(0);
  return s;
}

void Rate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kW) * kH * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

// Pre-stage and main stage of one method (one part).
void BM_Method(benchmark::State& state) {
  const RavTestMethod m = kRavTestMethods[state.range(0)];
  state.SetLabel(RavTestMethodName(m));
  auto source = SourceFor(m);
  RavTestMethodChain chain(source->container, m);
  uint64_t first = 0;
  bool have = false;
  for (auto _ : state) {
    uint64_t h = 0;
    if (chain.status != 0 || PullHash(chain.main, &h) != 0) {
      state.SkipWithError("pass failed");
      return;
    }
    if (have && h != first) {
      state.SkipWithError("output differs between passes");
      return;
    }
    first = h;
    have = true;
  }
  Rate(state);
}
BENCHMARK(BM_Method)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The KX17 pre-stage alone: plain (0) and SSE2 (1).
void BM_KX17Preprocess(benchmark::State& state) {
  const bool plain = state.range(0) == 0;
  state.SetLabel(plain ? "plain" : "SSE2");
  const bool previous = RavZForcePlainSIMD(plain);
  auto source = SourceFor(RavTestMethod::kKX17);
  RavTestMethodChain chain(source->container, RavTestMethod::kKX17);
  static std::map<int, uint64_t> hashes;
  for (auto _ : state) {
    uint64_t h = 0;
    if (PullHash(chain.pre, &h) != 0) {
      state.SkipWithError("pass failed");
      break;
    }
    hashes[static_cast<int>(state.range(0))] = h;
  }
  RavZForcePlainSIMD(previous);
  if (hashes.size() == 2 && hashes[0] != hashes[1]) state.SkipWithError("SSE2 records differ from plain");
  Rate(state);
}
BENCHMARK(BM_KX17Preprocess)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The KX16 pair: direct with 2 parts (threads 0) or the main stage
// pipelined at 2, 4 or 8 threads.
void BM_KX16Pipelined(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  state.SetLabel(threads == 0 ? "direct, 2 parts" : "pipelined");
  RavTestThreadService service(8);
  auto source = SourceFor(RavTestMethod::kKX16);
  RavTestMethodOptions o;
  o.mainMode = threads == 0 ? 0 : 10;
  o.mainCount = threads == 0 ? 2 : threads;
  RavTestMethodChain chain(source->container, RavTestMethod::kKX16, o);
  static uint64_t direct = 0;
  for (auto _ : state) {
    uint64_t h = 0;
    if (chain.status != 0 || PullHash(chain.main, &h) != 0) {
      state.SkipWithError("pass failed");
      return;
    }
    if (threads == 0)
      direct = h;
    else if (direct != 0 && h != direct) {
      state.SkipWithError("pipelined rows differ from direct");
      return;
    }
  }
  Rate(state);
}
BENCHMARK(BM_KX16Pipelined)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
