// Isolated-value removal (see RavEISDevelopRemoveIsolated.h).
#include "RavE/demosaic/RavEISDevelopRemoveIsolated.h"

#include <algorithm>
#include <cassert>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicStageKey.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Minimum and maximum of the rows above and below (2) and of all three rows
// (3), per colour, of one column.
struct ColumnRange {
  uint16_t lo2[3], hi2[3], lo3[3], hi3[3];
};

inline void Summarise(ColumnRange& s, const _RAVEKX1xPIXEL& up, const _RAVEKX1xPIXEL& centre,
                      const _RAVEKX1xPIXEL& down) {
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

}  // namespace

void RavERemoveIsolatedLinePlain(_RAVEKX1xPIXEL* out, const _RAVEKX1xPIXEL* const* lines, int32_t begin,
                                 int32_t end) {
  if (begin >= end) return;
  const _RAVEKX1xPIXEL *up = lines[-1], *row = lines[0], *dn = lines[1];
  ColumnRange ring[3];
  int32_t left = 0;  // ring slot of column x - 1; x and x + 1 follow
  Summarise(ring[0], up[begin - 1], row[begin - 1], dn[begin - 1]);
  Summarise(ring[1], up[begin], row[begin], dn[begin]);
  Summarise(ring[2], up[begin + 1], row[begin + 1], dn[begin + 1]);
  for (int32_t x = begin; x < end; ++x) {
    const ColumnRange& l = ring[left];
    const ColumnRange& c = ring[(left + 1) % 3];
    const ColumnRange& r = ring[(left + 2) % 3];
    _RAVEKX1xPIXEL o = row[x];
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

namespace {

// The three colours of a record in lanes 0-2, moved by 0x8000 so that the
// signed 16-bit minimum and maximum order them as unsigned values.
inline __m128i LoadColours(const _RAVEKX1xPIXEL* p) {
  return _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(-32768));
}

struct ColumnVec {
  __m128i lo2, hi2, lo3, hi3;
};

inline ColumnVec SummariseVec(const _RAVEKX1xPIXEL* up, const _RAVEKX1xPIXEL* centre, const _RAVEKX1xPIXEL* down) {
  const __m128i u = LoadColours(up), c = LoadColours(centre), d = LoadColours(down);
  ColumnVec s;
  s.lo2 = _mm_min_epi16(u, d);
  s.hi2 = _mm_max_epi16(u, d);
  s.lo3 = _mm_min_epi16(s.lo2, c);
  s.hi3 = _mm_max_epi16(s.hi2, c);
  return s;
}

}  // namespace

void RavERemoveIsolatedLineSSE2(_RAVEKX1xPIXEL* out, const _RAVEKX1xPIXEL* const* lines, int32_t begin,
                                int32_t end) {
  if (begin >= end) return;
  const _RAVEKX1xPIXEL *up = lines[-1], *row = lines[0], *dn = lines[1];
  const __m128i bias = _mm_set1_epi16(-32768);
  ColumnVec l = SummariseVec(up + begin - 1, row + begin - 1, dn + begin - 1);
  ColumnVec c = SummariseVec(up + begin, row + begin, dn + begin);
  ColumnVec r = SummariseVec(up + begin + 1, row + begin + 1, dn + begin + 1);
  for (int32_t x = begin; x < end; ++x) {
    // Ten records ahead; the row above is not read again by the next row.
    _mm_prefetch(reinterpret_cast<const char*>(up + x) + 142, _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(row + x) + 142, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(dn + x) + 142, _MM_HINT_T0);
    const __m128i lo = _mm_min_epi16(_mm_min_epi16(l.lo3, c.lo2), r.lo3);
    const __m128i hi = _mm_max_epi16(_mm_max_epi16(l.hi3, c.hi2), r.hi3);
    const __m128i v = _mm_xor_si128(_mm_min_epi16(hi, _mm_max_epi16(lo, LoadColours(row + x))), bias);
    _RAVEKX1xPIXEL o = row[x];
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

void RavERemoveIsolatedLineSSE2(_RAVEKX1xPIXEL* out, const _RAVEKX1xPIXEL* const* lines, int32_t begin,
                                int32_t end) {
  RavERemoveIsolatedLinePlain(out, lines, begin, end);
}

#endif

int32_t RavEISDevelopRemoveIsolated::GetClassID() { return RAVE_CLASSID_REMOVE_ISOLATED; }

int16_t RavEISDevelopRemoveIsolated::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey,
                                                    RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, regionKey, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey own;
  own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_REMOVE_ISOLATED));
  RavEAppendStageKey(own, key, regionKey, rect, 1, 1);
  return status;
}

int16_t RavEISDevelopRemoveIsolated::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 1;
  *marginY = 1;
  return 0;
}

int16_t RavEISDevelopRemoveIsolated::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                  int32_t, _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) {
  assert(debugMap == nullptr);
  (void)debugMap;
  return RavZSemaphoreXUseSSE2() ? DemosaicLine_SSE2(out, lines, count, part, parts)
                                 : DemosaicLinePlain(out, lines, count, part, parts);
}

int16_t RavEISDevelopRemoveIsolated::DemosaicLinePlain(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                       int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopRemoveIsolated::DemosaicLine() : 処理時間", count);
  const bool whole = pipelineJobs > 0;
  RavERemoveIsolatedLinePlain(out, lines, whole ? 0 : RavEDemosaicPartBound(part, count, parts),
                              whole ? count : RavEDemosaicPartBound(part + 1, count, parts));
  return 0;
}

int16_t RavEISDevelopRemoveIsolated::DemosaicLine_SSE2(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                       int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopRemoveIsolated::DemosaicLine_SSE2() : 処理時間", count);
  const bool whole = pipelineJobs > 0;
  RavERemoveIsolatedLineSSE2(out, lines, whole ? 0 : RavEDemosaicPartBound(part, count, parts),
                             whole ? count : RavEDemosaicPartBound(part + 1, count, parts));
  return 0;
}
