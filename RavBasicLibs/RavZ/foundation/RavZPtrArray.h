// An array of untyped pointers kept in an intrusive list.  Indexed access
// walks from the list's cursor, so a loop over GetAt(0), GetAt(1), ... costs
// one link step per call.  The array never owns the pointed-to objects.
// One thread at a time.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"

class RavZArrayElement : public RavZListElement {
 public:
  explicit RavZArrayElement(void* pointer) : m_pointer(pointer) {}
  ~RavZArrayElement() override = default;

  void* m_pointer;
};

class RavZPtrArray {
 public:
  // Creates and owns an empty list (none when it cannot be made: the array
  // then stays empty and refuses additions).
  RavZPtrArray();
  virtual ~RavZPtrArray();
  RavZPtrArray(const RavZPtrArray&) = delete;
  RavZPtrArray& operator=(const RavZPtrArray&) = delete;

  // Replaces the elements by the other array's pointers, in order, and takes
  // its three attributes; nothing when other is this array.  0, or -1 when an
  // element could not be made (the pointers before it are in).
  virtual int16_t Copy(const RavZPtrArray& other);

  // Element count, 0 without a list.
  int32_t GetSize() const;
  // The pointer at index, or null outside 0 .. size - 1.
  void* GetAt(int32_t index) const;
  // Appends; the new index, or -1 when the element cannot be made.
  int32_t Add(void* pointer);
  // Inserts count elements holding the pointer before element index (index
  // equal to the size appends); an index outside 0 .. size inserts nothing,
  // and an element that cannot be made ends the insertions.
  void InsertAt(int32_t index, void* pointer, int32_t count = 1);
  // Removes and deletes the element at index (not the pointed-to object);
  // nothing outside 0 .. size - 1.
  void RemoveAt(int32_t index);
  // Removes every element.
  void RemoveAll();

  // Attributes carried over by Copy, not read here.
  int32_t m_attributes[3] = {0, 0, 0};

 private:
  RavZList* m_list = nullptr;
  bool m_ownsList = false;
};
