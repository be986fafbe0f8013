// The neighbour searches of the horizontal and vertical chroma passes.
//
// Both passes look for neighbours whose colour lies within the pixel's
// threshold, along one axis (the primary offset a: columns for the
// horizontal pass, lines for the vertical one), and in the two-dimensional
// mode along a path that bends across the other axis (the secondary offset
// b).  A pass supplies get(a, b), the three 16-bit values of the candidate at
// those offsets, and receives the sums of the accepted values and their
// count.  Candidates of the sampled search and of the walks are pairs placed
// point-symmetrically about the pixel, averaged channel by channel.
#pragma once

#include <cstdint>
#include <cstdlib>

struct RavECromaNRSearch {
  int32_t radius = 0;
  int64_t threshold = 0;   // the pixel's threshold T
  bool sampled = false;
  bool twoD = false;
  bool weighted = false;   // weighted walk: the switch and the matrix are on
  bool foveon = false;
  int64_t kY[3] = {0, 0, 0};
  int64_t weightedUnit = 16384;  // threshold scale of the weighted walk
  int64_t foveonUnit = 27306;    // ... of the Foveon walk
  int32_t weightedBend = 1;      // first bend of the weighted and Foveon walks
};

namespace rav_cromanr {

// Per channel (p + q + 1) >> 1.
inline void Pair(const uint16_t* p, const uint16_t* q, int32_t* out) {
  for (int c = 0; c < 3; ++c) out[c] = (int32_t{p[c]} + q[c] + 1) >> 1;
}

inline int64_t PlainDistance(const int32_t* a, const int32_t* s) {
  return std::abs(int64_t{a[0]} - s[0]) + std::abs(int64_t{a[1]} - s[1]) + std::abs(int64_t{a[2]} - s[2]);
}

inline void Add(int64_t* S, const int32_t* v) {
  S[0] += v[0];
  S[1] += v[1];
  S[2] += v[2];
}

// One walk outwards from the pixel; true when it stopped because no
// candidate of a step was accepted.
template <class Get, class Distance>
bool Walk(const RavECromaNRSearch& p, Get get, Distance distance, int64_t threshold, int64_t thresholdStep,
          int32_t firstBend, int64_t* S, int64_t* n) {
  S[0] = S[1] = S[2] = 0;
  *n = 0;
  int32_t r = 0;
  int32_t bend = firstBend;
  for (int32_t d = 1; d <= p.radius; d += 3) {
    const int32_t offsets[3] = {r, r - bend, r + bend};
    int64_t e[3];
    bool accepted[3];
    for (int j = 0; j < 3; ++j) {
      int32_t pair[3];
      Pair(get(d, offsets[j]), get(-d, -offsets[j]), pair);
      e[j] = distance(pair);
      accepted[j] = e[j] < threshold;
      if (accepted[j]) {
        Add(S, pair);
        ++*n;
      }
    }
    if (!accepted[0] && !accepted[1] && !accepted[2]) return true;
    if (e[1] < e[0])
      r = e[1] <= e[2] ? r - bend : r + bend;
    else if (e[2] < e[0])
      r += bend;
    bend = 3;
    threshold -= thresholdStep;
  }
  return false;
}

}  // namespace rav_cromanr

// Gathers the accepted neighbour values of a pixel whose centre value is s.
template <class Get>
void RavECromaNRGather(const RavECromaNRSearch& p, const int32_t s[3], Get get, int64_t S[3], int64_t* n) {
  using namespace rav_cromanr;
  S[0] = S[1] = S[2] = 0;
  *n = 0;
  const int64_t T = p.threshold;
  auto plain = [&](const int32_t* a) { return PlainDistance(a, s); };
  if (!p.sampled) {
    for (int32_t k = 1; k <= p.radius; ++k) {
      for (int32_t a : {k, -k}) {
        const uint16_t* q = get(a, 0);
        const int32_t v[3] = {q[0], q[1], q[2]};
        if (plain(v) < T) {
          Add(S, v);
          ++*n;
        }
      }
    }
    return;
  }
  const int64_t step = p.radius > 0 ? (T / p.radius) / 2 : 0;
  if (!p.twoD) {
    int64_t threshold = T;
    for (int32_t d = 1; d <= p.radius; d += 3) {
      int32_t pair[3];
      Pair(get(d, 0), get(-d, 0), pair);
      if (plain(pair) < threshold) {
        Add(S, pair);
        ++*n;
      }
      threshold -= 3 * step;
    }
    // Each sample stands for the three pixels around it.
    for (int c = 0; c < 3; ++c) S[c] *= 3;
    *n *= 3;
    return;
  }
  if (!p.weighted) {
    Walk(p, get, plain, T, 3 * step, 1, S, n);
    return;
  }
  auto weighted = [&](const int32_t* a) {
    int64_t sum = 0;
    for (int c = 0; c < 3; ++c) sum += std::abs(p.kY[c] * (int64_t{a[c]} - s[c]));
    return sum;
  };
  if (!p.foveon) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const bool stopped = Walk(p, get, weighted, attempt * T * p.weightedUnit, 0, p.weightedBend, S, n);
      if (!stopped || *n > 5) break;
    }
    return;
  }
  auto foveon = [&](const int32_t* a) {
    int64_t sum = 0, signedSum = 0;
    for (int c = 0; c < 3; ++c) {
      const int64_t t = p.kY[c] * (int64_t{a[c]} - s[c]);
      sum += std::abs(t);
      signedSum += t;
    }
    return sum + std::abs(signedSum) / 4;
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const bool stopped = Walk(p, get, foveon, attempt * T * p.foveonUnit, 0, p.weightedBend, S, n);
    if (!stopped || *n > 5) break;
  }
}
