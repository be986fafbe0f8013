// The colour conversion object at both ends of every development chain.
//
// It holds a gamma with an optional linear toe, a tone curve and its inverse,
// linear and output curve sets, input, output and gain matrices, highlight
// compression weights and the output mode.  From these it builds, once per
// parameter state, 16-bit lookup tables and matrices in 1/1024 through which
// whole lines of 48-bit and 64-bit pixels are converted with integer
// arithmetic only.  Build and Invalidate hold the object's lock; the line
// conversions read the tables without it, so the owner must not change
// parameters while another thread converts lines.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZVector3.h"

// Which path-4 kernels ConvertAfter uses: 0 by the processor (SSE2 on every
// x86-64), 1 always the plain kernels, 2 always the SSE2 kernels.  Both give
// the same lines bit for bit; the choice is for tests and benchmarks.
void RavZColorMatchSetKernelChoice(int32_t choice);

class RavZColorMatch {
 public:
  RavZColorMatch();
  RavZColorMatch(const RavZColorMatch& other);
  RavZColorMatch& operator=(const RavZColorMatch& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  ~RavZColorMatch();

  // Copies every parameter (no table), then empties the tables.
  void Assign(const RavZColorMatch& other);
  void SetDefaults();
  bool operator==(const RavZColorMatch& other) const;
  bool operator!=(const RavZColorMatch& other) const { return !(*this == other); }

  // Setters; each returns 0 unless stated, and those that change what the
  // tables depend on empty them.
  int16_t SetToneParams(double gamma, double fullScale, const RavZCurve* toneCurve, double percent,
                        double thirdFactor, double firstFactor, double commonFactor);
  int16_t SetToneValue(double fullScale);
  int16_t SetToneCurve(const RavZCurve* curve);
  int16_t ResetToneCurve();
  int16_t SetGamma(double gamma);
  // -1 (nothing changed) for a negative value or NaN.
  int16_t SetExtraExponent(double e);
  int16_t SetMatrixAndGains(const RavZMatrix3* matrix, const double* thirdToSecond, const double* firstToSecond,
                            const double* secondGain);
  int16_t ResetMatrixAndGains();
  int16_t SetLinearCurves(const RavZCurveRGB* curves);
  int16_t ResetLinearCurves();
  int16_t SetToneCurves(const RavZCurveRGB* curves);
  int16_t ResetToneCurves();
  int16_t SetInputMatrix(const RavZMatrix3* m);
  int16_t ResetInputMatrix();
  int16_t SetOutputMatrix(const RavZMatrix3* m);
  int16_t ResetOutputMatrix();
  // -10101 (nothing changed) when the one given matrix is singular.
  int16_t SetMatrices(const RavZMatrix3* input, const RavZMatrix3* output);
  // Mode 1 or 16; -1 (nothing changed) for any other mode.
  int16_t SetOutputMode(int32_t mode, int32_t outputMaximum);
  int16_t GetOutputMatrix(RavZMatrix3* out) const;

  // Read access to the parameters.
  double GetFullScale() const { return m_fullScale; }
  double GetGamma() const { return m_gamma; }
  double GetOutputExponent() const { return m_outputExponent; }
  double GetExtraExponent() const { return m_extraExponent; }
  const RavZVector3& GetGains() const { return m_gains; }
  const RavZMatrix3& GetGainMatrix() const { return m_gainMatrix; }
  bool IsGainMatrixActive() const { return m_gainMatrixActive; }
  bool IsInputMatrixActive() const { return m_inputMatrixActive; }
  bool IsOutputMatrixActive() const { return m_outputMatrixActive; }
  const RavZMatrix3& GetInputMatrix() const { return m_inputMatrix; }
  const RavZCurve& GetToneCurve() const { return m_toneCurve; }
  const RavZCurveRGB& GetToneCurves() const { return m_outputCurves; }
  double GetPercent() const { return m_percent; }
  double GetThirdFactor() const { return m_thirdFactor; }
  double GetFirstFactor() const { return m_firstFactor; }
  double GetCommonFactor() const { return m_commonFactor; }
  int32_t GetOutputMode() const { return m_outputMode; }
  int32_t GetOutputMaximum() const { return m_outputMaximum; }
  bool IsBuilt() const { return m_built; }

  // Reference transforms of one colour, in pixel units.
  RavZVector3* LinearizeColor(RavZVector3* out, const RavZVector3& in);
  RavZVector3* ToneColor(RavZVector3* out, const RavZVector3& in);
  RavZVector3* ConvertColorOut(RavZVector3* out, const RavZVector3& in);
  // Nine coefficients in 1/1024, output by output; the coefficients of an
  // output sum to the rounded sum of its real coefficients.
  static void ToFixedMatrix(int32_t out[9], const RavZMatrix3& m);

  // 0 built (or already built), 1 cancelled by the progress, -1 a table
  // cannot be allocated or the output mode is neither 1 nor 16.
  int16_t Build(RavZProgress* progress);
  void Invalidate();
  RavZCacheManKey* GetCacheManKey(RavZCacheManKey* key, bool withOutputSettings);

  // Input side.  Each builds first when needed and returns the build's
  // status, leaving the line unchanged, when that fails.
  int16_t ConvertLine(_RAVZPIXEL48* pixels, int32_t count);
  int16_t ConvertLineClamped(_RAVZPIXEL48* pixels, int32_t count) { return ConvertLine(pixels, count); }
  int16_t ConvertLine64(_RAVZPIXEL64* pixels, int32_t count);
  int16_t ConvertLineSigned(_RAVZPIXEL48* pixels, int32_t count);
  int16_t ApplyGainMatrix(_RAVZPIXEL48* pixels, int32_t count);

  // Output side; y is the row of the line and x0 the x of its first pixel.
  int16_t ConvertAfter(_RAVZPIXEL48* pixels, int32_t count, int32_t y, int32_t x0);
  int16_t ConvertAfter(_RAVZPIXEL64* pixels, int32_t count, int32_t y, int32_t x0);

  // Brings c0..c2 into 0..L, keeping a weighted sum and the ratio of the
  // other two channels' distances from the brightest.
  static void CompressHighlight(int32_t& c0, int32_t& c1, int32_t& c2, int32_t L, int32_t W, int32_t K);

  // Table inspection (tests and benchmarks).
  int32_t GetTableLength() const { return m_linTable.GetCount(); }
  const uint16_t* GetLinearTable() const { return m_linTable.GetData(); }
  const uint16_t* GetToneTable(int c) const { return m_tone[c].GetData(); }
  const uint16_t* GetFineTable(int c) const { return m_fine[c].GetData(); }
  int32_t GetFineLength() const { return m_fine[0].GetCount(); }
  const uint16_t* GetReductionTable() const { return m_ditherActive ? m_reduction.GetData() : nullptr; }
  int32_t GetReductionLength() const { return m_ditherActive ? m_reduction.GetCount() : 0; }
  int32_t GetDitherOffset(int c, int p) const { return m_ditherOffsets[c][p]; }
  int32_t GetSubStep() const { return m_subStep; }
  int32_t GetIndexMultiplier() const { return m_indexMultiplier; }
  const int32_t* GetOutputFixed() const { return m_outputFixed; }
  const int32_t* GetInputFixed() const { return m_inputFixed; }
  // Table length for a full scale: ceil(F - 1e-10) in 0..65535, plus 1.
  static int32_t TableLengthFor(double fullScale);

  // Written directly by the owning stage; such a write does not empty the
  // tables.
  int32_t m_highlightWeight = -1;
  int32_t m_highlightCompression = -1;
  int32_t m_highlightLimit = 2147483647;
  bool m_toe = true;
  bool m_dither = false;
  int32_t m_outputMode = 1;

 private:
  void CopyParameters(const RavZColorMatch& other);
  void UpdateGainMatrix();
  void UpdateOutputExponent();
  void RebuildInverseTone();
  double Power(double x, double e) const;
  void ComputeKey();
  void FreeTables();
  template <int Stride>
  int16_t ConvertLineT(uint16_t* p, int32_t count);
  template <int Stride>
  int16_t ConvertAfterT(uint16_t* p, int32_t count, int32_t y, int32_t x0);
  template <int Stride, bool Reduce>
  void KernelPlain(uint16_t* p, int32_t count, int32_t row, int32_t x0);
  template <int Stride, bool Reduce>
  void KernelSSE2(uint16_t* p, int32_t count, int32_t row, int32_t x0);
  template <int Stride, bool Reduce, int Shift, bool Sse>
  void KernelLoop(uint16_t* p, int32_t count, int32_t row, int32_t x0);

  RavZMatrix3 m_baseMatrix;
  RavZVector3 m_gains{1.0, 1.0, 1.0};
  bool m_gainMatrixActive = false;
  RavZMatrix3 m_gainMatrix;
  bool m_linearCurvesActive = false;
  RavZCurveRGB m_linearCurves;
  bool m_extraExponentSet = false;
  double m_extraExponent = 1.0;
  bool m_outputCurvesActive = false;
  RavZCurveRGB m_outputCurves;
  double m_fullScale = 255.0;
  double m_gamma = 1.0;
  RavZCurve m_toneCurve;
  RavZCurve m_inverseToneCurve;
  bool m_inputMatrixActive = false;
  RavZMatrix3 m_inputMatrix;
  bool m_outputMatrixActive = false;
  RavZMatrix3 m_outputMatrix;
  double m_percent = 100.0;
  double m_thirdFactor = 1.0;
  double m_firstFactor = 1.0;
  double m_commonFactor = 1.0;
  int32_t m_outputMaximum = -1;
  double m_outputExponent = 1.0;
  bool m_built = false;

  RavZBuffer<uint16_t> m_linTable;
  int32_t m_inputFixed[9] = {};
  int32_t m_gainFixed[9] = {};
  int32_t m_outputFixed[9] = {};
  RavZBuffer<uint16_t> m_tone[3];
  RavZBuffer<uint16_t> m_fine[3];
  int32_t m_subStep = 1;
  int32_t m_indexMultiplier = 1;
  RavZBuffer<uint16_t> m_reduction;
  bool m_ditherActive = false;
  int32_t m_builtMode = 1;
  RavZSemaphoreXSpin m_lock;
  int32_t m_ditherOffsets[3][16] = {};
  RavZCacheManKey m_key;
};
