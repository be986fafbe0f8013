// The Canon maker-note parser (class code 80), as far as the Canon raw
// inputs need it.
//
// What it reads for real: the TIFF/EXIF structure of TIFF-based files (the
// raw TIFF and CR2 files: sizes, strips, the IFD 3 slice and sRAW tags, the
// JPEG offsets of the main IFDs, ISO speed), the CIFF heap header of CRW
// files, the record-index table of the white-balance modes
// (RavZTiffExifCanonGetTableValue) and the per-model position of the
// custom-function flag.  Stand-in: the maker note and the CIFF records are
// not parsed yet; their queries answer from the process-wide record of
// SetStubValues, a value it does not hold failing as a missing tag, and the
// camera-data end is never found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZStorage;

// One white-balance record of a CIFF table or of a compact model's table.
struct _RAVCIFF_WB_PARAM {
  uint16_t red = 0;
  uint16_t green1 = 0;
  uint16_t green2 = 0;
  uint16_t blue = 0;
};
// One record of maker-note tag 164: red, green, blue and further values; a
// colour matrix of nine values begins at byte 30 (value 15).
struct _RAVTIFFEXIFCANON_WB_PARAM {
  uint16_t values[24] = {};
};
// One record of maker-note tag 166; its last nine values form a matrix.
struct _RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM {
  uint16_t values[18] = {};
};
// One colour-data entry of maker-note tag 16385.
struct _RAVTIFFEXIFCANON_COLOR_DATA {
  uint16_t red = 0;
  uint16_t green1 = 0;
  uint16_t green2 = 0;
  uint16_t blue = 0;
  uint16_t kelvin = 0;
};

// The record index of white-balance mode m for a model: -1 for a negative
// mode (bit 15 set) or a mode without a record.
int32_t RavZTiffExifCanonGetTableValue(int32_t mode, uint32_t modelId);

class RavZTiffExifCanon : public RavZTiffExifWithMakerNote {
 public:
  static constexpr int32_t kClassType = 80;
  static constexpr int32_t kColorDataEntries = 28;

  // The note and heap values answered until they are parsed.
  struct StubValues {
    std::optional<uint32_t> modelId;        // tag 16 or the CIFF model record
    uint32_t modelId2 = 0;                  // the record's second value
    std::optional<std::string> firmware;    // tag 7
    std::optional<std::string> imageType;   // tag 6
    std::optional<int32_t> tag129;          // raw data offset of a TIFF-based file without CR2 layout
    std::optional<int32_t> tag8;            // file number
    std::optional<int32_t> tag12;           // serial number
    std::optional<bool> cr2Layout;          // unset: "CR" at byte 8 and four main IFDs
    std::optional<std::vector<uint16_t>> sensorInfo;      // tag 224 from value 1 (16 values)
    std::optional<std::vector<uint16_t>> shotInfo;        // tag 4 from value 1 (up to 32)
    std::optional<std::vector<uint16_t>> processingInfo;  // tag 160 from value 1 (11)
    std::optional<std::vector<uint16_t>> colorData;       // tag 16385, every value
    std::optional<std::vector<uint16_t>> wbTable;         // tag 164, records of 24 values
    std::optional<std::vector<uint16_t>> colorMatrices;   // tag 166, records of 18 values
    std::optional<std::vector<uint32_t>> customFunctions; // the 32-bit custom-function values
    // CRW files only.
    std::optional<int32_t> ciffWidth;
    std::optional<int32_t> ciffHeight;
    std::optional<int32_t> ciffRawOffset;
    std::optional<double> ciffWhite;
    std::optional<std::vector<_RAVCIFF_WB_PARAM>> ciffWB;
    std::optional<std::vector<_RAVCIFF_WB_PARAM>> compactWB;
    std::optional<_RAVCIFF_WB_PARAM> compactCustom;
    std::optional<std::vector<uint16_t>> compactBlack;     // four levels
    std::optional<std::vector<uint8_t>> ciffDecoderTable;  // record 6197
    std::optional<std::vector<uint32_t>> ciffRecord22580;  // two values
    std::optional<int64_t> ciffJpegOffset;
    std::optional<int64_t> ciffJpegOffset2;
    std::optional<uint8_t> ciffPatternCode;  // the sensor's colour pattern code of a CRW file
  };
  // Replaces the process-wide record (null clears it).
  static void SetStubValues(const StubValues* values);

  RavZTiffExifCanon();
  RavZTiffExifCanon(const RavZTiffExifCanon& other);

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Canon"; }
  RavZTiffExif* Dup() const override;
  // A CIFF heap file (CRW) reads as an empty structure; any other file as
  // TIFF/EXIF.
  int16_t Read(RavZStorage* storage) override;
  // Canon notes have no header: the note IFD starts at the value's start.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 0; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;

  // --- File kind and geometry -----------------------------------------------------
  // Whether the file read was a CIFF heap.
  bool IsCRW() const { return m_isCRW; }
  // The CR2 layout: raw strip in IFD 3, colour data in the newer layout.
  bool IsCR2Layout() const;
  // Sensor width and height: CIFF, sensor information, else the EXIF pixel
  // dimensions; 0x80000000 when missing.
  int32_t GetSensorWidth() const;
  int32_t GetSensorHeight() const;
  // The raw data offset: CIFF; IFD 3's single strip offset for CR2-layout
  // files; maker-note tag 129 otherwise.  0x80000000 when missing.
  int32_t GetTag0081Value() const;
  // Tag 50885 of IFD 3 equals 4.
  bool IsSRawType4() const;
  // Tag 50752 of IFD 3 with exactly three values.
  int16_t GetSliceRecord(uint16_t out[3]) const;
  // The JPEG of main IFD n (tags 513 and 514): file offset, -1 when none.
  int64_t GetIFDJpegOffset(int32_t n) const;

  // --- Note records --------------------------------------------------------------------
  int16_t GetModelIdRecord(uint32_t& modelId, uint32_t& second) const;
  int16_t GetFirmwareText(RavZString& out) const;
  int16_t GetImageTypeText(RavZString& out) const;
  // Tags 8 and 12 and any other integer tag the record holds.
  int16_t GetNoteTagLong(uint16_t tag, int32_t& out) const;
  int16_t GetSensorInfo(uint16_t out[16]) const;
  // Up to 32 values; count receives how many.
  int16_t GetShotInfo(uint16_t out[32], int32_t* count) const;
  int16_t GetProcessingInfo(uint16_t out[11]) const;
  // 28 entries of five values from value 24 (25 for models 0x80000175 and
  // 0x80000189, 63 for other CR2-layout files, 24 for 0x80000174 and
  // 0x80000188); a tag too short to hold them fails.
  int16_t GetColorData(_RAVTIFFEXIFCANON_COLOR_DATA out[kColorDataEntries], uint32_t modelId) const;
  // Every whole record of tag 164.
  int16_t GetWBTable(std::vector<_RAVTIFFEXIFCANON_WB_PARAM>& out) const;
  // Every whole record of tag 166; fewer than five fail.
  int16_t GetColorMatrixTable(std::vector<_RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM>& out) const;
  // The custom-function flag of the model (see the source for positions).
  bool CheckModelIdGroup(uint32_t modelId) const;

  // --- CIFF records (CRW files only) ------------------------------------------------------
  int16_t GetCIFFWBTable(std::vector<_RAVCIFF_WB_PARAM>& out) const;
  int16_t GetCIFFWhiteValue(double& out) const;
  int16_t GetCompactWBTable(std::vector<_RAVCIFF_WB_PARAM>& out) const;
  int16_t GetCompactCustomRecord(_RAVCIFF_WB_PARAM& out) const;
  int16_t GetCompactBlackRecord(uint16_t out[4]) const;
  // Record 6197; a TIFF-based file has none and answers 0 with out emptied.
  int16_t GetCIFFDecoderTable(RavZBufferINT8U& out) const;
  int16_t GetCIFFRecord22580(uint32_t out[2]) const;
  // The CIFF JPEG (which 0) and the second JPEG (1); -1 when none.
  int64_t GetCIFFJpegOffset(int32_t which) const;

  // A CRW file's colour pattern code (the CIFF sensor record); other files
  // as TIFF/EXIF.
  uint8_t GetCFAPatternCode() const override;

  // --- Camera-data end --------------------------------------------------------------------
  // Not found by this parser yet: -1.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
  static int16_t GetCameraDataEndCRW(RavZStorage* storage, int64_t& end);
  // The 16 leading bytes of a CIFF heap file.
  static bool CheckCIFFHeader(const uint8_t* bytes, int64_t length);

 private:
  bool m_isCRW = false;
  bool m_crHeader = false;
};
