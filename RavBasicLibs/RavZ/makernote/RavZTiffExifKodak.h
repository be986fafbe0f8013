// The Kodak parsers: RavZTiffExifKodak (class code 100) of ".dcr" files and
// RavZTiffExifKodakKDC (101) of ".kdc" files.
//
// Where the values are (public tag documentation of the maker's files): the
// plain parser's note is the Kodak IFD that tag 0x8290 of IFD 0 points to
// (1003 to 1006 the sensor borders and image size, 2317 the image expansion
// table); the KDC parser's note is the KDC IFD of tag 0xFE00 of IFD 0
// (64772 the "KDC RawInfo" record), else the Kodak IFD.  Both IFDs are read
// in the file's byte order with offsets from the TIFF header.  The EXIF
// MakerNote of these files is not read.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifKodak : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 100;

  RavZTiffExifKodak();
  explicit RavZTiffExifKodak(const RavZTiffExif& plain);
  RavZTiffExifKodak(const RavZTiffExifKodak& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Kodak"; }
  RavZTiffExif* Dup() const override;
  // The structure, then the Kodak IFD as the note.
  int16_t Read(RavZStorage* storage) override;
  // The EXIF MakerNote is not this parser's note.
  int32_t CheckMakerNoteHeader(const uint8_t* /*bytes*/, int32_t /*length*/) override { return -1; }

  // The model table; -2 for another model, -3 without a Model text.
  int32_t GetModelIndex() const;
  static int32_t ModelIndexOf(const std::string& model);
  // The first value of a note tag; -1 when missing.
  int16_t GetNoteInt(uint16_t tag, int32_t& out) const;
  // Tag 2317's 16-bit values (at most 65536).
  int16_t GetCurveTable(std::vector<uint16_t>& out) const;

  // "II*\0" and none of the twelve maker names at an offset from 2 to 501.
  static bool CheckDCRHeader(const uint8_t* bytes, int64_t length);
  // The plain Kodak parser has no camera-data end: always -1.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 protected:
  // IFD 0's tag whose IFD is the note.
  virtual int16_t ReadKodakNote(RavZStorage* storage);
};

class RavZTiffExifKodakKDC : public RavZTiffExifKodak {
 public:
  static constexpr int32_t kClassType = 101;

  RavZTiffExifKodakKDC() = default;
  explicit RavZTiffExifKodakKDC(const RavZTiffExif& plain) : RavZTiffExifKodak(plain) {}
  RavZTiffExifKodakKDC(const RavZTiffExifKodakKDC& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "UNKNOWN"; }
  RavZTiffExif* Dup() const override;
  // ColorSpace 40961: 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }

  // Entries 4 and 12 of tag 64772 added; -1 when the record is short.  The
  // record is the note's, else that of IFD 0 (where the raw peers read it).
  int16_t GetRawDataOffset(int64_t& out) const;

  // "II*\0" and "EASTMAN KODAK COMPANY" at an offset from 2 up to 511
  // minus its length.
  static bool CheckKDCHeader(const uint8_t* bytes, int64_t length);
  // The largest of the structure's end and the raw data's first byte (its
  // length is not recorded), that byte read.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 protected:
  int16_t ReadKodakNote(RavZStorage* storage) override;

 private:
  // IFD 0's tag 64772 as integers; false when missing or not integer.
  bool Ifd0RawInfo(std::vector<int64_t>& out) const;
};
