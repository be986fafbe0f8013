// Sampled spectra: standard illuminants, daylight at any temperature and
// tint, colour-checker patches, Gaussian bands, their sums, products and
// scalings, reduced to CIE XYZ; and the synthesis of a smooth spectrum with
// given tristimulus values.
//
// A spectrum holds n + 1 samples at lowerGuard + i·step, whose first and last
// are 0, so it falls linearly to 0 over one step outside its range.
// Statuses are 0 or -1.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZMatrixN.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZColorSpectreBasicFunctions {};
class RavZColorSpectreTypeDefine {};
class RavZColorSpectreObject;
class RavZColorSpectreLight;

class RavZColorSpectreBase : public RavZObjContents,
                             public RavZColorSpectreBasicFunctions,
                             public RavZColorSpectreTypeDefine {
 public:
  RavZColorSpectreBase();
  ~RavZColorSpectreBase() override;
  RavZColorSpectreBase(const RavZColorSpectreBase& other);
  RavZColorSpectreBase& operator=(const RavZColorSpectreBase& other);

  // A step that is not positive and finite, or more than kMaxSamples
  // samples, answers -1 with the spectrum unchanged.
  int16_t SetSampling(double start, double end, double step, const double* values);
  int16_t SetSamples(double start, double end, double step, const RavZVectorN& values);
  double GetValue(double lambda) const;
  RavZVector3* GetXYZ(RavZVector3* out) const;

  int16_t SetSum(const RavZColorSpectreBase* a, const RavZColorSpectreBase* b);
  int16_t SetProduct(const RavZColorSpectreBase* a, const RavZColorSpectreBase* b);
  int16_t SetScaled(const RavZColorSpectreBase* a, double number);
  RavZColorSpectreObject operator+(const RavZColorSpectreBase& b) const;
  RavZColorSpectreLight operator*(const RavZColorSpectreBase& b) const;
  RavZColorSpectreObject operator*(double number) const;

  // Types: 0 A, 2 C, 3 D50, 4 D55, 5 D65, 6 D75.
  int16_t SetIlluminant(int32_t type, double start, double end, double step);
  int16_t SetChartPatch(int32_t patch, double start, double end, double step);
  // A tint of exactly -10 means the daylight locus.
  int16_t SetDaylight(double kelvin, double tint, double start, double end, double step);
  int16_t SetGaussian(double centre, double width, bool reciprocal, double start, double end, double step);
  void SetName(const char* text);

  const RavZString& GetName() const { return m_name; }
  double GetLowerGuard() const { return m_lowerGuard; }
  double GetUpperGuard() const { return m_upperGuard; }
  double GetStep() const { return m_step; }
  const RavZVectorN& GetSamples() const { return m_samples; }

  static constexpr int32_t kMaxSamples = 1000000;

 protected:
  // Fills this from count + 1 values f(start + i·step), λ advanced by addition.
  template <class F>
  int16_t SetFromFunction(double start, double end, double step, F f);

  double m_lowerGuard = 0;
  double m_upperGuard = 0;
  double m_step = 0;
  RavZVectorN m_samples;
  RavZString m_name;
};

// A light source or a reflected light.
class RavZColorSpectreLight : public RavZColorSpectreBase {
 public:
  using RavZColorSpectreBase::RavZColorSpectreBase;
  RavZColorSpectreLight() = default;
};

// A surface reflectance or an intermediate result.
class RavZColorSpectreObject : public RavZColorSpectreBase {
 public:
  using RavZColorSpectreBase::RavZColorSpectreBase;
  RavZColorSpectreObject() = default;
};

int16_t RavZColorSpectreMakeGaussianBands(RavZColorSpectreBase* spectra, int32_t count, double first,
                                          double last, bool reciprocal, double start, double end, double step);
int16_t RavZColorSpectreSynthesize(RavZColorSpectreBase* target, const RavZVector3& xyz, bool weighted,
                                   RavZMatrixN* response, double start, double end, double step);
