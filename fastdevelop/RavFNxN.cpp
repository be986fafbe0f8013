/*
 * Filters lines with an integer kernel by carrying running sums from pixel to pixel. Open copies
 * and clamps the parameters and PrepareKernel turns the weights into column differences; GetLine
 * then picks a FilterLine variant, which sums the whole kernel once, lets Update shift the sums by
 * one column per pixel and has Divide scale them. The line pass only reads what Open prepared, so
 * a changed kernel takes effect only after PrepareKernel has run again.
 */
#include "fastdevelop/RavFNxN.h"

#include <algorithm>
#include <cstring>

void RavFDevelopInitShared();

namespace {

inline int32_t NxnClampN(int32_t n, int32_t largest) { return n < 3 ? 3 : std::min(n, largest); }

}  // namespace

// maxN is brought into 3..63 before it limits n, so n = 25 with maxN = 21 gives 21 and anything
// below 3 gives 3. GetKernelRect thus reports the same N that Open uses.
int32_t RavFNxN::ClampedN(const _RavFNxNParam& p) { return NxnClampN(p.n, std::clamp(p.maxN, 3, 63)); }

int16_t RavFNxN::Init(int32_t* info) {
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(_RavFNxNParam));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFNxN::GetDefaultParam(void* param) {
  if (!param) return 0;
  auto* p = static_cast<_RavFNxNParam*>(param);
  // A cleared block with a single 1 in the middle of a 3 x 3 kernel passes pixels through
  // unchanged. RavFSharp relies on this when it has nothing to do.
  std::memset(p, 0, sizeof *p);
  p->n = 3;
  p->kernel[1][1] = 1;
  p->divisor = 1;
  p->offset = 0;
  p->maxN = 21;
  p->multiplier = 1;
  p->fourthChannelRule = 0;
  return 0;
}

int16_t RavFNxN::End() {
  Close();
  return 0;
}

void RavFNxN::GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO*, const void* param) {
  if (!result) return;
  int32_t n;
  if (param) {
    n = ClampedN(*static_cast<const _RavFNxNParam*>(param));
  } else {
    n = 3;
  }
  // The rectangle is n wide and n high: n = 5 gives -2 to 3, while n = 4 gives -2 to 2, so an even
  // kernel reaches one pixel further on the negative side.
  result->Set(-(n / 2), -(n / 2), n - n / 2, n - n / 2);
}

int16_t RavFNxN::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) {
  if (!in) return -1;
  if (const int16_t st = CheckPixelFormat(in->pixelFormat); st != 0) return st;
  // The block is copied, so the caller may drop it after Open. The default call is qualified
  // because RavFSharp overrides GetDefaultParam for a different structure, which a virtual call
  // would write into m_param.
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    RavFNxN::GetDefaultParam(&m_param);
  m_info = *in;
  if (out) *out = *in;
  m_param.maxN = std::clamp(m_param.maxN, 3, 63);
  // From here N is at most 63, the row capacity of m_diff and of the row table in FilterLine.
  m_param.n = NxnClampN(m_param.n, m_param.maxN);
  // A divisor below 1 has no meaning for the filter.
  if (m_param.divisor < 1) return -1;
  PrepareKernel();
  return AllocLines(in, source, m_param.n);
}

void RavFNxN::PrepareKernel() {
  const int32_t n = m_param.n;
  // A box row 1 1 1 gives the differences -1 0 0 1: the column that leaves is subtracted, the one
  // that enters is added and the rest cancel. They are 64-bit because two 32-bit weights can lie
  // further apart than 32 bits can hold.
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c <= n; ++c) {
      const int64_t left = c > 0 ? m_param.kernel[r][c - 1] : 0;
      const int64_t here = c < n ? m_param.kernel[r][c] : 0;
      m_diff[r][c] = left - here;
    }
  m_generalValid = m_splitValid = false;
  m_generalCount = m_plusCount = m_minusCount = m_otherCount = 0;
  // Kernels of size 3 or 4 get no lists; Update scans their few differences directly.
  if (n >= 5) {
    bool full = false;
    for (int32_t r = 0; r < n && !full; ++r)
      for (int32_t c = 0; c <= n; ++c) {
        if (m_diff[r][c] == 0) continue;
        // Exactly 252 entries still fit. One more abandons the list, and Update falls back to
        // scanning m_diff; a 63 x 63 box needs only 126.
        if (m_generalCount == kMaxListEntries) {
          full = true;
          break;
        }
        m_general[m_generalCount++] = {static_cast<int16_t>(c), static_cast<int16_t>(r), m_diff[r][c]};
      }
    if (!full) {
      m_generalValid = true;
      for (int32_t k = 0; k < m_generalCount; ++k) {
        const Entry& e = m_general[k];
        if (e.weight == 1)
          m_plus[m_plusCount++] = e;
        else if (e.weight == -1)
          m_minus[m_minusCount++] = e;
        else
          m_other[m_otherCount++] = e;
      }
      m_splitValid = true;
    } else {
      m_generalCount = 0;
    }
  }
  m_reciprocal.Set(m_param.divisor);
}

// multiplier x sum, divided, offset added, clamped.  Scaled sums that fit
// 32 bits take the cached reciprocal (a result at most one below the exact
// quotient); larger ones divide exactly, truncating.  A product beyond 64
// bits lies beyond any clamp whatever the divisor and offset.
uint16_t RavFNxN::Divide(int64_t sum, bool withOffset) const {
  int64_t v;
  if (__builtin_mul_overflow(int64_t{m_param.multiplier}, sum, &v))
    return ((m_param.multiplier < 0) != (sum < 0)) ? 0 : 65535;
  int64_t q;
  if (v >= INT32_MIN && v <= INT32_MAX)
    q = RavZMulShift32(m_reciprocal.GetReciprocal(), static_cast<int32_t>(v));
  else
    q = v / m_param.divisor;
  // Only the colour channels take the offset; the layout 5 path passes false.
  if (withOffset) q += m_param.offset;
  return static_cast<uint16_t>(std::clamp<int64_t>(q, 0, 65535));
}

// Moves the sums one pixel to the right; base is the first column of the window being left. Only
// three-channel lines use the split lists, while four-channel lines take the general list.
template <int Stride, bool Luma, bool Clamp>
void RavFNxN::Update(const uint16_t* const* rows, int32_t base, int64_t* sums) const {
  const int32_t last = m_info.width - 1;
  auto at = [&](int32_t r, int32_t c) -> const uint16_t* {
    // Columns outside the line repeat the edge pixel, just as in the first sum of FilterLine. If
    // the two disagreed, the error would stay in the running sums for the rest of the line.
    const int32_t x = Clamp ? std::clamp(base + c, 0, last) : base + c;
    return rows[r] + static_cast<size_t>(x) * Stride;
  };
  auto add = [&](const uint16_t* p, int64_t wt) {
    if constexpr (Luma) {
      sums[3] += wt * p[3];
    } else {
      sums[0] += wt * p[0];
      sums[1] += wt * p[1];
      sums[2] += wt * p[2];
    }
  };
  if (Stride == 3 && !Luma && m_splitValid) {
    for (int32_t k = 0; k < m_plusCount; ++k) {
      const uint16_t* p = at(m_plus[k].row, m_plus[k].column);
      sums[0] += p[0];
      sums[1] += p[1];
      sums[2] += p[2];
    }
    for (int32_t k = 0; k < m_minusCount; ++k) {
      const uint16_t* p = at(m_minus[k].row, m_minus[k].column);
      sums[0] -= p[0];
      sums[1] -= p[1];
      sums[2] -= p[2];
    }
    for (int32_t k = 0; k < m_otherCount; ++k) add(at(m_other[k].row, m_other[k].column), m_other[k].weight);
  } else if (m_generalValid) {
    for (int32_t k = 0; k < m_generalCount; ++k) add(at(m_general[k].row, m_general[k].column), m_general[k].weight);
  } else {
    const int32_t n = m_param.n;
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c <= n; ++c)
        if (m_diff[r][c] != 0) add(at(r, c), m_diff[r][c]);
  }
}

template <int Stride, bool Luma>
void RavFNxN::FilterLine(unsigned char** lines, uint16_t* out) const {
  const int32_t n = m_param.n, half = n / 2, w = m_info.width;
  const uint16_t* rows[63] = {};
  for (int32_t r = 0; r < n; ++r) rows[r] = reinterpret_cast<const uint16_t*>(lines[r]);
  const uint16_t* centre = rows[half];
  // 63 x 63 weights of magnitude 2^31 times 65535 stay below 2^59, so the sums fit, and integer
  // steps leave no drift along the line.
  int64_t sums[4] = {0, 0, 0, 0};
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      const int64_t k = m_param.kernel[r][c];
      if (k == 0) continue;
      const uint16_t* p = rows[r] + static_cast<size_t>(std::clamp(c - half, 0, w - 1)) * Stride;
      if constexpr (Luma) {
        sums[3] += k * p[3];
      } else {
        sums[0] += k * p[0];
        sums[1] += k * p[1];
        sums[2] += k * p[2];
      }
    }
  for (int32_t x = 0; x < w; ++x) {
    if (x > 0) {
      // Columns x - 1 - half .. x - 1 - half + n enter the update.
      const int32_t base = x - 1 - half;
      // The update reads n + 1 columns, so both ends must lie inside the line to skip clamping.
      // With n = 3 and w = 100 that holds for x = 2 to 98; x = 1 and x = 99 take the clamped
      // version.
      if (base >= 0 && base + n <= w - 1)
        Update<Stride, Luma, false>(rows, base, sums);
      else
        Update<Stride, Luma, true>(rows, base, sums);
    }
    const uint16_t* c = centre + static_cast<size_t>(x) * Stride;
    uint16_t* o = out + static_cast<size_t>(x) * Stride;
    if constexpr (Luma) {
      o[0] = c[0];
      o[1] = c[1];
      o[2] = c[2];
      const uint16_t v = Divide(sums[3], false);
      switch (m_param.fourthChannelRule) {
        case 0:
          o[3] = v;
          break;
        case 1:
          o[3] = std::min(v, c[3]);
          break;
        case 2:
          o[3] = std::max(v, c[3]);
          break;
        default:
          o[3] = c[3];
          break;
      }
    } else {
      o[0] = Divide(sums[0], true);
      o[1] = Divide(sums[1], true);
      o[2] = Divide(sums[2], true);
      if constexpr (Stride == 4) o[3] = c[3];
    }
  }
}

int16_t RavFNxN::GetLine(void* context, void* line) {
  unsigned char* lines[kMaxLines];
  if (const int16_t st = GetSourceLines(context, lines); st != 0) return st;
  auto* out = static_cast<uint16_t*>(line);
  // Tested first because 48-bit lines have no fourth channel, so layout 5 matters only for
  // four-channel lines.
  if (m_info.pixelFormat == 48)
    FilterLine<3, false>(lines, out);
  else if (m_info.channelLayout == 5)
    FilterLine<4, true>(lines, out);
  else
    FilterLine<4, false>(lines, out);
  return 0;
}
