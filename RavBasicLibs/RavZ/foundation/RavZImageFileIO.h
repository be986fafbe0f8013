// Abstract image-file objects of the engine's base library.  Base code loads
// and saves whole images through them without knowing the reader and writer
// classes behind them; the engine start-up installs one reader and one writer
// as process-wide prototypes, and users clone working objects from those.
//
// Statuses are 16-bit: 0 success, negative failure (-10004 / -10005 are the
// codes the objects make themselves, named below).  No exception leaves these
// calls.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZStatus.h"

// An open, a read or a write that failed (or a prototype asked to open).
inline constexpr int16_t RAVZ_IMAGEFILEIO_FAILED = RAVZ_ST_OPEN_FAILED;
// An object not ready for the call, or an argument it refuses.
inline constexpr int16_t RAVZ_IMAGEFILEIO_NOT_READY = RAVZ_ST_NO_PROPERTY;

class RavZImageFileIOLayerInfo;

// The engine's abstract byte stream for image files.  Origins of Seek: 0 from
// the start, 1 from the current position, 2 from the end.
class RavZImageFileFIO {
 public:
  RavZImageFileFIO() = default;
  RavZImageFileFIO(const RavZImageFileFIO&) = delete;
  RavZImageFileFIO& operator=(const RavZImageFileFIO&) = delete;

  // Slots in order: destructor, Read, Write, Seek, GetSize, GetPosition,
  // SetGrowStep.
  virtual ~RavZImageFileFIO() = default;
  // Copies up to count bytes into buffer; *countOut receives the count read.
  virtual int16_t Read(void* buffer, int32_t count, int32_t* countOut) = 0;
  virtual int16_t Write(const void* buffer, int32_t count) = 0;
  // Answers the new position.
  virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
  virtual int32_t GetSize() = 0;
  virtual int32_t GetPosition() = 0;
  virtual void SetGrowStep(int32_t step) = 0;
};

// Common base of the reader and the writer: both make and free layer
// descriptions.
class RavZImageFileIO {
 public:
  RavZImageFileIO() = default;
  RavZImageFileIO(const RavZImageFileIO&) = delete;
  RavZImageFileIO& operator=(const RavZImageFileIO&) = delete;
  virtual ~RavZImageFileIO() = default;

  // A new empty description (null when out of memory).
  virtual RavZImageFileIOLayerInfo* NewLayerInfo() = 0;
  // Frees a description made by NewLayerInfo (null ignored).
  virtual void DeleteLayerInfo(RavZImageFileIOLayerInfo* info) = 0;
};

// The engine's image-file reader.  Reading goes: prototype Clone, Open (a
// path) or OpenMemory / OpenDevice, GetLayerInfo, BeginRead, ReadLine per row,
// EndRead, Close, prototype Delete.
class RavZImageFileIORead : public RavZImageFileIO {
 public:
  virtual RavZImageFileIORead* Clone() = 0;
  virtual void Delete(RavZImageFileIORead* object) = 0;
  virtual int16_t Open(const char* path) = 0;
  virtual int16_t Close() = 0;
  virtual int32_t GetImageCount() = 0;
  virtual int16_t GetLayerInfo(RavZImageFileIOLayerInfo* info, int32_t image) = 0;
  // bits per pixel of the delivered rows; layer -1 is the whole image.
  virtual int16_t BeginRead(int32_t bits, int32_t image, int32_t layer) = 0;
  // The next row, or null at the end or on failure.
  virtual const uint8_t* ReadLine() = 0;
  virtual int16_t EndRead() = 0;
  // Size of the image in a file; by default GetFirstLayerSize.  Either
  // output may be null.
  virtual int16_t GetImageSizeOfFile(const char* path, int32_t* width, int32_t* height);
  virtual int16_t OpenDevice(RavZImageFileFIO* stream, const char* type) = 0;
  // Opens encoded bytes held by the caller; they must stay valid until Close.
  virtual int16_t OpenMemory(const void* bytes, int32_t size, const char* type) = 0;

  // Opens the path, reads the description of image 0 and answers the width
  // and height of its layer 0 (outputs untouched when it has no layers),
  // then closes.  -1 when no description can be made.
  int16_t GetFirstLayerSize(const char* path, int32_t* width, int32_t* height);
};

// The engine's image-file writer.  Writing goes: prototype Clone, Open (a
// path) or OpenMemory / OpenDevice, NewLayerInfo and fill it, BeginWrite,
// WriteLine per row, EndWrite, Close, for memory targets GetMemoryData and
// GetMemorySize then FreeMemory, prototype Delete.
class RavZImageFileIOWrite : public RavZImageFileIO {
 public:
  virtual RavZImageFileIOWrite* Clone() = 0;
  virtual void Delete(RavZImageFileIOWrite* object) = 0;
  virtual int16_t Open(const char* path) = 0;
  virtual int16_t Close() = 0;
  virtual void SetUserValue(int32_t value) = 0;
  virtual int32_t GetUserValue() = 0;
  virtual int16_t BeginWrite(RavZImageFileIOLayerInfo* info, int32_t inputBits) = 0;
  virtual int16_t WriteLine(const uint8_t* row) = 0;
  virtual int16_t EndWrite() = 0;
  virtual int16_t OpenDevice(RavZImageFileFIO* stream, const char* type) = 0;
  virtual int16_t OpenMemory(const char* type) = 0;
  virtual int16_t FreeMemory() = 0;
  // The written bytes of a memory or device target; valid until FreeMemory.
  virtual const uint8_t* GetMemoryData() = 0;
  virtual int32_t GetMemorySize() = 0;
};
