// CFA position codes and the six-sample step tests shared by the demosaic
// stages, the resampling filters and the fast development library's zoom.
//
// A position code names a site of a 2x2 colour pattern: bit 0 is the column
// parity, bit 1 the row parity, so within each group of four 0 is the red
// site, 1 the green site on a red row, 2 the green site on a blue row and 3
// the blue site.  Codes 4-7 and 8-11 are two further groups of the same kind
// that some stages treat apart; a code above 11 has no position.  These live
// in a leaf library of their own so that targets below the demosaic stages
// can use them without a cycle.
#pragma once

#include <cstdint>

// The position code of the sample at (x, y) when the sample at (0, 0) has
// `code`.  Parities come from the two's-complement low bits (-1 is odd).  A
// code of 3 or less (negative codes included) is XORed with the phase; codes
// 4-7 and 8-11 stay within their group; a code above 11 gives -1.  Because
// the parities add under XOR, the code at (x0 + dx, y) is
// RavECFACodeAt(dx, 0, code at (x0, y)).
inline int32_t RavECFACodeAt(int32_t x, int32_t y, int32_t code) {
  const int32_t phase = ((y & 1) << 1) | (x & 1);
  if (code <= 3) return code ^ phase;
  if (code <= 7) return ((code - 4) ^ phase) + 4;
  if (code <= 11) return ((code - 8) ^ phase) + 8;
  return -1;
}

// True when any two of the six samples one or two places apart differ by
// more than `limit` (the nine pairs (0,1) ... (4,5) and (0,2) ... (3,5));
// samples three or more places apart are not compared.  Differences are
// taken in 64 bits so that no pair of 32-bit samples can wrap.
bool RavEHasStep(const int32_t* values, int32_t limit);

// The same test inline, for per-sample loops.
inline bool RavEHasStepInline(const int32_t* values, int32_t limit) {
  const int64_t l = limit;
  for (int i = 0; i + 1 < 6; ++i) {
    const int64_t d1 = static_cast<int64_t>(values[i + 1]) - values[i];
    if (d1 > l || d1 < -l) return true;
    if (i + 2 < 6) {
      const int64_t d2 = static_cast<int64_t>(values[i + 2]) - values[i];
      if (d2 > l || d2 < -l) return true;
    }
  }
  return false;
}

// The step test with the limit 32: a short run smooth enough for a wide
// interpolation kernel answers false.
inline bool RavEHasStep32(const int32_t* values) { return RavEHasStepInline(values, 32); }

// The same test with the limit 512, for 16-bit samples of the zoom.
bool RavEHasStep512(const int32_t* values);
