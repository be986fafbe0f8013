// Alternation test kernels: small corrections of interpolated records that
// look at four records one step apart along one direction (a row, a column
// or a diagonal) and re-interpolate channels of the second record when the
// two interleaved pairs of the window alternate (the zipper a demosaic can
// leave behind).
//
// A window is W0, W1, W2, W3: W1 is the record under test, W0 and W2 its
// neighbours, W3 the record beyond W2.  Only the three colours take part
// (channel 0 c0 blue, 1 c1 green, 2 c2 red); every other byte of a result is
// W1's.  The alternation value of one channel is the gap between the ranges
// of the pairs {w0, w2} and {w1, w3}: positive exactly when they do not
// overlap.  A test fires when its measure is strictly above the threshold; a
// kernel then sets the caller's change flag (it never clears it).
//
// The kernels are written once as templates over the record: the working
// record of format 4010 and its dual-pixel twin of 4011 share the leading
// fields, so the SR names are the 18-byte instances of the same bodies and a
// corrected dual-pixel record keeps its two trailing values.  They keep no
// state and allocate nothing: the direction-correction stages and the fast
// development library's noise reduction call them on their own lines.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/demosaic_core/RavEUpdateTriple.h"

// Four records along one direction; W1 is the record under test.
template <class Rec>
struct RavEAltWindow {
  const Rec* w0;
  const Rec* w1;
  const Rec* w2;
  const Rec* w3;

  // Four records following each other in memory, W0 first.
  static RavEAltWindow Consecutive(const Rec* p) { return {p, p + 1, p + 2, p + 3}; }
};

// Alternation value of one channel (signed; positive when the pairs
// {w0, w2} and {w1, w3} do not overlap, then the gap between them).
inline int32_t RavEAlternationValue(int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
  return w2 > w1 ? std::min(w0, w2) - std::max(w1, w3) : std::min(w1, w3) - std::max(w0, w2);
}

// One channel: when the alternation value exceeds the threshold, the flag is
// set and the (1, 2, 1) mean of w0, w1, w2 comes back; otherwise w1.
inline uint16_t RavERemoveIsolatedValue121(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, int32_t threshold,
                                           uint8_t* flag) {
  if (RavEAlternationValue(w0, w1, w2, w3) <= threshold) return w1;
  *flag = 1;
  return static_cast<uint16_t>((uint32_t{w0} + 2u * w1 + w2) / 4u);
}

// One channel: the same test; when it fires, the mean of w0 and w2.
inline uint16_t RavERemoveIsolatedValueMean(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, int32_t threshold,
                                            uint8_t* flag) {
  if (RavEAlternationValue(w0, w1, w2, w3) <= threshold) return w1;
  *flag = 1;
  return static_cast<uint16_t>((uint32_t{w0} + w2) / 2u);
}

namespace rave_alt_detail {

template <class Rec>
inline uint16_t Channel(const Rec& r, int ch) {
  return ch == 0 ? r.c0 : ch == 1 ? r.c1 : r.c2;
}
template <class Rec>
inline void SetChannel(Rec& r, int ch, uint16_t v) {
  if (ch == 0)
    r.c0 = v;
  else if (ch == 1)
    r.c1 = v;
  else
    r.c2 = v;
}

// result := W1, channel MeanCh by the pair mean and channel SmoothCh by the
// (1, 2, 1) smoothing, each tested on its own.
template <int SmoothCh, int MeanCh, class Rec>
inline Rec* TwoChannel(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  const uint16_t s = RavERemoveIsolatedValue121(Channel(*w.w0, SmoothCh), Channel(*w.w1, SmoothCh),
                                                Channel(*w.w2, SmoothCh), Channel(*w.w3, SmoothCh), threshold, flag);
  const uint16_t m = RavERemoveIsolatedValueMean(Channel(*w.w0, MeanCh), Channel(*w.w1, MeanCh),
                                                 Channel(*w.w2, MeanCh), Channel(*w.w3, MeanCh), threshold, flag);
  *result = *w.w1;
  SetChannel(*result, SmoothCh, s);
  SetChannel(*result, MeanCh, m);
  return result;
}

}  // namespace rave_alt_detail

// Sum over the three colours of the positive alternation values.
template <class Rec>
inline int32_t RavFDCDirectionCost(const RavEAltWindow<Rec>& w) {
  int32_t sum = 0;
  sum += std::max(0, RavEAlternationValue(w.w0->c0, w.w1->c0, w.w2->c0, w.w3->c0));
  sum += std::max(0, RavEAlternationValue(w.w0->c1, w.w1->c1, w.w2->c1, w.w3->c1));
  sum += std::max(0, RavEAlternationValue(w.w0->c2, w.w1->c2, w.w2->c2, w.w3->c2));
  return sum;
}

// result := W1; when the direction cost exceeds the threshold, the flag is
// set and every colour becomes the (1, 2, 1) mean of W0, W1, W2.
template <class Rec>
inline Rec* RavERemoveIsolatedPixelAll(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  const bool fire = RavFDCDirectionCost(w) > threshold;
  const Rec w0 = *w.w0, w1 = *w.w1, w2 = *w.w2;
  *result = w1;
  if (fire) {
    *flag = 1;
    result->c0 = static_cast<uint16_t>((uint32_t{w0.c0} + 2u * w1.c0 + w2.c0) / 4u);
    result->c1 = static_cast<uint16_t>((uint32_t{w0.c1} + 2u * w1.c1 + w2.c1) / 4u);
    result->c2 = static_cast<uint16_t>((uint32_t{w0.c2} + 2u * w1.c2 + w2.c2) / 4u);
  }
  return result;
}

// The two-channel kernels: the channel not named keeps W1's value.
// Channel 0 smoothed, channel 1 by the pair mean.
template <class Rec>
inline Rec* RavERemoveIsolatedPixel01(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  return rave_alt_detail::TwoChannel<0, 1>(w, result, threshold, flag);
}
// Channel 0 by the pair mean, channel 1 smoothed.
template <class Rec>
inline Rec* RavFDCInterpolate01(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  return rave_alt_detail::TwoChannel<1, 0>(w, result, threshold, flag);
}
// Channel 0 smoothed, channel 2 by the pair mean.
template <class Rec>
inline Rec* RavFDCInterpolate02(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  return rave_alt_detail::TwoChannel<0, 2>(w, result, threshold, flag);
}
// Channel 0 by the pair mean, channel 2 smoothed.
template <class Rec>
inline Rec* RavERemoveIsolatedPixel02(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  return rave_alt_detail::TwoChannel<2, 0>(w, result, threshold, flag);
}
// Channel 1 smoothed, channel 2 by the pair mean.
template <class Rec>
inline Rec* RavERemoveIsolatedPixel12(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  return rave_alt_detail::TwoChannel<1, 2>(w, result, threshold, flag);
}
// Channel 1 by the pair mean, channel 2 smoothed.
template <class Rec>
inline Rec* RavFDCInterpolate12(const RavEAltWindow<Rec>& w, Rec* result, int32_t threshold, uint8_t* flag) {
  return rave_alt_detail::TwoChannel<2, 1>(w, result, threshold, flag);
}

// Moves the three colours of `target` toward those of `source` by the weight
// w (0 nothing, 255 a copy; in between each non-zero difference moves by at
// least one).  3 when a colour changed, else 0.
template <class Rec>
inline uint8_t RavEBlendPixel(const Rec* source, Rec* target, uint8_t w) {
  return RavEUpdateTriple(source->c0, source->c1, source->c2, &target->c0, &target->c1, &target->c2, w);
}

// The dual-pixel instances under their own names.
using RavEAltWindowSR = RavEAltWindow<_RAVEKX1xSRPIXEL>;
inline int32_t RavFDCDirectionCostSR(const RavEAltWindowSR& w) { return RavFDCDirectionCost(w); }
inline _RAVEKX1xSRPIXEL* RavERemoveIsolatedPixelAllSR(const RavEAltWindowSR& w, _RAVEKX1xSRPIXEL* r, int32_t t,
                                                      uint8_t* f) {
  return RavERemoveIsolatedPixelAll(w, r, t, f);
}
inline _RAVEKX1xSRPIXEL* RavERemoveIsolatedPixel01SR(const RavEAltWindowSR& w, _RAVEKX1xSRPIXEL* r, int32_t t,
                                                     uint8_t* f) {
  return RavERemoveIsolatedPixel01(w, r, t, f);
}
inline _RAVEKX1xSRPIXEL* RavFDCInterpolate01SR(const RavEAltWindowSR& w, _RAVEKX1xSRPIXEL* r, int32_t t, uint8_t* f) {
  return RavFDCInterpolate01(w, r, t, f);
}
inline _RAVEKX1xSRPIXEL* RavFDCInterpolate02SR(const RavEAltWindowSR& w, _RAVEKX1xSRPIXEL* r, int32_t t, uint8_t* f) {
  return RavFDCInterpolate02(w, r, t, f);
}
inline _RAVEKX1xSRPIXEL* RavERemoveIsolatedPixel02SR(const RavEAltWindowSR& w, _RAVEKX1xSRPIXEL* r, int32_t t,
                                                     uint8_t* f) {
  return RavERemoveIsolatedPixel02(w, r, t, f);
}
inline _RAVEKX1xSRPIXEL* RavERemoveIsolatedPixel12SR(const RavEAltWindowSR& w, _RAVEKX1xSRPIXEL* r, int32_t t,
                                                     uint8_t* f) {
  return RavERemoveIsolatedPixel12(w, r, t, f);
}
inline _RAVEKX1xSRPIXEL* RavFDCInterpolate12SR(const RavEAltWindowSR& w, _RAVEKX1xSRPIXEL* r, int32_t t, uint8_t* f) {
  return RavFDCInterpolate12(w, r, t, f);
}
