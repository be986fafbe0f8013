// Pattern-driven Bayer interpolation.  For every pixel of a raw line the
// judge compares pairs of neighbouring samples against a threshold (one bit
// per comparison); the bit pattern indexes a table loaded from a pattern
// file, whose entry names the two kernels (averages of neighbours) that fill
// the two missing colours.  The developer applies those kernels.
//
// Colour codes of a pixel (the Bayer phase): 0 red, 1 green on a red row,
// 2 green on a blue row, 3 blue.  Along a line the code flips its lowest bit
// on odd columns; codes 4..7 and 8..11 are two further families of four.
//
// A line window is seven row pointers (rows y-3 .. y+3) of 16-bit samples,
// each pointing three columns left of the segment's first pixel, so column x
// is element x + 3 and x-2 .. x+2 are addressable.
//
// Pattern file (little-endian): u32 count of table 0 (256), 256 kernel codes
// for red and blue sites, u32 count of table 1 (1024), 1024 kernel codes for
// green sites; a kernel code is two u16 kernel numbers.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZKX2BasicFunctions {};

class RavZKX2TypeDefine {
 public:
  // A kernel code: the first and the second kernel number.
  struct _TWIN_INT16U {
    uint16_t first;
    uint16_t second;
  };
};

// Seven row pointers, rows y-3 .. y+3.
using RavZKX2Window = const uint16_t* const*;

// Code of the pixel at column x of a line whose first pixel has code code;
// -1 for codes outside 0..11.
inline int32_t RavZKX2ColumnCode(int32_t code, int64_t x) {
  if (code < 0 || code > 11) return -1;
  return code ^ static_cast<int32_t>(x & 1);  // families of four keep their base
}

class RavZKX2RawJudge : public RavZKX2BasicFunctions,
                        public RavZKX2TypeDefine,
                        public RavZStorageTools,
                        public RavZObjContents {
 public:
  RavZKX2RawJudge() = default;
  ~RavZKX2RawJudge() override = default;

  // -1 (unchanged) when t < 0.
  virtual int16_t SetThreshold(int32_t t);
  // Entries of table 0 (256) and table 1 (1024).
  virtual int32_t GetTableSize(int32_t table);
  // 256 for codes 0 and 3, 1024 for any other code.
  virtual int32_t GetPatternCount(int32_t code);
  virtual void JudgePixel(int32_t* pattern, RavZKX2Window window, int32_t code, int64_t x);
  // patterns[i] for column i * step; count below 2 judges column 0 only
  // (nothing for count 0 or less).
  virtual void JudgeLine(int32_t* patterns, RavZKX2Window window, int32_t code, int32_t count, int32_t step);
  virtual int32_t GetThreshold() { return m_threshold; }

 protected:
  int32_t m_threshold = 81;
};

class RavZKX2RawDevelop : public RavZKX2BasicFunctions,
                          public RavZKX2TypeDefine,
                          public RavZStorageTools,
                          public RavZObjContents {
 public:
  RavZKX2RawDevelop() = default;
  ~RavZKX2RawDevelop() override = default;

  // The colour code that the first (second = false) or second kernel fills.
  virtual int32_t GetKernelColour(int32_t code, bool second);
  virtual void GetDefaultKernel(_TWIN_INT16U* out, int32_t code) { *out = DefaultKernel(code); }
  virtual _TWIN_INT16U DefaultKernel(int32_t code);
  virtual void GetKernelCounts(_TWIN_INT16U* out, int32_t code) { *out = KernelCounts(code); }
  // (3, 3) at green sites, (15, 15) elsewhere.
  virtual _TWIN_INT16U KernelCounts(int32_t code);
  // Writes blue, green and red of the pixel; the fourth channel is left.
  // A kernel number beyond the site's kernels is taken as kernel 0.
  virtual void DevelopPixel(_RAVZPIXEL64* pixel, RavZKX2Window window, int32_t code, _TWIN_INT16U kernel, int64_t x);
  // pixels[i] from column i * step with kernel code codes[i]; count below 2
  // develops column 0 only (nothing for count 0 or less).
  virtual void DevelopLine(_RAVZPIXEL64* pixels, RavZKX2Window window, int32_t code, const _TWIN_INT16U* codes,
                           int32_t count, int32_t step);
};

// Development-debug record of one pattern.
struct RavZKX2DevelopDebugInfo {
  int32_t first;
  float value;
  int32_t count = 0;
  int32_t fourth = 0;
  uint8_t scaleFlag = 0;  // 0: centred scale, else offset scale
  uint8_t excluded = 0;
  // The record's 12-bit debug level, 0..4095; 0 without samples or when
  // excluded.  Computed in double, clamped before truncation (NaN gives 0).
  uint16_t GetLevel() const;
};

// Pattern statistics record; built with the object, nothing fills it.
class RavZKX2StoreDevelopPattern {
 public:
  struct _SUM_ELEMENT {
    int64_t sum;
    int64_t count;
  };
  RavZBufferAligned<_SUM_ELEMENT, 128> m_sums;
  int32_t m_count = 0;
  int32_t m_first = 0;
  int32_t m_second = 1;
};

class RavZKX2 : public RavZKX2BasicFunctions,
                public RavZKX2TypeDefine,
                public RavZStorageTools,
                public RavZObjContents {
 public:
  RavZKX2();
  ~RavZKX2() override;
  RavZKX2(const RavZKX2&) = delete;
  RavZKX2& operator=(const RavZKX2&) = delete;

  // Reads the pattern file at path.  0; -1 when the storage cannot be made
  // or the tables cannot be read; the file's open status when it cannot be
  // opened.
  int16_t LoadPatternFile(const char* path);
  // Reads both tables from the storage's position.  The counts must be 256
  // and 1024 and every kernel number must name a kernel of its site (0..14
  // for table 0, 0..2 for table 1).  Both tables are emptied first; -1 on
  // the first failure, a table read before it staying loaded; a bad kernel
  // number empties both tables.
  int16_t ReadPatternTables(RavZStorage* storage);
  // 0 when both tables hold their full entry counts, else -1.
  int16_t IsReady();
  // Develops count pixels of a line (see RavZKX2RawDevelop::DevelopLine); the
  // fourth channel becomes 4095.  -1, nothing written, when the tables are
  // not ready or a work buffer cannot be had.
  int16_t DevelopLine(_RAVZPIXEL64* pixels, RavZKX2Window window, int32_t code, int32_t count, int32_t step);
  // Releases the two work buffers.
  int16_t FreeWork();

  bool IsPatternLoaded() const { return m_patternLoaded != 0; }
  // Debug mode code under which DevelopLine writes debug levels into the
  // fourth channel, and the four debug tables; nothing but tests sets them.
  static constexpr int32_t kDebugMode = 4113;
  void SetDebugForTest(int32_t mode, const RavZBuffer<RavZKX2DevelopDebugInfo>* tables) {
    m_debugMode = mode;
    for (int i = 0; i < 4 && tables; ++i) {
      m_debugRecords[i].Free();
      if (tables[i].GetValidCount() > 0 && m_debugRecords[i].Alloc(tables[i].GetValidCount(), true))
        for (int32_t k = 0; k < tables[i].GetValidCount(); ++k) m_debugRecords[i][k] = tables[i][k];
    }
  }
  RavZKX2RawJudge* GetJudge() { return m_judgeInUse; }
  RavZKX2RawDevelop* GetDeveloper() { return m_developerInUse; }
  const RavZBufferAligned<_TWIN_INT16U, 128>& GetTable(int32_t i) const { return m_tables[i & 1]; }

 private:
  RavZKX2RawDevelop m_developer;
  RavZKX2RawJudge m_judge;
  RavZBufferAligned<_TWIN_INT16U, 128> m_tables[2];
  RavZBuffer<RavZKX2DevelopDebugInfo> m_debugRecords[4];
  RavZBufferINT32S m_patternWork;
  RavZBufferAligned<_TWIN_INT16U, 128> m_codeWork;
  RavZKX2RawJudge* m_judgeInUse;
  RavZKX2RawDevelop* m_developerInUse;

  uint8_t m_patternLoaded = 0;
  int32_t m_debugMode = 0;

 public:
  // Statistics part: built and destroyed with the object, otherwise unused.
  RavZKX2RawDevelop m_statDeveloper;
  RavZKX2RawJudge m_statJudge;
  RavZBuffer<RavZKX2StoreDevelopPattern> m_statPatterns[4];
  int32_t m_statFirst = 34;
  int32_t m_statSecond = 819;
  uint8_t m_flag2 = 0;
  uint8_t m_flag3 = 0;
};
