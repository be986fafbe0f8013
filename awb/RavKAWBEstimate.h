// The light sources the automatic white balance may meet, grouped by scene
// brightness.  A light source (RavKAWBIlluminant) is a region in the plane of
// colour temperature in mired and tint (delta-uv from the black-body locus):
// an ellipse whose foci are a corner and a centre point, in units of one
// mired scale and one tint scale, with membership 1 on the segment between
// the foci falling to 0 one unit beyond them.  An estimate element holds the
// light sources likely at one brightness value with a weight each; an
// estimate (RavKAWBEstimate) holds the elements, the estimator's tuning
// values, the scan parameters and an optional correction table.
//
// Estimates are read from ini-style text or made from the built-in table of
// eleven named light sources.  The text is untrusted: element and light
// counts and the correction table's size are bounded before anything is
// allocated, and a number that is not finite fails its key.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector2.h"

// Limits on what estimate text may ask for.
inline constexpr int32_t kRavKAWBMaxElements = 64;
inline constexpr int32_t kRavKAWBMaxIlluminants = 256;
inline constexpr int64_t kRavKAWBMaxCorrectCells = 65536;

// Shared types of the estimate classes.
class RavKAWBTypeDefine {
 public:
  // Calculation kinds of the estimate ("K0", "K1").
  static constexpr int32_t kCalcKind0 = 0;
  static constexpr int32_t kCalcKind1 = 1;
  // Correction-curve kinds ("CAA0", "CAA1", "ABS").
  static constexpr int32_t kCaa0 = 0;
  static constexpr int32_t kCaa1 = 1;
  static constexpr int32_t kCaaAbsolute = 100;
};

class RavKAWBIlluminant {
 public:
  RavKAWBIlluminant() = default;

  // The region of the light between the first and second temperature (its
  // width) and the first and second tint (its height), with the corner at
  // the first temperature and tint and the centre at the centre values (a
  // centre temperature of 0 means the first temperature, a centre tint of
  // -10 the first tint).  0; -1 when either scale is not above 1e-10 or a
  // temperature is not above 0 (the object then unchanged).
  int16_t Set(const double* firstTemp, const double* secondTemp, const double* firstTint, const double* secondTint,
              double centreTemp, double centreTint, const char* name);
  // Membership of the point (mired / mired scale, tint / tint scale), 0..1.
  double Membership(const RavZVector2& p) const;
  // Membership of a (mired, tint) pair.
  double MembershipAt(double mired, double tint) const {
    return Membership(RavZVector2(mired * m_invMiredScale, tint * m_invTintScale));
  }
  // Twelve (mired, tint) points: six around the corner, six around the
  // centre, one scale away in each direction.  0.
  int16_t GetBoxPoints(RavZVector2 out[12]) const;

  double m_miredScale = 1.0;
  double m_invMiredScale = 1.0;
  double m_tintScale = 1.0;
  double m_invTintScale = 1.0;
  RavZVector2 m_corner;
  RavZVector2 m_centre;
  double m_length = 0.0;
  uint8_t m_degenerate = 1;
  RavZString m_name;
};

class RavKAWBEstimateElement {
 public:
  RavKAWBEstimateElement() = default;
  RavKAWBEstimateElement(const RavKAWBEstimateElement& other);
  RavKAWBEstimateElement& operator=(const RavKAWBEstimateElement& other);
  ~RavKAWBEstimateElement() = default;

  // count light sources (and weights, or 1 each) into buffers of count +
  // spare places.  0, or -1 when a buffer cannot be had (or count < 0).
  int16_t Set(double bv, const RavKAWBIlluminant* lights, int32_t count, const double* weights, int32_t spare);
  // Appends one light with its weight; -1 when the buffer is full.
  int16_t Add(const RavKAWBIlluminant& light, double weight);
  // One element of a text: "Bv", "IlluminantNum" and "Illuminant%03d" keys.
  int16_t ReadIni(const char* section, RavZIniFileIO* ini);

  // Light i (null outside the count) and its weight (-1 outside).
  const RavKAWBIlluminant* GetIlluminant(int32_t i) const;
  double GetWeight(int32_t i) const;
  int32_t GetCount() const { return m_count; }

  double m_bv = 0.0;
  int32_t m_count = 0;
  RavZBuffer<RavKAWBIlluminant> m_lights;
  RavZBuffer<double> m_weights;
  double m_maxWeight = 0.0;
  double m_invMaxWeight = 0.0;
  double m_weightSum = 0.0;
  double m_fEval = -1.0;

 private:
  void CopyFrom(const RavKAWBEstimateElement& other);
};

// The "AWBCorrect" table: offsets in the chromaticity plane of the black-body
// conversion on a grid from TopLeft in steps of Step.
class RavKAWBCorrectTbl {
 public:
  RavKAWBCorrectTbl() = default;
  RavKAWBCorrectTbl(const RavKAWBCorrectTbl& other) = default;
  RavKAWBCorrectTbl& operator=(const RavKAWBCorrectTbl& other) = default;

  // 0 read; 1 section missing or a size not positive (table emptied); -1 a
  // key missing or unreadable, a size above the limit or a row that does not
  // give exactly width pairs (table emptied).
  int16_t ReadIni(const char* section, RavZIniFileIO* ini);
  // Cell of a chromaticity point, each coordinate saturated to 32 bits.
  void GetCell(int32_t* column, int32_t* row, const RavZVector2& p) const;
  // Adds the offset of p's cell: 0, or -1 outside the table.
  int16_t Lookup(RavZVector2* p) const;
  // (mired, tint) through the chromaticity plane and back with the offset
  // of its cell: 0 corrected, non-zero for no correction (values kept).
  int16_t Correct(double* mired, double* tint) const;
  bool IsEmpty() const { return m_width <= 0 || m_height <= 0; }
  void Clear();

  int32_t m_width = 0;
  int32_t m_height = 0;
  // height rows of width offsets, row-major.
  RavZBuffer<RavZVector2> m_cells;
  RavZVector2 m_topLeft;
  RavZVector2 m_step;
};

class RavKAWBEstimate : public RavKAWBTypeDefine, public RavZObjContents {
 public:
  RavKAWBEstimate() = default;
  RavKAWBEstimate(const RavKAWBEstimate& other);
  RavKAWBEstimate& operator=(const RavKAWBEstimate&) = delete;
  ~RavKAWBEstimate() override = default;

  // A new copy (null when memory runs out).
  RavKAWBEstimate* Clone() const;

  // The built-in eleven light sources in five elements.
  int16_t MakeUpIlluminants();
  // Reads "AWBEstimate", "AWBParam", "AWBEstimateElement%02d" and
  // "AWBCorrect".  0 or a negative code; see the source for what a failure
  // leaves.
  int16_t ReadIni(RavZIniFileIO* ini);
  int16_t SetParam(int32_t calcKind, int32_t blockDivNum, int32_t stepX, int32_t stepY, int32_t aPercent,
                   int32_t histDivChannel, double linearFact, int32_t caa);

  // Element i (null outside the count).
  const RavKAWBEstimateElement* GetElement(int32_t i) const;
  int32_t GetElementCount() const { return static_cast<int32_t>(m_elements.size()); }

  std::vector<RavKAWBEstimateElement> m_elements;
  double m_DBB4FactCos = 0.015;
  double m_SLimitFactMin = 0.001;
  double m_SLimitFactMax = 0.8;
  double m_SFactOffset = 0.0;
  double m_BFact = 1.0;
  int32_t m_ACntMin = 10;
  uint8_t m_bLastIsFlash = 0;
  double m_BvFlashELimit = 3.0;
  double m_Eval = -1.0;
  int32_t m_CalcKind = -1;
  int32_t m_BlockDivNum = -1;
  int32_t m_StepX = -1;
  int32_t m_StepY = -1;
  int32_t m_APercent = -1;
  int32_t m_HistDivChannel = 1;
  double m_LinearFact = 0.0;
  int32_t m_CAA = kCaaAbsolute;
  RavKAWBCorrectTbl m_correct;
};

// Keyword tables of the estimate text.
extern const RavZKeywordTable RavKAWBCalcKindKeywords[3];
extern const RavZKeywordTable RavKAWBHistDivChannelKeywords[8];
extern const RavZKeywordTable RavKAWBCaaKeywords[4];
