// Transfer curves: a channel value mapped from an input range onto an output
// range, optionally through a power (gamma) precomputed into a 16-bit table,
// and the curve set that chains input curves, a 3x3 matrix, output curves and
// a curve of its own for the fourth channel.  The set turns pixels of four
// 16-bit channels into pixels of four bytes (tiled-buffer conversion from 8- to
// 4-byte pixels, thumbnails, the fast development library).
//
// A curve is only changed by Set, which replaces it wholly or not at all, so a
// curve always evaluates inside its table.  A configured set is read-only
// while it converts and may be shared by several threads.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZPixel64.h"

class RavZTransferCurve {
 public:
  // An inactive identity over 0..65535 without a table.
  RavZTransferCurve();
  // A deep copy; when the table cannot be copied the copy holds none (its
  // table size is 0), so it never refers to the source's table.
  RavZTransferCurve(const RavZTransferCurve& other);
  RavZTransferCurve& operator=(const RavZTransferCurve&) = delete;
  ~RavZTransferCurve();

  // 0; -10003 when the table cannot be allocated and -1 for gamma other than
  // 1 with fewer than two entries, the curve then unchanged.
  int16_t Set(double gamma, double inLow, double inHigh, double outLow, double outHigh, int32_t tableSize);
  double Evaluate(double x) const;
  void ReleaseTable();
  // A heap copy, or null when memory (also for the table) runs out.
  RavZTransferCurve* Clone() const;

  bool IsActive() const noexcept { return m_active; }
  int32_t GetTableSize() const noexcept { return m_tableSize; }
  const uint16_t* GetTable() const noexcept { return m_table; }
  double GetGamma() const noexcept { return m_gamma; }

 private:
  // n entries, or null; asks the typed buffers' failure seam first.
  static uint16_t* AllocTable(int32_t n);

  bool m_active = false;
  int32_t m_tableSize = 0;
  uint16_t* m_table = nullptr;
  bool m_tableOwned = false;
  double m_gamma = 1.0;
  double m_inLow = 0;
  double m_inHigh = 65535;
  double m_outLow = 0;
  double m_outHigh = 65535;
  double m_inSpan = 65535;
  double m_outSpan = 65535;
  double m_indexScale = 0;
  double m_valueScale = 0;
  double m_slope = 1;
};

class RavZTransferCurveSet {
 public:
  RavZTransferCurveSet();
  // Copies the flags and the matrix and clones every curve; a curve that
  // cannot be cloned is left missing (its stage then passes its channels).
  RavZTransferCurveSet(const RavZTransferCurveSet& other);
  RavZTransferCurveSet& operator=(const RavZTransferCurveSet&) = delete;
  ~RavZTransferCurveSet();

  // A heap copy holding copies of every curve, or null when any of them
  // cannot be made.
  RavZTransferCurveSet* Clone() const;

  // One shared input curve for channels 0..2 (table of 65536 entries).
  int16_t SetInputCurve(double gamma, double inLow, double inHigh, double outLow, double outHigh);
  // The fourth channel's straight curve.
  int16_t SetFourthCurve(double inLow, double inHigh, double outLow, double outHigh);

  // Four values through the input curves, the matrix, the output curves and
  // the fourth curve; a disabled stage (or one missing its curve) passes its
  // channels.  Returns out.
  double* Apply(double out[4], const double in[4]) const;
  // One pixel to four bytes in channel order (clamped, truncated).
  uint8_t* ConvertPixel(uint8_t out[4], const _RAVZPIXEL64& pixel) const;
  // count pixels to count 4-byte pixels; 0 (count <= 0 does nothing).
  int16_t ConvertLine(void* out, const _RAVZPIXEL64* pixels, int32_t count) const;
  // Without the matrix stage every output byte depends on its own channel
  // alone: tables[k * 65536 + v] receives byte k of ConvertPixel for value v
  // in every channel, so that long runs convert by lookup.  False (tables
  // untouched) when the matrix stage is enabled.
  bool MakeChannelTables(uint8_t* tables) const;

  bool m_inputEnabled = false;
  bool m_inputShared = true;
  RavZTransferCurve* m_input[3] = {nullptr, nullptr, nullptr};
  bool m_outputEnabled = false;
  bool m_outputShared = true;
  RavZTransferCurve* m_output[3] = {nullptr, nullptr, nullptr};
  bool m_fourthEnabled = false;
  RavZTransferCurve* m_fourth = nullptr;
  bool m_matrixEnabled = false;
  RavZMatrix3 m_matrix;

 private:
  // Clones the other set's curves into this one; false when one failed.
  bool CopyCurves(const RavZTransferCurveSet& other);
};

// Stores each value saturated to 0..65535; returns pixel.
_RAVZPIXEL64* RavZPixel64Set(_RAVZPIXEL64* pixel, int32_t c0, int32_t c1, int32_t c2, int32_t c3);
