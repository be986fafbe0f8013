// The Olympus ORF quick reader (code 61): strip-organised 12-bit or 16-bit
// rows, optionally interlaced in fields, with a crop rectangle and three
// stored row layouts (12-bit pairs, 16-bit words, and 12 bits packed
// little-endian with a padding byte after every ten pixels, chosen by the
// parameter's mode index 2).  Its settings choose the output profile by
// colour mode, scale the sharpening by ISO, take the camera's or the
// parameter's black levels and a tone table from the maker's curves.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "rawread/RavBRawReadBase.h"

class RavBRawReadOlympusORF : public RavBRawReadBase {
 public:
  static constexpr int32_t kMaxStrips = 256;
  // The valid bits of a note that gives none.
  static constexpr int32_t kDefaultValidBits = 12;

  RavBRawReadOlympusORF();
  ~RavBRawReadOlympusORF() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  uint16_t* ReadLine() override;
  // The crop size.
  int16_t GetSize(int32_t* width, int32_t* height) override;
  // The sensor size.
  int16_t GetOutputSize(int32_t* width, int32_t* height) override;
  int32_t GetReaderCode() override { return kRavBRawReadOlympusORFCode; }
  int16_t GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param, int32_t* profileSlot) override;

  // The built-in curve a tone-table code chooses: 0, 1 or 2, else the
  // camera's tone value (outside 0..2: curve 1).
  static int32_t ToneIndexOf(int32_t toneTableCode, int32_t cameraValue);
  // Strip and row inside it of stored row b (false: no strip holds it).
  bool LocateRow(int32_t b, int32_t& strip, int32_t& rowInStrip) const;
  int32_t GetLayout() const { return m_layout; }
  int32_t GetInterlace() const { return m_interlace; }
  // Bytes of the stored line the current layout reads.
  int64_t GetRawLineBytes() const;

 private:
  // The levels of the current layout: the white, the right shift of the
  // samples and of the note's blacks.
  struct Levels {
    int32_t white;
    int32_t sampleShift;
    int32_t blackShift;
  };
  Levels LevelsOfLayout() const;
  bool AllocateBuffers();

  RavZBufferINT16U m_line;
  RavZBufferINT8U m_raw;
  int32_t m_row = 0;
  int32_t m_bits = 0;
  int32_t m_interlace = 1;
  int32_t m_pattern = 0;
  int32_t m_sensorWidth = 0;
  int32_t m_sensorHeight = 0;
  int32_t m_rowsPerStrip = 0;
  std::vector<int64_t> m_stripOffsets;
  double m_gains[2] = {1.0, 1.0};
  double m_exposureBase = 1.0;
  RavZMatrix3 m_cameraMatrix;
  int32_t m_black[4] = {0, 0, 0, 0};
  int32_t m_toneValue = 1;
  int32_t m_iso = 100;
  int32_t m_significantBits = kDefaultValidBits;
  int32_t m_shift = 0;
  int32_t m_mask = (1 << kDefaultValidBits) - 1;
  bool m_bigEndian = false;
  RavZRect m_crop;
  int32_t m_layout = 1;
  bool m_open = false;
};
