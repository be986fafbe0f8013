/*
 * Turns an estimate and a camera calibration into 64 by 64 tables over red and blue white-balance
 * gain, and passes such tables to the calculation routines. Make finds the gain range its lights
 * need, lays the grid over it, finds the temperature and tint of each cell, and derives from those
 * the corrected gains and one likelihood table per element. RavKCAWBGridGain and
 * RavKCAWBGridPosition define the grid, so the centre and m_LogFact have to be set before either
 * is used. Cell temperatures are shared between objects through one cache behind a lock. A
 * constant built-in table is kept beside the computed ones.
 */
#include "awb/RavKAWBFactTbl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZColorSpectre.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

constexpr double kFactTolerance = 1e-10;
constexpr char kFactTblLockFile[] = "RavKAWBFactTbl";

// The built-in element brightness values (the last is the flash element).
constexpr double kBuiltinBv[RAVKCAWB_FACTTBLELM_NUM] = {8.254018, 7.004028, 4.992461, 3.720745,
                                                         2.31317,  0.239407, 1.096448};

// Backs the built-in table, which holds only a pointer to it.
RAVKCAWB_FACTTBL_ELEMENT g_RavKCAWBFactTblElm[RAVKCAWB_FACTTBLELM_NUM];

RAVKCAWB_FACTTBL MakeBuiltinTable() {
  RAVKCAWB_FACTTBL t;
  // Minimum, maximum, centre and m_LogFact obey the relations Make uses: 2 * 0.749 * 4.649 /
  // (0.749 + 4.649) = 1.290, and 1 - 1.290 / 4.649 = 0.722. Changing one of them means recomputing
  // the others.
  t.m_WBCenter[0] = 1.29027659;
  t.m_WBCenter[1] = 1.78217858;
  t.m_WBMin[0] = 0.74909567;
  t.m_WBMin[1] = 0.97944479;
  t.m_WBMax[0] = 4.6487349;
  t.m_WBMax[1] = 9.87796728;
  t.m_LogFact[0] = 0.72244565;
  t.m_LogFact[1] = 0.81958043;
  t.m_Cos_AB_AC_T = 0.99849251;
  t.m_SLimitFactMin = 0.0018;
  t.m_SLimitFactMax = 0.79;
  t.m_SFactOffset = 0.042;
  t.m_BFact = 0.996;
  t.m_ACntMin = 0;
  t.m_Matrix4WB.m_WBGain[0] = 2.10369229;
  t.m_Matrix4WB.m_WBGain[1] = 1.67459564;
  t.m_Matrix4WB.m_Kelvin = 6175.09;
  t.m_Matrix4WB.m_DeltaBlackBody = 0.0031298849;
  const double m[3][3] = {{1.84742931, -0.24752394, 0.02660594},
                          {-0.80351609, 1.75157321, -0.3763593},
                          {0.00395744, -0.49162336, 1.31180721}};
  std::memcpy(t.m_Matrix4WB.m_Matrix, m, sizeof(m));
  t.m_Matrix4WB.m_EstimateVal = -1;
  t.m_Matrix4WB.m_Multipliers[0] = t.m_Matrix4WB.m_Multipliers[1] = 0;
  t.m_WBNeutral[0] = 1.82931102;
  t.m_WBNeutral[1] = 2.01670159;
  t.m_SkinBalance[0] = 0.78999728;
  t.m_SkinBalance[1] = 1.11391123;
  t.m_FactIndex2duvX = 0.0035160553;
  t.m_FactIndex2duvY = 0.0018267385;
  t.m_bLastIsFlash = 1;
  t.m_BvFlashELimit = 3;
  t.m_CalcKind = 1;
  t.m_BlockDivNum = 64;
  t.m_StepX = 2;
  t.m_StepY = 2;
  t.m_APercent = 20;
  t.m_HistDivChannel = 1;
  t.m_LinearFact = 0.86;
  t.m_Caa = 0;
  t.m_nElementNum = RAVKCAWB_FACTTBLELM_NUM;
  // This is static storage. A RavKAWBFactTbl deletes its m_pElm, so this pointer must not end up
  // in one.
  t.m_pElm = g_RavKCAWBFactTblElm;
  // Has to come after the centre and m_LogFact are set, because the conversion table is computed
  // from them.
  RavKCAWBBuiltinTables_stub(&t, g_RavKCAWBFactTblElm);
  return t;
}

const RAVKCAWB_FACTTBL& BuiltinTable() {
  // A local static is built on first use, exactly once even with several threads.
  static const RAVKCAWB_FACTTBL table = MakeBuiltinTable();
  return table;
}

// Fixed point with 1024 for a gain of 1, rounded to nearest: 1.5 gives 1536. The negated test
// sends NaN to 0 along with negative values, and gains from about 64 upwards stop at 65535, so the
// cast is always in range.
uint16_t GainTo1024(double gain) {
  const double v = std::floor(gain * 1024 + 0.5);
  if (!(v > 0)) return 0;
  return v >= 65535 ? 65535 : static_cast<uint16_t>(v);
}

bool AskCancel(RavZProgress* cancel) { return cancel && cancel->IsCanceled(); }

}  // namespace

// The reference is bound during static initialisation, so initialisers in other source files
// cannot count on it being ready.
const RAVKCAWB_FACTTBL& g_RavKCAWBFactTbl = BuiltinTable();

void RavKCAWBBuiltinTables_stub(RAVKCAWB_FACTTBL* t, RAVKCAWB_FACTTBL_ELEMENT* elements) {
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Column x sets the first gain and row y the second, the same layout that Make uses. Here a
      // cell converts to its own grid gain, so column 32 of the built-in table holds 1321, which
      // is 1.290 * 1024 rounded.
      t->m_WBCnvTbl[y][x][0] = GainTo1024(RavKCAWBGridGain(*t, 0, x));
      t->m_WBCnvTbl[y][x][1] = GainTo1024(RavKCAWBGridGain(*t, 1, y));
    }
  }
  for (int e = 0; e < RAVKCAWB_FACTTBLELM_NUM; ++e) {
    elements[e].bv = kBuiltinBv[e];
    std::memset(elements[e].table, 255, sizeof(elements[e].table));
  }
}

// The inverse of the gain is linear in p. Position 0 gives the minimum, 32 the centre and 64 the
// maximum, so the last column, 63, stays just below the maximum. With m_LogFact between 0 and 1
// the divisor is positive for the whole range; the built-in first axis runs from 1.290 / 1.722 =
// 0.749 to 1.290 / 0.278 = 4.649.
double RavKCAWBGridGain(const RAVKCAWB_FACTTBL& t, int axis, double p) {
  return t.m_WBCenter[axis] / (1 - (p - 32) * t.m_LogFact[axis] / 32);
}

// Solves RavKCAWBGridGain for p. The gain must not be 0, and the result is fractional and not
// limited to the grid, so callers round and clamp it.
double RavKCAWBGridPosition(const RAVKCAWB_FACTTBL& t, int axis, double gain) {
  return 32 + 32 * (1 - t.m_WBCenter[axis] / gain) / t.m_LogFact[axis];
}

// --- RavKAWBFactTbl -------------------------------------------------------------------

RavKAWBFactTbl::RavKAWBFactTbl() { GetMiredCache().SetMaxCount(32); }

RavKAWBFactTbl::~RavKAWBFactTbl() { delete[] m_pElm; }

RavZCacheMan<RavKAWBFactTbl::WBMiredCache>& RavKAWBFactTbl::GetMiredCache() {
  // The cache is never deleted, so it can still be used while static objects are destroyed at
  // exit.
  static auto* cache = new RavZCacheMan<WBMiredCache>;
  return *cache;
}

namespace {

// The lock under which a missing grid table is looked up, filled and added,
// so that two builds for one grid compute it once.
RavZSemaphoreXSpin& MiredCacheFillLock() {
  static auto* lock = new RavZSemaphoreXSpin;
  return *lock;
}

// The skin reflectance under the reference light, in camera RGB.
int16_t SkinBalance(RavZWBCalc* calc, double out[2]) {
  // The patches and the light share one range and step so that their samples line up when they are
  // added and multiplied.
  constexpr double kStart = 380, kEnd = 780, kStep = 5;
  RavZColorSpectreObject s1, s8, s18;
  if (s1.SetChartPatch(1, kStart, kEnd, kStep) != 0 || s8.SetChartPatch(8, kStart, kEnd, kStep) != 0 ||
      s18.SetChartPatch(18, kStart, kEnd, kStep) != 0) {
    return -1;
  }
  // The mix is not normalised. Its overall scale drops out in the step to xy, and only ratios to
  // green are returned.
  const RavZColorSpectreObject skin = s1 * 2.3 + s8 * 0.5 + s18;
  RavZColorSpectreLight light;
  if (light.SetDaylight(calc->GetReferenceTemperature(), calc->GetReferenceTint(), kStart, kEnd, kStep) != 0) {
    return -1;
  }
  const RavZColorSpectreLight lit = skin * light;
  RavZVector3 xyz;
  lit.GetXYZ(&xyz);
  RavZVector2 xy;
  if (RavZColorCIE::XYZToXY(&xy, xyz) != 0) return -1;
  RavZVector3 v;
  if (RavZColorCIE::XYToRGBRatio(&v, xy, calc->GetPrimaries(), calc->GetReferenceWhite()) != 0) return -1;
  // Camera response relative to green: the ratio through the reference gains.
  const double* ref = calc->GetReferenceGains();
  // Dividing by the reference gains undoes the white balance. With a ratio of (1.2, 1, 0.8) and
  // gains of 2 and 1.6, r is 0.6 and b is 0.5, which gives balances of 1.67 and 2.
  const double r = v.x / ref[0], g = v.y, b = v.z / ref[1];
  // Negative, tiny and NaN responses are refused before they become divisors.
  if (!(r >= 0) || !(g >= 0) || !(b >= 0) || std::fabs(r) <= kFactTolerance || std::fabs(b) <= kFactTolerance ||
      !std::isfinite(r) || !std::isfinite(b)) {
    return -1;
  }
  out[0] = g / r;
  out[1] = g / b;
  return 0;
}

}  // namespace

// Returns 0 when complete, 1 when cancelled and another code on failure. Members are overwritten
// step by step, so after anything but 0 the object mixes old and new values and must not be used
// as a table. The caaCurve and cancel arguments may be null.
int16_t RavKAWBFactTbl::Make(RavZWBCalc* calc, const RavKAWBEstimate* estimate, RavZCurve* caaCurve,
                             RavZProgress* cancel) {
  if (!calc || !estimate) return -1;
  // 1. Calibration snapshot.
  const double* ref = calc->GetReferenceGains();
  m_Matrix4WB.m_WBGain[0] = ref[0];
  m_Matrix4WB.m_WBGain[1] = ref[1];
  m_Matrix4WB.m_Kelvin = calc->GetReferenceTemperature();
  m_Matrix4WB.m_DeltaBlackBody = calc->GetReferenceTint();
  RavZVector2 sp[3], sw;
  RavZColorCIE::GetSRGBPrimaries(sp, &sw);
  RavZMatrix3 matrix;
  int16_t st = RavZColorCIE::MakeRGBToRGBMatrix(&matrix, calc->GetPrimaries(), calc->GetReferenceWhite(), sp, sw);
  if (st != 0) return st;
  std::memcpy(m_Matrix4WB.m_Matrix, matrix.m, sizeof(m_Matrix4WB.m_Matrix));
  m_Matrix4WB.m_EstimateVal = -1;
  m_Matrix4WB.m_Multipliers[0] = m_Matrix4WB.m_Multipliers[1] = 1;

  // 2. Neutral gains.
  st = calc->TempTintToGain(&m_WBNeutral[0], &m_WBNeutral[1], 4800, 0.003);
  if (st != 0) return st;

  // 3. Reference skin.
  st = SkinBalance(calc, m_SkinBalance);
  if (st != 0) return st;

  // 4. Gain range over every weighted light source's box.
  double lo[2] = {99.9, 99.9}, hi[2] = {0, 0};
  const int32_t elementCount = estimate->GetElementCount();
  for (int32_t e = 0; e < elementCount; ++e) {
    const RavKAWBEstimateElement* el = estimate->GetElement(e);
    if (!el) return -1;
    for (int32_t i = 0; i < el->GetCount(); ++i) {
      // A light listed with weight 0 must not stretch the grid, since that would make the cells
      // coarser for the lights that count.
      if (std::fabs(el->GetWeight(i)) <= kFactTolerance) continue;
      RavZVector2 box[12];
      el->GetIlluminant(i)->GetBoxPoints(box);
      for (const RavZVector2& p : box) {
        double g[2];
        // A box point may have a mired value of 0 or less, or no valid gain. Only that point is
        // dropped; the others still shape the range.
        if (!(p.x > 0) || calc->TempTintToGain(&g[0], &g[1], 1000000 / p.x, p.y) != 0) continue;
        for (int a = 0; a < 2; ++a) {
          lo[a] = std::min(lo[a], g[a]);
          hi[a] = std::max(hi[a], g[a]);
        }
      }
    }
  }
  // Nothing weighed: there is no grid to build.
  if (!(hi[0] > 0) || !(hi[1] > 0) || !(lo[0] < hi[0]) || !(lo[1] < hi[1])) return -1;

  // 5. Grid.
  for (int a = 0; a < 2; ++a) {
    // The harmonic mean puts the centre midway between the limits in inverse gain. Limits of 1 and
    // 3 give a centre of 1.5 and a factor of 0.5, and RavKCAWBGridGain then returns 1.5 / 1.5 = 1
    // at position 0 and 1.5 / 0.5 = 3 at 64.
    m_WBCenter[a] = 2 * lo[a] * hi[a] / (lo[a] + hi[a]);
    m_WBMin[a] = lo[a];
    m_WBMax[a] = hi[a];
    m_LogFact[a] = 1 - m_WBCenter[a] / hi[a];
  }
  // Keeps the divisor in RavKCAWBGridGain positive over the whole grid. It also catches a lower
  // limit of 0 or less, and NaN.
  if (!(m_LogFact[0] > 0 && m_LogFact[0] < 1 && m_LogFact[1] > 0 && m_LogFact[1] < 1)) return -1;

  // 6. Cosine between two neutral directions.
  {
    // A neutral surface has a raw colour of one over the gains, so the normalised vectors are its
    // directions at 6500 K with tint 0 and with tint m_DBB4FactCos. Equal tints would give 1. A
    // failed conversion does not end the build; the member then keeps its earlier value.
    double a[2], b[2];
    st = calc->TempTintToGain(&a[0], &a[1], 6500, 0);
    if (st == 0) st = calc->TempTintToGain(&b[0], &b[1], 6500, estimate->m_DBB4FactCos);
    if (st == 0) {
      RavZVector3 va(1 / a[0], 1, 1 / a[1]), vb(1 / b[0], 1, 1 / b[1]);
      va.Normalize();
      vb.Normalize();
      m_Cos_AB_AC_T = va.x * vb.x + va.y * vb.y + va.z * vb.z;
    }
  }

  // 7. Parameters.
  m_SLimitFactMin = estimate->m_SLimitFactMin;
  m_SLimitFactMax = estimate->m_SLimitFactMax;
  m_SFactOffset = estimate->m_SFactOffset;
  m_BFact = estimate->m_BFact;
  m_ACntMin = estimate->m_ACntMin;
  m_CalcKind = estimate->m_CalcKind;
  m_BlockDivNum = estimate->m_BlockDivNum;
  m_StepX = estimate->m_StepX;
  m_StepY = estimate->m_StepY;
  m_APercent = estimate->m_APercent;
  m_HistDivChannel = estimate->m_HistDivChannel;
  m_LinearFact = estimate->m_LinearFact;
  m_Caa = estimate->m_CAA;

  // 8. Element array.
  delete[] m_pElm;
  // Pointer and count are cleared together before allocating, so a failure leaves an empty list
  // and not a count without an array. The new tables are filled only in step 13.
  m_pElm = nullptr;
  m_nElementNum = 0;
  if (elementCount > 0) {
    m_pElm = new (std::nothrow) RAVKCAWB_FACTTBL_ELEMENT[static_cast<size_t>(elementCount)];
    if (!m_pElm) return -1;
  }
  m_nElementNum = elementCount;

  // 9. Grid temperatures, cached by grid.
  RavZCacheManKey key;
  key.AddDouble(m_WBCenter[0]);
  key.AddDouble(m_WBCenter[1]);
  key.AddDouble(m_LogFact[0]);
  key.AddDouble(m_LogFact[1]);
  // Declared outside the locked block because steps 10 and 13 still read the object it holds.
  RavZObjContainer<WBMiredCache> mired;
  {
    RavZSemaphoreXSpinLock guard(&MiredCacheFillLock(), __LINE__, kFactTblLockFile);
    RavZCacheMan<WBMiredCache>& cache = GetMiredCache();
    if (cache.Find(key, &mired, true, nullptr) != 0 || !mired) {
      // A build that is cancelled or fails before Add frees this partial table, so only complete
      // grids reach the cache.
      std::unique_ptr<WBMiredCache> fresh(new (std::nothrow) WBMiredCache);
      if (!fresh) return -1;
      for (int y = 0; y < 64; ++y) {
        if (AskCancel(cancel)) return 1;
        const double gB = RavKCAWBGridGain(*this, 1, y);
        for (int x = 0; x < 64; ++x) {
          double K = 0, t = 0;
          double* cell = fresh->cells[y][x];
          // Cells without a valid temperature are marked with -1, and steps 10 and 13 both test
          // for a mired value above 0. Testing K here also keeps the division away from 0 and NaN.
          if (calc->GainToTempTint(&K, RavKCAWBGridGain(*this, 0, x), gB, &t) != 0 || !(K > 0)) {
            cell[0] = cell[1] = -1;
          } else {
            cell[0] = 1000000 / K;
            cell[1] = t;
          }
        }
      }
      mired.SetObject(fresh.release());
      cache.SetMaxCount(256);
      cache.Add(key, mired);
    }
  }
  const WBMiredCache& grid = *mired.GetObject();

  // 10. Conversion table.
  for (int y = 0; y < 64; ++y) {
    if (AskCancel(cancel)) return 1;
    for (int x = 0; x < 64; ++x) {
      uint16_t* out = m_WBCnvTbl[y][x];
      // Cells that cannot be converted keep a gain of 1 on both axes.
      out[0] = out[1] = 1024;
      double m = grid.cells[y][x][0];
      double t = grid.cells[y][x][1];
      if (!(m > 0)) continue;
      // The curve comes first, so the correction table is looked up at the temperature the curve
      // gives. Swapping the two would pick other cells.
      if (caaCurve) m = caaCurve->EvaluateLinear(m, false);
      if (!estimate->m_correct.IsEmpty()) estimate->m_correct.Correct(&m, &t);
      double g[2];
      // The curve or the correction may have moved the mired value to 0 or below, so it is tested
      // again before the division.
      if (!(m > 0) || calc->TempTintToGain(&g[0], &g[1], 1000000 / m, t) != 0) continue;
      out[0] = GainTo1024(g[0]);
      out[1] = GainTo1024(g[1]);
    }
  }

  // 11. Delta-uv per grid step around 5200 K.
  {
    double g[2];
    st = calc->TempTintToGain(&g[0], &g[1], 5200, 0.003);
    if (st != 0) return st;
    // The cell nearest the gains for 5200 K. It may lie outside the grid when no weighted light
    // comes near that temperature.
    const int32_t cx = RavZSaturateToInt32(RavKCAWBGridPosition(*this, 0, g[0]) + 0.5);
    const int32_t cy = RavZSaturateToInt32(RavKCAWBGridPosition(*this, 1, g[1]) + 0.5);
    // Converts two grid positions to points in the uv plane and measures the distance between
    // them. The first failing conversion ends the chain, and out is then not written.
    auto duvDistance = [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb, double* out) -> int16_t {
      RavZVector2 pa, pb;
      double Ka = 0, ta = 0, Kb = 0, tb = 0;
      int16_t s = calc->GainToTempTint(&Ka, RavKCAWBGridGain(*this, 0, xa), RavKCAWBGridGain(*this, 1, ya), &ta);
      if (s == 0) s = calc->GainToTempTint(&Kb, RavKCAWBGridGain(*this, 0, xb), RavKCAWBGridGain(*this, 1, yb), &tb);
      if (s == 0) s = RavZColorCIE::TempTintToUV(&pa, Ka, ta);
      if (s == 0) s = RavZColorCIE::TempTintToUV(&pb, Kb, tb);
      if (s == 0) *out = (pa - pb).Length();
      return s;
    };
    // The step is averaged over up to eight cells to even out the curvature of the grid. Cell 32
    // gives 28 to 36, while cell 61 gives 57 to 63 and so six steps. From cell 67 upwards no span
    // is left and the build fails below.
    const int32_t x0 = std::max(cx - 4, 0), x1 = std::min(x0 + 8, 63);
    const int32_t y0 = std::max(cy - 4, 0), y1 = std::min(y0 + 8, 63);
    const int32_t row = std::clamp(cy, 0, 63), column = std::clamp(cx, 0, 63);
    double dx = 0, dy = 0;
    if (x1 <= x0 || y1 <= y0) return -1;
    st = duvDistance(x0, row, x1, row, &dx);
    if (st == 0) st = duvDistance(column, y0, column, y1, &dy);
    if (st != 0) return st;
    // The division uses the actual span, which may be shorter than eight near the upper edge.
    m_FactIndex2duvX = dx / (x1 - x0);
    m_FactIndex2duvY = dy / (y1 - y0);
  }

  // 12. Flash.
  m_bLastIsFlash = estimate->m_bLastIsFlash;
  m_BvFlashELimit = estimate->m_BvFlashELimit;

  // 13. Likelihood tables.
  for (int32_t e = 0; e < elementCount; ++e) {
    // The pointer is not null: step 4 has already walked the same indices and returned on a null
    // element.
    const RavKAWBEstimateElement* el = estimate->GetElement(e);
    RAVKCAWB_FACTTBL_ELEMENT& out = m_pElm[e];
    out.bv = el->m_bv;
    // Takes 32 KiB of stack. The values are kept as doubles because the peak is known only after
    // the whole grid has been evaluated.
    double values[64][64];
    double vmax = 0;
    for (int y = 0; y < 64; ++y) {
      if (AskCancel(cancel)) return 1;
      for (int x = 0; x < 64; ++x) {
        // The likelihood uses the temperature and tint from the cached grid, before the curve and
        // the correction; those affect only the conversion table.
        const double m = grid.cells[y][x][0];
        const double t = grid.cells[y][x][1];
        double v = 0;
        if (m > 0) {
          for (int32_t i = 0; i < el->GetCount(); ++i) {
            const double w = el->GetWeight(i);
            if (!(w > 0)) continue;
            // The strongest light decides a cell. Overlapping lights do not add up, so listing
            // similar lights does not make their region more likely.
            v = std::max(v, el->GetIlluminant(i)->MembershipAt(m, t) * w);
          }
          if (el->m_invMaxWeight > 0) v *= el->m_invMaxWeight;
        }
        values[y][x] = v;
        vmax = std::max(vmax, v);
      }
    }
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Each table is stretched so that its own peak becomes 255. With weights 9.55 and 0.45 and
        // a peak of 1, a cell fully inside only the weaker light gets 0.0471 * 255 = 12. An
        // element that reaches no cell becomes all 0 instead of dividing by 0.
        out.table[y][x] = vmax > 0 ? static_cast<uint8_t>(std::clamp(
                                         std::floor(values[y][x] * 255 / vmax + 0.5), 0.0, 255.0))
                                   : 0;
      }
    }
  }
  return 0;
}

// --- As-shot information ---------------------------------------------------------------

double RavKCAWBFlashCode(int32_t mode) {
  // Modes other than 1, 5 and 7, including 0, share the code 100.
  if (mode == 1 || mode == 7) return 101;
  if (mode == 5) return -100;
  return 100;
}

int16_t RavKAWBAsShotInfo::SetFromImage(const RavZTiffExif* exif) {
  if (!exif) return -1;
  constexpr double kMissing = -10000000000.0;
  // Prefilled so that a value the reader leaves alone can be recognised by an exact comparison.
  // Such values, and those that are not finite, become 100, so 100 in these fields means unknown.
  double a = kMissing, t = kMissing, s = kMissing, b = kMissing;
  exif->GetApexValues(&a, &t, &s, &b, nullptr);
  auto known = [](double v) { return v == kMissing || !std::isfinite(v) ? 100.0 : v; };
  av = known(a);
  tv = known(t);
  sv = known(s);
  bv = known(b);
  flash = RavKCAWBFlashCode(exif->GetFlash(nullptr, nullptr, nullptr));
  return 0;
}

// --- Calculation entries --------------------------------------------------------------------

int16_t RavKAWB::MakeCaaCurve(RavZCurve* curve, int32_t kind) {
  // Pairs of input and output temperature in kelvin, pulling both ends towards 6500 K, which
  // itself stays put. Kind 0 turns 2200 K into 2380 K, or 454.5 into 420.2 mired. The points are
  // converted to mired because Make evaluates the curve there.
  static constexpr double kPoints[2][6][2] = {
      {{2200, 2380}, {2300, 2410}, {2600, 2600}, {6500, 6500}, {9000, 8000}, {18000, 10000}},
      {{2500, 3200}, {3000, 3300}, {3500, 3500}, {6500, 6500}, {8000, 7000}, {12000, 7500}}};
  // Only kinds 0 and 1 have points; kCaaAbsolute, which is 100, gets -1 and leaves the curve as it
  // was.
  if (!curve || kind < 0 || kind > 1) return -1;
  _RAVZVECTOR2 p[6];
  for (int i = 0; i < 6; ++i) {
    int16_t st = RavZColorCIE::KelvinToMired(&p[i].x, kPoints[kind][i][0]);
    if (st == 0) st = RavZColorCIE::KelvinToMired(&p[i].y, kPoints[kind][i][1]);
    if (st != 0) return st;
  }
  return curve->SetPoints(p, 6, true);
}

int16_t RavKAWB::Calc1(double gains[2], double* confidence, _RAVKCAWB_SCAN_INFO* info,
                       const _RAVKCAWB_AS_SHOT_INFO* asShot, const double* preMultipliers,
                       const double* referenceGains, const RAVKCAWB_FACTTBL* table, RAVKCAWB_DEBUG_INFO* debug) {
  // Scratch memory for this call only, with contents not initialised.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[4096]);
  if (!work) return -1;
  // Without a table the default routine is used, which takes no table argument.
  const int32_t r = table ? RavKCAWB_Calc1(gains, confidence, info, asShot, preMultipliers, referenceGains,
                                           work.get(), table, debug)
                          : RavKCAWB_Calc1Default(gains, confidence, info, asShot, preMultipliers, referenceGains,
                                                  work.get(), debug);
  return static_cast<int16_t>(r);
}

// Gains and confidence are not written, so a caller has to look at the status before reading them.
int16_t RavKAWB::Calc0(double* /*gains*/, double* /*confidence*/, _RAVKCAWB_SCAN_INFO* /*info*/,
                       const _RAVKCAWB_AS_SHOT_INFO* /*asShot*/, const double* /*preMultipliers*/,
                       const double* /*referenceGains*/, const RAVKCAWB_FACTTBL* table, RAVKCAWB_DEBUG_INFO* debug) {
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[4096]);
  if (!work) return -1;
  return static_cast<int16_t>(RavKCAWB_Calc0(table, table ? nullptr : debug));
}

int32_t RavKCAWB_Calc0(const RAVKCAWB_FACTTBL* /*table*/, RAVKCAWB_DEBUG_INFO* /*debug*/) {
  return RAVZ_ST_AWB_NOT_PROVIDED;
}
