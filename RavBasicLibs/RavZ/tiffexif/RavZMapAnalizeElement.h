// One entry of a structure dump: file offset, byte length and text; and the
// dump list, kept in ascending offset order.  Offsets and lengths are held in
// 64 bits: a TIFF base plus a 32-bit value offset, or a length taken from the
// file, may pass 2^31.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZString.h"

class RavZMapAnalizeElement {
 public:
  RavZMapAnalizeElement() = default;
  RavZMapAnalizeElement(int64_t offset, int64_t length, const char* text)
      : m_offset(offset), m_length(length), m_text(text != nullptr ? text : "") {}

  int64_t m_offset = 0;
  int64_t m_length = 0;
  RavZString m_text;
};

class RavZMapAnalizeList : public RavZListTemplate<RavZMapAnalizeElement> {
 public:
  // Inserts before the first entry whose offset is greater, so after every
  // entry of the same or a smaller offset; the list's insert status.
  int16_t AddSorted(int64_t offset, int64_t length, const char* text);
  // The same as AddSorted for each entry in turn, in one pass over the list:
  // entries of equal offset keep their order, after those already listed.
  // -1 (list unchanged) when an element cannot be made.
  int16_t AddSortedAll(const std::vector<RavZMapAnalizeElement>& entries);
  // Removes the first entry with the offset and, for a length of 0 or more,
  // that length; -1 when none matches.
  int16_t RemoveEntry(int64_t offset, int64_t length);
};
