// Byte reader and byte writer over an engine byte stream, so that the reader
// facade and the writers can work on image bytes the engine holds.  The
// stream belongs to the caller.
#pragma once

#include <cstdint>

#include "RavBG3/RavBMDevice.h"
#include "RavZ/foundation/RavZImageFileIO.h"

// Reads the stream into the caller's buffer or, without one, into a buffer
// of the adaptor's own (grown to the largest count asked so far).
class RavNImageFileIOStreamBuffer {
 public:
  RavNImageFileIOStreamBuffer() = default;
  RavNImageFileIOStreamBuffer(const RavNImageFileIOStreamBuffer&) = delete;
  RavNImageFileIOStreamBuffer& operator=(const RavNImageFileIOStreamBuffer&) = delete;
  ~RavNImageFileIOStreamBuffer() { Free(); }

  // status: 0 success, -5 nothing left, -1 failure.
  const uint8_t* Read(RavZImageFileFIO* stream, int32_t count, int32_t* countOut, void* buffer, int16_t* status);
  void Free();

 private:
  uint8_t* m_block = nullptr;
  int32_t m_capacity = 0;
};

// Device seek origins (0 current, 1 end, 2 start) as stream origins; -1 for
// any other.
int32_t RavNStreamOrigin(int32_t deviceOrigin);
// Seeks the stream by a device origin; 0, or -3 for an unknown origin.
int16_t RavNStreamSeek(RavZImageFileFIO* stream, int32_t offset, int32_t deviceOrigin);

class RavNImageFileIOVop3FIORead : public RavBMRead {
 public:
  explicit RavNImageFileIOVop3FIORead(RavZImageFileFIO* stream) : m_stream(stream) {}

  int16_t Open(const char*, const void*, int32_t) override { return 0; }
  int16_t Close() override {
    m_buffer.Free();
    return 0;
  }
  const uint8_t* ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) override {
    return m_buffer.Read(m_stream, count, countOut, buffer, status);
  }
  int16_t Seek(int32_t offset, int32_t origin) override { return RavNStreamSeek(m_stream, offset, origin); }
  int16_t SeekStart(int32_t offset) override { return Seek(offset, 2); }
  int32_t GetPosition() override { return m_stream->GetPosition(); }
  int32_t GetSize() override { return m_stream->GetSize(); }
  bool IsOpen() override { return true; }

 private:
  RavZImageFileFIO* m_stream;
  RavNImageFileIOStreamBuffer m_buffer;
};

class RavNImageFileIOVop3FIOWrite : public RavBMWrite {
 public:
  explicit RavNImageFileIOVop3FIOWrite(RavZImageFileFIO* stream) : m_stream(stream) {}

  int16_t Create(const char*) override { return 0; }
  int16_t OpenExisting(const char*) override { return 0; }
  int16_t Close() override {
    m_buffer.Free();
    return 0;
  }
  const uint8_t* ReadBlock(int32_t count, int32_t* countOut, void* buffer) override {
    return m_buffer.Read(m_stream, count, countOut, buffer, nullptr);
  }
  // -1 (nothing written) when the stream fails.
  int16_t Write(int32_t count, int32_t* countOut, const void* buffer) override;
  int16_t Seek(int32_t offset, int32_t origin) override { return RavNStreamSeek(m_stream, offset, origin); }
  int16_t SeekStart(int32_t offset) override { return Seek(offset, 2); }
  int32_t Tell() override { return m_stream->GetPosition(); }
  int32_t GetSize() override { return m_stream->GetSize(); }
  bool IsOpen() override { return true; }

 private:
  RavZImageFileFIO* m_stream;
  RavNImageFileIOStreamBuffer m_buffer;
};
