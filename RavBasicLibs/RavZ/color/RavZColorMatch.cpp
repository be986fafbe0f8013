/*
 * Converts lines of three 16-bit samples in two stages, linearising on the way in and toning on
 * the way out, with a matrix possible in both. Setters store parameters, refresh derived values
 * and drop the tables through Invalidate; the next line call runs Build, which fills tables from
 * the floating-point reference transforms and turns the matrices into integers. Line functions
 * then work on those tables alone. They hold raw table pointers without taking the lock, so no
 * setter may run on the same object during a line.
 */
#include "RavZ/color/RavZColorMatch.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "RavZ/color/RavZCnvPolyLineHS.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

// Ordered-dither thresholds of a 4 x 4 tile, position 4 x row + column.
constexpr int32_t kDither[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// Process-wide choice for the path with output matrix, highlight compression and output mode 16: 0
// asks the processor, 2 takes the SSE2 kernel, other values the plain one.
int32_t g_kernelChoice = 0;

// x limited to lo..hi; NaN gives lo.
inline double ClampNaN(double x, double lo, double hi) {
  // Written as a negated test because NaN fails every ordered comparison and so ends here.
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}

// Compares at 64 bits before narrowing, so a large matrix result saturates instead of wrapping.
inline int32_t ClampI(int64_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

// Truncating division of an exact 64-bit matrix sum.
inline int64_t MatrixSum(const int32_t* c, int64_t a, int64_t b, int64_t d) {
  // Coefficients are scaled by 1024 and the division is left to the caller: / 1024 gives whole
  // levels, / 64 gives sixteenths of a level.
  return static_cast<int64_t>(c[0]) * a + static_cast<int64_t>(c[1]) * b + static_cast<int64_t>(c[2]) * d;
}

}  // namespace

void RavZColorMatchSetKernelChoice(int32_t choice) { g_kernelChoice = choice; }

RavZColorMatch::RavZColorMatch() { SetDefaults(); }

// Takes over the settings but neither tables nor key, so the copy builds its own.
RavZColorMatch::RavZColorMatch(const RavZColorMatch& other) { CopyParameters(other); }

RavZColorMatch::~RavZColorMatch() {
  FreeTables();
  for (auto& t : m_fine) t.Free();
  m_reduction.Free();
}

// Copies derived values such as the gain matrix and the output exponent along with their sources,
// so nothing is recomputed. It leaves the tables alone: a caller whose object may already have
// some must call Invalidate afterwards, as Assign does. A new setting needs a line here and in
// SetDefaults, and usually in operator== and ComputeKey.
void RavZColorMatch::CopyParameters(const RavZColorMatch& other) {
  m_baseMatrix = other.m_baseMatrix;
  m_gains = other.m_gains;
  m_gainMatrixActive = other.m_gainMatrixActive;
  m_gainMatrix = other.m_gainMatrix;
  m_linearCurvesActive = other.m_linearCurvesActive;
  m_linearCurves = other.m_linearCurves;
  m_extraExponentSet = other.m_extraExponentSet;
  m_extraExponent = other.m_extraExponent;
  m_outputCurvesActive = other.m_outputCurvesActive;
  m_outputCurves = other.m_outputCurves;
  m_fullScale = other.m_fullScale;
  m_gamma = other.m_gamma;
  m_toneCurve.SetPoints(other.m_toneCurve.GetPoints(), other.m_toneCurve.GetCount(), false);
  // Makes sure a source curve without points leaves this one empty too.
  if (!other.m_toneCurve.HasPoints()) m_toneCurve.Clear();
  m_inverseToneCurve.SetPoints(other.m_inverseToneCurve.GetPoints(), other.m_inverseToneCurve.GetCount(), false);
  if (!other.m_inverseToneCurve.HasPoints()) m_inverseToneCurve.Clear();
  m_highlightWeight = other.m_highlightWeight;
  m_highlightCompression = other.m_highlightCompression;
  m_highlightLimit = other.m_highlightLimit;
  m_inputMatrixActive = other.m_inputMatrixActive;
  m_inputMatrix = other.m_inputMatrix;
  m_outputMatrixActive = other.m_outputMatrixActive;
  m_outputMatrix = other.m_outputMatrix;
  m_percent = other.m_percent;
  m_thirdFactor = other.m_thirdFactor;
  m_firstFactor = other.m_firstFactor;
  m_commonFactor = other.m_commonFactor;
  m_toe = other.m_toe;
  m_outputMode = other.m_outputMode;
  m_outputMaximum = other.m_outputMaximum;
  m_outputExponent = other.m_outputExponent;
  m_dither = other.m_dither;
}

void RavZColorMatch::Assign(const RavZColorMatch& other) {
  // Self-assignment would otherwise throw away valid tables.
  if (this == &other) return;
  CopyParameters(other);
  Invalidate();
}

void RavZColorMatch::SetDefaults() {
  m_gamma = 1.0;
  m_baseMatrix.SetIdentity();
  m_gains = RavZVector3(1.0, 1.0, 1.0);
  // Must follow the base matrix and the gains, from which it derives the product.
  // UpdateOutputExponent below likewise needs gamma and the extra exponent set first.
  UpdateGainMatrix();
  m_linearCurves.Clear();
  m_linearCurvesActive = false;
  m_extraExponent = 1.0;
  m_extraExponentSet = false;
  UpdateOutputExponent();
  m_outputCurves.Clear();
  m_outputCurvesActive = false;
  m_fullScale = 255.0;
  // A negative weight switches highlight compression off. The huge limit set below is cut to the
  // last table index when a line is converted.
  m_highlightWeight = -1;
  m_highlightCompression = -1;
  m_highlightLimit = 2147483647;
  m_toneCurve.Clear();
  m_inverseToneCurve.Clear();
  m_inputMatrix.SetIdentity();
  m_inputMatrixActive = false;
  m_outputMatrix.SetIdentity();
  m_outputMatrixActive = false;
  m_percent = 100.0;
  m_toe = true;
  m_thirdFactor = 1.0;
  m_outputMode = 1;
  m_firstFactor = 1.0;
  // Below 1 means no output scaling.
  m_outputMaximum = -1;
  m_commonFactor = 1.0;
  m_dither = false;
  Invalidate();
}

// Compares settings, not tables or derived values, so a built object equals an unbuilt one with
// the same settings. Floating-point scalars match within a relative 1e-10; the integer settings
// must match exactly.
bool RavZColorMatch::operator==(const RavZColorMatch& o) const {
  for (int k = 0; k < 3; ++k) {
    if (!m_baseMatrix.Row(k).NearlyEquals(o.m_baseMatrix.Row(k))) return false;
  }
  if (!m_gains.NearlyEquals(o.m_gains)) return false;
  if (!m_linearCurves.Equals(o.m_linearCurves) || !m_outputCurves.Equals(o.m_outputCurves)) return false;
  if (!RavZEqualRel(m_extraExponent, o.m_extraExponent, 1e-10) || !RavZEqualRel(m_fullScale, o.m_fullScale, 1e-10) ||
      !RavZEqualRel(m_gamma, o.m_gamma, 1e-10)) {
    return false;
  }
  if (m_highlightWeight != o.m_highlightWeight || m_highlightCompression != o.m_highlightCompression ||
      m_highlightLimit != o.m_highlightLimit) {
    return false;
  }
  if (!m_toneCurve.Equals(o.m_toneCurve) || !m_inverseToneCurve.Equals(o.m_inverseToneCurve)) return false;
  if (!m_inputMatrix.NearlyEquals(o.m_inputMatrix) || !m_outputMatrix.NearlyEquals(o.m_outputMatrix)) return false;
  if (!RavZEqualRel(m_percent, o.m_percent, 1e-10) || !RavZEqualRel(m_thirdFactor, o.m_thirdFactor, 1e-10) ||
      !RavZEqualRel(m_firstFactor, o.m_firstFactor, 1e-10) ||
      !RavZEqualRel(m_commonFactor, o.m_commonFactor, 1e-10)) {
    return false;
  }
  return m_toe == o.m_toe && m_outputMode == o.m_outputMode && m_outputMaximum == o.m_outputMaximum &&
         m_dither == o.m_dither;
}

// Scales row j by gain j. ToFixedMatrix takes output k from column k, so row j holds what input
// channel j contributes, and the gain acts on that channel before the base matrix. Gains (2, 1, 1)
// double the contribution of channel 0 to all outputs. An identity product clears the active flag,
// and ApplyGainMatrix then leaves pixels alone.
void RavZColorMatch::UpdateGainMatrix() {
  const double g[3] = {m_gains.x, m_gains.y, m_gains.z};
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) m_gainMatrix.m[j][k] = m_baseMatrix.m[j][k] * g[j];
  }
  m_gainMatrixActive = !m_gainMatrix.IsIdentity();
}

// Gamma 2.2 with an extra exponent of 1 gives 1 / 2.2 = 0.4545. Has to run after a change to
// either value.
void RavZColorMatch::UpdateOutputExponent() { m_outputExponent = m_extraExponent / m_gamma; }

// Keeps the inverse curve in step with the tone curve: LinearizeColor reads the inverse, ToneColor
// the original. If no inverse can be formed, the inverse is left empty rather than stale.
void RavZColorMatch::RebuildInverseTone() {
  if (m_toneCurve.GetCount() < 1) {
    m_inverseToneCurve.Clear();
    return;
  }
  if (m_inverseToneCurve.AssignInverse(m_toneCurve) != 0) m_inverseToneCurve.Clear();
}

int16_t RavZColorMatch::SetToneParams(double gamma, double fullScale, const RavZCurve* toneCurve, double percent,
                                      double thirdFactor, double firstFactor, double commonFactor) {
  m_gamma = gamma;
  m_fullScale = fullScale;
  if (toneCurve && toneCurve->HasPoints()) {
    m_toneCurve.SetPoints(toneCurve->GetPoints(), toneCurve->GetCount(), false);
  } else {
    m_toneCurve.Clear();
  }
  RebuildInverseTone();
  m_percent = percent;
  m_thirdFactor = thirdFactor;
  m_firstFactor = firstFactor;
  m_commonFactor = commonFactor;
  // The output curves keep their own copy of these five scalars, so a change has to be passed on
  // to them.
  m_outputCurves.SetScalars(m_fullScale, m_percent, m_thirdFactor, m_firstFactor, m_commonFactor);
  UpdateOutputExponent();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::SetToneValue(double fullScale) {
  // A value within the tolerance keeps the old full scale and the built tables; the curves are
  // then given the value actually kept.
  if (!RavZEqualRel(m_fullScale, fullScale, 1e-10)) {
    m_fullScale = fullScale;
    Invalidate();
  }
  m_outputCurves.m_fullScale = m_fullScale;
  return 0;
}

int16_t RavZColorMatch::SetToneCurve(const RavZCurve* curve) {
  if (curve && curve->HasPoints()) {
    m_toneCurve.SetPoints(curve->GetPoints(), curve->GetCount(), false);
  } else {
    m_toneCurve.Clear();
  }
  RebuildInverseTone();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::ResetToneCurve() {
  m_toneCurve.Clear();
  m_inverseToneCurve.Clear();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::SetGamma(double gamma) {
  m_gamma = gamma;
  UpdateOutputExponent();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::SetExtraExponent(double e) {
  // The negated test rejects NaN as well as negative values, and nothing has been changed at that
  // point. Values close to 1 are stored as exactly 1 with the flag cleared, so ComputeKey leaves
  // them out.
  if (!(e >= 0)) return -1;
  if (RavZEqualRel(e, 1.0, 1e-10)) {
    m_extraExponent = 1.0;
    m_extraExponentSet = false;
  } else {
    m_extraExponent = e;
    m_extraExponentSet = true;
  }
  UpdateOutputExponent();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::SetMatrixAndGains(const RavZMatrix3* matrix, const double* thirdToSecond,
                                          const double* firstToSecond, const double* secondGain) {
  if (matrix) m_baseMatrix = *matrix;
  // The second gain comes first because the two ratios below are relative to it. Changing it
  // scales the others too, which keeps their proportions: gains (2, 1, 1.5) with a new second gain
  // of 2 become (4, 2, 3), and firstToSecond = 1.5 then sets the first to 3. The present second
  // gain must not be 0.
  if (secondGain) {
    const double f = *secondGain / m_gains.y;
    m_gains.x *= f;
    m_gains.z *= f;
    m_gains.y = *secondGain;
  }
  if (thirdToSecond) m_gains.z = m_gains.y * *thirdToSecond;
  if (firstToSecond) m_gains.x = m_gains.y * *firstToSecond;
  UpdateGainMatrix();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::ResetMatrixAndGains() {
  m_baseMatrix.SetIdentity();
  m_gains = RavZVector3(1.0, 1.0, 1.0);
  UpdateGainMatrix();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::SetLinearCurves(const RavZCurveRGB* curves) {
  if (curves) {
    m_linearCurves = *curves;
  } else {
    m_linearCurves.Clear();
  }
  // Linear curves act on values in 0..1, hence a full scale of 1; the output curves act on
  // 0..m_fullScale. The scalars are set before IsActive is asked.
  m_linearCurves.SetScalars(1.0, 100.0, 1.0, 1.0, 1.0);
  m_linearCurvesActive = m_linearCurves.IsActive();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::ResetLinearCurves() { return SetLinearCurves(nullptr); }

int16_t RavZColorMatch::SetToneCurves(const RavZCurveRGB* curves) {
  if (curves) {
    m_outputCurves = *curves;
  } else {
    m_outputCurves.Clear();
  }
  m_outputCurves.SetScalars(m_fullScale, m_percent, m_thirdFactor, m_firstFactor, m_commonFactor);
  m_outputCurvesActive = m_outputCurves.IsActive();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::ResetToneCurves() { return SetToneCurves(nullptr); }

int16_t RavZColorMatch::SetInputMatrix(const RavZMatrix3* m) {
  if (m) {
    m_inputMatrix = *m;
  } else {
    m_inputMatrix.SetIdentity();
  }
  m_inputMatrixActive = !m_inputMatrix.IsIdentity();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::ResetInputMatrix() { return SetInputMatrix(nullptr); }

int16_t RavZColorMatch::SetOutputMatrix(const RavZMatrix3* m) {
  if (m) {
    m_outputMatrix = *m;
  } else {
    m_outputMatrix.SetIdentity();
  }
  m_outputMatrixActive = !m_outputMatrix.IsIdentity();
  Invalidate();
  return 0;
}

int16_t RavZColorMatch::ResetOutputMatrix() { return SetOutputMatrix(nullptr); }

// A missing matrix is taken as the inverse of the given one: an input of 2 x identity gives an
// output of 0.5 x identity. Both are worked out in locals first, so a singular matrix returns with
// the object unchanged.
int16_t RavZColorMatch::SetMatrices(const RavZMatrix3* input, const RavZMatrix3* output) {
  RavZMatrix3 in;
  RavZMatrix3 out;
  if (input && output) {
    in = *input;
    out = *output;
  } else if (input) {
    in = *input;
    if (input->Inverse(&out) != 0) return RAVZ_ST_SINGULAR;
  } else if (output) {
    out = *output;
    if (output->Inverse(&in) != 0) return RAVZ_ST_SINGULAR;
  } else {
    in.SetIdentity();
    out.SetIdentity();
  }
  SetInputMatrix(&in);
  SetOutputMatrix(&out);
  return 0;
}

int16_t RavZColorMatch::SetOutputMode(int32_t mode, int32_t outputMaximum) {
  if (mode != 1 && mode != 16) return -1;
  const bool changed = mode != m_outputMode;
  m_outputMode = mode;
  // Mode 1 drops the maximum, so ConvertColorOut then scales by 1.
  m_outputMaximum = mode == 1 ? -1 : outputMaximum;
  if (changed) Invalidate();
  return 0;
}

int16_t RavZColorMatch::GetOutputMatrix(RavZMatrix3* out) const {
  if (!out) return -1;
  *out = m_outputMatrix;
  return 0;
}

// ---------------------------------------------------------------------------
// Reference transforms

double RavZColorMatch::Power(double x, double e) const {
  // Both directions take their power from here, so m_toe switches linearising and toning together.
  return m_toe ? RavZGammaSlopeLimitedAuto(x, e, 16) : RavZGammaCached(&x, &e);
}

// Works per channel: normalise by full scale, raise to gamma, apply the inverse tone curve, scale
// back. At full scale 255 with gamma 2, a plain power and a straight curve, 127.5 becomes 0.5,
// then 0.25, then 63.75.
RavZVector3* RavZColorMatch::LinearizeColor(RavZVector3* out, const RavZVector3& in) {
  const double F = m_fullScale;
  const double v[3] = {in.x, in.y, in.z};
  double r[3];
  for (int c = 0; c < 3; ++c) {
    // A quotient of 0 / 0 is NaN and becomes 0 here.
    const double x = ClampNaN(v[c] / F, 0.0, 1.0);
    const double y = Power(x, m_gamma);
    r[c] = ClampNaN(m_inverseToneCurve.EvaluateLinear(y, false) * F, 0.0, F);
  }
  *out = RavZVector3(r[0], r[1], r[2]);
  return out;
}

// Applies the steps in the order tone curve, linear curves, output exponent, output curves. The
// first three work on 0..1; the last sees values scaled to full scale.
RavZVector3* RavZColorMatch::ToneColor(RavZVector3* out, const RavZVector3& in) {
  const double F = m_fullScale;
  const double e = m_outputExponent;
  const double v[3] = {in.x, in.y, in.z};
  double y[3];
  const bool neutral = RavZEqualRel(in.x, in.y, 1e-10) && RavZEqualRel(in.y, in.z, 1e-10);
  if (neutral) {
    // A neutral input is evaluated once and copied, so tiny differences within the tolerance
    // cannot tint it.
    y[0] = y[1] = y[2] = ClampNaN(m_toneCurve.EvaluateLinear(v[0] / F, false), 0.0, 1.0);
  } else {
    for (int c = 0; c < 3; ++c) y[c] = ClampNaN(m_toneCurve.EvaluateLinear(v[c] / F, false), 0.0, 1.0);
  }
  if (m_linearCurvesActive) {
    RavZVector3 t;
    m_linearCurves.Apply(&t, RavZVector3(y[0], y[1], y[2]));
    y[0] = t.x;
    y[1] = t.y;
    y[2] = t.z;
  }
  double q[3];
  // Separate linear curves can pull a neutral colour apart, so equality is tested again before one
  // power is shared by all three channels.
  if (neutral && (!m_linearCurvesActive || (RavZEqualRel(y[0], y[1], 1e-10) && RavZEqualRel(y[1], y[2], 1e-10)))) {
    q[0] = q[1] = q[2] = Power(y[0], e) * F;
  } else {
    for (int c = 0; c < 3; ++c) q[c] = Power(y[c], e) * F;
  }
  // Called even when the curves are inactive, because this call is what writes the result.
  m_outputCurves.Apply(out, RavZVector3(q[0], q[1], q[2]));
  return out;
}

RavZVector3* RavZColorMatch::ConvertColorOut(RavZVector3* out, const RavZVector3& in) {
  // A maximum of 255 at full scale 1020 gives k = 0.25. The factor is applied last, so the curves
  // still see full-scale values.
  const double k = m_outputMaximum >= 1 ? m_outputMaximum / m_fullScale : 1.0;
  RavZVector3 t = m_outputMatrix.MultiplyVector(in);
  ToneColor(out, t);
  *out = *out * k;
  return out;
}

// Output k takes its coefficients from column k, scaled by 1024. The middle one is the rounded sum
// less the other two, so rounding cannot shift greys. Three coefficients of 1/3 would each round
// to 341 and turn grey 1000 into 999; here they become 341, 342, 341, which add up to 1024 and
// keep 1000.
void RavZColorMatch::ToFixedMatrix(int32_t out[9], const RavZMatrix3& m) {
  for (int k = 0; k < 3; ++k) {
    const int32_t a = RavZRound(1024.0 * m.m[0][k]);
    const int32_t c = RavZRound(1024.0 * m.m[2][k]);
    const int32_t sum = RavZRound(1024.0 * (m.m[0][k] + m.m[1][k] + m.m[2][k]));
    out[3 * k] = a;
    out[3 * k + 2] = c;
    out[3 * k + 1] = ClampI(static_cast<int64_t>(sum) - a - c, INT32_MIN, INT32_MAX);
  }
}

// ---------------------------------------------------------------------------
// Tables

int32_t RavZColorMatch::TableLengthFor(double fullScale) {
  // Full scale 255 gives 256 entries and 255.5 gives 257. Subtracting 1e-10 stops rounding noise
  // just above a whole number from adding an entry. The clamp leaves at least one entry, so a last
  // index exists even for full scale 0.
  const int32_t n = RavZCeilSat32(fullScale - 1e-10);
  return ClampI(n, 0, 65535) + 1;
}

// Leaves out m_fine and m_reduction: Build allocates those again for mode 16, and the destructor
// frees them.
void RavZColorMatch::FreeTables() {
  m_linTable.Free();
  for (auto& t : m_tone) t.Free();
}

void RavZColorMatch::Invalidate() {
  // The same lock as in Build, so tables are not freed while another thread is filling them.
  RavZSemaphoreXSpinCountedLock guard(&m_lock, __LINE__, __FILE__);
  FreeTables();
  m_built = false;
}

// Inactive parts are left out, so an identity matrix or a cleared curve adds nothing. Build calls
// this at its end, so the key describes the settings the tables were made from.
void RavZColorMatch::ComputeKey() {
  RavZCacheManKey k;
  k.AddMatrix3(m_baseMatrix);
  k.AddVector3(m_gains);
  if (m_linearCurvesActive) k.AddCurveRGB(m_linearCurves);
  if (m_extraExponentSet) k.AddDouble(m_extraExponent);
  if (m_outputCurvesActive) k.AddCurveRGB(m_outputCurves);
  k.AddDouble(m_fullScale);
  k.AddDouble(m_gamma);
  k.AddInt32(static_cast<uint32_t>(m_highlightWeight));
  k.AddInt32(static_cast<uint32_t>(m_highlightLimit));
  k.AddCurve(m_toneCurve);
  if (m_inputMatrixActive) k.AddMatrix3(m_inputMatrix);
  if (m_outputMatrixActive) k.AddMatrix3(m_outputMatrix);
  m_key = k;
}

// Returns 0 when the tables are ready, 1 when cancelled and -1 on failure; the line functions pass
// a nonzero status on to their caller. m_built is set as the very last step, so after a cancelled
// or failed run the next call starts again.
int16_t RavZColorMatch::Build(RavZProgress* progress) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, __LINE__, __FILE__);
  // Tested under the lock: a thread that waited for another's build finds the work done.
  if (m_built) return 0;
  const int32_t n = TableLengthFor(m_fullScale);
  bool ok = m_linTable.AllocWithRetry(n, true, -1) != nullptr;
  for (auto& t : m_tone) ok = ok && t.AllocWithRetry(n, true, -1) != nullptr;
  if (!ok) {
    FreeTables();
    return -1;
  }
  uint16_t* lin = m_linTable.GetData();
  uint16_t* t0 = m_tone[0].GetData();
  uint16_t* t1 = m_tone[1].GetData();
  uint16_t* t2 = m_tone[2].GetData();
  for (int32_t i = 0; i < n; ++i) {
    const double v = i;
    const RavZVector3 grey(v, v, v);
    RavZVector3 r;
    // One channel is enough for the linear table because the three are treated alike on the way
    // in. Tone curves may differ by channel, so toning fills three tables.
    LinearizeColor(&r, grey);
    lin[i] = RavZRoundU16(r.x);
    ToneColor(&r, grey);
    t0[i] = RavZRoundU16(r.x);
    t1[i] = RavZRoundU16(r.y);
    t2[i] = RavZRoundU16(r.z);
    if (progress && (i & 2047) == 0 && progress->IsCanceled()) return 1;
  }
  ToFixedMatrix(m_inputFixed, m_inputMatrix);
  ToFixedMatrix(m_outputFixed, m_outputMatrix);
  ToFixedMatrix(m_gainFixed, m_gainMatrix);
  if (m_outputMode == 1) {
    m_subStep = 1;
    m_indexMultiplier = 1;
  } else if (m_outputMode == 16) {
    // Sixteen entries per level plus one spare level. With n = 256, L = 4112, while level 255 with
    // the highest dither threshold reaches 16 x 255 + 15 = 4095.
    const int32_t L = 16 * (n + 1);
    m_ditherActive = false;
    for (auto& t : m_fine) {
      if (!t.AllocWithRetry(L, true, -1)) return -1;
    }
    double k = m_outputMaximum >= 1 ? m_outputMaximum / m_fullScale : 1.0;
    // Only a ratio in (0, 1) reduces; a full scale of 0, below 0 or NaN
    // leaves no reduction to dither (its offsets would not be indices).
    const bool dither = k < 1 && k > 0 && m_dither;
    // When dithering, the fine tables keep full-scale values and the reduction is left to
    // m_reduction, after the offsets have been added.
    if (dither) k = 1.0;
    uint16_t* f[3] = {m_fine[0].GetData(), m_fine[1].GetData(), m_fine[2].GetData()};
    // The L entries span 0..n-1 evenly, so a step is slightly less than 1/16: 255 / 4111 = 0.06203
    // for n = 256.
    const double step = static_cast<double>(n - 1) / (L - 1);
    for (int32_t j = 0; j < L; ++j) {
      const double x = j * step;
      RavZVector3 r;
      ToneColor(&r, RavZVector3(x, x, x));
      f[0][j] = RavZRoundU16(k * r.x);
      f[1][j] = RavZRoundU16(k * r.y);
      f[2][j] = RavZRoundU16(k * r.z);
      if (progress && (j & 2047) == 0 && progress->IsCanceled()) return 1;
    }
    if (dither) {
      const double r = static_cast<double>(m_outputMaximum) / m_fullScale;
      int32_t D = 0;
      for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 16; ++p) {
          // Offsets spread over about one output step, which is 1 / r full-scale levels. At r =
          // 255 / 1020 = 0.25 they run from 0 to 4: a value of 10 reduces to 2 where the offset is
          // below 2 and to 3 elsewhere, which averages near 2.5 over the tile.
          m_ditherOffsets[c][p] = RavZRound(kDither[p] / (16.0 * r));
          D = std::max(D, m_ditherOffsets[c][p]);
        }
      }
      // Sized from the last fine entries plus the largest offset. A curve that falls towards its
      // end can hold larger values, which is why the line functions limit the index to the last
      // entry.
      const int64_t top = std::max({f[0][L - 1], f[1][L - 1], f[2][L - 1]});
      const int32_t count = static_cast<int32_t>(std::min<int64_t>(top + D + 1, INT32_MAX));
      if (!m_reduction.AllocWithRetry(count, true, -1)) return -1;
      uint16_t* red = m_reduction.GetData();
      // The 1e-10 saves a level when a product lands just below a whole number.
      for (int32_t j = 0; j < count; ++j) red[j] = static_cast<uint16_t>(RavZFloorSatU(j * r + 1e-10, 65535));
      m_ditherActive = true;
    } else {
      m_reduction.Free();
    }
    // Shorter tables get finer sub-steps; up to n = 8192 the product of step and n stays within
    // 16384. Step times multiplier is 16 in each case, for example 4 x 4 at n = 4096, which leads
    // back to the fine table's index scale.
    m_subStep = n > 8192 ? 1 : n > 4096 ? 2 : n > 2048 ? 4 : n > 1024 ? 8 : 16;
    m_indexMultiplier = 16 / m_subStep;
  } else {
    // Reached when the mode holds anything other than 1 or 16, which SetOutputMode refuses.
    return -1;
  }
  ComputeKey();
  m_builtMode = m_outputMode;
  m_built = true;
  return 0;
}

RavZCacheManKey* RavZColorMatch::GetCacheManKey(RavZCacheManKey* key, bool withOutputSettings) {
  if (!key) return key;
  if (!m_built) Build(nullptr);
  *key = m_key;
  // Without this flag, objects that differ only in these four settings give equal keys.
  if (withOutputSettings) {
    key->AddFlag(m_toe);
    key->AddInt32(static_cast<uint32_t>(m_outputMode));
    key->AddInt32(static_cast<uint32_t>(m_outputMaximum));
    key->AddFlag(m_dither);
  }
  return key;
}

// ---------------------------------------------------------------------------
// Input side

template <int Stride>
int16_t RavZColorMatch::ConvertLineT(uint16_t* p, int32_t count) {
  // Builds on demand, even for a null line, since the wrappers pass that on as a count of 0. With
  // a stride of 4 the fourth sample stays untouched.
  if (!m_built) {
    const int16_t st = Build(nullptr);
    if (st != 0) return st;
  }
  const uint16_t* lin = m_linTable.GetData();
  // Samples above full scale read the last entry instead of running past the table.
  const uint32_t last = static_cast<uint32_t>(m_linTable.GetCount() - 1);
  if (!m_inputMatrixActive) {
    for (int32_t i = 0; i < count; ++i, p += Stride) {
      p[0] = lin[std::min<uint32_t>(p[0], last)];
      p[1] = lin[std::min<uint32_t>(p[1], last)];
      p[2] = lin[std::min<uint32_t>(p[2], last)];
    }
    return 0;
  }
  const int32_t* C = m_inputFixed;
  const int32_t top = static_cast<int32_t>(last);
  for (int32_t i = 0; i < count; ++i, p += Stride) {
    // All three samples are looked up before any is overwritten, as each output needs all of them.
    // Limiting results to the last index keeps them valid for the tone tables, which have the same
    // length.
    const int64_t l0 = lin[std::min<uint32_t>(p[0], last)];
    const int64_t l1 = lin[std::min<uint32_t>(p[1], last)];
    const int64_t l2 = lin[std::min<uint32_t>(p[2], last)];
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint16_t>(ClampI(MatrixSum(C + 3 * k, l0, l1, l2) / 1024, 0, top));
  }
  return 0;
}

int16_t RavZColorMatch::ConvertLine(_RAVZPIXEL48* pixels, int32_t count) {
  return ConvertLineT<3>(pixels ? pixels->ch : nullptr, pixels ? count : 0);
}

int16_t RavZColorMatch::ConvertLine64(_RAVZPIXEL64* pixels, int32_t count) {
  return ConvertLineT<4>(pixels ? pixels->ch : nullptr, pixels ? count : 0);
}

int16_t RavZColorMatch::ConvertLineSigned(_RAVZPIXEL48* pixels, int32_t count) {
  if (!m_built) {
    const int16_t st = Build(nullptr);
    if (st != 0) return st;
  }
  if (!pixels) return 0;
  const uint16_t* lin = m_linTable.GetData();
  const int32_t last = m_linTable.GetCount() - 1;
  const int32_t* C = m_inputFixed;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t* p = pixels[i].ch;
    int64_t l[3];
    for (int c = 0; c < 3; ++c) {
      // Reads the word as signed and mirrors the table about 0, so -5 gives minus the entry for 5.
      // Negative parts take part in the matrix sum and are cut to 0 only in the final result.
      const int32_t s = static_cast<int16_t>(p[c]);
      l[c] = s >= 0 ? lin[std::min(s, last)] : -static_cast<int64_t>(lin[std::min(-s, last)]);
    }
    for (int k = 0; k < 3; ++k) {
      const int64_t o = m_inputMatrixActive ? MatrixSum(C + 3 * k, l[0], l[1], l[2]) / 1024 : l[k];
      p[k] = static_cast<uint16_t>(ClampI(o, 0, last));
    }
  }
  return 0;
}

int16_t RavZColorMatch::ApplyGainMatrix(_RAVZPIXEL48* pixels, int32_t count) {
  // An identity matrix returns before any build. Otherwise the tables must exist, because Build
  // also fills m_gainFixed.
  if (!m_gainMatrixActive) return 0;
  if (!m_built) {
    const int16_t st = Build(nullptr);
    if (st != 0) return st;
  }
  if (!pixels) return 0;
  // The limit is a sample value, so it stays inside 0..65535.
  const int32_t limit = ClampI(RavZCeilSat32(m_fullScale - 1e-10), 0, 65535);
  const int32_t* G = m_gainFixed;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t* p = pixels[i].ch;
    const int64_t s0 = p[0], s1 = p[1], s2 = p[2];
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint16_t>(ClampI(MatrixSum(G + 3 * k, s0, s1, s2) / 1024, 0, limit));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Highlight compression

void RavZColorMatch::CompressHighlight(int32_t& c0, int32_t& c1, int32_t& c2, int32_t L, int32_t W, int32_t K) {
  // Brings channels above L back to L while handing their excess to the other channels, which
  // keeps the brightness sum and softens the colour shift of plain clipping. With no channel above
  // L only negatives are cut; with all three above, the result is L throughout.
  if (L < 0) L = 0;
  int64_t c[3] = {std::max(c0, 0), std::max(c1, 0), std::max(c2, 0)};
  const bool above[3] = {c[0] > L, c[1] > L, c[2] > L};
  if (!above[0] && !above[1] && !above[2]) {
    c0 = static_cast<int32_t>(c[0]);
    c1 = static_cast<int32_t>(c[1]);
    c2 = static_cast<int32_t>(c[2]);
    return;
  }
  if (above[0] && above[1] && above[2]) {
    c0 = c1 = c2 = L;
    return;
  }
  int64_t t[3];
  int64_t cp[3];
  for (int i = 0; i < 3; ++i) {
    if (above[i]) {
      // Two weights in 1/256: W sets how much excess counts towards the sum, K how much counts
      // when the distances between channels are measured.
      t[i] = W > 0 ? L + ((c[i] - L) * W) / 256 : L;
      cp[i] = L + ((c[i] - L) * K) / 256;
    } else {
      t[i] = cp[i] = c[i];
    }
  }
  // One output will be L, so the other two must add up to sigma - L, that is m + L.
  const int64_t sigma = t[0] + t[1] + t[2];
  const int64_t m = sigma - 2 * static_cast<int64_t>(L);
  int X;
  // Finds the largest channel; on a tie channel 2 wins over 1, and 1 over 0.
  if (cp[2] >= cp[1] && cp[2] >= cp[0]) {
    X = 2;
  } else if (cp[1] < cp[0]) {
    X = 0;
  } else {
    X = 1;
  }
  const int Y = X == 0 ? 1 : 0;
  const int Z = X == 2 ? 1 : 2;
  const int64_t a = cp[X];
  const int64_t dY = a - cp[Y];
  const int64_t dZ = a - cp[Z];
  int64_t r[3];
  // Equal channels, as with K = 0 and the others exactly at L, would divide by 0 below.
  if (dY + dZ == 0) {
    r[0] = cp[0];
    r[1] = cp[1];
    r[2] = cp[2];
  } else {
    const int64_t d = dY + dZ;
    // Both remaining channels are blends of m and L, and the one farther from the largest lies
    // nearer to m. With L = 255, W = K = 256 and (300, 200, 100): sigma = 600, m = 90, distances
    // 100 and 200, giving (255, 200, 145), which again adds up to 600.
    r[X] = L;
    const int64_t lim = int64_t{1} << 31;
    // Factors below 2^31 keep each product below 2^62, so the sum of two fits 64 bits.
    if (m > -lim && m < lim && dY < lim && dZ < lim && dY >= 0 && dZ >= 0) {
      r[Y] = (m * dY + L * dZ) / d;
      r[Z] = (m * dZ + L * dY) / d;
    } else {
      // Weights from outside 0..256 can make the terms exceed 32 bits.
      const __int128 ny = static_cast<__int128>(m) * dY + static_cast<__int128>(L) * dZ;
      const __int128 nz = static_cast<__int128>(m) * dZ + static_cast<__int128>(L) * dY;
      const __int128 qy = ny / d;
      const __int128 qz = nz / d;
      r[Y] = qy > L ? L : (qy < 0 ? 0 : static_cast<int64_t>(qy));
      r[Z] = qz > L ? L : (qz < 0 ? 0 : static_cast<int64_t>(qz));
    }
  }
  // The results index tables, so they stay inside 0..L whatever W and K are.
  c0 = ClampI(r[0], 0, L);
  c1 = ClampI(r[1], 0, L);
  c2 = ClampI(r[2], 0, L);
}

// ---------------------------------------------------------------------------
// Output side

template <int Stride>
int16_t RavZColorMatch::ConvertAfterT(uint16_t* p, int32_t count, int32_t y, int32_t x0) {
  // Output stage: matrix, highlight compression, then table lookup. Mode 1 reads the tone tables
  // directly. Mode 16 indexes the fine tables with a dither threshold added, and the combination
  // of matrix and highlight compression goes to a kernel of its own.
  if (!m_built) {
    const int16_t st = Build(nullptr);
    if (st != 0) return st;
  }
  if (!p || count <= 0) return 0;
  const int32_t last = m_tone[0].GetCount() - 1;
  // The default limit is far beyond the tables, so it is cut to the last index here.
  const int32_t g = std::max(0, std::min(m_highlightLimit, last));
  const int32_t W = m_highlightWeight;
  const int32_t K = m_highlightCompression;
  const bool highlight = W >= 0;
  const bool matrix = m_outputMatrixActive;
  const int32_t* C = m_outputFixed;
  const uint16_t* tone[3] = {m_tone[0].GetData(), m_tone[1].GetData(), m_tone[2].GetData()};
  const int32_t row = y & 3;

  // The mode the tables were built for: a mode written into the public
  // field after the build must not send lines to tables that do not exist.
  if (m_builtMode == 1) {
    for (int32_t i = 0; i < count; ++i, p += Stride) {
      int32_t o[3];
      if (matrix) {
        const int64_t s0 = p[0], s1 = p[1], s2 = p[2];
        for (int k = 0; k < 3; ++k) {
          const int64_t v = MatrixSum(C + 3 * k, s0, s1, s2) / 1024;
          // With compression on, the excess above the limit is kept, because CompressHighlight
          // needs it; its results lie in 0..g and are valid indices. Without it the clamp has to
          // do that job.
          o[k] = highlight ? ClampI(v, INT32_MIN, INT32_MAX) : ClampI(v, 0, last);
        }
        if (highlight) CompressHighlight(o[0], o[1], o[2], g, W, K);
      } else if (highlight) {
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        CompressHighlight(o[0], o[1], o[2], g, W, K);
      } else {
        o[0] = std::min<int32_t>(p[0], last);
        o[1] = std::min<int32_t>(p[1], last);
        o[2] = std::min<int32_t>(p[2], last);
      }
      p[0] = tone[0][o[0]];
      p[1] = tone[1][o[1]];
      p[2] = tone[2][o[2]];
    }
    return 0;
  }

  // Output mode 16.
  if (matrix && highlight) {
    // Both kernels give identical lines, so the choice affects speed alone.
    const bool sse = g_kernelChoice == 2 || (g_kernelChoice == 0 && RavZSemaphoreXUseSSE2());
    if (sse) {
      if (m_ditherActive) {
        KernelSSE2<Stride, true>(p, count, row, x0);
      } else {
        KernelSSE2<Stride, false>(p, count, row, x0);
      }
    } else if (m_ditherActive) {
      KernelPlain<Stride, true>(p, count, row, x0);
    } else {
      KernelPlain<Stride, false>(p, count, row, x0);
    }
    return 0;
  }
  const uint16_t* fine[3] = {m_fine[0].GetData(), m_fine[1].GetData(), m_fine[2].GetData()};
  const int32_t lastFine = m_fine[0].GetCount() - 1;
  const uint16_t* red = m_ditherActive ? m_reduction.GetData() : nullptr;
  const int32_t lastRed = m_ditherActive ? m_reduction.GetCount() - 1 : 0;
  const int32_t S = m_subStep;
  const int32_t M16 = m_indexMultiplier;
  for (int32_t i = 0; i < count; ++i, p += Stride) {
    // The tile position comes from the absolute column x0 + i, so a line converted in pieces gets
    // the same pattern as one converted whole.
    const int32_t pos = 4 * row + ((x0 + i) & 3);
    const int32_t b = kDither[pos];
    int32_t idx[3];
    if (matrix) {
      const int64_t s0 = p[0], s1 = p[1], s2 = p[2];
      // Dividing by 64 instead of 1024 keeps four more bits: a coefficient of 1024 and sample 100
      // give 1600 = 16 x 100, the fine index, to which the threshold is added.
      for (int k = 0; k < 3; ++k) idx[k] = ClampI(MatrixSum(C + 3 * k, s0, s1, s2) / 64 + b, 0, lastFine);
    } else if (highlight) {
      // Compression runs in 1/S levels, so the limit is scaled by S as well; M16 then takes the
      // result to sixteenths. The index stays within 16 x g + 15, inside the table's spare level.
      int32_t o[3] = {S * p[0], S * p[1], S * p[2]};
      CompressHighlight(o[0], o[1], o[2], S * g, W, K);
      for (int k = 0; k < 3; ++k) idx[k] = M16 * o[k] + b;
    } else {
      for (int k = 0; k < 3; ++k) idx[k] = std::min(16 * p[k] + b, lastFine);
    }
    for (int k = 0; k < 3; ++k) {
      const uint16_t u = fine[k][idx[k]];
      // When reducing, the second dither offset is added before the reduction table cuts the value
      // to the output range.
      p[k] = red ? red[std::min(u + m_ditherOffsets[k][pos], lastRed)] : u;
    }
  }
  return 0;
}

int16_t RavZColorMatch::ConvertAfter(_RAVZPIXEL48* pixels, int32_t count, int32_t y, int32_t x0) {
  return ConvertAfterT<3>(pixels ? pixels->ch : nullptr, count, y, x0);
}

int16_t RavZColorMatch::ConvertAfter(_RAVZPIXEL64* pixels, int32_t count, int32_t y, int32_t x0) {
  return ConvertAfterT<4>(pixels ? pixels->ch : nullptr, count, y, x0);
}

// ---------------------------------------------------------------------------
// Path-4 kernels: output matrix, highlight compression, output mode 16.  One
// loop per sub-level step S = 1 << Shift, chosen once per call.  Both forms
// compute o_k = M(s)_k / (1024 / S) exactly (truncating toward zero), so their
// lines are equal bit for bit; the SSE2 form only computes the matrix of four
// pixels at a time.

#if defined(__SSE2__)
namespace {

// The matrix of one output in 16-bit multiply-add form: four pixels' samples
// sit in two vectors P and Q of 16-bit pairs (where each pair lies depends on
// the pixel stride), and the output of lane i is P_i . KP_i + Q_i . KQ_i plus
// the bias term.  Samples enter as s - 32768 (signed 16 bits), so the bias is
// 32768 x the coefficient sum.  Everything is exact modulo 2^32, which is
// exact as long as the true sum fits 32 bits signed (MatrixFitsInt32).
struct SseOutput {
  // Coefficient pairs matching the layout of P and Q, and the term that undoes the shift of the
  // samples by 32768.
  __m128i kp, kq, bias;
};

// Whether every output's sum fits 32 bits signed for any 16-bit samples and
// every coefficient fits 16 bits signed.
bool MatrixFitsInt32(const int32_t C[9]) {
  for (int k = 0; k < 3; ++k) {
    int64_t magnitude = 0;
    for (int j = 0; j < 3; ++j) {
      const int32_t c = C[3 * k + j];
      if (c < -32768 || c > 32767) return false;
      magnitude += c < 0 ? -static_cast<int64_t>(c) : c;
    }
    // Allows an absolute row sum of up to 32768, a total of 32 in matrix units: 32768 x 65535
    // still fits, 32769 x 65535 does not. Larger matrices go through the 64-bit loop.
    if (magnitude * 65535 > INT32_MAX) return false;
  }
  return true;
}

inline int32_t Pair(int32_t lo, int32_t hi) {
  // The mask keeps the sign bits of a negative low half out of the high half: Pair(-1, 2) is
  // 0x0002FFFF.
  return static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFFu));
}

template <int Stride>
SseOutput MakeSseOutput(const int32_t* c) {
  // The left shift by 15 multiplies by 32768. It is done unsigned, so overflow wraps modulo 2^32
  // as the scheme requires.
  const int32_t bias = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(c[0]) + c[1] + c[2]) << 15);
  if constexpr (Stride == 4) {
    // P lane i = (s0, s1) of pixel i, Q lane i = (s2, fourth sample).
    return {_mm_set1_epi32(Pair(c[0], c[1])), _mm_set1_epi32(Pair(c[2], 0)), _mm_set1_epi32(bias)};
  } else {
    // Twelve samples a0 b0 c0 a1 b1 c1 a2 b2 c2 a3 b3 c3 as 16-bit pairs
    // L0..L3 = (a0 b0) (c0 a1) (b1 c1) (a2 b2), H0, H1 = (c2 a3) (b3 c3):
    // P = L0 L1 L3 H0 and Q = L1 L2 H0 H1.
    return {_mm_setr_epi32(Pair(c[0], c[1]), Pair(0, c[0]), Pair(c[0], c[1]), Pair(0, c[0])),
            _mm_setr_epi32(Pair(c[2], 0), Pair(c[1], c[2]), Pair(c[2], 0), Pair(c[1], c[2])), _mm_set1_epi32(bias)};
  }
}

// Loads four pixels into P and Q with every sample less 32768.
template <int Stride>
inline void LoadFour(const uint16_t* p, __m128i* P, __m128i* Q) {
  // Flipping the top bit equals subtracting 32768, which brings unsigned samples into the signed
  // range that the multiply-add expects.
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  if constexpr (Stride == 4) {
    // Reorders to the first pairs of both pixels followed by their second pairs, ready for the
    // 64-bit unpacks.
    const __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i b =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), _MM_SHUFFLE(3, 1, 2, 0));
    *P = _mm_xor_si128(_mm_unpacklo_epi64(a, b), flip);
    *Q = _mm_xor_si128(_mm_unpackhi_epi64(a, b), flip);
  } else {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Loads just 8 bytes, so the two loads cover exactly twelve samples and never read past the
    // fourth pixel.
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8));
    *P = _mm_xor_si128(_mm_unpacklo_epi64(lo, _mm_unpacklo_epi32(_mm_srli_si128(lo, 12), hi)), flip);
    *Q = _mm_xor_si128(_mm_unpacklo_epi64(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 2, 1)), hi), flip);
  }
}

// M(s) / 2^Shift for four pixels, truncating toward zero like the scalar
// division.
template <int Shift>
inline __m128i OutputOfFour(const SseOutput& k, __m128i P, __m128i Q) {
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(P, k.kp), _mm_madd_epi16(Q, k.kq)), k.bias);
  // An arithmetic shift rounds down, so negative sums first get 2^Shift - 1 added. For Shift = 10,
  // -1500 would shift to -2; -1500 + 1023 = -477 shifts to -1, as the scalar division gives.
  const __m128i adjust = _mm_and_si128(_mm_srai_epi32(sum, 31), _mm_set1_epi32((1 << Shift) - 1));
  return _mm_srai_epi32(_mm_add_epi32(sum, adjust), Shift);
}

}  // namespace
#endif

// Shift fixes the sub-step at compile time, which makes the divisor a constant power of two; S x
// M16 is 16 for each Shift. Build must have run, and its m_subStep has to equal 1 << Shift, or the
// limit and the indices would use the wrong scale.
template <int Stride, bool Reduce, int Shift, bool Sse>
void RavZColorMatch::KernelLoop(uint16_t* p, int32_t count, int32_t row, int32_t x0) {
  constexpr int32_t S = 1 << Shift;
  constexpr int32_t M16 = 16 >> Shift;
  constexpr int32_t div = 1024 >> Shift;
  const int32_t* C = m_outputFixed;
  const int32_t last = m_tone[0].GetCount() - 1;
  const int32_t L = S * std::max(0, std::min(m_highlightLimit, last));
  const int32_t W = m_highlightWeight;
  const int32_t K = m_highlightCompression;
  const uint16_t* f0 = m_fine[0].GetData();
  const uint16_t* f1 = m_fine[1].GetData();
  const uint16_t* f2 = m_fine[2].GetData();
  const uint16_t* red = Reduce && m_ditherActive ? m_reduction.GetData() : nullptr;
  const int32_t lastRed = red ? m_reduction.GetCount() - 1 : 0;
  // Everything after the matrix, for pixel i at px with outputs o0..o2 in 1/S
  // levels.
  const auto finish = [&](uint16_t* px, int32_t i, int64_t o0, int64_t o1, int64_t o2) {
    const int32_t pos = 4 * row + ((x0 + i) & 3);
    const int32_t b = kDither[pos];
    int32_t c0 = ClampI(o0, INT32_MIN, INT32_MAX);
    int32_t c1 = ClampI(o1, INT32_MIN, INT32_MAX);
    int32_t c2 = ClampI(o2, INT32_MIN, INT32_MAX);
    // The unsigned comparison catches negatives and values above L in one test, since -1 becomes
    // 4294967295. Values inside 0..L would come back from CompressHighlight unchanged, so the call
    // is skipped.
    if (static_cast<uint32_t>(c0) > static_cast<uint32_t>(L) || static_cast<uint32_t>(c1) > static_cast<uint32_t>(L) ||
        static_cast<uint32_t>(c2) > static_cast<uint32_t>(L)) {
      CompressHighlight(c0, c1, c2, L, W, K);
    }
    const uint16_t u0 = f0[M16 * c0 + b];
    const uint16_t u1 = f1[M16 * c1 + b];
    const uint16_t u2 = f2[M16 * c2 + b];
    if (red) {
      px[0] = red[std::min(u0 + m_ditherOffsets[0][pos], lastRed)];
      px[1] = red[std::min(u1 + m_ditherOffsets[1][pos], lastRed)];
      px[2] = red[std::min(u2 + m_ditherOffsets[2][pos], lastRed)];
    } else {
      px[0] = u0;
      px[1] = u1;
      px[2] = u2;
    }
  };
  int32_t i = 0;
#if defined(__SSE2__)
  if constexpr (Sse) {
    if (MatrixFitsInt32(C)) {
      const SseOutput k0 = MakeSseOutput<Stride>(C), k1 = MakeSseOutput<Stride>(C + 3),
                      k2 = MakeSseOutput<Stride>(C + 6);
      alignas(16) int32_t o[3][4];
      // Handles whole groups of four, all loaded before finish overwrites them. Both i and p carry
      // on into the loop below: of 10 pixels, 8 go through here and 2 remain.
      for (; i + 4 <= count; i += 4, p += 4 * Stride) {
        __m128i P, Q;
        LoadFour<Stride>(p, &P, &Q);
        _mm_store_si128(reinterpret_cast<__m128i*>(o[0]), OutputOfFour<10 - Shift>(k0, P, Q));
        _mm_store_si128(reinterpret_cast<__m128i*>(o[1]), OutputOfFour<10 - Shift>(k1, P, Q));
        _mm_store_si128(reinterpret_cast<__m128i*>(o[2]), OutputOfFour<10 - Shift>(k2, P, Q));
        for (int32_t j = 0; j < 4; ++j) finish(p + j * Stride, i + j, o[0][j], o[1][j], o[2][j]);
      }
    }
  }
#endif
  for (; i < count; ++i, p += Stride) {
    const int64_t s0 = p[0], s1 = p[1], s2 = p[2];
    finish(p, i, MatrixSum(C, s0, s1, s2) / div, MatrixSum(C + 3, s0, s1, s2) / div, MatrixSum(C + 6, s0, s1, s2) / div);
  }
}

// Turns the run-time sub-step into a template constant. Build sets 1, 2, 4, 8 or 16, so the
// default case stands for 16.
template <int Stride, bool Reduce>
void RavZColorMatch::KernelPlain(uint16_t* p, int32_t count, int32_t row, int32_t x0) {
  switch (m_subStep) {
    case 1: KernelLoop<Stride, Reduce, 0, false>(p, count, row, x0); break;
    case 2: KernelLoop<Stride, Reduce, 1, false>(p, count, row, x0); break;
    case 4: KernelLoop<Stride, Reduce, 2, false>(p, count, row, x0); break;
    case 8: KernelLoop<Stride, Reduce, 3, false>(p, count, row, x0); break;
    default: KernelLoop<Stride, Reduce, 4, false>(p, count, row, x0); break;
  }
}

// Same dispatch with the vector part enabled. Where __SSE2__ is not defined, the flag has no
// effect and the scalar loop does the whole line.
template <int Stride, bool Reduce>
void RavZColorMatch::KernelSSE2(uint16_t* p, int32_t count, int32_t row, int32_t x0) {
  switch (m_subStep) {
    case 1: KernelLoop<Stride, Reduce, 0, true>(p, count, row, x0); break;
    case 2: KernelLoop<Stride, Reduce, 1, true>(p, count, row, x0); break;
    case 4: KernelLoop<Stride, Reduce, 2, true>(p, count, row, x0); break;
    case 8: KernelLoop<Stride, Reduce, 3, true>(p, count, row, x0); break;
    default: KernelLoop<Stride, Reduce, 4, true>(p, count, row, x0); break;
  }
}
