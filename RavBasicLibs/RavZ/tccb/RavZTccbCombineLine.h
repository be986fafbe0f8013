// Line write operations: how a run of pixels is combined with what a tile
// already holds.  Every operation answers whether the destination changed,
// so that a tile is committed (and a shared tile unshared) only when its
// contents really change; the copies are compare-then-copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZReciprocal.h"

// Operation codes of RavZTccbCombineLine.
inline constexpr int32_t RAVZ_TCCB_OP_COLOUR = 1;
inline constexpr int32_t RAVZ_TCCB_OP_FILL_COLOUR = 4;
inline constexpr int32_t RAVZ_TCCB_OP_ALPHA = 16;
inline constexpr int32_t RAVZ_TCCB_OP_COPY = 17;
inline constexpr int32_t RAVZ_TCCB_OP_BLEND_OVER = 51;
inline constexpr int32_t RAVZ_TCCB_OP_FILL_ALPHA = 64;
inline constexpr int32_t RAVZ_TCCB_OP_FILL = 68;
inline constexpr int32_t RAVZ_TCCB_OP_BLEND_OBJECT = 85;
inline constexpr int32_t RAVZ_TCCB_OP_MUL_ALPHA = 96;

bool RavZTccbCombineLine(void* dst, const void* src, int32_t count, int32_t op, int32_t bytesPerPixel,
                         const uint32_t* constant, void* blendObject);

bool RavZCopyIfChanged(void* dst, const void* src, size_t bytes);
bool RavZCopyIfChanged32(void* dst, const void* src, size_t words);
bool RavZCopyColourIfChanged32(void* dst, const void* src, size_t pixels);
bool RavZCopyAlphaIfChanged32(void* dst, const void* src, size_t pixels);
void RavZCopyColour32(void* dst, const void* src, size_t pixels);
void RavZFillColour32(void* dst, uint32_t value, size_t pixels);
void RavZFillByte32(uint8_t* dst, uint8_t value, size_t count);
bool RavZEqualColour32(const void* a, const void* b);
void RavZCopyDwords(void* dst, const void* src, size_t words);
void RavZBlendOver32(const void* src, void* dst, size_t pixels);

inline uint32_t RavZMulShift32(const RavZReciprocal& r, uint32_t x) {
  return static_cast<uint32_t>((static_cast<uint64_t>(x) * static_cast<uint32_t>(r.m_reciprocal)) >> 31);
}

