// The Olympus parser (class code 20) of ".orf" files and the maker's JPEGs.
//
// Note forms (public tag documentation of the maker's notes):
//  - older: "OLYMP", a zero byte and two version bytes, the IFD at byte 8,
//    offsets from the TIFF header, in the file's byte order;
//  - newer: "OLYMPUS", a zero byte, "II" or "MM" (the note's own byte
//    order) and two version bytes, the IFD at byte 12, offsets from the
//    note's first byte; the newest cameras name it "OM SYSTEM" and three
//    zero bytes, the order mark and version bytes after them, the IFD at
//    byte 16, otherwise alike.  Its tags 0x2010 (Equipment), 0x2020 (camera
//    settings), 0x2030 (raw development) and 0x2040 (image processing)
//    hold four further IFDs: an IFD offset, or an UNDEFINED value that is
//    the IFD itself.  A further IFD must start inside the note, apart from
//    the note IFD and the other three (no cycles); one that does not is
//    left empty.
// Tags read (note, then image processing "IP" for the newer form): 0x0100
// the older thumbnail; 0x0207 the camera type; 0x1011 / IP 0x0200 the
// colour matrix (signed 16-bit in 1/256); 0x1012 / IP 0x0600 the black
// levels; 0x1017 and 0x1018 / IP 0x0100 the red and blue levels (1/256);
// 0x1029 the tone; 0x102C / IP 0x0611 the valid bits; 0x102E and 0x102F /
// IP 0x0614 and 0x0615 the output size; 0x103F the number of fields; IP
// 0x0610 the gain base, 0x0612 and 0x0613 the crop corner, 0x0804 the gain
// correction, 0x0805 the sensor calibration, 0x1502 and 0x150A the
// distortion mode and coefficients; camera settings 0x0101 and 0x0102 the
// newer thumbnail (note offsets); Equipment 0x0201 and 0x0203 the lens type
// and name.
//
// The maker's three built-in tone curves are given nowhere: a named
// stand-in answers linear ramps (ToneCurveTable_stub).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

class RavZStorage;

class RavZTiffExifOlympus : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 20;
  // The four further IFDs of the newer note.
  enum SubIFD : int32_t { kEquipment = 0, kCameraSettings = 1, kRawDevelopment = 2, kImageProcessing = 3 };

  RavZTiffExifOlympus();
  explicit RavZTiffExifOlympus(const RavZTiffExif& plain);
  RavZTiffExifOlympus(const RavZTiffExifOlympus& other) = default;

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Olympus"; }
  RavZTiffExif* Dup() const override;
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return m_headerSize; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  // The newer form's offsets count from the note's first byte.
  int32_t GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const override;
  // The note IFD, then the further IFDs it points to.
  int16_t AttachMakerNote(RavZStorage* storage) override;
  int16_t ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase, bool tolerant,
                           uint32_t displacement, bool loadValues) override;
  // The note without its pointers to the further IFDs, which are not
  // written back (their offsets would point nowhere).
  int16_t SerializeMakerNote(RavZBufferINT8U& out, int32_t delta) override;
  // The older note's preview start (0x0088): an offset from the TIFF
  // header.
  std::span<const uint16_t> GetFileOffsetTags() const override;
  // ColorSpace (40961): 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }
  // Equipment 0x0203's text; with the identifier flag the lens type of
  // Equipment 0x0201 (bytes 0, 2 and 3: maker, model, sub-model) as one
  // decimal number maker x 65536 + model x 256 + sub-model; else the base
  // rule.
  int16_t GetLensName(RavZString& out, bool identifier) override;
  // The curve of the camera's tone (tag 0x1029) from the built-in tables:
  // points (i / 1023, t[i] / 65535); -1 without the tag.
  int16_t GetMakerToneCurve(RavZCurve& out) override;

  bool IsNewerForm() const { return m_newForm; }
  // A further IFD (empty when the note has none).
  const RavZTiffExifIFD& GetFurtherIFD(SubIFD which) const { return m_sub[which]; }

  // Tag 519's text; for the newer note without it, the "TYPE#1_" type of
  // the Model; -2 (empty) otherwise.
  int16_t GetCameraType(std::string& out) const;
  static std::string CameraTypeOfModel(const std::string& model);
  int32_t GetOutputWidth() const;   // -1 when missing
  int32_t GetOutputHeight() const;
  int32_t GetCropLeft() const;
  int32_t GetCropTop() const;
  int32_t GetTag103F() const;       // number of fields
  int32_t GetValue317() const;      // valid bits per pixel
  // The camera's tone (tag 0x1029); -1 when missing.
  int16_t GetTag1029(int32_t& out) const;
  // IP 0x0610 / 256, times IP 0x0804 entry 1 / 128 when its entry 0 is 1
  // and the EXIF GainControl is not 0; -1 without IP 0x0610.
  int16_t GetExposureGain(double& out) const;
  int16_t GetWBGains(double& red, double& blue) const;
  int16_t GetBlackLevels(int32_t out[4]) const;
  int16_t GetColorMatrix(RavZMatrix3& out) const;
  // The four values of IP 0x150A when IP 0x1502 & 7 is 3.
  int16_t GetDistortionCoefficients(double out[4]) const;
  int16_t GetSensorCalibration(int32_t& c0, int32_t& c1) const;
  // The JPEG thumbnail: the older note's tag 0x0100, or the camera
  // settings' start and length read from the storage; -1 without one that
  // begins with the JPEG start marker.
  int16_t GetThumbnailImage(RavZStorage* storage, std::vector<uint8_t>& jpeg) const;

  // The built-in tone curve of an index (outside 0 to 2: curve 1), 1024
  // entries up to 65535.
  static void GetToneCurveTable(int32_t index, uint16_t out[1024]);
  // "OLYMP" and a zero byte at the start of at least 8 bytes.
  static bool CheckNoteHeader(const uint8_t* bytes, int64_t length);
  // At least 512 bytes: "IIRO" or "MMOR", or "IIRS" with "OLYMPUS DIGITAL
  // CAMERA" at an offset from 2 up to 511 minus its length.
  static bool CheckORFHeader(const uint8_t* bytes, int64_t length);
  // The largest end of the file's IFDs, strips, JPEGs, note and further
  // IFDs, its last byte read; -1 otherwise (also for a Make other than
  // "OLYMPUS").
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  // A tag of the note, else of the image-processing IFD.
  const RavZTiffExifTag* NoteOrIP(uint16_t note, uint16_t ip) const;
  const RavZTiffExifTag* SubTag(SubIFD which, uint16_t number) const;
  void LoadFurtherIFDs(RavZStorage* storage);
  int64_t OlympusDataEnd() const;

  bool m_newForm = false;
  // The header's length (8 older, 12 or 16 newer) and the newer form's two
  // version bytes, written back as read.
  int32_t m_headerSize = 8;
  uint8_t m_version[2] = {3, 0};
  RavZTiffExifIFD m_sub[4];
};
