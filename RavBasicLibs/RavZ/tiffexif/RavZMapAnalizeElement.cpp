#include "RavZ/tiffexif/RavZMapAnalizeElement.h"

int16_t RavZMapAnalizeList::AddSorted(int32_t offset, int32_t length, const char* text) {
  // Entries are mostly added in rising order: search from the end.
  int32_t index = GetCount();
  while (index > 0 && GetAt(index - 1)->m_offset > offset) --index;
  return InsertAt(RavZMapAnalizeElement(offset, length, text), index);
}

int16_t RavZMapAnalizeList::RemoveEntry(int32_t offset, int32_t length) {
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavZMapAnalizeElement* e = GetAt(i);
    if (e->m_offset == offset && (length < 0 || e->m_length == length)) return RavZListRemoveAt(this, i);
  }
  return -1;
}
