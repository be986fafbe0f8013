// The Fuji parser (class code 70) of ".raf" files and the maker's JPEGs.
//
// RAF files: the header (version, camera id, JPEG and plane offsets and
// lengths, the "0201" extension), the CFA header directories turned into
// CFA records, the EXIF structure of the embedded JPEG with its maker note,
// and the Fuji raw directory: a TIFF header at the plane offset whose IFD 0
// tag 0xF000 points to the directory of tags 0xF001 to 0xF00F, offsets
// counting from the plane offset (public tag documentation of the maker's
// files).  A file without the RAF header is read as a plain TIFF or JPEG.
//
// The maker note: "FUJIFILM", then a 32-bit little-endian offset of its IFD
// from the note's first byte; the IFD is little-endian (also in a
// big-endian file, and so written) and its offsets count from the note's
// first byte.  Tags used: 5122 (dynamic-range setting) and
// 5123 (development dynamic range).
//
// 0xF00B (distortion) holds the radius, then points x, y (y in percent).
// The two correction curves of 0xF00F have no public layout:
// GetFujiIFDCurvePair answers failure through FujiIFDCurvePair_stub.
#pragma once

#include "RavZ/color/RavZCurve.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifFuji : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 70;

  // One CFA header directory.
  struct CFARecord {
    int32_t rawHeight = -1, rawWidth = -1;          // 0x100
    bool hasArea = false;                           // 0x110 and 0x111
    int32_t a = 0, b = 0, c = 0, d = 0;
    bool hasLayout = false;                         // 0x130
    uint8_t layout[4] = {};
    bool hasWB = false;                             // 0x2ff0: G1, R, G2, B
    uint16_t wb[4] = {};
    bool hasWB2 = false;                            // 0x2100
    uint16_t wb2[4] = {};
    bool hasExposure = false;                       // 0x9650: 2^(-a / b)
    double exposure = 1.0;
  };

  RavZTiffExifFuji();
  explicit RavZTiffExifFuji(const RavZTiffExif& plain);
  RavZTiffExifFuji(const RavZTiffExifFuji& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Fuji"; }
  RavZTiffExif* Dup() const override;
  int16_t Read(RavZStorage* storage) override;
  // "FUJIFILM" and an IFD offset inside the value; -1 otherwise.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 12; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  // Offsets count from the note's first byte; the note is little-endian,
  // read and written so in a file of either order.
  int32_t GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const override;
  bool GetMakerNoteByteOrder() const override { return false; }
  bool KeepsNoteByteOrder() const override { return true; }
  // ColorSpace 40961: 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }

  bool IsRAF() const { return m_isRAF; }
  uint32_t GetCameraID() const { return m_cameraId; }
  int64_t GetJpegOffset() const;
  int32_t GetCFAOffset() const;
  int32_t GetCFALength() const;
  int32_t GetCFAFormat() const;  // -1 unless version "0201"
  int32_t GetSecondCFAOffset() const;
  int32_t GetSecondCFALength() const;
  // Null when the directory is absent.
  const CFARecord* GetCFARecord() const;
  const CFARecord* GetSecondCFARecord() const;
  // The value after "FUJIFILM" in the note header; -1 without a RAF header
  // or a note.
  int32_t GetMakerNoteIFDOffset() const;

  // Tag 5122 & 0x301: 0 gives 0, 1 gives 4, 0x100 gives 3, 0x200 gives 1,
  // 0x201 gives 2, else 255 (also when missing).
  int32_t GetDynamicRangeMode() const;
  int32_t GetDevelopmentDynamicRange() const;  // tag 5123, -1 when missing

  int32_t GetFujiIFDWidth() const;
  int32_t GetFujiIFDHeight() const;
  int32_t GetFujiIFDWordOrder() const;
  int64_t GetFujiIFDDataOffset() const;  // plus the plane offset
  int32_t GetFujiIFDDataLength() const;
  int32_t GetFujiIFDCFACode() const;
  int16_t GetFujiIFDBlackLevels(uint16_t out[4]) const;
  int16_t GetFujiIFDDistortion(double& radius, std::vector<_RAVZVECTOR2>& points) const;
  // Named stand-in: the curves' layout is given nowhere; answers -1.
  int16_t GetFujiIFDCurvePair(RavZCurve& first, RavZCurve& second) const;

  // At least 16 bytes equal to "FUJIFILMCCD-RAW ".
  static bool CheckRAFHeader(const uint8_t* bytes, int64_t length);
  // The largest of the structure's end (the JPEG's), the JPEG's end, the CFA
  // directories' ends and the planes' ends, its last byte read.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  int16_t ReadCFADirectory(RavZStorage* storage, int64_t offset, int64_t length, CFARecord& out, bool& present);
  void ReadFujiIFD(RavZStorage* storage, int64_t base);
  int32_t FujiInt(uint16_t tag) const;

  bool m_isRAF = false;
  bool m_v0201 = false;
  uint32_t m_cameraId = 0;
  int32_t m_fields[16] = {};  // header values by offset / 4 from 84
  bool m_hasFirst = false;
  bool m_hasSecond = false;
  CFARecord m_first;
  CFARecord m_second;
  int32_t m_noteIFDOffset = -1;
  int64_t m_start = 0;  // the RAF header's position
  RavZTiffExifIFD m_fujiIFD;
};
