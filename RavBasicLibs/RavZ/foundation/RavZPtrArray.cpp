/*
 * Keeps untyped pointers by wrapping them one by one in heap elements linked into a list.
 * Additions allocate an element and removals delete it, leaving the object pointed to alone. When
 * the constructor could not make the list, the methods treat the array as empty, and Add returns
 * -1.
 */
#include "RavZ/foundation/RavZPtrArray.h"

#include <new>

RavZPtrArray::RavZPtrArray() : m_list(new (std::nothrow) RavZList), m_ownsList(m_list != nullptr) {}

RavZPtrArray::~RavZPtrArray() {
  RemoveAll();
  if (m_ownsList) delete m_list;
}

void RavZPtrArray::RemoveAll() {
  if (!m_list) return;
  while (RavZListElement* e = m_list->RemoveHead()) delete e;
}

int16_t RavZPtrArray::Copy(const RavZPtrArray& other) {
  if (&other == this) return 0;
  RemoveAll();
  int16_t status = 0;
  const int32_t n = other.GetSize();
  for (int32_t i = 0; i < n; ++i) {
    if (Add(other.GetAt(i)) < 0) {
      status = -1;
      break;
    }
  }
  // Reached after a failed Add too, so a result of -1 still leaves other's attributes here.
  for (int i = 0; i < 3; ++i) m_attributes[i] = other.m_attributes[i];
  return status;
}

int32_t RavZPtrArray::GetSize() const { return m_list ? m_list->GetCount() : 0; }

void* RavZPtrArray::GetAt(int32_t index) const {
  if (!m_list) return nullptr;
  RavZListElement* e = m_list->GetAt(index);
  return e ? static_cast<RavZArrayElement*>(e)->m_pointer : nullptr;
}

int32_t RavZPtrArray::Add(void* pointer) {
  if (!m_list) return -1;
  auto* e = new (std::nothrow) RavZArrayElement(pointer);
  if (!e) return -1;
  m_list->AddTail(e);
  return m_list->GetCount() - 1;
}

void RavZPtrArray::InsertAt(int32_t index, void* pointer, int32_t count) {
  if (!m_list || index < 0 || index > m_list->GetCount()) return;
  for (int32_t i = 0; i < count; ++i) {
    auto* e = new (std::nothrow) RavZArrayElement(pointer);
    if (!e) return;
    // An element the list refuses is still owned here and must be deleted.
    if (m_list->InsertAt(e, index) != 0) {
      delete e;
      return;
    }
  }
}

void RavZPtrArray::RemoveAt(int32_t index) {
  if (m_list) RavZListRemoveAt(m_list, index);
}
