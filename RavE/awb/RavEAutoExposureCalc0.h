// The automatic exposure: an exposure correction in stops from the histogram
// scan of a development.  Every cell's mean colour is balanced by the
// automatic white balance and the manager's scan matrix; six candidate
// corrections are measured (per channel, the one that brings the channel's
// log-domain mean to a mid grey of 0.13 of the level range, and the one that
// brings its 88th-percentile highlight, weighted towards coloured cells, to
// 0.85 of the range) and the answer is the mean of the second and third
// smallest, clamped into the caller's limits.
#pragma once

#include <cstdint>

#include "RavE/awb/RavEISScanAuto.h"
#include "RavE/pipeline/RavEImageBasicFunctions.h"
#include "RavZ/color/RavZColor3DMapping.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContents.h"

class RavZProgress;

// What CalcAE measured: log-domain means and highlights of channels 0..2 and
// the proposal.
struct RavEAEDetailRecord {
  double means[3] = {0, 0, 0};
  double highlights[3] = {0, 0, 0};
  double result = 0;
  uint8_t valid = 0;
};

class RavEAutoExposureCalc0 : public RavEImageTypeDefine, public RavZColor3DTypeDefine, public RavZObjContents {
 public:
  RavEAutoExposureCalc0();
  ~RavEAutoExposureCalc0() override = default;

  // The white-balance gains and the matrix (null: identity).  0.
  int16_t SetParam(double redGain, double blueGain, const RavZMatrix3* matrix);
  // The proposal in stops: 0; -1 for a Bayer scan, a level range that is not
  // positive, on a cancel or when memory runs out.
  int16_t CalcAE(double* result, const RavEISScanAutoResult* scan, RavEAEDetailRecord* detail, double lower,
                 double upper, RavZProgress* progress);

  double m_target = 0.13;
  int32_t m_lowerPercentile = 0;
  int32_t m_upperPercentile = 99;
  double m_highlightTarget = 0.85;
  int32_t m_highlightPercentile = 88;
  int32_t m_halfBins = 64;
  double m_contrastOffset = 0.01;
  double m_redGain = 1.0;
  double m_blueGain = 1.0;
  RavZMatrix3 m_matrix;
};
