// JPEG round-trip preview stage.
#include "RavE/filters/RavEISFilterJPEG.h"

#include <cstdint>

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
  if (GetMCUCounts(m_mode, rect.Width(), rect.Height(), &across, &down) != 0) return -1;
  return RavEISFilterJPEGRoundTrip_stub(image, rect, h, v, m_quality, m_chromaMethod, across, down, divider);
}
