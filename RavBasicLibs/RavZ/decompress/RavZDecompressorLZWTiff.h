// Decompresses LZW-compressed TIFF strips and undoes the horizontal
// differencing predictor.
//
// The TIFF input reads a strip's bytes itself and hands them to DecodeStrip;
// the decoded rows (scanline size each, top to bottom) are then read from
// the output buffer, their samples in the file's byte order.  The
// horizontal differencing predictor is undone for 8-, 16-, 32- and 64-bit
// samples in that byte order; any other predictor or sample size fails the
// strip rather than hand out differenced rows.  Both bit orders are understood: standard strips pack
// codes from the most significant bit, old-style strips (first byte 0, low
// bit of the second set) from the least significant bit.  Strip bytes and
// the description sizing them are untrusted: every size is checked in 64
// bits before the output is allocated, and the output is refused when the
// strip could not possibly yield it.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "platform/rav_types.h"

class RavZDecompressorLZWTiff : public RavZObjContents {
 public:
  // The image description a strip is decoded against.
  struct Description {
    int32_t width = -1;
    int32_t length = -1;
    int32_t bitsPerSample = -1;
    int32_t samplesPerPixel = -1;
    int32_t rowsPerStrip = -1;
    int32_t planar = -1;
    int32_t predictor = 1;
    // Byte order of the file's samples ("MM"): the predictor adds samples
    // in it, and the output keeps it.
    bool bigEndian = false;
    int32_t tileWidth = 0;
    int32_t tileLength = 0;
    bool tiled = false;
  };

  static constexpr int32_t kTableSize = 5119;
  // The value the IFD getters answer for a missing tag.
  static constexpr int32_t kMissingTag = static_cast<int32_t>(0x80000000u);

  RavZDecompressorLZWTiff();
  ~RavZDecompressorLZWTiff() override;
  RavZDecompressorLZWTiff(const RavZDecompressorLZWTiff&) = delete;
  RavZDecompressorLZWTiff& operator=(const RavZDecompressorLZWTiff&) = delete;

  // Takes the description from an IFD of the TIFF reader (its image-structure
  // getters and GetTagLong) and the byte order of the file it was read from.
  // Planar configuration and predictor are 1 when absent; tile sizes are
  // taken only when above 0.
  template <class IFD>
  int16_t SetFromIFD(const IFD& ifd, bool bigEndian) {
    Description d;
    d.bigEndian = bigEndian;
    d.width = ifd.GetImageWidth();
    d.length = ifd.GetImageLength();
    d.bitsPerSample = ifd.GetBitsPerSample();
    d.samplesPerPixel = ifd.GetSamplesPerPixel();
    d.rowsPerStrip = ifd.GetRowsPerStrip();
    int32_t value = 0;
    d.planar = ifd.GetTagLong(value, 284) == 0 ? value : 1;
    d.predictor = ifd.GetTagLong(value, 317) == 0 ? value : 1;
    const int32_t tileLength = ifd.GetTileLength();
    const int32_t tileWidth = ifd.GetTileWidth();
    if (tileLength > 0) {
      d.tileLength = tileLength;
      d.tiled = true;
    }
    if (tileWidth > 0) {
      d.tileWidth = tileWidth;
      d.tiled = true;
    }
    SetDescription(d);
    return 0;
  }
  void SetDescription(const Description& d) { m_desc = d; }
  const Description& GetDescription() const { return m_desc; }

  // Decodes one strip into the output buffer: 0, or -1 for a description it
  // cannot size or a predictor it cannot undo, an allocation failure, a code outside the table, a broken
  // string, or input that ends before the strip's rows are complete.  The
  // index is the strip's place in the file's StripOffsets: with separate
  // planes (PlanarConfiguration 2) the strips of plane 1 follow all those of
  // plane 0, and so on.
  int16_t DecodeStrip(const BYTE* data, int32_t byteCount, int32_t stripIndex);
  int32_t GetStripIndex() const { return m_stripIndex; }
  void Reset();
  // Limits of the image the strips belong to (the process default when never
  // set): a strip of a larger image fails (-1) before its output is made.
  void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }

  // Rows of the strip at this file index (0 when the index lies past the
  // image's strips, of every plane).
  int32_t RowsInStrip(int32_t stripIndex) const;
  // Bytes per decoded row; -1 when the description cannot be sized.
  int64_t ScanlineSize() const;
  int64_t TileRowSize() const;

  const BYTE* GetOutput() const { return m_output.GetData(); }
  int32_t GetOutputSize() const { return m_outputSize; }

 private:
  // What decoding needs of each string, 16 bytes.
  struct Entry {
    // The string's first 8 bytes, the first in the lowest bits (its first
    // byte also for entries without a string, which hold 0): a string of up
    // to 8 bytes is written from here in one store.
    uint64_t head;
    // Where the string starts in the strip's output (longer strings are
    // copied from there in one piece); -1 when the output does not hold it.
    int32_t where;
    uint16_t length;  // string length
  };
  // The string as a chain toward its start, for strings the output does not
  // hold.
  struct Link {
    uint16_t next;  // entry toward the string's start; kNone at the start
    uint8_t last;   // last byte of the string
  };

  static constexpr uint16_t kNone = 0xFFFF;
  // Both in one block, so one base register reaches either.
  struct Tables {
    Entry entry[kTableSize];
    Link link[kTableSize];
  };

  bool AllocTable();
  void BeginStrip();
  template <bool kLsbFirst>
  bool Decode(BYTE* out, int32_t n);
  // True when the description's predictor is one DecodeStrip can undo.
  bool PredictorSupported() const;
  void UndoPredictor();

  Description m_desc;
  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
  Tables* m_tables = nullptr;
  const BYTE* m_input = nullptr;
  int32_t m_byteCount = -1;
  int32_t m_stripIndex = -1;
  bool m_oldStyle = false;
  RavZBuffer<BYTE> m_output;
  int32_t m_outputSize = 0;
};
