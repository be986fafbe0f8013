// The fact table of the light-source estimator and the estimator itself.
//
// A fact table (RAVKCAWB_FACTTBL) is everything the estimator needs for one
// camera calibration (a RavZWBCalc) and one estimate: a 64 x 64 grid of red
// and blue gains covering every weighted light source, per brightness
// element a likelihood byte for every grid cell, the table that converts a
// grid position back to the calibrated gains, the neutral fallback gains,
// the colour of a reference skin and the scan and limit parameters.
// RavKAWBFactTbl::Make builds it; the temperature and tint of the grid cells
// are kept in a process-wide cache keyed by the grid, so repeated builds for
// one camera skip the 4096 conversions.
//
// The estimator (RavKCAWB_Calc1) turns block statistics into gains: inside
// every block the brightest colour minus a fraction of the next-brightest,
// and between neighbouring blocks the redder minus a fraction of the other,
// leave the colour of the light; each such difference is placed on the grid,
// weighted by the likelihood of a real light there at the scene's
// brightness, and the weighted mean passes through the conversion table.
// Its inner arithmetic is integer on 32-times means with 12-bit factors;
// products that can pass 32 bits are formed in 64 bits.
//
// The built-in table g_RavKCAWBFactTbl carries the calibration's scalars;
// its conversion and likelihood tables are calibration data this system does
// not have, and RavKCAWBBuiltinTables_stub stands in for them.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "awb/RavKAWBEstimate.h"
#include "awb/RavKAWBScanInfo.h"

class RavZProgress;
class RavZTiffExif;

inline constexpr double RAVKCWBMATRIX_KELVINDBB_INVALID = -100.0;
inline constexpr double RAVKCWBMATRIX_ESTIMATEVAL_INVALID = -1.0;
inline constexpr int32_t RAVKCAWB_FACTTBLELM_NUM = 7;

struct RAVKCAWB_FACTTBL_ELEMENT {
  double bv;
  // Row = blue-gain cell, column = red-gain cell.
  uint8_t table[64][64];
};

struct RAVKCWBMATRIX {
  double m_WBGain[2] = {-1, -1};
  double m_Kelvin = RAVKCWBMATRIX_KELVINDBB_INVALID;
  double m_DeltaBlackBody = RAVKCWBMATRIX_KELVINDBB_INVALID;
  double m_Matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double m_EstimateVal = RAVKCWBMATRIX_ESTIMATEVAL_INVALID;
  double m_Multipliers[2] = {0, 0};
};

struct RAVKCAWB_FACTTBL {
  double m_WBCenter[2] = {1, 1};
  double m_WBMin[2] = {1, 1};
  double m_WBMax[2] = {1, 1};
  double m_LogFact[2] = {0.898989898989899, 0.898989898989899};
  double m_Cos_AB_AC_T = 0;
  double m_SLimitFactMin = 0.008;
  double m_SLimitFactMax = 0.8;
  double m_SFactOffset = 0;
  double m_BFact = 1;
  int32_t m_ACntMin = 0;
  RAVKCWBMATRIX m_Matrix4WB;
  double m_WBNeutral[2] = {1, 1};
  double m_SkinBalance[2] = {1, 1};
  double m_FactIndex2duvX = 0;
  double m_FactIndex2duvY = 0;
  uint8_t m_bLastIsFlash = 0;
  double m_BvFlashELimit = 3;
  int32_t m_CalcKind = 0;
  int32_t m_BlockDivNum = 0;
  int32_t m_StepX = 0;
  int32_t m_StepY = 0;
  int32_t m_APercent = 0;
  int32_t m_HistDivChannel = 0;
  double m_LinearFact = 0;
  int32_t m_Caa = 0;
  // Calibrated red and blue gain of each cell in 1/1024; [row = blue][column
  // = red][0 red, 1 blue].
  uint16_t m_WBCnvTbl[64][64][2] = {};
  int32_t m_nElementNum = 0;
  RAVKCAWB_FACTTBL_ELEMENT* m_pElm = nullptr;
};

// The built-in fact table (used when a caller gives none).
extern const RAVKCAWB_FACTTBL& g_RavKCAWBFactTbl;
// Fills the built-in conversion table with each cell's own grid gains and
// every likelihood of the seven elements with 255: the calibration's tables
// are not part of this system.
void RavKCAWBBuiltinTables_stub(RAVKCAWB_FACTTBL* table, RAVKCAWB_FACTTBL_ELEMENT* elements);

// The red (axis 0) or blue (axis 1) gain of grid position p, and the
// continuous position of a gain.
double RavKCAWBGridGain(const RAVKCAWB_FACTTBL& t, int axis, double p);
double RavKCAWBGridPosition(const RAVKCAWB_FACTTBL& t, int axis, double gain);

class RavKAWBFactTbl : public RAVKCAWB_FACTTBL {
 public:
  // The temperature and tint of every grid cell (mired, tint), row by row;
  // (-1, -1) for a cell the calculator cannot convert.
  class WBMiredCache : public RavZObjContents {
   public:
    WBMiredCache() = default;
    ~WBMiredCache() override = default;
    double cells[64][64][2] = {};
  };

  // The first table's values; the grid cache's maximum count becomes 32.
  RavKAWBFactTbl();
  RavKAWBFactTbl(const RavKAWBFactTbl&) = delete;
  RavKAWBFactTbl& operator=(const RavKAWBFactTbl&) = delete;
  ~RavKAWBFactTbl();

  // Builds every field for a calculator and an estimate: 0; 1 when cancel
  // asked to stop before a row (the table is then incomplete); -1 for a
  // missing calculator or element, an estimate whose light sources all weigh
  // 0, a memory failure or an unusable skin colour; a failed conversion's
  // code.
  int16_t Make(RavZWBCalc* calc, const RavKAWBEstimate* estimate, RavZCurve* caaCurve, RavZProgress* cancel);

  // The process-wide grid cache (created on first use).
  static RavZCacheMan<WBMiredCache>& GetMiredCache();
};

// As-shot values of an image.
class RavKAWBAsShotInfo : public _RAVKCAWB_AS_SHOT_INFO, public RavZObjContents {
 public:
  RavKAWBAsShotInfo() = default;
  ~RavKAWBAsShotInfo() override = default;
  // From the image's EXIF data (missing values 100; flash modes 1 and 7 fired,
  // 5 not fired, others no information): 0, or -1 for null.
  int16_t SetFromImage(const RavZTiffExif* exif);
};

// Flash code of an EXIF flash mode: -1 and 0 give 100, 1 and 7 give 101, 5
// gives -100, any other 100.
double RavKCAWBFlashCode(int32_t mode);

// The likelihood table the estimator uses for a scene brightness and flash
// code: an element's own table, or a blend of two neighbouring elements in
// work (4096 bytes).  Null when the table cannot be chosen (-9004).
const uint8_t* RavKCAWBChooseLikelihood(const RAVKCAWB_FACTTBL* table, double bv, double flash, uint8_t* work);
// Scene brightness value from as-shot values; 100 when it cannot be formed.
double RavKCAWB_GetBv(const _RAVKCAWB_AS_SHOT_INFO* asShot);
// Bilinear look-up in the conversion table: 0, -9200 outside the grid (or a
// gain that is not a finite positive number), -9004 for a missing pointer.
int32_t RavKCAWB_CnvGain(double gainsOut[2], const double gainsIn[2], const RAVKCAWB_FACTTBL* table,
                         const double* divisors);
// The estimator: 0, -9004 or -9200.  gains: red, blue; workBuffer: 4096
// bytes.
int32_t RavKCAWB_Calc1(double gains[2], double* confidence, _RAVKCAWB_SCAN_INFO* info,
                       const _RAVKCAWB_AS_SHOT_INFO* asShot, const double* preMultipliers,
                       const double* referenceGains, uint8_t* workBuffer, const RAVKCAWB_FACTTBL* table,
                       RAVKCAWB_DEBUG_INFO* debug);
int32_t RavKCAWB_Calc1Default(double gains[2], double* confidence, _RAVKCAWB_SCAN_INFO* info,
                              const _RAVKCAWB_AS_SHOT_INFO* asShot, const double* preMultipliers,
                              const double* referenceGains, uint8_t* workBuffer, RAVKCAWB_DEBUG_INFO* debug);
// The other estimator, not provided in this system: -9003, touching nothing.
int32_t RavKCAWB_Calc0(const RAVKCAWB_FACTTBL* table, RAVKCAWB_DEBUG_INFO* debug);

// The estimator's figures into the debug record.
void RavKCAWB_SetDebugCalc(RAVKCAWB_DEBUG_INFO* debug, int32_t mark1, int32_t mark2, int32_t result,
                           const double* gains, const double* confidence, const double* preMultipliers,
                           const double* referenceGains, int32_t across, int32_t down, int32_t candidates,
                           int32_t accepted, double spread, int32_t ticks);

class RavKAWB {
 public:
  // Fills curve with the six points of correction kind 0 ("CAA0") or 1
  // ("CAA1"), in mired, sorted; -1 for another kind.
  static int16_t MakeCaaCurve(RavZCurve* curve, int32_t kind);
  // The estimator with a 4096-byte work buffer of its own (the built-in
  // table when table is null): the low 16 bits of its result, -1 when the
  // buffer cannot be had.
  static int16_t Calc1(double gains[2], double* confidence, _RAVKCAWB_SCAN_INFO* info,
                       const _RAVKCAWB_AS_SHOT_INFO* asShot, const double* preMultipliers,
                       const double* referenceGains, const RAVKCAWB_FACTTBL* table, RAVKCAWB_DEBUG_INFO* debug);
  // -9003 whenever the buffer can be had (-1 otherwise); changes nothing.
  static int16_t Calc0(double gains[2], double* confidence, _RAVKCAWB_SCAN_INFO* info,
                       const _RAVKCAWB_AS_SHOT_INFO* asShot, const double* preMultipliers,
                       const double* referenceGains, const RAVKCAWB_FACTTBL* table, RAVKCAWB_DEBUG_INFO* debug);
};
