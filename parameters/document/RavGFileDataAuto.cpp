// The automatic development settings of a document: the automatic brightness
// and white-balance records resolved by a scan of the image on the scan
// manager, and the two colour calculations through which the white-balance
// set carries an adjustment from one record to another (installed into the
// parameter layer as its target-colour operations).
#include <cmath>
#include <mutex>
#include <new>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGFileData.h"

namespace {

// The camera matrix of the colour mode's camera record for a pair of
// white-balance gains, its nine elements in reverse order, and its inverse.
int16_t RavGAutoCameraMatrix(RavZMatrix3* M, const RavGDPSetCM* cm, double red, double blue) {
  // Built in a local first, so M stays unwritten when the matrix calculation fails and its status
  // goes back unchanged.
  RavZMatrix3 forward;
  const RavZVector2 gains(red, blue);
  const int16_t st = cm->CalcMatrixOf(&forward, RavGDPTypeDefine::CM_PRESET_sRGB, &gains);
  if (st != 0) return st;
  forward.Reverse(M);
  return 0;
}

int16_t RavGAutoInverse(RavZMatrix3* I, const RavGDPSetCM* cm, double red, double blue) {
  RavZMatrix3 M;
  const int16_t st = RavGAutoCameraMatrix(&M, cm, red, blue);
  if (st != 0) return st;
  // The inversion's own status is returned, so one check in the caller covers both a matrix that
  // could not be made and one that could not be inverted.
  return M.Inverse(I);
}

// u'v' to linear RGB (BT.709 primaries, D65) and back.
int16_t RavGAutoUVToRGB(RavZVector3* rgb, const RavZVector2& uv) {
  RavZVector2 xy;
  const int16_t st = RavZColorCIE::UVToXY(&xy, uv);
  if (st != 0) return st;
  return RavZColorCIE::XYToSRGBRatio(rgb, xy);
}

int16_t RavGAutoRGBToUV(RavZVector2* uv, const RavZVector3& rgb) {
  RavZVector2 xy;
  const int16_t st = RavZColorCIE::SRGBRatioToXY(&xy, rgb);
  if (st != 0) return st;
  return RavZColorCIE::XYToUV(uv, xy);
}

// All three comparisons are strict, so zero fails, and so does a value that is not a number.
bool RavGAutoPositive(const RavZVector3& v) { return v.x > 0 && v.y > 0 && v.z > 0; }

// A white-balance gain of the scan clamped into 0 .. limit (negative ones
// become 0).
double RavGAutoClampGain(double g, double limit) { return RavZClamp(0.0, limit, g); }

}  // namespace

// Works by scaling to whole hundredths and back: 0.126 becomes 12.6, rounds to 13 and returns as
// 0.13.
double RavGRoundTo001(double value) { return RavZRound(value / 0.01) * 0.01; }

double RavGClampAutoWBGain(double gain) { return RavGAutoClampGain(gain, RavGGetMaxWBGain()); }

// Can be called repeatedly and from several threads; the once flag lets a single call do the
// installation.
void RavGFileData::InstallTargetColorHooks() {
  static std::once_flag once;
  std::call_once(once, [] { RavGSetTargetColorHooks(&RavGFileData::CalcTargetColor, &RavGFileData::CalcTargetWB); });
}

// Finds the red and blue factors, relative to the base gains, that move sourceUV to targetUV. The
// camera matrix itself depends on the gains, so the answer is approached by repetition: each pass
// takes the target back to camera colour with the matrix of the latest gains and compares it with
// the source's camera colour. The outputs are written only on success.
int16_t RavGFileData::CalcTargetWB(double* outRed, double* outBlue, const RavZVector2& sourceUV,
                                   const RavZVector2& targetUV, double baseRed, double baseBlue,
                                   const RavGDPSetCM* cm) {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::CalcTargetWB(uv Version) : かかる時間");
  if (!cm || !outRed || !outBlue) return -1;
  // 1.-2.
  RavZMatrix3 I;
  int16_t st = RavGAutoInverse(&I, cm, baseRed, baseBlue);
  if (st != 0) return st;
  RavZVector3 S;
  if (RavGAutoUVToRGB(&S, sourceUV) != 0) return -1;
  const RavZVector3 C = I.MultiplyVector(S);
  // The components of C become divisors in the loop, so a zero is refused here as well as a
  // negative value.
  if (!RavGAutoPositive(C)) return -1;
  // 3.-4.
  RavZVector3 T;
  if (RavGAutoUVToRGB(&T, targetUV) != 0) return -1;
  RavZMatrix3 I0 = I;
  double red = 1.0, blue = 1.0;
  for (int32_t iteration = 1; iteration <= 20; ++iteration) {
    const RavZVector3 D = I0.MultiplyVector(T);
    if (!RavGAutoPositive(D)) return -1;
    // The green ratio is divided out so that green keeps a factor of 1. With C = (0.5, 1, 0.5) and
    // D = (1, 2, 0.5), w is 2, newRed is 2 / 2 = 1 and newBlue is 1 / 2 = 0.5.
    const double w = D.y / C.y;
    if (!(w > 0)) {
      red = blue = 1.0;
      break;
    }
    const double newRed = D.x / C.x / w;
    const double newBlue = D.z / C.z / w;
    const double dr = newRed - red, db = newBlue - blue;
    // The squared step must fall below 1e-20, a move of less than 1e-10. The first pass cannot
    // settle, so at least one matrix built from computed factors is tried. The twentieth pass is
    // accepted even if the factors still move.
    const bool settled = iteration >= 2 && dr * dr + db * db < 1e-20;
    red = newRed;
    blue = newBlue;
    if (settled || iteration == 20) break;
    // The matrix takes absolute gains while red and blue are ratios, hence the multiplication by
    // the base gains.
    st = RavGAutoInverse(&I0, cm, baseRed * red, baseBlue * blue);
    if (st != 0) return st;
  }
  // 5.
  *outRed = red;
  *outBlue = blue;
  return 0;
}

// The counterpart of CalcTargetWB: given the gain ratios, it finds the colour that sourceUV turns
// into. The source goes to camera colour with the base matrix, is scaled, and comes back with the
// matrix of the changed gains.
int16_t RavGFileData::CalcTargetColor(RavZVector2* outUV, const RavZVector2& sourceUV, double redRatio,
                                      double blueRatio, double baseRed, double baseBlue, const RavGDPSetCM* cm) {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::CalcTargetColor(uv Version) : かかる時間");
  if (!cm || !outUV) return -1;
  RavZMatrix3 I;
  int16_t st = RavGAutoInverse(&I, cm, baseRed, baseBlue);
  if (st != 0) return st;
  RavZVector3 S;
  if (RavGAutoUVToRGB(&S, sourceUV) != 0) return -1;
  const RavZVector3 C = I.MultiplyVector(S);
  // Zero is accepted here, unlike in CalcTargetWB, because nothing is divided by C.
  if (C.x < 0 || C.y < 0 || C.z < 0) return -1;
  const RavZVector3 C2(C.x * redRatio, C.y, C.z * blueRatio);
  RavZMatrix3 M2;
  // The matrix must belong to the scaled gains, not the base ones, or the result would not match
  // the iteration in CalcTargetWB.
  st = RavGAutoCameraMatrix(&M2, cm, redRatio * baseRed, blueRatio * baseBlue);
  if (st != 0) return st;
  return RavGAutoRGBToUV(outUV, M2.MultiplyVector(C2)) == 0 ? int16_t{0} : int16_t{-1};
}

// Answers 1 when the current method needs no automatic record, so callers that only care about
// failure test for a negative value.
int16_t RavGFileData::ResolveAutoDevelopParamIfNeeded(bool generationFlag, RavZProgress* progress) {
  const RavGDevelopParam* P = GetCurrentDevelopParam();
  if (!P) return -1;
  if (!P->CurrentMethodNeedsAutoRecord()) return 1;
  return ResolveAutoDevelopParam(generationFlag, false, 8, 160, progress);
}

// Answers 1 when nothing is due and 0 once new records are installed. The results are gathered in
// a duplicate of the current parameter, which SetDevelopParam installs at the end, so a failure on
// the way discards them together.
int16_t RavGFileData::ResolveAutoDevelopParam(bool generationFlag, bool force, int32_t value1, int32_t value2,
                                              RavZProgress* /*progress*/) {
  RAVY_PERFORMANCE_SCOPE("RavGFileData::ResolveAutoDevelopParam() : 自動スキャン時間");
  // 1.-3.
  const RavGDevelopParam* P = GetCurrentDevelopParam();
  if (!P) return -1;
  const bool marine = RavGGetSwitch(RavGSwitch::MarineVersion);
  const bool brightnessDue = !P->Brightness.GetRecord(RavGDPTypeDefine::BRIGHTNESS_RELATIVE_CAMERA_AUTO)->bSet;
  // The marine record counts only while the marine switch is on. If it alone is missing, the
  // ordinary automatic record is resolved again too, since both share the block below.
  const bool wbDue = !P->WB.GetRecord(RavGDPTypeDefine::WB_AUTO)->bSet ||
                     (marine && !P->WB.GetRecord(RavGDPTypeDefine::WB_MARINE_AUTO)->bSet);
  if (!brightnessDue && !wbDue && !force) return 1;
  // 4.-5.  The guard is declared first so that it acts after the scan
  // manager's lock is given back.
  GenerationCheck check(this, generationFlag);
  ParamHolder W(P->Dup());
  if (!W) return -1;
  // 6.
  RavZObjContainerLock scanLock;
  int16_t st = ScanAutoSettings(&scanLock, force, value1, value2);
  if (st != 0) return st;
  RavEDevelopISManager* scan = m_ScanManager.Get();
  if (!scan) return -1;
  // 7.
  ParamHolder D;
  st = GetDevelopParam(&D, true);
  if (st != 0) return st;
  if (D && D->AWBEstimate) {
    // The scan manager is handed its own clone, so the estimate held by D is not shared with it.
    RavKAWBEstimate* copy = D->AWBEstimate->Clone();
    if (!copy) return -1;
    scan->SetAWBEstimate(RavZObjContainer<RavKAWBEstimate>(copy));
  }
  // 8.
  if (force) scan->ClearAutoResults();
  // 9.
  if (brightnessDue || force) {
    double E = 0;
    // A result that is not finite ends the call before it can reach a record.
    if (scan->GetAutoExposure(&E, -2.0, 5.0, 10, nullptr) != 0 || !std::isfinite(E)) return -1;
    // The scan measured the raw data as shot: its green factor is taken
    // out.  Without one (or with an unusable one) nothing is taken out.
    const RavERawInfo* raw = scan->GetInputRawInfo();
    if (raw && raw->m_exposureScale.m_valid) {
      const double g = raw->m_exposureScale.m_value;
      // The factor is removed in stops: with g = 2, Log2 gives 1 and E drops by 1.
      if (std::isfinite(g) && g > 0) E -= RavZTiffExifBasicFunctions::Log2(g);
    }
    double lower = -3.0, upper = 3.0;
    RavGDPGetBiasEVBounds(&lower, &upper);
    // Clamped first, then rounded: with bounds of -3 and 3, 3.456 becomes 3, and 1.234 becomes
    // 1.23.
    E = RavGRoundTo001(RavZClamp(lower, upper, E));
    RavGDPBrightness record(*W->Brightness.GetRecord(RavGDPTypeDefine::BRIGHTNESS_RELATIVE_CAMERA_AUTO));
    // A value outside -10 to 10 leaves the record's earlier BiasEV in place, but the record is
    // still marked as set and is not due on the next call.
    if (E >= -10.0 && E <= 10.0) record.BiasEV = E;
    record.bSet = true;
    W->Brightness.SetRecord(RavGDPTypeDefine::BRIGHTNESS_RELATIVE_CAMERA_AUTO, &record, false);
  }
  // 10.
  if (wbDue || force) {
    const double limit = RavGGetMaxWBGain();
    double R = 0, B = 0;
    if (scan->GetAutoWB(&R, &B, 0.0, limit, 0, nullptr) != 0 || !std::isfinite(R) || !std::isfinite(B)) return -1;
    RavGDPWB automatic(*W->WB.GetRecord(RavGDPTypeDefine::WB_AUTO));
    if (automatic.SetGains(RavGAutoClampGain(R, limit), RavGAutoClampGain(B, limit)) != 0) return -1;
    automatic.bSet = true;
    if (W->WB.SetRecord(RavGDPTypeDefine::WB_AUTO, &automatic, false) != 0) return -1;
    // The automatic record has to be stored in W before this, because the carry starts from it.
    W->WB.CarryAdjust(RavGDPTypeDefine::WB_AUTO, RavGDPTypeDefine::WB_SET, &W->CM);
    if (marine) {
      double R2 = 0, B2 = 0;
      if (scan->GetAutoWB(&R2, &B2, 0.0, limit, 1, nullptr) != 0 || !std::isfinite(R2) || !std::isfinite(B2))
        return -1;
      double r = 1.0, b = 1.0, wd = 0, gf = 0;
      // The second measurement is only an input here; r and b are what the marine record stores,
      // while wd and gf are not used further.
      if (W->CalcMarineWB(R2, B2, &r, &b, &wd, &gf) != 0 || !std::isfinite(r) || !std::isfinite(b)) return -1;
      RavGDPWB underwater(*W->WB.GetRecord(RavGDPTypeDefine::WB_MARINE_AUTO));
      if (underwater.SetGains(RavGAutoClampGain(r, limit), RavGAutoClampGain(b, limit)) != 0) return -1;
      underwater.bSet = true;
      if (W->WB.SetRecord(RavGDPTypeDefine::WB_MARINE_AUTO, &underwater, false) != 0) return -1;
      W->WB.CarryAdjust(RavGDPTypeDefine::WB_MARINE_AUTO, RavGDPTypeDefine::WB_SET, &W->CM);
    }
  }
  // 10.4, 11.
  const int16_t set = SetDevelopParam(W.Get(), false);
  // Positive answers become 0, so that a caller does not mistake them for the 1 that means nothing
  // was due.
  return set < 0 ? set : int16_t{0};
}
