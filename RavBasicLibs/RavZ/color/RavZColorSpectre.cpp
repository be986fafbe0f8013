// Sampled spectra and spectral synthesis.
#include "RavZ/color/RavZColorSpectre.h"

#include <cmath>
#include <new>
#include <vector>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZColorMath.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZVector2.h"

namespace {

// Number of steps from start to end, or -1 when the step is not positive and
// finite or the count is out of range.
int64_t StepCount(double start, double end, double step) {
  // The negated comparison also turns away a NaN step.
  if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(start) || !std::isfinite(end)) return -1;
  // Subtracting 1e-10 before rounding up keeps a quotient that floating-point error lifted just
  // above a whole number from gaining a step: 380 to 780 by 5 gives 80 steps, hence 81 nodes. An
  // equal start and end give 0 steps, one node.
  double q = std::ceil((end - start) / step - 1e-10);
  if (!(q >= 0.0) || q >= RavZColorSpectreBase::kMaxSamples) return -1;
  return static_cast<int64_t>(q);
}

}  // namespace

// Starts as a valid spectrum with one zero node at 380 between guards at 375 and 385, so the
// evaluators need no special case for a fresh object.
RavZColorSpectreBase::RavZColorSpectreBase() { SetSampling(380, 380, 5, nullptr); }

RavZColorSpectreBase::~RavZColorSpectreBase() = default;

RavZColorSpectreBase::RavZColorSpectreBase(const RavZColorSpectreBase& other)
    : RavZObjContents(other),
      RavZColorSpectreBasicFunctions(),
      RavZColorSpectreTypeDefine(),
      m_lowerGuard(other.m_lowerGuard),
      m_upperGuard(other.m_upperGuard),
      m_step(other.m_step),
      m_samples(other.m_samples),
      m_name(other.m_name) {}

// Copies the spectrum's own fields; the RavZObjContents part of the target stays as it is.
RavZColorSpectreBase& RavZColorSpectreBase::operator=(const RavZColorSpectreBase& other) {
  if (this != &other) {
    m_lowerGuard = other.m_lowerGuard;
    m_upperGuard = other.m_upperGuard;
    m_step = other.m_step;
    m_samples = other.m_samples;
    m_name = other.m_name;
  }
  return *this;
}

// Values, when given, must hold one entry per node from start to end; null gives a zero spectrum.
// The new samples are built in a local vector and the fields are set last, so an early return
// changes nothing.
int16_t RavZColorSpectreBase::SetSampling(double start, double end, double step, const double* values) {
  if (!(step > 0.0) || !std::isfinite(step)) return -1;
  double lower = start - step;
  double upper = end + step;
  // The count spans guard to guard, two steps more than start to end. For 380 to 780 by 5 the
  // guards are 375 and 785 and n is 82: samples 0 and 82 stay 0, and samples 1 to 81 take values 0
  // to 80.
  double q = std::ceil((upper - lower) / step - 1e-10);
  if (!(q >= 0.0) || q >= kMaxSamples) return -1;
  int32_t n = static_cast<int32_t>(q);
  RavZVectorN samples;
  int16_t st = samples.Resize(n + 1);
  if (st != 0) return st;
  for (int32_t i = 0; i <= n; ++i) samples[i] = 0.0;
  if (values && n > 1)
    for (int32_t i = 1; i <= n - 1; ++i) samples[i] = values[i - 1];
  m_step = step;
  m_lowerGuard = lower;
  m_upperGuard = upper;
  m_samples = samples;
  return 0;
}

int16_t RavZColorSpectreBase::SetSamples(double start, double end, double step, const RavZVectorN& values) {
  int64_t n = StepCount(start, end, step);
  // SetSampling reads through a bare pointer, so the length is checked here; surplus entries are
  // ignored.
  if (n < 0 || values.GetCount() < n + 1) return -1;
  return SetSampling(start, end, step, values.GetData());
}

// Interpolates linearly between the two nodes around lambda and gives 0 at or beyond the guards.
// With nodes from 380 by 5, lambda 382 lies 2 past node 1, so the result is (3 * s1 + 2 * s2) / 5.
double RavZColorSpectreBase::GetValue(double lambda) const {
  if (!(lambda > m_lowerGuard && lambda < m_upperGuard)) return 0.0;
  int32_t count = m_samples.GetCount();
  if (count <= 0) return 0.0;
  int32_t i = RavZFloorToInt((lambda - m_lowerGuard) / m_step);
  if (i < 0) i = 0;
  // An index that rounding pushes past the end reads sample 0, which is a guard and therefore 0.
  double si = i < count ? m_samples[i] : m_samples[0];
  double li = i * m_step + m_lowerGuard;
  if (RavZEqualRel(lambda, li, -1)) return si;
  double sn = i + 1 < count ? m_samples[i + 1] : m_samples[0];
  double d = lambda - li;
  return ((m_step - d) * si + d * sn) / m_step;
}

// The result is the mean over the nodes of matching function times value, not an integral over
// wavelength. RavZColorSpectreSynthesize multiplies by the node count to cancel this division, so
// the two must change together.
RavZVector3* RavZColorSpectreBase::GetXYZ(RavZVector3* out) const {
  double start = m_lowerGuard + m_step;
  double end = m_upperGuard - m_step;
  int64_t steps = StepCount(start, end, m_step);
  *out = RavZVector3(0, 0, 0);
  if (steps < 0) return out;
  int64_t n = steps + 1;
  double sx = 0, sy = 0, sz = 0, lambda = start;
  for (int64_t i = 0; i < n; ++i, lambda += m_step) {
    RavZVector3 c;
    RavZColorCIE::GetColorMatching(&c, lambda);
    double v = GetValue(lambda);
    sx += c.x * v;
    sy += c.y * v;
    sz += c.z * v;
  }
  *out = RavZVector3(sx / n, sy / n, sz / n);
  return out;
}

// All values are computed before SetSampling replaces the samples, so f may read this same
// spectrum, as when a sum is stored into one of its operands.
template <class F>
int16_t RavZColorSpectreBase::SetFromFunction(double start, double end, double step, F f) {
  int64_t n = StepCount(start, end, step);
  if (n < 0) return -1;
  std::vector<double> values;
  try {
    values.resize(static_cast<size_t>(n) + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  double lambda = start;
  for (int64_t i = 0; i <= n; ++i, lambda += step) values[static_cast<size_t>(i)] = f(lambda);
  return SetSampling(start, end, step, values.data());
}

int16_t RavZColorSpectreBase::SetSum(const RavZColorSpectreBase* a, const RavZColorSpectreBase* b) {
  if (!a || !b) return -1;
  // The result covers both ranges at the finer step. An operand contributes 0 beyond its guards
  // and a linear ramp in the step before them: at 395, a spectrum starting at 400 with step 10
  // counts half its first value.
  double start = std::fmin(a->m_lowerGuard + a->m_step, b->m_lowerGuard + b->m_step);
  double end = std::fmax(a->m_upperGuard - a->m_step, b->m_upperGuard - b->m_step);
  double step = std::fmin(a->m_step, b->m_step);
  return SetFromFunction(start, end, step, [&](double l) { return a->GetValue(l) + b->GetValue(l); });
}

int16_t RavZColorSpectreBase::SetProduct(const RavZColorSpectreBase* a, const RavZColorSpectreBase* b) {
  if (!a || !b) return -1;
  // The range is the union here too, although the product is 0 where one operand has ended; those
  // zero nodes still count in the divisor of GetXYZ.
  double start = std::fmin(a->m_lowerGuard + a->m_step, b->m_lowerGuard + b->m_step);
  double end = std::fmax(a->m_upperGuard - a->m_step, b->m_upperGuard - b->m_step);
  double step = std::fmin(a->m_step, b->m_step);
  return SetFromFunction(start, end, step, [&](double l) { return a->GetValue(l) * b->GetValue(l); });
}

int16_t RavZColorSpectreBase::SetScaled(const RavZColorSpectreBase* a, double number) {
  if (!a) return -1;
  return SetFromFunction(a->m_lowerGuard + a->m_step, a->m_upperGuard - a->m_step, a->m_step,
                         [&](double l) { return number * a->GetValue(l); });
}

RavZColorSpectreObject RavZColorSpectreBase::operator+(const RavZColorSpectreBase& b) const {
  RavZColorSpectreObject r;
  // The status is dropped; if the sum cannot be built, r keeps its default zero spectrum. The two
  // operators below behave alike.
  r.SetSum(this, &b);
  return r;
}

RavZColorSpectreLight RavZColorSpectreBase::operator*(const RavZColorSpectreBase& b) const {
  RavZColorSpectreLight r;
  r.SetProduct(this, &b);
  return r;
}

RavZColorSpectreObject RavZColorSpectreBase::operator*(double number) const {
  RavZColorSpectreObject r;
  r.SetScaled(this, number);
  return r;
}

int16_t RavZColorSpectreBase::SetIlluminant(int32_t type, double start, double end, double step) {
  RavZString name;
  // This call is made for the name alone, and an empty name marks an unknown type. The name is
  // stored after the samples succeed, so a failure keeps the old one.
  RavZColorCIE::GetIlluminantPower(0.0, type, &name);
  if (name.IsEmpty()) return -1;
  int16_t st = SetFromFunction(start, end, step,
                               [&](double l) { return RavZColorCIE::GetIlluminantPower(l, type, nullptr); });
  if (st == 0) m_name = name;
  return st;
}

int16_t RavZColorSpectreBase::SetChartPatch(int32_t patch, double start, double end, double step) {
  // The patch number selects one of 24 columns, so it is checked before any lookup.
  if (patch < 0 || patch > 23) return -1;
  RavZString name;
  RavZColorCIE::GetChartReflectance(0.0, patch, &name);
  int16_t st = SetFromFunction(start, end, step,
                               [&](double l) { return RavZColorCIE::GetChartReflectance(l, patch, nullptr); });
  if (st == 0) m_name = name;
  return st;
}

// Fills the inner nodes with a bell of height 1 at the centre and leaves both guards at 0. With
// centre 500, width 25 and no reciprocal, the node at 525 gets exp(-0.5), about 0.607.
int16_t RavZColorSpectreBase::SetGaussian(double centre, double width, bool reciprocal, double start, double end,
                                          double step) {
  int16_t st = SetSampling(start, end, step, nullptr);
  if (st != 0) return st;
  int32_t n = m_samples.GetCount() - 1;
  for (int32_t i = 1; i <= n - 1; ++i) {
    double lambda = i * m_step + m_lowerGuard;
    // In reciprocal mode the distance is taken in 1 / lambda, so bands of equal width spread wider
    // in wavelength towards the long end.
    double m = reciprocal ? (1.0 / lambda - 1.0 / centre) * 333900.0 : lambda - centre;
    m_samples[i] = std::pow(2.718281828459045, -(m * m) / (2.0 * width * width));
  }
  return 0;
}

void RavZColorSpectreBase::SetName(const char* text) {
  if (text)
    m_name = text;
  else
    m_name.Empty();
}

// Turns temperature and tint into a chromaticity, then into XYZ, and synthesizes a spectrum with
// those tristimulus values.
int16_t RavZColorSpectreBase::SetDaylight(double kelvin, double tint, double start, double end, double step) {
  RavZVector2 xy;
  // The exact comparison is intended: -10.0 is a marker, not a measured tint.
  int16_t st = tint == -10.0 ? RavZColorCIE::DaylightLocusXY(&xy, kelvin)
                             : RavZColorCIE::TempTintToXY(&xy, kelvin, tint);
  if (st != 0) return st;
  RavZVector3 t;
  st = RavZColorCIE::XYToXYZ(&t, RavZVector3(xy.x, xy.y, 2115.35460460248));
  if (st != 0) return st;
  // Synthesis writes into a copy, so a failure leaves this spectrum untouched.
  RavZColorSpectreBase work(*this);
  st = RavZColorSpectreSynthesize(&work, t, true, nullptr, start, end, step);
  if (st != 0) return st;
  // On the locus the marker is replaced by the tint computed from xy, so the name shows a real
  // value; the temperature found along with it is discarded and the requested one is printed.
  if (tint == -10.0) {
    double k = 0;
    RavZColorCIE::XYToTemp(&k, xy, &tint);
  }
  *this = work;
  // Must follow the assignment from work, which carries the old name.
  m_name.Format("Daylight - %8.3fK(DBB=%8.6f)", kelvin, tint);
  return 0;
}

int16_t RavZColorSpectreMakeGaussianBands(RavZColorSpectreBase* spectra, int32_t count, double a, double b,
                                          bool reciprocal, double start, double end, double step) {
  // One band is refused because the spacing divides by count - 1.
  if (!spectra || count <= 1) return -1;
  double l = (b - a) / (count - 1);
  double sigma = l / 2.0;
  for (int32_t i = 0; i < count; ++i) {
    // Reciprocal centres are evenly spaced in 1 / lambda. For 8 bands from 430 to 780 the second
    // centre is about 459.5, where even wavelength spacing would give 480; sigma is 25 in both
    // modes, half the mean spacing.
    double centre = reciprocal ? 1.0 / (1.0 / a - i * (1.0 / a - 1.0 / b) / (count - 1)) : a + i * l;
    int16_t st = spectra[i].SetGaussian(centre, sigma, reciprocal, start, end, step);
    if (st != 0) return st;
  }
  return 0;
}

// Finds the mixture of 12 basis spectra (four daylight illuminants and eight Gaussian bands) whose
// XYZ is t. Target and response may each be null.
int16_t RavZColorSpectreSynthesize(RavZColorSpectreBase* target, const RavZVector3& t, bool weighted,
                                   RavZMatrixN* response, double start, double end, double step) {
  if (!(step > 0.0) || !std::isfinite(step)) return -1;
  double q = std::ceil((end - start) / step - 1e-10);
  if (!(q >= 0.0) || q >= RavZColorSpectreBase::kMaxSamples) return -1;
  int32_t n = static_cast<int32_t>(q) + 1;

  // The bands have their own fixed grid; GetValue below interpolates them onto the requested one
  // and gives 0 outside 375 to 785.
  RavZColorSpectreObject bands[8];
  int16_t st = RavZColorSpectreMakeGaussianBands(bands, 8, 430, 780, true, 380, 780, 5);
  if (st != 0) return st;

  RavZMatrixN C, B;
  if (C.Resize(n, 3) != 0 || B.Resize(12, n) != 0) return -1;
  static const int32_t kTypes[4] = {3, 4, 5, 6};
  double lambda = start;
  for (int32_t k = 0; k < n; ++k, lambda += step) {
    RavZVector3 c;
    RavZColorCIE::GetColorMatching(&c, lambda);
    C[k][0] = c.x;
    C[k][1] = c.y;
    C[k][2] = c.z;
    for (int j = 0; j < 4; ++j) B[j][k] = RavZColorCIE::GetIlluminantPower(lambda, kTypes[j], nullptr);
    for (int j = 0; j < 8; ++j) B[4 + j][k] = bands[j].GetValue(lambda);
  }
  RavZMatrixN P;
  C.Multiply(&P, B);  // B·C: row j is basis j's XYZ
  double w[12];
  for (double& v : w) v = 1.0;
  RavZMatrixN O = P;
  if (weighted) {
    RavZVector2 xyT;
    RavZColorCIE::XYZToXY(&xyT, t);
    for (int j = 0; j < 12; ++j) {
      RavZVector2 xyJ;
      RavZColorCIE::XYZToXY(&xyJ, RavZVector3(P[j][0], P[j][1], P[j][2]));
      double d = std::hypot(xyJ.x - xyT.x, xyJ.y - xyT.y);
      // Bases near the target chromaticity weigh more: a distance of 0.02 gives weight 50, a
      // distance of 0.2 gives 5. The cap avoids division by zero when a basis matches the target.
      w[j] = std::fabs(d) <= 1e-10 ? 1e10 : 1.0 / d;
      for (int c = 0; c < 3; ++c) O[j][c] *= w[j];
    }
  }
  RavZMatrixN V;
  // V times O is the identity, so V gives the mixing amounts for each of X, Y and Z.
  st = O.LeftPseudoInverse(&V);
  if (st != 0) return st;
  // V was solved for the weighted rows; multiplying its columns by the same weights makes it apply
  // to the unweighted basis spectra in B.
  if (weighted)
    for (int i = 0; i < V.GetRowCount(); ++i)
      for (int j = 0; j < 12; ++j) V[i][j] *= w[j];
  RavZMatrixN F;
  B.Multiply(&F, V);  // V·B
  // The response goes out without the factor n applied below. With weighting it depends on the
  // chromaticity of t; without, it does not depend on t.
  if (response) *response = F;
  if (target) {
    RavZVectorN tv;
    if (tv.Resize(3) != 0) return -1;
    tv[0] = t.x;
    tv[1] = t.y;
    tv[2] = t.z;
    RavZVectorN s;
    F.ApplyToRow(&s, tv);
    // The sum of these samples against the matching functions is t; the factor n makes the mean
    // taken by GetXYZ equal t instead.
    for (int32_t k = 0; k < s.GetCount(); ++k) s[k] *= n;
    return target->SetSamples(start, end, step, s);
  }
  return 0;
}
