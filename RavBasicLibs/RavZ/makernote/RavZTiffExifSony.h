// The Sony parsers: RavZTiffExifSonyARW (class code 121) for ARW files and
// RavZTiffExifSony (class code 120) for SR2 files.
//
// Note form (public tag documentation of the maker's notes): "SONY DSC " or
// "SONY CAM " and three zero bytes, then the IFD; without that header the
// note is a bare IFD (the maker's reflex cameras); a note of another
// header (the phones' "SONY MOBILE") gives no entries.  Offsets count from
// the TIFF header, in the file's byte order.  Note tags read: 0xB000 the file
// format (four bytes), 0xB001 the camera's model id, 0xB027 the lens type.
//
// The camera's private data (RavZSonyPrivateData.h): IFD 0's DNGPrivateData
// points to a private IFD holding the scrambled IFD's offset, length and
// key (0x7200, 0x7201, 0x7221) and the Minolta-style raw information block
// of the older cameras (0x7250, its "PRD" block giving the sensor's size).
// The scrambled IFD gives the white-balance levels: as shot 0x7313 (R, G,
// G, B) or 0x7303 (G, R, B, G), the presets 0x7820 to 0x782D.
//
// Embedded JPEGs: the thumbnail is IFD 1's JPEGInterchangeFormat, the
// preview IFD 0's.  The private data is loaded by Read and by the note read
// of the maker-note factory alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/makernote/RavZSonyPrivateData.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZStorage;

// What the ARW and SR2 parsers share: the note form and the private data.
class RavZTiffExifSonyBase : public RavZTiffExifMakerParser {
 public:
  RavZTiffExifSonyBase() = default;
  explicit RavZTiffExifSonyBase(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {}
  RavZTiffExifSonyBase(const RavZTiffExifSonyBase& other) = default;

  // "SONY DSC " / "SONY CAM " and three zeros: the IFD at 12; else a bare
  // IFD at 0 when one lies there in the file's order; -1 (no entries) for
  // any other header.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 12; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  int16_t Read(RavZStorage* storage) override;
  int16_t ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase, bool tolerant,
                           uint32_t displacement, bool loadValues) override;
  // ColorSpace (40961): 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }
  // With the identifier flag the lens type of tag 0xB027 in decimal; the
  // note holds no lens text, so without it the base rule.
  int16_t GetLensName(RavZString& out, bool identifier) override;

  // The embedded JPEG for thumbnails (which 0: IFD 1) and previews (1: IFD
  // 0) as a file position; -1 when none.
  int64_t GetJpegOffset(int32_t which) const;
  // The signed 16-bit values of a tag of the descrambled private IFD.
  int16_t GetPrivateTagShorts(uint16_t tag, std::vector<int16_t>& out) const;
  // Where the scrambled IFD lies (file position and length); false when
  // the file has none or it could not be read.
  bool GetPrivateBlock(int64_t& offset, int64_t& length) const;

 protected:
  // Loads the private IFD and descrambles the second one; a file without
  // them (or with damaged ones) leaves them empty.
  void LoadPrivateData(RavZStorage* storage);
  // The largest end of the located data and the private block; -1 when the
  // structure's end is not known.
  int64_t SonyDataEnd() const;
  // Reads a file for the camera-data end: Make "SONY", structure end known.
  static int16_t SonyCameraDataEnd(RavZTiffExifSonyBase& parser, RavZStorage* storage, int64_t& end);

  RavZSonyPrivateTags m_private;
  int64_t m_privateOffset = -1;
  int64_t m_privateLength = 0;
  int64_t m_privateIfdEnd = -1;  // where the private IFD's data ends
  // The raw-information block's sensor size (0 when none).
  int32_t m_sensorWidth = 0;
  int32_t m_sensorHeight = 0;
};

class RavZTiffExifSonyARW : public RavZTiffExifSonyBase {
 public:
  static constexpr int32_t kClassType = 121;

  RavZTiffExifSonyARW();
  explicit RavZTiffExifSonyARW(const RavZTiffExif& plain);
  RavZTiffExifSonyARW(const RavZTiffExifSonyARW& other) = default;

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Sony ARW"; }
  RavZTiffExif* Dup() const override;
  // -1 for every IFD: the ARW input finds its rows by its own rules.
  int32_t GetRowsPerStrip(int32_t n) const override;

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
  // The raw-information block's sensor size, else the first SubIFD's size;
  // -1 when neither.
  int16_t GetImageSize(int32_t& width, int32_t& height) const;
  // The first SubIFD's first strip as a file position; -1 when none.
  int64_t GetDataOffset() const;
  // 1 for the own layout, else 0.
  int32_t GetPatternCode() const;
  // Red and blue of the as-shot levels (0x7313, else 0x7303) over their
  // green mean; -1 when neither holds four values with a positive green.
  int16_t GetWBAsShot(double& red, double& blue) const;
  // Tags 0x7010 and 0x7011 of the first SubIFD, four values each, as
  // K0..K3 then O1..O4.
  int16_t GetToneCurveRecord(RavZBufferINT16U& out) const;

  // The first 512 bytes: "II*\0" and both "SONY" and "DSLR-A" beginning at
  // offsets 2 to 505, in either order.
  static bool CheckARWHeader(const uint8_t* bytes, int64_t length);
  // The largest end of the file's IFDs, strips, JPEGs, note and private
  // block, its last byte read; -1 otherwise (also for a Make other than
  // "SONY").
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};

class RavZTiffExifSony : public RavZTiffExifSonyBase {
 public:
  static constexpr int32_t kClassType = 120;

  RavZTiffExifSony();
  explicit RavZTiffExifSony(const RavZTiffExif& plain);
  RavZTiffExifSony(const RavZTiffExifSony& other) = default;

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Sony"; }
  RavZTiffExif* Dup() const override;
  // The IFD's RowsPerStrip; a missing tag or 2^32 - 1 gives the image
  // length.
  int32_t GetRowsPerStrip(int32_t n) const override;

  // Always 1.0 and 1.0.
  int16_t GetWBAsShot(double& red, double& blue) const;

  // The ARW header check with "DSC-R1" in place of "DSLR-A".
  static bool CheckSR2Header(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};
