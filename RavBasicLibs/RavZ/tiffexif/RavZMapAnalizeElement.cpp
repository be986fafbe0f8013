#include "RavZ/tiffexif/RavZMapAnalizeElement.h"

#include <algorithm>

int16_t RavZMapAnalizeList::AddSorted(int64_t offset, int64_t length, const char* text) {
  // Entries are mostly added in rising order: search from the end.
  int32_t index = GetCount();
  while (index > 0 && GetAt(index - 1)->m_offset > offset) --index;
  return InsertAt(RavZMapAnalizeElement(offset, length, text), index);
}

int16_t RavZMapAnalizeList::AddSortedAll(const std::vector<RavZMapAnalizeElement>& entries) {
  if (entries.empty()) return 0;
  // Inserting one by one walks the list for every entry that lands early; a
  // file can make that quadratic.  Sort the new entries stably and merge.
  std::vector<Element*> added;
  try {
    std::vector<const RavZMapAnalizeElement*> order;
    order.reserve(entries.size());
    for (const RavZMapAnalizeElement& e : entries) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const RavZMapAnalizeElement* a, const RavZMapAnalizeElement* b) { return a->m_offset < b->m_offset; });
    added.reserve(order.size());
    for (const RavZMapAnalizeElement* e : order) {
      Element* element = NewElement(*e);
      if (element == nullptr) throw std::bad_alloc();
      added.push_back(element);
    }
    std::vector<Element*> old;
    old.reserve(static_cast<size_t>(GetCount()));
    for (RavZListElement* e = RavZList::RemoveHead(); e != nullptr; e = RavZList::RemoveHead())
      old.push_back(static_cast<Element*>(e));
    size_t i = 0;
    size_t j = 0;
    while (i < old.size() || j < added.size()) {
      // An old entry goes first unless its offset is greater.
      const bool takeOld = j == added.size() || (i < old.size() && old[i]->m_value.m_offset <= added[j]->m_value.m_offset);
      RavZList::AddTail(takeOld ? old[i++] : added[j++]);
    }
  } catch (...) {
    for (Element* e : added) delete e;
    return -1;
  }
  return 0;
}

int16_t RavZMapAnalizeList::RemoveEntry(int64_t offset, int64_t length) {
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavZMapAnalizeElement* e = GetAt(i);
    if (e->m_offset == offset && (length < 0 || e->m_length == length)) return RavZListRemoveAt(this, i);
  }
  return -1;
}
