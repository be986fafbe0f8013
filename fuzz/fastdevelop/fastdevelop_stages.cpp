// Fuzz target: the fast development chain's demosaic, noise and sharpening
// line stages over hostile samples, parameter blocks and sizes.
//
// Head bytes: the setup (NN; RD_DIR + RD; RD_DIR + BL + Refine x n; the KX0
// pair; one of these + NR with method 0-4; OLNoiseCut; NoiseCut; NxN with a
// fuzzed kernel, divisor, multiplier, offset and rule; the sharpening stage;
// smart sharpening), a sub-choice, the pixel format (48 or 64) with the
// channel layout (0 or 5), the width and the height (1-40 each), then the
// stage's parameter block.  The rest are 16-bit samples, cycled.  Every line
// is pulled twice, into lines pre-filled with 0x00 and with 0xFF: statuses
// and bytes must agree, so a byte a stage leaves unwritten shows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "fastdevelop/RavFDevelopKX0.h"
#include "fastdevelop/RavFDevelopNN.h"
#include "fastdevelop/RavFDevelopNR.h"
#include "fastdevelop/RavFDevelopRD.h"
#include "fastdevelop/RavFNoiseCut.h"
#include "fastdevelop/RavFSharp.h"
#include "fastdevelop/RavFSmartSharp.h"
#include "support/RavTestFastChain.h"

namespace {

// Bytes of the input, cycled; zeros when there are none.
struct FdBytes {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t Next() { return size == 0 ? 0 : data[pos++ % size]; }
  void Fill(void* dst, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = Next();
  }
  int32_t Int32() {
    int32_t v;
    Fill(&v, sizeof v);
    return v;
  }
};

struct FdSetup {
  // Every stage a setup may use, with its parameter block.
  RavFDevelopNN nn;
  RavFDevelopRD_DIR rdDir;
  RavFDevelopRD rd;
  RavFDevelopBL bl;
  RavFDevelopRefine refine[5];
  RavFDevelopKX0_DIR kxDir;
  RavFDevelopKX0 kx;
  RavFDevelopNR nr;
  RavFDevelopOLNoiseCut ol;
  RavFNoiseCut nc;
  RavFSharp sharp;
  RavFSmartSharp smart;
  std::unique_ptr<_RavFNxNParam> nxnParam = std::make_unique<_RavFNxNParam>();
  RavFNxN nxn;
  _RavFDevelopRDParam rdParam{};
  _RavFDevelopKX0_DIRParam kxDirParam{};
  _RavFDevelopKX0Param kxParam{};
  _RavFDevelopNRParam nrParam{};
  _RavFNoiseCutParam ncParam{};
  _RavFSharpParam sharpParam{};
  _RavFSmartSharpParam smartParam{};
};

constexpr int32_t kFdRec = kRavFPixelFormatKX1x;

void AddDemosaic(FdSetup& s, FdBytes& in, int32_t which, int32_t refines, std::vector<RavTestFastStep>& steps) {
  switch (which & 3) {
    case 0:
      steps.push_back({&s.nn, nullptr, kFdRec});
      break;
    case 1:
      in.Fill(&s.rdParam, sizeof s.rdParam);
      steps.push_back({&s.rdDir, nullptr, kFdRec});
      steps.push_back({&s.rd, &s.rdParam, kFdRec});
      break;
    case 2:
      steps.push_back({&s.rdDir, nullptr, kFdRec});
      steps.push_back({&s.bl, nullptr, kFdRec});
      for (int32_t k = 0; k < refines % 6; ++k) steps.push_back({&s.refine[k], nullptr, kFdRec});
      break;
    default:
      in.Fill(&s.kxDirParam, sizeof s.kxDirParam);
      in.Fill(&s.kxParam, sizeof s.kxParam);
      steps.push_back({&s.kxDir, &s.kxDirParam, kFdRec});
      steps.push_back({&s.kx, &s.kxParam, kFdRec});
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int32_t setup = data[0] % 10;
  const int32_t sub = data[1];
  const bool four = (data[2] & 1) != 0;
  const uint8_t layout = (data[2] & 2) ? 5 : 0;
  const int32_t w = 1 + data[3] % 40, h = 1 + data[4] % 40;
  FdBytes in{data + 5, size - 5};
  auto s = std::make_unique<FdSetup>();
  std::vector<RavTestFastStep> steps;
  int32_t inFormat = four ? 64 : 48;
  switch (setup) {
    case 0:
    case 1:
    case 2:
    case 3:
      inFormat = 48;
      AddDemosaic(*s, in, setup, sub, steps);
      break;
    case 4:
      inFormat = 48;
      AddDemosaic(*s, in, sub, sub >> 2, steps);
      in.Fill(&s->nrParam, sizeof s->nrParam);
      s->nrParam.method = (sub >> 5) % 5;
      steps.push_back({&s->nr, &s->nrParam, kFdRec});
      break;
    case 5:
      inFormat = 64;
      steps.push_back({&s->ol, nullptr, 64});
      break;
    case 6:
      in.Fill(&s->ncParam, sizeof s->ncParam);
      steps.push_back({&s->nc, &s->ncParam, inFormat});
      break;
    case 7: {
      _RavFNxNParam& p = *s->nxnParam;
      s->nxn.GetDefaultParam(&p);
      p.n = in.Next() % 70;
      p.maxN = in.Next();
      p.divisor = in.Int32();
      p.multiplier = in.Int32();
      p.offset = in.Int32();
      p.fourthChannelRule = in.Next();
      const uint8_t shift = in.Next() % 32;
      for (int32_t r = 0; r < 63; ++r)
        for (int32_t c = 0; c < 63; ++c) {
          const auto v = static_cast<int8_t>(in.Next());
          p.kernel[r][c] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << shift);
        }
      steps.push_back({&s->nxn, &p, inFormat});
      break;
    }
    case 8:
      in.Fill(&s->sharpParam, sizeof s->sharpParam);
      steps.push_back({&s->sharp, &s->sharpParam, inFormat});
      break;
    default:
      in.Fill(&s->smartParam, sizeof s->smartParam);
      steps.push_back({&s->smart, &s->smartParam, inFormat});
      break;
  }
  RavTestFastImage source(w, h, inFormat);
  source.info.channelLayout = layout;
  source.info.refWidth = 1 + (in.Next() | (in.Next() << 8));
  source.info.refHeight = 1 + (in.Next() | (in.Next() << 8));
  in.Fill(source.bytes.data(), source.bytes.size());

  RavTestFastImage a, b;
  const int16_t sa = RavTestFastRun(source, steps, &a, 0x00);
  const int16_t sb = RavTestFastRun(source, steps, &b, 0xFF);
  // The memory source answers -99 for a line past its end: no stage may ask.
  if (sa == -99 || sb == -99) abort();
  if (sa != sb) abort();
  if (sa == 0 && a.bytes != b.bytes) abort();
  return 0;
}
