/*
 * Lets image code read, write and seek on an engine byte stream through the device reader and
 * writer interfaces. Both adaptors read through the same buffer class and seek through the same
 * origin mapping; neither owns the stream.
 */
#include "imagefileio/RavNImageFileIOVop3FIO.h"

#include <new>

const uint8_t* RavNImageFileIOStreamBuffer::Read(RavZImageFileFIO* stream, int32_t count, int32_t* countOut,
                                                  void* buffer, int16_t* status) {
  auto answer = [&](int32_t got, int16_t code, const uint8_t* data) {
    if (countOut != nullptr) *countOut = got;
    if (status != nullptr) *status = code;
    return data;
  };
  if (stream == nullptr || count < 1) return answer(0, -1, nullptr);
  auto* target = static_cast<uint8_t*>(buffer);
  if (target == nullptr) {
    // The block only grows, so a pointer returned from it holds until a larger Read or Free.
    if (count > m_capacity) {
      Free();
      m_block = new (std::nothrow) uint8_t[static_cast<size_t>(count)];
      if (m_block == nullptr) return answer(0, -1, nullptr);
      m_capacity = count;
    }
    target = m_block;
  }
  int32_t got = 0;
  // A stream that reports more than was asked counts as failed, so countOut never exceeds count.
  if (stream->Read(target, count, &got) != 0 || got < 0 || got > count) return answer(0, -1, nullptr);
  if (got == 0) return answer(0, -5, nullptr);
  return answer(got, 0, target);
}

void RavNImageFileIOStreamBuffer::Free() {
  delete[] m_block;
  m_block = nullptr;
  m_capacity = 0;
}

int32_t RavNStreamOrigin(int32_t deviceOrigin) {
  switch (deviceOrigin) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return -1;
  }
}

int16_t RavNStreamSeek(RavZImageFileFIO* stream, int32_t offset, int32_t deviceOrigin) {
  const int32_t streamOrigin = RavNStreamOrigin(deviceOrigin);
  if (streamOrigin < 0) return -3;
  stream->Seek(offset, streamOrigin);
  return 0;
}

int16_t RavNImageFileIOVop3FIOWrite::Write(int32_t count, int32_t* countOut, const void* buffer) {
  // Cleared first, so each failure path reports 0 bytes.
  if (countOut != nullptr) *countOut = 0;
  if (count < 0 || (count > 0 && buffer == nullptr)) return -1;
  if (m_stream->Write(buffer, count) != 0) return -1;
  if (countOut != nullptr) *countOut = count;
  return 0;
}
