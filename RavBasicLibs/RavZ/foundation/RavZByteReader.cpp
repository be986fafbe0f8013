/*
 * Builds the errors for refused reads, turning a range and the data size into message text.
 */
#include "RavZ/foundation/RavZByteReader.h"

#include <cstdio>
#include <string>

namespace {

std::string RangeMessage(uint64_t offset, uint64_t length, uint64_t size) {
  char text[128];
  // Three numbers of at most 20 digits make 95 characters, within the 128.
  std::snprintf(text, sizeof(text), "byte reader: range %llu+%llu outside %llu bytes",
                static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length),
                static_cast<unsigned long long>(size));
  return text;
}

}  // namespace

RavZByteReaderError::RavZByteReaderError(uint64_t offset, uint64_t length, uint64_t size)
    : std::runtime_error(RangeMessage(offset, length, size)), m_offset(offset), m_length(length), m_size(size) {}

RavZByteReaderError::RavZByteReaderError(const char* what) : std::runtime_error(what) {}

void RavZByteReader::throwRange(uint64_t length) const {
  // m_pos is still the start of the refused range, as failures leave it alone.
  throw RavZByteReaderError(m_pos, length, size());
}
