// Fuzz target: the demosaic stages over a memory source whose geometry, CFA
// code and samples come from the input.
//
// Head bytes: width (1-64), height (1-64), CFA code (a signed byte: codes
// 0-15 and negatives), the stages to run (bit mask), the reduction factor,
// the marking settings (on/off, ratio, white levels) and the request (its
// four edges moved by up to 3 columns or rows beyond the source).  The rest
// are the samples, cycled.
//
// Stage bit 0x40 also feeds records made of the raw input bytes (every
// flag, classification byte and colour arbitrary) to the back end, the two
// direction-correction stages and the isolated-value stage, and pre-stage
// records to the KX16 main stage.  Stage bit 0x80 runs the KX16 chain; its
// settings come from the eight bytes after the head (then the samples):
// pre-stage level, main level (16-bit values times 8; 0x7FFF gives
// INT32_MAX), flat limit, DC code with the isolated-value switch, the plain
// variants and the back end, the part counts, and the main stage's thread
// mode.
//
// Each stage's pass is made twice, into lines pre-filled with 0x00 and with
// 0xFF: the statuses and every output byte must agree, so a pixel a stage
// leaves unwritten shows as a mismatch (and reads of unset memory show under
// the sanitizers).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavE/demosaic/RavEISDevelopDemosaic0.h"
#include "RavE/demosaic/RavEISDevelopDemosaic43A.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicHalfBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX1xBackEnd.h"
#include "RavE/demosaic/RavEISDevelopDemosaicNN.h"
#include "RavE/demosaic/RavEISPanaRemoveBlack.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "support/RavTestKX16Chain.h"
#include "support/RavTestMemorySource.h"

namespace {

struct Input {
  int32_t width, height, code, d;
  uint8_t stages;
  bool marking;
  double ratio;
  uint16_t white[3];
  bool withRect;
  RavZRect rect;
  std::vector<uint8_t> bytes;  // the sample bytes, cycled
  RavTestKX16ChainOptions chain;
  bool plainVariants = false;
};

uint8_t ByteAt(const std::vector<uint8_t>& bytes, size_t i) { return bytes.empty() ? 0 : bytes[i % bytes.size()]; }

// Opens the stage, pulls every row into `out` (pre-filled with `fill`),
// records the statuses and closes.
std::vector<uint8_t> Pass(RavEImageServerFilter* stage, const Input& in, uint8_t fill, std::vector<int16_t>* statuses) {
  const RavZRect* rect = in.withRect ? &in.rect : nullptr;
  int16_t status = stage->OpenSequentialRead(rect, nullptr);
  statuses->push_back(status);
  std::vector<uint8_t> out;
  if (status == 0) {
    RavZRect r;
    stage->GetRequestRect(&r);
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    const int64_t bpp = stage->GetBytesPerPixel();
    if (w > 0 && h > 0 && w <= 256 && h <= 256 && bpp > 0) {
      out.assign(static_cast<size_t>(w * h * bpp), fill);
      for (int64_t y = 0; y < h; ++y) {
        status = stage->GetLine(out.data() + y * w * bpp);
        statuses->push_back(status);
        if (status != 0) break;
      }
    }
  }
  statuses->push_back(stage->CloseSequentialRead());
  return out;
}

// Records of type Rec whose bytes are the input bytes, cycled.
template <class Rec>
std::vector<Rec> Records(const Input& in, size_t pixels) {
  std::vector<Rec> records(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&records[i]);
    for (size_t b = 0; b < sizeof(Rec); ++b) p[b] = ByteAt(in.bytes, sizeof(Rec) * i + b);
  }
  return records;
}

// The KX16 chain built twice; each of its stages is pulled into lines
// pre-filled with 0x00 and with 0xFF, which must agree.
void RunChainTwice(RavTestMemorySourceHolder& source, const Input& in) {
  const bool previous = RavZForcePlainSIMD(in.plainVariants);
  std::vector<uint8_t> outputs[2][6];
  std::vector<int16_t> statuses[2][6];
  for (int k = 0; k < 2; ++k) {
    RavTestKX16Chain chain(source.container, in.chain);
    RavEImageServer* stages[6] = {chain.pre, chain.main, chain.dcPre, chain.dc, chain.isolated, chain.back};
    for (int s = 0; s < 6; ++s)
      if (stages[s])
        outputs[k][s] = Pass(static_cast<RavEImageServerFilter*>(stages[s]), in, k == 0 ? 0x00 : 0xFF, &statuses[k][s]);
  }
  RavZForcePlainSIMD(previous);
  for (int s = 0; s < 6; ++s)
    if (statuses[0][s] != statuses[1][s] || outputs[0][s] != outputs[1][s]) std::abort();
}

template <class Stage, class Setup>
void RunTwice(RavTestMemorySourceHolder& source, const Input& in, Setup setup) {
  std::vector<uint8_t> outputs[2];
  std::vector<int16_t> statuses[2];
  for (int k = 0; k < 2; ++k) {
    RavZObjContainer<RavEImageServer> holder;
    auto* stage = new Stage;
    holder.SetObject(stage);
    setup(*stage);
    if (stage->SetSource(source.container) != 0) return;
    outputs[k] = Pass(stage, in, k == 0 ? 0x00 : 0xFF, &statuses[k]);
  }
  if (statuses[0] != statuses[1] || outputs[0] != outputs[1]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  Input in;
  in.width = 1 + data[0] % 64;
  in.height = 1 + data[1] % 64;
  in.code = static_cast<int8_t>(data[2]) < 0 ? static_cast<int8_t>(data[2]) : data[2] % 16;
  in.stages = data[3];
  in.d = 2 * (1 + data[4] % 8);
  in.marking = (data[5] & 1) != 0;
  in.ratio = (data[5] >> 1) / 64.0;  // 0 .. 2
  in.white[0] = static_cast<uint16_t>(data[6] * 257);
  in.white[1] = static_cast<uint16_t>(data[7] * 257);
  in.white[2] = static_cast<uint16_t>((data[6] ^ data[7]) * 257);
  in.withRect = (data[8] & 0x80) != 0;
  in.rect = RavZRect(-(data[8] & 3), -((data[8] >> 2) & 3), in.width + (data[9] & 3), in.height + ((data[9] >> 2) & 3));
  if (data[9] & 0x10) in.rect = RavZRect(in.rect.right, in.rect.top, in.rect.left, in.rect.bottom);  // inverted
  size_t head = 10;
  if ((in.stages & 0x80) && size >= 18) {
    const uint8_t* c = data + 10;
    auto level = [](uint8_t lo, uint8_t hi) {
      const auto v = static_cast<int16_t>(lo | (hi << 8));
      return v == 0x7FFF ? INT32_MAX : int32_t{v} * 8;
    };
    in.chain.preLevel = level(c[0], c[1]);
    in.chain.mainLevel = level(c[2], c[3]);
    in.chain.mainFlatLimit = static_cast<int8_t>(c[4]) * 300;
    in.chain.dcCode = c[5] & 3;
    in.chain.removeIsolated = (c[5] & 4) != 0;
    in.plainVariants = (c[5] & 8) != 0;
    in.chain.backEnd = (c[5] & 16) != 0;
    in.chain.mainCount = 1 + (c[6] & 3);
    in.chain.dcPreCount = 1 + ((c[6] >> 2) & 1);
    in.chain.dcCount = 1 + ((c[6] >> 3) & 1);
    in.chain.isolatedCount = 1 + ((c[6] >> 4) & 7);
    in.chain.mainMode = c[7] % 3;
    head = 18;
  }
  in.bytes.assign(data + head, data + size);

  const size_t pixels = static_cast<size_t>(in.width) * static_cast<size_t>(in.height);
  std::vector<uint16_t> samples(pixels);
  for (size_t i = 0; i < pixels; ++i)
    samples[i] = static_cast<uint16_t>(ByteAt(in.bytes, 2 * i) | (ByteAt(in.bytes, 2 * i + 1) << 8));
  RavTestMemorySourceHolder bayer(17, 2, in.width, in.height, samples.data(), in.height);
  bayer.source->SetBayer(in.code);
  bayer.source->SetWhite(in.white[0], in.white[1], in.white[2]);

  if (in.stages & 0x01)
    RunTwice<RavEISDevelopDemosaicBL>(bayer, in, [&](RavEISDevelopDemosaicBL& s) {
      const _RAVZPIXEL48 colour{{1, 2, 3}};
      s.SetSaturatedColor(in.marking ? &colour : nullptr, in.ratio);
    });
  if (in.stages & 0x02) RunTwice<RavEISDevelopDemosaicNN>(bayer, in, [](RavEISDevelopDemosaicNN&) {});
  if (in.stages & 0x04) RunTwice<RavEISDevelopDemosaic0>(bayer, in, [](RavEISDevelopDemosaic0&) {});
  if (in.stages & 0x08)
    RunTwice<RavEISDevelopDemosaicHalfBL>(bayer, in, [&](RavEISDevelopDemosaicHalfBL& s) { s.SetReduction(in.d); });
  if (in.stages & 0x10) RunTwice<RavEISDevelopDemosaic43A>(bayer, in, [](RavEISDevelopDemosaic43A&) {});
  if (in.stages & 0x20) RunTwice<RavEISPanaRemoveBlack>(bayer, in, [](RavEISPanaRemoveBlack&) {});
  if (in.stages & 0x40) {
    const std::vector<_RAVEKX1xPIXEL> records = Records<_RAVEKX1xPIXEL>(in, pixels);
    RavTestMemorySourceHolder kx(kRavEPixelFormatKX1x, 14, in.width, in.height, records.data(), in.height);
    kx.source->SetBayer(in.code);
    RunTwice<RavEISDevelopDemosaicKX1xBackEnd>(kx, in, [](RavEISDevelopDemosaicKX1xBackEnd&) {});
    const bool previous = RavZForcePlainSIMD((in.white[0] & 1) != 0);
    const int32_t parts = 1 + (in.white[1] & 7);
    RunTwice<RavEISDevelopDCPreprocess>(kx, in, [&](RavEISDevelopDCPreprocess& s) {
      s.SetThreadCount(parts, nullptr);
      s.SetOption((in.white[2] & 1) != 0);
    });
    RunTwice<RavEISDevelopDC>(kx, in, [&](RavEISDevelopDC& s) {
      s.SetThreadCount(parts, nullptr);
      s.SetOptions((in.white[2] & 2) != 0, (in.white[2] & 4) != 0);
    });
    RunTwice<RavEISDevelopRemoveIsolated>(kx, in, [&](RavEISDevelopRemoveIsolated& s) { s.SetThreadCount(parts, nullptr); });
    const std::vector<_RAVEKX16PPIXEL> pre = Records<_RAVEKX16PPIXEL>(in, pixels);
    RavTestMemorySourceHolder kx16(kRavEPixelFormatKX16P, 16, in.width, in.height, pre.data(), in.height);
    kx16.source->SetBayer(in.code);
    RunTwice<RavEISDevelopDemosaicKX16>(kx16, in, [&](RavEISDevelopDemosaicKX16& s) {
      s.SetThreadCount(parts, nullptr);
      s.SetLevel(static_cast<int8_t>(in.white[0] >> 8) * 100, static_cast<int8_t>(in.white[1] >> 8) * 100);
    });
    RavZForcePlainSIMD(previous);
  }
  if (in.stages & 0x80) RunChainTwice(bayer, in);
  return 0;
}
