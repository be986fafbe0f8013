#include "RavZ/foundation/RavZLookUpTable.h"

#include <cstring>
#include <new>

bool RavZLookUpTable::Allocate(size_t size) {
  Free();
  if (size == 0) return false;
  m_owned = new (std::nothrow) uint8_t[size];
  if (!m_owned) return false;
  m_data = m_owned;
  m_size = size;
  return true;
}

void RavZLookUpTable::Free() {
  delete[] m_owned;
  m_owned = nullptr;
  m_data = nullptr;
  m_size = 0;
}

bool RavZLookUpTable::ShareFrom(const RavZLookUpTable& other) {
  if (&other == this || !other.m_data || other.m_size == 0) return false;
  const uint8_t* data = other.m_data;
  const size_t size = other.m_size;
  if (m_owned == data) return true;
  Free();
  m_data = const_cast<uint8_t*>(data);
  m_size = size;
  return true;
}

bool RavZLookUpTable::CopyFrom(const RavZLookUpTable& other) {
  if (&other == this) return true;
  if (!other.m_data || other.m_size == 0) {
    Free();
    return true;
  }
  if (!(m_owned && m_size == other.m_size) && !Allocate(other.m_size)) return false;
  std::memmove(m_data, other.m_data, m_size);
  return true;
}

bool RavZLookUpTable::IsEqual(const RavZLookUpTable& other) const {
  return m_data && other.m_data && m_size == other.m_size &&
         (m_data == other.m_data || std::memcmp(m_data, other.m_data, m_size) == 0);
}

bool RavZLookUpTable::Detach() {
  if (m_owned || !m_data) return true;
  const uint8_t* data = m_data;
  const size_t size = m_size;
  m_data = nullptr;
  m_size = 0;
  m_owned = new (std::nothrow) uint8_t[size];
  if (!m_owned) return false;
  std::memcpy(m_owned, data, size);
  m_data = m_owned;
  m_size = size;
  return true;
}
