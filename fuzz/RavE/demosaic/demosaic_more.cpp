// Fuzz target: the demosaic methods beside KX16 (KX10, KX15, KX17, KX18,
// KX18SR, and KX20 over a loaded pattern developer) over a memory source
// whose geometry, CFA code, settings and samples come from the input.
//
// Head bytes: the method (byte % 7: KX10, KX15, KX16, KX17, KX18, KX18SR,
// KX20), width (1-64), height (1-64), the CFA code (a signed byte), the main
// level and the pre-stage level (16-bit values times 4; 0x7FFF gives
// INT32_MAX, 0x8000 INT32_MIN), a flag byte (bit 0 KX10's ratio scaling,
// bit 1 the plain variants, bits 2-3 KX15's denoise limit of 0, 40, 4000 or
// -5, bits 4-5 the main stage's thread mode 0, 1 or 2) and KX15's ratio
// floor (byte % 5: 0, 1, 256, 65535, -3).  The rest are the samples (16-bit,
// cycled; KX18SR sites take three of them).
//
// Each stage's pass is made into lines pre-filled with 0x00 and with 0xFF
// (statuses and bytes must agree: every output byte is written), and the
// main stage's pass split in two parts in the chosen mode must give the
// bytes of one part.  The KX17 pre-stage's SSE2 variant must give the plain
// variant's records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavE/demosaic/RavEISDevelopDemosaicKX20.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStorage.h"
#include "support/RavTestDemosaicMethods.h"
#include "support/RavTestMemorySource.h"

namespace {

struct MoreInput {
  int32_t method, width, height, code;
  RavTestMethodOptions options;
  bool plain;
  std::vector<uint8_t> bytes;
};

int32_t LevelOf(const uint8_t* p) {
  const auto v = static_cast<int16_t>(p[0] | (p[1] << 8));
  if (v == INT16_MAX) return INT32_MAX;
  if (v == INT16_MIN) return INT32_MIN;
  return int32_t{v} * 4;
}

uint16_t SampleAt(const std::vector<uint8_t>& bytes, size_t i) {
  if (bytes.empty()) return 0;
  const size_t n = bytes.size();
  return static_cast<uint16_t>(bytes[(2 * i) % n] | (bytes[(2 * i + 1) % n] << 8));
}

// The pass of one stage into lines pre-filled with `fill`.
std::vector<uint8_t> MorePass(RavEImageServer* stage, int32_t w, int32_t h, uint8_t fill,
                              std::vector<int16_t>* statuses) {
  std::vector<uint8_t> out;
  int16_t status = stage->OpenSequentialRead(nullptr, nullptr);
  statuses->push_back(status);
  if (status == 0) {
    const size_t row = static_cast<size_t>(w) * static_cast<size_t>(stage->GetBytesPerPixel());
    out.assign(row * static_cast<size_t>(h), fill);
    for (int32_t y = 0; y < h; ++y) {
      status = stage->GetLine(out.data() + row * static_cast<size_t>(y));
      statuses->push_back(status);
      if (status != 0) break;
    }
  }
  statuses->push_back(stage->CloseSequentialRead());
  return out;
}

// A developer with both pattern tables loaded (every kernel number valid),
// made once.
RavZObjContainer<RavZKX2>& Developer() {
  static RavZObjContainer<RavZKX2>* kx2 = [] {
    auto* holder = new RavZObjContainer<RavZKX2>(new RavZKX2);
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto code = [&](uint32_t a, uint32_t c) {
      b.push_back(static_cast<uint8_t>(a));
      b.push_back(0);
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(0);
    };
    u32(256);
    for (uint32_t i = 0; i < 256; ++i) code(i % 15, (i / 15) % 15);
    u32(1024);
    for (uint32_t i = 0; i < 1024; ++i) code(i % 3, (i / 3) % 3);
    RavZStorageMemBrowse storage(b.data(), static_cast<LONG>(b.size()));
    if ((*holder)->ReadPatternTables(&storage) != 0) std::abort();
    return holder;
  }();
  return *kx2;
}

void RunMethod(const MoreInput& in) {
  const RavTestMethod method = kRavTestMethods[in.method];
  const int32_t w = in.width, h = in.height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint16_t> bayer(n);
  std::vector<_RAVEPIXEL_BAYER_SR> dual(n);
  for (size_t i = 0; i < n; ++i) {
    bayer[i] = SampleAt(in.bytes, i);
    dual[i] = {SampleAt(in.bytes, 3 * i), SampleAt(in.bytes, 3 * i + 1), SampleAt(in.bytes, 3 * i + 2)};
  }
  const bool sr = method == RavTestMethod::kKX18SR;
  RavTestMemorySourceHolder source(RavTestMethodSourceFormat(method), RavTestMethodSourceBytes(method), w, h,
                                   sr ? static_cast<const void*>(dual.data()) : bayer.data(), h);
  source.source->SetBayer(in.code);

  const bool previous = RavZForcePlainSIMD(in.plain);
  std::vector<uint8_t> outputs[3][2];
  std::vector<int16_t> statuses[3][2];
  for (int k = 0; k < 3; ++k) {
    // k 0 and 1: one part, two fills; k 2: two parts in the chosen mode.
    RavTestMethodOptions o = in.options;
    o.mainCount = k == 2 ? 2 : 1;
    RavTestMethodChain chain(source.container, method, o);
    if (chain.status != 0) std::abort();
    RavEImageServer* stages[2] = {chain.pre, chain.main};
    for (int s = 0; s < 2; ++s)
      outputs[k][s] = MorePass(stages[s], w, h, k == 1 ? 0xFF : 0x00, &statuses[k][s]);
  }
  for (int k = 1; k < 3; ++k)
    for (int s = 0; s < 2; ++s) {
      // The KX10 pre-stage's spare byte is never written.
      if (s == 0 && method == RavTestMethod::kKX10) {
        for (size_t i = 0; i < outputs[k][0].size(); i += sizeof(_RAVEKX10PPIXEL)) {
          outputs[k][0][i + 5] = 0;
          if (i + 5 < outputs[0][0].size()) outputs[0][0][i + 5] = 0;
        }
      }
      if (statuses[k][s] != statuses[0][s] || outputs[k][s] != outputs[0][s]) std::abort();
    }

  // KX17's pre-stage variants.
  if (method == RavTestMethod::kKX17) {
    std::vector<uint8_t> variant[2];
    std::vector<int16_t> st[2];
    for (int v = 0; v < 2; ++v) {
      RavZForcePlainSIMD(v == 0);
      RavTestMethodChain chain(source.container, method, in.options);
      variant[v] = MorePass(chain.pre, w, h, 0x00, &st[v]);
    }
    if (st[0] != st[1] || variant[0] != variant[1]) std::abort();
  }
  RavZForcePlainSIMD(previous);
}

void RunKX20(const MoreInput& in) {
  const int32_t w = in.width, h = in.height;
  std::vector<uint16_t> bayer(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < bayer.size(); ++i) bayer[i] = SampleAt(in.bytes, i);
  RavTestMemorySourceHolder source(17, 2, w, h, bayer.data(), h);
  source.source->SetBayer(in.code);
  std::vector<uint8_t> outputs[2];
  std::vector<int16_t> statuses[2];
  for (int k = 0; k < 2; ++k) {
    RavZObjContainer<RavEImageServer> holder;
    auto* stage = new RavEISDevelopDemosaicKX20;
    holder.SetObject(stage);
    stage->SetMode(in.options.mainMode);
    stage->SetThreadCount(2, nullptr);
    stage->SetKX2(Developer());
    if (stage->SetSource(source.container) != 0) std::abort();
    outputs[k] = MorePass(stage, w, h, k == 0 ? 0x00 : 0xFF, &statuses[k]);
  }
  if (statuses[0] != statuses[1] || outputs[0] != outputs[1]) std::abort();
  if (RavEISDevelopDemosaicKX20::OpenStagesOver(Developer().GetObject()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11) return 0;
  MoreInput in;
  in.method = data[0] % 7;
  in.width = 1 + data[1] % 64;
  in.height = 1 + data[2] % 64;
  in.code = static_cast<int8_t>(data[3]);
  in.options.mainLevel = LevelOf(data + 4);
  in.options.preLevel = LevelOf(data + 6);
  const uint8_t flags = data[8];
  in.options.kx10Ratio = (flags & 1) != 0;
  in.plain = (flags & 2) != 0;
  const int32_t denoise[4] = {0, 40, 4000, -5};
  in.options.kx15Denoise = denoise[(flags >> 2) & 3];
  in.options.mainMode = ((flags >> 4) & 3) % 3;
  const int32_t floors[5] = {0, 1, 256, 65535, -3};
  in.options.kx15RatioFloor = floors[data[9] % 5];
  in.bytes.assign(data + 10, data + size);
  if (in.method == 6)
    RunKX20(in);
  else
    RunMethod(in);
  return 0;
}
