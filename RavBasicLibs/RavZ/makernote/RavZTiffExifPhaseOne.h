// The Phase One parser (class code 122) of Phase One TIFF files.
//
// The Phase One block (public tag documentation of the maker's files) is the
// value of the EXIF MakerNote: "IIII" and three bytes and 'R' ... (little-
// endian) or "MMMMRaw" and a byte (big-endian), at byte 8 the directory's
// offset; the directory holds a 32-bit entry count, 4 unused bytes and
// 16-byte entries (tag, value-size code, byte count, the value itself when
// it fits four bytes or its offset).  Offsets count from the block's first
// byte and must lie in the block.  Tags used: 256 the camera's orientation
// (0 level, 1 turned 90 degrees clockwise, 2 turned 270, 3 turned 180), 263
// the three balance values (floats), 264 and 265 the sensor size, 266 to
// 269 the valid area (left, top, width, height), 271 the raw data, 540 the
// row-offset table, 546 the split column, 547 the black table, 0x410 the
// camera model text.
#pragma once

#include <map>
#include <string>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifPhaseOne : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 122;

  RavZTiffExifPhaseOne() = default;
  explicit RavZTiffExifPhaseOne(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {}
  RavZTiffExifPhaseOne(const RavZTiffExifPhaseOne& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Phase One"; }
  RavZTiffExif* Dup() const override;
  // The structure, then the block of the MakerNote value.
  int16_t Read(RavZStorage* storage) override;
  // The block is no IFD.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;

  // The block's camera orientation (tag 256) as an EXIF code: 0 gives 1, 1
  // gives 6, 2 gives 8, 3 gives 3; without the tag (or with another value)
  // IFD 0's tag 274.
  int32_t GetOrientation(int32_t n) const override;

  // True when the file has a readable Phase One block.
  bool HasPhaseOneBlock() const { return m_found; }
  int16_t GetSize(int32_t& width, int32_t& height) const;
  int16_t GetValidRect(RavZRect& out) const;
  // A tag's 32-bit value; for 271, 540 and 547 the file position of the
  // data (the block's start plus the value).  -1 when missing.
  int16_t GetBlockValue(uint16_t tag, int32_t& out) const;
  bool IsBlockBigEndian() const { return m_bigEndian; }
  // Red w0 / w1 and blue w2 / w1 of tag 263; -1 when w1 is not positive.
  int16_t GetWBAsShot(double& red, double& blue) const;
  // 1 for the model text "P21" (the block's camera model, else the EXIF
  // Model); -1 for other models.
  int16_t GetPatternCode(int32_t& out) const;

 private:
  struct Entry {
    uint32_t sizeCode = 0;
    uint32_t bytes = 0;
    uint32_t value = 0;  // the value, or its offset in the block
    uint8_t raw[4] = {};  // the value's bytes as stored
  };
  int16_t ReadBlock(RavZStorage* storage, int64_t start, int64_t length);

  bool m_found = false;
  bool m_bigEndian = false;
  int64_t m_blockStart = 0;
  std::map<uint32_t, Entry> m_entries;
  bool m_hasWB = false;
  double m_wb[3] = {};
  std::string m_model;
};
