// What the chain builder reads of an input's raw description, item by item.
//
// The description's items without a meaning of their own are given one here,
// in one place, so that every group of the chain builder and every raw input
// that fills them agree:
//
//   white-balance record 1 .. 12   as shot, then presets 0 .. 10
//   second camera white balance    the second as-shot record
//   camera sharpness setting       the sharpness level (0 .. 6)
//   colour-matrix record 1 .. 10   the matrix items 0 .. 9
//   own colour-space index         the first code-text item
//   two-green factors              the two-integer item
//   black-subtraction switch       the flag-only item after the black levels
//   optical-black levels           the black levels
//   hot-pixel setting              the mode-and-three-doubles item (level code 0..5)
//   low-pass floor                 the integer item of item 29
//   colour factors                 the three-doubles item of item 29 (two factors
//                                  and the layout divisor)
//   dodging flag and data          the flag and the pair of item 32
//   gray-axis switch and data      the vector item
//   DC level, dual-pixel option    the two flag-and-value items of item 36
//   lateral-aberration curves      the first curve pair; the second pair holds the
//                                  correction curves
//   lens shading, camera shading   the first and second three-curve records (red,
//                                  green, blue)
//   optical centre                 the centre item
//   spatial-gain grids             the spatial gains of item 40 (four sets of three
//                                  maps and their red and blue gains); the first
//                                  set is also the gray-axis data
//   camera colour data             calibration matrix 3 with its illuminant (the
//                                  camera's own matrix and the light it belongs to)
//   DNG colour data                calibration matrix 1 (matrix item 11) with its
//                                  illuminant; calibration matrix 2 with its
//                                  illuminant as the second calibration
//   embedded ICC profile           the third code-text item (code: the profile's
//                                  colour space 0, 1 or 100; text: its name)
//   camera output matrices         matrix records 8, 9, 10: for sRGB, Adobe RGB and
//                                  Kodak ProPhoto RGB
//   declared colour space          the colour space of the shot (own colour-space
//                                  index; 0 sRGB, 1 Adobe RGB, 2 Kodak ProPhoto RGB)
//
// An item counts as present only when its valid flag is set.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavERawInfo.h"

// Record n (1 = as shot, 2 .. 12 = presets 0 .. 10) when present, else null.
inline const RavERawInfoWB* RavERawWBRecord(const RavERawInfo* raw, int32_t n) {
  if (!raw || n < 1 || n > 12) return nullptr;
  const RavERawInfoWB& record = n == 1 ? raw->m_wbAsShot : raw->m_presets[n - 2].m_wb;
  return record.m_valid ? &record : nullptr;
}

// Colour-matrix record n (1 .. 10) when present, else null.
inline const RavZMatrix3* RavERawMatrixRecord(const RavERawInfo* raw, int32_t n) {
  if (!raw || n < 1 || n > 10) return nullptr;
  const RavERawInfoMatrix& record = raw->m_matrices[n - 1];
  return record.m_valid ? &record.m_matrix : nullptr;
}

// The description's own colour-space index; false without one.
inline bool RavERawColorSpace(const RavERawInfo* raw, int32_t* index) {
  if (!raw || !raw->m_codeTexts[0].m_valid) return false;
  *index = raw->m_codeTexts[0].m_code;
  return true;
}

// The camera's exposure factor; false without one.
inline bool RavERawExposureFactor(const RavERawInfo* raw, double* factor) {
  if (!raw || !raw->m_exposureScale.m_valid) return false;
  *factor = raw->m_exposureScale.m_value;
  return true;
}

inline bool RavERawDodging(const RavERawInfo* raw) { return raw && raw->m_flag32 != 0; }

// The two factors of the two-green balance; false without them.
inline bool RavERawTmcFactors(const RavERawInfo* raw, int32_t* a, int32_t* b) {
  if (!raw || !raw->m_ints.m_valid) return false;
  *a = raw->m_ints.m_a;
  *b = raw->m_ints.m_b;
  return true;
}

inline bool RavERawBlackSubtraction(const RavERawInfo* raw) { return raw && raw->m_flag8.m_valid != 0; }

// The four optical-black levels; null without them.
inline const uint16_t* RavERawOBLevels(const RavERawInfo* raw) {
  return raw && raw->m_blackLevels.m_valid ? raw->m_blackLevels.m_levels : nullptr;
}

// The hot-pixel setting: level code (0 .. 5) and three values; null without one.
inline const RavERawInfoIntDoubles* RavERawHotPixel(const RavERawInfo* raw) {
  return raw && raw->m_mixing.m_valid ? &raw->m_mixing : nullptr;
}

// The camera's low-pass floor (0 without one).
inline int32_t RavERawLowPassFloor(const RavERawInfo* raw) {
  return raw && raw->m_int29.m_valid ? raw->m_int29.m_value : 0;
}

// The two colour factors (1.0 each without the record) and the layout
// divisor; false without the record.
inline bool RavERawColorFactors(const RavERawInfo* raw, double* first, double* second, double* divisor) {
  const bool present = raw && raw->m_doubles29.m_valid;
  if (first) *first = present ? raw->m_doubles29.m_values[0] : 1.0;
  if (second) *second = present ? raw->m_doubles29.m_values[1] : 1.0;
  if (divisor) *divisor = present ? raw->m_doubles29.m_values[2] : 1.0;
  return present;
}

// The gray-axis switch and its data.
inline bool RavERawGrayAxis(const RavERawInfo* raw) { return raw && raw->m_vectors.m_valid != 0; }

// The camera's DC level; false without one.
inline bool RavERawDCLevel(const RavERawInfo* raw, int32_t* level) {
  if (!raw || !raw->m_int36a.m_valid) return false;
  *level = raw->m_int36a.m_value;
  return true;
}

// The dual-pixel option byte (0 without one).
inline uint8_t RavERawDualPixelOption(const RavERawInfo* raw) {
  return raw && raw->m_int36b.m_valid ? static_cast<uint8_t>(raw->m_int36b.m_value) : 0;
}

// The two lateral-aberration curves (red, blue); null without them.
inline const RavERawInfoCurvePair* RavERawRBCurves(const RavERawInfo* raw) {
  return raw && raw->m_curvePairs[0].m_valid ? &raw->m_curvePairs[0] : nullptr;
}

// The second pair of correction curves; null without them.
inline const RavERawInfoCurvePair* RavERawCorrectionCurves(const RavERawInfo* raw) {
  return raw && raw->m_curvePairs[1].m_valid ? &raw->m_curvePairs[1] : nullptr;
}

// The lens shading curves (red, green, blue); null without them.
inline const RavERawInfoShad* RavERawLensShading(const RavERawInfo* raw) {
  return raw && raw->m_shad[0].m_valid ? &raw->m_shad[0] : nullptr;
}

// The camera's shading curves of the camera-curve method; null without them.
inline const RavERawInfoShad* RavERawCameraShading(const RavERawInfo* raw) {
  return raw && raw->m_shad[1].m_valid ? &raw->m_shad[1] : nullptr;
}

// The colour-shading grids; null without them.
inline const RavERawInfoSpatialGain* RavERawSpatialGain(const RavERawInfo* raw) {
  return raw && raw->m_spatialGain.m_valid ? &raw->m_spatialGain : nullptr;
}

// The optical centre; false (and 0.5, 0.5) without one.
inline bool RavERawCentre(const RavERawInfo* raw, double* x, double* y) {
  const bool present = raw && raw->m_opticalCentre.m_valid;
  *x = present ? raw->m_opticalCentre.m_a : 0.5;
  *y = present ? raw->m_opticalCentre.m_b : 0.5;
  return present;
}

// The second camera white balance (the as-shot record's companion); null
// without one.
inline const RavERawInfoWB* RavERawSecondWB(const RavERawInfo* raw) {
  return raw && raw->m_wbAsShot2.m_valid ? &raw->m_wbAsShot2 : nullptr;
}

// The gains of camera preset index (0 .. 10: fine, cloudy, shady,
// fluorescent daylight, fluorescent white, fluorescent day-white, tungsten,
// flash, auto, gray, absolute).  A preset the camera does not give holds
// 1.0 and 1.0.  False for an index outside 0 .. 10 or without a description.
inline bool RavERawPresetGains(const RavERawInfo* raw, int32_t index, double* red, double* blue) {
  if (!raw || index < 0 || index > 10) return false;
  *red = raw->m_presets[index].m_wb.m_redGain;
  *blue = raw->m_presets[index].m_wb.m_blueGain;
  return true;
}

// The camera's sharpness setting (0 .. 6); false without one.
inline bool RavERawSharpnessSetting(const RavERawInfo* raw, int32_t* setting) {
  if (!raw || !raw->m_sharpnessLevel.m_valid) return false;
  *setting = raw->m_sharpnessLevel.m_value;
  return true;
}

// --- The camera's own settings that the parameter sets follow ------------------
//   contrast (tone) setting        the contrast level item (0 .. 6 name presets)
//   saturation setting             the saturation level item (0 .. 6)
//   orientation code               item 32's first integer item (EXIF code 1 .. 8)
//   replicate-rate flag            item 32's second integer item, not 0: the camera
//                                  gives its own replicate rate

// The camera's contrast setting; false without one.
inline bool RavERawContrastSetting(const RavERawInfo* raw, int32_t* setting) {
  if (!raw || !raw->m_contrastLevel.m_valid) return false;
  *setting = raw->m_contrastLevel.m_value;
  return true;
}

// The camera's saturation setting; false without one.
inline bool RavERawSaturationSetting(const RavERawInfo* raw, int32_t* setting) {
  if (!raw || !raw->m_saturationLevel.m_valid) return false;
  *setting = raw->m_saturationLevel.m_value;
  return true;
}

// The image's orientation code; false without one.
inline bool RavERawOrientation(const RavERawInfo* raw, int32_t* code) {
  if (!raw || !raw->m_int32a.m_valid) return false;
  *code = raw->m_int32a.m_value;
  return true;
}

// Whether the camera gives its own replicate rate.
inline bool RavERawReplicateRateFlag(const RavERawInfo* raw) {
  return raw && raw->m_int32b.m_valid && raw->m_int32b.m_value != 0;
}

// --- What a development parameter adapts to (item 36's seven doubles and
// two values, the text of item 30) ----------------------------------------------
//   sensor width, height (mm)        doubles 0 and 1, both positive
//   highlight factor                 double 2, positive
//   noise adaptation, its factor     double 3: adaptation on when positive,
//                                    the colour-limit factor its value
//   black level for the user tone    double 4, 0 .. 100 (integer part)
//   demosaic value (LPF level)       value a, 0 or more
//   demosaic precision               value b, 0 or more
//   user comment                     item 30's text, when not empty

// The sensor size in millimetres; false without one.
inline bool RavERawSensorSize(const RavERawInfo* raw, double* width, double* height) {
  if (!raw || !raw->m_doubles36.m_valid) return false;
  const double w = raw->m_doubles36.m_values[0], h = raw->m_doubles36.m_values[1];
  if (!(w > 0 && h > 0)) return false;
  *width = w;
  *height = h;
  return true;
}

// The highlight factor; false without one.
inline bool RavERawHighlightFactor(const RavERawInfo* raw, double* factor) {
  if (!raw || !raw->m_doubles36.m_valid || !(raw->m_doubles36.m_values[2] > 0)) return false;
  *factor = raw->m_doubles36.m_values[2];
  return true;
}

// Whether the noise reduction follows the ISO speed, with the colour-limit
// factor that goes with it.
inline bool RavERawNoiseAdaptation(const RavERawInfo* raw, double* factor) {
  if (!raw || !raw->m_doubles36.m_valid || !(raw->m_doubles36.m_values[3] > 0)) return false;
  *factor = raw->m_doubles36.m_values[3];
  return true;
}

// The black level the user tone takes (0 .. 100); false without one.
inline bool RavERawUserToneBlackLevel(const RavERawInfo* raw, int32_t* level) {
  if (!raw || !raw->m_doubles36.m_valid) return false;
  const double v = raw->m_doubles36.m_values[4];
  if (!(v >= 0 && v <= 100)) return false;
  *level = static_cast<int32_t>(v);
  return true;
}

// The demosaic value (the low-pass filter level); false without one.
inline bool RavERawDemosaicValue(const RavERawInfo* raw, int32_t* value) {
  if (!raw || raw->m_value36a < 0) return false;
  *value = raw->m_value36a;
  return true;
}

// The demosaic precision; false without one.
inline bool RavERawDemosaicPrecision(const RavERawInfo* raw, int32_t* value) {
  if (!raw || raw->m_value36b < 0) return false;
  *value = raw->m_value36b;
  return true;
}

// The user comment of the shot; null without one.
inline const char* RavERawUserComment(const RavERawInfo* raw) {
  if (!raw || raw->m_text.IsEmpty()) return nullptr;
  return raw->m_text;
}

// --- Colour data the colour modes of a development parameter take ---------------------

// The camera's own colour matrix and the light it belongs to (gains,
// colour temperature, tint); false without them.
inline bool RavERawCameraColorData(const RavERawInfo* raw, const RavZMatrix3** matrix, const RavERawInfoWB** light) {
  if (!raw || !raw->m_calibrationMatrix3.m_valid) return false;
  *matrix = &raw->m_calibrationMatrix3.m_matrix;
  *light = &raw->m_calibrationIlluminant3;
  return true;
}

// The DNG calibrations (matrix and light each): 0 without, 1, or 2 with the
// second calibration.
inline int32_t RavERawDNGCalibrations(const RavERawInfo* raw, const RavZMatrix3* matrices[2],
                                      const RavERawInfoWB* lights[2]) {
  if (!raw || !raw->m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1].m_valid) return 0;
  matrices[0] = &raw->m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1].m_matrix;
  lights[0] = &raw->m_calibrationIlluminant1;
  if (!raw->m_calibrationMatrix2.m_valid) return 1;
  matrices[1] = &raw->m_calibrationMatrix2.m_matrix;
  lights[1] = &raw->m_calibrationIlluminant2;
  return 2;
}

// The embedded ICC profile's colour space (0 sRGB, 1 Adobe RGB, 100 other)
// and name; false without a profile.
inline bool RavERawEmbeddedProfile(const RavERawInfo* raw, int32_t* space, const char** name) {
  if (!raw || !raw->m_codeTexts[2].m_valid) return false;
  *space = raw->m_codeTexts[2].m_code;
  *name = raw->m_codeTexts[2].m_text;
  return true;
}

// The colour space (0 sRGB, 1 Adobe RGB, 2 Kodak ProPhoto RGB) the camera
// declares for its output; false without one or for another value.
inline bool RavERawDeclaredColorSpace(const RavERawInfo* raw, int32_t* space) {
  int32_t v = -1;
  if (!RavERawColorSpace(raw, &v) || v < 0 || v > 2) return false;
  *space = v;
  return true;
}

// The camera's matrix for output space 0 (sRGB), 1 (Adobe RGB) or 2 (Kodak
// ProPhoto RGB); null without one.
inline const RavZMatrix3* RavERawCameraOutputMatrix(const RavERawInfo* raw, int32_t space) {
  if (space < 0 || space > 2) return nullptr;
  return RavERawMatrixRecord(raw, 8 + space);
}
