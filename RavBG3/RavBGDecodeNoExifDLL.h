// The decoding bridge and the process-wide table of decoder cores.
//
// The table holds one entry per extension of each core, in a fixed order
// (BMP, DIB, FIF, FlashPix, GIF, HPI, MAG, PhotoCD, PDD, PNG, Q0, RGB, TIFF,
// TRP, JPEG) that decides the extension match and the content probe.  It is
// built once on first use and lives to process exit.  The bridge finds a
// core by code, by the path's extension or by probing the file's content,
// opens it on the path or on a file object and forwards every question to
// it.  Cores reading a mapped file get the bridge's own file object; the
// JPEG core gets the whole file as bytes; the others open their path.
#pragma once

#include <cstdint>
#include <string>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/foundation/RavZBGFio.h"

struct RavBGDecoderEntry {
  int32_t code = 0;
  std::string extension;  // lower case, without the dot
  uint8_t usesFileIO = 0;
  uint8_t needsFileImage = 0;
  uint8_t enabled = 1;
};

// New core of a code (null for a code without a core or without memory).
// Cores reading a mapped file take fio, path-based ones a copy of path, the
// JPEG core the path and the file bytes.  Any source may be null.
RavBGDecodeBase* RavBGNewDecoder(int32_t code, const char* path, RavZBGFioBase* fio, const void* bytes,
                                 uint32_t count);
// True for the codes whose core reads the bridge's file object.
bool RavBGDecoderTakesFileObject(int32_t code);

// Builds the table once (later calls only answer); false when it could not.
bool RavBGBuildDecoderTable();
// Appends the entries the core names (table build only).
void RavBGAddDecoderEntries(RavBGDecodeBase* core, int32_t code);
int32_t RavBGFindDecoderByCode(int32_t code);
// Entry whose extension ends the lower-cased path (no dot needed); -1.
int32_t RavBGFindDecoderByExtension(const char* path);
// First entry whose core recognises the file's content; -1.
int32_t RavBGProbeDecoders(const char* path);
// Frees every entry (run at process exit; the table is not built again).
void RavBGFreeDecoderTable();
int32_t RavBGGetDecoderCount();
const RavBGDecoderEntry* RavBGGetDecoderEntry(int32_t index);

class RavBGDecodeNoExifDLL : public RavBGCodecBase {
 public:
  RavBGDecodeNoExifDLL() = default;
  ~RavBGDecodeNoExifDLL() override;

  // Slots in order.  Without a core the forwarding operations answer 1004
  // (status operations) or 0.
  virtual int32_t OpenFio(RavZBGFioBase* fio, int32_t code);
  virtual int32_t OpenPath(const char* path, int32_t code);
  virtual int32_t Close();
  virtual uint8_t IsOpen();
  virtual uint8_t Probe();
  virtual int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                               int32_t* format, int32_t image, int32_t resolution);
  virtual int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution);
  virtual int32_t BeginLines(int32_t image, int32_t resolution);
  virtual int32_t EndLines();
  virtual uint8_t IsReading();
  virtual int32_t ReadLine(void* destination);
  virtual int32_t GetCurrentLine();
  virtual int32_t GetImageCount();
  virtual int32_t GetResolutionCount(int32_t image);
  virtual int32_t GetHeaderSize(int32_t image, int32_t resolution);
  virtual int32_t GetBitmapInfo(void* destination, int32_t image, int32_t resolution);
  virtual int32_t GetPaletteCount(int32_t image, int32_t resolution);
  virtual int32_t GetPalette(void* destination, int32_t image, int32_t resolution);
  virtual uint8_t HasPalette(int32_t image, int32_t resolution);
  virtual int32_t SeekLine(int32_t line);

  // The core held (null when none).
  RavBGDecodeBase* GetCore() const { return m_core; }

 private:
  // Deletes the core, then closes and deletes the bridge's file object.
  void Release();
  template <class F>
  int32_t Forward(int32_t withoutCore, F&& f);

  RavBGDecodeBase* m_core = nullptr;
  RavZBGFioMemMap* m_file = nullptr;
};
