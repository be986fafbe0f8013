// The Kodak parsers: RavZTiffExifKodak (class code 100) of ".dcr" files and
// RavZTiffExifKodakKDC (101) of ".kdc" files.
//
// Real: the TIFF structure, the model table and both header checks.
// Stand-in: the maker-note tags (keys are the tag numbers: 1003 to 1006 the
// active area's offsets and size, 2317 the curve table, 64772 the "KDC
// RawInfo" record's values) answer from the class's record; the KDC
// camera-data end is never found, and the plain Kodak parser has none.
#pragma once

#include <memory>

#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifKodak : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 100;
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifKodak() = default;
  RavZTiffExifKodak(const RavZTiffExifKodak& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Kodak"; }
  RavZTiffExif* Dup() const override;

  // The model table; -2 for another model, -3 without a Model text.
  int32_t GetModelIndex() const;
  static int32_t ModelIndexOf(const std::string& model);
  int16_t GetNoteInt(uint16_t tag, int32_t& out) const;
  // Tag 2317's 16-bit values.
  int16_t GetCurveTable(std::vector<uint16_t>& out) const;

  // "II*\0" and none of the twelve maker names at an offset from 2 to 501.
  static bool CheckDCRHeader(const uint8_t* bytes, int64_t length);
  // The plain Kodak parser has no camera-data end.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 protected:
  // The record of the class (each Kodak parser has its own).
  virtual std::shared_ptr<const RavZMakerNoteStubRecord_stub> Record() const;
};

class RavZTiffExifKodakKDC : public RavZTiffExifKodak {
 public:
  static constexpr int32_t kClassType = 101;
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifKodakKDC() = default;
  RavZTiffExifKodakKDC(const RavZTiffExifKodakKDC& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "KodakKDC"; }
  RavZTiffExif* Dup() const override;

  // Entries 4 and 12 of tag 64772 added; -1 when the record is short.
  int16_t GetRawDataOffset(int64_t& out) const;

  // "II*\0" and "EASTMAN KODAK COMPANY" at an offset from 2 up to 511
  // minus its length.
  static bool CheckKDCHeader(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 protected:
  std::shared_ptr<const RavZMakerNoteStubRecord_stub> Record() const override;
};
