/*
 * Copies bytes out of the read buffer, moves within it, and expands code-length counts into the
 * flat table that decoders index with their next 16 bits.
 */
#include "RavZ/decompress/RavZStorageReader.h"

#include <algorithm>
#include <cstring>

int64_t RavZStorageReader::Read(uint8_t* dst, int64_t count)
{
  int64_t done = 0;
  while (done < count) {
    if (!m_buffer.Refill())
      break;
    const int64_t n = std::min(count - done, m_buffer.Available());
    for (int64_t i = 0; i < n; ++i) {
      uint8_t b = 0;
      m_buffer.TryReadByte(b);
      dst[done + i] = b;
    }
    done += n;
  }
  return done;
}

bool RavZStorageReader::SeekTo(int64_t position)
{
  // The end position itself is allowed; reading there finds no data.
  if (position < m_buffer.StartPosition() || position > m_buffer.Position() + m_buffer.BytesLeft())
    return false;
  m_buffer.SeekTo(position);
  return true;
}

void RavZDCBuildLookup(RavZDCHuffmanItem* table, const uint8_t counts[16], const uint8_t* symbols, int symbolCount)
{
  std::fill(table, table + 65536, RavZDCHuffmanItem{});
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < counts[len - 1] && k < symbolCount; ++i, ++k) {
      if (code >= (1u << len))
        return;  // over-full table: the rest stays unreachable
      // A code owns every index that starts with its bits: the 3-bit code 010 fills 0x4000 to
      // 0x5FFF, so a lookup needs no knowledge of the length beforehand.
      const uint32_t first = code << (16 - len);
      const uint32_t last = (code + 1) << (16 - len);
      for (uint32_t j = first; j < last; ++j)
        table[j] = RavZDCHuffmanItem{symbols[k], static_cast<int16_t>(len)};
      ++code;
    }
    code <<= 1;
  }
}
