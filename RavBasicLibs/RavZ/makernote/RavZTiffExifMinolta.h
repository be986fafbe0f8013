// The Minolta parser (class code 60) of ".mrw" files and the maker's JPEGs,
// which also reads the MRW block structure in front of the sensor data.
//
// The MRW file: a zero byte and "MRM", the block-area length L, then blocks
// ("PRD" sizes, "TTW" a TIFF structure read in place, "WBG" scales and
// levels, "RIF" skipped), each inside the block area; the sensor data
// follows.  Note form (public tag documentation of the maker's notes): a
// bare IFD, offsets from the TIFF header, in the file's byte order.  Tags
// read: 1 and 3 the camera settings (big-endian 32-bit values), 64 the
// size of 16-bit sensor data, 129 (0x81) the preview JPEG, 136 and 137
// (0x88, 0x89) its start (from the TIFF header) and length, 268 (0x10C)
// the lens type, 4 (the later cameras' settings, 16-bit values) whose value
// 70 is the camera's rotation.  No colour-space tag of the note is
// documented in the values 1 and 2, so the EXIF colour space answers by the
// ColorSpace tag.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifMinolta : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 60;

  RavZTiffExifMinolta();
  explicit RavZTiffExifMinolta(const RavZTiffExif& plain);
  RavZTiffExifMinolta(const RavZTiffExifMinolta& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Minolta"; }
  RavZTiffExif* Dup() const override;
  // The preview's start (0x0088): an offset from the TIFF header.
  std::span<const uint16_t> GetFileOffsetTags() const override;
  // ReadMRW.
  int16_t Read(RavZStorage* storage) override;
  // The base rule without the maker-note default, so that -1 stays.
  int32_t GetColorSpaceKind() override { return RavZTiffExif::GetColorSpaceKind(); }
  // ColorSpace (40961): 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }
  // With the identifier flag the lens type of tag 268 in decimal; the note
  // holds no lens text, so without it the base rule.
  int16_t GetLensName(RavZString& out, bool identifier) override;

  // An MRW file's orientation is the rotation of the note's later camera
  // settings (tag 4, 16-bit value 70): 76 gives 6 (turned 90 degrees
  // clockwise), 82 gives 8 (270 degrees), any other value, a shorter or a
  // missing tag 1.  The TTW structure's own tag 274 is not the picture's
  // orientation.  Files without MRW blocks take IFD 0's tag 274.
  int32_t GetOrientation(int32_t n) const override;

  // A zero byte and "MRM", the block-area length L, then up to four blocks
  // inside L and the storage; an unknown tag or a failed read fails.  A
  // file without the MRM tag is read as a plain TIFF structure.
  int16_t ReadMRW(RavZStorage* storage);
  bool HasMRW() const { return m_hasMRW; }

  // The PRD block's sizes; -1 without an MRW structure.  (The TIFF getters
  // of an IFD's size stay reachable beside them.)
  using RavZTiffExifMakerParser::GetImageWidth;
  int32_t GetRawWidth() const;
  int32_t GetRawHeight() const;
  int32_t GetImageWidth() const;
  int32_t GetImageHeight() const;
  // L + 8; -1 without an MRW structure.
  int64_t GetRawDataOffset() const;
  // Tag 3, else tag 1: a positive multiple of 4 bytes zeroes the 50 entries
  // and fills them with up to 50 big-endian 32-bit values, and entry 37 is
  // kept as the model code.  0 when one of the tags was read; another byte
  // count leaves the record untouched and keeps no model code.
  int16_t GetCameraSettings(int32_t out[50]);
  // The kept code (settings entry 37) when the settings give one; else by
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
  // The preview JPEG: tag 129's bytes, else tags 136 and 137 read from the
  // storage; -1 without one that begins with the JPEG start marker.
  int16_t GetPreviewImage(RavZStorage* storage, std::vector<uint8_t>& jpeg) const;

  // A header test over at least 256 bytes: 0 passes.
  static int16_t CheckMRWHeader(const uint8_t* bytes, int64_t length);
  // The largest end of the TIFF structure's data and of the sensor data
  // (L + 8 + its size), its last byte read; -1 otherwise (also for a file
  // that is neither an MRW file nor of the maker's Make).
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  bool m_hasMRW = false;
  bool m_hasPRD = false;
  bool m_hasWBG = false;
  uint32_t m_blockLength = 0;
  // The PRD block's sizes.
  uint16_t m_rawWidth = 0;
  uint16_t m_rawHeight = 0;
  uint16_t m_imageWidth = 0;
  uint16_t m_imageHeight = 0;
  uint8_t m_wbgScales[4] = {};
  uint16_t m_wbgLevels[4] = {};
  int32_t m_cachedModel = -3;  // -3: none kept
};
