// One failing place of the assertion registry, and the registry: a list
// kept sorted by the place's 64-bit key.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZStringEx2.h"

class RavZDebugAssertLogElem : public RavZListElement {
 public:
  RavZDebugAssertLogElem(const char* file, int32_t line, uint64_t key, const char* message)
      : m_file(file), m_line(line), m_key(key), m_message(message) {}
  ~RavZDebugAssertLogElem() override = default;

  uint64_t GetKey() const { return m_key; }

  RavZStringEx2 m_file;
  int32_t m_line;
  uint64_t m_key;
  RavZStringEx2 m_message;
  // 1 while the callback is asked for this place; 0 once it asked not to be.
  uint8_t m_report = 1;
};

class RavZDebugAssertList : public RavZListSorted<RavZList, RavZDebugAssertLogElem, uint64_t> {
 public:
  RavZDebugAssertLogElem* FindElement(uint64_t key) {
    const int32_t index = Find(key);
    return index >= 0 ? static_cast<RavZDebugAssertLogElem*>(GetAt(index)) : nullptr;
  }
};
