// Line kernels of the KX10 demosaic and the classifiers its pre-stage shares
// with the KX15 pre-stage.
//
// Classification of a 3x3 neighbourhood (C the centre, N S W E the
// orthogonal and NW NE SW SE the diagonal samples) into a structure strength
// mag and the direction bytes dirHV and dirDiag, from how groups of
// neighbours separate (gap: the distance between two value ranges, 0 when
// they overlap) or nest (inside: positive when one range lies strictly within
// the other).  A red or blue site looks first at how its green column pair
// and row pair separate; a green site at how far it lies outside the range
// of its four diagonal greens.  Weak structure takes the first positive of
// four measures; strong structure (beyond 64) takes the first measure of 64
// or more, gives up at a smaller positive one and then falls back to a last
// resort.  KX15 differs only in the strong case: every measure of a green
// site needs 64, and the last resort compares the corner sums, held within
// 65..191.
//
// KX10 main line: the classification bytes are smoothed (trimmed means of
// the 3x3 direction bytes, the weaker direction reset to 128; the 5x5
// pattern size), then the two missing colours of every pixel come from
// sixteen colour differences of a 5x5 window of samples: their blended mean
// in a flat neighbourhood or where mag is 255, otherwise the weighted mean of
// the four middle differences (selection network, no sort), optionally
// rescaled by the brightness ratio, blended with the plain mean by mag.
// Intermediate values are 64-bit where 16-bit samples carry a 32-bit product
// out of range (the ratio rescale and the weighted sums); the results equal
// 32-bit arithmetic wherever that sufficed.  Pixels of no Bayer position get
// their own sample in all three colours.
#pragma once

#include <cstdint>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"

struct RavEKX10Class {
  uint8_t mag = 0;
  uint8_t dirHV = 128;
  uint8_t dirDiag = 128;
};

// The two rule sets of the classifiers.
enum class RavEKX10Rules { kKX10, kKX15 };

// A red or blue site (its orthogonal neighbours green).
RavEKX10Class RavEKX10ClassifyNonGreen(int32_t c, int32_t n, int32_t s, int32_t w, int32_t e, int32_t nw, int32_t ne,
                                       int32_t sw, int32_t se, RavEKX10Rules rules);
// A green site (its diagonal neighbours green).
RavEKX10Class RavEKX10ClassifyGreen(int32_t c, int32_t n, int32_t s, int32_t w, int32_t e, int32_t nw, int32_t ne,
                                    int32_t sw, int32_t se, RavEKX10Rules rules);

// The KX10 pre-stage's records of one run: lines[-1..1] point at the run's
// first sample of the rows above, at and below, readable one sample beyond
// both ends.
void RavEKX10PreprocessLine(_RAVEKX10PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode);

// The KX10 main stage's records of one run: lines[-2..2] point at the run's
// first record of five rows, readable two records beyond both ends.  window
// holds count + 25 samples of work memory.
void RavEKX10MainLine(_RAVEKX1xPIXEL* out, const _RAVEKX10PPIXEL* const* lines, int32_t count, int32_t cfaCode,
                      int32_t level, bool ratioScaling, uint16_t* window);
