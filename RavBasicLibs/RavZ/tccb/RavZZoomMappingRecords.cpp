// The zoom mapping's stored record and its coordinate tables.  They need only
// the foundation.
#include <cstring>

#include "RavZ/tccb/RavZZoomMapping.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"

namespace {

// Shifting the value out byte by byte gives little-endian bytes whatever the host's order, and
// Load reads that order.
void PutRecord32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutDouble(uint8_t* at, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t BuildTable(RavZBufferINT32S& buffer, const RavZZoomMapping& m, int32_t first, int32_t last,
                   int32_t offset) {
  // Counted in 64 bits, since last - first + 1 can overflow 32. Both ends are included: 10 to 14
  // gives 5 entries, while last = first - 1 gives 0 and is refused.
  const int64_t n = int64_t{last} - first + 1;
  if (n <= 0 || n > INT32_MAX) return -1;
  int32_t* t = buffer.AllocWithRetry(static_cast<int32_t>(n), true, -1);
  if (!t) return -1;
  for (int64_t i = 0; i < n; ++i) {
    // The sum is formed in 64 bits and clamped, so an extreme coordinate saturates instead of
    // wrapping.
    const int64_t v = int64_t{m.MapCoordinate(static_cast<int32_t>(first + i))} + offset;
    t[i] = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  }
  return 0;
}

}  // namespace

// Writes the record with a provisional length, then seeks back to rewrite the 8-byte head and
// returns to the end, so that the next write follows the record.
int16_t RavZZoomMapping::Save(RavZFileFormat* file) const {
  if (!file) return -1;
  int64_t start = 0;
  int16_t st = file->Tell(&start);
  if (st != 0) return st;
  uint8_t r[32];
  PutRecord32(r, 0);
  PutRecord32(r + 4, 8);
  PutDouble(r + 8, m_scale);
  PutDouble(r + 16, m_offset.x);
  PutDouble(r + 24, m_offset.y);
  if ((st = file->WriteData(r, 8)) != 0) return st;
  if ((st = file->WriteData(r + 8, 24)) != 0) return st;
  int64_t end = 0;
  if ((st = file->Tell(&end)) != 0) return st;
  if ((st = file->Seek(start)) != 0) return st;
  // 8 head bytes and 24 value bytes make 32, the least Load accepts for kind 0.
  PutRecord32(r + 4, static_cast<uint32_t>(end - start));
  if ((st = file->WriteData(r, 8)) != 0) return st;
  return file->Seek(end);
}

int16_t RavZZoomMapping::Load(RavZFileFormat* file) {
  if (!file) return -1;
  int64_t start = 0;
  int16_t st = file->Tell(&start);
  if (st != 0) return st;
  uint8_t h[8];
  if ((st = file->ReadData(h, 8)) != 0) return st;
  // The record is always little-endian, whatever the chunk file's order.
  RavZByteReader in(h, 8, RavZByteOrder::Little);
  const uint32_t kind = in.u32();
  const uint32_t size = in.u32();
  // The length counts the head too, so a smaller one would make the final seek land inside the
  // bytes already read.
  if (size < (kind == 0 ? 32u : 8u)) return -1;
  if (kind == 0) {
    uint8_t d[24];
    if ((st = file->ReadData(d, 24)) != 0) return st;
    RavZByteReader v(d, 24, RavZByteOrder::Little);
    const double scale = v.f64();
    const double x = v.f64();
    const double y = v.f64();
    SetScaleOffset(scale, RavZVector2(x, y));  // a non-positive scale is ignored
  }
  // Moves on by the stored length: a kind other than 0 leaves the mapping unchanged, and extra
  // bytes behind the three doubles are passed over.
  return file->Seek(start + size);
}

int16_t RavZZoomMapping::BuildColumnTable(RavZBufferINT32S& buffer, int32_t first, int32_t last) const {
  return BuildTable(buffer, *this, first, last, m_roundedX);
}

int16_t RavZZoomMapping::BuildRowTable(RavZBufferINT32S& buffer, int32_t first, int32_t last) const {
  return BuildTable(buffer, *this, first, last, m_roundedY);
}
