// The Sony parsers: RavZTiffExifSonyARW (class code 121) for ARW files and
// RavZTiffExifSony (class code 120) for SR2 files, as far as their inputs
// need them.
//
// What they read for real: the TIFF/EXIF structure (sizes, strips, the
// first SubIFD's coding tag 0x7000 and tone-curve tags 0x7010 and 0x7011),
// the ARW model table and the file headers.  Stand-in: the maker note and
// the camera's private data block (which the camera stores scrambled) are
// not read yet; the model id (tag 0xB001), the own-layout tag 0xB000, the
// camera's size record, the as-shot balance, the private tags and the
// embedded-JPEG offsets answer from the process-wide record of each class's
// SetStubValues (a value it does not hold fails as a missing tag), and the
// camera-data end is never found.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZStorage;

class RavZTiffExifSonyARW : public RavZTiffExifWithMakerNote {
 public:
  static constexpr int32_t kClassType = 121;

  struct StubValues {
    std::optional<int32_t> modelId;        // tag 0xB001
    std::optional<std::vector<uint8_t>> tagB000;
    std::optional<int32_t> sizeWidth;      // the camera's own size record
    std::optional<int32_t> sizeHeight;
    std::optional<int32_t> dataOffset;     // when the camera's layout gives one
    std::optional<double> wbRed;           // as-shot red and blue gains
    std::optional<double> wbBlue;
    std::map<uint16_t, std::vector<int16_t>> privateTags;  // descrambled private data
    std::optional<int64_t> jpegOffset;     // thumbnail
    std::optional<int64_t> jpegOffset2;    // preview
  };
  static void SetStubValues(const StubValues* values);

  RavZTiffExifSonyARW();
  RavZTiffExifSonyARW(const RavZTiffExifSonyARW& other);

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "SonyARW"; }
  RavZTiffExif* Dup() const override;
  // "SONY DSC " and three zero bytes: the note IFD follows.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 12; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;

  // The model index of tag 0xB001 (the ARW table), "DSLR-A100" by Model
  // text when the tag is missing; -2 for anything else.
  int32_t GetModelIndex() const;
  static int32_t ModelIndexOfId(int32_t id);
  // Tag 0xB000 four bytes long with first byte 2 ("DSLR-A100" files in that
  // camera's own layout).
  bool IsOwnLayout() const;
  // 0 for the own layout; else from tag 0x7000 of the first SubIFD: 0 gives
  // 3, 1 gives 1, 2 gives 2, 3 gives 0, other values 254, none 255.
  int32_t GetRawFileKind() const;
  // The camera's size record, else the first SubIFD's size; -1 when
  // missing.
  int16_t GetImageSize(int32_t& width, int32_t& height) const;
  // The first SubIFD's first strip offset (or the camera's); -1 when none.
  int64_t GetDataOffset() const;
  // 1 for the own layout, else 0.
  int32_t GetPatternCode() const;
  int16_t GetWBAsShot(double& red, double& blue) const;
  // The signed 16-bit values of a tag of the private data.
  int16_t GetPrivateTagShorts(uint16_t tag, std::vector<int16_t>& out) const;
  // Tags 0x7010 and 0x7011 of the first SubIFD, four values each, as
  // K0..K3 then O1..O4.
  int16_t GetToneCurveRecord(RavZBufferINT16U& out) const;
  // The embedded JPEG for thumbnails (which 0) and previews (1); -1 when
  // none.
  int64_t GetJpegOffset(int32_t which) const;

  // The first 512 bytes: "II*\0" and both "SONY" and "DSLR-A" beginning at
  // offsets 2 to 505, in either order.
  static bool CheckARWHeader(const uint8_t* bytes, int64_t length);
  // Not found by this parser yet: -1.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};

class RavZTiffExifSony : public RavZTiffExifWithMakerNote {
 public:
  static constexpr int32_t kClassType = 120;

  struct StubValues {
    std::optional<int64_t> jpegOffset;
    std::optional<int64_t> jpegOffset2;
  };
  static void SetStubValues(const StubValues* values);

  RavZTiffExifSony();
  RavZTiffExifSony(const RavZTiffExifSony& other);

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Sony"; }
  RavZTiffExif* Dup() const override;
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 12; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;

  // Always 1.0 and 1.0.
  int16_t GetWBAsShot(double& red, double& blue) const;
  int64_t GetJpegOffset(int32_t which) const;

  // The ARW header check with "DSC-R1" in place of "DSLR-A".
  static bool CheckSR2Header(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};
