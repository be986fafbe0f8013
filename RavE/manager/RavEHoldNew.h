// Creating an object straight into a container of one of its bases, so
// that the object counter books the size of the object's own class (the
// first holder books; a base-typed container would book the base's size).
#pragma once

#include <new>

#include "RavZ/foundation/RavZObjContainer.h"

// A new T (default-constructed) held by container; false, with the
// container unchanged, when it cannot be made.
template <class T, class Base>
bool RavEHoldNew(RavZObjContainer<Base>* container) {
  T* object = new (std::nothrow) T;
  if (!object) return false;
  RavZObjContainer<T> typed(object);
  container->Assign(typed);
  return true;
}
