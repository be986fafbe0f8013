// The Canon inputs: RavEISInputBayerCRW (CRW files, develop type 202),
// RavEISInputBayerCanonRawTiff (the raw TIFF files of one early model, 203)
// and RavEISInputBayerCR2 (CR2 files, 204), each deriving from the one
// before.
//
// The Canon open, shared by all three, builds geometry, crop, levels and the
// raw description from the Canon parser: the as-shot balance, presets and
// black levels from the first readable of the camera's white-balance
// sources (the CIFF table of CRW files, the colour data of CR2-layout files,
// the compact models' tables, the tag-164 table), the colour matrices from
// tag 166, the camera name.  The classes differ in their rows: CRW rows are
// Canon's Huffman blocks (RavZDecompressorCanon), the raw TIFF's a plain
// lossless JPEG frame, CR2 rows a lossless frame of a per-model decoder type
// that most models decode as a whole image, in vertical slices, into a tiled
// image once per open (or take from another CR2 input of the same file) and
// then read as plain lines.  Canon's reduced-size raw ("sRAW") delivers
// three signed samples per pixel (pixel format 48) with a black offset
// taken off.
//
// File bytes and parser answers are untrusted: sizes, offsets, table
// records and mode indices are checked before they are used, and a
// whole-image decode is refused before it allocates when the frame does not
// fill the image or the image is above the decode limits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZString.h"

class RavERawInfo;
class RavZTccb;
class RavZTccbSequential;
class RavZTiffExifCanon;

inline constexpr int32_t RAVE_CLASSID_INPUT_CRW = 2030;
inline constexpr int32_t RAVE_CLASSID_INPUT_CANONRAWTIFF = 2050;
inline constexpr int32_t RAVE_CLASSID_INPUT_CR2 = 2120;

class RavEISInputBayerCRW : public RavEISInputBayerBase {
 public:
  RavEISInputBayerCRW();
  ~RavEISInputBayerCRW() override;

  // --- Stage ---------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_CRW; }
  void GetValidRect(RavZRect* out) override;
  // 1 for models 0x80000001 and 0x80000167, else 0.
  int32_t GetBayerPattern() override;
  bool IsSequentialOnly() override { return true; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;

  // --- Input ---------------------------------------------------------------------------
  RavEISInputBayerCRW* CreateInstance() override;
  // The Canon open.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Frees the row buffer and the decoder table.  0.
  int16_t CloseInternal() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
  // "CANON", file size, make and model, model id, serial and file numbers;
  // sufficient only when both numbers were read.
  int16_t GetExtraCacheKey(RavZCacheManKey* key, bool* sufficient, RavZTiffExif* exif, int64_t storageSize) override;

  // --- Format check -------------------------------------------------------------------
  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 16; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // --- For tests and tools ---------------------------------------------------------------
  uint32_t GetModelId() const { return m_modelId; }
  bool IsSRaw() const { return m_sRaw != 0; }
  // Rows the input's CRW decoders have decoded since it was made (at the
  // open and in passes).
  int64_t GetDecodedRowCount() const { return m_decodedRowTotal; }
  bool IsCR2Layout() const { return m_cr2Layout != 0; }
  int32_t GetRawDataOffset() const { return m_rawDataOffset; }
  uint16_t GetSRawBlackOffset() const { return m_sRawBlackOffset; }
  double GetWhiteReference() const { return m_whiteReference; }

  // The colour matrix of nine 16-bit values, read column by column, a value
  // above 4095 standing for value - 8192, each divided by 512.
  static RavZMatrix3 CanonMatrixFromValues(const uint16_t values[9]);
  // The masked area of a CRW's sensor record (its 16 values from value 1)
  // within the image: the black-mask rectangle of values 9 to 12 when they
  // are not all 0 and it lies inside the image and apart from the active
  // area (values 5 to 8),
  // else the columns left of the active area along its rows (without the
  // two at either side when there are more than four); empty when neither
  // exists.
  static RavZRect CrwMaskedArea(const uint16_t sensor[16], const RavZRect& image);

 protected:
  // The Canon open's steps after the base open (geometry to levels).
  int16_t CanonOpen(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                    RavZChannelInfo* maxima, RavEImageInfo* info);
  // The as-shot balance, presets and black levels from the first readable
  // source; never fails the open.
  void CanonWhiteBalance(RavERawInfo& raw, RavZTiffExifCanon& canon, const uint16_t shot[32], int32_t shotCount);
  // The sRGB and Adobe RGB matrices of tag 166.
  void CanonMatrices(RavERawInfo& raw, RavZTiffExifCanon& canon);
  // The black level of a CRW from its masked border: the mean of the
  // samples there.  The rows down to the border's last are decoded at the
  // open and kept, with the decoder that decoded them, for the first pass,
  // which serves them and decodes on from there: the image is decoded once.
  // (Without memory to keep the rows, they are decoded and dropped, and the
  // pass decodes from the first row.)  False (nothing set, nothing kept)
  // without a masked area, or when its rows cannot be decoded.
  bool CrwMaskedBlack(RavZStorage* storage, RavZTiffExifCanon& canon, const RavZRect& image, uint16_t& level);
  // Frees the rows and the decoder the open kept.
  void ReleaseHeldRows();
  // The Canon parser of the opened information, null when another.
  RavZTiffExifCanon* GetCanonParser();
  // The row-by-row lossless pass of the raw TIFF and the CR2 row models.
  int16_t OpenLosslessRowPass(const RavZRect* rect, RavZProgress* progress, int32_t type);
  int16_t GetLosslessRow(uint16_t* out, int32_t x0, int32_t width, int32_t row);
  void ReleaseDecoders();

  uint32_t m_modelId = 0;
  uint32_t m_modelId2 = 0;
  RavZString m_firmware;
  int32_t m_rawDataOffset = 0;
  uint8_t m_sRaw = 0;
  uint8_t m_cr2Layout = 0;
  uint8_t m_customFunction = 0;
  double m_whiteReference = 4096.0;
  RavZRect m_validRect;
  RavZRect m_imageRectCopy;
  RavZBufferINT16U m_sliceRecord;
  uint16_t m_sRawBlackOffset = 0;
  RavZBufferINT16U m_rowBuffer;
  RavZBufferINT8U m_decoderTable;
  RavZObjContainer<RavZDecompressorCanon> m_canonDecoder;
  int32_t m_rowsDecoded = 0;
  // The rows 0 to m_heldRowCount - 1 the open decoded, and the decoder that
  // stands after them until a pass takes it; m_servingHeld while the pass
  // that took it serves those rows.
  RavZBufferINT16U m_heldRows;
  int32_t m_heldRowCount = 0;
  RavZObjContainer<RavZDecompressorCanon> m_heldDecoder;
  bool m_servingHeld = false;
  int64_t m_decodedRowTotal = 0;
  // The lossless decoder of the TIFF-based classes' passes.
  std::unique_ptr<RavBHJLossLessDecoder> m_lossless;

 private:
  bool CiffSource(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode);
  void ColorDataSource(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode);
  bool CompactSource(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode);
  bool Tag164Source(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode);
};

class RavEISInputBayerCanonRawTiff : public RavEISInputBayerCRW {
 public:
  RavEISInputBayerCanonRawTiff() = default;
  ~RavEISInputBayerCanonRawTiff() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_CANONRAWTIFF; }
  // A lossless decoder of type 0 at the raw data.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  RavEISInputBayerCanonRawTiff* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Only the Canon TIFF's own JPEGs of the main IFDs.
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 512; }
  // "MM*" and "Canon EOS-1D" starting at an offset 2 to 499.
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  // The end of the camera data: the raw frame decoded to its end and the
  // JPEG after it (see the source).
  bool Probe(RavZStorage* storage, int64_t* value) override;
};

class RavEISInputBayerCR2 : public RavEISInputBayerCanonRawTiff {
 public:
  RavEISInputBayerCR2() = default;
  ~RavEISInputBayerCR2() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_CR2; }
  int32_t GetBayerPattern() override;
  bool IsSequentialOnly() override { return !IsWholeImageModel(); }
  // Whole-image models: while a decoded image exists.
  bool IsRandomAccess() override;
  // Row models: as the raw TIFF with the model's decoder type.  Whole-image
  // models, under the input's lock for the whole pass: the image is decoded
  // once (or was taken from another input) and read through a line reader.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  // Takes the decoded image of another CR2 input of the same file (a clone
  // of its copy, or with the other's lock its image); mode 1 only tries
  // that lock.  0 when taken (or other is this input), else -1.
  int16_t CompareSource(RavEImageServer* other, int32_t mode) override;

  RavEISInputBayerCR2* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Frees the row buffer and the decoder table and drops the decoded image,
  // so that the next pass decodes again.
  int16_t CloseInternal() override;
  // The level-scale mode (2, or 1 after the low-ISO white level) and 1.0.
  int32_t QueryWhiteScale(double* out) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 10; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // --- For tests and tools ---------------------------------------------------------------
  // The decoder type of the opened file (-1: none).
  int32_t GetDecoderType() const;
  bool IsWholeImageModel() const;
  bool HasDecodedImage() const { return m_decoded.GetObject() != nullptr; }
  // How many whole images this input decoded itself.
  int32_t GetDecodeCount() const { return m_decodeCount; }
  // The lock of the input's passes.
  RavZSemaphoreXSpin& GetPassLock() { return m_cr2Lock; }
  // The decoder type of a model (firmware text for the reduced-size types).
  static int32_t DecoderTypeFor(uint32_t model, bool sRaw, bool cr2Layout, const char* firmware);

 private:
  int16_t OpenWholeImagePass(const RavZRect* rect, RavZProgress* progress);
  void CloseWholeImagePass();

  RavZObjContainer<RavZTccb> m_decoded;
  RavZObjContainer<RavZTccb> m_decodedCopy;
  RavZTccbSequential* m_reader = nullptr;
  int32_t m_nextRow = 0;
  RavZSemaphoreXSpin m_cr2Lock;
  bool m_cr2LockHeld = false;
  int32_t m_levelScaleMode = 2;
  double m_levelScaleFactor = 1.0;
  int32_t m_decodeCount = 0;
};
