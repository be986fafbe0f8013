// Six-sample cubic interpolation in fixed point: the natural cubic spline
// through six equally spaced samples s0..s5, evaluated between s2 and s3 at a
// fraction in 1/1024 of a sample step.  Integers only; the two work tables
// are allocated on the first precise interpolation and kept.
#pragma once

#include <cstdint>

class RavZRealZoom {
 public:
  RavZRealZoom() = default;
  RavZRealZoom(const RavZRealZoom&) = delete;
  RavZRealZoom& operator=(const RavZRealZoom&) = delete;
  virtual ~RavZRealZoom();

  // Allocates the two tables once; false when memory runs out.
  bool EnsureTables();
  // Coefficients of the precise spline from the samples set by SetSamples.
  void Prepare();
  // Coefficients of the coarse spline (no tables).
  void PrepareCoarse();
  // ((((A v + B) v) / 128 + C) v) / 2^21 in 64 bits, v = fraction / 8.
  int64_t Evaluate64(int32_t fraction) const;

  void SetSamples(const int32_t* samples) { m_samples = samples; }
  int32_t GetA() const { return m_a; }
  int64_t GetB() const { return m_b; }
  int32_t GetC() const { return m_c; }

 private:
  friend class RavZAreaBase;
  int32_t* m_first = nullptr;
  int32_t* m_second = nullptr;
  const int32_t* m_samples = nullptr;
  int32_t m_a = 0;
  // B reaches E2 x 384, above 32 bits for alternating 16-bit samples.
  int64_t m_b = 0;
  int32_t m_c = 0;
  bool m_tablesReady = false;
};

// Base of the area-resampling and line-correction classes that interpolate
// per output sample.
class RavZAreaBase {
 public:
  RavZAreaBase() = default;
  virtual ~RavZAreaBase() = default;

  // 8-bit samples: evaluation in 32 bits.  Answers 0 for negative results.
  int32_t Interpolate8(const int32_t* samples, int32_t fraction);
  // 16-bit samples: evaluation in 64 bits (callers clamp to 65535).
  int32_t Interpolate16(const int32_t* samples, int32_t fraction);
  int32_t InterpolateCoarse(const int32_t* samples, int32_t fraction);

  RavZRealZoom& GetRealZoom() { return m_zoom; }

 private:
  RavZRealZoom m_zoom;
};
