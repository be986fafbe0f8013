// The 3x3 clamp of the isolated-value stages: every colour of every record
// is clamped into the range its eight neighbours span in that colour.  One
// pass per row with a ring of three column summaries (minimum and maximum of
// the rows above and below, and of all three rows, per colour), so each
// pixel summarises one new column.  The SSE2 variant keeps the three colours
// of a column in one register (compared as unsigned values) and gives
// exactly the plain loop's output.  Templates over the record (the working
// record and its dual-pixel twin share their leading fields): only the
// colours change, every other byte is the input record's.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rave_isolated {

// Minimum and maximum of the rows above and below (2) and of all three rows
// (3), per colour, of one column.
struct ColumnRange {
  uint16_t lo2[3], hi2[3], lo3[3], hi3[3];
};

template <class Rec>
inline void Summarise(ColumnRange& s, const Rec& up, const Rec& centre, const Rec& down) {
  const uint16_t u[3] = {up.c0, up.c1, up.c2};
  const uint16_t c[3] = {centre.c0, centre.c1, centre.c2};
  const uint16_t d[3] = {down.c0, down.c1, down.c2};
  for (int k = 0; k < 3; ++k) {
    s.lo2[k] = std::min(u[k], d[k]);
    s.hi2[k] = std::max(u[k], d[k]);
    s.lo3[k] = std::min(s.lo2[k], c[k]);
    s.hi3[k] = std::max(s.hi2[k], c[k]);
  }
}

}  // namespace rave_isolated

// The clamp of records begin..end-1; lines[-1], lines[0], lines[1] point at
// the run's first record of the rows above, at and below, each readable one
// record beyond both ends.
template <class Rec>
void RavERemoveIsolatedLinePlain(Rec* out, const Rec* const* lines, int32_t begin, int32_t end) {
  using rave_isolated::ColumnRange;
  using rave_isolated::Summarise;
  if (begin >= end) return;
  const Rec *up = lines[-1], *row = lines[0], *dn = lines[1];
  ColumnRange ring[3];
  int32_t left = 0;  // ring slot of column x - 1; x and x + 1 follow
  Summarise(ring[0], up[begin - 1], row[begin - 1], dn[begin - 1]);
  Summarise(ring[1], up[begin], row[begin], dn[begin]);
  Summarise(ring[2], up[begin + 1], row[begin + 1], dn[begin + 1]);
  for (int32_t x = begin; x < end; ++x) {
    const ColumnRange& l = ring[left];
    const ColumnRange& c = ring[(left + 1) % 3];
    const ColumnRange& r = ring[(left + 2) % 3];
    Rec o = row[x];
    uint16_t* colours[3] = {&o.c0, &o.c1, &o.c2};
    for (int k = 0; k < 3; ++k) {
      const uint16_t lo = std::min({l.lo3[k], c.lo2[k], r.lo3[k]});
      const uint16_t hi = std::max({l.hi3[k], c.hi2[k], r.hi3[k]});
      if (*colours[k] < lo)
        *colours[k] = lo;
      else if (*colours[k] > hi)
        *colours[k] = hi;
    }
    out[x] = o;
    if (x + 1 < end) {
      // The left column's slot takes column x + 2.
      Summarise(ring[left], up[x + 2], row[x + 2], dn[x + 2]);
      left = (left + 1) % 3;
    }
  }
}

#if defined(__SSE2__)

namespace rave_isolated {

// The three colours of a record in lanes 0-2, moved by 0x8000 so that the
// signed 16-bit minimum and maximum order them as unsigned values.
template <class Rec>
inline __m128i LoadColours(const Rec* p) {
  return _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(-32768));
}

struct ColumnVec {
  __m128i lo2, hi2, lo3, hi3;
};

template <class Rec>
inline ColumnVec SummariseVec(const Rec* up, const Rec* centre, const Rec* down) {
  const __m128i u = LoadColours(up), c = LoadColours(centre), d = LoadColours(down);
  ColumnVec s;
  s.lo2 = _mm_min_epi16(u, d);
  s.hi2 = _mm_max_epi16(u, d);
  s.lo3 = _mm_min_epi16(s.lo2, c);
  s.hi3 = _mm_max_epi16(s.hi2, c);
  return s;
}

}  // namespace rave_isolated

template <class Rec>
void RavERemoveIsolatedLineSSE2(Rec* out, const Rec* const* lines, int32_t begin, int32_t end) {
  using rave_isolated::ColumnVec;
  using rave_isolated::LoadColours;
  using rave_isolated::SummariseVec;
  if (begin >= end) return;
  const Rec *up = lines[-1], *row = lines[0], *dn = lines[1];
  const __m128i bias = _mm_set1_epi16(-32768);
  // Ten records ahead, at their colours.
  constexpr size_t kAhead = 10 * sizeof(Rec) + 2;
  ColumnVec l = SummariseVec(up + begin - 1, row + begin - 1, dn + begin - 1);
  ColumnVec c = SummariseVec(up + begin, row + begin, dn + begin);
  ColumnVec r = SummariseVec(up + begin + 1, row + begin + 1, dn + begin + 1);
  for (int32_t x = begin; x < end; ++x) {
    // The row above is not read again by the next row.
    _mm_prefetch(reinterpret_cast<const char*>(up + x) + kAhead, _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(row + x) + kAhead, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(dn + x) + kAhead, _MM_HINT_T0);
    const __m128i lo = _mm_min_epi16(_mm_min_epi16(l.lo3, c.lo2), r.lo3);
    const __m128i hi = _mm_max_epi16(_mm_max_epi16(l.hi3, c.hi2), r.hi3);
    const __m128i v = _mm_xor_si128(_mm_min_epi16(hi, _mm_max_epi16(lo, LoadColours(row + x))), bias);
    Rec o = row[x];
    o.c0 = static_cast<uint16_t>(_mm_extract_epi16(v, 0));
    o.c1 = static_cast<uint16_t>(_mm_extract_epi16(v, 1));
    o.c2 = static_cast<uint16_t>(_mm_extract_epi16(v, 2));
    out[x] = o;
    if (x + 1 < end) {
      l = c;
      c = r;
      r = SummariseVec(up + x + 2, row + x + 2, dn + x + 2);
    }
  }
}

#else

template <class Rec>
void RavERemoveIsolatedLineSSE2(Rec* out, const Rec* const* lines, int32_t begin, int32_t end) {
  RavERemoveIsolatedLinePlain(out, lines, begin, end);
}

#endif
