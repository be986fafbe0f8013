// The encoder interface of the codec cores: a core writes one image of one
// format row by row, top row first.  Call order: Open (mode 1), SetImage or
// SetBitmapInfo (and palette, masks, resolution), WriteHeader (0), WriteLine
// per row, Finish, Close.  Selectors (-3 .. 0) choose a resolution, image
// indexes must be 0.
//
// Property types: 1 set masks (three 32-bit words, red, green, blue), 2 get
// the number of extensions, 3 get extension `which`, 4 get filter text
// `which`, 5 set or get the resolution record, 11 progressive JPEG, 14 and 16
// flavours held by the bridge, 21 camera-style JPEG tables, 22 TIFF pixel
// format (first 32-bit word of the record).
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"

class RavBGEncodeBase : public RavBGCodecBase {
 public:
  // Slots in order.
  ~RavBGEncodeBase() override = default;
  virtual int32_t Open(int32_t mode) = 0;
  virtual int32_t Close() = 0;
  virtual uint8_t IsOpen() = 0;
  virtual int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) = 0;
  virtual int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                               int32_t* format, int32_t image, int32_t selector) = 0;
  virtual int32_t SetProperty(int32_t type, const void* record, int32_t value, int32_t image,
                              int32_t selector) = 0;
  virtual int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) = 0;
  virtual int32_t WriteLine(const void* row) = 0;
  virtual int32_t GetLineBytes() = 0;
  virtual int32_t WriteHeader(int32_t image) = 0;
  virtual int32_t Finish() = 0;
  virtual uint8_t IsWriting() = 0;
  virtual int32_t GetLinesWritten() = 0;
  // Describes the image from a BITMAPINFO of `size` bytes (0: unknown, the
  // full colour table or the masks are read).  A short block leaves missing
  // palette entries black and missing masks at their defaults.
  virtual int32_t SetBitmapInfo(const void* info, int32_t size, int32_t image);
  virtual int32_t SetQuality(int32_t /*quality*/) { return 0; }
  virtual int32_t Reserved16() { return 0; }
  virtual int32_t GetImageCount() { return 1; }
  virtual int32_t GetResolutionCount(int32_t image) { return image == 0 ? 1 : 0; }
  virtual int32_t GetHeaderSize(int32_t image, int32_t selector);
  virtual int32_t GetBitmapInfo(void* destination, int32_t image, int32_t selector);
  virtual int32_t SetPalette(const void* /*entries*/, int32_t /*bytes*/) { return 0; }
  virtual int32_t GetPaletteCount(int32_t /*image*/, int32_t /*selector*/) { return 0; }
  virtual int32_t GetPalette(void* /*destination*/, int32_t /*image*/, int32_t /*selector*/) { return 0; }
  virtual uint8_t HasPalette(int32_t /*image*/, int32_t /*selector*/) { return GetPaletteCount(0, -1) > 0 ? 1 : 0; }
  virtual int32_t Reserved25() { return -1; }
  virtual uint8_t UsesFileIO() { return 1; }
  virtual int32_t Reserved27() { return 0; }
  virtual uint8_t SelectableByExtension() { return 1; }

 protected:
  static bool IsSelector(int32_t selector) { return selector >= -3 && selector <= 0; }
  // The palette operations of a core that keeps its entries in a vector
  // (the BMP core answers -1 for failures and keeps its own):
  // SetPalette copies bytes / 4 entries (none for null entries); the count
  // (0 otherwise) and the copy (1002 otherwise) answer image 0 and a
  // selector from -3 to 0.
  static int32_t StorePalette(std::vector<uint32_t>& palette, const void* entries, int32_t bytes);
  static int32_t CountPalette(const std::vector<uint32_t>& palette, int32_t image, int32_t selector);
  static int32_t CopyPalette(const std::vector<uint32_t>& palette, void* destination, int32_t image, int32_t selector);
  // The masks GetBitmapInfo writes at 16 and 32 bits; false for the
  // defaults.
  virtual bool GetMaskRecord(uint32_t /*masks*/[3]) { return false; }
};
