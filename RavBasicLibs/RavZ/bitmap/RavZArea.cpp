#include "RavZ/bitmap/RavZArea.h"

#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"

void RavZArea::GetRectW(RavZRectW* out) const {
  if (!out) return;
  RavZRectW r = m_rect;
  if (m_parent) r = m_parent->UnmapRectW(r);
  *out = m_zoom.MapRectW(r);
}

int32_t RavZArea::GetSpans(double y, double* out, int32_t capacity) const {
  if (!(y >= m_rect.top && y <= m_rect.bottom)) return 0;
  if (capacity < 2 || !out) return -1;
  out[0] = m_rect.left;
  out[1] = m_rect.right;
  return 2;
}

RavZArea* RavZArea::Clone() const { return new (std::nothrow) RavZArea(*this); }

RavZArea& RavZArea::operator=(const RavZArea& other) {
  if (&other == this) return *this;
  m_identifier = other.m_identifier;
  m_value = other.m_value;
  m_zoomRecordFlag = other.m_zoomRecordFlag;
  m_zoom = other.m_zoom;
  m_rect = other.m_rect;
  m_parent = nullptr;
  return *this;
}

bool RavZArea::IsEqual(const RavZArea& o) const {
  return m_rect.left == o.m_rect.left && m_rect.top == o.m_rect.top &&
         m_rect.right == o.m_rect.right && m_rect.bottom == o.m_rect.bottom && !(m_zoom != o.m_zoom);
}

void RavZArea::GetZoom(RavZZoomMapping* out, RavZZoomMapping* second) const {
  if (out) *out = m_zoom;
  if (second) *second = m_zoom;
}

int16_t RavZArea::Save(RavZFileFormat* file) const {
  if (!file) return -1;
  if (m_zoomRecordFlag) {
    const int16_t st = m_zoom.Save(file);
    if (st != 0) return st;
  }
  uint8_t r[40] = {};
  const double v[4] = {m_rect.left, m_rect.top, m_rect.right, m_rect.bottom};
  for (int k = 0; k < 4; ++k) {
    uint64_t bits;
    std::memcpy(&bits, &v[k], 8);
    for (int i = 0; i < 8; ++i) r[8 + 8 * k + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  return file->WriteData(r, sizeof(r));
}

int16_t RavZArea::Load(RavZFileFormat* file) {
  if (!file) return -1;
  if (m_zoomRecordFlag) {
    const int16_t st = m_zoom.Load(file);
    if (st != 0) return st;
  }
  uint8_t r[40];
  const int16_t st = file->ReadData(r, sizeof(r));
  if (st != 0) return st;
  RavZByteReader in(r + 8, 32, RavZByteOrder::Little);
  m_rect.left = in.f64();
  m_rect.top = in.f64();
  m_rect.right = in.f64();
  m_rect.bottom = in.f64();
  return 0;
}
