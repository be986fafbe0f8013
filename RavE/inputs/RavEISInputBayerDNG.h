// The input of DNG files: the raw image of a DNG, as a colour filter array
// (photometric interpretation 32803; one 16-bit sample per pixel, format 16
// or 17, or two samples per pixel, format 47) or as linear RGB (34892;
// format 48, blue-green-red), of 8 to 16 bits, stored uncompressed in strips
// (8-bit bytes, 16-bit words, other depths packed most significant bits
// first from a whole byte each row) or lossless-JPEG coded in strips or
// tiles.  Every sample leaves through a linearisation table that maps the
// file's range (its LinearizationTable, else the identity, up to its white
// level) to the stage's output levels.
//
// At open the input chooses the raw IFD (SelectIFDs), checks the layout
// against the acceptance table and the storage (a legal form it does not
// read answers RAVE_INPUT_NOT_SUPPORTED: deeper or floating-point samples,
// LinearRaw of other than three colours, staggered CFA layouts, other
// codings; tags that cannot describe a raw image answer -1), and builds the raw
// description: black levels with their row and column deltas, the exposure
// scale, the white balance as shot, two calibrations (a camera-to-sRGB
// matrix and a light per calibration illuminant) and, when the DNG carries
// the maker's note in its private data, what the maker's own input takes
// from that note.  CFAPlaneColor may give the planes in any order: the
// per-plane tags (AnalogBalance, AsShotNeutral, the colour matrices and
// calibrations) are moved to red, green, blue.  The active area lies in the
// image and holds a pixel (else the open fails as damaged, naming it); the
// crop lies in the active area, and is the active area without
// DefaultCropSize or when it holds no pixel of it.
//
// File bytes are hostile: geometry, strip and tile tables are checked in 64
// bits before anything is allocated or read; uncompressed strips must lie
// inside the storage; a lossless block is decoded only when the bytes left
// could hold it.  Lossless data decode once per tile row (or strip) and are
// served sequentially; uncompressed rows are read at random.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBH/RavEJLossLessDecoder.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

class RavERawInfo;
class RavERawInfoMatrix;
class RavERawInfoWB;

inline constexpr int32_t RAVE_CLASSID_INPUT_DNG = 2300;

class RavEISInputBayerDNG : public RavEISInputBayerBase {
 public:
  RavEISInputBayerDNG();
  ~RavEISInputBayerDNG() override;

  // --- Stage ------------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_DNG; }
  // The crop rectangle.
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_cfaCode; }
  int32_t GetCfaLayout() override { return m_cfaLayout; }
  // 1 for pixels twice as tall as wide, else 0.
  int32_t GetSensorArrangement() override { return m_nonSquare; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  // Lossless data decode only from the top down.
  bool IsSequentialOnly() override { return m_compression == 7; }
  bool IsRandomAccess() override { return m_compression != 7; }

  // --- Input ------------------------------------------------------------------------
  RavEISInputBayerDNG* CreateInstance() override;
  // Fills the record from the maker's note in the private data; 0 always.
  int16_t MakeUpRawReadParam(RavBRawReadParam* record) override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Frees the linearisation tables.  0.
  int16_t CloseInternal() override;
  // A reader input over the main IFD's image (flags 0xF00F1), replaced by
  // the maker note's preview JPEG (0xF00700) or sub-IFD 1 (0x1000); the
  // container stays empty when nothing applies.  0 always.
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  // --- Format check -------------------------------------------------------------------
  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 8; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  // A DNG whose referenced data all lie in the storage: the (even) end of
  // that data.
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // --- Class operations --------------------------------------------------------------
  // The main IFD (colour tags) and the raw IFD (image data) of a DNG: the
  // first full-size sub-IFD with IFD 0 as main; else IFD 0, full-size, with
  // sub-IFD 0 as main; without sub-IFDs IFD 0 for both.  0 or -1.
  static int16_t SelectIFDs(const RavZTiffExif* exif, RavZTiffExifIFD* mainIfd, RavZTiffExifIFD* rawIfd);
  // 0 for a CFA raw IFD, 1 for LinearRaw; -1 for anything else.
  static int16_t GetRawKind(const RavZTiffExif* exif, int32_t* kind);
  // One calibration (matrix and light) from a colour matrix, a camera
  // calibration, the analog balance (all in this library's row-vector
  // order, as the IFD getters give them) and an EXIF light-source code.
  // 0; -1 for a singular or non-finite matrix; a matrix construction's
  // status.
  static int16_t MakeCalibration(RavERawInfoMatrix* matrix, RavERawInfoWB* light, const RavZMatrix3& colorMatrix,
                                 const RavZMatrix3& cameraCalibration, const RavZMatrix3& analogBalance,
                                 int32_t illuminant);
  // A calibration as the as-shot white needs it: XYZ to camera (the colour
  // matrix, the camera calibration and the analog balance) and its light.
  struct DngCalibration {
    bool valid = false;
    RavZMatrix3 xyzToCamera;
    RavERawInfoWB light;
  };
  // The as-shot gains of an AsShotWhiteXY white (x, y): the white seen
  // through the calibrations' XYZ-to-camera matrix (two weighted by the
  // white's inverse temperature between their illuminants').  False for
  // a white out of the chromaticity plane, no calibration or a neutral of
  // a component at or below 0.
  static bool WhiteXYGains(const DngCalibration calibrations[2], double x, double y, double& red, double& blue);
  // Without AsShotNeutral and AsShotWhiteXY: the gains of the daylight
  // calibration's white (the one of the higher temperature).  False
  // without a calibration.
  static bool DaylightGains(const DngCalibration calibrations[2], double& red, double& blue);

  // --- For tests and tools ------------------------------------------------------------
  int32_t GetCompression() const { return m_compression; }
  int32_t GetBitsPerSample() const { return m_bits; }
  const int32_t* GetWhiteLevels() const { return m_white; }
  const RavZBufferINT16U& GetTable(int32_t channel) const { return m_tables[channel]; }
  // How many lossless blocks the input has decoded since it was made.
  int32_t GetDecodeCount() const { return m_decodeCount; }
  bool UsesDng10Rule() const { return m_dng10; }

 private:
  struct CancelProbe;
  int16_t CheckLayout(RavZStorage* storage, const RavZTiffExifIFD& raw);
  int16_t MakeTables(const RavZTiffExifIFD& raw, int32_t chosen, const RavZChannelInfo& maxima);
  int16_t ReadUncompressedRow(RavZStorage* storage, uint16_t* out, int32_t x0, int32_t count, int32_t row);
  int16_t DecodeLosslessRow(RavZStorage* storage, uint16_t* out, int32_t x0, int32_t count, int32_t row);
  void Linearise(uint16_t* line, int32_t count) const;
  void FreeDecoders();

  RavZRect m_image;
  RavZRect m_crop;
  int32_t m_cfaLayout = 1;
  int32_t m_cfaCode = 0;
  int32_t m_compression = -1;
  int32_t m_photometric = -1;
  int32_t m_bits = 0;
  int32_t m_spp = 1;
  int32_t m_format = -1;
  uint8_t m_bigEndian = 0;
  int32_t m_rowsPerStrip = 0;
  RavZBufferINT32U m_stripOffsets;
  RavZBufferINT32U m_stripByteCounts;
  int32_t m_tileWidth = 0;
  int32_t m_tileLength = 0;
  RavZBufferINT32U m_tileOffsets;
  RavZBufferINT32U m_tileByteCounts;
  int64_t m_base = 0;  // position of the TIFF header the offsets count from
  int32_t m_nonSquare = 0;
  int32_t m_white[4] = {0, 0, 0, INT32_MAX};
  RavZBufferINT16U m_tables[3];  // blue (the CFA table), green, red
  RavZBufferINT8U m_rowBuffer;
  int64_t m_rowBytes = 0;
  uint8_t m_version[4] = {0, 0, 0, 0};
  bool m_dng10 = false;
  std::vector<RavEJLossLessDecoder> m_decoders;
  int32_t m_firstDecoderColumn = 0;  // tile column of m_decoders[0]
  int32_t m_decodedRow = -1;         // last image row the decoders hold
  int32_t m_decodedFirstRow = 0;     // first image row they hold
  int32_t m_decodeCount = 0;
};

// The raw IFD SelectIFDs chooses.  0 or -1.
int16_t RavEGetDngRawIFD(const RavZTiffExif* exif, RavZTiffExifIFD* out);

// The standard illuminant of an EXIF light-source code (index of
// RavZColorCIE::GetIlluminant: 0 A, 1 B, 2 C, 3 D50, 4 D55, 5 D65, 6 D75):
// 17 and 3 give A, 18 B, 19 C, 20 D55, 22 D75; 1, 2, 21 and every other
// code D65.
int32_t RavGLightSourceToIlluminant(int32_t lightSource);
