// The common base of the development-parameter records and sets: three
// data-less mix-ins (shared value tests, the method enumerations of the 21
// parameter sets, the localisable key strings) and the record base
// RavGDPBase with its presence flag and title.
//
// A record is the group of values one method of a set uses.  It stores only
// validated values: every setter checks all its values before it stores any
// and answers -1 (record unchanged) when one is out of range.  Records
// compare without their title; doubles compare within a relative 1e-10.
// Range tests are written so that NaN and the infinities fail them.
#pragma once

#include <cmath>
#include <cstdint>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"

class RavZIniFileIO;
class RavZIniFileIOSection;

// Value tests and small helpers shared by records and sets.
class RavGDPBasicFunctions {
 public:
  // lo <= x <= hi; NaN fails.
  static bool InRange(double x, double lo, double hi) { return lo <= x && x <= hi; }
  static bool InRange(int32_t x, int32_t lo, int32_t hi) { return lo <= x && x <= hi; }
  // lo - |1e-10 x| <= x <= hi + |1e-10 x| for a finite x.
  static bool InRangeTol(double x, double lo, double hi) {
    return std::isfinite(x) && RavZInRangeRel(lo, x, hi, -1);
  }
  // a nearly equals b (relative 1e-10 of b).
  static bool Near(double a, double b) { return RavZEqualRel(a, b, -1); }
  // Nine finite elements and an inverse.
  static bool IsInvertible(const RavZMatrix3& m);
  // Nine finite elements.
  static bool IsFinite(const RavZMatrix3& m);
  // x clamped into lo..hi; NaN gives fallback.
  static double ClampOr(double x, double lo, double hi, double fallback) {
    if (std::isnan(x)) return fallback;
    return x < lo ? lo : (x > hi ? hi : x);
  }
};

// The method enumerations of the parameter sets; a method's value is also
// the index of its record in the set.
class RavGDPTypeDefine {
 public:
  enum _TMC_METHOD : int32_t { TMC_NONE = 0, TMC_DEFAULT = 1, TMC_CAMERA = 2, TMC_SET = 3 };
  enum _DA_METHOD : int32_t {
    DA_BAYER = 0,
    DA_NEAREST = 1,
    DA_BILINEAR = 2,
    DA_LOWPASS = 3,
    DA_TELMORAN10 = 4,
    DA_TELMORAN15 = 5,
    DA_TELMORAN16 = 6,
    DA_TELMORAN17 = 7,
    DA_TELMORAN18 = 8,
    DA_TELMORAN20 = 9,
    DA_JPEG = 10
  };
  enum _DC_METHOD : int32_t { DC_NONE = 0, DC_AVG = 1, DC_FIXAVG = 2, DC_FIX = 3 };
  enum _NL_METHOD : int32_t { NL_NONE = 0, NL_SET = 1 };
  enum _BRIGHTNESS_METHOD : int32_t { BRIGHTNESS_RELATIVE_CAMERA = 0, BRIGHTNESS_RELATIVE_CAMERA_AUTO = 1 };
  enum _WB_METHOD : int32_t {
    WB_NONE = 0,
    WB_CAMERA = 1,
    WB_SET = 2,
    WB_AUTO = 3,
    WB_MARINE_AUTO = 4,
    WB_C_FINE = 5,
    WB_C_CLOUDY = 6,
    WB_C_SHADY = 7,
    WB_C_FLUORESCENT_DAYLIGHT = 8,
    WB_C_FLUORESCENT_DAYTIMEWHITE = 9,
    WB_C_FLUORESCENT_WHITE = 10,
    WB_C_TUNGSTEN = 11,
    WB_C_FLASH = 12,
    WB_C_AUTO = 13,
    WB_C_GRAY = 14,
    WB_C_ABSOLUTE = 15,
    WB_L_FINE = 16,
    WB_L_CLOUDY = 17,
    WB_L_SHADY = 18,
    WB_L_FLUORESCENT_DAYLIGHT = 19,
    WB_L_FLUORESCENT_DAYTIMEWHITE = 20,
    WB_L_FLUORESCENT_WHITE = 21,
    WB_L_TUNGSTEN = 22,
    WB_L_FLASH = 23,
    WB_K_FINE_AFTERNOON = 24,
    WB_K_FINE = 25,
    WB_K_FINE_CLOUDY = 26,
    WB_K_CLOUDY = 27,
    WB_K_SHADY = 28,
    WB_K_SHADY_FINE = 29,
    WB_K_TWILIGHT = 30,
    WB_K_FLUORESCENT_DAYLIGHT = 31,
    WB_K_FLUORESCENT_DAYTIMEWHITE = 32,
    WB_K_FLUORESCENT_WHITE = 33,
    WB_K_FLUORESCENT_WARMWHITE = 34,
    WB_K_FLUORESCENT_LUMP = 35,
    WB_K_FL3_DAYLIGHT = 36,
    WB_K_FL3_DAYTIMEWHITE = 37,
    WB_K_FL3_WHITE1 = 38,
    WB_K_FL3_WHITE2 = 39,
    WB_K_FL3_WARMWHITE = 40,
    WB_K_FL3_LUMP1 = 41,
    WB_K_FL3_LUMP2 = 42,
    WB_K_TUNGSTEN = 43,
    WB_K_FLASH = 44,
    WB_K_FLASH2 = 45,
    WB_K_FLASH3 = 46,
    WB_JPEG_SET = 47
  };
  enum _SHARP_METHOD : int32_t {
    SHARP_NONE = 0,
    SHARP_AUTO = 1,
    SHARP_MANUAL = 2,
    SHARP_CAMERA = 3,
    SHARP_GI_MANUAL = 4,
    SHARP_PNONE = 5,
    SHARP_LOWLOW = 6,
    SHARP_LOW = 7,
    SHARP_LOWMID = 8,
    SHARP_MID = 9,
    SHARP_HIGHMID = 10,
    SHARP_HIGH = 11,
    SHARP_HIGHHIGH = 12,
    SHARP_JPEG_MANUAL = 13,
    SHARP_JPEG_GI_MANUAL = 14
  };
  enum _TONE_METHOD : int32_t {
    TONE_NONE = 0,
    TONE_CAMERA = 1,
    TONE_SET = 2,
    TONE_CAMERA_PRESET_LOWLOW = 3,
    TONE_CAMERA_PRESET_LOW = 4,
    TONE_CAMERA_PRESET_LOWMID = 5,
    TONE_CAMERA_PRESET_MID = 6,
    TONE_CAMERA_PRESET_HIGHMID = 7,
    TONE_CAMERA_PRESET_HIGH = 8,
    TONE_CAMERA_PRESET_HIGHHIGH = 9,
    TONE_CAMERA_PRESET_LOWKEY = 10,
    TONE_CAMERA_PRESET_HIGHKEY = 11,
    TONE_PRESET_LOWLOW = 12,
    TONE_PRESET_LOW = 13,
    TONE_PRESET_LOWMID = 14,
    TONE_PRESET_MID = 15,
    TONE_PRESET_HIGHMID = 16,
    TONE_PRESET_HIGH = 17,
    TONE_PRESET_HIGHHIGH = 18,
    TONE_PRESET_LOWKEY = 19,
    TONE_PRESET_HIGHKEY = 20,
    TONE_PRESET_STANDARD = 21
  };
  enum _CM_METHOD : int32_t {
    CM_NONE = 0,
    CM_CAMERA = 1,
    CM_SET = 2,
    CM_PRESET_sRGB = 3,
    CM_PRESET_sRGB_T = 4,
    CM_PRESET_sRGB_FC1 = 5,
    CM_PRESET_sRGB_3D_FC2 = 6,
    CM_PRESET_sRGB_SK1 = 7,
    CM_PRESET_sRGB_3D_SK2 = 8,
    CM_PRESET_sRGB_3D_SK3 = 9,
    CM_PRESET_adobeRGB = 10,
    CM_PRESET_adobeRGB_T = 11,
    CM_PRESET_adobeRGB_FC1 = 12,
    CM_PRESET_adobeRGB_3D_FC2 = 13,
    CM_PRESET_adobeRGB_SK1 = 14,
    CM_PRESET_adobeRGB_3D_SK2 = 15,
    CM_PRESET_adobeRGB_3D_SK3 = 16,
    CM_PRESET_KodakProphotoRGB = 17,
    CM_PRESET_sRGB_3D_FMV = 18,
    CM_PRESET_sRGB_3D_FMV2 = 19,
    CM_PRESET_sRGB_3D_FMP = 20,
    CM_PRESET_sRGB_3D_FMA = 21,
    CM_PRESET_sRGB_3D_FMK = 22,
    CM_PRESET_adobeRGB_3D_FMV = 23,
    CM_PRESET_adobeRGB_3D_FMV2 = 24,
    CM_PRESET_adobeRGB_3D_FMP = 25,
    CM_PRESET_adobeRGB_3D_FMA = 26,
    CM_PRESET_adobeRGB_3D_FMK = 27,
    CM_CAMERA_sRGB = 28,
    CM_CAMERA_adobeRGB = 29,
    CM_CAMERA_KodakProphotoRGB = 30,
    CM_DNG_sRGB = 31,
    CM_DNG_sRGB_FC1 = 32,
    CM_DNG_sRGB_3D_FC2 = 33,
    CM_DNG_sRGB_SK1 = 34,
    CM_DNG_sRGB_3D_SK2 = 35,
    CM_DNG_sRGB_3D_SK3 = 36,
    CM_DNG_adobeRGB = 37,
    CM_DNG_adobeRGB_FC1 = 38,
    CM_DNG_adobeRGB_3D_FC2 = 39,
    CM_DNG_adobeRGB_SK1 = 40,
    CM_DNG_adobeRGB_3D_SK2 = 41,
    CM_DNG_adobeRGB_3D_SK3 = 42,
    CM_DNG_sRGB_3D_FMV = 43,
    CM_DNG_sRGB_3D_FMV2 = 44,
    CM_DNG_sRGB_3D_FMP = 45,
    CM_DNG_sRGB_3D_FMA = 46,
    CM_DNG_sRGB_3D_FMK = 47,
    CM_DNG_adobeRGB_3D_FMV = 48,
    CM_DNG_adobeRGB_3D_FMV2 = 49,
    CM_DNG_adobeRGB_3D_FMP = 50,
    CM_DNG_adobeRGB_3D_FMA = 51,
    CM_DNG_adobeRGB_3D_FMK = 52
  };
  enum _SAT_METHOD : int32_t {
    SAT_NONE = 0,
    SAT_CAMERA = 1,
    SAT_SET_MATRIX = 2,
    SAT_MANUAL = 3,
    SAT_MONO = 4,
    SAT_MONO2 = 5,
    SAT_PRESET_LOWLOW = 6,
    SAT_PRESET_LOW = 7,
    SAT_PRESET_LOWMID = 8,
    SAT_PRESET_MID = 9,
    SAT_PRESET_HIGHMID = 10,
    SAT_PRESET_HIGH = 11,
    SAT_PRESET_HIGHHIGH = 12
  };
  enum _SHADING_METHOD : int32_t { SHAD_NONE = 0, SHAD_CAMERA = 1, SHAD_MANUAL = 2, SHAD_SET = 3, SHAD_COS4ANG = 4 };
  enum _DISTORTION_METHOD : int32_t { DIST_NONE = 0, DIST_CAMERA = 1, DIST_MANUAL = 2, DIST_POW3 = 3 };
  enum _USERTONE_METHOD : int32_t { UTONE_NONE = 0, UTONE_MANUAL = 1 };
  enum _CL_METHOD : int32_t {
    CL_NONE = 0,
    CL_SET = 1,
    CL_PRESET_HUESAVE_LOW = 2,
    CL_PRESET_HUESAVE_MID = 3,
    CL_PRESET_HUESAVE_HIGH = 4
  };
  enum _RB_METHOD : int32_t { RB_NONE = 0, RB_CAMERA = 1, RB_MANUAL = 2, RB_LINEAR = 3 };
  enum _HOTPIXEL_METHOD : int32_t {
    HOTPIXEL_NONE = 0,
    HOTPIXEL_L11 = 1,
    HOTPIXEL_L12 = 2,
    HOTPIXEL_L22 = 3,
    HOTPIXEL_L23 = 4,
    HOTPIXEL_L33 = 5,
    HOTPIXEL_CAMERA = 6
  };
  enum _ROTAFFINE_METHOD : int32_t { ROTAFFINE_NONE = 0, ROTAFFINE_MANUAL = 1 };
  enum _FINECOLORCONTROL_METHOD : int32_t { FCC_NONE = 0, FCC_MANUAL = 1 };
  enum _USM_METHOD : int32_t { USM_NONE = 0, USM_MANUAL = 1 };
  enum _MARINE_METHOD : int32_t { MARINE_NONE = 0, MARINE_SET = 1, MARINE_WB_AUTO = 2 };
  enum _OF_METHOD : int32_t {
    OF_NONE = 0,
    OF_RETRO_SEPIA = 1,
    OF_GREEN_ENHANCER = 2,
    OF_FANTASY_MOONLIGHTBLUE = 3,
    OF_EURO_SEPIA = 4,
    OF_TWILIGHT_BLUE = 5,
    OF_TWILIGHT_RED = 6
  };
};

// The localisable key strings of the parameter classes (no data).
class RavGDPStringTable {};

// Angles of the geometry records, in radians.
inline constexpr double RAVG_DP_ANGLE_47 = 0.8203047484373349;       // 47 degrees
inline constexpr double RAVG_DP_ANGLE_5 = 0.0872664625997164739;     // 5 degrees
inline constexpr double RAVG_DP_ANGLE_20 = 0.3490658503988658956;    // 20 degrees
inline constexpr double RAVG_DP_ANGLE_45 = 0.785398163397448279;     // 45 degrees
inline constexpr double RAVG_DP_ANGLE_125 = 2.181661564992912;       // 125 degrees

class RavGDPBase : public RavZObjContents,
                   public RavGDPBasicFunctions,
                   public RavGDPTypeDefine,
                   public RavGDPStringTable {
 public:
  RavGDPBase() = default;
  RavGDPBase(const RavGDPBase& other) : RavZObjContents(), bSet(other.bSet), Title(other.Title) {}
  RavGDPBase& operator=(const RavGDPBase& other) {
    if (this != &other) {
      bSet = other.bSet;
      Title = other.Title;
    }
    return *this;
  }
  ~RavGDPBase() override = default;

  // Takes the other record's presence; the own title stays.  0.
  int16_t AssignKeepTitle(const RavGDPBase& other) {
    bSet = other.bSet;
    return 0;
  }
  // The title, read under the string's lock.
  RavZString GetTitle() const { return Title; }
  // A text replaces the title; null empties it.  0.
  int16_t SetTitle(const char* text);
  // The merge the set template applies to a record present on both sides:
  // the other record's title, nothing else.  0.
  int16_t MergeFrom(const RavGDPBase& other);
  // The values a set stores when it clears a record (SetRecord without a
  // record).  Records that a set never clears this way keep theirs.
  void SetCleared() {}

  // The record holds values of its own.
  bool bSet = false;
  // The method's display title (often a localisable text).
  RavZString Title;
};

// Reads the "Title" key of a record section into the record (through the
// title translator while the title-translation switch is on).  A missing
// section or key leaves the title.  Always 0.
int16_t RavGDPReadTitle(RavGDPBase* record, RavZIniFileIO* ini, const char* section);

// The first steps of every record read: clears the presence, takes the
// title and finds the section (names compared without regard to case).
// 0 with *found set, or -25002 for a missing section.
int16_t RavGDPBeginRecordRead(RavGDPBase* record, RavZIniFileIO* ini, const char* section,
                              RavZIniFileIOSection** found);
