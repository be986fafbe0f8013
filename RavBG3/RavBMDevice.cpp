/*
 * Provides the basic device, which creates and destroys readers, writers and directories, and a
 * variant that reads from memory. Bulk reading loops over ReadBlock, which RavBMRead_Mem serves
 * from a borrowed block through RavBMReadFromBlock. RavBMSeekRule keeps the position between 0 and
 * the size, as the block read expects.
 */
#include "RavBG3/RavBMDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

// The answer is 0 even for a short read, which shows only in countOut. With 10 bytes left in
// memory and 16 asked for, the first block gives 10, the next gives null, and countOut is 10.
int16_t RavBMRead::Read(int32_t count, int32_t* countOut, void* buffer) {
  int32_t total = 0;
  if (buffer != nullptr && count >= 1) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (total < count) {
      int32_t got = 0;
      int16_t status = 0;
      const uint8_t* block = ReadBlock(count - total, &got, out + total, &status);
      // A block that yields nothing ends the read (it would never advance).
      if (block == nullptr || got <= 0) break;
      total += std::min(got, count - total);
    }
  }
  if (countOut != nullptr) *countOut = total;
  return 0;
}

RavBMDevice::RavBMDevice() {
  m_ownError = new (std::nothrow) RavBError;
  m_ownProgress = new (std::nothrow) RavBProgress;
  m_error = m_ownError;
}

RavBMDevice::~RavBMDevice() {
  delete m_ownError;
  delete m_ownProgress;
}

RavBMRead* RavBMDevice::NewReader() {
  auto* reader = new (std::nothrow) RavBMRead;
  if (reader != nullptr) {
    reader->SetDevice(this);
    reader->SetErrorSink(m_error);
  }
  return reader;
}

int16_t RavBMDevice::DeleteReader(RavBMRead* reader) {
  if (reader == nullptr) return -3;
  delete reader;
  return 0;
}

RavBMWrite* RavBMDevice::NewWriter() { return new (std::nothrow) RavBMWrite; }

int16_t RavBMDevice::DeleteWriter(RavBMWrite* writer) {
  if (writer == nullptr) return -3;
  delete writer;
  return 0;
}

RavBMDir* RavBMDevice::NewDir() { return new (std::nothrow) RavBMDir; }

int16_t RavBMDevice::DeleteDir(RavBMDir* dir) {
  if (dir == nullptr) return -3;
  delete dir;
  return 0;
}

// Origin 0 moves from the position, 1 goes to the end whatever the offset, and other values are
// absolute, unlike the C seek constants. From position 90 of 100, an offset of 20 lands on 100.
int32_t RavBMSeekRule(int32_t position, int32_t size, int32_t offset, int32_t origin) {
  int64_t target = 0;
  if (origin == 0) {
    target = static_cast<int64_t>(position) + offset;
  } else if (origin == 1) {
    target = static_cast<int64_t>(size) + 1;
  } else {
    target = offset;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(target, 0, size));
}

// With a null buffer the answer points into data itself and is valid only as long as that block;
// otherwise the bytes are copied. At position 95 of 100, a count of 10 yields 5 bytes, and the
// next call gives status -5.
const uint8_t* RavBMReadFromBlock(const uint8_t* data, int32_t size, int32_t* position, int32_t count,
                                  int32_t* countOut, void* buffer, int16_t* status) {
  if (countOut != nullptr) *countOut = 0;
  if (data == nullptr) {
    if (status != nullptr) *status = -1;
    return nullptr;
  }
  if (*position >= size) {
    if (status != nullptr) *status = -5;
    return nullptr;
  }
  const int32_t n = std::clamp(count, 0, size - *position);
  const uint8_t* from = data + *position;
  *position += n;
  if (countOut != nullptr) *countOut = n;
  if (status != nullptr) *status = 0;
  if (buffer == nullptr) return from;
  std::memcpy(buffer, from, static_cast<size_t>(n));
  return static_cast<const uint8_t*>(buffer);
}

// Keeps the pointer without copying, so the memory must stay valid until Close. Null data is
// accepted here and shows up as -1 in later reads and seeks.
int16_t RavBMRead_Mem::Open(const char* /*path*/, const void* data, int32_t size) {
  m_data = static_cast<const uint8_t*>(data);
  m_size = std::max<int32_t>(size, 0);
  m_position = 0;
  return 0;
}

int16_t RavBMRead_Mem::Close() {
  m_data = nullptr;
  m_size = 0;
  m_position = 0;
  return 0;
}

const uint8_t* RavBMRead_Mem::ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) {
  return RavBMReadFromBlock(m_data, m_size, &m_position, count, countOut, buffer, status);
}

int16_t RavBMRead_Mem::Seek(int32_t offset, int32_t origin) {
  if (m_data == nullptr) return -1;
  if (origin < 0 || origin > 2) return -3;
  m_position = RavBMSeekRule(m_position, m_size, offset, origin);
  return 0;
}

int16_t RavBMDevice_Mem::GetClassTag(char* text) {
  std::strcpy(text, "Mem");
  return 0;
}

RavBMRead* RavBMDevice_Mem::NewReader() { return new (std::nothrow) RavBMRead_Mem; }

// Null answers 0 here, where the base class answers -3.
int16_t RavBMDevice_Mem::DeleteReader(RavBMRead* reader) {
  delete reader;
  return 0;
}
