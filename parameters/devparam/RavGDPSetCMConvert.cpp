// The colour-mode set's conversion into the raw-read parameter: the colour
// matrix with gamma and colour spaces, the 3-D tables and tone space, the
// matrix of the white-balance calculation, and on the way the underwater
// white balance and colour correction of the marine set.  Every value
// written is fed into the development cache key.
#include <cmath>

#include "RavE/manager/RavEDevelopCalc.h"
#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSets.h"
#include "parameters/devparam/RavGDPSmallOps.h"

namespace {

// |x| above the parameters' zero tolerance and positive.
bool RavGDPCMPositive(double x) { return x > 0 && std::fabs(x) > 1e-10; }

}  // namespace

int16_t RavGDPSetCM::MakeUpRawReadParam(RavBRawReadParam* param, const RavGDPSetMarine* marine,
                                        const RavERawInfo* rawInfo, RavZCacheManKey* key) const {
  if (!param) return -1;
  // 1. The mode; the camera's own mode resolves to the space it declares.
  int32_t mode = m_method;
  int32_t declared = -1;
  if (mode == CM_CAMERA && RavERawDeclaredColorSpace(rawInfo, &declared)) mode = CM_CAMERA_sRGB + declared;
  if (mode < 0 || mode >= kCount) return -1;

  // 2. The input colour space.
  int32_t inputCS = InputCS == -1 ? CameraInputCS : InputCS;
  if (inputCS != 0 && inputCS != 1 && inputCS != 2 && inputCS != 100) inputCS = -1;

  // 3. The underwater values.
  const double wd = marine ? marine->GetWD() : 0.0;
  const double gf = marine ? marine->GetGF() : 0.0;
  const double uwCorrect = marine ? marine->GetFactUWCorrect() : 0.0;
  RavZMatrix3 correction;
  correction.SetIdentity();

  // 4. The calculator and its record's matrix D.
  RavZObjContainer<RavZWBCalc> calc;
  RavZMatrix3 d;
  const bool haveCalc = GetWBCalcAndMatrix(&calc, &d) == 0 && calc;
  if (haveCalc) param->SetCMMatrix(&d);

  // 5. The white balance the white-balance group yields.
  RavZVector2 gains;
  const bool haveGains = RavECalcWBGains(&gains.x, &gains.y, *param, rawInfo) == 0;

  // 6. The underwater white balance: the light shifted for the water depth,
  // the depth lowered by 10 until the shift gives valid gains.
  if (haveCalc && haveGains && RavGDPCMPositive(wd)) {
    RavZVector2 xy;
    if (calc->GainToXY(&xy, gains.x, gains.y) == 0) {
      for (double depth = wd;; depth = depth - 10.0 > 0.0 ? depth - 10.0 : 0.0) {
        RavZVector2 shifted;
        double r = 0, b = 0;
        if (RavZColorCIE::OffsetXY(&shifted, xy, depth, gf) == 0 && calc->XYToGain(&r, &b, shifted, true) == 0) {
          param->SetWB(2, &r, &b, nullptr, nullptr);
          gains = RavZVector2(r, b);
          break;
        }
        if (depth <= 0.0) break;
      }
    }
  }

  // 7. The underwater colour correction, in camera space: P = D^-1 H D with
  // H the set's correction for the estimated depth; the gains become those
  // of the light above the water (for the matrix only).
  if (haveCalc && marine && haveGains && RavGDPCMPositive(uwCorrect)) {
    RavZVector2 xy;
    double depth = 0, balance = 0, kelvin = 0, tint = 0;
    if (calc->GainToXY(&xy, gains.x, gains.y) == 0 &&
        RavZColorCIE::XYToTempTint(&depth, &balance, &kelvin, &tint, xy, 30) == 0 && depth > 0) {
      RavZMatrix3 h;
      RavZMatrix3 hReversed;
      RavZMatrix3 dInverse;
      marine->CorrectionMatrix(&h, depth, uwCorrect);
      h.Reverse(&hReversed);
      if (d.Inverse(&dInverse) == 0) correction = dInverse.Multiply(hReversed.Multiply(d));
      RavZVector2 above;
      double r = 0, b = 0;
      if (RavZColorCIE::TempTintToXY(&above, kelvin, tint) == 0 && calc->XYToGain(&r, &b, above, false) == 0)
        gains = RavZVector2(r, b);
    }
  }

  // 8. The matrix of the mode's record for those gains.
  const RavGDPCM& record = m_records[mode];
  RavGDPCM3DTableList list;
  int32_t toneSpace = 0;
  RavZMatrix3 matrix;
  if (CalcMatrix(&matrix, record, haveGains ? &gains : nullptr, &list, &toneSpace) != 0) return -1;
  matrix = matrix.Multiply(correction);
  const double gamma = record.Gamma;
  const int32_t cs = record.CS >= 0 && record.CS <= 2 ? record.CS : -1;
  const bool useCameraMatrix = record.bUseCameraMatrix;

  // 9. The 3-D tables and the tone space.
  if (list.Count() > 0) {
    param->Set3DTableList(list.Codes);
    if (key)
      for (int32_t i = 0; i < list.Count(); ++i) key->AddInt32(static_cast<uint32_t>(list.Codes[i]));
  }
  param->SetToneSpace(toneSpace);
  if (key) key->AddInt32(static_cast<uint32_t>(toneSpace));

  // 10. The colour-mode group.
  if (mode == CM_NONE || mode == CM_CAMERA) {
    param->SetCM(0, nullptr, nullptr, nullptr, &inputCS, nullptr);
    return 0;
  }
  const int32_t forced = GetModeRow(mode)->Forced3D;
  if (forced != 0) {
    param->Set3DTableCode(forced);
    param->SetCM(2, &matrix, &gamma, &cs, &inputCS, &useCameraMatrix);
    if (key) {
      RavGDPCacheKeyAddMatrixGroup2(key, forced, 2, matrix, gamma, cs, inputCS);
      key->AddFlag(useCameraMatrix);
    }
    return 0;
  }
  if (mode >= CM_CAMERA_sRGB && mode <= CM_CAMERA_KodakProphotoRGB) {
    if (const RavZMatrix3* camera = RavERawCameraOutputMatrix(rawInfo, mode - CM_CAMERA_sRGB))
      matrix = camera->Multiply(correction);
  }
  param->Set3DTableCode(record.ID3D);
  param->SetCM(2, &matrix, &gamma, &cs, &inputCS, &useCameraMatrix);
  if (key) {
    RavGDPCacheKeyAddMatrixGroup(key, 2, matrix, gamma, cs, inputCS);
    key->AddFlag(useCameraMatrix);
  }
  return 0;
}
