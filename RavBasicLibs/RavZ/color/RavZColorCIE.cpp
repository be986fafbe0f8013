/*
 * Converts colours between XYZ, chromaticity and RGB spaces, and finds the colour temperature and
 * tint of a chromaticity or the chromaticity for a temperature and tint. Conversions write to an
 * out parameter and return 0, or a non-zero status when the input has no answer, and larger ones
 * chain smaller ones and pass a failed status up. Temperature work happens in the 1960 uv plane on
 * Planckian tables that are built once, at start-up or on first use, and then read without a lock.
 * RGB work treats primaries as rows of a 3 x 3 matrix and inverts it to get mixing weights. Fixed
 * matrices are computed on first request and kept behind a lock of their own.
 */
#include "RavZ/color/RavZColorCIE.h"

#include <atomic>
#include <cmath>

#include "RavZ/color/RavZColorHSV.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZMatrix2.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZInitialize.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

namespace RavZColorCIE {

namespace {

constexpr double kOneThird = 0.3333333333333333;
constexpr double kTwoPi = 6.283185307179586;
constexpr const char* kRavZColorCIESource = ".\\RavZColorCIE";

bool NearZero(double a) { return RavZIsZero(a, -1); }

// Indexed by GetIlluminant. AdaptD65ToD50 relies on entry 3 being D50 and entry 5 being D65, so
// the order must not change.
const RavZVector2 kIlluminants[7] = {{0.4476, 0.4074}, {0.3484, 0.3516},   {0.3101, 0.3163},
                                     {0.345703, 0.358538}, {0.3324, 0.3474}, {0.3127, 0.329},
                                     {0.299, 0.3149}};

// Isotemperature rows (mired, u, v, t) of the Planckian radiator; 1/t is the
// slope dv/du of the isotemperature line.  Ended by a row of mired -1.
const double kIsotemperature[][4] = {
    {0, 0.180046, 0.263577, -4.09562},     {10, 0.180638, 0.265948, -3.9133},
    {20, 0.181309, 0.268506, -3.71055},    {30, 0.182067, 0.271236, -3.49513},
    {40, 0.182919, 0.274118, -3.2742},     {50, 0.183872, 0.277131, -3.05386},
    {60, 0.184932, 0.280251, -2.8389},     {70, 0.186103, 0.283452, -2.63279},
    {80, 0.187389, 0.286709, -2.43778},    {90, 0.188792, 0.289997, -2.25517},
    {100, 0.190312, 0.293293, -2.08544},   {110, 0.191949, 0.296575, -1.92856},
    {120, 0.193701, 0.299825, -1.78409},   {130, 0.195566, 0.303025, -1.65136},
    {140, 0.19754, 0.306162, -1.52956},    {150, 0.199619, 0.309223, -1.41784},
    {160, 0.201799, 0.312199, -1.31534},   {170, 0.204074, 0.315083, -1.22121},
    {180, 0.20644, 0.317868, -1.13468},    {190, 0.208891, 0.32055, -1.05503},
    {200, 0.211423, 0.323126, -0.981592},  {210, 0.21403, 0.325595, -0.913771},
    {220, 0.216706, 0.327956, -0.851035},  {230, 0.219449, 0.330208, -0.792904},
    {240, 0.222251, 0.332354, -0.739154},  {250, 0.22511, 0.334393, -0.688801},
    {260, 0.22802, 0.336329, -0.642113},   {270, 0.230978, 0.338163, -0.598586},
    {280, 0.233979, 0.339897, -0.557953},  {290, 0.23702, 0.341536, -0.519975},
    {300, 0.240097, 0.34308, -0.484439},   {310, 0.243206, 0.344534, -0.451151},
    {320, 0.246345, 0.345901, -0.419941},  {330, 0.249511, 0.347183, -0.390652},
    {340, 0.252699, 0.348384, -0.363145},  {350, 0.255909, 0.349508, -0.337292},
    {360, 0.259136, 0.350557, -0.312978},  {370, 0.262379, 0.351534, -0.290097},
    {380, 0.265635, 0.352443, -0.268554},  {390, 0.268902, 0.353287, -0.248261},
    {400, 0.272179, 0.354069, -0.229137},  {410, 0.275462, 0.354791, -0.211108},
    {420, 0.27875, 0.355457, -0.194104},   {430, 0.282042, 0.35607, -0.178063},
    {440, 0.285335, 0.356631, -0.162926},  {450, 0.288629, 0.357144, -0.148638},
    {460, 0.291922, 0.357611, -0.135149},  {470, 0.295211, 0.358034, -0.122412},
    {480, 0.298497, 0.358417, -0.110382},  {490, 0.301778, 0.35876, -0.099019},
    {500, 0.305053, 0.359066, -0.088284},  {510, 0.308318, 0.359338, -0.078141},
    {520, 0.311578, 0.359577, -0.068557},  {530, 0.314828, 0.359785, -0.059499},
    {540, 0.318068, 0.359964, -0.050939},  {550, 0.321297, 0.360115, -0.042848},
    {560, 0.324514, 0.36024, -0.0352},     {570, 0.327718, 0.360342, -0.02797},
    {580, 0.330909, 0.36042, -0.021135},   {590, 0.334087, 0.360477, -0.014673},
    {600, 0.33725, 0.360513, -0.008564},   {610, 0.340397, 0.360531, -0.002787},
    {620, 0.34353, 0.360531, 0.002674},    {630, 0.346646, 0.360515, 0.007839},
    {640, 0.349746, 0.360483, 0.012722},   {-1, 0, 0, 0}};

// The Planckian locus: (mired, u) and (mired, v) curves and the crossing
// points of neighbouring isotemperature lines.  Built once under the lock,
// read-only afterwards.
struct PlanckianTables {
  RavZCurve u;
  RavZCurve v;
  RavZBuffer<_RAVZVECTOR2> crossings;
  int32_t crossingCount = 0;  // crossing points written
};

PlanckianTables g_planck;

// Hands the colour start-up steps to the base library's start-up when this
// module is linked in.
struct StartupRegistrar {
  // Runs during static initialisation and only hands over the two function pointers. The
  // temperature functions don't depend on it, because TablesReady builds the tables on demand.
  StartupRegistrar() { RavZInitializeSetColorSteps(RavZColorInitGammaTables, BuildPlanckianTables); }
} g_startupRegistrar;
// Set with release order after the tables are complete and read with acquire order, so a thread
// that sees true also sees the finished tables without taking the lock.
std::atomic<bool> g_planckDone{false};
RavZSemaphoreXSpin g_planckLock;

// Unit direction of the isotemperature line of slope value t, its v
// component never negative.
RavZVector2 IsoDirection(double t) {
  // The result is (t, 1) scaled to unit length. For the first row, t = -4.09562 gives s = -0.2442
  // and r = 1.0294, and the negative branch returns (-0.9715, 0.2372).
  const double s = 1 / t;
  const double r = std::sqrt(1 + s * s);
  if (r == 0) return RavZVector2(0, 0);
  return s >= 0 ? RavZVector2(1 / r, s / r) : RavZVector2(-1 / r, -s / r);
}

// The polyline through the points at x, extended beyond its ends; the same
// value as RavZCurve::EvaluateLinear without clamping, without touching the
// curve's cursor (the tables are shared by every thread).
double LocusAt(const RavZCurve& curve, double x) {
  const _RAVZVECTOR2* p = curve.GetPoints();
  const int32_t n = curve.GetCount();
  int32_t lo = 0;
  // Stopping at n - 2 keeps p[lo + 1] inside the array, so the curve needs at least two points. An
  // x beyond either end uses the end segment and is extrapolated.
  int32_t hi = n - 2;
  while (lo < hi) {  // last segment whose start is at or left of x
    // Rounding up is needed: with hi = lo + 1, a mid rounded down would equal lo and the loop
    // would never end.
    const int32_t mid = (lo + hi + 1) / 2;
    if (p[mid].x <= x)
      lo = mid;
    else
      hi = mid - 1;
  }
  const _RAVZVECTOR2& a = p[lo];
  const _RAVZVECTOR2& b = p[lo + 1];
  if (b.x == a.x) return a.y;
  // For the u curve at x = 25 the segment is 20 to 30 mired, and the result lies halfway between
  // 0.181309 and 0.182067, at 0.181688.
  return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// Builds the tables if start-up has not done so. After the first success this costs two atomic
// loads.
bool TablesReady() { return BuildPlanckianTables() == 0 && g_planckDone.load(std::memory_order_acquire); }

// Weights of the three primaries that mix to the chromaticity (x, y).
struct Chromaticity {
  RavZMatrix3 C;
  RavZMatrix3 Cinv;
  // A mixture is the weighted sum of the rows of C, so its inverse turns a chromaticity back into
  // weights. A weight is negative when the point lies outside the triangle of the primaries.
  RavZVector3 K(const RavZVector2& xy) const { return Cinv.MultiplyVector(RavZVector3(xy.x, xy.y, 1 - xy.x - xy.y)); }
};

// Puts one primary in each row as (x, y, 1 - x - y). Primaries on one line make the matrix
// singular, and the status of Inverse carries that to the caller.
int16_t MakeChromaticity(Chromaticity* out, const RavZVector2* p) {
  out->C.SetRows(RavZVector3(p[0].x, p[0].y, 1 - p[0].x - p[0].y), RavZVector3(p[1].x, p[1].y, 1 - p[1].x - p[1].y),
                 RavZVector3(p[2].x, p[2].y, 1 - p[2].x - p[2].y));
  return out->C.Inverse(&out->Cinv);
}

const RavZVector2 kSRGB[3] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
const RavZVector2 kAdobeRGB[3] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
const RavZVector2 kInternal[3] = {{0.71, 0.28}, {0.07, 0.92}, {0.12, 0.02}};
const RavZVector2 kD65White(0.3127, 0.329);

// primaries must have room for three entries, while white may be null. The three spaces share the
// D65 white.
int16_t CopyPrimaries(const RavZVector2* src, RavZVector2* primaries, RavZVector2* white) {
  for (int i = 0; i < 3; ++i) primaries[i] = src[i];
  if (white) *white = kD65White;
  return 0;
}

// A matrix computed on the first call under its own lock, then copied.
struct CachedMatrix {
  RavZSemaphoreXSpin lock;
  RavZMatrix3 m;
  bool computed = false;
};

template <class F>
RavZMatrix3* Cached(CachedMatrix* cache, RavZMatrix3* out, int32_t line, F build) {
  // Held during both the build and the copy, so concurrent first callers wait for one result. The
  // line passed in is the caller's, which tells the lock sites apart.
  RavZSemaphoreXSpinLock guard(&cache->lock, line, kRavZColorCIESource);
  if (!cache->computed) {
    build(&cache->m);
    cache->computed = true;
  }
  *out = cache->m;
  return out;
}

}  // namespace

// ---------------------------------------------------------------- conversions

int16_t XYZToXY(RavZVector2* out, const RavZVector3& c) {
  const double s = c.x + c.y + c.z;
  // Black has no chromaticity, so it gets the equal-energy point and status 0. That lets XYZToUVY
  // and XYZToLuv accept black; its Y of 0 then gives L = 0.
  if (NearZero(s)) {
    *out = RavZVector2(kOneThird, kOneThird);
    return 0;
  }
  const double r = 1 / s;
  *out = RavZVector2(c.x * r, c.y * r);
  return 0;
}

// The input is (x, y, Y) packed in one vector, not an XYZ colour.
int16_t XYToXYZ(RavZVector3* out, const RavZVector3& in) {
  const double x = in.x;
  const double y = in.y;
  const double Y = in.z;
  if (NearZero(y)) {
    // With y = 0 the colour carries no luminance, so only Y = 0 is consistent and gives black. Any
    // other Y would need a division by zero.
    if (!NearZero(Y)) return -1;
    *out = RavZVector3(0, 0, 0);
    return 0;
  }
  const double f = Y * (1 / y);
  *out = RavZVector3(f * x, Y, f * (1 - x - y));
  return 0;
}

// CIE 1960 uv, the plane of the isotemperature table and of tint distances. D65 (0.3127, 0.329)
// has d = 6.3226 and becomes about (0.1978, 0.3122).
int16_t XYToUV1960(RavZVector2* out, const RavZVector2& xy) {
  const double d = 3 - 2 * xy.x + 12 * xy.y;
  if (NearZero(d)) return -1;
  const double r = 1 / d;
  *out = RavZVector2(4 * xy.x * r, 6 * xy.y * r);
  return 0;
}

int16_t UV1960ToXY(RavZVector2* out, const RavZVector2& uv) {
  const double d = uv.x - 4 * uv.y + 2;
  if (NearZero(d)) return -1;
  const double r = 1 / d;
  *out = RavZVector2(1.5 * uv.x * r, uv.y * r);
  return 0;
}

// CIE 1976 u'v', used for Luv. It differs from XYToUV1960 only in the factor 9 instead of 6, so v
// is 1.5 times as large; values of the two planes must not be mixed.
int16_t XYToUV(RavZVector2* out, const RavZVector2& xy) {
  const double d = 3 - 2 * xy.x + 12 * xy.y;
  if (NearZero(d)) return -1;
  const double r = 1 / d;
  *out = RavZVector2(4 * xy.x * r, 9 * xy.y * r);
  return 0;
}

int16_t UVToXY(RavZVector2* out, const RavZVector2& uv) {
  const double d = 3 * uv.x - 8 * uv.y + 6;
  if (NearZero(d)) return -1;
  const double r = 1 / d;
  *out = RavZVector2(4.5 * uv.x * r, 2 * uv.y * r);
  return 0;
}

// Carries Y through unchanged as the third component, so UVYToXYZ can restore the full colour.
int16_t XYZToUVY(RavZVector3* out, const RavZVector3& XYZ) {
  RavZVector2 xy;
  XYZToXY(&xy, XYZ);
  RavZVector2 uv;
  const int16_t status = XYToUV(&uv, xy);
  if (status != 0) return status;
  *out = RavZVector3(uv.x, uv.y, XYZ.y);
  return 0;
}

int16_t UVYToXYZ(RavZVector3* out, const RavZVector3& uvY) {
  RavZVector2 xy;
  const int16_t status = UVToXY(&xy, RavZVector2(uvY.x, uvY.y));
  if (status != 0) return status;
  return XYToXYZ(out, RavZVector3(xy.x, xy.y, uvY.z));
}

int16_t XYZToLuv(RavZVector3* out, const RavZVector3& XYZ, const RavZVector3& white) {
  RavZVector3 c;
  RavZVector3 n;
  int16_t status = XYZToUVY(&c, XYZ);
  if (status == 0) status = XYZToUVY(&n, white);
  if (status != 0) return status;
  const double r = c.z / n.z;
  // The straight part meets the cube-root part at r = 0.008856, where both give L = 7.99959.
  // LuvToXYZ uses that L as its own switching point, so the constants must change together.
  const double L = r > 0.008856 ? 116 * std::pow(r, kOneThird) - 16 : 903.296295513077 * r;
  *out = RavZVector3(L, 13 * L * (c.x - n.x), 13 * L * (c.y - n.y));
  return 0;
}

int16_t LuvToXYZ(RavZVector3* out, const RavZVector3& Luv, const RavZVector3& white) {
  const double L = Luv.x;
  // Returns black before u and v are formed, since both divide by 13 * L.
  if (NearZero(L) || L <= 0) {
    *out = RavZVector3(0, 0, 0);
    return 0;
  }
  RavZVector3 n;
  const int16_t status = XYZToUVY(&n, white);
  if (status != 0) return status;
  const double r = L > 7.9995919930638095 ? std::pow((L + 16) / 116, 3.0) : L / 903.296295513077;
  const double u = Luv.y / (13 * L) + n.x;
  const double v = Luv.z / (13 * L) + n.y;
  return UVYToXYZ(out, RavZVector3(u, v, r * n.z));
}

int16_t XYZToLab(RavZVector3* out, const RavZVector3& XYZ, const RavZVector3& white) {
  // Below the threshold the cube root is replaced by a line that meets it at q = 0.008856, where
  // both give 0.206893. The white components are divisors and must not be 0.
  auto f = [](double q) { return q > 0.008856 ? std::pow(q, kOneThird) : 7.78703703028514 * q + 0.13793103448275862; };
  const double xr = XYZ.x / white.x;
  const double yr = XYZ.y / white.y;
  const double zr = XYZ.z / white.z;
  const double L = yr > 0.008856 ? 116 * std::pow(yr, kOneThird) - 16 : 903.296295513077 * yr;
  *out = RavZVector3(L, 500 * (f(xr) - f(yr)), 200 * (f(yr) - f(zr)));
  return 0;
}

int16_t LabToXYZ(RavZVector3* out, const RavZVector3& Lab, const RavZVector3& white) {
  const double L = Lab.x;
  double fy;
  double yr;
  // Y comes straight from L, with the branch chosen by L. X and Z choose theirs in inv from their
  // own f values, so one colour can use different branches per component.
  if (L > 7.9995919930638095) {
    fy = (L + 16) / 116;
    yr = std::pow(fy, 3.0);
  } else {
    yr = L / 903.296295513077;
    fy = 0.008620689655172407 * L + 0.13793103448275862;
  }
  auto inv = [](double f) {
    // The threshold is the cube root of 0.008856, which makes this the exact inverse of f in
    // XYZToLab on both sides.
    return f > 0.2068930344229638 ? std::pow(f, 3.0) : (f - 0.13793103448275862) / 7.78703703028514;
  };
  const double xr = inv(Lab.y / 500 + fy);
  const double zr = inv(fy - Lab.z / 200);
  *out = RavZVector3(xr * white.x, yr * white.y, zr * white.z);
  return 0;
}

// Gives the length and direction of a - b, with the angle in radians from 0 up to a full turn.
// Equal points give length 0 and angle 0; a difference of (0, -1) gives 4.712 rather than -1.571.
int16_t GetPolarDifference(RavZVector2* out, const RavZVector2& a, const RavZVector2& b) {
  const RavZVector2 d = a - b;
  const double len = std::sqrt(d.x * d.x + d.y * d.y);
  double angle = len != 0 ? std::atan2(d.y, d.x) : 0.0;
  if (angle < 0) angle += kTwoPi;
  *out = RavZVector2(len, angle);
  return 0;
}

int16_t KelvinToMired(double* out, double kelvin) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative values.
  if (!(kelvin > 0)) return -1;
  *out = 1000000 / kelvin;
  return 0;
}

int16_t GetIlluminant(RavZVector2* out, int32_t index) {
  // The cast turns a negative index into a large one, so a single comparison rejects both ends.
  if (static_cast<uint32_t>(index) > 6) return -1;
  *out = kIlluminants[index];
  return 0;
}

int16_t DaylightLocusXY(RavZVector2* out, double K) {
  // The relative comparisons admit values that rounding has pushed just past an end, such as a K
  // recomputed from mired.
  const bool inside = (3000 <= K && K <= 25000) || RavZEqualRel(K, 3000, -1) || RavZEqualRel(K, 25000, -1);
  if (!inside) return -1;
  const double s = 1000 / K;
  const double s2 = s * s;
  const double s3 = s2 * s;
  // Two cubics in 1000 / K cover the range, switching at 7000 K. For 6500 K, s = 0.15385 gives x =
  // 0.3128, and the parabola below then gives y = 0.3292.
  const double x = K < 7000 ? -4.607 * s3 + 2.9678 * s2 + 0.09911 * s + 0.244063
                            : -2.0064 * s3 + 1.9018 * s2 + 0.24748 * s + 0.23704;
  *out = RavZVector2(x, -3.0 * x * x + 2.87 * x - 0.275);
  return 0;
}

// ------------------------------------------------- colour temperature and tint

bool PlanckianTablesBuilt() { return g_planckDone.load(std::memory_order_acquire); }

// Returns 0 once the tables exist. On a failure the done flag stays false, so the next call starts
// the build again.
int16_t BuildPlanckianTables() {
  if (g_planckDone.load(std::memory_order_acquire)) return 0;
  RavZSemaphoreXSpinLock guard(&g_planckLock, __LINE__, kRavZColorCIESource);
  // Checked again because another thread may have finished the build while this one waited for the
  // lock. Relaxed order is enough here, as the lock already orders the accesses.
  if (g_planckDone.load(std::memory_order_relaxed)) return 0;
  int32_t n = 0;
  while (kIsotemperature[n][0] >= 0) ++n;
  // Room for 80 rows; the table has 65 before its end row, and a longer one must stay within this
  // size.
  _RAVZVECTOR2 us[80];
  _RAVZVECTOR2 vs[80];
  RavZVector2 P[80];
  RavZVector2 D[80];
  for (int32_t i = 0; i < n; ++i) {
    const double* row = kIsotemperature[i];
    us[i] = _RAVZVECTOR2{row[0], row[1]};
    vs[i] = _RAVZVECTOR2{row[0], row[2]};
    P[i] = RavZVector2(row[1], row[2]);
    D[i] = IsoDirection(row[3]);
  }
  int16_t status = g_planck.u.SetPoints(us, n, false);
  if (status == 0) status = g_planck.v.SetPoints(vs, n, false);
  if (status != 0) return status;
  if (!g_planck.crossings.Alloc(n - 1, true)) return -1;
  g_planck.crossingCount = 0;
  // Each pass intersects the isotemperature lines of rows i and i + 1. For rows 0 and 10 mired
  // they meet near (0.402, 0.209), well below the locus.
  for (int32_t i = 0; i + 1 < n; ++i) {
    // alpha * D_i - beta * D_(i+1) = P_i - P_(i+1).
    const RavZVector2 negNext = D[i + 1] * -1.0;
    RavZMatrix2 inv;
    if (RavZMatrix2(D[i], negNext).Inverse(&inv) != 0) return RAVZ_ST_SINGULAR;
    RavZVector2 ab;
    inv.Apply(&ab, P[i] - P[i + 1]);
    // Both distances must be non-negative, so that the lines meet on the low-v side of the locus.
    // The first pair that fails ends the list, and readers then limit themselves to crossingCount.
    if (ab.x < 0 || ab.y < 0) break;
    g_planck.crossings[i] = P[i] - D[i] * ab.x;
    g_planck.crossingCount = i + 1;
  }
  // Must come last: readers skip the lock as soon as they see this flag.
  g_planckDone.store(true, std::memory_order_release);
  return 0;
}

// Starts at the locus point for the mired value and moves by tint along the line that runs to it
// from the segment's crossing point. Positive tint leads away from the crossing, towards higher v.
// UVToMiredTint does the reverse with the same crossings.
int16_t MiredTintToUV(RavZVector2* out, double mired, double tint) {
  if (!(mired >= 0 && mired <= 640)) return -1;
  if (!TablesReady() || g_planck.crossingCount < 1) return -1;
  const RavZVector2 L(LocusAt(g_planck.u, mired), LocusAt(g_planck.v, mired));
  // Depends on table rows being exactly 10 mired apart: 153.85 falls in segment 15. The clamp
  // sends 640, which would be segment 64, to the last stored crossing.
  int32_t k = RavZFloorEps(mired / 10);
  if (k > g_planck.crossingCount - 1) k = g_planck.crossingCount - 1;
  if (k < 0) k = 0;
  RavZVector2 dir = L - RavZVector2(g_planck.crossings[k]);
  dir.NormalizeInPlace();
  *out = L + dir * tint;
  return 0;
}

// The limit of 640 mired in MiredTintToUV makes 1562.5 K the lowest temperature that succeeds.
int16_t TempTintToUV(RavZVector2* out, double kelvin, double tint) {
  if (!(kelvin > 0)) return -1;
  return MiredTintToUV(out, 1000000 / kelvin, tint);
}

int16_t TempTintToXY(RavZVector2* out, double kelvin, double tint) {
  RavZVector2 uv;
  const int16_t status = TempTintToUV(&uv, kelvin, tint);
  if (status != 0) return status;
  return UV1960ToXY(out, uv);
}

int16_t TempTintToRGB(RavZVector3* out, const RavZVector2* primaries, const RavZVector2& white, double kelvin,
                      double tint) {
  RavZVector2 xy;
  const int16_t status = TempTintToXY(&xy, kelvin, tint);
  if (status != 0) return status;
  return XYToRGBRatio(out, xy, primaries, white);
}

// Tries the segments from 0 mired upwards. In each it draws a line from the crossing point through
// p and takes the segment if that line cuts the chord between its two locus points. The first
// match wins, and a point that fits no segment gives -1 with the outputs untouched. Either output
// may be null.
int16_t UVToMiredTint(double* mired, const RavZVector2& p, double* tint) {
  if (!TablesReady()) return -1;
  const int32_t n = g_planck.u.GetCount();
  if (n < 2 || !g_planck.u.HasPoints() || !g_planck.v.HasPoints() || !g_planck.crossings.GetData()) return -1;
  const _RAVZVECTOR2* up = g_planck.u.GetPoints();
  const _RAVZVECTOR2* vp = g_planck.v.GetPoints();
  // Segments without a stored crossing cannot be tested and are left out.
  const int32_t segments = g_planck.crossingCount < n - 1 ? g_planck.crossingCount : n - 1;
  for (int32_t i = 0; i < segments; ++i) {
    // The curves store mired in x and the coordinate in y, so u and v both come from the y
    // members.
    const RavZVector2 Pi(up[i].y, vp[i].y);
    const RavZVector2 Pn(up[i + 1].y, vp[i + 1].y);
    RavZVector2 w = p - RavZVector2(g_planck.crossings[i]);
    w.NormalizeInPlace();
    const RavZVector2 chord = Pi - Pn;
    const double len = chord.Length();
    const RavZVector2 e = chord / len;
    // Points w to the high-v side of the chord whichever side of the crossing p is on. Without
    // this the sign of the tint would flip for points below the crossing.
    if (w.x * e.y - e.x * w.y < 0) w = w * -1.0;
    RavZMatrix2 inv;
    if (RavZMatrix2(e, w).Inverse(&inv) != 0) continue;
    RavZVector2 ab;
    inv.Apply(&ab, p - Pn);
    // Solves p - Pn = alpha * e + tint * w, so alpha is the distance along the chord from row i +
    // 1 and the second value is the signed tint.
    const double alpha = ab.x;
    // The tolerance at both ends keeps a point on a shared isotemperature line from falling
    // between two segments through rounding.
    if ((NearZero(alpha) || alpha >= 0) && (alpha <= len || RavZEqualRel(alpha, len, -1))) {
      // alpha = len means row i. In the segment from 150 to 160 mired, an alpha of a quarter of
      // len gives 157.5.
      if (mired) *mired = (alpha * up[i].x + (len - alpha) * up[i + 1].x) / len;
      if (tint) *tint = ab.y;
      return 0;
    }
  }
  return -1;
}

int16_t UVToTempTint(double* kelvin, const RavZVector2& uv, double* tint) {
  double mired = 0;
  const int16_t status = UVToMiredTint(&mired, uv, tint);
  if (status != 0) return status;
  // 0 mired is a valid table row but means infinite temperature, so there is no kelvin value to
  // return. The tint has been written by then.
  if (!(mired > 0)) return -1;
  *kelvin = 1000000 / mired;
  return 0;
}

int16_t XYToTemp(double* kelvin, const RavZVector2& xy, double* tint) {
  RavZVector2 uv;
  int16_t status = XYToUV1960(&uv, xy);
  if (status != 0) return status;
  double mired = 0;
  double t = 0;
  status = UVToMiredTint(&mired, uv, &t);
  if (status != 0) return status;
  if (tint) *tint = t;
  // A null kelvin asks for the tint alone, which also works at 0 mired, where the temperature
  // itself fails below.
  if (!kelvin) return 0;
  if (!(mired > 0)) return -1;
  *kelvin = 1000000 / mired;
  return 0;
}

int16_t RGBToTemp(double* kelvin, const RavZVector3& rgb, const RavZVector2* primaries, const RavZVector2& white,
                  double* tint) {
  RavZVector2 xy;
  const int16_t status = RGBRatioToXY(&xy, rgb, primaries, white);
  if (status != 0) return status;
  return XYToTemp(kelvin, xy, tint);
}

// The tint of the daylight locus at this temperature, measured from the Planckian locus. Below
// 3000 K, or for NaN, it sets the tint to 0 and still returns -1; above 25000 K it returns -1 and
// leaves the tint alone.
int16_t GetDaylightTint(double* tint, double kelvin) {
  if (!(kelvin >= 3000)) {
    *tint = 0;
    return -1;
  }
  RavZVector2 xy;
  int16_t status = DaylightLocusXY(&xy, kelvin);
  if (status != 0) return status;
  RavZVector2 uv;
  status = XYToUV1960(&uv, xy);
  if (status != 0) return status;
  return UVToMiredTint(nullptr, uv, tint);
}

// Shifts base in the 1960 plane. Strength moves u down along a hyperbola, and balance scales the v
// shift, which is 0 at balance 1. Strength 0 moves nothing; strength 1000 with balance 0 gives du
// = -0.0657 and dv = -0.0156.
int16_t OffsetXY(RavZVector2* out, const RavZVector2& base, double strength, double balance) {
  RavZVector2 uv;
  const int16_t status = XYToUV1960(&uv, base);
  if (status != 0) return status;
  const double du = 119.596295682795 / (strength + 938.816355140135) - 0.127390511496727;
  const double dv = (1 - balance) * (-0.000015626 * strength);
  return UV1960ToXY(out, RavZVector2(uv.x + du, uv.y + dv));
}

int16_t GetUVOffsetParams(double* strength, double* balance, const RavZVector2& duv) {
  if (!strength || !balance) return -1;
  // Without a u shift the strength is 0 and balance has no effect, so both are reported as 0,
  // whatever duv.y holds.
  if (NearZero(duv.x)) {
    *strength = 0;
    *balance = 0;
    return 0;
  }
  // Non-negative strengths only ever lower u, so a positive shift has no solution.
  if (duv.x >= 0) return -1;
  const double q = duv.x + 0.127390511496727;
  // As strength grows, du approaches -0.127390511496727 without reaching it; a shift that large or
  // larger has no finite strength.
  if (q <= 0 || NearZero(q)) return -1;
  const double s = 119.596295682795 / q - 938.816355140135;
  *strength = s;
  *balance = duv.y / (s * 0.000015626) + 1;
  return 0;
}

// Splits a chromaticity into a temperature and tint plus an OffsetXY-style shift. A point close
// enough to the Planckian locus needs no shift; otherwise K and tint are moved step by step from
// 6500 K until the remaining shift has an acceptable strength and balance. N limits the number of
// steps.
int16_t XYToTempTint(double* strength, double* balance, double* kelvin, double* tint, const RavZVector2& xy,
                     int32_t N) {
  RavZVector2 uv;
  int16_t status = XYToUV1960(&uv, xy);
  if (status != 0) return status;
  auto emit = [&](double a, double b, double K, double t) {
    if (strength) *strength = a;
    if (balance) *balance = b;
    if (kelvin) *kelvin = K;
    if (tint) *tint = t;
  };
  double K0 = 0;
  double t0 = 0;
  // The direct answer is taken up to 10000 K and a tint of 0.015. Stronger negative tints also
  // pass, as there is no lower limit.
  if (UVToTempTint(&K0, uv, &t0) == 0 && K0 <= 10000 && t0 <= 0.015) {
    emit(0, 0, K0, t0);
    return 0;
  }
  double K = 6500;
  double o = 0;
  double a = 0;
  double b = 0;
  int32_t i = 0;
  double d = 0;
  status = GetDaylightTint(&d, 6500);
  if (status != 0) return status;
  for (;;) {
    // o is the tint offset gathered by the search and d is the daylight tint at the current K, so
    // the trial point follows the daylight locus as K changes.
    const double t = o + d;
    bool solved = false;
    if (K > 0) {
      RavZVector2 L;
      double na = 0;
      double nb = 0;
      // The shift is measured from the trial point to the target. When it has no solution, a and b
      // keep their previous values and these choose the next step; at the start both are 0, which
      // raises mired.
      if (MiredTintToUV(&L, 1000000 / K, t) == 0 && GetUVOffsetParams(&na, &nb, uv - L) == 0) {
        a = na;
        b = nb;
        solved = true;
      }
    }
    if (solved && a <= 3000 && -2 <= b && b <= 2) {
      emit(a, b, K, t);
      return 0;
    }
    // The check on i also covers N of 0 or less, so the divisions by N below see only positive
    // values.
    if (i >= N || K <= 3000 || RavZEqualRel(K, 3000, -1) || K >= 90000 || RavZEqualRel(K, 90000, -1) ||
        !(K > 0))
      return -1;
    double mired = 0;
    KelvinToMired(&mired, K);
    // Tint is adjusted first while it stays within its range, and only then the temperature. Steps
    // grow when N is small so that few steps still cover the range: N = 4 gives tint steps of
    // 0.0075 upwards and mired steps of 25, while N = 10 gives 0.004 and 10.
    if (b > 2 && t <= 0.03)
      o += RavZMaxDouble(0.004, 0.03 / N);
    else if (b < -2 && t >= -0.01)
      o -= RavZMaxDouble(0.002, 0.01 / N);
    else if (a > 3000 || b < -2)
      mired -= RavZMaxDouble(10, 100.0 / N);
    else
      mired += RavZMaxDouble(10, 100.0 / N);
    // Lowering mired can take it to 0 or below, where the reciprocal is meaningless, so K goes to
    // the upper limit instead.
    if (mired > 1e-10) {
      K = 1000000 / mired;
      if (K > 90000) K = 90000;
    } else {
      K = 90000;
    }
    ++i;
    // The daylight tint must be refreshed for the new K. A step that takes K off the daylight
    // locus, outside 3000 to 25000, ends the search with -1.
    if (GetDaylightTint(&d, K) != 0) return -1;
  }
}

// ------------------------------------------------------------ RGB colour spaces

int16_t GetSRGBPrimaries(RavZVector2* primaries, RavZVector2* white) { return CopyPrimaries(kSRGB, primaries, white); }

int16_t GetAdobeRGBPrimaries(RavZVector2* primaries, RavZVector2* white) {
  return CopyPrimaries(kAdobeRGB, primaries, white);
}

int16_t GetInternalPrimaries(RavZVector2* primaries, RavZVector2* white) {
  return CopyPrimaries(kInternal, primaries, white);
}

// The order is blue, green, red, so x holds the blue weight. The weights add up to 1.
RavZVector3* GetLumaWeightsBGR(RavZVector3* out) {
  *out = RavZVector3(0.0722, 0.7152, 0.2126);
  return out;
}

// Divides the mixing weights of xy by three times those of white, so the white point itself gives
// (1/3, 1/3, 1/3). Components are negative for a chromaticity outside the gamut.
int16_t XYToRGBRatio(RavZVector3* out, const RavZVector2& xy, const RavZVector2* primaries,
                     const RavZVector2& white) {
  Chromaticity c;
  const int16_t status = MakeChromaticity(&c, primaries);
  if (status != 0) return status;
  const RavZVector3 k = c.K(xy);
  const RavZVector3 w = c.K(white) * 3.0;
  *out = RavZVector3(k.x / w.x, k.y / w.y, k.z / w.z);
  return 0;
}

// Reverses XYToRGBRatio. The final division by the sum cancels any common scale, so (1, 1, 1) and
// (1/3, 1/3, 1/3) both give the white point.
int16_t RGBRatioToXY(RavZVector2* out, const RavZVector3& rgb, const RavZVector2* primaries,
                     const RavZVector2& white) {
  Chromaticity c;
  const int16_t status = MakeChromaticity(&c, primaries);
  if (status != 0) return status;
  const RavZVector3 w = c.K(white);
  const RavZVector3 p = c.C.MultiplyVector(RavZVector3(rgb.x * w.x, rgb.y * w.y, rgb.z * w.z));
  const double sum = p.x + p.y + p.z;
  // A mixture without chromaticity (a sum of 0) has no answer.
  if (NearZero(sum)) return -1;
  *out = RavZVector2(p.x / sum, p.y / sum);
  return 0;
}

int16_t XYToSRGBRatio(RavZVector3* out, const RavZVector2& xy) { return XYToRGBRatio(out, xy, kSRGB, kD65White); }

int16_t SRGBRatioToXY(RavZVector2* out, const RavZVector3& rgb) { return RGBRatioToXY(out, rgb, kSRGB, kD65White); }

// Converts three colours in order. If one fails, the results before it have already been written
// to out.
int16_t RGBRatio3ToXY(RavZVector2* out, const RavZVector3* rgb, const RavZVector2* primaries,
                      const RavZVector2& white) {
  for (int i = 0; i < 3; ++i) {
    const int16_t status = RGBRatioToXY(&out[i], rgb[i], primaries, white);
    if (status != 0) return status;
  }
  return 0;
}

int16_t SRGBRatio3ToXY(RavZVector2* out, const RavZMatrix3& m) {
  const RavZVector3 rows[3] = {m.Row(0), m.Row(1), m.Row(2)};
  return RGBRatio3ToXY(out, rows, kSRGB, kD65White);
}

int16_t MakeRGBToXYZMatrix(RavZMatrix3* out, const RavZVector2* primaries, const RavZVector2& white,
                           bool normalise) {
  Chromaticity c;
  const int16_t status = MakeChromaticity(&c, primaries);
  if (status != 0) return status;
  // Scales the primaries so that RGB (1, 1, 1) lands on the white chromaticity with X + Y + Z = 3.
  // For D65 that makes Y = 3 * 0.329 = 0.987.
  const RavZVector3 w = c.K(white) * 3.0;
  RavZMatrix3 m(c.C.Row(0) * w.x, c.C.Row(1) * w.y, c.C.Row(2) * w.z);
  if (normalise) {
    // Column 1 holds the Y of each primary, so the sum is the Y of white. Dividing by it makes RGB
    // (1, 1, 1) come out with Y = 1.
    const double sum = m.m[0][1] + m.m[1][1] + m.m[2][1];
    for (auto& row : m.m)
      for (double& e : row) e /= sum;
  }
  *out = m;
  return 0;
}

int16_t MakeXYZToRGBMatrix(RavZMatrix3* out, const RavZVector2* primaries, const RavZVector2& white,
                           bool normalise) {
  RavZMatrix3 m;
  const int16_t status = MakeRGBToXYZMatrix(&m, primaries, white, normalise);
  if (status != 0) return status;
  return m.Inverse(out);
}

// Goes through XYZ, applying A first and then B. No chromatic adaptation takes place, so with
// different whites the source white keeps its chromaticity and is not neutral in the target.
int16_t MakeRGBToRGBMatrix(RavZMatrix3* out, const RavZVector2* sourcePrimaries, const RavZVector2& sourceWhite,
                           const RavZVector2* targetPrimaries, const RavZVector2& targetWhite) {
  RavZMatrix3 A;
  RavZMatrix3 B;
  int16_t status = MakeRGBToXYZMatrix(&A, sourcePrimaries, sourceWhite, false);
  if (status == 0) status = MakeXYZToRGBMatrix(&B, targetPrimaries, targetWhite, false);
  if (status != 0) return status;
  *out = B.Multiply(A);
  return 0;
}

RavZMatrix3* GetInternalToSRGBMatrix(RavZMatrix3* out) {
  static CachedMatrix cache;
  return Cached(&cache, out, __LINE__,
                [](RavZMatrix3* m) { MakeRGBToRGBMatrix(m, kInternal, kD65White, kSRGB, kD65White); });
}

RavZMatrix3* GetSRGBToInternalMatrix(RavZMatrix3* out) {
  static CachedMatrix cache;
  return Cached(&cache, out, __LINE__,
                [](RavZMatrix3* m) { MakeRGBToRGBMatrix(m, kSRGB, kD65White, kInternal, kD65White); });
}

RavZMatrix3* GetAdobeRGBToInternalMatrix(RavZMatrix3* out) {
  static CachedMatrix cache;
  return Cached(&cache, out, __LINE__,
                [](RavZMatrix3* m) { MakeRGBToRGBMatrix(m, kAdobeRGB, kD65White, kInternal, kD65White); });
}

RavZMatrix3* GetInternalToXYZMatrix(RavZMatrix3* out, bool normalised) {
  // One cache per flag value, because the two matrices differ in scale and a single cache would
  // keep whichever was requested first.
  static CachedMatrix caches[2];
  return Cached(&caches[normalised ? 1 : 0], out, __LINE__,
                [normalised](RavZMatrix3* m) { MakeRGBToXYZMatrix(m, kInternal, kD65White, normalised); });
}

// Uses the Bradford method: go to cone responses, scale each by the ratio of the D50 to the D65
// white, and go back. A null out only prepares the matrix. Cached is not used here because a
// failed inversion has to be returned, and it leaves the cache uncomputed.
int16_t AdaptD65ToD50(RavZVector3* out, const RavZVector3& XYZ) {
  static CachedMatrix cache;
  RavZSemaphoreXSpinLock guard(&cache.lock, __LINE__, kRavZColorCIESource);
  if (!cache.computed) {
    // Each vector is a column of the usual Bradford matrix, in keeping with the row layout used
    // for the primaries.
    const RavZMatrix3 bradford(RavZVector3(0.8951, -0.7502, 0.0389), RavZVector3(0.2664, 1.7135, -0.0685),
                               RavZVector3(-0.1614, 0.0367, 1.0296));
    RavZMatrix3 inverse;
    const int16_t status = bradford.Inverse(&inverse);
    if (status != 0) return status;
    RavZVector3 w65;
    RavZVector3 w50;
    XYToXYZ(&w65, RavZVector3(kIlluminants[5].x, kIlluminants[5].y, 1));
    XYToXYZ(&w50, RavZVector3(kIlluminants[3].x, kIlluminants[3].y, 1));
    const RavZVector3 r65 = bradford.MultiplyVector(w65);
    const RavZVector3 r50 = bradford.MultiplyVector(w50);
    const RavZMatrix3 scale(RavZVector3(r50.x / r65.x, 0, 0), RavZVector3(0, r50.y / r65.y, 0),
                            RavZVector3(0, 0, r50.z / r65.z));
    // The rightmost factor acts first: bradford, then scale, then inverse. The D65 white with Y =
    // 1 therefore maps to the D50 white with Y = 1.
    cache.m = inverse.Multiply(scale.Multiply(bradford));
    cache.computed = true;
  }
  if (out) *out = cache.m.MultiplyVector(XYZ);
  return 0;
}

// Works one vector at a time, so in and out may be the same array.
int16_t Adapt3D65ToD50(RavZVector3* out, const RavZVector3* in) {
  for (int k = 0; k < 3; ++k) {
    const int16_t status = AdaptD65ToD50(&out[k], in[k]);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace RavZColorCIE
