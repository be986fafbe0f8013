// The engine's image-file reader and writer objects over the codec registries,
// and the start-up that builds the registries and installs one reader and one
// writer as process-wide prototypes.  Users clone working objects from the
// prototypes; every opening call on a prototype fails.
#pragma once

#include <cstdint>
#include <new>

#include "RavBG3/RavBGIOAccess.h"
#include "RavZ/foundation/RavZImageFileIO.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"

class RavNImageFileIOLayerInfo : public RavZImageFileIOLayerInfo {
 public:
  ~RavNImageFileIOLayerInfo() override = default;

 protected:
  RavZImageFileIOLayerInfo* NewEmpty() override { return new (std::nothrow) RavNImageFileIOLayerInfo(); }
};

class RavBGIOR24;
class RavNImageFileFIOMem;
class RavNImageFileIOVop3FIORead;
class RavNImageFileIOVop3FIOWrite;

class RavNImageFileIORead : public RavZImageFileIORead {
 public:
  RavNImageFileIORead(RavBMDeviceAccess* devices, RavBGIORAccess* readers, int32_t isPrototype);
  ~RavNImageFileIORead() override;

  RavZImageFileIOLayerInfo* NewLayerInfo() override;
  void DeleteLayerInfo(RavZImageFileIOLayerInfo* info) override { delete info; }
  RavZImageFileIORead* Clone() override;
  void Delete(RavZImageFileIORead* object) override;
  // Opens a file through a new true-colour facade; 0 or -10004.
  int16_t Open(const char* path) override;
  // The facade's close status, or -10005 when nothing is open.
  int16_t Close() override;
  int32_t GetImageCount() override;
  // Image size, position, layer count and layer sizes of image `image`, and
  // the layer records its reader passes on; 0, a facade status, or -10005.
  int16_t GetLayerInfo(RavZImageFileIOLayerInfo* info, int32_t image) override;
  // Rows are 32-bit blue, green, red, alpha; any other bits give -10005.
  int16_t BeginRead(int32_t bits, int32_t image, int32_t layer) override;
  // The next row in the object's line buffer (valid until the next call).
  const uint8_t* ReadLine() override;
  int16_t EndRead() override;
  // "bmp" and "tif" (any case) are probed from their headers; other
  // extensions take the base path.  0, or -10004.
  int16_t GetImageSizeOfFile(const char* path, int32_t* width, int32_t* height) override;
  // JPEG bytes ("jpg" or "jpeg", compared exactly) of an engine stream, which
  // must stay valid until Close; 0, -10004 (prototype) or -10005.
  int16_t OpenDevice(RavZImageFileFIO* stream, const char* type) override;
  int16_t OpenMemory(const void* bytes, int32_t size, const char* type) override;

  bool IsPrototype() const { return m_isPrototype != 0; }
  // The registry whose reader 0 reads streams (by default a JPEG-only
  // registry made on first use); the caller keeps ownership.
  void SetStreamReaderAccess(RavBGIORAccess* readers) { m_streamReaders = readers; }

 private:
  // Deletes the facade (closing it), the line buffer and the stream adaptor.
  void DropFacade();
  RavBGIORAccess* StreamReaders();

  int32_t m_isPrototype;
  RavBMDeviceAccess* m_deviceAccess;
  RavBGIORAccess* m_readerAccess;
  RavBGIOR24* m_facade = nullptr;
  uint8_t* m_lineBuffer = nullptr;
  RavBGIORAccess_JpegNoDLL* m_jpegAccess = nullptr;
  RavNImageFileIOVop3FIORead* m_deviceReader = nullptr;
  RavNImageFileFIOMem* m_memoryStream = nullptr;
  RavBGIORAccess* m_streamReaders = nullptr;
};

class RavNImageFileIOWrite : public RavZImageFileIOWrite {
 public:
  RavNImageFileIOWrite(RavBMDeviceAccess* devices, RavBGIOWAccess* writers, int32_t isPrototype);
  ~RavNImageFileIOWrite() override;

  RavZImageFileIOLayerInfo* NewLayerInfo() override;
  void DeleteLayerInfo(RavZImageFileIOLayerInfo* info) override { delete info; }
  RavZImageFileIOWrite* Clone() override;
  void Delete(RavZImageFileIOWrite* object) override;
  // Chooses device and writer for the path; 0 or -10005.
  int16_t Open(const char* path) override;
  // Ends the page, closes the writer and hands writer and device back; 0,
  // the writer's failing status when a write was begun (a writer that writes
  // its file or its last bytes at the close fails there), or -10004 when a
  // step throws.
  int16_t Close() override;
  void SetUserValue(int32_t value) override { m_userValue = value; }
  int32_t GetUserValue() override { return m_userValue; }
  // Opens the writer on its target and gives it the header of the
  // description's whole-image size; input rows are 24 or 32 bits (else
  // -10005).  0 or the first failing status, -10004 when a step throws.
  int16_t BeginWrite(RavZImageFileIOLayerInfo* info, int32_t inputBits) override;
  // Converts one row (the caller's row is only read) and writes it.
  int16_t WriteLine(const uint8_t* row) override;
  int16_t EndWrite() override;
  // JPEG output ("jpg" or "jpeg") into an engine stream; 0, -10004 (type)
  // or -10005.
  int16_t OpenDevice(RavZImageFileFIO* stream, const char* type) override;
  int16_t OpenMemory(const char* type) override;
  int16_t FreeMemory() override;
  const uint8_t* GetMemoryData() override;
  int32_t GetMemorySize() override;

  bool IsPrototype() const { return m_isPrototype != 0; }
  // 0 other, 1 PSD, 2 GIF (from the target's extension).
  int32_t GetTargetKind() const { return m_targetKind; }
  // Bits per pixel the writer is given (24 or 32), chosen at BeginWrite.
  int32_t GetOutputBits() const { return m_outputBits; }
  const RavNImageFileFIOMem* GetMemoryStream() const { return m_memoryStream; }
  // The registry whose writer 0 writes streams (by default a JPEG-only
  // registry made on first use); the caller keeps ownership.
  void SetStreamWriterAccess(RavBGIOWAccess* writers) { m_streamWriters = writers; }

 private:
  RavBGIOWAccess* StreamWriters();
  int16_t BeginWriteSteps(RavZImageFileIOLayerInfo* info, int32_t inputBits);

  int32_t m_isPrototype;
  RavBMDeviceAccess* m_deviceAccess;
  RavBGIOWAccess* m_writerAccess;
  RavBFilePath m_path;
  RavBGIOW* m_writer = nullptr;
  RavBGIOWAccess* m_writerOwner = nullptr;  // the registry the writer goes back to
  RavBMDevice* m_device = nullptr;
  int32_t m_userValue = 0;
  int32_t m_outputBits = 24;
  int32_t m_inputBits = 24;
  RavZImageFileIOLayerInfo* m_layerInfo = nullptr;
  int32_t m_targetKind = 0;
  uint8_t m_keyColour[4] = {0, 0, 0, 0};  // blue, green, red, flag
  bool m_hasKeyColour = false;
  uint8_t m_keyReplacement = 254;
  RavBGIOWAccess_JpegNoDLL* m_jpegAccess = nullptr;
  RavNImageFileIOVop3FIOWrite* m_deviceWriter = nullptr;
  RavNImageFileFIOMem* m_memoryStream = nullptr;
  uint8_t* m_lineBuffer = nullptr;
  int32_t m_width = 0;
  RavBGIOWAccess* m_streamWriters = nullptr;
};

// Writer registry chosen by the start-up: switch 1 takes the registry without
// the PNG and GIF writers, any other value the full one.
enum class RavNWriterRegistry { kAllNoExifDLL, kAllNoExifDLL2 };

// Start-up: builds the four registries once per process, makes them the
// process defaults, deletes earlier prototypes and installs new ones.  -1
// when either prototype cannot be made.
int16_t RavNImageFileIOStartup(RavNWriterRegistry writers);
// Deletes both prototypes (the registries live to process exit).
void RavNImageFileIOShutdown();
RavZImageFileIORead* RavNGetImageFileReader();
RavZImageFileIOWrite* RavNGetImageFileWriter();
