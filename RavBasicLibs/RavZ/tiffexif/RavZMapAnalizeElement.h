// One entry of a structure dump: file offset, byte length and text; and the
// dump list, kept in ascending offset order.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZString.h"

class RavZMapAnalizeElement {
 public:
  RavZMapAnalizeElement() = default;
  RavZMapAnalizeElement(int32_t offset, int32_t length, const char* text)
      : m_offset(offset), m_length(length), m_text(text != nullptr ? text : "") {}

  int32_t m_offset = 0;
  int32_t m_length = 0;
  RavZString m_text;
};

class RavZMapAnalizeList : public RavZListTemplate<RavZMapAnalizeElement> {
 public:
  // Inserts before the first entry whose offset is greater, so after every
  // entry of the same or a smaller offset; the list's insert status.
  int16_t AddSorted(int32_t offset, int32_t length, const char* text);
  // Removes the first entry with the offset and, for a length of 0 or more,
  // that length; -1 when none matches.
  int16_t RemoveEntry(int32_t offset, int32_t length);
};
