// Selection of the four middle values of sixteen, shared by the rank-filtered
// demosaics (the image-server KX10 kernel and the fast development library's
// own twin of it), which need only the set of the middle four colour
// differences, never their order.
//
// A fixed network replaces a sort: every step takes four positions and puts
// the larger two values into its first two positions and the smaller two into
// its last two, by four compare-exchanges without branches.  Treating the
// sixteen values as eight pairs, each step is one comparator of an
// eight-element sorting network acting on pairs (the larger pair in front);
// the comparators that cannot change which pairs end in the middle are left
// out.  After the sixteen steps positions 0 to 5 hold the six largest values,
// positions 6 to 9 the values of ranks 7 to 10 counted from the largest
// (equally, the 7th to 10th in ascending order) and positions 10 to 15 the six
// smallest, ties included.  It lives with the demosaic kernels so that the
// demosaic stages need not link the fast development library.
#pragma once

#include <algorithm>
#include <cstdint>

namespace rav_select_detail {

// The larger value to a, the smaller to b, without a branch (compilers turn
// max/min of unpredictable values into jumps here): the 64-bit difference's
// sign selects.
__attribute__((always_inline)) inline void ExchangeDown(int32_t& a, int32_t& b) noexcept {
  const int64_t diff = int64_t{a} - b;
  const int64_t swap = diff & (diff >> 63);  // a - b when a < b, else 0
  a = static_cast<int32_t>(a - swap);
  b = static_cast<int32_t>(b + swap);
}

// The larger two of v[a], v[b], v[c], v[d] into v[a] and v[b].
__attribute__((always_inline)) inline void SplitFour(int32_t* v, int a, int b, int c, int d) noexcept {
  ExchangeDown(v[a], v[c]);
  ExchangeDown(v[b], v[d]);
  ExchangeDown(v[a], v[d]);
  ExchangeDown(v[b], v[c]);
}

}  // namespace rav_select_detail

// Writes into out a rearrangement of the sixteen values of in whose positions
// 6 to 9 hold the four middle values (ranks 7 to 10).  in and out may be the
// same array.  It cannot fail.
__attribute__((always_inline)) inline void RavFSelectMiddleFour(const int32_t* in, int32_t* out) noexcept {
  using rav_select_detail::SplitFour;
  // A local copy with constant indices only: the compiler keeps the sixteen
  // values in registers through the whole network.
  int32_t v[16];
  std::copy(in, in + 16, v);
  // Pairs (0,1) (2,3) ... (14,15) are the eight elements of the network.
  SplitFour(v, 0, 1, 4, 5);
  SplitFour(v, 2, 3, 6, 7);
  SplitFour(v, 8, 9, 12, 13);
  SplitFour(v, 10, 11, 14, 15);
  SplitFour(v, 0, 1, 8, 9);
  SplitFour(v, 2, 3, 10, 11);
  SplitFour(v, 4, 5, 12, 13);
  SplitFour(v, 6, 7, 14, 15);
  SplitFour(v, 0, 1, 2, 3);
  SplitFour(v, 4, 5, 6, 7);
  SplitFour(v, 8, 9, 10, 11);
  SplitFour(v, 12, 13, 14, 15);
  SplitFour(v, 4, 5, 8, 9);
  SplitFour(v, 6, 7, 10, 11);
  SplitFour(v, 2, 3, 8, 9);
  SplitFour(v, 6, 7, 12, 13);
  std::copy(v, v + 16, out);
}
