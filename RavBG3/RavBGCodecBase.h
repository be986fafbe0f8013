// The codec cores: small decoder and encoder objects, one class per image
// format, that turn one file into DIB rows or DIB rows into one file.  This
// header holds what every core shares: the common root, the abstract decoder
// with the base behaviour of its operations, the status codes of the codec
// layer, the palette holder, the resolution record and the small DIB
// arithmetic both sides use.  The encoder interface is in RavBGEncodeBase.h.
//
// Every core operation catches every exception and answers 1001 (the BMP
// encoder -1): no exception leaves a core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rav_bitmap.h"

// Statuses of the codec cores and their bridges (0 success, -1 failure).
namespace RavBGStatus {
constexpr int32_t kException = 1001;
constexpr int32_t kBadArgument = 1002;
constexpr int32_t kNoSource = 1003;
constexpr int32_t kNotOpen = 1004;
// Decoders: line reading not begun.  Encoders: rows not begun.
constexpr int32_t kNotReading = 1005;
constexpr int32_t kNotWriting = 1006;
constexpr int32_t kAlreadyOpen = 1007;
constexpr int32_t kAlreadyReading = 1008;
constexpr int32_t kAlreadyWriting = 1009;
constexpr int32_t kCannotOpen = 1010;
constexpr int32_t kNoCore = 1011;
constexpr int32_t kLibraryFailed = 1012;
constexpr int32_t kPastEnd = 1013;
constexpr int32_t kNoMemory = 1014;
constexpr int32_t kIoFailed = 1015;
constexpr int32_t kUnsupported = 1016;
}  // namespace RavBGStatus

// Runs f, answering onThrow for any exception it raises.
template <class F>
int32_t RavBGGuard(int32_t onThrow, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return onThrow;
  }
}

// Text properties (extension, filter text) are copied with their terminator
// into at most this many bytes.
constexpr int32_t kRavBGTextBytes = 260;
// Copies text (cut to kRavBGTextBytes - 1 characters) with its terminator;
// 1002 for a null destination.
int32_t RavBGCopyText(void* out, const char* text);

// Answers the name properties of a core with count extensions: 2 the count,
// 3 the extension and 4 the filter text of an item from 0 to count - 1;
// 1002 for another property or item, and for a null output.
int32_t RavBGAnswerNames(int32_t property, void* out, int32_t item, const char* const extensions[],
                         const char* const filters[], int32_t count);
// The same for a core with one extension.
inline int32_t RavBGAnswerNames(int32_t property, void* out, int32_t item, const char* extension, const char* filter) {
  return RavBGAnswerNames(property, out, item, &extension, &filter, 1);
}

// Writes the image facts of GetImageInfo to the outputs given (each may be
// null); 0.
int32_t RavBGPutImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                          int32_t widthValue, int32_t heightValue, int32_t rowBytesValue, int32_t bitsValue,
                          int32_t formatValue);

// Resolution record: unit 1 dots per inch, 2 dots per metre.
struct RavBGResolution {
  int32_t unit = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// A resolution value in the wanted unit (truncated toward zero); 0 for any
// other pair of units.
int32_t RavBGConvertResolution(int32_t unit, int32_t value, int32_t wantedUnit);

// The size index a selector names among sizes of the given widths: -3 the
// widest, -2 the narrowest, -1 the given default, 0.. that index; -1 for no
// sizes or an index out of range.
int32_t RavBGPickSize(const std::vector<int32_t>& widths, int32_t selector, int32_t defaultIndex);

// Bytes of a BITMAPINFO: header, masks (16 and 32 bits) and palette.
int64_t RavBGBitmapInfoBytes(int32_t bits, int32_t paletteCount);
// Bytes of the BITMAPINFO that GetBitmapInfo fills: the header, the three
// masks at 16 and 32 bits when withMasks, and the palette (a negative count
// as none; always 256 entries at 8 bits, which GetBitmapInfo names); 0 for
// another depth or more than 31 bits.
int32_t RavBGHeaderSize(int32_t bits, int32_t paletteCount, bool withMasks);
// Bit-field masks (red, green, blue): 5-6-5 at 16 bits, 8-8-8 otherwise.
void RavBGDefaultMasks(int32_t bits, uint32_t masks[3]);

// Palette holder: entries of 4 bytes in DIB order (blue, green, red, 0).
class RavBGPalette {
 public:
  void Clear() { m_entries.clear(); }
  // count entries, copied from source when given (else zero); empty for a
  // count of 0 or less, and when memory runs out.
  void Alloc(const void* source, int32_t count);
  void AllocBytes(const void* source, int32_t bytes) { Alloc(source, bytes / 4); }
  void SetEntry(uint32_t value, int32_t index);
  uint32_t GetEntry(int32_t index) const;
  uint8_t GetChannel(int32_t index, int32_t channel) const;
  uint8_t GetByte(int32_t flatIndex) const { return GetChannel(flatIndex / 4, flatIndex % 4); }
  void CopyTo(void* destination) const;
  int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
  int32_t GetByteSize() const { return 4 * GetCount(); }
  void Free() { std::vector<uint32_t>().swap(m_entries); }

 private:
  std::vector<uint32_t> m_entries;
};

class RavBGCodecBase {
 public:
  RavBGCodecBase() = default;
  RavBGCodecBase(const RavBGCodecBase&) = delete;
  RavBGCodecBase& operator=(const RavBGCodecBase&) = delete;
  virtual ~RavBGCodecBase() = default;
};

// Abstract decoder.  Selectors: image index (0 for single-image cores) and
// resolution (-3 largest, -2 smallest, -1 default, 0 and up explicit).
// Format codes of GetImageInfo: 0 plain DIB pixels, 3 bit fields, 256 CMYK,
// 257 YCbCr, 263 16-bit grey, 264 12-bit grey, 265 48-bit RGB, -1 none.
class RavBGDecodeBase : public RavBGCodecBase {
 public:
  // Slots in order.  Concrete destructors end reading and close.
  ~RavBGDecodeBase() override = default;
  // Base: parses the header (Reset first, and again when parsing fails or
  // throws); 1007 when already open.
  virtual int32_t Open();
  // Base: ends reading when begun, then Reset; 1004 when not open.
  virtual int32_t Close();
  virtual uint8_t IsOpen() { return m_open; }
  virtual uint8_t Probe() { return 0; }
  virtual int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                               int32_t* format, int32_t image, int32_t resolution) = 0;
  virtual int32_t SetProperty(int32_t, void*, int32_t, int32_t, int32_t) { return -1; }
  virtual int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) = 0;
  virtual int32_t BeginLines(int32_t image, int32_t resolution) = 0;
  // Base: ReleaseBuffers; 1004 when not open, 1005 when not reading.
  virtual int32_t EndLines();
  virtual uint8_t IsReading() { return m_reading; }
  virtual int32_t ReadLine(void* destination) = 0;
  virtual int32_t GetCurrentLine() { return m_open != 0 && m_reading != 0 ? m_currentLine : 0; }
  virtual int32_t SeekLine(int32_t line) = 0;
  virtual int32_t ParseHeader() = 0;
  virtual void Reset() = 0;
  virtual void ReleaseBuffers() = 0;
  virtual int32_t GetImageCount() { return m_open != 0 ? 1 : RavBGStatus::kNotOpen; }
  virtual int32_t GetResolutionCount(int32_t image);
  // Bytes of the BITMAPINFO GetBitmapInfo fills; 0 when it cannot.
  virtual int32_t GetHeaderSize(int32_t image, int32_t resolution);
  virtual int32_t GetBitmapInfo(void* destination, int32_t image, int32_t resolution);
  virtual int32_t GetPaletteCount(int32_t, int32_t) { return 0; }
  virtual int32_t GetPalette(void*, int32_t, int32_t) { return 0; }
  virtual uint8_t HasPalette(int32_t image, int32_t resolution);
  virtual uint8_t UsesFileIO() { return 1; }
  virtual uint8_t NeedsFileImage() { return 0; }
  virtual uint8_t SelectableByExtension() { return 1; }
  virtual int32_t Reserved27(int32_t, int32_t, int32_t, int32_t) { return -1; }

 protected:
  static bool IsFirstImage(int32_t image, int32_t resolution) {
    return image == 0 && resolution >= -3 && resolution <= 0;
  }
  // The checks before a single-image BeginLines: 0, or 1004 when not open,
  // 1008 when already reading, 1002 for another image or selector.
  int32_t CheckBeginLines(int32_t image, int32_t resolution) const;
  // The checks before a ReadLine: 0, or 1004 when not open, 1005 when not
  // reading, 1002 for a null destination.
  int32_t CheckReadLine(const void* destination) const;
  // SeekLine on an open, reading core to a line from 0 to last: 0, or 1004,
  // 1005, 1002 for a line outside.
  int32_t SeekWithin(int32_t line, int32_t last);

  uint8_t m_open = 0;
  uint8_t m_reading = 0;
  int32_t m_currentLine = 0;
};
