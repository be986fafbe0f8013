// The line-stream zoom: scales a stream of lines to a new width and height,
// one output line per GetLine, reading source rows only as far as needed.
//
// Reduction averages the source area each output pixel covers (fractional
// coverage at its edges in 1/256, whole pixels, float64 for the largest
// areas, or a dedicated 2:1 block mean); enlargement interpolates linearly in
// 1/1024 steps, or along a cubic spline where six neighbouring samples show a
// step.  Open chooses one numbered line routine from the layout, the two
// factors and the mode, and builds every table the routine needs, so that
// GetLine allocates nothing.
#pragma once

#include <cstdint>

#include "fastdevelop/RavFAreaBase.h"
#include "RavZ/foundation/RavZBuffer.h"

// Zoom modes (bit 0 of the block's mode is ignored).
constexpr int32_t RAVF_ZOOM_MODE_DEFAULT = 0;
constexpr int32_t RAVF_ZOOM_MODE_ALPHA = 2;           // alpha-weighted with 4 samples
constexpr int32_t RAVF_ZOOM_MODE_POINT = 4;           // point sampling
constexpr int32_t RAVF_ZOOM_MODE_BILINEAR = 8;        // bilinear only
constexpr int32_t RAVF_ZOOM_MODE_ALPHA_BILINEAR = 10;
constexpr int32_t RAVF_ZOOM_MODE_WHOLE = 16;          // bilinear, whole-pixel reduction
constexpr int32_t RAVF_ZOOM_MODE_ALPHA32 = 32;
constexpr int32_t RAVF_ZOOM_MODE_BILINEAR64 = 64;
constexpr int32_t RAVF_ZOOM_MODE_KEEP4TH = 128;       // 32-bit, fourth byte carried

class RavFZoom : public RavFAreaBase {
 public:
  RavFZoom() = default;
  ~RavFZoom() override;

  // The base Open, then the routine selection: -1 for a factor under
  // 1/1024, a start that is negative or not finite, mode 128 other than a
  // 32-bit reduction of at most 2^23 pixels per output pixel, or a failed
  // allocation.
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  // One output line: 0, or -1 when the routine failed (a source row could
  // not be read or skipped, whatever the source answered, or the stream
  // ended for the copying and point-sampling routines).
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int32_t SkipLines(int32_t k) override;
  bool Rewind() override;

  // The selected routine (-1 when none).
  int32_t GetRoutine() const { return m_routine; }
  bool IsAlphaWeighted() const { return m_alphaWeighted; }
  bool IsBilinearOnly() const { return m_bilinearOnly; }
  // Column start table (output width + 1 entries) and the integer column
  // weight table of the reduction routines (null where unused).
  const int32_t* GetColumnStarts() const { return m_starts.GetData(); }
  const int32_t* GetColumnWeights() const { return m_weights.GetData(); }
  // Accumulators of the integer reduction routines after the last line:
  // (samples per pixel + 1) per output pixel, the weight sum last.
  const int64_t* GetAccumulators() const { return m_acc.GetData(); }

 private:
  void FreeRoutineBuffers();
  bool BuildColumnTables(bool fractional, bool floatWeights);
  bool AllocEnlargeBuffers();
  bool Advance();  // brings the ring to the current source row

  // Routines.
  bool CopyLine(unsigned char* line);           // 0
  bool PointSample(unsigned char* line);        // 5
  bool ReduceFraction(unsigned char* line);     // 7, 9, 11, 15, 21
  bool ReduceWhole(unsigned char* line);        // 8, 10, 12, 16, 20, 22
  bool ReduceFloat(unsigned char* line);        // 13, 14
  bool ReduceHalf(unsigned char* line);         // 19
  bool Enlarge(unsigned char* line);            // 1, 3, 17, 18

  template <class S, int SPP>
  void AccumulateFraction(const unsigned char* row, int64_t rowWeight, bool first);
  template <class S, int SPP>
  void AccumulateWhole(const unsigned char* row, bool first);
  template <class S>
  void AccumulateFloat(const unsigned char* row, double rowWeight, bool first);
  void AccumulateAlpha(const unsigned char* row, int64_t rowWeight, bool whole, bool first);
  void AccumulateKeep4th(const unsigned char* row, int64_t rowWeight, bool whole, bool first);
  void WriteAverages(unsigned char* line);
  template <bool In8, bool Out8>
  void WriteQuotients(unsigned char* line) const;
  void WriteSample(unsigned char* line, int64_t index, int64_t value) const;
  void ConvertRow(const unsigned char* src, int32_t srcPixels, unsigned char* dst) const;

  void FillEnlargeCache(int32_t fy);
  // The spline through six samples (coefficients once per neighbourhood),
  // evaluated at a fraction in 1/1024 and limited to the sample range.
  static void Prepare(RavZRealZoom& z, const int32_t* six);
  int32_t SplineValue(const RavZRealZoom& z, int32_t s2, int32_t fraction) const;
  bool HasStep(const int32_t* six) const;
  void WriteEnlarged(unsigned char* line, int64_t index, int32_t value) const;

  int32_t m_routine = -1;
  int32_t m_mode = 0;
  bool m_alphaWeighted = false;
  bool m_bilinearOnly = false;
  double m_xStart = 0.0;
  double m_yStart = 0.0;
  int64_t m_xStart1024 = 0;
  int64_t m_xStart20 = 0;
  int64_t m_xStart16 = 0;
  int32_t m_columnBase = 0;  // integer part of xStart: added to every column
  int32_t m_lastColumn = 0;  // last column a reduction may read, relative to the base

  // Reduction tables.
  RavZBuffer<int64_t> m_acc;
  RavZBuffer<double> m_accFloat;
  RavZBuffer<int32_t> m_starts;   // G
  RavZBuffer<int32_t> m_weights;  // 1/256
  RavZBuffer<double> m_weightsFloat;
  RavZBuffer<unsigned char> m_convert;  // routines 0 and 5
  int64_t m_pointRow = -1;              // routine 5: source row in the scratch row

  // Enlargement.
  int32_t m_yq = 0;       // yf in 1/1024
  int32_t m_cacheRowLength = 0;
  RavZBuffer<int32_t> m_cache;
  int32_t m_cacheRows = 0;
  int32_t m_cachedLeft = 0;
  int32_t m_nextCached = 0;
  RavZBuffer<int32_t> m_w1;
  RavZBuffer<int32_t> m_w0;
  RavZBuffer<int32_t> m_six;      // routine 18: six vertical samples per column sample
  RavZBuffer<uint8_t> m_steps;    // routine 18: their step test
  RavZRealZoom m_rowSplines[4];   // horizontal pass: one spline per sample
};
