// The working pixel of the fast development chain's demosaic stages and the
// rules every one of them shares.
//
// Between the demosaic and the isolated-value stage the chain carries
// 14-byte records (line format 112): the three colours, the flat mark, the
// edge strength, the two direction bytes and four correction marks.  The
// record is the demosaic subsystem's full-colour working record; only its
// line-format number differs in this library.
//
// The chain's mosaic has one fixed phase counted from the first line and the
// first pixel a stage delivers: red at even row and even column, blue at odd
// row and odd column, green elsewhere.  Its site codes are this chain's own
// (3 red, 1 green on a red row, 2 green on a blue row, 0 blue) and are not
// the CFA position codes of the image-server demosaics.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavE/demosaic_core/RavEAlternationKernels.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

// Line format of the working pixel in this library.
inline constexpr int32_t kRavFPixelFormatKX1x = 112;
static_assert(sizeof(_RAVEKX1xPIXEL) == 14, "the working pixel is 14 bytes");

// Site code of row y, column x: {3, 1, 2, 0} at (y mod 2) x 2 + (x mod 2).
inline int32_t RavFSiteCode(int32_t y, int32_t x) noexcept {
  constexpr int32_t kCodes[4] = {3, 1, 2, 0};
  return kCodes[((y & 1) << 1) | (x & 1)];
}
// Own channel (0 blue, 1 green, 2 red) of row y, column x.
inline int32_t RavFOwnChannel(int32_t y, int32_t x) noexcept {
  constexpr int32_t kChannels[4] = {2, 1, 1, 0};
  return kChannels[((y & 1) << 1) | (x & 1)];
}

inline uint16_t RavFChannel(const _RAVEKX1xPIXEL& p, int32_t ch) noexcept {
  return ch == 0 ? p.c0 : ch == 1 ? p.c1 : p.c2;
}
inline void RavFSetChannel(_RAVEKX1xPIXEL& p, int32_t ch, uint16_t v) noexcept {
  if (ch == 0)
    p.c0 = v;
  else if (ch == 1)
    p.c1 = v;
  else
    p.c2 = v;
}
inline uint16_t RavFClamp16(int64_t v) noexcept { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// The range tests of the direction rules.  RangeGap(a, b, c, d) is positive
// when the pair {c, d} lies wholly below or wholly above {a, b}: the
// alternation value of the window a, c, b, d.
inline int32_t RangeGap(int32_t a, int32_t b, int32_t c, int32_t d) noexcept { return RavEAlternationValue(a, c, b, d); }
// Positive when b and c lie strictly inside the range of a and d.
inline int32_t InsideMargin2(int32_t a, int32_t b, int32_t c, int32_t d) noexcept {
  return std::min(std::min(b, c) - std::min(a, d), std::max(a, d) - std::max(b, c));
}
// Positive when b, c and d lie strictly inside the range of a and e.
inline int32_t InsideMargin3(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) noexcept {
  return std::min(std::min({b, c, d}) - std::min(a, e), std::max(a, e) - std::max({b, c, d}));
}

// Rows above and below the image for a window of 3 or 5 lines (line n / 2
// is the output row): a missing row is replaced by the row two further
// inside, so the Bayer phase holds.  With 3 lines only the one-row case
// applies.
template <class T>
inline void RavFMirrorWindowRows(T** lines, int32_t n, int32_t row, int32_t height) noexcept {
  if (n == 3) {
    if (row == 0) lines[0] = lines[2];
    if (row == height - 1) lines[2] = lines[0];
    return;
  }
  // Five lines: offsets -2..+2 at 0..4.
  if (row == 0) {
    lines[0] = lines[2];
    lines[1] = lines[3];
  } else if (row == 1) {
    lines[0] = lines[2];
  }
  if (row == height - 1) {
    lines[3] = lines[1];
    lines[4] = lines[2];
  } else if (row == height - 2) {
    lines[4] = lines[2];
  }
}
