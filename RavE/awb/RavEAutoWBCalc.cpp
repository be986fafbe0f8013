/*
 * Estimates red and blue white-balance gains from an image scan in four ways. Three of them take
 * the difference between two black-corrected bands of a cell as the colour of the light, convert
 * it to temperature and tint, and weigh it by windows around expected lights; the fourth passes
 * the bands to a separate estimator. Finish turns a colour sum into gains, or uses the as-shot
 * balance when the sum is empty. The conversion object and the as-shot values must be set before
 * CalcAWB. Colour sums run blue, green, red.
 */
#include "RavE/awb/RavEAutoWBCalc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZVector3.h"
#include "awb/RavKAWBFactTbl.h"

// Each row holds centre and edge temperature, tint centre, tint width and weight. MakeWindows
// turns the first row into a centre of 147.1 mired and a half width of 41.6, because 5300 K is
// 188.7 mired.
const RavEAWBWindowSpec kRavEAWBFourWindows[4] = {{6800, 5300, 0.003, 0.007, 1.0},
                                                  {5800, 4600, 0.003, 0.007, 1.0},
                                                  {5300, 3800, 0.005, 0.01, 0.7},
                                                  {3000, 2300, 0.0, 0.01, 0.1}};
// Weights: 1, 2 c8, 2 c8, c5, c5, c4, c4 (the factors applied per call).
const RavEAWBWindowSpec kRavEAWBSevenWindows0[7] = {
    {5200, 4800, 0.003, 0.007, 1}, {7500, 8500, 0.004, 0.009, 2}, {6200, 5200, 0.003, 0.008, 2},
    {6000, 5200, 0.003, 0.008, 1}, {5500, 4200, 0.01, 0.025, 1},  {3200, 2400, 0.01, 0.025, 1},
    {3000, 2100, 0.0, 0.005, 1}};
// Weights: 1, 2 c8, 2 c8, c5 / 3, c5 / 3, c4 / 3, c4 / 2.
const RavEAWBWindowSpec kRavEAWBSevenWindows1[7] = {
    {5200, 4300, 0.003, 0.009, 1},       {7500, 8500, 0.004, 0.01, 2},        {6200, 5200, 0.003, 0.01, 2},
    {5500, 4500, 0.008, 0.016, 1.0 / 3}, {4500, 3800, 0.008, 0.02, 1.0 / 3},  {3200, 2400, 0.006, 0.016, 1.0 / 3},
    {3000, 2100, 0.0, 0.005, 0.5}};

// Fades from 1 to 0 over the two units of bv below the limit: with limit 8, a bv of 6 or less
// gives 1, 7 gives 0.5, and 8 or more gives 0.
double RavEAWBBrightnessFactor(double limit, double bv) { return std::clamp((limit - bv) * 0.5, 0.0, 1.0); }

namespace {

constexpr double kCalcTolerance = 1e-10;

RavYPerformanceProfiler& ProfilerCalc0() {
  static RavYPerformanceProfiler p("RavEAutoWBCalc0::CalcAWB() : かかる時間");
  return p;
}
RavYPerformanceProfiler& ProfilerUW0() {
  static RavYPerformanceProfiler p("RavEAutoWBCalcUW0::CalcAWB() : かかる時間");
  return p;
}
RavYPerformanceProfiler& ProfilerCalc1() {
  static RavYPerformanceProfiler p("RavEAutoWBCalc1::CalcAWB() : かかる時間");
  return p;
}
RavYPerformanceProfiler& ProfilerK0() {
  static RavYPerformanceProfiler p("RavEAutoWBCalcK0::CalcAWB() : 処理時間");
  return p;
}
RavYPerformanceProfiler& ProfilerK0Make() {
  static RavYPerformanceProfiler p("RavEAutoWBCalcK0::CalcAWB() : RavKAWBFactTbl::Make() 処理時間");
  return p;
}
RavYPerformanceProfiler& ProfilerK0Calc() {
  static RavYPerformanceProfiler p("RavEAutoWBCalcK0::CalcAWB() : RavKAWB::Calc0() 処理時間");
  return p;
}

// The brightness factor of window i of a seven-window table.
double SevenFactor(int32_t i, double bv) {
  // The cases follow the row order of both seven-window tables, so moving a row means changing
  // this switch. Windows 1 and 2 fade out between bv 6 and 8, windows 3 and 4 between 3 and 5,
  // windows 5 and 6 between 2 and 4.
  switch (i) {
    case 1:
    case 2: return RavEAWBBrightnessFactor(8, bv);
    case 3:
    case 4: return RavEAWBBrightnessFactor(5, bv);
    case 5:
    case 6: return RavEAWBBrightnessFactor(4, bv);
    default: return 1;
  }
}

bool Cancelled(RavZProgress* progress) { return progress && progress->IsCanceled(); }

// Black-corrected band (channels 0..2 and luminance).
void Corrected(const double* band, const RavZPixel128& black, double out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = band[c] - black.ch[c];
}

}  // namespace

// --- RavEAutoWBCalc0 ---------------------------------------------------------------------

double RavEAutoWBCalc0::Window::Weight(double mired, double tint) const {
  // A triangle over mired times a parabola over tint. With half width 40, distance 10 and a tint
  // offset of half the tint width, the result is 0.75 * 30 = 22.5. The peak equals the half width,
  // so wide windows weigh more at their centre than narrow ones.
  const double d = std::fabs(centre - mired);
  // Written as negated comparisons so that a NaN also ends in weight 0.
  if (!(halfWidth - d > 0) || !(tintWidth2 > 0)) return 0;
  const double dt = tint - tintCentre;
  const double t = (tintWidth2 - dt * dt) / tintWidth2;
  if (!(t > 0)) return 0;
  return t * (halfWidth - d);
}

int32_t RavEAutoWBCalc0::MakeWindows(Window* out, const RavEAWBWindowSpec* windows, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    double c = 0, e = 0;
    RavZColorCIE::KelvinToMired(&c, windows[i].centreK);
    RavZColorCIE::KelvinToMired(&e, windows[i].edgeK);
    // Clears the accumulators as well, so window factors and tint changes must be applied after
    // this call.
    out[i] = Window();
    out[i].centre = c;
    // The edge may lie on either side of the centre: 7500 K with edge 8500 K gives 133.3 - 117.6 =
    // 15.7 mired. The window reaches equally far both ways.
    out[i].halfWidth = std::fabs(c - e);
    out[i].tintCentre = windows[i].tintCentre;
    out[i].tintWidth2 = windows[i].tintWidth * windows[i].tintWidth;
    out[i].weight = windows[i].weight;
  }
  return n;
}

// The step fraction is relative to each channel's level range; the two luminance steps are
// fractions of the first band's luminance.
int16_t RavEAutoWBCalc0::SetParam(double stepFraction, double minLuminanceStep, double maxLuminanceStep) {
  m_stepFraction = stepFraction;
  m_minLuminanceStep = minLuminanceStep;
  m_maxLuminanceStep = maxLuminanceStep;
  return 0;
}

// The gains and the temperature-tint pair exclude each other through m_gainsFlag: whichever setter
// ran last supplies the fallback.
int16_t RavEAutoWBCalc0::SetAsShotWB(double red, double blue) {
  m_asShotRed = red;
  m_asShotBlue = blue;
  m_gainsFlag = 1;
  return 0;
}

int16_t RavEAutoWBCalc0::SetAsShotWBSource(double temperature, double tint) {
  m_asShotTemperature = temperature;
  m_asShotTint = tint;
  m_gainsFlag = 0;
  return 0;
}

int16_t RavEAutoWBCalc0::SetCalcObject(const RavZObjContainer<RavZWBCalc>& calc) {
  m_calc = calc;
  return 0;
}

// Stored gains are returned as they are; a temperature and tint go through m_calc, which the
// callers have already checked for null.
int16_t RavEAutoWBCalc0::Fallback(double pair[2]) {
  if (m_gainsFlag) {
    pair[0] = m_asShotRed;
    pair[1] = m_asShotBlue;
    return 0;
  }
  return m_calc->TempTintToGain(&pair[0], &pair[1], m_asShotTemperature, m_asShotTint) == 0 ? 0 : -1;
}

// S is a blue, green, red sum of light, and a gain is green over the channel. S of 50, 100, 80
// gives red 100 / 80 = 1.25 and blue 100 / 50 = 2. Only ratios matter, so a common scale in S has
// no effect.
int16_t RavEAutoWBCalc0::Finish(double* red, double* blue, RavEAWBEstimateRecord* record, double lower,
                                double upper, const double S[3]) {
  double fallback[2];
  // Worked out even when S is usable, so an as-shot setting that cannot be converted makes the
  // whole estimate fail.
  if (Fallback(fallback) != 0) return -1;
  double pair[2] = {fallback[0], fallback[1]};
  if (S[2] > 0 && S[0] > 0) {
    pair[0] = S[1] / S[2];
    pair[1] = S[1] / S[0];
  }
  // The record keeps the gains before clamping; only the two outputs are held within the limits.
  if (record) {
    record->red = pair[0];
    record->blue = pair[1];
    record->valid = 1;
  }
  if (red) *red = std::max(lower, std::min(upper, pair[0]));
  if (blue) *blue = std::max(lower, std::min(upper, pair[1]));
  return 0;
}

void RavEAutoWBCalc0::Thresholds(const RavEISScanAutoResult* scan, double stepFraction, uint16_t out[3]) {
  RavZPixel128 M, B;
  scan->GetMaxLevel(&M);
  scan->GetBlackLevel(&B);
  for (int c = 0; c < 3; ++c) {
    // The least band difference a channel must exceed. A level range of 10000 and a fraction of
    // 0.05 give 500.
    const double t = (static_cast<double>(M.ch[c]) - B.ch[c]) * stepFraction;
    out[c] = static_cast<uint16_t>(static_cast<uint32_t>(RavZSaturateToInt32(t)));
  }
}

int16_t RavEAutoWBCalc0::CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan,
                                 RavEAWBEstimateRecord* record, double lower, double upper, RavZProgress* progress) {
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerCalc0());
  RavYPerformanceScopeGuard guard(scope);
  if (!m_calc || !scan) return -1;
  RavZPixel128 black;
  scan->GetBlackLevel(&black);
  RavZRect rect;
  scan->GetCellRect(&rect);
  uint16_t T[3];
  Thresholds(scan, m_stepFraction, T);
  // The seven windows need both a known bv, which scales their weights, and the mode flag.
  const bool seven = scan->m_bv != kRavEScanAutoMissing && scan->m_modeFlag != 0;
  Window windows[7];
  const int32_t n = seven ? MakeWindows(windows, kRavEAWBSevenWindows0, 7) : MakeWindows(windows, kRavEAWBFourWindows, 4);
  if (seven) {
    for (int32_t i = 0; i < 7; ++i) windows[i].weight *= SevenFactor(i, scan->m_bv);
  }
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      if (Cancelled(progress)) return -1;
      const RavEISScanAutoCell* cell = scan->GetCell(x, y);
      if (!cell || !cell->bandValid) continue;
      double P[4], Q[4], D[4];
      Corrected(cell->band1, black, P);
      Corrected(cell->band2, black, Q);
      for (int c = 0; c < 4; ++c) D[c] = P[c] - Q[c];
      // A cell counts only when its two bands differ clearly in every colour channel and in
      // luminance. The thresholds are unsigned, so passing them also makes the differences
      // positive and the divisions below valid.
      if (!(D[0] > T[0] && D[1] > T[1] && D[2] > T[2] && D[3] >= P[3] * m_minLuminanceStep)) continue;
      // The upper limit on the luminance step is waived when the seven windows are in use.
      if (!(D[3] <= P[3] * m_maxLuminanceStep || seven)) continue;
      // r is the red gain and s the blue gain that would make this difference neutral.
      const double r = D[1] / D[2], s = D[1] / D[0];
      if (!(lower <= r && r <= upper && lower <= s && s <= upper)) continue;
      double K = 0, tint = 0, mired = 0;
      if (m_calc->GainToTempTint(&K, r, s, &tint) != 0 || RavZColorCIE::KelvinToMired(&mired, K) != 0) continue;
      // Windows overlap, so one cell may add to several. The differences go in unnormalised, which
      // lets strong steps count more than weak ones.
      for (int32_t i = 0; i < n; ++i) {
        const double w = windows[i].Weight(mired, tint);
        if (w <= 0) continue;
        windows[i].acc[0] += D[0] * w;
        windows[i].acc[1] += D[1] * w;
        windows[i].acc[2] += D[2] * w;
        windows[i].acc[3] += w;
      }
    }
  }
  double S[3] = {0, 0, 0};
  // The window sums are not divided by their weight totals, so a window that many cells hit has
  // more say in the result.
  for (int32_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) S[c] += windows[i].weight * windows[i].acc[c];
  return Finish(red, blue, record, lower, upper, S);
}

// --- RavEAutoWBCalcUW0 ------------------------------------------------------------------

int16_t RavEAutoWBCalcUW0::SetParam(double a, double b, double c) { return RavEAutoWBCalc0::SetParam(a, b, c); }

int16_t RavEAutoWBCalcUW0::CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan,
                                   RavEAWBEstimateRecord* record, double lower, double upper, RavZProgress* progress) {
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerUW0());
  RavYPerformanceScopeGuard guard(scope);
  if (!m_calc || !scan) return -1;
  RavZPixel128 black;
  scan->GetBlackLevel(&black);
  RavZRect rect;
  scan->GetCellRect(&rect);
  uint16_t T[3];
  Thresholds(scan, m_stepFraction, T);
  Window windows[4];
  MakeWindows(windows, kRavEAWBFourWindows, 4);
  double uwHalf = 0;
  // The widest of the four windows, about 101.4 mired from the 3000 K row, also serves as the
  // reach of the underwater weight.
  for (const Window& w : windows) uwHalf = std::max(uwHalf, w.halfWidth);
  double U[4] = {0, 0, 0, 0}, C[3] = {0, 0, 0};

  // The underwater weight of a light, 0 when it is not an underwater light.
  auto underwater = [&](double r, double s, bool strict) -> double {
    // Any failed conversion gives 0, which the callers take as not underwater. The strict form
    // differs only in refusing m1 equal to 0.
    RavZVector2 xy;
    if (m_calc->GainToXY(&xy, r, s) != 0) return 0;
    double m1 = 0, m2 = 0, K = 0, tint = 0;
    if (RavZColorCIE::XYToTempTint(&m1, &m2, &K, &tint, xy, 7) != 0) return 0;
    if (!(strict ? m1 > 0 : m1 >= 0) || !(m1 < 1500) || !RavZInRangeRel(-2, m2, 2, -1)) return 0;
    double mired = 0;
    if (RavZColorCIE::KelvinToMired(&mired, K) != 0) return 0;
    // 153.846 mired is 6500 K. With a reach of about 101.4 mired, lights from roughly 3900 K to
    // 19000 K keep a positive weight.
    const double u = uwHalf - std::fabs(153.84615384615384 - mired);
    if (!(u > 0)) return 0;
    // The first factor falls in a straight line from 3 at m1 = 0 to 0.1 at m1 = 1500; at 750 it is
    // 1.55.
    return (3 - m1 * 2.9 / 1500) * u;
  };

  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      if (Cancelled(progress)) return -1;
      const RavEISScanAutoCell* cell = scan->GetCell(x, y);
      if (!cell || !cell->bandValid) continue;
      double P[4], Q[4], D[4];
      Corrected(cell->band1, black, P);
      Corrected(cell->band2, black, Q);
      for (int c = 0; c < 4; ++c) D[c] = P[c] - Q[c];
      const double r = D[1] / D[2], s = D[1] / D[0];
      // Computed before the differences are known to be positive. Two negative differences also
      // give a positive ratio, which is why both uses below test the signs as well.
      const bool ratiosIn = lower <= r && r <= upper && lower <= s && s <= upper;
      // Candidates of the underwater light while none has been found.
      if (U[3] == 0 && D[0] > kCalcTolerance && D[1] > kCalcTolerance && D[2] > kCalcTolerance && ratiosIn) {
        // These cells need not pass the step thresholds. C is a reserve for scans without any
        // stronger evidence, and it stops growing once U has a cell.
        const double w = underwater(r, s, true);
        if (w > 0)
          for (int c = 0; c < 3; ++c) C[c] += D[c] * w;
      }
      if (!(D[0] > T[0] && D[1] > T[1] && D[2] > T[2] && D[3] >= P[3] * m_minLuminanceStep &&
            D[3] <= P[3] * m_maxLuminanceStep)) {
        continue;
      }
      if (!ratiosIn) continue;
      const double w = underwater(r, s, false);
      // An underwater cell goes into U alone; the continue keeps it from being counted again in
      // the ordinary windows.
      if (w > 0) {
        for (int c = 0; c < 3; ++c) U[c] += D[c] * w;
        U[3] += w;
        continue;
      }
      double K = 0, tint = 0, mired = 0;
      if (m_calc->GainToTempTint(&K, r, s, &tint) != 0 || RavZColorCIE::KelvinToMired(&mired, K) != 0) continue;
      for (Window& win : windows) {
        const double ww = win.Weight(mired, tint);
        if (ww <= 0) continue;
        for (int c = 0; c < 3; ++c) win.acc[c] += D[c] * ww;
        win.acc[3] += ww;
      }
    }
  }
  double S[3] = {0, 0, 0};
  for (const Window& win : windows)
    for (int c = 0; c < 3; ++c) S[c] += win.weight * win.acc[c];
  double total[3] = {S[0] + U[0], S[1] + U[1], S[2] + U[2]};
  // The reserve replaces the total only when neither the windows nor U gave a usable sum. If C is
  // empty too, Finish uses the as-shot balance.
  if (!(total[2] > 0 && total[0] > 0) && C[2] > 0 && C[0] > 0) {
    for (int c = 0; c < 3; ++c) total[c] = C[c];
  }
  return Finish(red, blue, record, lower, upper, total);
}

// --- RavEAutoWBCalc1 ---------------------------------------------------------------------

int16_t RavEAutoWBCalc1::SetParam(double a, double b, double c) { return RavEAutoWBCalc0::SetParam(a, b, c); }

namespace {

// One accepted cell of RavEAutoWBCalc1.
struct _AWB_ESTIMATE_ELM {
  uint8_t valid = 0;
  int32_t column = 0;
  int32_t row = 0;
  double unit[3] = {0, 0, 0};  // P - Q normalised
  // Agreement of the cell's two band differences in colour, from 0 to 1.
  double score = 0;
  // How far the first band's luminance lies above the cell's mean, never below 0.
  double highlight = 0;
  // Window weights, kept because the final factor is not known until every cell has been seen.
  double weights[7] = {0, 0, 0, 0, 0, 0, 0};
  double bands[3][3] = {};
};

// Unit vector of (1 / red, 1, 1 / blue): the white a gain pair stands for.
RavZVector3 WhiteOf(const double g[2]) {
  // Gains of 2 and 1.25 give (0.5, 1, 0.8) before normalising. Neither gain may be 0.
  RavZVector3 v(1 / g[0], 1, 1 / g[1]);
  v.Normalize();
  return v;
}

// For unit vectors this is the cosine of the angle between them, 1 when the colours agree.
double Dot(const RavZVector3& a, const RavZVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

int16_t RavEAutoWBCalc1::CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan,
                                 RavEAWBEstimateRecord* record, double lower, double upper, RavZProgress* progress) {
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerCalc1());
  RavYPerformanceScopeGuard guard(scope);
  if (!m_calc || !scan) return -1;
  double a[2], b[2];
  if (m_calc->TempTintToGain(&a[0], &a[1], 6500, 0) != 0 || m_calc->TempTintToGain(&b[0], &b[1], 6500, 0.015) != 0) {
    return -1;
  }
  // The cosine between the whites at 6500 K with tint 0 and with tint 0.015. It sets how far two
  // colours may differ before a cell's score drops to 0.
  const double H = Dot(WhiteOf(a), WhiteOf(b));
  RavZPixel128 black;
  scan->GetBlackLevel(&black);
  RavZRect rect;
  scan->GetCellRect(&rect);
  uint16_t T[3];
  Thresholds(scan, m_stepFraction, T);
  // Here a known bv alone selects the seven windows; the mode flag merely widens them and shifts
  // two tint centres.
  const bool seven = scan->m_bv != kRavEScanAutoMissing;
  Window windows[7];
  const int32_t n = seven ? MakeWindows(windows, kRavEAWBSevenWindows1, 7) : MakeWindows(windows, kRavEAWBFourWindows, 4);
  if (seven) {
    for (int32_t i = 0; i < 7; ++i) windows[i].weight *= SevenFactor(i, scan->m_bv);
    if (scan->m_modeFlag) {
      static constexpr double kWider[7] = {0.001, 0.002, 0.001, 0.002, 0.005, 0.009, 0.001};
      for (int32_t i = 0; i < 7; ++i) {
        // The widening is meant for the plain width, so the stored square is undone and made
        // again. Window 5 goes from 0.016 to 0.025.
        const double w = std::sqrt(windows[i].tintWidth2) + kWider[i];
        windows[i].tintWidth2 = w * w;
      }
      windows[4].tintCentre += 0.002;
      windows[5].tintCentre += 0.004;
    }
  }
  std::vector<_AWB_ESTIMATE_ELM> cells;
  try {
    cells.reserve(static_cast<size_t>(std::max(0, rect.Width())) * static_cast<size_t>(std::max(0, rect.Height())));
  } catch (...) {
    return -1;
  }
  double maxScore = 0, maxHighlight = 0;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      if (Cancelled(progress)) return -1;
      const RavEISScanAutoCell* cell = scan->GetCell(x, y);
      if (!cell || !cell->meanValid || !cell->bandValid || !cell->band3Valid) continue;
      double P[4], Q[4], R[4], D[4];
      Corrected(cell->band1, black, P);
      Corrected(cell->band2, black, Q);
      Corrected(cell->band3, black, R);
      for (int c = 0; c < 4; ++c) D[c] = P[c] - Q[c];
      if (!(D[0] > T[0] && D[1] > T[1] && D[2] > T[2] && D[3] >= P[3] * m_minLuminanceStep &&
            D[3] <= P[3] * m_maxLuminanceStep)) {
        continue;
      }
      RavZVector3 pq(D[0], D[1], D[2]), pr(P[0] - R[0], P[1] - R[1], P[2] - R[2]);
      pq.Normalize();
      pr.Normalize();
      const double k = Dot(pq, pr);
      // Scales the cosine from H..1 to 0..1 and raises it to the fourth power, so only close
      // agreement counts: halfway between H and 1 the score is 0.5^4 = 0.0625.
      const double score = k > H ? std::pow((k - H) / (1 - H), 4) : 0;
      const double highlight = std::max(0.0, P[3] - (cell->mean[3] - black.ch[3]));
      // Both maxima are updated before the gain limits are checked, so a cell that is rejected
      // further down still contributes to them.
      maxScore = std::max(maxScore, score);
      maxHighlight = std::max(maxHighlight, highlight);
      // Normalising does not change the ratios, so these are the same gains the plain differences
      // would give.
      const double r = pq.y / pq.z, s = pq.y / pq.x;
      if (!(lower <= r && r <= upper && lower <= s && s <= upper)) continue;
      double K = 0, tint = 0, mired = 0;
      if (m_calc->GainToTempTint(&K, r, s, &tint) != 0 || RavZColorCIE::KelvinToMired(&mired, K) != 0) continue;
      _AWB_ESTIMATE_ELM e;
      e.valid = 1;
      e.column = x;
      e.row = y;
      e.unit[0] = pq.x;
      e.unit[1] = pq.y;
      e.unit[2] = pq.z;
      e.score = score;
      e.highlight = highlight;
      for (int32_t i = 0; i < n; ++i) e.weights[i] = windows[i].Weight(mired, tint);
      for (int c = 0; c < 3; ++c) {
        e.bands[0][c] = P[c];
        e.bands[1][c] = Q[c];
        e.bands[2][c] = R[c];
      }
      cells.push_back(e);
    }
  }
  for (const _AWB_ESTIMATE_ELM& e : cells) {
    // A factor takes part only if some cell had it above the tolerance. Without this test a scan
    // whose scores are all 0 would lose every cell instead of being judged by the other factor.
    double f = std::fabs(maxScore) > kCalcTolerance ? e.score : 1;
    if (std::fabs(maxHighlight) > kCalcTolerance) f *= e.highlight;
    for (int32_t i = 0; i < n; ++i) {
      const double w = e.weights[i] * f;
      // Unit vectors go in, so the strength of a cell's band difference does not count by itself;
      // its influence comes from the window weight and the factor.
      for (int c = 0; c < 3; ++c) windows[i].acc[c] += e.unit[c] * w;
      windows[i].acc[3] += w;
    }
  }
  double S[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    if (!(windows[i].acc[3] > 0)) continue;
    // The 0.7 is common to all channels and windows and cancels out in the ratios Finish takes.
    for (int c = 0; c < 3; ++c) S[c] += 0.7 * windows[i].weight * windows[i].acc[c];
  }
  return Finish(red, blue, record, lower, upper, S);
}

// --- RavEAutoWBCalcK0 --------------------------------------------------------------------

int16_t RavEAutoWBCalcK0::CalcAWB(double* red, double* blue, const RavEISScanAutoResult* scan,
                                  RavEAWBEstimateRecord* record, double lower, double upper, RavZProgress* progress) {
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerK0());
  RavYPerformanceScopeGuard guard(scope);
  if (!m_calc || !scan) return -1;
  RavKAWBEstimate estimate;
  // The fact table is made from this estimate, so the illuminants have to be ready before Make
  // runs.
  int16_t st = estimate.MakeUpIlluminants();
  if (st != 0) return st;
  RavKAWBFactTbl fact;
  {
    RavYPerformanceScope makeScope;
    makeScope.Begin(&ProfilerK0Make());
    RavYPerformanceScopeGuard makeGuard(makeScope);
    st = fact.Make(m_calc.GetObject(), &estimate, nullptr, progress);
  }
  if (st != 0) return st;

  RavZRect rect;
  scan->GetCellRect(&rect);
  RavZPixel128 M, B;
  scan->GetMaxLevel(&M);
  scan->GetBlackLevel(&B);
  int64_t span = INT64_MAX;
  for (int c = 0; c < 3; ++c) span = std::min<int64_t>(span, int64_t{M.ch[c]} - B.ch[c]);
  RavKAWBScanInfo info;
  // The narrowest channel range is the level limit, raised to at least 1 when black reaches or
  // passes the maximum.
  st = info.Alloc(rect.Width(), rect.Height(), static_cast<int32_t>(std::clamp<int64_t>(span, 1, INT32_MAX)), nullptr);
  if (st != 0) return st;
  // Cells skipped in the loop below keep this default element.
  for (int32_t i = 0; i < info.across * info.down; ++i) info.elements[i] = RavKAWBScanInfoElement{};
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      const RavEISScanAutoCell* cell = scan->GetCell(x, y);
      if (!cell || !cell->bandValid || !cell->band3Valid) continue;
      // Bands as red, green, blue, black corrected.
      const double b1[3] = {cell->band1[2] - B.ch[2], cell->band1[1] - B.ch[1], cell->band1[0] - B.ch[0]};
      const double b2[3] = {cell->band2[2] - B.ch[2], cell->band2[1] - B.ch[1], cell->band2[0] - B.ch[0]};
      // The scan rectangle need not start at 0, while the element grid does, hence the
      // subtraction.
      st = info.SetElementFromBands(x - rect.left, y - rect.top, b1, b2, 255, 0);
      if (st != 0) return st;
    }
  }
  // A missing exposure value is passed on as 100.
  auto known = [](double v) { return v == kRavEScanAutoMissing ? 100.0 : v; };
  RavKAWBAsShotInfo asShot;
  asShot.av = known(scan->m_av);
  asShot.tv = known(scan->m_tv);
  asShot.sv = known(scan->m_sv);
  asShot.flash = RavKCAWBFlashCode(scan->m_flash);
  // Set to 100 whatever the scan holds, the same number the other values get when missing.
  asShot.bv = 100.0;
  double gains[2] = {1.0, 1.0};
  {
    RavYPerformanceScope calcScope;
    calcScope.Begin(&ProfilerK0Calc());
    RavYPerformanceScopeGuard calcGuard(calcScope);
    st = RavKAWB::Calc0(gains, nullptr, &info, &asShot, nullptr, nullptr, &fact, nullptr);
  }
  // Finding nothing is not a failure here: the zero sum makes Finish answer with the as-shot
  // balance, clamped to the limits. Any other nonzero status goes back to the caller unchanged.
  if (st == RAVZ_ST_AWB_NOTHING_FOUND) {
    const double none[3] = {0, 0, 0};
    return Finish(red, blue, record, lower, upper, none);
  }
  if (st != 0) return st;
  // Gains the estimator found are handed out as they came; lower and upper take part only in the
  // fallback above.
  if (record) {
    record->red = gains[0];
    record->blue = gains[1];
    record->valid = 1;
  }
  if (red) *red = gains[0];
  if (blue) *blue = gains[1];
  return 0;
}
