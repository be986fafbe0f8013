// Member-present test of the quick raw readers and the ICC profile reader:
// true when the object's first data member is not null.  The class names
// that member itself, as a pointer to member:
//
//   class Reader { ... public: static constexpr auto RavZFirstField = &Reader::m_table; };
//
// so the test reads a declared member, never memory behind the virtual table.
#pragma once

template <class T>
bool RavZHasField4(const T* object) {
  return object != nullptr && (object->*T::RavZFirstField) != nullptr;
}
