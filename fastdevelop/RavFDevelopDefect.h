// Defect repair on the raw mosaic of the fast development chain.
//
//   RavFDevelopDefectRAV  repairs the sites of a RavZPixelDefects list;
//   RavFDevelopDefect     works from the sensor calibration block
//                         _RAVFDEFECTPARAM: it corrects readout segments,
//                         per-pixel gain, dark offset and seams while it
//                         prepares each line, classes the listed defects,
//                         and repairs them by class; Calibrate measures the
//                         block from test exposures.
//
// Both read 48-bit raw lines, keep a window of five prepared 64-bit lines
// (three samples and a mark or class in the fourth), and replace a marked
// site by the mean of its unmarked same-colour neighbours two lines and two
// columns away; with fewer than four of them, the nearest unmarked sites of
// its own line beyond marked neighbours help out.
//
// The calibration block is 88,577,088 bytes, mostly the per-pixel table
// (3072 columns by 2048 rows).  It is a byte block read and written at the
// offsets below with memcpy; the stage refuses a stream or block whose
// limits would take it outside the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "fastdevelop/RavFBase.h"

inline constexpr size_t kRavFDefectParamSize = 88577088;
inline constexpr int32_t kRavFDefectMaxColumns = 3072;
inline constexpr int32_t kRavFDefectMaxRows = 2048;
inline constexpr int32_t kRavFDefectMaxListed = 27000;

// Byte offsets into the calibration block (integers 32-bit).
inline constexpr size_t kRavFDefectMeans = 0;          // 12 ints: segment s, colour k at 16 s + 4 k
inline constexpr size_t kRavFDefectB1 = 48;            // first column of segment 1
inline constexpr size_t kRavFDefectB2 = 52;            // first column of segment 2
inline constexpr size_t kRavFDefectRects = 56;         // 3 x (x0, y0, x1, y1), ends exclusive
inline constexpr size_t kRavFDefectAreaX0 = 104;       // measured area: first column,
inline constexpr size_t kRavFDefectAreaY0 = 108;       // first row,
inline constexpr size_t kRavFDefectAreaX1 = 112;       // end column,
inline constexpr size_t kRavFDefectAreaY1 = 116;       // end row (exclusive)
inline constexpr size_t kRavFDefectThreshold = 120;    // defect threshold in percent
inline constexpr size_t kRavFDefectL2 = 124;           // class-2 limit
inline constexpr size_t kRavFDefectL3 = 128;           // class-3 limit
inline constexpr size_t kRavFDefectT1 = 132;           // flatness limits
inline constexpr size_t kRavFDefectT2 = 136;
inline constexpr size_t kRavFDefectGain1 = 140;        // segment gains in 1/4096
inline constexpr size_t kRavFDefectGain2 = 144;
inline constexpr size_t kRavFDefectCount = 148;        // listed defects, at most 27000
inline constexpr size_t kRavFDefectList = 152;         // (column, row, value in percent) triples
inline constexpr size_t kRavFDefectDarkSwitchA = 324152;
inline constexpr size_t kRavFDefectSeamSwitchA = 324153;
inline constexpr size_t kRavFDefectTargets = 324156;   // 4 ints: flat-field targets per colour
inline constexpr size_t kRavFDefectCorrectionSwitch = 324172;
inline constexpr size_t kRavFDefectDarkSwitchB = 324173;
inline constexpr size_t kRavFDefectSeamSwitchB = 324174;
inline constexpr size_t kRavFDefectDarkLevelIndex[6] = {324175, 324184, 324200, 324216, 324232, 324248};
inline constexpr size_t kRavFDefectDarkLevelValue = 324176;  // 6 float64, 16 bytes apart: C, C2 of models 0-2
inline constexpr size_t kRavFDefectSeamLevels = 324264;  // 3 bytes; the first is the reference level P
inline constexpr size_t kRavFDefectSeamParams = 324268;  // int (q1, q2, q3) at + 48 s + 12 k
inline constexpr size_t kRavFDefectSeamCurves = 324412;  // 12-byte records at + 12 (7 r + d + 3)
inline constexpr size_t kRavFDefectPixels = 496444;      // 14-byte records at + 14 (3072 r + c)

// Offsets into the 160-byte extra block.
inline constexpr size_t kRavFDefectExtraLevelIndex = 56;  // byte S
inline constexpr size_t kRavFDefectExtraLevelValue = 64;  // float64 V

struct _RAVFDEFECTPARAM {
  uint8_t bytes[kRavFDefectParamSize];
};
struct _RAVFDEFECTEXTRA {
  uint8_t bytes[160];
};
static_assert(sizeof(_RAVFDEFECTPARAM) == 88577088 && sizeof(_RAVFDEFECTEXTRA) == 160, "block sizes");
static_assert(kRavFDefectList + 12 * kRavFDefectMaxListed == kRavFDefectDarkSwitchA, "the list's end");
static_assert(kRavFDefectSeamCurves + 12 * 7 * kRavFDefectMaxRows == kRavFDefectPixels, "seam table's end");
static_assert(kRavFDefectPixels + 14 * size_t{kRavFDefectMaxColumns} * kRavFDefectMaxRows <= kRavFDefectParamSize,
              "the per-pixel table lies inside the block");

// Field access by offset.
template <class T>
inline T RavFDefectGet(const void* block, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, sizeof v);
  return v;
}
template <class T>
inline void RavFDefectPut(void* block, size_t offset, T v) {
  std::memcpy(static_cast<uint8_t*>(block) + offset, &v, sizeof v);
}

// The class of a listed defect: 3 when |value - 100| > L3, 2 when > L2, else 1.
int32_t RavFDefectClass(int32_t value, int32_t l2, int32_t l3);

class RavFDevelopDefectRAV : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void*) override { return 0; }
  // param: the RavZPixelDefects list (kept by pointer; -1 for null).
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }

  int32_t GetColumnCapacity() const { return m_columns.GetCount(); }

 private:
  static int16_t Prepare(void* self, void* line);

  const RavZPixelDefects* m_list = nullptr;
  _RAVFIMAGEINFO m_info{};
  RavFGetLineFunc m_chainSource = nullptr;
  void* m_context = nullptr;
  RavZBufferRAVZPIXEL48 m_raw;
  RavZBufferINT32S m_columns;
  int32_t m_prepared = 0;
  int32_t m_row = 0;
};

class RavFDevelopDefect : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  // Calibrate with the reserved value as the mode and no extra block.
  int16_t Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext, void* param,
                  int32_t mode) override;
  // Fills a whole calibration block with its defaults.
  int16_t GetDefaultParam(void* param) override;
  // Without a calibration block: -1 after the descriptor tests.
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }

  // Reads test exposures of the descriptor's size and fills parts of the
  // block by mode: 0 segment means, 1 defect list and segment gains, 2
  // per-pixel gains, 3-8 dark exposures, 9-11 seam exposures; any other
  // mode reads nothing and answers 0.  -1 for a stream or block outside the
  // tables' limits; a failing read is answered with what was read stored.
  virtual int16_t Calibrate(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                            _RAVFDEFECTPARAM* block, int32_t mode, const _RAVFDEFECTEXTRA* extra);
  // The open with the calibration block (kept by pointer) and the extra
  // block (copied when given); -1 for a null block or limits the tables
  // cannot hold (width above 3072, height above 2048, segment boundaries
  // outside 0 <= B1 <= B2 <= width, more than 27000 listed defects).
  virtual int16_t OpenEx(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                         const _RAVFDEFECTPARAM* block, const _RAVFDEFECTEXTRA* extra);

  // The limits test of OpenEx and Calibrate.
  static bool WithinLimits(const _RAVFDEFECTPARAM* block, int32_t width, int32_t height);

 private:
  static int16_t Prepare(void* self, void* line);
  void FullCorrection(const _RAVZPIXEL48* raw, _RAVZPIXEL64* out, int32_t r, int32_t levelGain) const;

  const _RAVFDEFECTPARAM* m_block = nullptr;
  _RAVFDEFECTEXTRA m_extra{};
  _RAVFIMAGEINFO m_info{};
  RavFGetLineFunc m_chainSource = nullptr;
  void* m_context = nullptr;
  RavZBufferRAVZPIXEL48 m_raw;
  int32_t m_prepared = 0;
  int32_t m_row = 0;
};
