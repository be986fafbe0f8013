/*
 * Moves single values, curves, point lists and 3x3 matrices between typed variables and the keys
 * of a text section. The readers compare the number of values delivered with the number requested
 * and leave the output alone on a mismatch. Curve and list readers first get their count through
 * the integer getter, then check it against the stored values.
 */
#include "parameters/devparam/RavGDPTextHelpers.h"

#include <memory>

#include "RavZ/color/RavZCurve.h"

bool RavGDPGetInt(const RavZIniFileIOSection* s, const char* key, int32_t* out) {
  int32_t v = 0;
  // Reading into a local keeps *out unchanged on failure, so a default placed there beforehand
  // survives.
  if (!s || s->GetInt(key, &v, 1) != 1) return false;
  *out = v;
  return true;
}

bool RavGDPGetDouble(const RavZIniFileIOSection* s, const char* key, double* out) {
  double v = 0;
  if (!s || s->GetDouble(key, &v, 1) != 1) return false;
  *out = v;
  return true;
}

bool RavGDPGetBool(const RavZIniFileIOSection* s, const char* key, bool* out) {
  uint8_t v = 0;
  if (!s || s->GetBool(key, &v, 1) != 1) return false;
  *out = v != 0;
  return true;
}

bool RavGDPGetKeyword(const RavZIniFileIOSection* s, const char* key, const RavZKeywordTable* table, int32_t* out) {
  int32_t v = 0;
  if (!s || s->GetKeyword(key, &v, table, 1) != 1) return false;
  *out = v;
  return true;
}

int16_t RavGDPReadCurveInline(const RavZIniFileIOSection* s, const char* countKey, const char* pointsKey,
                              RavZCurve* curve) {
  int32_t n = 0;
  if (!curve || !RavGDPGetInt(s, countKey, &n)) return 1;
  if (n < 0) return 1;
  // Doubling in 64 bits cannot overflow, whatever count the text gives; n = 3 needs 6 values.
  const int64_t wanted = 2 * static_cast<int64_t>(n);
  if (wanted > s->GetValueCount(pointsKey)) return 1;
  // A stored count of 0 is a valid read and hands the curve an empty point list, whereas a single
  // point is refused.
  if (n == 0) return curve->SetPoints(nullptr, 0, false) == 0 ? 0 : 1;
  if (n == 1) return 1;
  std::unique_ptr<_RAVZVECTOR2[]> points(RavZCurve::NewPointArray(n));
  if (!points) return 1;
  // The read below fills the array as one flat run of doubles starting at the first x, which works
  // only if a point is exactly two doubles without padding.
  static_assert(sizeof(_RAVZVECTOR2) == 2 * sizeof(double));
  if (s->GetDouble(pointsKey, &points[0].x, static_cast<int32_t>(wanted)) != wanted) return 1;
  return curve->SetPoints(points.get(), n, false) == 0 ? 0 : 1;
}

int16_t RavGDPWriteCurveInline(RavZIniFileIOSection* s, const char* countKey, const char* pointsKey,
                               const RavZCurve& curve) {
  const int32_t n = curve.GetCount();
  // A curve without points counts as success, and neither key is written.
  if (n < 1 || !curve.GetPoints()) return 0;
  // Keeps 2 * n within int32_t for the call below.
  if (n > INT32_MAX / 2) return -1;
  int16_t st = s->SetInt(countKey, n);
  if (st == 0) st = s->SetDouble(pointsKey, &curve.GetPoints()[0].x, 2 * n);
  return st;
}

int32_t RavGDPCountPointList(const RavZIniFileIOSection* s, const char* countKey, const char* valuesKey) {
  int32_t n = 0;
  if (!RavGDPGetInt(s, countKey, &n) || n <= 0) return 0;
  // Four points need 12 values; with 11 the answer is 0.
  if (3 * static_cast<int64_t>(n) > s->GetValueCount(valuesKey)) return 0;
  if (3 * static_cast<int64_t>(n) > INT32_MAX) return 0;
  return n;
}

namespace {

// The text keys of the three matrix columns, column 0 first.
const char* const kRavGDPMatrixKeys[3] = {"MatrixB", "MatrixG", "MatrixR"};

// The key of column j with the suffix.
RavZString RavGDPMatrixKey(int j, const char* suffix) {
  // Column 2 with suffix "Reference00" gives "MatrixRReference00"; a null suffix counts as empty.
  RavZString key;
  key.Format("%s%s", kRavGDPMatrixKeys[j], suffix ? suffix : "");
  return key;
}

}  // namespace

bool RavGDPReadMatrixKeys(const RavZIniFileIOSection* s, RavZMatrix3* out, const char* suffix) {
  if (!s || !out) return false;
  // The columns are gathered here first, so a missing key leaves *out untouched.
  double columns[3][3];
  for (int j = 0; j < 3; ++j)
    if (s->GetDouble(RavGDPMatrixKey(j, suffix), columns[j], 3) != 3) return false;
  // Key value k of column j is element (2 - k, j).
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) out->m[2 - k][j] = columns[j][k];
  return true;
}

int16_t RavGDPWriteMatrixKeys(RavZIniFileIOSection* s, const RavZMatrix3& m, const char* suffix) {
  // The rows of the text: "MatrixR" first.
  for (int j = 2; j >= 0; --j) {
    // Mirrors the reader: value 0 comes from row 2 and value 2 from row 0, so a written matrix
    // reads back in place.
    const double values[3] = {m.m[2][j], m.m[1][j], m.m[0][j]};
    const int16_t st = s->SetDouble(RavGDPMatrixKey(j, suffix), values, 3);
    // Stops at the first failure; keys set before it are not taken back.
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavGDPNewSection(RavZIniFileIOSection* s, const char* name) { return s->SetName(name); }

int16_t RavGDPAddSection(RavZIniFileIO* ini, const RavZIniFileIOSection& s) {
  if (!ini) return -1;
  return ini->AddSection(&s, -1, true);
}
