// The Fuji parser (class code 70) of ".raf" files: the RAF header and its CFA
// header directories.
//
// Real: the RAF header (version, camera id, JPEG and plane offsets and
// lengths, the "0201" extension), the CFA header directories turned into
// CFA records, and the header check.  Stand-in: the maker-note tags 5122
// and 5123, the Fuji raw directory 0xF001 to 0xF00F of the plane's own
// header (keys are the tag numbers; 0xF00B holds the radius, then points
// x, y in percent; 0xF00F the first curve's points, key kSecondCurve the
// second's) and the maker-note IFD offset answer from the class's record;
// the camera-data end is never found.  A file without the RAF header is
// read as a plain TIFF structure.
#pragma once

#include "RavZ/color/RavZCurve.h"
#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifFuji : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 70;
  enum StubKey : int32_t {
    kMakerNoteIFDOffset = -1,
    kSecondCurve = -2,
  };
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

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

  RavZTiffExifFuji() = default;
  RavZTiffExifFuji(const RavZTiffExifFuji& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Fuji"; }
  RavZTiffExif* Dup() const override;
  int16_t Read(RavZStorage* storage) override;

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
  int16_t GetFujiIFDCurvePair(RavZCurve& first, RavZCurve& second) const;

  // At least 16 bytes equal to "FUJIFILMCCD-RAW ".
  static bool CheckRAFHeader(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  int16_t ReadCFADirectory(RavZStorage* storage, int64_t offset, int64_t length, CFARecord& out, bool& present);
  int32_t FujiInt(int32_t key) const;

  bool m_isRAF = false;
  bool m_v0201 = false;
  uint32_t m_cameraId = 0;
  int32_t m_fields[16] = {};  // header values by offset / 4 from 84
  bool m_hasFirst = false;
  bool m_hasSecond = false;
  CFARecord m_first;
  CFARecord m_second;
};
