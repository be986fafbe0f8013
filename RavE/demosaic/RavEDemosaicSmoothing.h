// Smoothing rules of the classification bytes that the main stages of the
// multi-stage demosaics share.
#pragma once

#include <cstdint>
#include <cstdlib>

// The pattern size of a 5x5 block from its count n of bytes above 40, their
// sum sHi and the sum sAll of all 25: the plain mean where few bytes are
// high, the mean of the high ones where most are, a mixture between.
inline int32_t RavEDemosaicMag25(int32_t n, int32_t sHi, int32_t sAll) {
  if (n <= 5) return sAll / 25;
  if (n >= 9) return sHi / n;
  return ((9 - n) * sAll / 25 + (n - 5) * (sHi / n)) / 4;
}

// Keeps the stronger of the two smoothed direction bytes: the one nearer
// 128 becomes 128 (dirDiag on a tie).
inline void RavEDemosaicKeepStrongerDirection(int32_t* dirHV, int32_t* dirDiag) {
  if (std::abs(*dirHV - 128) >= std::abs(*dirDiag - 128))
    *dirDiag = 128;
  else
    *dirHV = 128;
}
