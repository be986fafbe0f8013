// The Mamiya quick readers beyond the fixed-layout one of code 50: codes 52
// and 53 read headerless big-endian frames of 12 bits in 16 of a fixed
// sensor size with a crop rectangle and supply their own settings.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "rawread/RavBRawReadBase.h"

class RavBRawReadMamiyaCropped : public RavBRawReadBase {
 public:
  ~RavBRawReadMamiyaCropped() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  uint16_t* ReadLine() override;
  // The fixed sensor size (the crop's size comes from Open).
  int16_t GetSize(int32_t* width, int32_t* height) override;
  int16_t GetOutputSize(int32_t* width, int32_t* height) override { return GetSize(width, height); }
  int32_t GetReaderCode() override { return m_code; }
  int16_t GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param, int32_t* profileSlot) override;

  const RavZRect& GetCrop() const { return m_crop; }

 protected:
  RavBRawReadMamiyaCropped(int32_t code, int32_t width, int32_t height, int32_t level, bool shifted)
      : m_code(code), m_sensorWidth(width), m_sensorHeight(height), m_level(level), m_shifted(shifted) {}

 private:
  int32_t m_code;
  int32_t m_sensorWidth;
  int32_t m_sensorHeight;
  int32_t m_level;  // white and clip level
  bool m_shifted;   // samples one position right, zero at both ends
  RavZBufferINT16U m_line;
  RavZBufferINT8U m_raw;
  RavZRect m_crop;
  int32_t m_row = 0;
  bool m_open = false;
};

// Code 52: 4008 x 5344, samples as stored (at most 4095), level 4095.
class RavBRawReadMamiya2 : public RavBRawReadMamiyaCropped {
 public:
  RavBRawReadMamiya2() : RavBRawReadMamiyaCropped(kRavBRawReadMamiya2Code, 4008, 5344, 4095, false) {}
};

// Code 53: 4032 x 5360, samples one position right with zero ends, level
// 3855.
class RavBRawReadMamiya3 : public RavBRawReadMamiyaCropped {
 public:
  RavBRawReadMamiya3() : RavBRawReadMamiyaCropped(kRavBRawReadMamiya3Code, 4032, 5360, 3855, true) {}
};

// Code 51: strip-organised little-endian 16-bit rows of a TIFF file read
// through the Mamiya parser, in order, moving to the next strip after
// RowsPerStrip rows.
class RavBRawReadMamiya1 : public RavBRawReadBase {
 public:
  static constexpr int32_t kMaxStrips = 3072;

  RavBRawReadMamiya1();
  ~RavBRawReadMamiya1() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  uint16_t* ReadLine() override;
  int16_t GetSize(int32_t* width, int32_t* height) override;
  int32_t GetReaderCode() override { return kRavBRawReadMamiya1Code; }

  int32_t GetCurrentStrip() const { return m_strip; }

 private:
  RavZBufferINT16U m_line;
  RavZBufferINT8U m_raw;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_rowsPerStrip = 0;
  std::vector<int64_t> m_stripOffsets;
  int32_t m_strip = 0;
  int32_t m_rowsInStrip = 0;
  int32_t m_lines = 0;
  bool m_open = false;
  // Camera values the quick path keeps but does not use.
  double m_gains[2] = {1.0, 1.0};
  RavZMatrix3 m_matrix;
  uint8_t m_record[8] = {};
  uint16_t m_value = 1;
};
