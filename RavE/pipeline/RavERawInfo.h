// The raw sensor description of one file, as the raw inputs read it from the
// file and its maker note: black levels, white balance as shot and per
// preset, camera and calibration matrices with their illuminants, tone and
// colour curves, shading and distortion data, defect pixels, picture-style
// levels and a few texts.
//
// The description is a fixed sequence of items.  Every item carries an 8-bit
// valid flag (clear after default construction) and a value with a default;
// a setter stores the value and sets the flag.  An input default-constructs a
// description, copies over what the stage already holds (Assign), sets what
// it finds and attaches a copy to the stage's image information.  Items
// without a known meaning carry neutral names; the stages that fill and read
// them give them their use.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/color/RavZMatrixN.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

// Size every table of a table-list item must have.
inline constexpr int32_t RAVE_RAWINFO_TABLE_BYTES = 4096;

// An item that holds only its valid flag.
class RavERawInfoFlag {
 public:
  void Set() { m_valid = 1; }
  uint8_t m_valid = 0;
};

// One double (default 1.0).
class RavERawInfoValue {
 public:
  RavERawInfoValue() = default;
  explicit RavERawInfoValue(double v) : m_value(v) {}
  void SetValue(double v) {
    m_value = v;
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  double m_value = 1.0;
};

// Two doubles.
class RavERawInfoPair {
 public:
  RavERawInfoPair() = default;
  RavERawInfoPair(double a, double b) : m_a(a), m_b(b) {}
  void SetPair(double a, double b) {
    m_a = a;
    m_b = b;
    m_valid = 1;
  }
  // The optical centre's setter: with both values given they are stored and
  // the item is valid; otherwise the flag is cleared and the centre of the
  // image (0.5, 0.5) stored.
  void SetCentre(const double* a, const double* b) {
    if (a && b) {
      SetPair(*a, *b);
    } else {
      m_a = 0.5;
      m_b = 0.5;
      m_valid = 0;
    }
  }
  uint8_t m_valid = 0;
  double m_a = 0.0;
  double m_b = 0.0;
};

// Two 32-bit integers.
class RavERawInfoInts {
 public:
  void SetInts(int32_t a, int32_t b) {
    m_a = a;
    m_b = b;
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  int32_t m_a = 0;
  int32_t m_b = 0;
};

// One 32-bit integer.
class RavERawInfoInt {
 public:
  RavERawInfoInt() = default;
  explicit RavERawInfoInt(int32_t v) : m_value(v) {}
  void SetInt(int32_t v) {
    m_value = v;
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  int32_t m_value = 0;
};

// A level from 0 to 6 (-1 when not given); other values are ignored.
class RavERawInfoLevel06 {
 public:
  void SetLevel06(int32_t v) {
    if (v < 0 || v > 6) return;
    m_value = v;
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  int32_t m_value = -1;
};

// Four 16-bit levels, one per CFA channel.
class RavERawInfoLevel {
 public:
  void Set(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    m_levels[0] = a;
    m_levels[1] = b;
    m_levels[2] = c;
    m_levels[3] = d;
    m_valid = 1;
  }
  void Set(const uint16_t levels[4]) { Set(levels[0], levels[1], levels[2], levels[3]); }
  uint8_t m_valid = 0;
  uint16_t m_levels[4] = {0, 0, 0, 0};
};

// A white balance: red and blue gains relative to green, colour temperature
// in kelvin and tint (-10.0: no tint given).
class RavERawInfoWB {
 public:
  static constexpr double kNoTint = -10.0;
  void Set(double redGain, double blueGain, double kelvin, double tint) {
    m_redGain = redGain;
    m_blueGain = blueGain;
    m_kelvin = kelvin;
    m_tint = tint;
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  double m_redGain = 1.0;
  double m_blueGain = 1.0;
  double m_kelvin = 0.0;
  double m_tint = kNoTint;
};

// A 3 x 3 matrix (identity by default).
class RavERawInfoMatrix {
 public:
  RavERawInfoMatrix() { m_matrix.SetIdentity(); }
  void Set(const RavZMatrix3& m) {
    m_matrix = m;
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  RavZMatrix3 m_matrix;
};

// One curve; valid only with two or more points.
class RavERawInfoCurveItem {
 public:
  // A curve of two or more points is copied and the item valid; anything
  // else clears the curve and the flag.
  void SetCurve(const RavZCurve* curve);
  uint8_t m_valid = 0;
  RavZCurve m_curve;
};

// Three channel curves; valid when any of them has two or more points.
class RavERawInfoCurveRGB {
 public:
  void Set(const RavZCurveRGB* curves);
  uint8_t m_valid = 0;
  RavZCurveRGB m_curves;
};

// Two curves set together.
class RavERawInfoCurvePair {
 public:
  // Only when both are given: both copied, valid.  Otherwise unchanged.
  void Set(const RavZCurve* first, const RavZCurve* second);
  uint8_t m_valid = 0;
  RavZCurve m_first;
  RavZCurve m_second;
};

// Three curves set together (shading of the three channels).
class RavERawInfoShad {
 public:
  // Each given curve is copied (null clears it); valid when any has points.
  void Set(const RavZCurve* c0, const RavZCurve* c1, const RavZCurve* c2);
  uint8_t m_valid = 0;
  RavZCurve m_curves[3];
};

// A curve with a scale and two flags (lens distortion or shading).
class RavERawInfoCurve {
 public:
  // With a curve of two or more points and a scale above 0 the curve, scale
  // and flags are stored and the item valid; otherwise the curve is
  // cleared, scale and flags zeroed, the item invalid.
  void Set(const RavZCurve* curve, double scale, bool flag1, bool flag2);
  uint8_t m_valid = 0;
  RavZCurve m_curve;
  double m_scale = 0.0;
  uint8_t m_flag1 = 0;
  uint8_t m_flag2 = 0;
};

// The lens distortion record.
class RavERawInfoDistortionMustBe : public RavERawInfoCurve {};

// A code with a text; code -1 means not given.
class RavERawInfoCodeText {
 public:
  // Code -1 clears the flag and keeps the text; any other code is stored,
  // the item valid and the text copied (null empties it).
  void SetCodeText(int32_t code, const char* text);
  uint8_t m_valid = 0;
  int32_t m_code = -1;
  RavZString m_text;
};

// The defect pixels of the sensor.
class RavERawInfoDefects {
 public:
  // A non-empty list is copied and the item valid; otherwise the list is
  // cleared and the item invalid.
  void SetDefects(const RavZPixelDefects* defects);
  uint8_t m_valid = 0;
  RavZPixelDefects m_defects;
};

// Two lists of points.
class RavERawInfoPointTable {
 public:
  // Copies both lists; -1 (unchanged) when a copy cannot be made.
  int16_t Set(const _RAVZVECTOR2* first, int32_t firstCount, const _RAVZVECTOR2* second, int32_t secondCount);
  uint8_t m_valid = 0;
  RavZBuffer<RavZVector2> m_first;
  RavZBuffer<RavZVector2> m_second;
};

// Byte tables of exactly 4096 bytes each.
class RavERawInfoTables {
 public:
  // -1 (unchanged) for a null or empty list, a table of another size or a
  // failed copy; else the list is copied and the item valid.
  int16_t SetTables(const RavZBuffer<RavZBufferINT8U>* tables);
  uint8_t m_valid = 0;
  RavZBuffer<RavZBufferINT8U> m_tables;
};

// A mode and three doubles.
class RavERawInfoIntDoubles {
 public:
  void Set(int32_t mode, double a, double b, double c) {
    m_mode = mode;
    m_values[0] = a;
    m_values[1] = b;
    m_values[2] = c;
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  int32_t m_mode = 0;
  double m_values[3] = {1.0, 0.0, 0.0};
};

// N doubles set together.
template <int N>
class RavERawInfoDoubles {
 public:
  explicit RavERawInfoDoubles(double initial = 0.0) {
    for (double& v : m_values) v = initial;
  }
  void Set(const double values[N]) {
    for (int i = 0; i < N; ++i) m_values[i] = values[i];
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  double m_values[N];
};

// Four vectors of three doubles and sixteen 32-bit values.
class RavERawInfoVectors {
 public:
  void Set(const RavZVector3 vectors[4], const int32_t values[16]) {
    for (int i = 0; i < 4; ++i) m_vectors[i] = vectors[i];
    for (int i = 0; i < 16; ++i) m_values[i] = values[i];
    m_valid = 1;
  }
  uint8_t m_valid = 0;
  RavZVector3 m_vectors[4];
  int32_t m_values[16] = {};
};

// Gain maps of a three-layer sensor: three maps (one per layer) for each of
// four illuminants, with the illuminants' red and blue gains.
class RavERawInfoSpatialGain {
 public:
  uint8_t m_valid = 0;
  RavZMatrixN m_maps[4][3];
  double m_redGain[4] = {1.0, 1.0, 1.0, 1.0};
  double m_blueGain[4] = {1.0, 1.0, 1.0, 1.0};
};

// A dual-pixel (S/R) sensor: the red and blue corrections of the S/R ratio
// with their flag, the S/R sensitivity ratio with its flag, and the highest
// levels the R samples reach (blue, green, red, fourth; a first value of 0
// means none).
class RavERawInfoSR {
 public:
  uint8_t m_factorsValid = 0;
  double m_redFactor = -1.0;
  double m_blueFactor = -1.0;
  uint8_t m_ratioValid = 0;
  double m_ratio = -1.0;
  uint16_t m_levels[4] = {0, 0, 0, 65535};
};

// One white-balance preset: the balance and a value (1.0).
class RavERawInfoPreset {
 public:
  RavERawInfoWB m_wb;
  RavERawInfoValue m_value;
};

// Indices of the matrix items with a known use.
inline constexpr int32_t RAVE_RAWINFO_MATRIX_WORKING = 0;
inline constexpr int32_t RAVE_RAWINFO_MATRIX_SRGB = 7;
inline constexpr int32_t RAVE_RAWINFO_MATRIX_ADOBERGB = 8;
inline constexpr int32_t RAVE_RAWINFO_MATRIX_CALIBRATION1 = 10;
inline constexpr int32_t RAVE_RAWINFO_MATRIX_COUNT = 11;
inline constexpr int32_t RAVE_RAWINFO_PRESET_COUNT = 12;

class RavERawInfo : public RavZObjContents {
 public:
  RavERawInfo() = default;
  RavERawInfo(const RavERawInfo& other) = default;
  ~RavERawInfo() override = default;

  // Copies every item in order (lists element by element, texts under their
  // locks).
  RavERawInfo& Assign(const RavERawInfo& other) { return *this = other; }
  RavERawInfo& operator=(const RavERawInfo& other) = default;
  // A new copy, or null when it cannot be made.
  RavERawInfo* Clone() const;

  // Stores a matrix in one of this description's matrix items and marks it
  // valid.
  static void SetCameraMatrix(RavERawInfoMatrix& record, const RavZMatrix3& matrix) { record.Set(matrix); }

  // The number of light-source preset records among the white-balance
  // presets (presets 0 to 3): the lights the camera was calibrated under.
  static constexpr int32_t kLightSourceReferences = 4;
  // Up to n light-source references (gains, colour temperatures, tints) of
  // those presets, in order, through the white-balance point collection
  // (RavGWBPointSet): a preset counts when its valid flag is set and its
  // colour temperature is not 0; a missing tint (-10) of preset 0 becomes
  // 0.003, the others keep -10.  Answers the count.
  int32_t GetLightSourceReferences(RavZVector2* gains, double* kelvins, double* tints, int32_t n) const;

  // 1. Defect pixels of the sensor.
  RavERawInfoDefects m_defects;
  // 2. Two integers (the raw inputs set them valid with 0 and 0).
  RavERawInfoInts m_ints;
  // 3. Linear factor of the raw data.
  RavERawInfoValue m_exposureScale;
  // 4. White balance as shot.
  RavERawInfoWB m_wbAsShot;
  // 5. White-balance presets 0 to 11.
  RavERawInfoPreset m_presets[RAVE_RAWINFO_PRESET_COUNT];
  // 6. A value and four 16-bit values.
  RavERawInfoValue m_value6;
  uint16_t m_words6[4] = {0, 0, 0, 65535};
  // 7. Second as-shot white balance.
  RavERawInfoWB m_wbAsShot2;
  // 8. Black levels per CFA channel, then a flag-only item.
  RavERawInfoLevel m_blackLevels;
  RavERawInfoFlag m_flag8;
  // 9. Code-text items; the first is the colour space of the shot (0 sRGB,
  //    1 Adobe RGB).
  RavERawInfoCodeText m_codeTexts[4];
  // 10. Matrices: working camera matrix, ..., camera matrices for sRGB and
  //     for Adobe RGB, ..., calibration matrix 1.
  RavERawInfoMatrix m_matrices[RAVE_RAWINFO_MATRIX_COUNT];
  // 11-15. Illuminant of calibration matrix 1; calibration matrix 2 and its
  //        illuminant; calibration matrix 3 and its illuminant.
  RavERawInfoWB m_calibrationIlluminant1;
  RavERawInfoMatrix m_calibrationMatrix2;
  RavERawInfoWB m_calibrationIlluminant2;
  RavERawInfoMatrix m_calibrationMatrix3;
  RavERawInfoWB m_calibrationIlluminant3;
  // 16. The camera's tone curve.
  RavERawInfoCurveItem m_toneCurve;
  // 17. Three RGB curve items.
  RavERawInfoCurveRGB m_curvesRGB[3];
  // 18. Saturation level (0..6).
  RavERawInfoLevel06 m_saturationLevel;
  // 19. Three matrix items.
  RavERawInfoMatrix m_matrices19[3];
  // 20, 21. Sharpness and contrast levels (-1 when not given).
  RavERawInfoInt m_sharpnessLevel{-1};
  RavERawInfoInt m_contrastLevel{-1};
  // 22. Two three-curve records.
  RavERawInfoShad m_shad[2];
  // 23. Shading list.
  RavZBuffer<RavERawInfoShad> m_shadingList;
  // 24. Two curve pairs; the second holds two further lens curves.
  RavERawInfoCurvePair m_curvePairs[2];
  // 25. Point table.
  RavERawInfoPointTable m_pointTable;
  // 26. Lens distortion curve (scale: the image diagonal in pixels).
  RavERawInfoDistortionMustBe m_distortion;
  // 27. Distortion list.
  RavZBuffer<RavERawInfoDistortionMustBe> m_distortionList;
  // 28. Optical centre as fractions of width and height.
  RavERawInfoPair m_opticalCentre{0.5, 0.5};
  // 29. An integer, a mode with three doubles, three doubles, a value.
  RavERawInfoInt m_int29;
  RavERawInfoIntDoubles m_mixing;
  RavERawInfoDoubles<3> m_doubles29{1.0};
  int32_t m_value29 = -1;
  // 30, 31. A text and the camera's model name.
  RavZString m_text;
  RavZString m_modelText;
  // 32. A flag, a pair, two integers.
  uint8_t m_flag32 = 0;
  RavERawInfoPair m_pair32;
  RavERawInfoInt m_int32a;
  RavERawInfoInt m_int32b;
  // 33. Byte tables of the maker note.
  RavERawInfoTables m_tables;
  // 34. A value and two flags read by the automatic-exposure and maximum
  //     scans.
  int32_t m_scanValue = 1;
  uint8_t m_scanFlag1 = 0;
  uint8_t m_scanFlag2 = 0;
  // 35. Four vectors and sixteen values.
  RavERawInfoVectors m_vectors;
  // 36. Seven doubles, two values, two flag-and-value items.
  RavERawInfoDoubles<7> m_doubles36;
  int32_t m_value36a = -1;
  int32_t m_value36b = -1;
  RavERawInfoInt m_int36a;
  RavERawInfoInt m_int36b;
  // 37. Sensor width and height in millimetres.
  RavERawInfoPair m_sensorSizeMM;
  // 38. The dynamic-range factor of the shot and two ISO strengths.
  RavERawInfoValue m_dynamicRange;
  RavERawInfoInt m_isoStrength[2];
  // 39. Two lens-correction codes.
  RavERawInfoInt m_lensCodes[2];
  // 40. Three-layer sensors: the sensor flag, three response values, the
  //     tone record (three factors, a fourth value, a vector) and the
  //     spatial gains (three maps for each of four illuminants, with their
  //     red and blue gains).
  RavERawInfoFlag m_threeLayer;
  RavERawInfoDoubles<3> m_sensorResponse{1.0};
  RavERawInfoDoubles<4> m_threeLayerTone;
  RavZVector3 m_threeLayerToneVector;
  RavERawInfoSpatialGain m_spatialGain;
  // 41. A tone-curve triple (one curve per channel).
  RavERawInfoShad m_toneTriple;
  // 42. The S/R values of a dual-pixel sensor.
  RavERawInfoSR m_sr;
};
