// The raw pre-processing stages over random images and settings.
//
// Layout of an input: byte 0 picks the stage (defects, sigma noise
// reduction, histogram noise reduction, black level, phase correction, the
// low-pass pair, the band trio, the column band pair); byte 1 the source
// format (17, 47, 48 or 4010); bytes 2 and 3 the size (1..64 each); byte 4
// the pattern code (0..15); bytes 5..12 four channel maxima; bytes 13..60
// the stage's settings; the rest the samples (zero once the data ends).
// Every line of every stage a source format admits is pulled, and every
// output byte is read, so uninitialised output shows under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/preprocess/RavEISDevelopDefects.h"
#include "RavE/preprocess/RavEISDevelopLPFH.h"
#include "RavE/preprocess/RavEISDevelopLPFV.h"
#include "RavE/preprocess/RavEISDevelopNR.h"
#include "RavE/preprocess/RavEISDevelopNR2.h"
#include "RavE/preprocess/RavEISDevelopOBSubtracter.h"
#include "RavE/preprocess/RavEISDevelopTMC.h"
#include "RavE/preprocess/RavEISFilterBandNR.h"
#include "RavE/preprocess/RavEISFilterBandNRD200.h"
#include "RavE/preprocess/RavEISFilterBandNRD200Preprocess.h"
#include "RavE/preprocess/RavEISFilterBandNRFirst.h"
#include "RavE/preprocess/RavEISFilterBandNRSecond.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "support/RavTestMemorySource.h"

namespace {

constexpr size_t kHeader = 13;
constexpr size_t kSettings = 48;

// Holds the stages of a chain; the last one is pulled.
struct Chain {
  std::vector<RavZObjContainer<RavEImageServer>> held;
  template <class T>
  T* Add() {
    T* stage = new T;
    RavZObjContainer<RavEImageServer> c;
    c.SetObject(stage);
    held.push_back(c);
    return stage;
  }
  // Links every stage to the one before; false when a stage refuses.
  bool Link() {
    for (size_t i = 1; i < held.size(); ++i) {
      auto* filter = dynamic_cast<RavEImageServerFilter*>(held[i].GetObject());
      if (!filter || filter->SetSource(held[i - 1]) != 0) return false;
    }
    return true;
  }
  RavEImageServer* Last() { return held.back().GetObject(); }
};

void Pull(RavEImageServer* stage, const RavZRect& rect) {
  const int32_t bpp = stage->GetBytesPerPixel();
  if (bpp <= 0 || bpp > 64) return;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  RavZByteReader head(data, kHeader);
  const uint8_t kind = head.u8() % 8;
  static const int32_t kFormats[4] = {RAVE_PIXEL_BAYER, RAVE_PIXEL_BAYER_SR, RAVE_PIXEL_RGB48, kRavEPixelFormatKX1x};
  static const int32_t kChannels[4] = {1, 3, 3, 7};
  const uint8_t f = head.u8() % 4;
  const int32_t width = head.u8() % 64 + 1;
  const int32_t height = head.u8() % 64 + 1;
  const int32_t pattern = head.u8() % 16;
  uint16_t maxima[4];
  for (uint16_t& m : maxima) m = head.u16le();

  RavZByteView settingsView;
  const size_t settingsSize = size - kHeader < kSettings ? size - kHeader : kSettings;
  RavZByteView(data, size).trySub(kHeader, settingsSize, settingsView);
  RavZByteReader p(settingsView);  // reads past its end give 0

  // The samples: the rest of the input, then zeros.
  const size_t count = static_cast<size_t>(width) * height * kChannels[f];
  std::vector<uint16_t> samples(count, 0);
  const size_t offset = kHeader + kSettings;
  if (size > offset) std::memcpy(samples.data(), data + offset, std::min(count * 2, size - offset));

  Chain chain;
  RavTestMemorySource* source = new RavTestMemorySource(kFormats[f], 2 * kChannels[f], width, height, samples.data(), height);
  source->SetBayer(pattern);
  source->SetWhite(maxima[0], maxima[1], maxima[2], maxima[3]);
  RavZObjContainer<RavEImageServer> sourceHolder;
  sourceHolder.SetObject(source);
  chain.held.push_back(sourceHolder);

  switch (kind) {
    case 0: {
      auto* s = chain.Add<RavEISDevelopDefects>();
      RavZPixelDefects list;
      list.Init(width - 1 + p.i8(), height - 1 + p.i8(), 16);
      const int32_t points = p.u8() % 12;
      for (int32_t i = 0; i < points; ++i) list.Add(p.i8() + width / 2, p.i8() + height / 2);
      list.Sort();
      s->SetDefects(&list);
      static const int32_t kModes[7] = {0, 11, 12, 22, 23, 33, 7};
      s->SetDetection(kModes[p.u8() % 7], p.i16le() / 1000.0, p.i16le() / 1000.0, p.i16le() / 100.0);
      break;
    }
    case 1:
      chain.Add<RavEISDevelopNR>()->SetThreshold(p.i32le());
      break;
    case 2:
      chain.Add<RavEISDevelopNR2>()->SetParam(p.i32le(), p.i16le() / 1000.0, p.i8());
      break;
    case 3: {
      auto* s = chain.Add<RavEISDevelopOBSubtracter>();
      const int32_t l0 = p.i32le(), l1 = p.i32le(), l2 = p.i32le(), l3 = p.i32le();
      s->SetLevels(l0, l1, l2, l3);
      s->SetParam(p.i16le() / 16.0, p.i16le() / 16.0, p.u8());
      break;
    }
    case 4: {
      const int32_t blue = p.i32le(), red = p.i32le();
      chain.Add<RavEISDevelopTMC>()->SetWeights(blue, red);
      break;
    }
    case 5:
      chain.Add<RavEISDevelopLPFH>();
      chain.Add<RavEISDevelopLPFV>()->SetStrength(p.i16le());
      break;
    case 6: {
      const int32_t t = p.i32le();
      auto* a = chain.Add<RavEISFilterBandNRFirst>();
      a->SetThreshold(t);
      a->SetHalfWidth(p.u8() % 48);
      auto* b = chain.Add<RavEISFilterBandNRSecond>();
      b->SetThreshold(t);
      b->SetHalfWidth(p.u8() % 48);
      const uint8_t flags = p.u8();
      b->SetFlags(flags & 1, flags & 2, flags & 4);
      auto* c = chain.Add<RavEISFilterBandNR>();
      c->SetRadius(p.u8() % 48);
      c->SetFlags(flags & 8, flags & 16, flags & 32);
      break;
    }
    default: {
      const double edge = p.i16le() * 0.0001, clip = p.i16le() * 0.0001;
      chain.Add<RavEISFilterBandNRD200Preprocess>()->SetParam(edge, clip);
      chain.Add<RavEISFilterBandNRD200>();
      break;
    }
  }
  if (!chain.Link()) return 0;
  RavEImageServer* last = chain.Last();
  Pull(last, RavZRect(0, 0, width, height));
  // A part of the image, and a request partly outside it.
  Pull(last, RavZRect(width / 3, height / 4, width - width / 5, height));
  Pull(last, RavZRect(-3, -2, width + 4, height / 2 + 1));
  return 0;
}
