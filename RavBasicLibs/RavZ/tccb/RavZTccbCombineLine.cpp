#include "RavZ/tccb/RavZTccbCombineLine.h"

#include <cstring>

#include "RavZ/foundation/RavZBlendKernels.h"

namespace {

// Index of the first differing byte of a and b, or n when they are equal.
// Compares eight bytes at a time before narrowing down.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return n;
}

}  // namespace

bool RavZCopyIfChanged(void* dst, const void* src, size_t bytes) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const size_t i = FirstDifference(d, s, bytes);
  if (i == bytes) return false;
  std::memcpy(d + i, s + i, bytes - i);
  return true;
}

bool RavZCopyIfChanged32(void* dst, const void* src, size_t words) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const size_t bytes = words * 4;
  const size_t i = FirstDifference(d, s, bytes) & ~size_t{3};
  if (i >= bytes) return false;
  std::memcpy(d + i, s + i, bytes - i);
  return true;
}

bool RavZCopyColourIfChanged32(void* dst, const void* src, size_t pixels) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  size_t i = 0;
  while (i < pixels && RavZEqualColour32(d + i * 4, s + i * 4)) ++i;
  if (i == pixels) return false;
  RavZCopyColour32(d + i * 4, s + i * 4, pixels - i);
  return true;
}

bool RavZCopyAlphaIfChanged32(void* dst, const void* src, size_t pixels) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  size_t i = 0;
  while (i < pixels && d[i * 4 + 3] == s[i * 4 + 3]) ++i;
  if (i == pixels) return false;
  for (; i < pixels; ++i) d[i * 4 + 3] = s[i * 4 + 3];
  return true;
}

void RavZCopyColour32(void* dst, const void* src, size_t pixels) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < pixels; ++i, d += 4, s += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

void RavZFillColour32(void* dst, uint32_t value, size_t pixels) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto b0 = static_cast<uint8_t>(value);
  const auto b1 = static_cast<uint8_t>(value >> 8);
  const auto b2 = static_cast<uint8_t>(value >> 16);
  for (size_t i = 0; i < pixels; ++i, d += 4) {
    d[0] = b0;
    d[1] = b1;
    d[2] = b2;
  }
}

void RavZFillByte32(uint8_t* dst, uint8_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i * 4] = value;
}

bool RavZEqualColour32(const void* a, const void* b) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

void RavZCopyDwords(void* dst, const void* src, size_t words) { std::memmove(dst, src, words * 4); }

void RavZBlendOver32(const void* src, void* dst, size_t pixels) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  RavZReciprocal rec;
  for (size_t i = 0; i < pixels; ++i, s += 4, d += 4) {
    const uint32_t a = s[3];
    const uint32_t b = d[3];
    if (a == 0) continue;
    if (a == 255 || b == 0) {
      std::memcpy(d, s, 4);
      continue;
    }
    if (b == 255) {
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * a + d[k] * (255 - a)) / 255);
      continue;
    }
    const uint32_t g = 255 * a;
    const uint32_t f = g + (255 - a) * b;
    rec.Set(static_cast<int32_t>(f));
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(RavZMulShift32(rec, (255 - a) * b * d[k] + s[k] * g));
    d[3] = static_cast<uint8_t>(f / 255);
  }
}

bool RavZTccbCombineLine(void* dst, const void* src, int32_t count, int32_t op, int32_t bytesPerPixel,
                         const uint32_t* constant, void* blendObject) {
  if (count <= 0) return false;
  const auto n = static_cast<size_t>(count);
  switch (op) {
    case RAVZ_TCCB_OP_COLOUR:
    case RAVZ_TCCB_OP_FILL_COLOUR:
    case RAVZ_TCCB_OP_ALPHA:
    case RAVZ_TCCB_OP_BLEND_OVER:
    case RAVZ_TCCB_OP_FILL_ALPHA:
    case RAVZ_TCCB_OP_FILL:
    case RAVZ_TCCB_OP_BLEND_OBJECT:
    case RAVZ_TCCB_OP_MUL_ALPHA:
      if (bytesPerPixel != 4) return false;
      break;
    default:
      break;
  }
  const uint32_t value = constant != nullptr ? *constant : 0;
  switch (op) {
    case RAVZ_TCCB_OP_COLOUR:
      return src != nullptr && RavZCopyColourIfChanged32(dst, src, n);
    case RAVZ_TCCB_OP_FILL_COLOUR:
      RavZFillColour32(dst, value, n);
      return true;
    case RAVZ_TCCB_OP_ALPHA:
      return src != nullptr && RavZCopyAlphaIfChanged32(dst, src, n);
    case RAVZ_TCCB_OP_BLEND_OVER:
      if (src != nullptr) RavZBlendOver32(src, dst, n);
      return true;
    case RAVZ_TCCB_OP_FILL_ALPHA:
      RavZFillByte32(static_cast<uint8_t*>(dst) + 3, static_cast<uint8_t>(value >> 24), n);
      return true;
    case RAVZ_TCCB_OP_FILL: {
      auto* d = static_cast<uint8_t*>(dst);
      for (size_t i = 0; i < n; ++i) std::memcpy(d + i * 4, &value, 4);
      return true;
    }
    case RAVZ_TCCB_OP_BLEND_OBJECT:
      // The layer blend object (foundation) composites the line by its mode.
      if (src != nullptr && blendObject != nullptr) {
        CompositeRGBA(static_cast<const RavZBlend*>(blendObject), static_cast<const uint8_t*>(src),
                      static_cast<uint8_t*>(dst), count);
      }
      return true;
    case RAVZ_TCCB_OP_MUL_ALPHA: {
      if (src == nullptr) return false;
      const auto* s = static_cast<const uint8_t*>(src);
      auto* d = static_cast<uint8_t*>(dst);
      bool changed = false;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t a = s[i * 4 + 3];
        if (a == 255) continue;
        d[i * 4 + 3] = static_cast<uint8_t>(d[i * 4 + 3] * a / 255);
        changed = true;
      }
      return changed;
    }
    default:
      if (src == nullptr) return false;
      if (bytesPerPixel == 4) return RavZCopyIfChanged32(dst, src, n);
      if (bytesPerPixel <= 0) return false;
      return RavZCopyIfChanged(dst, src, n * static_cast<size_t>(bytesPerPixel));
  }
}
