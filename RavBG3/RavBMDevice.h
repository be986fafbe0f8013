// Media devices: readers and writers reach their bytes only through a device's
// byte readers, byte writers and folder listers.  Progress and error sinks are
// handed around with them.
#pragma once

#include <cstdint>

#include "RavBG3/RavBDLL.h"

class RavBProgress {
 public:
  RavBProgress() = default;
  RavBProgress(const RavBProgress&) = delete;
  RavBProgress& operator=(const RavBProgress&) = delete;
  virtual int16_t Begin() {
    m_begun = 1;
    return 0;
  }
  virtual int16_t End() { return 0; }
  virtual int16_t SetRange(int32_t /*first*/, int32_t /*last*/) { return 0; }
  // A non-zero answer stops the caller's row loop.
  virtual int16_t SetPosition(int32_t /*position*/) { return 0; }
  virtual int16_t GetRange(int32_t* first, int32_t* last) {
    if (first != nullptr) *first = 0;
    if (last != nullptr) *last = 0;
    return 0;
  }
  virtual int16_t Notify(int32_t /*a*/, int32_t /*b*/) { return 0; }
  virtual bool IsCancelled() { return false; }
  virtual ~RavBProgress() = default;

 private:
  uint8_t m_begun = 0;
};

class RavBError {
 public:
  RavBError() = default;
  RavBError(const RavBError&) = delete;
  RavBError& operator=(const RavBError&) = delete;
  virtual int16_t Report(int32_t /*a*/, int32_t /*b*/) { return 0; }
  virtual int16_t ReportOther(int32_t /*a*/, int32_t /*b*/) { return 0; }
  virtual ~RavBError() = default;
};

class RavBMDevice;

// Byte reader.  Seek origins: 0 from the current position, 1 from the end,
// 2 from the start.
class RavBMRead {
 public:
  RavBMRead() = default;
  RavBMRead(const RavBMRead&) = delete;
  RavBMRead& operator=(const RavBMRead&) = delete;

  virtual int16_t Open(const char* /*path*/, const void* /*data*/, int32_t /*size*/) { return -1; }
  virtual int16_t Close() { return -1; }
  // Up to count bytes from the position, into buffer or (null buffer) a
  // pointer to bytes inside the reader valid until the next read.  *status:
  // 0 success, -5 end of data, -1 failure.
  virtual const uint8_t* ReadBlock(int32_t /*count*/, int32_t* countOut, void* /*buffer*/, int16_t* status) {
    if (countOut != nullptr) *countOut = 0;
    if (status != nullptr) *status = -1;
    return nullptr;
  }
  virtual int16_t Seek(int32_t /*offset*/, int32_t /*origin*/) { return -1; }
  virtual int16_t SeekStart(int32_t /*offset*/) { return -1; }
  virtual int32_t GetPosition() { return 0; }
  virtual int32_t GetSize() { return 0; }
  virtual bool IsOpen() { return false; }
  virtual int16_t Reserved8() { return 0; }
  virtual int16_t Reserved9(int32_t, int32_t) { return -1; }
  virtual int16_t Reserved10(int32_t, int32_t) { return -1; }
  // Reads count bytes into buffer block by block; stops at the first block
  // that yields nothing.  Always 0; *countOut the bytes read.
  virtual int16_t Read(int32_t count, int32_t* countOut, void* buffer);
  virtual int16_t SetErrorSink(RavBError* sink) {
    m_error = sink;
    return 0;
  }
  virtual RavBError* GetErrorSink() { return m_error; }
  virtual int16_t SetProgressSink(RavBProgress* sink) {
    m_progress = sink;
    return 0;
  }
  virtual RavBProgress* GetProgressSink() { return m_progress; }
  virtual int16_t SetDevice(RavBMDevice* device) {
    m_device = device;
    return 0;
  }
  virtual RavBMDevice* GetDevice() { return m_device; }
  virtual ~RavBMRead() { delete[] m_scratch; }

 protected:
  uint8_t* m_scratch = nullptr;

 private:
  RavBMDevice* m_device = nullptr;
  RavBError* m_error = nullptr;
  RavBProgress* m_progress = nullptr;
};

class RavBMWrite {
 public:
  RavBMWrite() = default;
  RavBMWrite(const RavBMWrite&) = delete;
  RavBMWrite& operator=(const RavBMWrite&) = delete;
  virtual int16_t Create(const char* /*path*/) { return -1; }
  virtual int16_t OpenExisting(const char* /*path*/) { return -1; }
  virtual int16_t Close() { return -1; }
  virtual const uint8_t* ReadBlock(int32_t /*count*/, int32_t* countOut, void* /*buffer*/) {
    if (countOut != nullptr) *countOut = 0;
    return nullptr;
  }
  virtual int16_t Write(int32_t /*count*/, int32_t* countOut, const void* /*buffer*/) {
    if (countOut != nullptr) *countOut = 0;
    return -1;
  }
  virtual int16_t Seek(int32_t /*offset*/, int32_t /*origin*/) { return -1; }
  virtual int16_t SeekStart(int32_t /*offset*/) { return -1; }
  virtual int32_t Tell() { return 0; }
  virtual int32_t GetSize() { return 0; }
  virtual int16_t Reserved9() { return -1; }
  virtual bool IsOpen() { return false; }
  virtual int16_t Reserved11() { return 0; }
  virtual int16_t Reserved12() { return -1; }
  virtual int16_t Reserved13() { return -1; }
  virtual int16_t Reserved14() { return -1; }
  virtual ~RavBMWrite() = default;
};

class RavBMDir {
 public:
  RavBMDir() = default;
  RavBMDir(const RavBMDir&) = delete;
  RavBMDir& operator=(const RavBMDir&) = delete;
  virtual int16_t Open(const RavBFilePath* /*path*/) { return -1; }
  virtual int16_t Close() { return -1; }
  virtual int32_t GetCount() { return 0; }
  virtual int16_t Next(RavBFilePath* /*out*/) { return -1; }
  virtual int16_t Position(int32_t /*index*/, int32_t /*origin*/) { return -1; }
  virtual ~RavBMDir() = default;
};

class RavBMDevice : public RavBDLL {
 public:
  RavBMDevice();
  ~RavBMDevice() override;
  virtual RavBMRead* NewReader();
  virtual int16_t DeleteReader(RavBMRead* reader);
  virtual RavBMWrite* NewWriter();
  virtual int16_t DeleteWriter(RavBMWrite* writer);
  virtual RavBMDir* NewDir();
  virtual int16_t DeleteDir(RavBMDir* dir);
  virtual int16_t SetErrorSink(RavBError* sink) {
    m_error = sink;
    return 0;
  }
  virtual RavBError* GetErrorSink() { return m_error; }
  virtual int16_t SetProgressSink(RavBProgress* sink) {
    m_progress = sink;
    return 0;
  }
  virtual RavBProgress* GetProgressSink() { return m_progress; }

 private:
  RavBError* m_error = nullptr;
  RavBProgress* m_progress = nullptr;
  RavBError* m_ownError = nullptr;
  RavBProgress* m_ownProgress = nullptr;
};

// Reader over a block in memory (the caller's; never copied).
class RavBMRead_Mem : public RavBMRead {
 public:
  int16_t Open(const char* path, const void* data, int32_t size) override;
  int16_t Close() override;
  const uint8_t* ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) override;
  int16_t Seek(int32_t offset, int32_t origin) override;
  int16_t SeekStart(int32_t offset) override { return Seek(offset, 2); }
  int32_t GetPosition() override { return m_position; }
  int32_t GetSize() override { return m_data != nullptr ? m_size : -1; }
  bool IsOpen() override { return false; }

 private:
  const uint8_t* m_data = nullptr;
  int32_t m_size = 0;
  int32_t m_position = 0;
};

class RavBMDevice_Mem : public RavBMDevice {
 public:
  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  RavBMRead* NewReader() override;
  int16_t DeleteReader(RavBMRead* reader) override;
};

// The seek rule shared by the memory reader and the file reader: origin 0
// from the position, 1 to the end, 2 absolute; clamped to 0..size.
int32_t RavBMSeekRule(int32_t position, int32_t size, int32_t offset, int32_t origin);
// Delivers bytes of a whole block held in memory as ReadBlock describes.
const uint8_t* RavBMReadFromBlock(const uint8_t* data, int32_t size, int32_t* position, int32_t count,
                                  int32_t* countOut, void* buffer, int16_t* status);
