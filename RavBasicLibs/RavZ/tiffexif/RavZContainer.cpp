/*
 * Implements a byte block that can own its memory and an array that owns such blocks. Block copies
 * go through Assign and SetData into Allocate, so a copy has its own memory. The holder deletes
 * its elements in Clear, which its destructor calls.
 */
#include "RavZ/tiffexif/RavZContainer.h"

#include <cstring>
#include <new>

RavZContainer::RavZContainer(const RavZContainer& other) { Assign(other); }

RavZContainer& RavZContainer::operator=(const RavZContainer& other) {
  if (this != &other) Assign(other);
  return *this;
}

RavZContainer* RavZContainer::Clone() const { return new (std::nothrow) RavZContainer(*this); }

RavZContainer::~RavZContainer() { Release(); }

void RavZContainer::Release() {
  if (m_owned) delete[] m_data;
  m_data = nullptr;
  m_owned = false;
  m_length = 0;
}

int16_t RavZContainer::Allocate(int32_t n) {
  Release();
  if (n < 0 || n == INT32_MAX) return -1;
  m_data = new (std::nothrow) uint8_t[static_cast<size_t>(n) + 1]();
  if (m_data == nullptr) return -1;
  m_owned = true;
  m_length = n;
  return 0;
}

int16_t RavZContainer::SetData(const uint8_t* bytes, int32_t n) {
  // Setting the block from its own start is a no-op, because Allocate would free the source before
  // the copy. The length stays as it was, whatever n says.
  if (this->m_data != nullptr && bytes == this->m_data) return 0;
  if (Allocate(n) != 0) return -1;
  // With null bytes the block stays n zeros.
  if (n > 0 && bytes) std::memcpy(m_data, bytes, static_cast<size_t>(n));
  return 0;
}

int16_t RavZContainer::Assign(const RavZContainer& other) {
  if (this == &other) return 0;
  return SetData(other.m_data, other.m_data ? other.m_length : 0);
}

int16_t RavZContainerHolder::Add(RavZContainer* element) {
  if (element == nullptr) return -1;
  // Grows by 10 slots at a time: the 11th element moves ten pointers to an array of 20. The
  // elements themselves stay where they are.
  if (m_count == m_capacity) {
    const int32_t capacity = m_count + 10;
    RavZContainer** grown = new (std::nothrow) RavZContainer*[static_cast<size_t>(capacity)];
    if (grown == nullptr) {
      delete element;
      return -1;
    }
    for (int32_t i = 0; i < m_count; ++i) grown[i] = m_elements[i];
    delete[] m_elements;
    m_elements = grown;
    m_capacity = capacity;
  }
  m_elements[m_count++] = element;
  return 0;
}

RavZContainer* RavZContainerHolder::GetAt(int32_t index) const {
  if (index < 0 || index >= m_count) return nullptr;
  return m_elements[index];
}

void RavZContainerHolder::Clear() {
  for (int32_t i = 0; i < m_count; ++i) delete m_elements[i];
  delete[] m_elements;
  m_elements = nullptr;
  m_count = 0;
  m_capacity = 0;
}
