// The Canon maker-note parser (class code 80).
//
// TIFF-based files (raw TIFF, CR2, JPEG): the note has no header; its IFD
// starts at the MakerNote value and its offsets count from the TIFF header,
// in the file's byte order.  CRW files: a CIFF heap read through RavZCRW;
// the heap records answer the queries the note answers in a TIFF file
// (model 0x1834, firmware 0x080B, image type 0x0815, sensor 0x1031, shot
// information 0x102A, colour balance 0x10A9, white sample 0x1030, decoder
// table 0x1835, raw data 0x2005, JPEGs 0x2007/0x2008, colour space 0x10B4).
// The compact models' colour records (0x0032, 0x102C) have no public
// description: their queries are named stand-ins answering failure.
//
// A TIFF-based note whose camera-settings (tag 1) or shot-information (tag
// 4) record does not begin with its own size in bytes was moved without
// its offsets (editing software rewriting a JPEG): its records are read
// from other bytes, so the note answers no query from its records (no lens
// text, no balance, no firmware) and an export leaves it out, reported
// dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/makernote/RavZCRW.h"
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
  // The entries GetColorDataOrder places: as shot, auto, daylight, shade,
  // cloudy, tungsten, fluorescent, flash.
  static constexpr int32_t kColorDataPresets = 8;

  RavZTiffExifCanon();
  // A parser over an already-read plain object's structure (empty note).
  explicit RavZTiffExifCanon(const RavZTiffExif& plain);
  RavZTiffExifCanon(const RavZTiffExifCanon& other);
  ~RavZTiffExifCanon() override;

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Canon"; }
  RavZTiffExif* Dup() const override;
  // A CIFF heap file (CRW) reads through the heap reader (the TIFF
  // structure stays empty); any other file as TIFF/EXIF with its note.
  int16_t Read(RavZStorage* storage) override;
  int16_t SetTagNameTable(const RavZTiffExifTagName* table) override;
  // Canon notes have no header: the note IFD starts at the value's start.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 0; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  // The note as read, or -1 (the note left out of the export) when its
  // records do not check.
  int16_t SerializeMakerNote(RavZBufferINT8U& out, int32_t delta) override;
  // The raw data offset (0x0081) and the original decision data offset
  // (0x0083): file offsets.
  std::span<const uint16_t> GetFileOffsetTags() const override;
  // Whether the records that carry their size (camera settings and shot
  // information) check; true for a CRW and for a note without them.
  bool RecordsCheck() const;

  // --- File kind and geometry -----------------------------------------------------
  // Whether the file read was a CIFF heap.
  bool IsCRW() const { return m_isCRW; }
  // A CRW's orientation is the rotation of its image-information record
  // (0x1810, the fourth 32-bit value: 0, 90, 180 or 270 degrees, turned
  // clockwise to view it): orientation 1, 6, 3 or 8; 1 for another angle,
  // -1 without the record.  A TIFF-based file's is IFD n's tag 274.
  int32_t GetOrientation(int32_t n) const override;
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
  // Tag 50752 of IFD 3 with exactly three values: 0; 1 when the tag is
  // missing; -1 when it is there without three values of 0 to 65535.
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
  // 28 entries (four levels and a colour temperature) from where the tag's
  // version puts them, the version told by the tag's length (see the
  // source).  For a length of no known version: from value 25 for models
  // 0x80000175 and 0x80000189, 24 for 0x80000174 and 0x80000188, 63 for
  // other CR2-layout files, and none for other files.  A tag too short to
  // hold them fails.
  int16_t GetColorData(_RAVTIFFEXIFCANON_COLOR_DATA out[kColorDataEntries], uint32_t modelId) const;
  // The indexes of the as-shot, auto, daylight, shade, cloudy, tungsten,
  // fluorescent and flash entries among GetColorData's, as the tag's
  // version (its length) orders them; false for a length of no known
  // version.
  bool GetColorDataOrder(int32_t out[kColorDataPresets]) const;
  // Every whole record of tag 164.
  int16_t GetWBTable(std::vector<_RAVTIFFEXIFCANON_WB_PARAM>& out) const;
  // Every whole record of tag 166; fewer than five fail.
  int16_t GetColorMatrixTable(std::vector<_RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM>& out) const;
  // The custom-function flag of the model (see the source for positions).
  bool CheckModelIdGroup(uint32_t modelId) const;
  // The sRAW kind of an sRAW of type 4: "sRAW1"/"sRAW2" or "mRAW" by model
  // group and width, "sRAW" otherwise; empty for other files.
  RavZString GetSRawKindText() const;
  // The note's lens text (tag 0x95); with the identifier flag the lens type
  // of the camera settings (tag 1, value 22) in decimal.  Also stores the
  // lens's focal range and its widest opening (the one f-number the camera
  // settings hold, none for a code of 0 or below) as the lens data of
  // SetLensSpecification.
  int16_t GetLensName(RavZString& out, bool identifier) override;
  // The note's colour space (tag 0xB4, CIFF 0x10B4): 1 gives 1, 2 gives 2;
  // else ColorSpace 40961 (1 gives 1, 65535 gives 2, else -1).
  int32_t GetExifColorSpace() override;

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
  // The largest end of the file's IFDs, strips, JPEGs and raw data (CRW: of
  // the heap), when the last byte can be read; -1 otherwise.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
  static int16_t GetCameraDataEndCRW(RavZStorage* storage, int64_t& end);
  // The leading bytes of a CIFF heap file (see RavZCRW::CheckHeader).
  static bool CheckCIFFHeader(const uint8_t* bytes, int64_t length);

 private:
  // Values of a note tag or CIFF record as unsigned 16-bit numbers (CIFF:
  // little-endian words), from value `first`.
  bool NoteValues16(uint16_t tag, uint16_t ciffId, std::vector<uint16_t>& out, size_t first) const;
  bool NoteValues32(uint16_t tag, std::vector<uint32_t>& out) const;
  bool NoteText(uint16_t tag, uint16_t ciffId, RavZString& out) const;

  bool m_isCRW = false;
  bool m_crHeader = false;
  RavZCRW m_ciff;
};
