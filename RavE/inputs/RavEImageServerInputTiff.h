// Reader inputs of TIFF image data: one IFD's uncompressed, LZW-compressed
// or JPEG-compressed strips delivered as pipeline lines.
//
// RavEImageServerInputTiffBase reads the IFD it is given (an embedded
// picture's, or IFD 0 of a file) and chooses a format: bilevel, 8-bit grey,
// 8-bit RGB, 8-bit RGB with a fourth sample, 16-bit RGB (uncompressed or
// LZW) or the Kodak-compressed YCbCr form (delivered as grey from its luma).  JPEG data (an IFD with a JPEG
// interchange stream or JPEG-compressed strips) switches the stage to JPEG
// mode, where the JPEG reader it derives from does the work.  Rows can be
// read in any order; LZW strips are decompressed once while rows advance
// through them, and a reduction keeps every r-th column of every r-th row.
// Kodak-compressed data form one stream that decodes only from the top: rows
// ahead of the decoder are decoded and dropped, and a row behind it starts
// the decoder again at the strip.
//
// RavEImageServerInputTiff is the file-level form: it reads the file's TIFF
// structure and serves IFD 0.
//
// Strip offsets, counts and sizes come from the file and are untrusted:
// rows per strip are capped at the image height, a row's strip must exist,
// and compressed strip sizes are bounded by the storage.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEImageServerInputJpeg.h"
#include "RavZ/decompress/RavZDecompressorKodak.h"
#include "RavZ/decompress/RavZDecompressorLZWTiff.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

// Format codes of the TIFF reader.
inline constexpr int32_t RAVE_TIFF_BILEVEL = 1;
inline constexpr int32_t RAVE_TIFF_GREY8 = 8;
inline constexpr int32_t RAVE_TIFF_RGB24 = 25;
inline constexpr int32_t RAVE_TIFF_RGBA32 = 32;
inline constexpr int32_t RAVE_TIFF_RGB48 = 49;
inline constexpr int32_t RAVE_TIFF_KODAK = 54;

// Everything SetLayout needs to read an image without an IFD.
struct RavETiffLayout {
  int32_t pixelType = -1;
  int32_t format = -1;
  RavZRect imageRect;
  RavZChannelInfo black{};
  RavZChannelInfo levels{};
  int32_t rowsPerStrip = 0;
  RavZBufferINT32U stripOffsets;
  int32_t compression = 1;
  int32_t photometric = -1;
  bool bigEndian = false;
  // Null when the file has none.
  const RavZBufferINT32U* stripByteCounts = nullptr;
};

class RavEImageServerInputTiffBase : public RavEImageServerInputJpegBase {
 public:
  RavEImageServerInputTiffBase() = default;
  ~RavEImageServerInputTiffBase() override;

  // --- Stage --------------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_TIFFBASE; }
  // JPEG mode: the JPEG reader's; 8-bit or 16-bit RGB read as type 32
  // (or no IFD yet): 1 to 16; otherwise 1.
  const int32_t* GetReductionTable() override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;

  // --- Input ------------------------------------------------------------------------------
  RavEImageServerInput* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  // Row `row` of the (reduced) image, columns of the request, as type
  // pixelFormat on the output levels given in maxima.  -1 for a row whose
  // strip does not exist, a strip that cannot be read or decoded, or a
  // type the format cannot give.
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;

  // --- Added, in order ---------------------------------------------------------------------
  // Switches to JPEG mode with the stream at position.  -1 for a negative
  // position.
  virtual int16_t SetJpegPosition(int32_t position);
  // Reads an IFD (offsets relative to baseOffset) into a layout or a JPEG
  // position.  -1 for a picture this reader cannot read.
  virtual int16_t SetIFD(const RavZTiffExifIFD& ifd, int32_t baseOffset, bool bigEndian);
  // Stores a layout and leaves JPEG mode.  -1 for Kodak data without strip
  // byte counts.
  virtual int16_t SetLayout(const RavETiffLayout& layout);
  // Formats of derived readers: -1 in the base.
  virtual int16_t AcceptFormat(int32_t* bits, int32_t* samples, int32_t* compression, RavZChannelInfo* levels,
                               int32_t* pixelType, int32_t* format, int32_t* photometric);
  // Lines of those formats: -1 in the base.
  virtual int16_t GetOtherLine(void* line, int32_t pixelFormat, int32_t format, const uint8_t* row, int32_t first,
                               int32_t step, int32_t width, const RavZChannelInfo& black,
                               const RavZChannelInfo& levels);

  // --- Non-virtual ----------------------------------------------------------------------------
  bool IsJpegMode() const { return m_jpegPosition >= 0; }
  int32_t GetFormatCode() const { return m_format; }
  int32_t GetLayoutPixelType() const { return m_pixelType; }

 private:
  // Bytes of one pixel of the format as stored (0 for bilevel data).
  int32_t StoredPixelBytes() const;
  // The bytes of image row y, columns first .. first + (count - 1) * step,
  // into the strip buffer; the row's start there.
  int16_t ReadRowBytes(RavZStorage* storage, int32_t y, int32_t first, int32_t step, int32_t count,
                       const uint8_t** out);
  int16_t DecodeLzwStrip(RavZStorage* storage, int32_t strip);
  // (Re)opens the Kodak decompressor at the strip: its next row is row 0.
  int16_t OpenKodak(RavZStorage* storage);
  void CloseKodak();
  // Decodes Kodak rows up to image row y into the strip buffer.  1 when
  // cancelled while rows are skipped.
  int16_t DecodeKodakRow(RavZStorage* storage, int32_t y);

  RavZRect m_reducedRect;
  RavZRect m_tiffImageRect;
  int32_t m_pixelType = -1;
  int32_t m_format = -1;
  RavZChannelInfo m_tiffBlack{};
  RavZChannelInfo m_levels{};
  int32_t m_rowsPerStrip = 0;
  RavZBufferINT32U m_stripOffsets;
  RavZBufferINT32U m_stripByteCounts;
  int32_t m_compression = -1;
  int32_t m_photometric = -1;
  int32_t m_bigEndian = 0;
  int32_t m_jpegPosition = -1;
  RavZBufferINT8U m_stripBuffer;
  RavZObjContainer<RavZDecompressorLZWTiff> m_lzw;
  RavZObjContainer<RavZDecompressorKodak> m_kodak;
  // The storage the Kodak decompressor reads and the image row it gives next.
  RavZStorage* m_kodakStorage = nullptr;
  int32_t m_kodakRow = 0;
};

class RavEImageServerInputTiff : public RavEImageServerInputTiffBase {
 public:
  ~RavEImageServerInputTiff() override;
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_TIFF; }
  // Its rows, like those of the TIFF development input, may be read in any
  // order.
  bool IsSequentialOnly() override { return false; }
  RavEImageServerInput* CreateInstance() override;
  // Reads the file's TIFF structure (its failure is returned), serves its
  // IFD 0 and keeps the structure in the information.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
};
