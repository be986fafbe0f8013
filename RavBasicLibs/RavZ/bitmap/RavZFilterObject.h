// Integer convolution kernels: taps rounded so that they sum to 32768 (or a
// smaller power of two for kernels with large negative lobes), with the sum
// and the centre beside them, so filters divide by a shift.  Builders make
// Gaussian kernels, outer products and convolutions of kernels.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContents.h"

// Odd tap count of a Gaussian whose outer weights fall below threshold x the
// running sum; 0 for a threshold <= 0, a base <= 1, a non-finite or
// non-positive sigma, or a count above 65535.
int32_t RavZFilterGaussianTapCount(double sigma, double threshold, double base, bool halfOffset);
// Sigma whose tap count is n (odd, above 2), or -1.
double RavZFilterGaussianSigma(int32_t n, double threshold, double base, bool halfOffset);
// Rounds weights to taps summing exactly to total; the rest goes to the
// centre.  false when the weights' sum is 0 or not finite.
bool RavZFilterQuantizeWeights(int32_t* out, const double* weights, int32_t count, int32_t centre,
                               int32_t total);
// Total 32768, or 32768 / 2^k (k <= 7) when the absolute sum needs it; 0 or
// -1 (out then unspecified; callers keep their kernel).
int16_t RavZFilterQuantizeKernel(int32_t* out, const double* weights, int32_t count, int32_t centre);

class RavZFilterObjectBasicFunctions {};

// Assignment of a 4-byte-element aligned buffer: nothing for a self
// assignment; otherwise dst is reallocated to the source's elements in use
// and receives them (its valid count unset).  false when the allocation
// failed (dst then empty).
bool RavZBufferAlignedAssign4(RavZBufferINT32S* dst, const RavZBufferINT32S& src);

// out[i] = a[i] - b[i] for i = 0..3.
void RavZSubtract4d(double* out, const double* a, const double* b);

class RavZFilterObject1D : public RavZObjContents, public RavZFilterObjectBasicFunctions {
 public:
  RavZFilterObject1D() = default;
  int16_t SetTaps(const int32_t* taps, int32_t count, int32_t centre);
  int16_t SetWeights(const double* weights, int32_t count, int32_t centre);
  int32_t GetCount() const;
  const int32_t* GetTaps() const { return m_taps.GetData(); }
  int32_t GetSum() const { return m_sum; }
  int32_t GetCentre() const { return m_centre; }
  // Usable by a filter: taps present, at least two of them, a positive sum.
  bool IsUsable() const { return GetTaps() && GetCount() >= 2 && m_sum > 0; }
  // Copies the other kernel's taps, sum and centre (nothing for itself):
  // 0, or -1 when the taps could not be allocated (this kernel is then
  // empty).
  int16_t Assign(const RavZFilterObject1D& other);
  double KernelDistance(const RavZFilterObject1D& other) const;

  static int16_t MakeGaussian(RavZFilterObject1D* kernel, double sigma, int32_t n, double threshold,
                              double base, bool halfOffset);
  // Least-squares inverse (deconvolution) kernel of source, an odd kernel of
  // at least 3 taps.  extra >= 0 makes n + 2 extra taps; extra < 0 searches
  // extra = 0 .. 2n for the inverse whose own inverse comes closest to the
  // source, stopping at the first within tolerance.
  static int16_t MakeInverse(RavZFilterObject1D* out, const RavZFilterObject1D& source, int32_t extra,
                             double tolerance);

 private:
  RavZBufferINT32S m_taps;
  int32_t m_sum = 0;
  int32_t m_centre = 0;
};

class RavZFilterObject2D : public RavZObjContents, public RavZFilterObjectBasicFunctions {
 public:
  RavZFilterObject2D() = default;
  int16_t SetTaps(const int32_t* taps, int32_t width, int32_t height, int32_t cx, int32_t cy);
  int16_t SetWeights(const double* weights, int32_t width, int32_t height, int32_t cx, int32_t cy);
  void GetSize(int32_t* width, int32_t* height) const;
  void GetCentre(int32_t* cx, int32_t* cy) const;
  // The tap at (column, row), or 0 outside the kernel.
  int32_t GetTap(int32_t column, int32_t row) const;
  const int32_t* GetTaps() const { return m_taps.GetData(); }
  int32_t GetSum() const { return m_sum; }

  static int16_t MakeOuterProduct(RavZFilterObject2D* out, const RavZFilterObject1D& h,
                                  const RavZFilterObject1D& v);
  static int16_t MakeConvolution(RavZFilterObject2D* out, const RavZFilterObject2D& a,
                                 const RavZFilterObject2D& b);

 private:
  RavZBufferINT32S m_taps;
  int32_t m_sum = 0;
  int32_t m_cx = 0;
  int32_t m_cy = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
};
