// Construction, copy and comparison of the raw-read parameter record.  The
// group operations are in RavBRawReadParamGroups.cpp.
#include "parameters/develop/RavBRawReadParam.h"

#include <cstring>

#include "RavZ/foundation/RavZMath.h"

// Carries the record's whole-object operations, leaving the single groups to their own setters and
// getters. The constructor fills in only the matrices, since the other starting values stand
// beside the fields in the class. Copying and assignment go member by member, so a new field is
// carried along without any change here. Comparison has no such help: IsEqual names the fields by
// hand, group by group, and leaves at the first difference. A new field therefore needs its own
// test there, or two records that differ only in it compare as equal and the development manager
// keeps its old chain.
RavBRawReadParam::RavBRawReadParam() {
  m_cmMatrix.SetIdentity();
  m_satMatrix.SetIdentity();
  m_ofMatrix.SetIdentity();
  // Zero, not identity, because an all-zero second matrix is the mark for "unset". An identity
  // here would make a fresh record look as if it had been given a second matrix.
  m_cmMatrix2.SetZero();
}

// Every member copies by value: curves take the other's points, the vector
// lists copy their valid elements into new owned blocks and the pixel-copy
// container shares the other's object.
RavBRawReadParam::RavBRawReadParam(const RavBRawReadParam& other) = default;
// Memberwise assignment is right only while each member manages its own storage. A raw owning
// pointer added to the class would need a hand-written copy, assignment and destructor.
RavBRawReadParam& RavBRawReadParam::operator=(const RavBRawReadParam& other) = default;
RavBRawReadParam::~RavBRawReadParam() = default;

namespace {

bool SameRel(double a, double b) { return RavZEqualRel(a, b, -1.0); }

// Compares position by position, so the same vectors in another order count as different.
bool SameVectors(const RavZBufferRAVZVECTOR3& a, const RavZBufferRAVZVECTOR3& b) {
  const int32_t n = a.GetValidCount();
  // The counts must agree before the loop, which uses one index for both lists. Two empty lists
  // are equal and their data is not touched.
  if (n != b.GetValidCount()) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!RavZVector3(a.m_data[i]).NearlyEquals(RavZVector3(b.m_data[i]))) return false;
  return true;
}

// Equal up to the first 0 both lists share, or over all slots.
bool SameCodeList(const int32_t* a, const int32_t* b, int32_t n) {
  // The caller must supply n readable slots in both lists. Example: 5, 7, 0, 9 and 5, 7, 0, 3 are
  // equal because the walk ends at the shared 0 in slot 2, and whatever follows it is ignored.
  for (int32_t i = 0; i < n; ++i) {
    // Must come before the test for 0: once the slots are known to match, a 0 in one list is a 0
    // in both. The other way round, 5, 0 would pass as equal to 5, 7.
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  // Reached when all n slots match without a 0 among them, or when n is 0.
  return true;
}

// Both arguments are array references sharing one N, so arrays of different lengths do not compile
// and the bound cannot drift from the field's declaration.
template <class T, size_t N>
bool SameArray(const T (&a)[N], const T (&b)[N]) {
  // Elements are compared exactly, doubles included, so a NaN element makes the arrays unequal
  // even against a copy.
  for (size_t i = 0; i < N; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

// Values count even when their group is off: with m_usmMethod 0 in both records, amounts 0 and 5
// still give false. The tone tables are likewise compared whatever their code is; memcmp suits
// them because uint16_t entries have no padding, and it runs over all 24528 bytes only if the
// codes match.
bool RavBRawReadParam::IsEqual(const RavBRawReadParam& o) const {
  // Tmc.
  if (m_tmcMethod != o.m_tmcMethod || m_tmcMode != o.m_tmcMode || m_tmcFactorGrB != o.m_tmcFactorGrB ||
      m_tmcFactorGbR != o.m_tmcFactorGbR)
    return false;
  // Shading.
  if (m_shadMethod != o.m_shadMethod || m_shadFactor != o.m_shadFactor) return false;
  // Curves go through their own Equals, one channel against the same channel, whichever shading
  // method is stored.
  for (int c = 0; c < 3; ++c)
    if (!m_shadCurves[c].Equals(o.m_shadCurves[c])) return false;
  // These doubles are compared exactly, so a value reached by different arithmetic is a different
  // setting: 0.1 + 0.2 does not equal 0.3 here.
  if (m_shadAngle != o.m_shadAngle || m_shadX != o.m_shadX || m_shadY != o.m_shadY ||
      m_reservedSwitch != o.m_reservedSwitch)
    return false;
  // Demosaic and DC.
  if (m_daMethod != o.m_daMethod || m_dcMethod != o.m_dcMethod || m_daLevel1 != o.m_daLevel1 ||
      m_daLevel2 != o.m_daLevel2 || m_rawNRLevel != o.m_rawNRLevel || m_lpfLevel != o.m_lpfLevel ||
      m_bandNRLevel != o.m_bandNRLevel || m_replicateRate != o.m_replicateRate ||
      m_chromaNoiseVT != o.m_chromaNoiseVT || m_rawNRLevel2 != o.m_rawNRLevel2 ||
      m_chromaNoiseV5 != o.m_chromaNoiseV5 || m_daFlag101 != o.m_daFlag101)
    return false;
  // White balance.
  if (m_wbMethod != o.m_wbMethod || m_wbGain1 != o.m_wbGain1 || m_wbGain2 != o.m_wbGain2 ||
      m_wbKelvin != o.m_wbKelvin || m_wbTint != o.m_wbTint || OBShift != o.OBShift)
    return false;
  // Brightness.
  if (m_brightMethod != o.m_brightMethod || m_brightFactor != o.m_brightFactor ||
      m_gainMapFactor != o.m_gainMapFactor || m_gainMapMethod != o.m_gainMapMethod)
    return false;
  // Colour mode.
  if (m_cmMethod != o.m_cmMethod || !m_cmMatrix.NearlyEquals(o.m_cmMatrix) || m_cmGamma != o.m_cmGamma ||
      m_cmFlag != o.m_cmFlag || m_cmIndex1 != o.m_cmIndex1 || m_cmIndex2 != o.m_cmIndex2)
    return false;
  // Non-linear curves.
  if (!m_nonLinear.Equals(o.m_nonLinear)) return false;
  // Saturation.
  if (m_satMethod != o.m_satMethod || m_satLevel != o.m_satLevel || !m_satMatrix.NearlyEquals(o.m_satMatrix) ||
      m_satInteger != o.m_satInteger)
    return false;
  // Sharpness.
  if (m_sharpMethod != o.m_sharpMethod || m_sharpA != o.m_sharpA || m_sharpB != o.m_sharpB ||
      !SameRel(m_sharpRadius, o.m_sharpRadius) || !SameArray(m_sharpLevels, o.m_sharpLevels) ||
      m_sharpIndex != o.m_sharpIndex || m_sharpCurve != o.m_sharpCurve || m_sharpFlag != o.m_sharpFlag ||
      m_sharpValue20 != o.m_sharpValue20)
    return false;
  // Fast-development stage settings.
  if (m_olNoiseCut != o.m_olNoiseCut || m_noiseCutMethod != o.m_noiseCutMethod ||
      !SameArray(m_noiseCutValues, o.m_noiseCutValues) || m_noiseCutMethod2 != o.m_noiseCutMethod2 ||
      !SameArray(m_noiseCutValues2, o.m_noiseCutValues2) || m_gainControlMethod != o.m_gainControlMethod ||
      m_gainControlValue != o.m_gainControlValue)
    return false;
  // Tone tables.
  if (m_toneTableCode != o.m_toneTableCode ||
      std::memcmp(m_toneTables, o.m_toneTables, sizeof m_toneTables) != 0)
    return false;
  // Quick-reader options and mode parameters.
  if (m_fastMode != o.m_fastMode || m_shrink != o.m_shrink || m_quickSwitch1 != o.m_quickSwitch1 ||
      m_quickSwitch2 != o.m_quickSwitch2 || m_sourceChoice != o.m_sourceChoice ||
      m_modeParamIndex != o.m_modeParamIndex || m_modeParamSub != o.m_modeParamSub)
    return false;
  // Generic raw format.
  if (m_gpFormatId != o.m_gpFormatId || m_gpWidth != o.m_gpWidth || m_gpHeight != o.m_gpHeight ||
      m_gpPacking != o.m_gpPacking || m_gpFormatValue != o.m_gpFormatValue || !SameArray(m_gpWords, o.m_gpWords) ||
      m_gpWhiteLevel != o.m_gpWhiteLevel || m_gpActive.left != o.m_gpActive.left ||
      m_gpActive.top != o.m_gpActive.top || m_gpActive.right != o.m_gpActive.right ||
      m_gpActive.bottom != o.m_gpActive.bottom || m_gpBytesPerLine != o.m_gpBytesPerLine ||
      !SameArray(m_gpValues, o.m_gpValues))
    return false;
  // Tone.
  if (m_toneMethod != o.m_toneMethod || !m_toneCurve.Equals(o.m_toneCurve) ||
      !m_toneCurveSet.Equals(o.m_toneCurveSet) || m_newToneMode != o.m_newToneMode ||
      m_useCameraTone != o.m_useCameraTone)
    return false;
  // Contrast.
  if (m_contrastMethod != o.m_contrastMethod || m_contrast != o.m_contrast ||
      m_contrastCentre != o.m_contrastCentre || m_contrastGamma != o.m_contrastGamma ||
      m_contrastInteger != o.m_contrastInteger)
    return false;
  // Distortion.
  if (m_distMethod != o.m_distMethod || m_distFactor != o.m_distFactor || !m_distCurve.Equals(o.m_distCurve) ||
      m_distInteger1 != o.m_distInteger1 || m_distInteger2 != o.m_distInteger2 ||
      m_distExtraFactor != o.m_distExtraFactor || m_distMNFactor != o.m_distMNFactor ||
      m_distFifthPower != o.m_distFifthPower || m_distValue3 != o.m_distValue3 || m_distValue4 != o.m_distValue4 ||
      m_distUseCamera != o.m_distUseCamera)
    return false;
  // Colour limit.
  if (m_clMethod != o.m_clMethod || m_clLuminance != o.m_clLuminance || m_clHue != o.m_clHue ||
      m_clHighest != o.m_clHighest || !SameRel(m_clExpand, o.m_clExpand) ||
      m_clHighlightRecovery != o.m_clHighlightRecovery)
    return false;
  // Lateral chromatic aberration.
  if (m_rbMethod != o.m_rbMethod || m_rbRed != o.m_rbRed || m_rbBlue != o.m_rbBlue ||
      !m_rbRedCurve.Equals(o.m_rbRedCurve) || !m_rbBlueCurve.Equals(o.m_rbBlueCurve) ||
      m_rbManualRed != o.m_rbManualRed || m_rbManualBlue != o.m_rbManualBlue || m_rbValue3 != o.m_rbValue3 ||
      m_rbValue4 != o.m_rbValue4 || m_rbUseCamera != o.m_rbUseCamera)
    return false;
  // User tone.
  if (m_userToneMethod != o.m_userToneMethod || m_userToneLevel != o.m_userToneLevel) return false;
  // The bound is the length of m_userToneCurves. Slot 0 is the RGB curve, followed by red, green
  // and blue.
  for (int c = 0; c < 4; ++c)
    if (!m_userToneCurves[c].Equals(o.m_userToneCurves[c])) return false;
  // The types are checked apart from the curves because SetUserTone stores them even when it is
  // given no curve, so they can differ while the curves agree.
  if (!SameArray(m_userToneTypes, o.m_userToneTypes) || m_userToneExtra != o.m_userToneExtra) return false;
  // Deferred colour limit.
  if (m_deferredCL != o.m_deferredCL || m_deferredCL1 != o.m_deferredCL1 || m_deferredCL2 != o.m_deferredCL2)
    return false;
  // Hot pixels.
  if (m_hotMethod != o.m_hotMethod || m_hotWhite != o.m_hotWhite || m_hotBlack != o.m_hotBlack ||
      m_hotAllowance != o.m_hotAllowance)
    return false;
  // Black-level override and version mode.
  if (m_blackMethod != o.m_blackMethod || !SameArray(m_blackLevels, o.m_blackLevels) ||
      m_versionMode != o.m_versionMode)
    return false;
  // Colour-mode details.
  if (m_3DTableCode != o.m_3DTableCode || !SameCodeList(m_3DTableList, o.m_3DTableList, k3DTableListSize) ||
      m_toneSpace != o.m_toneSpace)
    return false;
  // Rotation.
  if (m_rotMethod != o.m_rotMethod || m_rotAngle != o.m_rotAngle || m_rotVertical != o.m_rotVertical ||
      m_rotHorizontal != o.m_rotHorizontal || m_rotShiftAngle != o.m_rotShiftAngle)
    return false;
  // Fine colour control.
  if (m_fccMethod != o.m_fccMethod || !SameVectors(m_fccSource, o.m_fccSource) ||
      !SameVectors(m_fccTarget, o.m_fccTarget))
    return false;
  // Unsharp mask.
  if (m_usmMethod != o.m_usmMethod || m_usmAmount != o.m_usmAmount || !SameRel(m_usmRadius, o.m_usmRadius) ||
      !SameRel(m_usmThreshold, o.m_usmThreshold))
    return false;
  // Second colour-mode matrix and scale.
  if (!m_cmMatrix2.NearlyEquals(o.m_cmMatrix2) || m_scale != o.m_scale) return false;
  // Pixel-copy parameter.
  if (!m_pixelCopy.IsEqual(o.m_pixelCopy)) return false;
  // Shadow correction.
  if (m_shadowMethod != o.m_shadowMethod || m_shadowTable != o.m_shadowTable ||
      m_shadowStrength != o.m_shadowStrength)
    return false;
  // Tone adjustment.
  if (m_toneAdjust1 != o.m_toneAdjust1 || m_toneAdjustFlag != o.m_toneAdjustFlag ||
      m_toneAdjust2 != o.m_toneAdjust2 || m_toneAdjust3 != o.m_toneAdjust3)
    return false;
  // Colour effect.
  return m_ofMethod == o.m_ofMethod && m_ofMatrix.NearlyEquals(o.m_ofMatrix);
}
