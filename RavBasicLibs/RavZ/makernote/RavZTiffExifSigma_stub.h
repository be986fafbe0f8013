// The Sigma parser (class code 150): the X3F container reader.
//
// Real: the recognition of an X3F file by "FOVb" (it then holds no TIFF
// structure), the plane offsets of data format 30 from the data offset and
// the plane sizes, the CAMF entry queries' shapes and failures.  Stand-in:
// the directory's raw image entry, the header's size and rotation, the
// JPEG offset, the model and "WB_DESC" texts, the CAMF section and its
// entries by name, the bad pixels and the format-30 plane header answer
// from the class's record (keys below; CAMF entries by name in the
// record's named values, a gain map "NAME#k" as rows, columns, values);
// the CAMF scrambling of type 2 is not undone; the camera-data end is never
// found.  The header check takes the columns, rows and rotation from the
// record too: no Part places them in the 232 header bytes.
#pragma once

#include "RavZ/color/RavZMatrixN.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "RavZ/foundation/RavZVector3.h"
#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifSigma : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 150;
  enum StubKey : int32_t {
    kRawEntry = -1,     // data format, columns, rows, data offset, row size
    kHeader = -2,       // image columns, rows, rotation
    kJpegOffset = -3,
    kCAMFDecoded = -4,  // 1 when the block is decoded
    kCAMFSection = -5,  // type, data offset, length, samples per row, rows, start value
    kCAMFCodes = -6,    // the section's code table
    kBadPixels = -7,    // x, y pairs
    kPlaneStarts = -8,  // three values
    kPlaneSizes = -9,   // three values
    kPlaneCodes = -10,  // fourteen values
  };
  // Text keys: 1 the camera model, 2 the "WB_DESC" property.
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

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
  RavZTiffExifSigma(const RavZTiffExifSigma& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Sigma"; }
  RavZTiffExif* Dup() const override;
  int16_t Read(RavZStorage* storage) override;

  bool IsX3F() const { return m_isX3F; }
  // The raw image entry; -1 for each without one.
  int32_t GetDataFormat() const;
  int32_t GetColumns() const;
  int32_t GetRows() const;
  int64_t GetDataOffset() const;
  int32_t GetRowSize() const;
  int32_t GetHeaderColumns() const;
  int32_t GetHeaderRows() const;
  int64_t GetJpegOffset() const;
  int16_t GetModelText(std::string& out) const;
  int16_t GetWBDescription(std::string& out) const;

  // CAMF: decoded bytes held, the section entry, type 2's descrambling.
  bool IsCAMFDecoded() const;
  int16_t GetCAMFSection(CAMFSection& out) const;
  int16_t DescrambleCAMF_stub();
  void SetCAMFBytes(std::vector<uint8_t> bytes) { m_camf = std::move(bytes); }
  const std::vector<uint8_t>& GetCAMFBytes() const { return m_camf; }
  // Three 32-bit values ("RawSaturationLevel", "SaturationLevel"); -1 when
  // missing.
  int16_t GetCAMFInt3(const char* name, int32_t out[3]) const;
  // Four values ("ActiveImageArea").
  int16_t GetCAMFInt4(const char* name, int32_t out[4]) const;
  int16_t GetCAMFVector(const char* name, RavZVector3& out) const;
  int16_t GetCAMFMatrix(const char* name, RavZMatrix3& out) const;
  int16_t GetCAMFDouble(const char* name, double& out) const;
  // Three maps (one per layer) of a spatial-gain entry.
  int16_t GetCAMFGainMaps(const char* name, RavZMatrixN out[3]) const;
  int16_t GetBadPixels(RavZPixelDefects& out) const;

  // Data format 30: -1 (non-zero) for any other format.
  int16_t GetPlaneStartValues(uint16_t out[3]) const;
  int16_t GetPlaneSizes(uint32_t out[3]) const;
  // The data offset, then each plane after the previous one's size rounded
  // up to a multiple of 16.
  int16_t GetPlaneOffsets(int64_t out[3]) const;
  int16_t GetPlaneCodeTable(uint16_t out[14]) const;

  // A 232-byte header: "FOVb", positive columns and rows, rotation 0, 90,
  // 180 or 270.
  static bool CheckX3FHeader(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  bool m_isX3F = false;
  std::vector<uint8_t> m_camf;
};
