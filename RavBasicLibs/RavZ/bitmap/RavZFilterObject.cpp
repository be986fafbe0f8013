/*
 * Turns real-valued weights into integer taps with a fixed sum, and builds Gaussian, inverse,
 * outer-product and convolution kernels on top of that. The builders compute their weights in
 * double and hand them to SetWeights, which settles the centre, quantizes into a temporary vector
 * and stores the result through SetTaps. Because storing comes last, a failed quantization leaves
 * the target kernel as it was. SetTaps recomputes the sum whenever it stores taps, so taps, sum
 * and centre stay in step.
 */
#include "RavZ/bitmap/RavZFilterObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "RavZ/color/RavZMatrixN.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Caps Gaussian and inverse kernels. Two-dimensional kernels may hold 1024 times as many taps,
// 67107840, which still fits an int32_t.
constexpr int32_t kMaxTaps = 65535;

// Rounds halves upward, so 2.5 gives 3 and -2.5 gives -2. The clamps come before the cast because
// converting an out-of-range double is undefined; the negated comparison also sends NaN to
// INT32_MIN.
int32_t RoundTap(double v) {
  const double r = std::floor(0.5 + v);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

}  // namespace

// Walks outward one pair of taps at a time, with sum starting at 1 for the centre weight. With
// sigma 1, base 2.71828, threshold 0.01 and no half offset, the weights 0.607 and 0.135 pass, but
// 0.011 is below 0.01 * 2.48 at e = 3, so that pair is dropped and the count is 5.
int32_t RavZFilterGaussianTapCount(double sigma, double threshold, double base, bool halfOffset) {
  // The comparisons are negated so that a NaN argument is refused as well.
  if (!(threshold > 0) || !(base > 1) || !std::isfinite(base) || !std::isfinite(sigma) ||
      !(sigma > 0)) {
    return 0;
  }
  double sum = 1;
  for (int32_t e = 1; 2 * e - 1 <= kMaxTaps; ++e) {
    const double x = halfOffset ? e - 0.5 : e;
    const double h = std::pow(base, -x * x / (2 * sigma * sigma));
    if (h < threshold * sum) return 2 * e - 1;
    sum += 2 * h;
  }
  return 0;
}

// Bisects sigma between 0.1 and 100, which works because the tap count never falls as sigma grows.
// A whole range of sigmas shares one count; moving lo on nm <= n drives the search to the upper
// end of that range.
double RavZFilterGaussianSigma(int32_t n, double threshold, double base, bool halfOffset) {
  if (n <= 2 || (n & 1) == 0) return -1;
  double lo = 0.1, hi = 100;
  int32_t nLo = RavZFilterGaussianTapCount(lo, threshold, base, halfOffset);
  int32_t nHi = RavZFilterGaussianTapCount(hi, threshold, base, halfOffset);
  if (nLo == 0 || nHi == 0 || n < nLo || n > nHi) return -1;
  for (int i = 0; i < 32 && !RavZEqualRel(lo, hi, 1e-10); ++i) {
    const double m = (lo + hi) / 2;
    const int32_t nm = RavZFilterGaussianTapCount(m, threshold, base, halfOffset);
    if (nm <= n) {
      lo = m;
      nLo = nm;
    } else {
      hi = m;
      nHi = nm;
    }
  }
  // If lo yields n it is the answer, just below the step to the next count. Both ends yield n only
  // when hi never moved from 100, and then the midpoint is taken. If neither yields n, the search
  // found no sigma for that count.
  if (n == nLo) return n == nHi ? (lo + hi) / 2 : lo;
  return n == nHi ? hi : -1;
}

// Searches for a scale whose rounded taps sum as near to total as possible, then lets the centre
// absorb the remainder. Weights 1, 1, 1 with total 32768 start at scale 10922.67 and round to
// 10923 each, a sum of 32769; no scale comes closer, so the centre drops to 10922.
bool RavZFilterQuantizeWeights(int32_t* out, const double* w, int32_t count, int32_t centre,
                               int32_t total) {
  if (!out || !w || count < 1 || centre < 0 || centre >= count) return false;
  double s = 0;
  for (int32_t k = 0; k < count; ++k) s += w[k];
  if (s == 0 || !std::isfinite(s)) return false;
  double d = total / s;
  // The search stays within 20 percent of the exact scale.
  double upper = 1.2 * d, lower = 0.8 * d;
  double best = d, bestError = INFINITY;
  for (int it = 0; it < 32; ++it) {
    int64_t n = 0;
    for (int32_t k = 0; k < count; ++k) n += RoundTap(d * w[k]);
    const double e = std::fabs(static_cast<double>(n - total));
    // The best scale is remembered separately because the rounded sum moves in steps: the last
    // scale tried need not be the closest, and an exact match may not exist.
    if (e < bestError) {
      bestError = e;
      best = d;
    }
    if (e == 0) break;
    if (n <= total) {
      if (d > lower) {
        lower = d;
        d = (upper + d) / 2;
      }
    } else if (d < upper) {
      upper = d;
      d = (lower + d) / 2;
    }
  }
  int64_t sum = 0;
  for (int32_t k = 0; k < count; ++k) {
    out[k] = RoundTap(best * w[k]);
    sum += out[k];
  }
  // The correction is formed in 64 bits, so a centre tap that no longer fits is refused instead of
  // wrapping. By then out has already been written.
  const int64_t centreTap = out[centre] + (total - sum);
  if (centreTap < INT32_MIN || centreTap > INT32_MAX) return false;
  out[centre] = static_cast<int32_t>(centreTap);
  return true;
}

// Quantizes to 32768 first, then measures the absolute sum, which exceeds the plain sum once taps
// are negative. An absolute sum of 50000 gives k = 1, so the weights are quantized again to 16384
// and the absolute sum falls to about 25000. This bounds what a filter can accumulate; above 32768
// * 128 the kernel is refused.
int16_t RavZFilterQuantizeKernel(int32_t* out, const double* weights, int32_t count, int32_t centre) {
  if (!RavZFilterQuantizeWeights(out, weights, count, centre, 32768)) return -1;
  int64_t a = 0;
  for (int32_t k = 0; k < count; ++k) a += std::llabs(out[k]);
  if (a <= 32768) return 0;
  int k = 1;
  while (k <= 7 && (int64_t{32768} << k) < a) ++k;
  if (k > 7) return -1;
  return RavZFilterQuantizeWeights(out, weights, count, centre, 32768 >> k) ? 0 : -1;
}

// The centre is checked before the count, so emptying the kernel with count 0 needs a negative
// centre. Null taps with a positive count give that many zero taps and a sum of 0, which IsUsable
// rejects.
int16_t RavZFilterObject1D::SetTaps(const int32_t* taps, int32_t count, int32_t centre) {
  if (centre >= count) return -1;
  if (count <= 0) {
    m_taps.Free();
    m_sum = 0;
    m_centre = 0;
    return 0;
  }
  if (!m_taps.AllocWithRetry(count, true, -1)) return -1;
  // A negative centre asks for the middle: 2 for 5 taps, and also 2 for 4.
  m_centre = centre < 0 ? count / 2 : centre;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    m_taps[i] = taps ? taps[i] : 0;
    sum += m_taps[i];
  }
  m_sum = static_cast<int32_t>(sum);
  return 0;
}

int16_t RavZFilterObject1D::SetWeights(const double* weights, int32_t count, int32_t centre) {
  if (!weights || count < 1) return SetTaps(nullptr, count, centre);
  if (centre >= count) return -1;
  // The default centre has to be resolved here, since the quantizer refuses a negative one and
  // needs to know which tap takes the remainder.
  if (centre < 0) centre = count / 2;
  std::vector<int32_t> taps(static_cast<size_t>(count));
  if (RavZFilterQuantizeKernel(taps.data(), weights, count, centre) != 0) return -1;
  return SetTaps(taps.data(), count, centre);
}

bool RavZBufferAlignedAssign4(RavZBufferINT32S* dst, const RavZBufferINT32S& src) {
  if (!dst) return false;
  if (dst == &src) return true;
  const int32_t n = src.GetValidCount();
  if (n <= 0) {
    if (dst->GetData()) dst->Free();
    return true;
  }
  if (!dst->AllocWithRetry(n, true, -1)) return false;
  std::copy_n(src.GetData(), n, dst->GetData());
  return true;
}

void RavZSubtract4d(double* out, const double* a, const double* b) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] - b[i];
}

int16_t RavZFilterObject1D::Assign(const RavZFilterObject1D& other) {
  if (&other == this) return 0;
  if (!RavZBufferAlignedAssign4(&m_taps, other.m_taps)) {
    // Sum and centre are cleared so that they do not go on describing taps that are gone.
    m_sum = 0;
    m_centre = 0;
    return -1;
  }
  m_sum = other.m_sum;
  m_centre = other.m_centre;
  return 0;
}

int32_t RavZFilterObject1D::GetCount() const { return m_taps.GetData() ? m_taps.GetValidCount() : 0; }

// Sum of squared differences between the two kernels, lined up at their centres and each divided
// by its own sum, so lengths and totals may differ. Taps past an end count as 0, as does a whole
// kernel whose sum is 0. For 1, 2, 1 centred at 1 against a single tap: 0.0625 + 0.25 + 0.0625 =
// 0.375.
double RavZFilterObject1D::KernelDistance(const RavZFilterObject1D& o) const {
  const int32_t n1 = GetCount(), n2 = o.GetCount();
  const int32_t from = -std::max(m_centre, o.m_centre);
  const int32_t to = std::max(n1 - m_centre, n2 - o.m_centre);
  double d = 0;
  for (int32_t r = from; r < to; ++r) {
    const int32_t i = r + m_centre, j = r + o.m_centre;
    const double a = (i >= 0 && i < n1 && m_sum) ? static_cast<double>(m_taps[i]) / m_sum : 0;
    const double b = (j >= 0 && j < n2 && o.m_sum) ? static_cast<double>(o.m_taps[j]) / o.m_sum : 0;
    d += (a - b) * (a - b);
  }
  return d;
}

// Either sigma or n may be left out and is derived from the other. Sigma is settled first because
// the tap count needs it; with both missing, the derived -1 and 0 are caught by the range check
// before anything is allocated.
int16_t RavZFilterObject1D::MakeGaussian(RavZFilterObject1D* kernel, double sigma, int32_t n,
                                         double threshold, double base, bool halfOffset) {
  if (!kernel) return -1;
  if (!(sigma > 0)) sigma = RavZFilterGaussianSigma(n, threshold, base, false);
  if (n < 1) n = RavZFilterGaussianTapCount(sigma, threshold, base, halfOffset);
  if (!(sigma > 0) || !std::isfinite(sigma) || n < 1 || n > kMaxTaps) return -1;
  std::vector<double> w(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    double x = i - n / 2;
    // With the half offset the side taps sit at distances 0.5, 1.5 and so on, while the centre
    // stays at 0: five taps use 1.5, 0.5, 0, 0.5, 1.5.
    if (halfOffset && x != 0) x = std::fabs(x) - 0.5;
    w[i] = std::pow(base, -x * x / (2 * sigma * sigma));
  }
  return kernel->SetWeights(w.data(), n, n / 2);
}

namespace {

// Inverse of source with a given extra length: the columns of the full
// convolution matrix hold the source taps shifted by one row each, and the
// inverse taps are the column of its left pseudo-inverse that produces a unit
// impulse at the centre row.
int16_t MakeInverseWithExtra(RavZFilterObject1D* out, const RavZFilterObject1D& source,
                             int32_t extra) {
  const int32_t n = source.GetCount();
  if (n < 3 || (n & 1) == 0 || extra < 0) return -1;
  // The length stays odd because n is odd, so the result has a true middle tap and can itself be
  // inverted. Three taps with extra 1 give m = 5 and a 9 by 5 matrix, with one zero row at the top
  // and one at the bottom.
  const int64_t m64 = int64_t{n} + 2 * int64_t{extra};
  if (m64 > kMaxTaps) return -1;
  const int32_t m = static_cast<int32_t>(m64);
  RavZMatrixN a;
  if (a.Resize(2 * m - 1, m) != 0) return -1;
  const int32_t* taps = source.GetTaps();
  for (int32_t i = 0; i < m; ++i)
    for (int32_t k = 0; k < n; ++k) a[extra + i + k][i] = taps[k];
  RavZMatrixN p;
  const int16_t st = a.LeftPseudoInverse(&p);
  if (st != 0) return st;
  std::vector<double> w(static_cast<size_t>(m));
  // Column m - 1 belongs to the middle of the 2m - 1 rows, row 4 of 9 for m = 5, where the centres
  // of source and inverse meet.
  for (int32_t i = 0; i < m; ++i) w[i] = p[i][m - 1];
  return out->SetWeights(w.data(), m, m / 2);
}

}  // namespace

int16_t RavZFilterObject1D::MakeInverse(RavZFilterObject1D* out, const RavZFilterObject1D& source,
                                        int32_t extra, double tolerance) {
  if (!out) return -1;
  const int32_t n = source.GetCount();
  if (n < 3 || (n & 1) == 0) return -1;
  if (extra >= 0) {
    // Building into a local kernel leaves out untouched on failure, and lets out be the source
    // itself.
    RavZFilterObject1D r;
    const int16_t st = MakeInverseWithExtra(&r, source, extra);
    if (st != 0) return st;
    return out->SetTaps(r.GetTaps(), r.GetCount(), r.GetCentre());
  }
  double best = 1e10;
  bool taken = false;
  RavZFilterObject1D kept;
  // Each candidate is judged by inverting it again without extra taps and measuring how far that
  // lands from the source. A size that cannot be built ends the search, and the best earlier
  // candidate is used.
  for (int32_t e = 0; e <= 2 * n; ++e) {
    RavZFilterObject1D a, b;
    if (MakeInverseWithExtra(&a, source, e) != 0) break;
    if (MakeInverseWithExtra(&b, a, 0) != 0) {
      // A candidate that cannot be inverted back has no error to compare, so it is kept only when
      // there is nothing else.
      if (!taken) {
        if (kept.SetTaps(a.GetTaps(), a.GetCount(), a.GetCentre()) != 0) return -1;
        taken = true;
      }
      break;
    }
    const double err = std::sqrt(source.KernelDistance(b));
    if (err < best) {
      best = err;
      if (kept.SetTaps(a.GetTaps(), a.GetCount(), a.GetCentre()) != 0) return -1;
      taken = true;
    }
    if (err <= tolerance) break;
  }
  if (!taken) return -1;
  return out->SetTaps(kept.GetTaps(), kept.GetCount(), kept.GetCentre());
}

int16_t RavZFilterObject2D::SetTaps(const int32_t* taps, int32_t width, int32_t height, int32_t cx,
                                    int32_t cy) {
  if ((width >= 1 && cx >= width) || (height >= 1 && cy >= height)) return -1;
  if (width < 1 || height < 1) {
    m_taps.Free();
    m_sum = m_cx = m_cy = 0;
    m_width = m_height = 0;
    return 0;
  }
  // The product is formed in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the
  // limit.
  const int64_t count = int64_t{width} * height;
  if (count > kMaxTaps * 1024) return -1;
  if (!m_taps.AllocWithRetry(static_cast<int32_t>(count), true, -1)) return -1;
  m_width = width;
  m_height = height;
  m_cx = cx < 0 ? width / 2 : cx;
  m_cy = cy < 0 ? height / 2 : cy;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    m_taps[i] = taps ? taps[i] : 0;
    sum += m_taps[i];
  }
  m_sum = static_cast<int32_t>(sum);
  return 0;
}

int16_t RavZFilterObject2D::SetWeights(const double* weights, int32_t width, int32_t height,
                                       int32_t cx, int32_t cy) {
  if (!weights || width < 1 || height < 1) return SetTaps(nullptr, width, height, cx, cy);
  if (cx >= width || cy >= height) return -1;
  if (cx < 0) cx = width / 2;
  if (cy < 0) cy = height / 2;
  const int64_t count = int64_t{width} * height;
  if (count > kMaxTaps * 1024) return -1;
  std::vector<int32_t> taps(static_cast<size_t>(count));
  // The centre is passed as a row-major index, so the rounding remainder lands on the centre tap.
  // A 5 by 3 kernel with default centres gives 2 + 5 * 1 = 7, the middle of its 15 taps.
  if (RavZFilterQuantizeKernel(taps.data(), weights, static_cast<int32_t>(count), cx + width * cy) != 0) {
    return -1;
  }
  return SetTaps(taps.data(), width, height, cx, cy);
}

void RavZFilterObject2D::GetSize(int32_t* width, int32_t* height) const {
  if (width) *width = m_width;
  if (height) *height = m_height;
}

void RavZFilterObject2D::GetCentre(int32_t* cx, int32_t* cy) const {
  if (cx) *cx = m_cx;
  if (cy) *cy = m_cy;
}

int32_t RavZFilterObject2D::GetTap(int32_t column, int32_t row) const {
  if (!m_taps.GetData() || column < 0 || row < 0 || column >= m_width || row >= m_height) return 0;
  return m_taps[row * m_width + column];
}

// Tap (x, y) is v[y] * h[x], computed in double because the product of two taps can exceed 32
// bits. SetWeights then scales the large sum back to the usual total.
int16_t RavZFilterObject2D::MakeOuterProduct(RavZFilterObject2D* out, const RavZFilterObject1D& h,
                                             const RavZFilterObject1D& v) {
  const int32_t nh = h.GetCount(), nv = v.GetCount();
  if (!out || nh < 1 || nv < 1) return -1;
  std::vector<double> w(static_cast<size_t>(nh) * nv);
  for (int32_t y = 0; y < nv; ++y) {
    for (int32_t x = 0; x < nh; ++x) w[static_cast<size_t>(y) * nh + x] = double(v.GetTaps()[y]) * h.GetTaps()[x];
  }
  return out->SetWeights(w.data(), nh, nv, h.GetCentre(), v.GetCentre());
}

// Full convolution: widths 3 and 5 give 7, and centres 1 and 2 give 3. The products are collected
// in a separate array first, so out may be a or b.
int16_t RavZFilterObject2D::MakeConvolution(RavZFilterObject2D* out, const RavZFilterObject2D& a,
                                            const RavZFilterObject2D& b) {
  if (!out || a.m_width < 1 || a.m_height < 1 || b.m_width < 1 || b.m_height < 1) return -1;
  const int32_t w = a.m_width + b.m_width - 1, hgt = a.m_height + b.m_height - 1;
  std::vector<double> r(static_cast<size_t>(w) * hgt, 0.0);
  for (int32_t j = 0; j < a.m_height; ++j)
    for (int32_t i = 0; i < a.m_width; ++i) {
      const double av = a.m_taps[j * a.m_width + i];
      for (int32_t l = 0; l < b.m_height; ++l)
        for (int32_t k = 0; k < b.m_width; ++k)
          r[static_cast<size_t>(j + l) * w + (i + k)] += av * b.m_taps[l * b.m_width + k];
    }
  return out->SetWeights(r.data(), w, hgt, a.m_cx + b.m_cx, a.m_cy + b.m_cy);
}
