/*
 * Turns ini text or a built-in table into a model of which light sources are likely at which scene
 * brightness. Reading runs downwards: the estimate takes its own values, has each element parse
 * its section, and each element builds its lights through RavKAWBIlluminant::Set, which scales
 * temperature and tint so that membership becomes a distance test. New elements are filled on the
 * side and swapped in when complete, so a parse that fails there keeps the old ones. Users of the
 * model ask lights for box points and membership, and may pass colours through the correction
 * table, where a failed lookup just means no correction.
 */
#include "awb/RavKAWBEstimate.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"

const RavZKeywordTable RavKAWBCalcKindKeywords[3] = {{"K0", 0}, {"K1", 1}, {nullptr, -1}};
// The values are bit sets with B = 1, G = 2 and R = 4, so BR is 5 and BGR is 7. A null keyword
// ends this table, as it does the other two.
const RavZKeywordTable RavKAWBHistDivChannelKeywords[8] = {{"B", 1},  {"G", 2},  {"R", 4},   {"BG", 3},
                                                           {"BR", 5}, {"GR", 6}, {"BGR", 7}, {nullptr, -1}};
const RavZKeywordTable RavKAWBCaaKeywords[4] = {{"CAA0", 0}, {"CAA1", 1}, {"ABS", 100}, {nullptr, -1}};

namespace {

// Serves as an absolute limit for scales, weights and focal distance, and as a relative one when
// centre values of 1 or more are compared.
constexpr double kEstimateTolerance = 1e-10;

// Reads exactly n finite doubles of a key; false when the key is missing,
// gives fewer or a value that is not a finite number.
bool ReadFinite(const RavZIniFileIOSection* s, const char* key, double* out, int32_t n) {
  if (s->GetDouble(key, out, n) != n) return false;
  // The values are already in out when this check fails, so a caller has to replace or ignore them
  // after a false result.
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(out[i])) return false;
  return true;
}

bool ReadOneInt(const RavZIniFileIOSection* s, const char* key, int32_t* out) {
  double probe = 0;
  // An integer key whose text is not a finite number fails like a missing
  // one (the integer parser would read "nan" as 0).
  if (s->GetDouble(key, &probe, 1) != 1 || !std::isfinite(probe)) return false;
  // The text is parsed a second time here: the result comes from the integer parser, and the probe
  // only vets it.
  return s->GetInt(key, out, 1) == 1;
}

}  // namespace

// --- RavKAWBIlluminant ---------------------------------------------------------------

int16_t RavKAWBIlluminant::Set(const double* firstTemp, const double* secondTemp, const double* firstTint,
                               const double* secondTint, double centreTemp, double centreTint, const char* name) {
  if (!firstTemp || !secondTemp || !firstTint || !secondTint) return -1;
  double m0 = 0, m1 = 0, mc = 0;
  int16_t st = RavZColorCIE::KelvinToMired(&m0, *firstTemp);
  if (st != 0) return st;
  if (centreTemp == 0) {
    mc = m0;
  } else {
    st = RavZColorCIE::KelvinToMired(&mc, centreTemp);
    if (st != 0) return st;
  }
  st = RavZColorCIE::KelvinToMired(&m1, *secondTemp);
  if (st != 0) return st;
  const double d = std::fabs(m0 - m1);
  const double e = std::fabs(*firstTint - *secondTint);
  // The comparisons are negated so that NaN fails as well. No member has been written yet; a new
  // check has to stay above the assignments below, or a failing call would leave a half-changed
  // light.
  if (!(d > kEstimateTolerance) || !(e > kEstimateTolerance) || !std::isfinite(d) || !std::isfinite(e) ||
      !std::isfinite(centreTint)) {
    return -1;
  }
  m_miredScale = d;
  m_invMiredScale = 1.0 / d;
  m_tintScale = e;
  m_invTintScale = 1.0 / e;
  const double ct = centreTint == -10 ? *firstTint : centreTint;
  // Dividing by the scales makes one unit equal one light width or height. For 5500 K to 6000 K
  // and tints 0.004 to 0.007, d is 181.82 - 166.67 = 15.15 and e is 0.003, so the corner lands at
  // (12, 1.33).
  m_corner = RavZVector2(m0 / d, *firstTint / e);
  // The tolerance grows with the value from 1 upwards and stays absolute below, because tints are
  // typically a few thousandths and a purely relative limit would shrink to nothing near 0.
  const double mtol = std::fabs(mc) < 1 ? kEstimateTolerance : std::fabs(mc) * kEstimateTolerance;
  const double ttol = std::fabs(ct) < 1 ? kEstimateTolerance : std::fabs(ct) * kEstimateTolerance;
  if (std::fabs(m0 - mc) <= mtol && std::fabs(*firstTint - ct) <= ttol) {
    m_centre = m_corner;
    m_length = 0;
    m_degenerate = 1;
  } else {
    m_centre = RavZVector2(mc / d, ct / e);
    m_length = (m_corner - m_centre).Length();
    // Foci that differ by more than the tolerances above can still fall together once divided by
    // large scales. They are then handled as a single point, and Membership uses the corner alone.
    if (std::fabs(m_length) <= kEstimateTolerance) {
      m_length = 0;
      m_degenerate = 1;
    } else {
      m_degenerate = 0;
    }
  }
  m_name = name ? name : "";
  return 0;
}

// p has to be in this light's own scaled units; MembershipAt does that conversion. With a single
// focus the region is a unit circle and the result is 1 minus the squared distance, so half a unit
// away gives 0.75. A NaN coordinate fails the comparison and gives 0.
double RavKAWBIlluminant::Membership(const RavZVector2& p) const {
  if (m_degenerate) {
    const RavZVector2 d = p - m_corner;
    const double q = d.x * d.x + d.y * d.y;
    return q < 1 ? 1 - q : 0;
  }
  // v is half of what the detour over both foci adds to the distance between them: 0 on the
  // segment and 1 at the edge. If the foci met, v would be the plain distance, so this formula
  // joins up with the single-focus one above.
  const double v = ((p - m_corner).Length() + (p - m_centre).Length() - m_length) / 2;
  return v < 1 ? 1 - v * v : 0;
}

// Undoes the scaling, so the points come out in mired and tint. RavKAWBFactTbl::Make uses them to
// find the range of gains a light can need.
int16_t RavKAWBIlluminant::GetBoxPoints(RavZVector2 out[12]) const {
  const double d = m_miredScale;
  const double e = m_tintScale;
  const RavZVector2 anchors[2] = {RavZVector2(m_corner.x * d, m_corner.y * e),
                                  RavZVector2(m_centre.x * d, m_centre.y * e)};
  for (int a = 0; a < 2; ++a) {
    const double m = anchors[a].x;
    const double t = anchors[a].y;
    RavZVector2* o = out + a * 6;
    o[0] = RavZVector2(m, t + e);
    o[1] = RavZVector2(m, t - e);
    o[2] = RavZVector2(m + d, t + e);
    o[3] = RavZVector2(m + d, t - e);
    // This mired value can be 0 or less when the second temperature is at most half the first:
    // 10000 K and 4000 K are 100 and 250 mired, so d is 150 and the point sits at -50. Callers
    // must test before inverting it.
    o[4] = RavZVector2(m - d, t + e);
    o[5] = RavZVector2(m - d, t - e);
  }
  return 0;
}

// --- RavKAWBEstimateElement ------------------------------------------------------------

RavKAWBEstimateElement::RavKAWBEstimateElement(const RavKAWBEstimateElement& other) { CopyFrom(other); }

RavKAWBEstimateElement& RavKAWBEstimateElement::operator=(const RavKAWBEstimateElement& other) {
  // CopyFrom frees this object's buffers before it reads the other's, so copying onto itself would
  // lose the lights.
  if (this != &other) CopyFrom(other);
  return *this;
}

void RavKAWBEstimateElement::CopyFrom(const RavKAWBEstimateElement& other) {
  m_bv = other.m_bv;
  m_count = 0;
  m_lights.Free();
  m_weights.Free();
  // The copy takes the whole capacity, not just the used places, so spare room for Add survives.
  // When an allocation fails the copy ends with a count of 0.
  const int32_t capacity = other.m_lights.GetCount();
  if (capacity > 0 && m_lights.Alloc(capacity, true) && m_weights.Alloc(capacity, true)) {
    for (int32_t i = 0; i < other.m_count && i < capacity; ++i) {
      m_lights[i] = other.m_lights[i];
      m_weights[i] = other.m_weights[i];
    }
    m_count = other.m_count;
  }
  m_maxWeight = other.m_maxWeight;
  m_invMaxWeight = other.m_invMaxWeight;
  m_weightSum = other.m_weightSum;
  m_fEval = other.m_fEval;
}

int16_t RavKAWBEstimateElement::Set(double bv, const RavKAWBIlluminant* lights, int32_t count, const double* weights,
                                    int32_t spare) {
  // The sum is taken in 64 bits so that two large counts cannot wrap past the limit of 272 places.
  if (count < 0 || spare < 0 || (count > 0 && !lights) || int64_t{count} + spare > kRavKAWBMaxIlluminants + 16) {
    return -1;
  }
  const int32_t capacity = count + spare;
  // The input is first copied aside. A failed allocation here leaves the element as it was, and
  // lights may even point into this element's own buffer, which is freed below.
  RavZBuffer<RavKAWBIlluminant> newLights;
  RavZBuffer<double> newWeights;
  if (capacity > 0 && (!newLights.Alloc(capacity, true) || !newWeights.Alloc(capacity, true))) return -1;
  // The maximum starts at 0, so negative weights never become the maximum. Weights 9.55 and 0.45
  // give a maximum of 9.55 and a sum of 10.
  double maximum = 0, sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    newLights[i] = lights[i];
    const double w = weights ? weights[i] : 1.0;
    newWeights[i] = w;
    if (w > maximum) maximum = w;
    sum += w;
  }
  m_bv = bv;
  m_lights.Free();
  m_weights.Free();
  if (capacity > 0) {
    m_lights.Alloc(capacity, true);
    m_weights.Alloc(capacity, true);
    // This second pair of allocations can fail after the old lights are gone; the element is then
    // empty and must be set again.
    if (!m_lights.GetData() || !m_weights.GetData()) {
      m_count = 0;
      return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
      m_lights[i] = newLights[i];
      m_weights[i] = newWeights[i];
    }
  }
  m_count = count;
  m_maxWeight = maximum;
  // An inverse of 0 marks an element without a usable weight. Make tests for it before scaling.
  m_invMaxWeight = std::fabs(maximum) <= kEstimateTolerance ? 0 : 1.0 / maximum;
  m_weightSum = sum;
  return 0;
}

// The buffers never grow here: room for later lights has to be asked for through the spare
// argument of Set. A full element is refused before anything changes.
int16_t RavKAWBEstimateElement::Add(const RavKAWBIlluminant& light, double weight) {
  if (m_count >= m_lights.GetCount() || m_count >= m_weights.GetCount()) return -1;
  m_lights[m_count] = light;
  m_weights[m_count] = weight;
  ++m_count;
  // The inverse changes only together with the maximum, which keeps the pair matched without
  // another pass over the weights.
  if (weight > m_maxWeight && weight > kEstimateTolerance) {
    m_maxWeight = weight;
    m_invMaxWeight = 1.0 / weight;
  }
  m_weightSum += weight;
  return 0;
}

const RavKAWBIlluminant* RavKAWBEstimateElement::GetIlluminant(int32_t i) const {
  return i >= 0 && i < m_count ? m_lights.GetAt(i) : nullptr;
}

double RavKAWBEstimateElement::GetWeight(int32_t i) const { return i >= 0 && i < m_count ? m_weights[i] : -1.0; }

// Everything is parsed into local vectors and handed over by the final Set, so a bad key leaves
// the element untouched. An IlluminantNum of 0 is accepted and gives an element without lights.
int16_t RavKAWBEstimateElement::ReadIni(const char* section, RavZIniFileIO* ini) {
  if (!ini || !section) return -1;
  const RavZIniFileIOSection* s = ini->FindSection(section, nullptr, false, true);
  if (!s) return -1;
  double bv = 0;
  int32_t n = 0;
  if (!ReadFinite(s, "Bv", &bv, 1) || !ReadOneInt(s, "IlluminantNum", &n)) return -1;
  if (n < 0 || n > kRavKAWBMaxIlluminants) return -1;
  std::vector<RavKAWBIlluminant> lights(static_cast<size_t>(n));
  std::vector<double> weights(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    char key[32];
    std::snprintf(key, sizeof(key), "Illuminant%03d", j);
    // The seven values are the weight, first and second temperature, first and second tint, centre
    // temperature and centre tint. Lights read from text get an empty name.
    double v[7];
    if (!ReadFinite(s, key, v, 7)) return -1;
    weights[static_cast<size_t>(j)] = v[0];
    const int16_t st = lights[static_cast<size_t>(j)].Set(&v[1], &v[2], &v[3], &v[4], v[5], v[6], nullptr);
    if (st != 0) return st;
  }
  return Set(bv, lights.data(), n, weights.data(), 0);
}

// --- RavKAWBCorrectTbl ------------------------------------------------------------------

void RavKAWBCorrectTbl::Clear() {
  m_width = 0;
  m_height = 0;
  m_cells.Free();
}

// A missing section is reported as 1 rather than -1 because the table is optional. Each
// unsuccessful exit empties the table, so cells from an earlier read are not applied by mistake.
int16_t RavKAWBCorrectTbl::ReadIni(const char* section, RavZIniFileIO* ini) {
  const RavZIniFileIOSection* s = ini && section ? ini->FindSection(section, nullptr, false, true) : nullptr;
  if (!s) {
    Clear();
    return 1;
  }
  int32_t w = 0, h = 0;
  double tl[2], st[2];
  if (!ReadOneInt(s, "TblWidth", &w) || !ReadOneInt(s, "TblHeight", &h) || !ReadFinite(s, "TopLeft", tl, 2) ||
      !ReadFinite(s, "Step", st, 2)) {
    Clear();
    return -1;
  }
  if (w <= 0 || h <= 0) {
    Clear();
    return 1;
  }
  // Besides bounding memory, this keeps the 32-bit products below, w * h and i * w + c, from
  // overflowing. A table of 256 by 256 is just allowed.
  if (int64_t{w} * h > kRavKAWBMaxCorrectCells) {
    Clear();
    return -1;
  }
  RavZBuffer<RavZVector2> cells;
  if (!cells.Alloc(w * h, true)) {
    Clear();
    return -1;
  }
  // The two extra places hold the surplus pair that the row read asks for.
  std::vector<double> pairs(static_cast<size_t>(w) * 2 + 2);
  for (int32_t i = 0; i < h; ++i) {
    char key[32];
    std::snprintf(key, sizeof(key), "Tbl%03d", i);
    // One pair more than wanted tells a row that gives too many.
    const int32_t got = s->GetDoubleBuffer(key, pairs.data(), w + 1);
    // The number of values is checked as well as the number of pairs: a width of 3 passes with
    // exactly 6 values, and a stray seventh fails the whole table.
    if (got != w || s->GetValueCount(key) != int64_t{w} * 2) {
      Clear();
      return -1;
    }
    for (int32_t c = 0; c < w; ++c) {
      const double x = pairs[static_cast<size_t>(2 * c)];
      const double y = pairs[static_cast<size_t>(2 * c + 1)];
      if (!std::isfinite(x) || !std::isfinite(y)) {
        Clear();
        return -1;
      }
      cells[i * w + c] = RavZVector2(x, y);
    }
  }
  m_cells.Free();
  if (!m_cells.Alloc(w * h, true)) {
    Clear();
    return -1;
  }
  for (int32_t i = 0; i < w * h; ++i) m_cells[i] = cells[i];
  m_width = w;
  m_height = h;
  m_topLeft = RavZVector2(tl[0], tl[1]);
  m_step = RavZVector2(st[0], st[1]);
  return 0;
}

// Rounding to the nearest grid point centres each cell on its point. With TopLeft 0.1 and Step
// 0.01, a coordinate of 0.124 gives 2.4 and so cell 2. The result may lie outside the table;
// Lookup does the range check.
void RavKAWBCorrectTbl::GetCell(int32_t* column, int32_t* row, const RavZVector2& p) const {
  *column = RavZRound((p.x - m_topLeft.x) / m_step.x);
  *row = RavZRound((p.y - m_topLeft.y) / m_step.y);
}

int16_t RavKAWBCorrectTbl::Lookup(RavZVector2* p) const {
  if (IsEmpty() || !m_cells.GetData()) return -1;
  int32_t c = 0, r = 0;
  GetCell(&c, &r, *p);
  // Points outside are refused rather than moved to the border cell, so colours beyond the grid
  // stay uncorrected.
  if (c < 0 || c >= m_width || r < 0 || r >= m_height) return -1;
  *p = *p + m_cells[r * m_width + c];
  return 0;
}

// Results go to locals until the way back from the chromaticity plane has worked. Make relies on
// this: it ignores the return value and goes on with whatever mired and tint then hold.
int16_t RavKAWBCorrectTbl::Correct(double* mired, double* tint) const {
  if (!mired || !tint || IsEmpty()) return -1;
  RavZVector2 p;
  if (RavZColorCIE::MiredTintToUV(&p, *mired, *tint) != 0) return -1;
  if (Lookup(&p) != 0) return -1;
  double m = 0, t = 0;
  if (RavZColorCIE::UVToMiredTint(&m, p, &t) != 0) return -1;
  *mired = m;
  *tint = t;
  return 0;
}

// --- RavKAWBEstimate ---------------------------------------------------------------------

RavKAWBEstimate::RavKAWBEstimate(const RavKAWBEstimate& other)
    : RavKAWBTypeDefine(),
      RavZObjContents(),
      m_elements(other.m_elements),
      m_DBB4FactCos(other.m_DBB4FactCos),
      m_SLimitFactMin(other.m_SLimitFactMin),
      m_SLimitFactMax(other.m_SLimitFactMax),
      m_SFactOffset(other.m_SFactOffset),
      m_BFact(other.m_BFact),
      m_ACntMin(other.m_ACntMin),
      m_bLastIsFlash(other.m_bLastIsFlash),
      m_BvFlashELimit(other.m_BvFlashELimit),
      m_Eval(other.m_Eval),
      m_CalcKind(other.m_CalcKind),
      m_BlockDivNum(other.m_BlockDivNum),
      m_StepX(other.m_StepX),
      m_StepY(other.m_StepY),
      m_APercent(other.m_APercent),
      m_HistDivChannel(other.m_HistDivChannel),
      m_LinearFact(other.m_LinearFact),
      m_CAA(other.m_CAA),
      m_correct(other.m_correct) {}

// The caller owns the result. Exceptions from copying the members are turned into null here.
RavKAWBEstimate* RavKAWBEstimate::Clone() const {
  try {
    return new RavKAWBEstimate(*this);
  } catch (...) {
    return nullptr;
  }
}

// The pointer goes into m_elements and is good only until ReadIni or MakeUpIlluminants replaces
// the list.
const RavKAWBEstimateElement* RavKAWBEstimate::GetElement(int32_t i) const {
  return i >= 0 && i < GetElementCount() ? &m_elements[static_cast<size_t>(i)] : nullptr;
}

// Stores the values as given, without range checks. ReadIni calls it only after the AWBParam
// section has parsed, so that section is taken over as a whole or not at all.
int16_t RavKAWBEstimate::SetParam(int32_t calcKind, int32_t blockDivNum, int32_t stepX, int32_t stepY,
                                  int32_t aPercent, int32_t histDivChannel, double linearFact, int32_t caa) {
  m_CalcKind = calcKind;
  m_BlockDivNum = blockDivNum;
  m_StepX = stepX;
  m_StepY = stepY;
  m_APercent = aPercent;
  m_HistDivChannel = histDivChannel;
  m_LinearFact = linearFact;
  m_CAA = caa;
  return 0;
}

namespace {

// The fields are the arguments of RavKAWBIlluminant::Set: first and second temperature, first and
// second tint, then centre temperature and centre tint.
struct BuiltinLight {
  const char* name;
  double t1, t2, tint1, tint2, tc, tintc;
};

// The eleven named light sources, in their indices below.
constexpr BuiltinLight kBuiltinLights[11] = {
    {"Sun", 5500, 6000, 0.004, 0.007, 5000, 0.002},    {"Cloud", 6500, 7000, 0.005, 0.008, 5500, 0.003},
    {"Shade", 9999, 15000, 0.005, 0.009, 6500, 0.003}, {"FLD", 6000, 5700, 0.013, 0.017, 6800, 0.012},
    {"FLN", 4800, 4600, 0.013, 0.017, 5200, 0.012},    {"FLW", 4100, 3900, 0.013, 0.017, 4400, 0.012},
    {"FLWW", 3300, 3200, 0.013, 0.017, 3600, 0.012},   {"FLL", 2800, 2650, 0.013, 0.017, 3100, 0.012},
    {"Tung", 2600, 2400, 0, 0.005, 2900, 0.002},       {"Twi", 4800, 5000, 0.004, 0.007, 4000, 0.002},
    {"Sky", 13000, 20000, 0.005, 0.01, 9999, 0.004}};
// These are indices into kBuiltinLights, so both lists have to keep the same order.
enum { kSun, kCloud, kShade, kFLD, kFLN, kFLW, kFLWW, kFLL, kTung, kTwi, kSky };

struct BuiltinEntry {
  int light;
  double weight;
};
// count tells how many entries are used. The rest are zero-filled and would otherwise read as Sun
// with weight 0.
struct BuiltinElement {
  double bv;
  int count;
  BuiltinEntry entries[11];
};

// The weights of an element add up to about 10, for example 5.28 + 3.9 + 0.82 in the second.
// Entries of weight 0 are kept in the element but do not widen the gain range in Make. The
// brightness values are not sorted.
constexpr BuiltinElement kBuiltinElements[5] = {
    {9.48, 2, {{kSun, 9.55}, {kTwi, 0.45}}},
    {6.65, 4, {{kSun, 0}, {kCloud, 5.28}, {kShade, 3.9}, {kTwi, 0.82}}},
    {5.5,
     11,
     {{kSun, 0},
      {kCloud, 0.26},
      {kShade, 0.12},
      {kFLD, 0},
      {kFLN, 0},
      {kFLW, 0},
      {kFLWW, 4.89},
      {kFLL, 0.49},
      {kTung, 0.07},
      {kTwi, 0},
      {kSky, 4.18}}},
    {1.98,
     10,
     {{kCloud, 0},
      {kShade, 0},
      {kFLD, 0},
      {kFLN, 0.06},
      {kFLW, 0.77},
      {kFLWW, 0.07},
      {kFLL, 0},
      {kTung, 0.11},
      {kTwi, 0.04},
      {kSky, 8.95}}},
    {4.16,
     11,
     {{kSun, 0},
      {kCloud, 0},
      {kShade, 0.25},
      {kFLD, 0},
      {kFLN, 0.05},
      {kFLW, 1.97},
      {kFLWW, 0.16},
      {kFLL, 0},
      {kTung, 0.21},
      {kTwi, 0.13},
      {kSky, 7.23}}}};

}  // namespace

// Replaces only the element list; tuning values, scan parameters and the correction table stay as
// they are. On failure the old list stays too.
int16_t RavKAWBEstimate::MakeUpIlluminants() {
  RavKAWBIlluminant lights[11];
  for (int i = 0; i < 11; ++i) {
    const BuiltinLight& b = kBuiltinLights[i];
    const int16_t st = lights[i].Set(&b.t1, &b.t2, &b.tint1, &b.tint2, b.tc, b.tintc, b.name);
    if (st != 0) return st;
  }
  std::vector<RavKAWBEstimateElement> elements(5);
  for (int e = 0; e < 5; ++e) {
    const BuiltinElement& be = kBuiltinElements[e];
    RavKAWBEstimateElement& el = elements[static_cast<size_t>(e)];
    const double first = be.entries[0].weight;
    // The first light goes in through Set, which also reserves places for the others and ten more.
    // The first element thus gets 12 places and uses 2.
    int16_t st = el.Set(be.bv, &lights[be.entries[0].light], 1, &first, be.count - 1 + 10);
    for (int k = 1; st == 0 && k < be.count; ++k) st = el.Add(lights[be.entries[k].light], be.entries[k].weight);
    if (st != 0) return st;
  }
  m_elements.swap(elements);
  return 0;
}

// What a failure leaves depends on how far reading came. A bad NUM changes nothing. A bad AWBParam
// leaves new tuning values with the old parameters. A bad element leaves new values and parameters
// with the old elements. A bad AWBCorrect leaves all of these new and the correction table empty.
int16_t RavKAWBEstimate::ReadIni(RavZIniFileIO* ini) {
  if (!ini) return -1;
  const RavZIniFileIOSection* s = ini->FindSection("AWBEstimate", nullptr, false, true);
  int32_t num = 0;
  if (!s || !ReadOneInt(s, "NUM", &num) || num <= 0 || num > kRavKAWBMaxElements) return -1;

  // The fallback has to be written even though the member has a default: a rejected number may
  // already be in it, and an earlier read may have changed it.
  auto readDouble = [s](const char* key, double* member, double fallback) {
    if (!ReadFinite(s, key, member, 1)) *member = fallback;
  };
  readDouble("DBB4FactCos", &m_DBB4FactCos, 0.015);
  readDouble("SLimitFactMin", &m_SLimitFactMin, 0.001);
  readDouble("SLimitFactMax", &m_SLimitFactMax, 0.8);
  readDouble("SFactOffset", &m_SFactOffset, 0.0);
  readDouble("BFact", &m_BFact, 1.0);
  if (!ReadOneInt(s, "ACntMin", &m_ACntMin)) m_ACntMin = 10;
  if (s->GetBool("bLastIsFlash", &m_bLastIsFlash, 1) != 1) m_bLastIsFlash = 0;
  readDouble("BvFlashELimit", &m_BvFlashELimit, 3.0);

  // Without this section the parameters keep their earlier values, which are -1 for several of
  // them in a fresh object. Once the section exists, seven of its eight keys are required.
  if (const RavZIniFileIOSection* p = ini->FindSection("AWBParam", nullptr, false, true)) {
    int32_t kind = 0, div = 0, sx = 0, sy = 0, ap = 0, ch = 1, caa = 0;
    double linear = 0;
    if (p->GetKeyword("CalcKind", &kind, RavKAWBCalcKindKeywords, 1) != 1 || !ReadOneInt(p, "BlockDivNum", &div) ||
        !ReadOneInt(p, "StepX", &sx) || !ReadOneInt(p, "StepY", &sy) || !ReadOneInt(p, "APercent", &ap) ||
        !ReadFinite(p, "LinearFact", &linear, 1) || p->GetKeyword("CAA", &caa, RavKAWBCaaKeywords, 1) != 1) {
      return -1;
    }
    // This is the one optional key; a missing or unknown word selects B.
    if (p->GetKeyword("HistDivChannel", &ch, RavKAWBHistDivChannelKeywords, 1) != 1) ch = 1;
    SetParam(kind, div, sx, sy, ap, ch, linear, caa);
  }

  std::vector<RavKAWBEstimateElement> elements(static_cast<size_t>(num));
  for (int32_t i = 0; i < num; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "AWBEstimateElement%02d", i);
    const int16_t st = elements[static_cast<size_t>(i)].ReadIni(name, ini);
    if (st != 0) return st;
  }
  m_elements.swap(elements);

  const int16_t st = m_correct.ReadIni("AWBCorrect", ini);
  // The table reader's 1, no table, counts as success here.
  return st == 1 ? 0 : st;
}
