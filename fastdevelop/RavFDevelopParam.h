// The parameter block of the fast development chain RavFDevelop.
//
// A caller (the quick raw reader host) fills one, normally starting from
// the defaults, and hands it to RavFDevelop::OpenEx, which copies it.  It
// carries the raw linearisation (curves, gains, black, white and
// saturation levels), the blocks of the raw-side stages, the choice and
// settings of every optional stage, the colour matrices, tone and output
// tables, the highlight handling, the reduction factor and the output mode.
// Channels 0, 1 and 2 are blue, green and red.
//
// A constructed block holds the defaults.  It owns the points of its three
// curves and the storage of its defect list, so it is not trivially
// copyable: copy it with operator= (every field, the curves and the defect
// list by their own copies), never byte-wise.
//
// Every value may come from file metadata; the chain checks counts and the
// reduction factor when it opens and keeps every table index inside its
// table.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "fastdevelop/RavFDevelopRS.h"
#include "fastdevelop/RavFDevelopST.h"
#include "fastdevelop/RavFDevelopTMC.h"

// Indices into RavFDevelopParam::demosaicParam.
enum : int32_t {
  kRavFDemosaicThreshold = 0,   // first value of RD and of KX0 (100)
  kRavFDemosaicRDFlag = 1,      // second value of RD (0)
  kRavFDemosaicKX0DirThreshold = 2,  // value of KX0_DIR (200)
  kRavFDemosaicKX0Prefilter = 3,     // second value of KX0 (0)
  kRavFDemosaicRefineCount = 4,      // Refine stages, at most 5 used (0)
  kRavFDemosaicNRMethod = 5,         // NR stage when not 0 (3)
  kRavFDemosaicOLNoiseCut = 6,       // OLNoiseCut stage when not 0 (0)
};

// Indices into RavFDevelopParam::detailParam: the second sharpening block
// (nine values: amount, window, selector, then the rest of the smart
// sharpening block), the luminance mode flag and the noise cut block.
enum : int32_t {
  kRavFDetailSharpAmount = 0,  // 0 none; < 0 plain sharpening of -amount
  kRavFDetailSharpWindow = 1,  // fixed window of plain sharpening (9)
  kRavFDetailSharpSelect = 2,  // amount > 0: < 0 plain, else smart sharpening (-1)
  kRavFDetailLuminance = 9,    // sharpen the luminance only (1)
  kRavFDetailNoiseCut = 10,    // five values of the NoiseCut block (0, 30, 128, 255, 30)
};

struct RavFDevelopParam {
  static constexpr int32_t kMaxPoints = 32;
  static constexpr int32_t kMaxMatrices = 16;
  static constexpr int32_t kToneEntries = 4088;

  RavFDevelopParam();

  // 1: linearisation curves (curve form of the input tables when any
  // curve has two or more points); the chain sets the scale values in its
  // own copy.
  RavZCurveRGB inputCurve;
  // 2, 3: the white-balance gains.  The curve form applies them; the point
  // form's levels already carry them, and the tables' cap reads them there
  // to find the white of unit gains.
  double wbGainR = 1.0;        // 2: red gain (channel 2)
  double wbGainB = 1.0;        // 3: blue gain (channel 0)
  double exposureGain = 1.0;   // 4: curve form
  int32_t blackLevel[3] = {0, 0, 0};             // 5: point form
  int32_t whiteLevel[3] = {65535, 65535, 65535};  // 6: point form
  int32_t levelPointCount = 0;                   // 7: 0 to 32
  // 8: per channel up to 32 pairs (x, y): x in 1/4087 of the white level,
  // y on the 12-bit scale.
  int32_t levelPoints[3][2 * kMaxPoints] = {};
  // 9: saturation levels (raw values): the tables' cap (lifted to the white
  // of unit gains where a white-balance gain below 1 puts it lower); the
  // first is also the full scale of the curve form and of the raw view.
  int32_t clipLevel[3] = {0, 0, 0};
  _RavFDevelopTMCParam tmc{};   // 10: the stage is included when its strength is above 0
  RavZPixelDefects defects;     // 11: DefectRAV stage when not empty
  _RavFDevelopSTParam shading{};  // 12: ST stage when any count is above 1
  double scanResult1 = 1.0;     // 13: red scale (RS stage; RavFDevelop::Analyze writes it)
  double scanResult2 = 1.0;     // 14: blue scale
  int32_t preSharpLevel = 30;   // 15: first sharpening amount, stage when above 0
  int32_t demosaicMethod = 0;   // 16: 0 RD, 3 NN, 4 KX0, other values BL
  int32_t demosaicParam[7] = {100, 0, 200, 0, 0, 3, 0};  // 17-23 (kRavFDemosaic...)
  int32_t colorMatrixCount = 0;                // 24: 0 to 16
  RavZMatrix3 colorMatrix[kMaxMatrices];       // 25: colour matrices
  RavZMatrix3 colorMatrix2[kMaxMatrices];      // 26: selection matrices (two or more)
  bool ccFlag = false;                         // 27: CC stage
  int32_t detailParam[15] = {0, 9, -1, 112, 0, 0, 0, -1, 0, 1, 0, 30, 128, 255, 30};  // 28-30
  bool dgcFlag = false;         // 31: DGC and AVGC stages
  int32_t dgcStrength = 0;      // 32: DGC strength (0..255)
  uint16_t toneTable[3][kToneEntries] = {};  // 33: output tone tables
  bool toneTableValid = false;  // 34: apply toneTable
  double gamma[3] = {1.8, 1.8, 1.8};  // 35: output gammas
  bool highlightCompress = true;  // 36: highlight compression
  bool optionFlag = false;        // 37: highlight blend (takes precedence)
  int32_t optionValue1 = 0;       // 38: highlight blend b in 1/256
  int32_t optionValue2 = 0;       // 39: highlight compression k in 1/256
  double preDemosaicGamma = 1.0;  // 40: table A before the demosaic
  double colorGamma = 1.0;        // 41: table B in the colour step
  int32_t shrink = 1;             // 42: reduction factor L, at least 1
  int32_t qualityMode = 0;        // 43: output mode of RavFDevelop::GetLine, 0 to 6
};

// The linearisation curves of a sensor whose samples run from black[c]
// (channels 0, 1, 2) up to maximum: channel c through (0, 0), (black[c], 0)
// and (maximum, maximum), set with the scale values 100 %, maximum and unit
// factors, so that the curves are normalised at the full scale the chain
// reads them at (the first saturation level, which the caller sets to
// maximum).  Answers RavZCurveRGB::SetPoints's status: -1, the curves
// unchanged, for a black at or above maximum or a maximum of 0.
int16_t RavFDevelopSetBlackCurves(RavFDevelopParam* block, const int32_t black[3], double maximum);
