// Bounded byte reader of the raw decompressors over a storage.  It starts at
// the storage's current position, never reads past the storage's end, and
// sets the storage back to its own read position when it goes away.
#pragma once

#include <cstdint>

#include "RavBH/RavBHJReadBuffer.h"
#include "RavBH/RavBHJStorageSource.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZStorageReader : public RavZObjContents {
 public:
  explicit RavZStorageReader(RavZStorage* storage) : m_source(storage), m_buffer(&m_source) {}
  ~RavZStorageReader() override = default;
  RavZStorageReader(const RavZStorageReader&) = delete;
  RavZStorageReader& operator=(const RavZStorageReader&) = delete;

  RavBHJReadBuffer& Buffer() { return m_buffer; }
  // Next byte; false at the end of the data.
  bool ReadByte(uint8_t& value) { return m_buffer.TryReadByte(value); }
  // Reads up to count bytes; answers the number read.
  int64_t Read(uint8_t* dst, int64_t count);
  int64_t Position() const { return m_buffer.Position(); }
  int64_t BytesLeft() const { return m_buffer.BytesLeft(); }
  int64_t Size() const { return m_source.GetSize(); }
  int64_t Start() const { return m_buffer.StartPosition(); }
  // Moves to an absolute position; false (nothing moved) outside the data.
  bool SeekTo(int64_t position);

 private:
  RavBHJStorageSource m_source;
  RavBHJReadBuffer m_buffer;
};

// Bits most significant first, for decoders whose codes are resolved through
// a 16-bit lookahead.  Beyond the data the lookahead sees zero bits; they are
// counted, and consuming any of them marks the reader overrun.  With
// skipStuffed set, the byte after every 0xFF is dropped.
class RavZDCBitReader {
 public:
  RavZDCBitReader() = default;
  void Reset(RavBHJReadBuffer* source, bool skipStuffed)
  {
    m_source = source;
    m_skipStuffed = skipStuffed;
    m_bits = 0;
    m_count = 0;
    m_pad = 0;
    m_overrun = false;
  }
  // Tops the buffer up to at least 57 bits.
  void Fill()
  {
    while (m_count <= 56) {
      uint8_t b = 0;
      if (m_pad == 0 && m_source && m_source->TryReadByte(b)) {
        if (b == 0xFF && m_skipStuffed) {
          uint8_t stuffed;
          m_source->TryReadByte(stuffed);
        }
        m_bits |= uint64_t(b) << (56 - m_count);
      } else {
        m_pad += 8;
      }
      m_count += 8;
    }
  }
  // The next n bits (1 <= n <= 32).
  uint32_t Peek(int n) const { return static_cast<uint32_t>(m_bits >> (64 - n)); }
  void Drop(int n)
  {
    m_bits <<= n;
    m_count -= n;
    if (m_count < m_pad) {
      m_overrun = true;
      m_pad = m_count;
    }
  }
  uint32_t Take(int n)
  {
    if (n <= 0)
      return 0;
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  bool Overrun() const { return m_overrun; }

 private:
  RavBHJReadBuffer* m_source = nullptr;
  uint64_t m_bits = 0;
  int m_count = 0;
  int m_pad = 0;
  bool m_overrun = false;
  bool m_skipStuffed = false;
};

// Entry of the 16-bit code lookup tables: the symbol and the code length;
// a length of 0 marks a code that no symbol occupies.
struct RavZDCHuffmanItem {
  int32_t symbol = 0;
  int16_t length = 0;
};

// Fills a 65,536-entry lookup table from 16 code-length counts and the
// symbols in order, as canonical codes (shorter codes first, the 0 branch
// before the 1 branch).  Entries no code reaches keep length 0.
void RavZDCBuildLookup(RavZDCHuffmanItem* table, const uint8_t counts[16], const uint8_t* symbols, int symbolCount);

// JPEG sign rule: an n-bit value whose top bit is 0 stands for v - 2^n + 1.
inline int32_t RavZDCExtend(uint32_t v, int n)
{
  if (n <= 0)
    return 0;
  if ((v >> (n - 1)) & 1u)
    return static_cast<int32_t>(v);
  return static_cast<int32_t>(v) - static_cast<int32_t>((1u << n) - 1u);
}
