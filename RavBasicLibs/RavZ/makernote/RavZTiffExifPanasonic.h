// The Panasonic parser (class code 110) of ".raw", ".rw2" and ".rwl" files:
// TIFF files with the signature "IIU" whose IFD 0 carries the sensor
// geometry, levels, white balance and lens records as Panasonic tags (1 to
// 3, 9, 17 to 19, 28 to 31, 36 to 39, 45, 280, 281, 283), read from IFD 0
// itself.  The embedded JPEG is the value of IFD 0's tag 46 (public tag
// documentation of the maker's files).
//
// The model table with its per-model border corrections, crops and sensor
// sizes is given nowhere: PanasonicModelIndex_stub answers 0 (an unknown
// model) unless a table was set (tests), so the valid rectangle is the
// plain sensor borders, there is no crop and the sensor size fails.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifPanasonic : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 110;

  RavZTiffExifPanasonic() = default;
  explicit RavZTiffExifPanasonic(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {}
  RavZTiffExifPanasonic(const RavZTiffExifPanasonic& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Panasonic"; }
  RavZTiffExif* Dup() const override;
  // The EXIF MakerNote is not this parser's note.
  int32_t CheckMakerNoteHeader(const uint8_t* /*bytes*/, int32_t /*length*/) override { return -1; }
  // ColorSpace 40961: 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }

  // 0 for an unknown model, 1..32, negative on failure.
  int32_t GetModelIndex() const;
  int32_t GetWidth() const;   // tag 2, -1 when missing
  int32_t GetHeight() const;  // tag 3
  // Tags 5 left, 4 top, 7 right, 6 bottom (corrected per model).
  int16_t GetValidRect(RavZRect& out) const;
  // Empty when the model has none.
  void GetCropRect(RavZRect& out) const;
  // Tag 1, four characters.
  int16_t GetVersion(std::string& out) const;
  // One 16-bit value of an IFD 0 tag.
  int16_t GetTagValue(uint16_t tag, int32_t& out) const;
  // Every 16-bit value of a tag; bytes receives the tag's byte count.
  int16_t GetTagValues(uint16_t tag, std::vector<uint16_t>& out, int32_t& bytes) const;
  // The bytes of a byte record (tags 281, 283).
  int16_t GetTagBytes(uint16_t tag, std::vector<uint8_t>& out) const;
  // Tag 45, 1 when missing; -1 when present but its value cannot be read
  // (a count of 0, or values outside the file).
  int32_t GetCoding() const;
  // Tag 280 for coding 4, else the first strip of IFD 0; -1 when missing.
  int64_t GetDataOffset() const;
  // Tag 9: 1 to 4 give 0 to 3; -1 otherwise.
  int32_t GetPatternCode() const;
  int16_t GetSensorSize(double& width, double& height) const;
  // The file position of tag 46's value; -1 without one.
  int64_t GetJpegOffset() const;

  // Exactly 49 49 55 00 08 00 00 00.
  static bool CheckHeader(const uint8_t* bytes, int64_t length);
  // The largest of the structure's end (strips and tag values, the JPEG
  // included) and the coding-4 data offset's first byte, that byte read.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  bool IfdTag(uint16_t tag, RavZTiffExifTag& out) const;
};

// The model table of the maker's cameras is given nowhere: every model is
// unknown (0) unless SetPanasonicModelTable_stub gave Model texts their
// indexes (null clears the table).
int32_t PanasonicModelIndex_stub(const std::string& model);
void SetPanasonicModelTable_stub(const std::vector<std::pair<std::string, int32_t>>* table);
