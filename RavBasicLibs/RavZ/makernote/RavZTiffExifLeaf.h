// The Leaf parser (class code 160) of ".mos" files.
//
// Where the values are (public tag documentation of the maker's files): tag
// 0x8606 of IFD 0 holds the back's records, each a 52-byte header ("PKTS",
// four version bytes, a 40-byte zero-padded name, a 32-bit value length in
// the file's byte order) and its value; a value that begins with a record
// header holds nested records.  Values are texts of numbers.  Used:
//  - "CamProf_back_type": the back's model index;
//  - "CaptProf_CCD_valid_rect": the active area (left, top, right, bottom);
//  - "NeutObj_neutrals": four neutral levels n0..n3, the as-shot gains being
//    red n0 / n1 and blue n0 / n3;
//  - "CaptProf_raw_data_rotation" and "ImgProf_rotation_angle": the two
//    rotation angles a (the sensor's) and b (the image's);
//  - "JPEG_preview_data": the preview (its value's file position).
// Width, height and the data offset are IFD 0's ImageWidth, ImageLength and
// first strip offset.
#pragma once

#include <map>
#include <string>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifLeaf : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 160;

  RavZTiffExifLeaf() = default;
  explicit RavZTiffExifLeaf(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {}
  RavZTiffExifLeaf(const RavZTiffExifLeaf& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "UNKNOWN"; }
  RavZTiffExif* Dup() const override;
  // The structure, then the records of tag 0x8606.
  int16_t Read(RavZStorage* storage) override;
  // The EXIF MakerNote is not this parser's note.
  int32_t CheckMakerNoteHeader(const uint8_t* /*bytes*/, int32_t /*length*/) override { return -1; }
  // ColorSpace 40961: 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }

  int32_t GetModelIndex() const;  // -1 when missing
  int16_t GetSize(int32_t& width, int32_t& height) const;
  int16_t GetActiveArea(RavZRect& out) const;
  int64_t GetDataOffset() const;  // -1 when missing
  int16_t GetWBGains(double& red, double& blue) const;
  int64_t GetPreviewOffset() const;  // -1 when missing
  int16_t GetAngles(int32_t& a, int32_t& b) const;
  // The camera-name text of a back index (1 to 9, 11 to 17); null otherwise.
  static const char* BackName(int32_t index);
  // A record's value text (zeros at its end dropped); false when missing.
  bool GetRecordText(const std::string& name, std::string& out) const;

 private:
  struct Record {
    int64_t position = 0;  // in the file
    std::string text;      // the value (kept for short values only)
  };
  void WalkRecords(const uint8_t* bytes, size_t size, int64_t position, int depth);
  // Up to count numbers of a record's text.
  bool Numbers(const std::string& name, std::vector<double>& out, size_t count) const;

  std::map<std::string, Record> m_records;
};
