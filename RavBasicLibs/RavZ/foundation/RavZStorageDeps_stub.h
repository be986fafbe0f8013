// STUB: stand-ins for foundation classes that are being written alongside the
// storages (the reference-counted object base and its container).  They carry
// only what the storages use.  This whole file is a stub: it is replaced by
// RavZ/foundation/RavZObjContainer.h once that lands, and then deleted.
#pragma once

#include <cstdint>

// Stub of the reference-counted object base: a virtual CanDelete and a virtual
// destructor in the same slot order as the real base.
class RavZObjContents_stub {
 public:
  RavZObjContents_stub() = default;
  RavZObjContents_stub(const RavZObjContents_stub&) {}
  RavZObjContents_stub& operator=(const RavZObjContents_stub&) { return *this; }
  virtual bool CanDelete() { return true; }
  virtual ~RavZObjContents_stub() = default;
};

// Stub of the shared container: holds a pointer and releases nothing.
template <class T>
class RavZObjContainer_stub {
 public:
  RavZObjContainer_stub() = default;
  explicit RavZObjContainer_stub(T* object) : m_object(object) {}
  T* Get() const { return m_object; }

 private:
  T* m_object = nullptr;
};
