// JPEG round-trip preview stage.
#include "RavE/filters/RavEISFilterJPEG.h"

#include <algorithm>
#include <cstdint>

#include "RavBH/RavBHJCoefReader.h"
#include "RavBH/RavBHJCoefWriter.h"
#include "RavBH/RavBHJEncodeTables.h"
#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJImageReader.h"
#include "RavBH/RavBHJTccbWriter.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"

namespace {

// Offsets from the origin in two's complement, so that no rectangle can
// overflow.
int32_t AlignDown(int32_t value, int32_t origin) {
  const uint32_t offset = static_cast<uint32_t>(value) - static_cast<uint32_t>(origin);
  return static_cast<int32_t>(static_cast<uint32_t>(origin) + (offset & ~15u));
}

int32_t AlignUp(int32_t value, int32_t origin) {
  const uint32_t offset = static_cast<uint32_t>(value) - static_cast<uint32_t>(origin);
  return static_cast<int32_t>(static_cast<uint32_t>(origin) + ((offset + 15u) & ~15u));
}

// The frame of the round trip: the reader's three-component 8-bit frame for
// the rectangle, luminance sampled h x v, both chroma components 1 x 1, the
// standard tables scaled for the quality.
void SetupFrame(RavBHJFrameHeader* frame, int32_t h, int32_t v, int32_t quality) {
  RavBHJFrameHeader& f = *frame;
  f.maxH = f.mcuWidth = h;
  f.maxV = f.mcuHeight = v;
  f.mcusPerRow = static_cast<int32_t>((int64_t{f.width} + 8 * h - 1) / (8 * h));
  f.mcuRows = static_cast<int32_t>((int64_t{f.height} + 8 * v - 1) / (8 * v));
  f.blocksPerMcu = 0;
  for (int32_t i = 0; i < 3; ++i) {
    RavBHJFrameComponent& c = f.comp[i];
    c.h = i == 0 ? h : 1;
    c.v = i == 0 ? v : 1;
    c.expandH = h / c.h;
    c.expandV = v / c.v;
    c.blocksPerMcu = c.h * c.v;
    c.blocksAcross = f.mcusPerRow * c.h;
    c.blocksDown = f.mcuRows * c.v;
    f.blocksPerMcu += c.blocksPerMcu;
  }
  const int32_t scale = RavBHJQualityScale(quality);
  for (int32_t t = 0; t < 2; ++t) RavBHJScaleQuantTable(f.baseQuant[t], scale, 8, f.quant[t]);
}

// Every block of rect through the forward transform and quantiser and back
// through dequantisation and the inverse transform, MCU by MCU.  The reader
// works on its own copy of the image, so the MCUs written back never feed a
// later read.
int16_t RoundTrip(RavZTccb* image, const RavZRect& rect, int32_t h, int32_t v, int32_t quality,
                  int32_t chromaMethod, RavZProgressDivide* divider) {
  try {
    RavBHJTccbReader reader(image, &rect, false);
    RavBHJFrameHeader frame;
    if (!reader.GetFrameHeader(&frame) || frame.components != 3 || frame.precision != 8) return -1;
    SetupFrame(&frame, h, v, quality);
    const int64_t total = int64_t{frame.mcusPerRow} * frame.mcuRows;
    if (total > INT32_MAX) return -1;
    RavBHJCoefReader coefficients(&frame, &reader, chromaMethod == 2 ? 2 : 1);
    const RavZPoint offset(rect.left, rect.top);
    RavBHJTccbWriter sink(&frame, image, nullptr, &offset);
    RavBHJCoefWriter writer(frame, &sink);
    if (!writer.IsValid() || sink.Failed()) return -1;
    sink.SetMCUGrid(frame.mcusPerRow, frame.mcuRows, frame.mcuWidth, frame.mcuHeight);
    for (int32_t c = 0; c < 3; ++c) writer.SetQuantTable(c, frame.quant[frame.comp[c].quantTable]);

    alignas(16) int16_t blocks[6][64];
    int16_t* addresses[10] = {};
    for (int32_t b = 0; b < frame.blocksPerMcu; ++b) addresses[b] = blocks[b];
    int16_t status = 0;
    for (int32_t mcu = 0; mcu < total; ++mcu) {
      if (divider && divider->IsCanceled()) {
        status = 1;
        break;
      }
      writer.GetBlockPointers(frame, mcu, addresses);
      int32_t b = 0;
      for (int32_t c = 0; c < 3; ++c)
        for (int32_t k = 0; k < frame.comp[c].blocksPerMcu; ++k, ++b)
          coefficients.ReadMCUBlock(addresses[b], c, mcu, k);
      writer.WriteMCU(frame, mcu, addresses);
      if (divider && (mcu + 1) % frame.mcusPerRow == 0)
        divider->SetPos(static_cast<int32_t>(int64_t{mcu + 1} * 100 / total));
    }
    sink.Finish();
    if (reader.Failed() || sink.Failed()) return -1;
    return status;
  } catch (...) {
    return -1;
  }
}

}  // namespace

int16_t RavEISFilterJPEG::SetParams(int32_t mode, int32_t quality, int32_t chromaMethod) {
  m_mode = mode;
  m_quality = quality;
  m_chromaMethod = chromaMethod;
  return 0;
}

int16_t RavEISFilterJPEG::SetOrigin(const RavZPoint& origin) {
  m_origin = origin;
  return 0;
}

int16_t RavEISFilterJPEG::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  const int32_t values[6] = {RAVE_CLASSID_FILTER_JPEG, m_mode, m_quality, m_chromaMethod, m_origin.x, m_origin.y};
  for (int32_t v : values) key->AddInt32(static_cast<uint32_t>(v));
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) {
    for (int32_t v : values) key2->AddInt32(static_cast<uint32_t>(v));
    rect->Set(rect->left - 1, rect->top - 1, rect->right + 1, rect->bottom + 1);
  }
  return 0;
}

void RavEISFilterJPEG::AlignRect(RavZRect* rect, const RavZPoint& origin) {
  if (!rect) return;
  rect->Set(AlignDown(rect->left, origin.x), AlignDown(rect->top, origin.y), AlignUp(rect->right, origin.x),
            AlignUp(rect->bottom, origin.y));
}

int16_t RavEISFilterJPEG::PrepareRender(RavZRect* rect) {
  AlignRect(rect, m_origin);
  return 0;
}

int16_t RavEISFilterJPEG::GetSampling(int32_t mode, int32_t* h, int32_t* v) {
  switch (mode) {
    case 28:
      *h = 2, *v = 2;
      return 0;
    case 29:
      *h = 2, *v = 1;
      return 0;
    case 30:
      *h = 1, *v = 1;
      return 0;
    default:
      return -1;
  }
}

int16_t RavEISFilterJPEG::GetMCUCounts(int32_t mode, int32_t width, int32_t height, int32_t* across,
                                       int32_t* down) {
  int32_t h = 0, v = 0;
  if (GetSampling(mode, &h, &v) != 0 || width < 0 || height < 0) return -1;
  if (across) *across = static_cast<int32_t>((int64_t{width} + 8 * h - 1) / (8 * h));
  if (down) *down = static_cast<int32_t>((int64_t{height} + 8 * v - 1) / (8 * v));
  return 0;
}

int16_t RavEISFilterJPEG::PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider) {
  if (!image || GetPixelFormat() != 32 || image->GetBytesPerPixel() != 4) return -1;
  int32_t h = 0, v = 0, across = 0, down = 0;
  if (GetSampling(m_mode, &h, &v) != 0) return -1;
  // The aligned rectangle reaches past the image's right and bottom edges,
  // where the source delivers its fill.  Blocks there would mix that fill
  // into the image's edge pixels; ending the rectangle at the image lets the
  // reader repeat the edge pixels instead, as an encoder of the image does.
  // The grid stays anchored on the rectangle's top-left.
  RavZRect area = rect;
  RavZRect bounds;
  GetImageRect(&bounds);
  if (!bounds.IsEmpty()) {
    area.right = std::max(area.left, std::min(area.right, bounds.right));
    area.bottom = std::max(area.top, std::min(area.bottom, bounds.bottom));
  }
  if (GetMCUCounts(m_mode, area.Width(), area.Height(), &across, &down) != 0) return -1;
  if (across == 0 || down == 0) return 0;
  return RoundTrip(image, area, h, v, m_quality, m_chromaMethod, divider);
}
