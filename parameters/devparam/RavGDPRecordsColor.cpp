/*
 * Holds the values of the single correction steps of a parameter set and moves them between memory
 * and sections of the parameter text. Setters check ranges and mostly refuse a bad value with -1,
 * while reading replaces a missing or bad key with a neutral default, so damaged text still yields
 * a usable record. A read gets its section from RavGDPBeginRecordRead, fills the fields and sets
 * bSet last; a write does nothing and returns 0 while bSet is false. Writers build a local section
 * and add it only if every key succeeded, so a failure leaves no partial section. Some limits come
 * from the shared settings and can change between calls.
 */
#include "parameters/devparam/RavGDPRecordsColor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZVector2.h"
#include "parameters/devparam/RavGDPTextHelpers.h"
#include "parameters/devparam/RavGSettings.h"

// --- RavGDPWB ---------------------------------------------------------------

RavGDPWB::RavGDPWB(const RavGDPWB& other) : RavGDPBase(other) { CopyValues(other); }

// Drops the status, which loses nothing here because Assign has no failing path.
RavGDPWB& RavGDPWB::operator=(const RavGDPWB& other) {
  Assign(other);
  return *this;
}

// Copies the fields directly instead of through the checked setters. Gains above the present
// RavGGetMaxWBGain() therefore survive a copy, and so does the Kelvin value.
int16_t RavGDPWB::Assign(const RavGDPWB& other) {
  RavGDPBase::operator=(other);
  CopyValues(other);
  return 0;
}

// Gains and colour temperature exclude each other. New gains make the stored temperature stale, so
// Kelvin goes to -1.0 and DeltaBlackBody to 0.0. Setting gains that are Near the present ones
// keeps the temperature, but only if bGainSet was already true. A refused pair changes nothing,
// not even bGainSet.
int16_t RavGDPWB::SetGains(double wbr, double wbb) {
  const double maximum = RavGGetMaxWBGain();
  if (!InRange(wbr, 0.0, maximum) || !InRange(wbb, 0.0, maximum)) return -1;
  if (!bGainSet || !Near(wbr, WBR) || !Near(wbb, WBB)) {
    WBR = wbr;
    WBB = wbb;
    Kelvin = -1.0;
    DeltaBlackBody = 0.0;
  }
  bGainSet = true;
  return 0;
}

// The limits are one factor of four in each direction, 1/4 to 4. Both values must pass, so a good
// red with a bad blue changes neither.
int16_t RavGDPWB::SetAdjust(double wbrAdjust, double wbbAdjust) {
  if (!InRange(wbrAdjust, 0.25, 4.0) || !InRange(wbbAdjust, 0.25, 4.0)) return -1;
  WBRAdjust = wbrAdjust;
  WBBAdjust = wbbAdjust;
  return 0;
}

// Takes a small offset of either sign, at most 0.1 in size, and keeps the old one on -1.
int16_t RavGDPWB::SetOBShift(double x) {
  if (!InRange(x, -0.1, 0.1)) return -1;
  OBShift = x;
  return 0;
}

// Sets all six values or none. HueValue is the exception to the checking: it is stored as given.
int16_t RavGDPWB::Set(double wbr, double wbb, double wbrAdjust, double wbbAdjust, double obShift,
                      double hueValue) {
  // Checked as a whole first, so a refused value leaves no half-changed
  // record behind.
  const double maximum = RavGGetMaxWBGain();
  // These limits repeat those of SetGains, SetAdjust and SetOBShift. If one changes, change it
  // here too, or the calls below could refuse a value after this test let it through.
  if (!InRange(wbr, 0.0, maximum) || !InRange(wbb, 0.0, maximum) || !InRange(wbrAdjust, 0.25, 4.0) ||
      !InRange(wbbAdjust, 0.25, 4.0) || !InRange(obShift, -0.1, 0.1))
    return -1;
  // The statuses can be ignored because the same ranges have just been tested. Going through
  // SetGains keeps the rule that new gains drop the stored temperature.
  SetGains(wbr, wbb);
  SetAdjust(wbrAdjust, wbbAdjust);
  OBShift = obShift;
  HueValue = hueValue;
  return 0;
}

// Must list every value field of the record, since both the copy constructor and Assign depend on
// it. Calling SetGains here instead would force bGainSet to true and could wipe Kelvin.
void RavGDPWB::CopyValues(const RavGDPWB& other) {
  WBR = other.WBR;
  WBB = other.WBB;
  WBRAdjust = other.WBRAdjust;
  WBBAdjust = other.WBBAdjust;
  bGainSet = other.bGainSet;
  Kelvin = other.Kelvin;
  DeltaBlackBody = other.DeltaBlackBody;
  OBShift = other.OBShift;
  HueValue = other.HueValue;
}

// Takes over the adjustment pair and the hue but leaves this record's own gains, temperature and
// OBShift alone. If AssignKeepTitle fails, neither is copied.
int16_t RavGDPWB::AssignAdjust(const RavGDPWB& other) {
  const int16_t st = AssignKeepTitle(other);
  if (st == 0) {
    SetAdjust(other.WBRAdjust, other.WBBAdjust);
    HueValue = other.HueValue;
  }
  return st;
}

// While bGainSet is false on both sides, WBR and WBB are left out of the comparison, because they
// don't define the balance then. Two records with the same Kelvin but different leftover gains
// count as equal. OBShift is compared in both cases.
bool RavGDPWB::IsEqual(const RavGDPWB& other) const {
  if (bSet != other.bSet || bGainSet != other.bGainSet) return false;
  if (bGainSet && (!Near(WBR, other.WBR) || !Near(WBB, other.WBB) || !Near(OBShift, other.OBShift))) return false;
  return Near(WBRAdjust, other.WBRAdjust) && Near(WBBAdjust, other.WBBAdjust) && Near(Kelvin, other.Kelvin) &&
         Near(DeltaBlackBody, other.DeltaBlackBody) && Near(OBShift, other.OBShift) &&
         Near(HueValue, other.HueValue);
}

// A Kelvin key wins over gains in the same section. With WBR, WBB and Kelvin=5000 present, the
// gains are stored first, then Kelvin becomes 5000 and bGainSet false, so the gains remain in
// their fields without being in force.
int16_t RavGDPWB::ReadRecord(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  double a = 0;
  double b = 0;
  // SetGains turns bGainSet on, so the flag has to be cleared after the neutral 1.0 pair is
  // stored, not before. One missing key is enough to discard both gains.
  if (!RavGDPGetDouble(s, "WBR", &a) || !RavGDPGetDouble(s, "WBB", &b) || SetGains(a, b) != 0) {
    SetGains(1.0, 1.0);
    bGainSet = false;
  }
  // The pair is taken together: WBRAdjust=2.0 without a WBBAdjust key gives 1.0 and 1.0.
  if (!RavGDPGetDouble(s, "WBRAdjust", &a) || !RavGDPGetDouble(s, "WBBAdjust", &b) || SetAdjust(a, b) != 0)
    SetAdjust(1.0, 1.0);
  double kelvin = 0;
  // Must follow the gains, because SetGains may reset Kelvin and DeltaBlackBody. DeltaBlackBody is
  // looked up only when Kelvin is present.
  if (RavGDPGetDouble(s, "Kelvin", &kelvin)) {
    double tint = 0;
    if (RavGDPGetDouble(s, "DeltaBlackBody", &tint)) DeltaBlackBody = tint;
    Kelvin = kelvin;
    bGainSet = false;
  }
  double ob = 0;
  if (!RavGDPGetDouble(s, "OBShift", &ob) || SetOBShift(ob) != 0) SetOBShift(0.0);
  double hue = 0;
  // Any hue that can be read is accepted, in line with Set, which doesn't limit it either.
  HueValue = RavGDPGetDouble(s, "HueValue", &hue) ? hue : 0.0;
  bSet = true;
  return 0;
}

// Needs both flags: without gains in force no section is written, and the call still counts as a
// success.
int16_t RavGDPWB::WriteRecord(RavZIniFileIO* ini, const char* section) const {
  if (!bSet || !bGainSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetDouble("WBR", WBR);
  if (st == 0) st = s.SetDouble("WBB", WBB);
  if (st == 0) st = s.SetDouble("WBRAdjust", WBRAdjust);
  if (st == 0) st = s.SetDouble("WBBAdjust", WBBAdjust);
  if (st == 0) st = s.SetDouble("OBShift", OBShift);
  // A zero hue is left out of the text. Reading gives 0.0 for the absent key, so the value
  // survives the round trip.
  if (st == 0 && HueValue != 0.0) st = s.SetDouble("HueValue", HueValue);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPSharp ------------------------------------------------------------

RavGDPSharp::RavGDPSharp(const RavGDPSharp& other) : RavGDPBase(other) { Assign(other); }

// The status of Assign is lost here. Call Assign directly where a refusal matters.
RavGDPSharp& RavGDPSharp::operator=(const RavGDPSharp& other) {
  Assign(other);
  return *this;
}

// The base part is copied before Set checks the numbers. After a -1 the numbers are still the old
// ones, while the base part is already the other record's.
int16_t RavGDPSharp::Assign(const RavGDPSharp& other) {
  RavGDPBase::operator=(other);
  return Set(other.SharpFactor, other.SharpDetail, other.NoiseLevel, other.NRFactor, other.AntiCromaFactor);
}

// The limit is asked for at each call, so it follows the current version setting. A factor of 2000
// passes with version 3 or later and is refused before that; on reading, the refused value becomes
// 512.
int32_t RavGDPSharp::GetMaxSharpFactor() { return RavGIsVersion3OrLater() ? 4096 : 1024; }

// All five values are tested before the first is stored, so a refusal leaves the record whole.
// NoiseLevel alone is tested with InRangeTol.
int16_t RavGDPSharp::Set(int32_t sharpFactor, int32_t sharpDetail, double noiseLevel, int32_t nrFactor,
                         int32_t antiCromaFactor) {
  if (!InRange(sharpFactor, 0, GetMaxSharpFactor()) || !InRange(sharpDetail, 0, 1024) ||
      !InRangeTol(noiseLevel, 0.0, 50.0) || !InRange(nrFactor, 0, 256) || !InRange(antiCromaFactor, 0, 256))
    return -1;
  SharpFactor = sharpFactor;
  SharpDetail = sharpDetail;
  NoiseLevel = noiseLevel;
  NRFactor = nrFactor;
  AntiCromaFactor = antiCromaFactor;
  return 0;
}

// ReadRecord also uses this setter, so the version-dependent limit applies to stored text as well.
int16_t RavGDPSharp::SetSharpFactor(int32_t x) {
  if (!InRange(x, 0, GetMaxSharpFactor())) return -1;
  SharpFactor = x;
  return 0;
}

int16_t RavGDPSharp::SetNoiseLevel(double x) {
  if (!InRangeTol(x, 0.0, 50.0)) return -1;
  NoiseLevel = x;
  return 0;
}

// These numbers are also the fallbacks in ReadRecord. Change them in both places, or a reset
// record and one read from an empty section will differ. bSet is not touched.
void RavGDPSharp::Reset() {
  SharpFactor = 512;
  SharpDetail = 768;
  NoiseLevel = 8.0;
  NRFactor = 128;
  AntiCromaFactor = 0;
}

// The flags follow the argument order of Set: m1 SharpFactor, m2 SharpDetail, m3 NoiseLevel, m4
// NRFactor, m5 AntiCromaFactor. With only m3 true, the noise level is taken and the other four
// stay. AssignKeepTitle runs whatever the flags say, and Set then checks the mixture as a whole.
int16_t RavGDPSharp::AssignMasked(const RavGDPSharp& other, bool m1, bool m2, bool m3, bool m4, bool m5) {
  AssignKeepTitle(other);
  return Set(m1 ? other.SharpFactor : SharpFactor, m2 ? other.SharpDetail : SharpDetail,
             m3 ? other.NoiseLevel : NoiseLevel, m4 ? other.NRFactor : NRFactor,
             m5 ? other.AntiCromaFactor : AntiCromaFactor);
}

// Integers must match exactly, while NoiseLevel is compared with Near.
bool RavGDPSharp::IsEqual(const RavGDPSharp& other) const {
  return bSet == other.bSet && SharpFactor == other.SharpFactor && SharpDetail == other.SharpDetail &&
         Near(NoiseLevel, other.NoiseLevel) && NRFactor == other.NRFactor &&
         AntiCromaFactor == other.AntiCromaFactor;
}

// Each key is judged alone, so one bad value doesn't spoil its neighbours.
int16_t RavGDPSharp::ReadRecord(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  int32_t v = 0;
  if (!RavGDPGetInt(s, "SharpFactor", &v) || SetSharpFactor(v) != 0) SharpFactor = 512;
  // The && is evaluated before the ?:, so v is used only if the key was read and lies in range; v
  // may otherwise still hold the previous key's number. SharpDetail=2000 gives 768, not the limit
  // 1024.
  SharpDetail = RavGDPGetInt(s, "SharpDetail", &v) && InRange(v, 0, 1024) ? v : 768;
  double noise = 0;
  if (!RavGDPGetDouble(s, "NoiseLevel", &noise) || SetNoiseLevel(noise) != 0) SetNoiseLevel(8.0);
  NRFactor = RavGDPGetInt(s, "NRFactor", &v) && InRange(v, 0, 256) ? v : 128;
  AntiCromaFactor = RavGDPGetInt(s, "AntiCromaFactor", &v) && InRange(v, 0, 256) ? v : 0;
  bSet = true;
  return 0;
}

int16_t RavGDPSharp::WriteRecord(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetInt("SharpFactor", SharpFactor);
  if (st == 0) st = s.SetInt("SharpDetail", SharpDetail);
  if (st == 0) st = s.SetDouble("NoiseLevel", NoiseLevel);
  if (st == 0) st = s.SetInt("NRFactor", NRFactor);
  if (st == 0) st = s.SetInt("AntiCromaFactor", AntiCromaFactor);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPSat --------------------------------------------------------------

namespace {

// Accepts any finite value from zero up, plus exactly -1.0, which marks "no manual value". The
// finite test also keeps out infinity, which would pass x >= 0.0.
bool RavGDPSatIsValidManualSet(double x) { return (std::isfinite(x) && x >= 0.0) || x == -1.0; }

// Compares with the matrix type's tolerance, so rounding in the text form doesn't make two records
// differ. The Sat and OF records share it.
bool RavGDPMatrixRowsEqual(const RavZMatrix3& a, const RavZMatrix3& b) { return a.NearlyEquals(b); }

}  // namespace

// Starts from the identity, which leaves colours unchanged and is invertible as Set demands.
RavGDPSat::RavGDPSat() { Matrix.SetIdentity(); }

// The matrix is zeroed first so that it has a defined content even if Set refuses the other
// record's values.
RavGDPSat::RavGDPSat(const RavGDPSat& other) : RavGDPBase(other) {
  Matrix.SetZero();
  Set(&other.Matrix, other.ManualSet);
}

RavGDPSat& RavGDPSat::operator=(const RavGDPSat& other) {
  Assign(other);
  return *this;
}

// Goes through Set, so the invertibility test applies to copies too. The base part is already
// copied when Set returns -1.
int16_t RavGDPSat::Assign(const RavGDPSat& other) {
  RavGDPBase::operator=(other);
  return Set(&other.Matrix, other.ManualSet);
}

// A null matrix stands for the identity. Without a matrix the marker -1.0 would leave the record
// with nothing to apply, so it becomes 1.0: Set(nullptr, -1.0) stores 1.0, Set(&m, -1.0) keeps
// -1.0, and Set(nullptr, 0.5) stores 0.5. Both arguments are checked before either field changes.
int16_t RavGDPSat::Set(const RavZMatrix3* matrix, double manualSet) {
  if ((matrix && !IsInvertible(*matrix)) || !RavGDPSatIsValidManualSet(manualSet)) return -1;
  if (matrix) {
    Matrix = *matrix;
  } else {
    Matrix.SetIdentity();
  }
  ManualSet = !matrix && manualSet == -1.0 ? 1.0 : manualSet;
  return 0;
}

// Replaces the matrix only and leaves ManualSet as it is, so the -1.0 conversion done by Set
// doesn't happen here.
int16_t RavGDPSat::SetMatrix(const RavZMatrix3* matrix) {
  if (matrix && !IsInvertible(*matrix)) return -1;
  if (matrix) {
    Matrix = *matrix;
  } else {
    Matrix.SetIdentity();
  }
  return 0;
}

// Stricter than Set: the marker -1.0 is refused, since this call is for giving a real value.
int16_t RavGDPSat::SetManualSet(double value) {
  if (!(std::isfinite(value) && value >= 0.0)) return -1;
  ManualSet = value;
  return 0;
}

bool RavGDPSat::IsEqual(const RavGDPSat& other) const {
  return bSet == other.bSet && RavGDPMatrixRowsEqual(Matrix, other.Matrix) && Near(ManualSet, other.ManualSet);
}

// Tells an absent ManualSet from a bad one. No key gives the marker -1.0, whereas an unusable
// number gives 1.0. A written "-1" counts as unusable, so it also becomes 1.0.
int16_t RavGDPSat::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  RavZMatrix3 m;
  // A singular or incomplete matrix is replaced by the identity here, so the Set call below can't
  // refuse it and its status needs no test.
  if (!RavGDPReadMatrixKeys(s, &m) || !IsInvertible(m)) m.SetIdentity();
  double manual = -1.0;
  if (RavGDPGetDouble(s, "ManualSet", &manual)) {
    if (!(std::isfinite(manual) && manual >= 0.0)) manual = 1.0;
  } else {
    manual = -1.0;
  }
  Set(&m, manual);
  bSet = true;
  return 0;
}

int16_t RavGDPSat::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = RavGDPWriteMatrixKeys(&s, Matrix);
  // The marker is expressed by leaving the key out, which ReadIni turns back into -1.0.
  if (st == 0 && ManualSet >= 0.0) st = s.SetDouble("ManualSet", ManualSet);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPShad -------------------------------------------------------------

RavGDPShad::RavGDPShad(const RavGDPShad& other) : RavGDPBase(other) { Assign(other); }

// A refusal by Set goes unseen through this operator.
RavGDPShad& RavGDPShad::operator=(const RavGDPShad& other) {
  Assign(other);
  return *this;
}

// Passes the addresses of the other record's curves, so Set copies all three along with the
// numbers, provided the numbers are in range.
int16_t RavGDPShad::Assign(const RavGDPShad& other) {
  if (this == &other) return 0;
  RavGDPBase::operator=(other);
  return Set(other.ShadFactor, other.ShadCos4, &other.CNVPOLY_B, &other.CNVPOLY_G, &other.CNVPOLY_R, other.ShadAng,
             other.ShadFactorAng, other.ShadAngDef);
}

// The curves come in the order B, G, R. A null curve means "keep the present one". Numbers are
// checked first, and a refusal leaves the curves untouched too, unlike the distortion and RB
// records below.
int16_t RavGDPShad::Set(double shadFactor, double shadCos4, const RavZCurve* curveB, const RavZCurve* curveG,
                        const RavZCurve* curveR, double shadAng, double shadFactorAng, double shadAngDef) {
  if (!InRange(shadFactor, 0.0, 2.0) || !InRange(shadCos4, 0.0, 1.0) ||
      !InRange(shadAng, RAVG_DP_ANGLE_5, RAVG_DP_ANGLE_125) || !InRange(shadFactorAng, -0.5, 2.0) ||
      !InRange(shadAngDef, RAVG_DP_ANGLE_5, RAVG_DP_ANGLE_125))
    return -1;
  ShadFactor = shadFactor;
  ShadCos4 = shadCos4;
  // The address test skips copying a curve onto itself when a caller passes this record's own
  // curve back.
  if (curveB && curveB != &CNVPOLY_B) CNVPOLY_B = *curveB;
  if (curveG && curveG != &CNVPOLY_G) CNVPOLY_G = *curveG;
  if (curveR && curveR != &CNVPOLY_R) CNVPOLY_R = *curveR;
  ShadAng = shadAng;
  ShadFactorAng = shadFactorAng;
  ShadAngDef = shadAngDef;
  return 0;
}

// Limits the angle instead of refusing it, so it returns 0 for any input. Set, by contrast,
// returns -1 for an angle outside the same bounds.
int16_t RavGDPShad::SetShadAng(double x) {
  ShadAng = ClampOr(x, RAVG_DP_ANGLE_5, RAVG_DP_ANGLE_125, RAVG_DP_ANGLE_47);
  return 0;
}

// Same bounds and fallback as SetShadAng; keep the two alike, because Set tests both angles
// against one range.
int16_t RavGDPShad::SetShadAngDef(double x) {
  ShadAngDef = ClampOr(x, RAVG_DP_ANGLE_5, RAVG_DP_ANGLE_125, RAVG_DP_ANGLE_47);
  return 0;
}

// Resets the numbers only. The three curves and bSet keep their state.
void RavGDPShad::Reset() {
  ShadFactor = 1.0;
  ShadCos4 = 1.0;
  ShadAng = RAVG_DP_ANGLE_47;
  ShadFactorAng = 0.0;
  ShadAngDef = RAVG_DP_ANGLE_47;
}

bool RavGDPShad::IsEqual(const RavGDPShad& other) const {
  return bSet == other.bSet && Near(ShadFactor, other.ShadFactor) && Near(ShadCos4, other.ShadCos4) &&
         CNVPOLY_B.Equals(other.CNVPOLY_B) && CNVPOLY_G.Equals(other.CNVPOLY_G) &&
         CNVPOLY_R.Equals(other.CNVPOLY_R) && Near(ShadFactorAng, other.ShadFactorAng) &&
         Near(ShadAng, other.ShadAng) && Near(ShadAngDef, other.ShadAngDef);
}

namespace {

// A double key within lo..hi, else the fallback.
double RavGDPReadRanged(const RavZIniFileIOSection* s, const char* key, double lo, double hi, double fallback) {
  // Missing and out-of-range keys get the same fallback, and nothing is clamped: ShadFactor=3.0
  // with limits 0 to 2 and fallback 1.0 gives 1.0, not 2.0.
  double v = 0;
  return RavGDPGetDouble(s, key, &v) && RavGDPBasicFunctions::InRange(v, lo, hi) ? v : fallback;
}

}  // namespace

// Factors outside their range fall back to the default, but angles go through the clamping
// setters, so an angle that is too large is limited rather than replaced.
int16_t RavGDPShad::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  ShadFactor = RavGDPReadRanged(s, "ShadFactor", 0.0, 2.0, 1.0);
  ShadCos4 = RavGDPReadRanged(s, "ShadCos4", 0.0, 1.0, 1.0);
  RavGDPReadCurveInline(s, "CNVPOLYNUM_B", "CNVPOLY_B", &CNVPOLY_B);
  RavGDPReadCurveInline(s, "CNVPOLYNUM_G", "CNVPOLY_G", &CNVPOLY_G);
  RavGDPReadCurveInline(s, "CNVPOLYNUM_R", "CNVPOLY_R", &CNVPOLY_R);
  double angle = 0;
  SetShadAng(RavGDPGetDouble(s, "ShadAng", &angle) ? angle : RAVG_DP_ANGLE_47);
  ShadFactorAng = RavGDPReadRanged(s, "ShadFactorAng", -0.5, 2.0, 0.0);
  SetShadAngDef(RavGDPGetDouble(s, "ShadAngDef", &angle) ? angle : RAVG_DP_ANGLE_47);
  bSet = true;
  return 0;
}

// Each curve takes two keys, a count and its values. The names must match those in ReadIni
// exactly.
int16_t RavGDPShad::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetDouble("ShadFactor", ShadFactor);
  if (st == 0) st = s.SetDouble("ShadCos4", ShadCos4);
  if (st == 0) st = RavGDPWriteCurveInline(&s, "CNVPOLYNUM_B", "CNVPOLY_B", CNVPOLY_B);
  if (st == 0) st = RavGDPWriteCurveInline(&s, "CNVPOLYNUM_G", "CNVPOLY_G", CNVPOLY_G);
  if (st == 0) st = RavGDPWriteCurveInline(&s, "CNVPOLYNUM_R", "CNVPOLY_R", CNVPOLY_R);
  if (st == 0) st = s.SetDouble("ShadAng", ShadAng);
  if (st == 0) st = s.SetDouble("ShadFactorAng", ShadFactorAng);
  if (st == 0) st = s.SetDouble("ShadAngDef", ShadAngDef);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPDist -------------------------------------------------------------

RavGDPDist::RavGDPDist(const RavGDPDist& other)
    : RavGDPBase(other),
      DistFactor(other.DistFactor),
      DistMNFactor(other.DistMNFactor),
      DistCNVPOLY(other.DistCNVPOLY),
      DistPow5(other.DistPow5) {}

// Assign returns 0 on both of its paths, so no status is lost.
RavGDPDist& RavGDPDist::operator=(const RavGDPDist& other) {
  Assign(other);
  return *this;
}

// Always hands Set a curve, so the result is 0 even if the numbers were refused and kept their old
// values.
int16_t RavGDPDist::Assign(const RavGDPDist& other) {
  if (this == &other) return 0;
  RavGDPBase::operator=(other);
  return Set(other.DistFactor, other.DistMNFactor, &other.DistCNVPOLY, other.DistPow5);
}

// The numbers go together, the curve on its own. Set(2.0, 0.5, &c, 0.0) keeps the old numbers,
// takes c and returns 0; the same call with a null curve changes nothing and returns -1.
int16_t RavGDPDist::Set(double distFactor, double distMNFactor, const RavZCurve* curve, double distPow5) {
  const bool valid =
      InRange(distFactor, 0.0, 1.0) && InRange(distMNFactor, 0.0, 1.0) && InRange(distPow5, -0.5, 0.5);
  if (valid) {
    DistFactor = distFactor;
    DistMNFactor = distMNFactor;
    DistPow5 = distPow5;
  }
  // A given curve is taken even when the numbers are refused, and then the
  // call succeeds (kept on purpose: docs/kept-behaviours.md).
  if (curve && curve != &DistCNVPOLY) DistCNVPOLY = *curve;
  // Reads as (valid || curve) ? 0 : -1. A result of 0 therefore doesn't prove that the numbers
  // were stored.
  return valid || curve ? 0 : -1;
}

// Uses the same numbers as the fallbacks in ReadIni and leaves DistCNVPOLY as it is.
void RavGDPDist::SetCleared() {
  DistFactor = 1.0;
  DistMNFactor = 0.5;
  DistPow5 = 0.0;
}

bool RavGDPDist::IsEqual(const RavGDPDist& other) const {
  return bSet == other.bSet && Near(DistFactor, other.DistFactor) && Near(DistMNFactor, other.DistMNFactor) &&
         DistCNVPOLY.Equals(other.DistCNVPOLY) && Near(DistPow5, other.DistPow5);
}

// Reads each number separately, so a bad DistPow5 becomes 0.0 without affecting the two factors.
// Set would have refused all three together.
int16_t RavGDPDist::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  DistFactor = RavGDPReadRanged(s, "DistFactor", 0.0, 1.0, 1.0);
  DistMNFactor = RavGDPReadRanged(s, "DistMNFactor", 0.0, 1.0, 0.5);
  DistPow5 = RavGDPReadRanged(s, "DistPow5", -0.5, 0.5, 0.0);
  RavGDPReadCurveInline(s, "DistCNVPOLYNUM", "DistCNVPOLY", &DistCNVPOLY);
  bSet = true;
  return 0;
}

// Writes the three numbers before the curve. The first failing call ends the chain and its status
// is returned.
int16_t RavGDPDist::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetDouble("DistFactor", DistFactor);
  if (st == 0) st = s.SetDouble("DistMNFactor", DistMNFactor);
  if (st == 0) st = s.SetDouble("DistPow5", DistPow5);
  if (st == 0) st = RavGDPWriteCurveInline(&s, "DistCNVPOLYNUM", "DistCNVPOLY", DistCNVPOLY);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPRB ---------------------------------------------------------------

RavGDPRB::RavGDPRB(const RavGDPRB& other)
    : RavGDPBase(other),
      RBFactor_R(other.RBFactor_R),
      RBFactor_B(other.RBFactor_B),
      RBCNVPOLY_R(other.RBCNVPOLY_R),
      RBCNVPOLY_B(other.RBCNVPOLY_B),
      RBFactorMan_R(other.RBFactorMan_R),
      RBFactorMan_B(other.RBFactorMan_B) {}

RavGDPRB& RavGDPRB::operator=(const RavGDPRB& other) {
  Assign(other);
  return *this;
}

// As both curves are always passed, Set reports 0 here whatever it does with the factors.
int16_t RavGDPRB::Assign(const RavGDPRB& other) {
  if (this == &other) return 0;
  RavGDPBase::operator=(other);
  return Set(other.RBFactor_R, other.RBFactor_B, &other.RBCNVPOLY_R, &other.RBCNVPOLY_B, other.RBFactorMan_R,
             other.RBFactorMan_B);
}

// Handles independent groups: the RBFactor pair, each curve, and the RBFactorMan pair. A pair is
// stored only if both members are in range. Refused RBFactorMan values are not reported: Set(0.5,
// 0.5, nullptr, nullptr, 2.0, 0.0) stores the first pair, keeps the old manual pair and returns 0.
int16_t RavGDPRB::Set(double rbFactorR, double rbFactorB, const RavZCurve* curveR, const RavZCurve* curveB,
                      double rbFactorManR, double rbFactorManB) {
  const bool factors = InRange(rbFactorR, 0.0, 1.0) && InRange(rbFactorB, 0.0, 1.0);
  if (factors) {
    RBFactor_R = rbFactorR;
    RBFactor_B = rbFactorB;
  }
  // Given curves are taken even when the factors are refused, and then the
  // call succeeds (kept on purpose: docs/kept-behaviours.md).
  if (curveR && curveR != &RBCNVPOLY_R) RBCNVPOLY_R = *curveR;
  if (curveB && curveB != &RBCNVPOLY_B) RBCNVPOLY_B = *curveB;
  if (InRange(rbFactorManR, -1.0, 1.0) && InRange(rbFactorManB, -1.0, 1.0)) {
    RBFactorMan_R = rbFactorManR;
    RBFactorMan_B = rbFactorManB;
  }
  return factors || curveR || curveB ? 0 : -1;
}

bool RavGDPRB::IsEqual(const RavGDPRB& other) const {
  return bSet == other.bSet && Near(RBFactor_R, other.RBFactor_R) && Near(RBFactor_B, other.RBFactor_B) &&
         RBCNVPOLY_R.Equals(other.RBCNVPOLY_R) && RBCNVPOLY_B.Equals(other.RBCNVPOLY_B) &&
         Near(RBFactorMan_R, other.RBFactorMan_R) && Near(RBFactorMan_B, other.RBFactorMan_B);
}

// Judges each factor alone, while Set judges them in pairs. An RBFactor_R of 3.0 becomes 1.0 and a
// good RBFactor_B beside it is kept. The neutral values are 1.0 for the factors and 0.0 for the
// manual ones.
int16_t RavGDPRB::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  RBFactor_R = RavGDPReadRanged(s, "RBFactor_R", 0.0, 1.0, 1.0);
  RBFactor_B = RavGDPReadRanged(s, "RBFactor_B", 0.0, 1.0, 1.0);
  RavGDPReadCurveInline(s, "RBCNVPOLYNUM_R", "RBCNVPOLY_R", &RBCNVPOLY_R);
  RavGDPReadCurveInline(s, "RBCNVPOLYNUM_B", "RBCNVPOLY_B", &RBCNVPOLY_B);
  RBFactorMan_R = RavGDPReadRanged(s, "RBFactorMan_R", -1.0, 1.0, 0.0);
  RBFactorMan_B = RavGDPReadRanged(s, "RBFactorMan_B", -1.0, 1.0, 0.0);
  bSet = true;
  return 0;
}

int16_t RavGDPRB::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetDouble("RBFactor_R", RBFactor_R);
  if (st == 0) st = s.SetDouble("RBFactor_B", RBFactor_B);
  if (st == 0) st = RavGDPWriteCurveInline(&s, "RBCNVPOLYNUM_R", "RBCNVPOLY_R", RBCNVPOLY_R);
  if (st == 0) st = RavGDPWriteCurveInline(&s, "RBCNVPOLYNUM_B", "RBCNVPOLY_B", RBCNVPOLY_B);
  if (st == 0) st = s.SetDouble("RBFactorMan_R", RBFactorMan_R);
  if (st == 0) st = s.SetDouble("RBFactorMan_B", RBFactorMan_B);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPRotAffine --------------------------------------------------------

RavGDPRotAffine::RavGDPRotAffine(const RavGDPRotAffine& other) : RavGDPBase(other) { Assign(other); }

RavGDPRotAffine& RavGDPRotAffine::operator=(const RavGDPRotAffine& other) {
  Assign(other);
  return *this;
}

// On a refusal the base part has already been taken over, while angle, factors and flags stay as
// they were.
int16_t RavGDPRotAffine::Assign(const RavGDPRotAffine& other) {
  RavGDPBase::operator=(other);
  return Set(other.bRotateAng, other.RotateAng, other.bAffine, other.VirticalAffineFactor,
             other.HorizontalAffineFactor, other.ShiftAng, other.ShiftAngDef);
}

// Checks the rotation and the two affine factors. The shift angles are stored as given; their
// limits are applied in SetShiftAng and SetShiftAngDef.
int16_t RavGDPRotAffine::Set(bool rotateAng, double rotateAngle, bool affine, double virticalAffineFactor,
                             double horizontalAffineFactor, double shiftAng, double shiftAngDef) {
  if (!InRange(rotateAngle, -RAVG_DP_ANGLE_45, RAVG_DP_ANGLE_45) || !InRange(virticalAffineFactor, -1.0, 1.0) ||
      !InRange(horizontalAffineFactor, -1.0, 1.0))
    return -1;
  bRotateAng = rotateAng;
  RotateAng = rotateAngle;
  bAffine = affine;
  VirticalAffineFactor = virticalAffineFactor;
  HorizontalAffineFactor = horizontalAffineFactor;
  ShiftAng = shiftAng;
  ShiftAngDef = shiftAngDef;
  return 0;
}

// Allows up to RAVG_DP_ANGLE_45 in either direction. The bRotateAng flag is left alone, so setting
// an angle doesn't switch the rotation on.
int16_t RavGDPRotAffine::SetRotateAng(double x) {
  if (!InRange(x, -RAVG_DP_ANGLE_45, RAVG_DP_ANGLE_45)) return -1;
  RotateAng = x;
  return 0;
}

// Stores the factor without touching bAffine. Zero is the neutral value that ReadIni falls back
// to.
int16_t RavGDPRotAffine::SetVirticalAffineFactor(double x) {
  if (!InRange(x, -1.0, 1.0)) return -1;
  VirticalAffineFactor = x;
  return 0;
}

int16_t RavGDPRotAffine::SetHorizontalAffineFactor(double x) {
  if (!InRange(x, -1.0, 1.0)) return -1;
  HorizontalAffineFactor = x;
  return 0;
}

// Clamps and always returns 0. The lower bound is RAVG_DP_ANGLE_20, not the RAVG_DP_ANGLE_5 of the
// shading angles.
int16_t RavGDPRotAffine::SetShiftAng(double x) {
  ShiftAng = ClampOr(x, RAVG_DP_ANGLE_20, RAVG_DP_ANGLE_125, RAVG_DP_ANGLE_47);
  return 0;
}

int16_t RavGDPRotAffine::SetShiftAngDef(double x) {
  ShiftAngDef = ClampOr(x, RAVG_DP_ANGLE_20, RAVG_DP_ANGLE_125, RAVG_DP_ANGLE_47);
  return 0;
}

// Compares effect, not content: values of a part that is switched off are ignored. If bRotateAng
// is false on both sides, angles of 0.1 and 0.2 still count as equal, whereas IsAllEqual reports a
// difference. The shift angles belong to the affine part here.
bool RavGDPRotAffine::IsEqual(const RavGDPRotAffine& other) const {
  if (bSet != other.bSet || bRotateAng != other.bRotateAng || bAffine != other.bAffine) return false;
  if (bRotateAng && !Near(RotateAng, other.RotateAng)) return false;
  if (bAffine && (!Near(VirticalAffineFactor, other.VirticalAffineFactor) ||
                  !Near(HorizontalAffineFactor, other.HorizontalAffineFactor) || !Near(ShiftAng, other.ShiftAng) ||
                  !Near(ShiftAngDef, other.ShiftAngDef)))
    return false;
  return true;
}

// Compares every field, including those of switched-off parts. Use it where stored values matter
// and not just the visible result.
bool RavGDPRotAffine::IsAllEqual(const RavGDPRotAffine& other) const {
  return bSet == other.bSet && bRotateAng == other.bRotateAng && Near(RotateAng, other.RotateAng) &&
         bAffine == other.bAffine && Near(VirticalAffineFactor, other.VirticalAffineFactor) &&
         Near(HorizontalAffineFactor, other.HorizontalAffineFactor) && Near(ShiftAng, other.ShiftAng) &&
         Near(ShiftAngDef, other.ShiftAngDef);
}

int16_t RavGDPRotAffine::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  bool flag = true;
  // An absent flag means on. That is harmless for an empty section, because the angle and factors
  // then default to 0.0. The shared variable flag is used only after a successful read, so the
  // first key's value can't leak into bAffine.
  bRotateAng = RavGDPGetBool(s, "bRotateAng", &flag) ? flag : true;
  RotateAng = RavGDPReadRanged(s, "RotateAng", -RAVG_DP_ANGLE_45, RAVG_DP_ANGLE_45, 0.0);
  bAffine = RavGDPGetBool(s, "bAffine", &flag) ? flag : true;
  VirticalAffineFactor = RavGDPReadRanged(s, "VirticalAffineFactor", -1.0, 1.0, 0.0);
  HorizontalAffineFactor = RavGDPReadRanged(s, "HorizontalAffineFactor", -1.0, 1.0, 0.0);
  double angle = 0;
  SetShiftAng(RavGDPGetDouble(s, "ShiftAng", &angle) ? angle : RAVG_DP_ANGLE_47);
  SetShiftAngDef(RavGDPGetDouble(s, "ShiftAngDef", &angle) ? angle : RAVG_DP_ANGLE_47);
  bSet = true;
  return 0;
}

// Writes the values of switched-off parts as well, so they are still there when a part is switched
// on again after reading.
int16_t RavGDPRotAffine::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetBool("bRotateAng", bRotateAng ? 1 : 0);
  if (st == 0) st = s.SetDouble("RotateAng", RotateAng);
  if (st == 0) st = s.SetBool("bAffine", bAffine ? 1 : 0);
  if (st == 0) st = s.SetDouble("VirticalAffineFactor", VirticalAffineFactor);
  if (st == 0) st = s.SetDouble("HorizontalAffineFactor", HorizontalAffineFactor);
  if (st == 0) st = s.SetDouble("ShiftAng", ShiftAng);
  if (st == 0) st = s.SetDouble("ShiftAngDef", ShiftAngDef);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPFineColorControl ---------------------------------------------------

RavGDPFineColorControl::RavGDPFineColorControl(const RavGDPFineColorControl& other) : RavGDPBase(other) {
  // Both addresses are non-null, so the branch of Set that installs default lists is not taken.
  Set(&other.FCC_SRC, &other.FCC_DST);
}

RavGDPFineColorControl& RavGDPFineColorControl::operator=(const RavGDPFineColorControl& other) {
  Assign(other);
  return *this;
}

// The self test comes first so that neither the base part nor the lists are copied onto
// themselves.
int16_t RavGDPFineColorControl::Assign(const RavGDPFineColorControl& other) {
  if (this == &other) return 0;
  RavGDPBase::operator=(other);
  return Set(&other.FCC_SRC, &other.FCC_DST);
}

void RavGDPFineColorControl::MakeDefaultList(RavZBufferRAVZVECTOR3* out) {
  if (!out || !out->Alloc(8, true)) return;
  RavZVector2 p(40.0, 0.0);
  const double step = -45.0 * std::numbers::pi / 180.0;
  for (int32_t i = 0; i < 8; ++i) {
    (*out)[i] = _RAVZVECTOR3{p.x, p.y, 50.0};
    // Rotates after storing, so the first point is exactly (40, 0, 50). The second has x and y
    // both about 28.28 in size, and after eight steps the full turn is closed.
    p = p.Rotate(step);
  }
}

// Returns -1 for a null target and RAVZ_ST_ALLOC if the memory can't be had. An empty source
// empties the target and is a success.
int16_t RavGDPFineColorControl::CopyList(RavZBufferRAVZVECTOR3* out, const RavZBufferRAVZVECTOR3& in) {
  if (!out) return -1;
  // Must stand before Alloc, which would otherwise resize the very buffer being copied from.
  if (out == &in) return 0;
  const int32_t n = in.GetValidCount();
  if (n <= 0) {
    out->Alloc(0, true);
    return 0;
  }
  if (!out->Alloc(n, true)) return RAVZ_ST_ALLOC;
  std::copy_n(in.GetData(), n, out->GetData());
  return 0;
}

// Order counts: the same points in another sequence are not equal. The count is tested first, so
// the loop never reads past the shorter list. Two empty lists are equal.
bool RavGDPFineColorControl::ListsEqual(const RavZBufferRAVZVECTOR3& a, const RavZBufferRAVZVECTOR3& b) {
  const int32_t n = a.GetValidCount();
  if (n != b.GetValidCount()) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!RavZVector3(a[i]).NearlyEquals(RavZVector3(b[i]))) return false;
  return true;
}

// If either list is missing, both are replaced by the default list and -1 is returned, so here a
// -1 doesn't mean "unchanged". If the second copy fails, FCC_SRC already holds the new points.
int16_t RavGDPFineColorControl::Set(const RavZBufferRAVZVECTOR3* src, const RavZBufferRAVZVECTOR3* dst) {
  if (!src || !dst) {
    MakeDefaultList(&FCC_SRC);
    MakeDefaultList(&FCC_DST);
    return -1;
  }
  int16_t st = CopyList(&FCC_SRC, *src);
  if (st == 0) st = CopyList(&FCC_DST, *dst);
  return st;
}

bool RavGDPFineColorControl::IsEqual(const RavGDPFineColorControl& other) const {
  return bSet == other.bSet && ListsEqual(FCC_SRC, other.FCC_SRC) && ListsEqual(FCC_DST, other.FCC_DST);
}

namespace {

// One list of the fine colour control from its count and values keys; the
// default list when the text holds no full list.
void RavGDPReadColorList(const RavZIniFileIOSection* s, const char* countKey, const char* valuesKey,
                         RavZBufferRAVZVECTOR3* out) {
  const int32_t n = RavGDPCountPointList(s, countKey, valuesKey);
  // The next line reads the text straight into the points as a flat run of doubles from the first
  // x. That works only if a point is three doubles without padding.
  static_assert(sizeof(_RAVZVECTOR3) == 3 * sizeof(double));
  // The list counts only if all its numbers arrive: 8 points need 24 values, and 23 lead to the
  // default list. MakeDefaultList allocates anew, so a half-filled buffer is not kept.
  if (n > 0 && out->Alloc(n, true) && s->GetDouble(valuesKey, &out->GetData()[0].x, 3 * n) == 3 * n) return;
  RavGDPFineColorControl::MakeDefaultList(out);
}

// Expects at least one point, since it takes the address of the first element; WriteRecord tests
// that beforehand.
int16_t RavGDPWriteColorList(RavZIniFileIOSection* s, const char* countKey, const char* valuesKey,
                             const RavZBufferRAVZVECTOR3& list) {
  const int32_t n = list.GetValidCount();
  // Keeps 3 * n within int32_t, as signed overflow would be undefined.
  if (n > INT32_MAX / 3) return -1;
  int16_t st = s->SetInt(countKey, n);
  if (st == 0) st = s->SetDouble(valuesKey, &list.GetData()[0].x, 3 * n);
  return st;
}

}  // namespace

// Each list falls back on its own, so a good source list can end up beside a default target list.
int16_t RavGDPFineColorControl::ReadRecord(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  RavGDPReadColorList(s, "FCC_SRCNUM", "FCC_SRC", &FCC_SRC);
  RavGDPReadColorList(s, "FCC_DSTNUM", "FCC_DST", &FCC_DST);
  bSet = true;
  return 0;
}

int16_t RavGDPFineColorControl::WriteRecord(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  // Both lists are written or neither. With one of them empty the section goes out without list
  // keys, which still records that the set exists, and reading it supplies the default lists.
  if (st == 0 && FCC_SRC.GetValidCount() > 0 && FCC_DST.GetValidCount() > 0) {
    st = RavGDPWriteColorList(&s, "FCC_SRCNUM", "FCC_SRC", FCC_SRC);
    if (st == 0) st = RavGDPWriteColorList(&s, "FCC_DSTNUM", "FCC_DST", FCC_DST);
  }
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPUSM --------------------------------------------------------------

RavGDPUSM::RavGDPUSM(const RavGDPUSM& other) : RavGDPBase(other) { Set(other.FACTOR, other.RADIUS, other.THRESHOLD); }

// A refusal by Set is not visible here; Assign returns it.
RavGDPUSM& RavGDPUSM::operator=(const RavGDPUSM& other) {
  Assign(other);
  return *this;
}

// Copies the base part first, then the three values through the range check.
int16_t RavGDPUSM::Assign(const RavGDPUSM& other) {
  RavGDPBase::operator=(other);
  return Set(other.FACTOR, other.RADIUS, other.THRESHOLD);
}

// The radius has a lower limit of 0.2, so zero is refused. To switch the effect off, set the
// factor to 0.
int16_t RavGDPUSM::Set(int32_t factor, double radius, double threshold) {
  if (!InRange(factor, 0, 500) || !InRange(radius, 0.2, 5.0) || !InRange(threshold, 0.0, 1.0)) return -1;
  FACTOR = factor;
  RADIUS = radius;
  THRESHOLD = threshold;
  return 0;
}

// Matches the fallbacks in ReadIniKeys. The factor of 0 is what makes the record neutral; radius
// and threshold (1/255, about 0.0039) are just usable starting values.
void RavGDPUSM::SetCleared() {
  FACTOR = 0;
  RADIUS = 0.6;
  THRESHOLD = 1.0 / 255.0;
}

bool RavGDPUSM::IsEqual(const RavGDPUSM& other) const {
  return bSet == other.bSet && FACTOR == other.FACTOR && Near(RADIUS, other.RADIUS) &&
         Near(THRESHOLD, other.THRESHOLD);
}

// Finds the section and sets bSet, leaving the keys themselves to ReadIniKeys.
int16_t RavGDPUSM::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  ReadIniKeys(s);
  bSet = true;
  return 0;
}

// Works on a section the caller already holds and doesn't set bSet, so a caller other than ReadIni
// has to do that itself. It returns -1 only for a null section; bad keys become defaults and still
// give 0.
int16_t RavGDPUSM::ReadIniKeys(const RavZIniFileIOSection* s) {
  if (!s) return -1;
  int32_t factor = 0;
  FACTOR = RavGDPGetInt(s, "FACTOR", &factor) && InRange(factor, 0, 500) ? factor : 0;
  RADIUS = RavGDPReadRanged(s, "RADIUS", 0.2, 5.0, 0.6);
  THRESHOLD = RavGDPReadRanged(s, "THRESHOLD", 0.0, 1.0, 1.0 / 255.0);
  return 0;
}

// Writes the keys without looking at bSet and without adding the section to the file. Both are the
// caller's task, as WriteIni shows.
int16_t RavGDPUSM::WriteIniKeys(RavZIniFileIOSection* s) const {
  if (!s) return -1;
  int16_t st = s->SetInt("FACTOR", FACTOR);
  if (st == 0) st = s->SetDouble("RADIUS", RADIUS);
  if (st == 0) st = s->SetDouble("THRESHOLD", THRESHOLD);
  return st;
}

// Adds the section only after WriteIniKeys has succeeded.
int16_t RavGDPUSM::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = WriteIniKeys(&s);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPMarine -----------------------------------------------------------

int16_t RavGDPMarine::SetWD(double x) {
  // The four setters of this record test with InRangeTol, and a refused value leaves the field as
  // it was.
  if (!InRangeTol(x, 0.0, 3000.0)) return -1;
  WD = x;
  return 0;
}

// The range is symmetric around zero, so negative values are valid here, unlike in the other three
// setters.
int16_t RavGDPMarine::SetGF(double x) {
  if (!InRangeTol(x, -2.0, 2.0)) return -1;
  GF = x;
  return 0;
}

// The upper limit is 2.0, twice that of SetFactPureCorrect; don't swap the two when passing values
// on.
int16_t RavGDPMarine::SetFactUWCorrect(double x) {
  if (!InRangeTol(x, 0.0, 2.0)) return -1;
  FactUWCorrect = x;
  return 0;
}

int16_t RavGDPMarine::SetFactPureCorrect(double x) {
  if (!InRangeTol(x, 0.0, 1.0)) return -1;
  FactPureCorrect = x;
  return 0;
}

int16_t RavGDPMarine::Set(double wd, double gf, double factUWCorrect, double factPureCorrect) {
  // Checked as a whole first, so a refused value leaves no half-changed
  // record behind.
  if (!InRangeTol(wd, 0.0, 3000.0) || !InRangeTol(gf, -2.0, 2.0) || !InRangeTol(factUWCorrect, 0.0, 2.0) ||
      !InRangeTol(factPureCorrect, 0.0, 1.0))
    return -1;
  // The limits tested above are the same as in the single setters, so a change to one must be made
  // in both.
  WD = wd;
  GF = gf;
  FactUWCorrect = factUWCorrect;
  FactPureCorrect = factPureCorrect;
  return 0;
}

// bSet must match too: two records with equal numbers differ if only one of them is set.
bool RavGDPMarine::IsEqual(const RavGDPMarine& other) const {
  return bSet == other.bSet && Near(WD, other.WD) && Near(GF, other.GF) && Near(FactUWCorrect, other.FactUWCorrect) &&
         Near(FactPureCorrect, other.FactPureCorrect);
}

// --- RavGDPOF ---------------------------------------------------------------

int16_t RavGDPOF::Set(const RavZMatrix3* matrix) {
  // A null pointer stands for the identity. The matrix is not tested, so this call can't fail,
  // whereas the saturation record refuses a matrix that has no inverse.
  if (matrix) {
    Matrix = *matrix;
  } else {
    Matrix.SetIdentity();
  }
  return 0;
}

bool RavGDPOF::IsEqual(const RavGDPOF& other) const {
  return bSet == other.bSet && RavGDPMatrixRowsEqual(Matrix, other.Matrix);
}

int16_t RavGDPOF::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  RavZMatrix3 m;
  // Asks only for finite numbers. A matrix with three equal rows, which makes all outputs the
  // same, has no inverse but is accepted here; the saturation record would replace it with the
  // identity.
  if (!RavGDPReadMatrixKeys(s, &m) || !IsFinite(m)) m.SetIdentity();
  Set(&m);
  bSet = true;
  return 0;
}

int16_t RavGDPOF::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  // An identity matrix is left out and the section is written without matrix keys. ReadIni falls
  // back to the identity, so nothing is lost and the section still shows that the record is set.
  if (st == 0 && !Matrix.IsIdentity()) st = RavGDPWriteMatrixKeys(&s, Matrix);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}
