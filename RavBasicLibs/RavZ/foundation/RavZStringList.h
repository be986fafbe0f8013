// A list of engine strings; every node holds its own copy.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZString.h"

class RavZStringListElement : public RavZListElement {
 public:
  explicit RavZStringListElement(const RavZString& text) : m_string(text) {}
  ~RavZStringListElement() override = default;

  RavZString m_string;
};

class RavZStringList : public RavZList {
 public:
  RavZStringList() = default;
  RavZStringList(const RavZStringList&) = delete;
  RavZStringList& operator=(const RavZStringList&) = delete;
  ~RavZStringList() override { RemoveAll(); }

  // A new free node holding a copy of the string (null when it cannot be
  // allocated).
  virtual RavZStringListElement* NewElement(const RavZString& text);
  // Appends a copy; false when no node could be allocated.
  bool Add(const RavZString& text);
  // Unlinks and deletes every node from the head.
  void RemoveAll();
  // The string of node index, which must lie below the count.
  RavZString* GetAt(int32_t index);
  RavZString GetCopyAt(int32_t index);
  int32_t GetCount() const { return m_count; }
};
