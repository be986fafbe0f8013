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

class RavNImageFileIORead : public RavZImageFileIORead {
 public:
  RavNImageFileIORead(RavBMDeviceAccess* devices, RavBGIORAccess* readers, int32_t isPrototype);
  ~RavNImageFileIORead() override = default;

  RavZImageFileIOLayerInfo* NewLayerInfo() override;
  void DeleteLayerInfo(RavZImageFileIOLayerInfo* info) override { delete info; }
  RavZImageFileIORead* Clone() override;
  void Delete(RavZImageFileIORead* object) override;
  int16_t Open(const char* path) override;
  int16_t Close() override { return -10005; }
  int32_t GetImageCount() override { return 0; }
  int16_t GetLayerInfo(RavZImageFileIOLayerInfo* info, int32_t image) override;
  int16_t BeginRead(int32_t bits, int32_t image, int32_t layer) override;
  const uint8_t* ReadLine() override { return nullptr; }
  int16_t EndRead() override { return -10005; }
  // "bmp" and "tif" (any case) are probed from their headers; other
  // extensions take the base path.  0, or -10004.
  int16_t GetImageSizeOfFile(const char* path, int32_t* width, int32_t* height) override;
  int16_t OpenDevice(RavZImageFileFIO* stream, const char* type) override;
  int16_t OpenMemory(const void* bytes, int32_t size, const char* type) override;

  bool IsPrototype() const { return m_isPrototype != 0; }

 private:
  // Stub of the reading path: the true-colour reader facade that opens files
  // and memory for clones is not built yet; answers -10004 (nothing opened).
  static int16_t OpenFacade_stub() { return -10004; }

  int32_t m_isPrototype;
  RavBMDeviceAccess* m_deviceAccess;
  RavBGIORAccess* m_readerAccess;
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
  // Hands the writer and device back; 0.
  int16_t Close() override;
  void SetUserValue(int32_t value) override { m_userValue = value; }
  int32_t GetUserValue() override { return m_userValue; }
  int16_t BeginWrite(RavZImageFileIOLayerInfo* info, int32_t inputBits) override;
  int16_t WriteLine(const uint8_t* row) override;
  int16_t EndWrite() override;
  int16_t OpenDevice(RavZImageFileFIO* stream, const char* type) override;
  int16_t OpenMemory(const char* type) override;
  int16_t FreeMemory() override { return 0; }
  const uint8_t* GetMemoryData() override { return nullptr; }
  int32_t GetMemorySize() override { return 0; }

  bool IsPrototype() const { return m_isPrototype != 0; }
  // 0 other, 1 PSD, 2 GIF (from the target's extension).
  int32_t GetTargetKind() const { return m_targetKind; }

 private:
  // Stub of the row-writing and device paths (header, row conversion, JPEG
  // output into engine streams), which are not built yet; answers -10005.
  static int16_t WritePath_stub() { return -10005; }

  int32_t m_isPrototype;
  RavBMDeviceAccess* m_deviceAccess;
  RavBGIOWAccess* m_writerAccess;
  RavBFilePath m_path;
  RavBGIOW* m_writer = nullptr;
  RavBMDevice* m_device = nullptr;
  int32_t m_userValue = 0;
  int32_t m_targetKind = 0;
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
