/*
 * Builds and frees the string nodes of the list: Add links what NewElement allocates, and
 * RemoveAll deletes it.
 */
#include "RavZ/foundation/RavZStringList.h"

#include <new>

RavZStringListElement* RavZStringList::NewElement(const RavZString& text) {
  return new (std::nothrow) RavZStringListElement(text);
}

bool RavZStringList::Add(const RavZString& text) {
  RavZStringListElement* e = NewElement(text);
  if (!e) return false;
  AddTail(e);
  return true;
}

void RavZStringList::RemoveAll() {
  while (m_count > 0) delete RemoveHead();
}

RavZString* RavZStringList::GetAt(int32_t index) {
  RavZListElement* e = RavZList::GetAt(index);
  // The unchecked cast requires every linked node to be a RavZStringListElement; the returned
  // pointer lives only as long as its node.
  return e ? &static_cast<RavZStringListElement*>(e)->m_string : nullptr;
}

RavZString RavZStringList::GetCopyAt(int32_t index) {
  RavZString* s = GetAt(index);
  return s ? RavZString(*s) : RavZString();
}
