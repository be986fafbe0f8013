// The Sigma parser (class code 150): the X3F container reader.
//
// Container (public documentation of the X3F format), all little-endian:
//  - header: "FOVb", version, 16 bytes of identifier, mark bits, then at 28
//    the image columns, at 32 the rows, at 36 the rotation, at 40 a 32-byte
//    white-balance text; the directory's offset in the file's last 4 bytes;
//  - directory: "SECd", version, entry count, then 12-byte entries (offset,
//    length, four-letter kind); kinds used: "IMAG"/"IMA2" images, "PROP"
//    properties, "CAMF" the calibration block;
//  - image section: "SECi", version, type, data format, columns, rows, row
//    size (28 bytes), then the data.  Type 2 with format 18 is the JPEG
//    preview; type 3 the raw image.  A format-30 raw image carries 48 more
//    header bytes: three 16-bit plane start values, fourteen 16-bit code
//    entries, two spare bytes and three 32-bit plane sizes;
//  - properties: "SECp", version, entry count, character format (0: 16-bit
//    characters), 4 spare bytes, character count; 8-byte entries (name and
//    value positions in characters); the zero-terminated characters.  The
//    model text is "CAMMODEL".
//
// The CAMF section and block have no public description; their layout is
// this parser's (little-endian): "SECc", version, type, four 32-bit values
// (28 bytes).  Type 4 (coded): decoded length, samples per row, rows, start
// value, then a code count (at most 1024) and the codes (32-bit), then the
// coded data.  Type 2 (scrambled): the four values seed the scrambling; the
// block follows.  Any other type: the block follows as it is (a plain
// block, read with the file).  The block is a run of entries: "CMbM", a
// version, the entry's size, its name's and its value's offsets from the
// entry's start; the name is zero-terminated; the value: element kind (0
// signed 16-bit, 1 unsigned 16-bit, 3 float, 5 unsigned 32-bit, 6 signed
// 32-bit), dimension count (at most 3), the elements' offset from the
// entry's start, then a size per dimension.
//
// The maker's type-2 scrambling is described nowhere public:
// DescrambleCAMF_stub answers -1 (the block stays undecoded and the named
// queries fail).
#pragma once

#include <map>
#include <string>

#include "RavZ/color/RavZMatrixN.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "RavZ/foundation/RavZVector3.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifSigma : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 150;

  struct CAMFSection {
    int32_t type = -1;
    int64_t dataOffset = -1;
    int32_t length = 0;
    int32_t samplesPerRow = 0;
    int32_t rows = 0;
    int32_t startValue = 0;
    std::vector<uint16_t> codes;
  };

  RavZTiffExifSigma() = default;
  explicit RavZTiffExifSigma(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {}
  RavZTiffExifSigma(const RavZTiffExifSigma& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "UNKNOWN"; }
  RavZTiffExif* Dup() const override;
  // An X3F file (by "FOVb") is read as a container; anything else as a TIFF
  // or JPEG structure.
  int16_t Read(RavZStorage* storage) override;
  // An X3F file's orientation is the header's rotation (degrees clockwise:
  // 90 gives 6, 180 gives 3, 270 gives 8, 0 gives 1; another value -1);
  // other files take IFD 0's tag 274.
  int32_t GetOrientation(int32_t n) const override;
  // The "FIRMVERS" property of an X3F file, else the base answer.
  RavZString GetSoftware(int32_t n) const override;

  bool IsX3F() const { return m_isX3F; }
  // The raw image entry; -1 for each without one.
  int32_t GetDataFormat() const { return m_raw.format; }
  int32_t GetColumns() const { return m_raw.columns; }
  int32_t GetRows() const { return m_raw.rows; }
  int64_t GetDataOffset() const { return m_raw.dataOffset; }
  int32_t GetRowSize() const { return m_raw.rowSize; }
  int32_t GetHeaderColumns() const { return m_isX3F ? m_headerColumns : -1; }
  int32_t GetHeaderRows() const { return m_isX3F ? m_headerRows : -1; }
  int64_t GetJpegOffset() const { return m_jpegOffset; }
  int16_t GetModelText(std::string& out) const;
  int16_t GetWBDescription(std::string& out) const;
  // A property's text; -1 when missing.
  int16_t GetProperty(const std::string& name, std::string& out) const;

  // CAMF: decoded bytes held, the section entry, type 2's descrambling.
  bool IsCAMFDecoded() const { return !m_camf.empty(); }
  int16_t GetCAMFSection(CAMFSection& out) const;
  int16_t DescrambleCAMF_stub();
  void SetCAMFBytes(std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& GetCAMFBytes() const { return m_camf; }
  // Three 32-bit values ("RawSaturationLevel", "SaturationLevel"); -1 when
  // missing.
  int16_t GetCAMFInt3(const char* name, int32_t out[3]) const;
  // Four values ("ActiveImageArea").
  int16_t GetCAMFInt4(const char* name, int32_t out[4]) const;
  int16_t GetCAMFVector(const char* name, RavZVector3& out) const;
  int16_t GetCAMFMatrix(const char* name, RavZMatrix3& out) const;
  int16_t GetCAMFDouble(const char* name, double& out) const;
  // Three maps (one per layer) of a spatial-gain entry: dimensions 3, rows,
  // columns.
  int16_t GetCAMFGainMaps(const char* name, RavZMatrixN out[3]) const;
  // "BadPixels": dimensions n, 2 (x, y pairs).
  int16_t GetBadPixels(RavZPixelDefects& out) const;

  // Data format 30: -1 (non-zero) for any other format.
  int16_t GetPlaneStartValues(uint16_t out[3]) const;
  int16_t GetPlaneSizes(uint32_t out[3]) const;
  // The data offset, then each plane after the previous one's size rounded
  // up to a multiple of 16.
  int16_t GetPlaneOffsets(int64_t out[3]) const;
  int16_t GetPlaneCodeTable(uint16_t out[14]) const;

  // A 232-byte header: "FOVb", positive columns (at 28) and rows (at 32),
  // rotation (at 36) 0, 90, 180 or 270.
  static bool CheckX3FHeader(const uint8_t* bytes, int64_t length);
  // The largest end of the header, the directory and its sections, the
  // directory pointer included (the file's last byte), that byte read.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  struct RawEntry {
    int32_t format = -1, columns = -1, rows = -1, rowSize = -1;
    int64_t dataOffset = -1;
  };
  struct CAMFValue {
    uint32_t kind = 0;
    std::vector<uint32_t> dims;
    std::vector<double> values;
  };
  int16_t ReadX3F(RavZStorage* storage, int64_t start);
  void ReadImageSection(RavZStorage* storage, int64_t offset, int64_t length);
  void ReadProperties(const std::vector<uint8_t>& bytes);
  void ReadCAMFSection(RavZStorage* storage, int64_t offset, int64_t length);
  void ParseCAMFBlock();
  const CAMFValue* FindCAMF(const char* name, size_t atLeast) const;

  bool m_isX3F = false;
  int32_t m_headerColumns = -1, m_headerRows = -1;
  int64_t m_headerRotation = -1;
  int64_t m_jpegOffset = -1;
  int64_t m_end = 0;
  RawEntry m_raw;
  bool m_hasPlaneHeader = false;
  uint16_t m_planeStarts[3] = {};
  uint16_t m_planeCodes[14] = {};
  uint32_t m_planeSizes[3] = {};
  std::map<std::string, std::string> m_properties;
  bool m_hasSection = false;
  CAMFSection m_section;
  std::vector<uint8_t> m_camf;
  std::map<std::string, CAMFValue> m_camfEntries;
};
