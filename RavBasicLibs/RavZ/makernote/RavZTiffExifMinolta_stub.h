// The Minolta parser (class code 60) of ".mrw" files, which also reads the
// MRW block structure in front of the sensor data.
//
// Real: the MRW blocks (PRD sizes, the TTW TIFF structure read in place,
// WBG scales and levels, RIF skipped), the maker note of the TTW structure
// (a plain IFD) with the camera settings of its tag 3 or 1, the model code,
// the sensor data's bits and size and the header check.  Stand-in: tags 64
// (the sensor data's size) and 136 (the screen nail) answer from the
// class's record (keys are the tag numbers); the camera-data end is never
// found.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifMinolta : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 60;
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifMinolta() = default;
  RavZTiffExifMinolta(const RavZTiffExifMinolta& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Minolta"; }
  RavZTiffExif* Dup() const override;
  // The note is a plain IFD.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override { return bytes && length >= 2 ? 0 : -1; }
  // ReadMRW.
  int16_t Read(RavZStorage* storage) override;

  // A zero byte and "MRM", the block-area length L, then up to four blocks;
  // an unknown tag or a failed read fails.  A file without the MRM tag is
  // read as a plain TIFF structure.
  int16_t ReadMRW(RavZStorage* storage);
  bool HasMRW() const { return m_hasMRW; }

  // The PRD block's sizes; -1 without an MRW structure.  (The TIFF getters
  // of an IFD's size stay reachable beside them.)
  using RavZTiffExifMakerStub_stub::GetImageWidth;
  int32_t GetRawWidth() const;
  int32_t GetRawHeight() const;
  int32_t GetImageWidth() const;
  int32_t GetImageHeight() const;
  // L + 8; -1 without an MRW structure.
  int64_t GetRawDataOffset() const;
  // Tag 3, else tag 1: a positive multiple of 4 bytes zeroes the 50 entries
  // and fills them with up to 50 big-endian 32-bit values.  0 when one of
  // the tags was read.
  int16_t GetCameraSettings(int32_t out[50]);
  // The cached code (settings entry 37) when the settings exist; else by
  // the Model text; -2 otherwise.
  int32_t GetModelCode();
  bool HasWBG() const { return m_hasWBG; }
  int16_t GetWBGScales(uint8_t out[4]) const;
  int16_t GetWBGLevels(uint16_t out[4]) const;
  // The size of the sensor data (bits receives 16 or 12); -1 when W or H is
  // not positive.
  int64_t GetRawBitsAndSize(int32_t& bits);
  // Tag 136 plus the TIFF structure's base; -1 when missing.
  int64_t GetScreenNailOffset() const;

  // A header test over at least 256 bytes: 0 passes.
  static int16_t CheckMRWHeader(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  bool m_hasMRW = false;
  bool m_hasPRD = false;
  bool m_hasWBG = false;
  uint32_t m_blockLength = 0;
  uint8_t m_prd[24] = {};
  uint8_t m_wbgScales[4] = {};
  uint16_t m_wbgLevels[4] = {};
  int32_t m_cachedModel = -3;  // -3: none cached
};
