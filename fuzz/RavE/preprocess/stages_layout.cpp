// The sensor-layout stages and the second chroma noise-reduction family
// over random images, settings and requests.
//
// Layout of an input: byte 0 picks the chain:
//   0 dual-pixel to Bayer (17 or 47 out, EXR on or off, optionally behind a
//     fake scan stage with a measurement of random, possibly non-finite,
//     ratios and levels);
//   1 staggered (layout 2-5, format 17 or 47) to the 45-degree grid, then
//     optionally a 17 -> 48 replicate stage and the way back;
//   2 staggered to 45 degrees, a record stage (4010 or 4011 with a weight
//     0..256), the way back and for dual-pixel records its ratio pass and
//     back end;
//   3 the doubled grid of dual-pixel records and its back end;
//   4 the second chroma family on 4010 or 4011 records (pair mode, ratios);
//   5 the second chroma family's own one-pass filter;
// byte 1 and 2 the size (1..64 each); byte 3 the pattern code (0..15);
// bytes 4..11 four channel levels; bytes 12..43 the settings (levels,
// factors, ratios, request rectangles); the rest the samples (zero once the
// data ends).  Every line of three requests is pulled (the image, a part,
// and one reaching outside or starting at odd coordinates) and every output
// byte read.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/preprocess/RavEISDevelopSR2Bayer.h"
#include "RavE/preprocess/RavEISFilterCromaNR2.h"
#include "RavE/preprocess/RavEISFilterCromaNRH2.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess2.h"
#include "RavE/preprocess/RavEISFilterCromaNRV2.h"
#include "RavE/preprocess/RavEISFilterH2S45.h"
#include "RavE/preprocess/RavEISFilterS2S.h"
#include "RavE/preprocess/RavEISFilterS2SBackEnd.h"
#include "RavE/preprocess/RavEISFilterS452S.h"
#include "RavE/preprocess/RavESRMeasurement.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "support/RavTestMemorySource.h"
#include "support/RavTestRecordStage.h"

namespace {

constexpr size_t kLayoutHeader = 12;
constexpr size_t kLayoutSettings = 32;

// A pass-through stage with the scan stage's class id and a measurement.
class LayoutFakeScan : public RavEImageServerFilter, public RavESRMeasurement {
 public:
  int32_t GetClassID() override { return 3830; }
  int16_t GetSRRatio(double* red, double* blue, double* ratio) override {
    if (!measured) return -1;
    *red = values[0];
    *blue = values[1];
    *ratio = values[2];
    return 0;
  }
  int16_t GetMeasuredLevels(uint16_t out[4]) override {
    if (!measured) return -1;
    std::memcpy(out, levels, sizeof levels);
    return 0;
  }
  bool measured = false;
  double values[3] = {1, 1, 16};
  uint16_t levels[4] = {0, 0, 0, 0};
};

// A double from a byte: ordinary values, 0, negatives and the non-finite.
double LayoutDouble(uint8_t b) {
  switch (b % 8) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -1.5;
    case 3: return 0.0;
    case 4: return 1e300;
    default: return (b + 1) / 32.0;
  }
}

// The stages of a chain; each links to the one before.
struct LayoutChain {
  std::vector<RavZObjContainer<RavEImageServer>> held;
  bool linked = true;
  template <class T>
  T* Add(T* stage) {
    RavZObjContainer<RavEImageServer> c;
    c.SetObject(stage);
    if (linked && !held.empty()) {
      auto* filter = dynamic_cast<RavEImageServerFilter*>(stage);
      linked = filter && filter->SetSource(held.back()) == 0;
    }
    held.push_back(c);
    return stage;
  }
  RavEImageServer* Last() { return held.back().GetObject(); }
};

void LayoutPull(RavEImageServer* stage, const RavZRect& rect) {
  const int32_t bpp = stage->GetBytesPerPixel();
  if (bpp <= 0 || bpp > 64 || rect.IsEmpty() || rect.Width() > 512 || rect.Height() > 512) return;
  std::vector<uint8_t> line(static_cast<size_t>(rect.Width()) * static_cast<size_t>(bpp));
  if (stage->OpenSequentialRead(&rect, nullptr) != 0) return;
  uint32_t check = 0;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    if (stage->GetLine(line.data()) != 0) break;
    for (uint8_t b : line) check += b;  // every output byte is read
  }
  stage->CloseSequentialRead();
  if (check == 0xFFFFFFFFu) std::puts("");  // keeps the sum alive
}

// A record of format 4010 or 4011 from a sample and its position.
RavTestRecordStage::Fill LayoutRecords(bool sr, uint16_t weightScale) {
  return [sr, weightScale](int32_t x, int32_t y, uint16_t s, uint8_t* rec) {
    const uint16_t c[3] = {s, static_cast<uint16_t>(s ^ 0x155), static_cast<uint16_t>(s + 3 * x)};
    std::memcpy(rec, c, 6);
    rec[6] = static_cast<uint8_t>(s & 1);
    rec[7] = static_cast<uint8_t>(s >> 8);
    rec[8] = static_cast<uint8_t>(s >> 3);
    rec[9] = static_cast<uint8_t>(x * 7 + y);
    std::memset(rec + 10, static_cast<uint8_t>(s), 4);
    if (sr) {
      const uint16_t q = static_cast<uint16_t>(s * 3 + y);
      const uint16_t w = static_cast<uint16_t>((s / 7u) % (weightScale + 1u));
      std::memcpy(rec + 14, &q, 2);
      std::memcpy(rec + 16, &w, 2);
    }
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kLayoutHeader) return 0;
  RavZByteReader head(data, kLayoutHeader);
  const uint8_t kind = head.u8() % 6;
  const int32_t width = head.u8() % 64 + 1;
  const int32_t height = head.u8() % 64 + 1;
  const int32_t pattern = head.u8() % 16;
  uint16_t levels[4];
  for (uint16_t& l : levels) l = head.u16le();

  RavZByteView settingsView;
  const size_t settingsSize = size - kLayoutHeader < kLayoutSettings ? size - kLayoutHeader : kLayoutSettings;
  RavZByteView(data, size).trySub(kLayoutHeader, settingsSize, settingsView);
  RavZByteReader p(settingsView);  // reads past its end give 0
  const uint8_t options = p.u8();
  const bool sr = (options & 1) != 0;

  // The source: 16-bit samples, 1 per pixel for Bayer, 3 for dual-pixel,
  // 7 or 9 for records.
  int32_t format = RAVE_PIXEL_BAYER, channels = 1;
  switch (kind) {
    case 0: format = RAVE_PIXEL_BAYER_SR, channels = 3; break;
    case 1:
    case 2:
      if (sr) format = RAVE_PIXEL_BAYER_SR, channels = 3;
      break;
    case 3: format = kRavEPixelFormatKX1xSR, channels = 9; break;
    default:
      format = sr ? kRavEPixelFormatKX1xSR : kRavEPixelFormatKX1x;
      channels = sr ? 9 : 7;
      break;
  }
  const size_t count = static_cast<size_t>(width) * height * channels;
  std::vector<uint16_t> samples(count, 0);
  const size_t offset = kLayoutHeader + kLayoutSettings;
  if (size > offset) std::memcpy(samples.data(), data + offset, std::min(count * 2, size - offset));

  LayoutChain chain;
  auto* source = new RavTestMemorySource(format, 2 * channels, width, height, samples.data(), height);
  source->SetBayer(pattern);
  source->SetWhite(levels[0], levels[1], levels[2], levels[3]);
  source->SetCfaLayout(kind == 1 || kind == 2 ? 2 + (options >> 1) % 4 : 1);
  chain.Add(source);

  switch (kind) {
    case 0: {
      if (options & 2) {
        auto* scan = chain.Add(new LayoutFakeScan);
        scan->measured = (options & 4) != 0;
        for (double& v : scan->values) v = LayoutDouble(p.u8());
        for (uint16_t& l : scan->levels) l = p.u16le();
      }
      auto* s = new RavEISDevelopSR2Bayer;
      s->SetOutputFormat(options & 8 ? RAVE_PIXEL_BAYER_SR : RAVE_PIXEL_BAYER);
      s->SetGains(LayoutDouble(p.u8()), LayoutDouble(p.u8()), LayoutDouble(p.u8()));
      s->SetEXRMode((options & 16) != 0);
      s->SetEXRWeight(p.u16le() % 257);
      uint16_t raw[4];
      for (uint16_t& l : raw) l = p.u16le();
      s->SetSRRatio(LayoutDouble(p.u8()), LayoutDouble(p.u8()), LayoutDouble(p.u8()), raw);
      chain.Add(s);
      break;
    }
    case 1:
    case 2: {
      chain.Add(new RavEISFilterH2S45);
      if (kind == 1) {
        if (!(options & 32)) break;
        chain.Add(new RavTestRecordStage(RAVE_PIXEL_RGB48, 6, RavTestRecordStage::Replicate48()));
        chain.Add(new RavEISFilterS452S);
        break;
      }
      const bool srRecords = (options & 32) != 0;
      chain.Add(new RavTestRecordStage(srRecords ? kRavEPixelFormatKX1xSR : kRavEPixelFormatKX1x,
                                       srRecords ? 18 : 14, LayoutRecords(srRecords, p.u16le() % 257)));
      auto* s45 = chain.Add(new RavEISFilterS452S);
      const int32_t m = p.u16le() % 257;
      s45->SetLevel(m);
      if (chain.linked && s45->GetPixelFormat() == kRavEPixelFormatKX1xSR) {
        chain.Add(new RavEISFilterS452SSecond);
        chain.Add(new RavEISFilterS452SBackEnd)->SetLevel(m);
      }
      break;
    }
    case 3:
      chain.Add(new RavEISFilterS2S)->SetLevel(p.u16le() % 257);
      if (options & 2) chain.Add(new RavEISFilterS2SBackEnd);
      break;
    case 4: {
      const int32_t level = p.u16le() % 300;
      const bool pair = (options & 2) != 0;
      const double r1 = LayoutDouble(p.u8()), r2 = LayoutDouble(p.u8());
      auto* pre = new RavEISFilterCromaNRPreprocess2;
      pre->SetParam(level, (options & 4) ? 2 : -1, (options & 8) ? -1 : p.u16le() % 300, false, false, false, false);
      RavEISFilterCromaNR2* passes[3] = {pre, new RavEISFilterCromaNRH2, new RavEISFilterCromaNRV2};
      for (int32_t i = 0; i < 3; ++i) {
        if (i > 0) passes[i]->SetParam(level, (options & 16) ? 3 + p.u8() % 8 : -1, 0, false, false, false, false);
        passes[i]->SetYCCMatrix(r1, r2);
        passes[i]->SetSampledMode(pair);
        chain.Add(passes[i]);
      }
      break;
    }
    default: {
      auto* pre = chain.Add(new RavEISFilterCromaNRPreprocess2);
      pre->SetParam(p.u16le() % 257, -1, -1, false, false, false, false);
      auto* base = chain.Add(new RavEISFilterCromaNR2);
      base->SetParam(p.u16le() % 257, (options & 2) ? 3 : -1, 0, false, false, false, false);
      base->SetYCCMatrix(LayoutDouble(p.u8()), LayoutDouble(p.u8()));
      break;
    }
  }
  if (!chain.linked) return 0;
  RavEImageServer* last = chain.Last();
  RavZRect image;
  last->GetImageRect(&image);
  LayoutPull(last, image);
  // A part of the image, and a request reaching outside it at odd offsets.
  const int32_t a = p.u8() % 17, b = p.u8() % 17, c = p.u8() % 17, d = p.u8() % 17;
  LayoutPull(last, RavZRect(image.left + a, image.top + b, image.right - c, image.bottom - d));
  LayoutPull(last, RavZRect(image.left - a - 1, image.top + b - 3, image.left + c + 5, image.top + d + 2));
  return 0;
}
