// The encoding bridge and the process-wide table of encoder formats.  The
// table holds one entry per extension of each core (BMP, GIF, JPEG, TIFF,
// RGB, Q0, PNG, PSD, JPEG with thumbnail, in that order), built once on first
// use and kept to process exit.  The bridge opens a core by code or (for
// cores that allow it) by the path's extension, on a path or on a caller's
// file object, and forwards to it; every forwarding operation answers -1
// without a core.
#pragma once

#include <cstdint>
#include <string>

#include "RavBG3/RavBGEncodeBase.h"
#include "RavZ/foundation/RavZBGFio.h"

struct RavBGEncoderEntry {
  int32_t code = 0;
  std::string extension;
  uint8_t usesFileIO = 0;
  uint8_t selectableByExtension = 0;
};

// New core of a code over a file object (file-object cores) or a path
// (path-based cores); null when the code has no core or the source is
// missing.
RavBGEncodeBase* RavBGNewEncoder(int32_t code, RavZBGFioBase* fio, const char* path);

bool RavBGBuildEncoderTable();
int32_t RavBGGetEncoderCount();
const RavBGEncoderEntry* RavBGGetEncoderEntry(int32_t index);
int32_t RavBGFindEncoderByCode(int32_t code);
// Skips entries not selectable by extension; -1 when none matches.
int32_t RavBGFindEncoderByExtension(const char* path);

class RavBGEncodeNoExifDLL : public RavBGCodecBase {
 public:
  // buildTable: build the format table at once.
  explicit RavBGEncodeNoExifDLL(bool buildTable = false);
  ~RavBGEncodeNoExifDLL() override;

  // Slots in order.
  virtual int32_t OpenFio(RavZBGFioBase* fio, int32_t mode, int32_t code);
  virtual int32_t OpenPath(const char* path, int32_t mode, int32_t code);
  virtual int32_t Close();
  virtual int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t image);
  virtual int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                               int32_t* format, int32_t image, int32_t selector);
  // Types 14 and 16 are kept by the bridge and handed to every new core.
  virtual int32_t SetProperty(int32_t type, const void* record, int32_t value, int32_t image, int32_t selector);
  virtual int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector);
  virtual int32_t WriteLine(const void* row);
  // Writes count rows of GetLineBytes bytes each; -1 at the first row past
  // the height (nothing reported written).
  virtual int32_t WriteLines(int32_t count, int32_t* written, const void* rows);
  virtual int32_t GetLineBytes();
  virtual int32_t WriteHeader(int32_t image);
  virtual int32_t Finish();
  virtual uint8_t IsOpen();
  virtual int32_t GetLinesWritten();
  virtual int32_t SetBitmapInfo(const void* info, int32_t size, int32_t image);
  virtual int32_t SetQuality(int32_t quality);
  virtual int32_t SetProgressive(int32_t flag);

  RavBGEncodeBase* GetCore() const { return m_core; }
  int32_t GetJpegFlavour() const { return m_jpegFlavour; }

 private:
  void Release();
  int32_t StartCore(int32_t code, const char* path, int32_t mode);
  template <class F>
  int32_t Forward(F&& f);

  RavBGEncodeBase* m_core = nullptr;
  RavZBGFio* m_ownedFio = nullptr;
  RavZBGFioBase* m_fio = nullptr;
  int32_t m_jpegFlavour = 5;
  int32_t m_tiffFlavour = 7;
};
