/*
 * Turns the method numbers of a raw-read parameter, together with the input's raw description,
 * into the factors, gains and matrix of a development. Each calculation asks the parameter for its
 * method and values, fetches what the description holds, and lets a switch combine the two in
 * locals. The outputs are stored after the last check, so a refused method leaves the caller's
 * variables as they were. The calculations share no state and can run in any order.
 */
#include "RavE/manager/RavEDevelopCalc.h"

#include <cmath>

#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavZ/foundation/RavZRawValueBounds.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

bool Positive(double v) { return std::isfinite(v) && v > 0.0; }

// The white-balance record a method reads (1 .. 12), 0 for the methods that
// read none, -1 for a method without a row.  `scaled` tells whether the
// record's gains are multiplied by the given factors.
int32_t WBRecordOf(int32_t method, bool* scaled) {
  *scaled = false;
  switch (method) {
    case 0:
    case 1:
    case 2:
    case 3:
      return 0;
    case 4:
      return 10;
    case 26:
      return 11;
    case 28:
      return 12;
    case 5:
      *scaled = true;
      return 10;
    case 27:
      *scaled = true;
      return 11;
    case 29:
      *scaled = true;
      return 12;
    default:
      break;
  }
  // Methods come in pairs, the odd one scaled: 25 gives 24 / 2 - 3 = 9 with scaling, 24 the same
  // record without. Methods 6 to 9 end at -1.
  if (method >= 10 && method <= 25) {
    *scaled = (method & 1) != 0;
    return (method & ~1) / 2 - 3;  // 10 -> 2, 12 -> 3, ..., 24 -> 9
  }
  return -1;
}

}  // namespace

int16_t RavECalcBrightnessFactors(double* total, double* parameterFactor, double* cameraFactor,
                                  const RavBRawReadParam& param, const RavERawInfo* raw) {
  double factor = 1.0;
  const int32_t method = param.GetBrightness(&factor, nullptr, nullptr);
  double camera = 1.0;
  RavERawExposureFactor(raw, &camera);
  double t = 1.0, p = 1.0, c = 1.0;
  switch (method) {
    case 0:
      break;
    case 1:
      t = camera;
      c = camera;
      break;
    case 2:
      t = factor;
      p = factor;
      break;
    case 3:
      t = factor * camera;
      p = factor;
      c = camera;
      break;
    default:
      return -1;
  }
  // The total needs its own test, because two finite factors can overflow to infinity when
  // multiplied.
  if (!Positive(t) || !Positive(p) || !Positive(c)) return -1;
  if (total) *total = t;
  if (parameterFactor) *parameterFactor = p;
  if (cameraFactor) *cameraFactor = c;
  return 0;
}

int16_t RavECalcWBGains(double* red, double* blue, const RavBRawReadParam& param, const RavERawInfo* raw) {
  double given[2] = {1.0, 1.0};
  const int32_t method = param.GetWB(&given[0], &given[1], nullptr, nullptr);
  bool scaled = false;
  const int32_t recordIndex = WBRecordOf(method, &scaled);
  if (recordIndex < 0) return -1;
  double r = 1.0, b = 1.0;
  const RavERawInfoWB* asShot = RavERawWBRecord(raw, 1);
  // The file's gains, before any factor the parameters give: beyond the
  // spread every raw input shares they would develop one colour.
  auto usable = [](const RavERawInfoWB& wb) {
    return RavZRawGainUsable(wb.m_redGain) && RavZRawGainUsable(wb.m_blueGain);
  };
  // A missing as-shot record is no failure: method 1 then gives 1 and 1, method 3 the given gains
  // alone. A preset's record, in contrast, must exist.
  if ((method == 1 || method == 3) && asShot && !usable(*asShot)) return -1;
  switch (method) {
    case 0:
      break;
    case 1:
      if (asShot) {
        r = asShot->m_redGain;
        b = asShot->m_blueGain;
      }
      break;
    case 2:
      r = given[0];
      b = given[1];
      break;
    case 3:
      r = given[0];
      b = given[1];
      if (asShot) {
        r *= asShot->m_redGain;
        b *= asShot->m_blueGain;
      }
      break;
    default: {
      const RavERawInfoWB* record = RavERawWBRecord(raw, recordIndex);
      if (!record || !usable(*record)) return -1;
      r = record->m_redGain;
      b = record->m_blueGain;
      if (scaled) {
        r *= given[0];
        b *= given[1];
      }
      break;
    }
  }
  // The given factors are tested only here, after the multiplication, so a zero or infinite one
  // fails. The spread limit is not applied again: a file gain of 10 times a given 2 passes as 20.
  if (!Positive(r) || !Positive(b)) return -1;
  if (red) *red = r;
  if (blue) *blue = b;
  return 0;
}

int16_t RavECalcColorMatrix(RavZMatrix3* matrix, double* gamma, int32_t* index, const RavBRawReadParam& param,
                            const RavERawInfo* raw) {
  RavZMatrix3 given;
  double factor = 1.0;
  int32_t givenIndex = -1;
  const int32_t method = param.GetCM(&given, &factor, &givenIndex, nullptr, nullptr);
  RavZMatrix3 identity;
  identity.SetIdentity();

  RavZMatrix3 m = identity;
  double g = 2.2;
  int32_t i = -1;
  // left x record n; false when the record is missing.
  auto times = [&](const RavZMatrix3& left, int32_t n) {
    const RavZMatrix3* record = RavERawMatrixRecord(raw, n);
    // Set before the test, so that without the record a method that carries on keeps the left
    // matrix alone.
    m = left;
    if (!record) return false;
    RavZMatrix3 product;
    m.MultiplyAssign(&product, *record);
    return true;
  };
  int32_t own = -1;
  const bool hasOwn = RavERawColorSpace(raw, &own);

  switch (method) {
    case 0:
      g = factor;
      break;
    case 1:
    case 100:
      // The index is set only when the record was applied and the description names a colour
      // space; otherwise it stays -1 and the call still succeeds.
      if (times(method == 1 ? identity : given, 1) && hasOwn) i = own;
      if (method == 100) g = factor * 2.2;
      break;
    case 2:
      m = given;
      g = factor;
      i = givenIndex >= 0 && givenIndex <= 2 ? givenIndex : -1;
      break;
    case 10:
    case 101:
    case 11:
    case 102: {
      const bool second = method == 11 || method == 102;
      // Here a missing record ends the call. Methods 101 and 102 put the given matrix on the left
      // and scale the gamma, so a factor of 0.5 gives 1.1.
      if (!times(method < 100 ? identity : given, second ? 9 : 8)) return -1;
      i = second ? 1 : 0;
      if (method >= 100) g = factor * 2.2;
      break;
    }
    case 12:
    case 103: {
      const RavZMatrix3* record = RavERawMatrixRecord(raw, 10);
      if (!record) return -1;
      m = *record;
      i = 2;
      break;
    }
    case 500:
    case 501:
    case 502:
    case 503:
    case 504:
    case 505: {
      static constexpr int32_t kIndex[6] = {0, 1, 0, 1, 0, 1};
      // Methods 500 to 505 read records 2 to 7, with index 0 for the even methods and 1 for the
      // odd. A missing record leaves the identity and -1.
      if (times(identity, method - 498)) i = kIndex[method - 500];
      break;
    }
    default:
      return -1;
  }
  if (matrix) *matrix = m;
  if (gamma) *gamma = g;
  if (index) *index = i;
  return 0;
}
