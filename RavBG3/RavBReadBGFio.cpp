/*
 * Lets codec code read, write and seek on device readers and writers through one stream interface.
 * Calls test the borrowed device pointer first, narrow the unsigned length to the device's signed
 * one, and turn the signed answer back into unsigned, so a null device or a negative count comes
 * out as 0 bytes. Seeks go through one shared origin mapping before they reach the device.
 */
#include "RavBG3/RavBReadBGFio.h"

#include "RavBG3/RavBGCodecBase.h"

namespace {

// A request of 3,000,000,000 bytes is cut to 2,147,483,647; cast directly, it would turn into a
// negative count.
int32_t Count(uint32_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n); }

uint32_t Unsigned(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

}  // namespace

int32_t RavBDeviceSeekOrigin(int32_t codecOrigin) {
  if (codecOrigin == 1) return 0;
  if (codecOrigin == 2) return 1;
  return 2;
}

uint32_t RavBReadBGFio::Read(void* dst, uint32_t n, const void** out) {
  if (m_reader == nullptr) return 0;
  int32_t got = 0;
  if (dst != nullptr) {
    m_reader->Read(Count(n), &got, dst);
    return Unsigned(got);
  }
  int16_t status = 0;
  // With no destination, the device is asked for a pointer to its own bytes, which goes back
  // through out.
  const uint8_t* bytes = m_reader->ReadBlock(Count(n), &got, nullptr, &status);
  if (bytes == nullptr) return 0;
  if (out != nullptr) *out = bytes;
  return Unsigned(got);
}

int32_t RavBReadBGFio::Seek(int32_t offset, int32_t origin) {
  if (m_reader == nullptr) return RavBGStatus::kIoFailed;
  return m_reader->Seek(offset, RavBDeviceSeekOrigin(origin)) == 0 ? 0 : RavBGStatus::kIoFailed;
}

uint32_t RavBReadBGFio::GetSize() { return m_reader != nullptr ? Unsigned(m_reader->GetSize()) : 0; }

uint32_t RavBReadBGFio::Tell() { return m_reader != nullptr ? Unsigned(m_reader->GetPosition()) : 0; }

uint32_t RavBWriteBGFio::Read(void* dst, uint32_t n, const void** out) {
  if (m_writer == nullptr) return 0;
  int32_t got = 0;
  const uint8_t* bytes = m_writer->ReadBlock(Count(n), &got, dst);
  // When dst is given, the returned pointer is ignored and got alone decides the answer.
  if (dst == nullptr) {
    if (bytes == nullptr) return 0;
    if (out != nullptr) *out = bytes;
  }
  return Unsigned(got);
}

uint32_t RavBWriteBGFio::Write(const void* src, uint32_t n) {
  if (m_writer == nullptr) return 0;
  int32_t written = 0;
  if (m_writer->Write(Count(n), &written, src) != 0) return 0;
  return Unsigned(written);
}

int32_t RavBWriteBGFio::Seek(int32_t offset, int32_t origin) {
  if (m_writer == nullptr) return RavBGStatus::kIoFailed;
  return m_writer->Seek(offset, RavBDeviceSeekOrigin(origin)) == 0 ? 0 : RavBGStatus::kIoFailed;
}

uint32_t RavBWriteBGFio::GetSize() { return m_writer != nullptr ? Unsigned(m_writer->GetSize()) : 0; }

uint32_t RavBWriteBGFio::Tell() { return m_writer != nullptr ? Unsigned(m_writer->Tell()) : 0; }
