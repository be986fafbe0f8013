/*
 * Moves bytes between callers and one memory block through a single position shared by reading and
 * writing. The position never passes the size and the size never passes the capacity, so a read
 * finds what is left by one subtraction. Write and Seek get their room from Reserve, which is also
 * where a borrowed block gives way to an owned one.
 */
#include "imagefileio/RavNImageFileFIOMem.h"

#include <algorithm>
#include <cstring>
#include <new>

RavNImageFileFIOMem::RavNImageFileFIOMem(const void* bytes, int32_t size)
    : m_data(static_cast<uint8_t*>(const_cast<void*>(bytes))),
      m_capacity(std::max<int32_t>(size, 0)),
      m_size(std::max<int32_t>(size, 0)),
      m_owned(false) {}

RavNImageFileFIOMem::~RavNImageFileFIOMem() {
  if (m_owned) delete[] m_data;
}

int16_t RavNImageFileFIOMem::Read(void* buffer, int32_t count, int32_t* countOut) {
  int32_t n = 0;
  // The end of the data is not an error: the status stays 0 and a short or zero count is the only
  // sign of it.
  if (buffer != nullptr && count > 0 && m_position < m_size && m_data != nullptr) {
    n = std::min(count, m_size - m_position);
    std::memcpy(buffer, m_data + m_position, static_cast<size_t>(n));
    m_position += n;
  }
  if (countOut != nullptr) *countOut = n;
  return 0;
}

bool RavNImageFileFIOMem::Reserve(int64_t needed) {
  if (needed > 0x7FFFFFFF) return false;
  if (m_owned && needed <= m_capacity) return true;
  const int64_t step = m_growStep > 0 ? m_growStep : kDefaultGrowStep;
  int64_t capacity = 0;
  if (m_owned && m_capacity > 0) {
    // The growth is rounded up to whole steps, not the total. With a step of 153600, an owned
    // block shrunk to 100000 bytes that needs 100001 becomes 253600.
    capacity = m_capacity + (needed - m_capacity + step - 1) / step * step;
  } else {
    capacity = (needed + step - 1) / step * step;
  }
  capacity = std::min<int64_t>(capacity, 0x7FFFFFFF);
  auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]();
  // No field has changed yet, so a failed allocation leaves the stream as it was.
  if (block == nullptr) return false;
  if (m_data != nullptr && m_size > 0) std::memcpy(block, m_data, static_cast<size_t>(m_size));
  if (m_owned) delete[] m_data;
  m_data = block;
  m_capacity = static_cast<int32_t>(capacity);
  m_owned = true;
  return true;
}

int16_t RavNImageFileFIOMem::Write(const void* buffer, int32_t count) {
  if (buffer == nullptr || count <= 0) return 0;
  const int64_t end = static_cast<int64_t>(m_position) + count;
  // The caller's block is never written: the first write copies the data
  // into a block of the stream's own.
  if ((!m_owned || end > m_capacity) && !Reserve(end)) return -1;
  std::memcpy(m_data + m_position, buffer, static_cast<size_t>(count));
  m_position = static_cast<int32_t>(end);
  m_size = std::max(m_size, m_position);
  return 0;
}

int32_t RavNImageFileFIOMem::Seek(int32_t offset, int32_t origin) {
  int64_t target = 0;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(m_position) + offset; break;
    case 2: target = static_cast<int64_t>(m_size) + offset; break;
    default: return m_position;
  }
  target = std::clamp<int64_t>(target, 0, 0x7FFFFFFF);
  if (!m_owned) {
    // Over the caller's block the size never passes the caller's count.
    target = std::min<int64_t>(target, m_capacity);
  } else if (target > m_size) {
    // An owned block grows (zero-filled) to cover the new end.
    if (!Reserve(target)) return m_position;
    // Bytes between size and capacity are still zero, because Reserve makes zeroed blocks and a
    // write past the size raises it.
    m_size = static_cast<int32_t>(target);
  }
  m_position = static_cast<int32_t>(target);
  return m_position;
}

void RavNImageFileFIOMem::ShrinkToSize() {
  if (!m_owned || m_capacity == m_size) return;
  // The stream stays marked as owned, so the next write starts again from capacity 0.
  if (m_size == 0) {
    delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    return;
  }
  auto* block = new (std::nothrow) uint8_t[static_cast<size_t>(m_size)];
  if (block == nullptr) return;
  std::memcpy(block, m_data, static_cast<size_t>(m_size));
  delete[] m_data;
  m_data = block;
  m_capacity = m_size;
}
