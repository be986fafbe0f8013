// Fixtures of the quick reader tests: storages over byte vectors that
// remember where each read started, and byte writers.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"

// A read-only storage over its own copy of the bytes, recording the position
// and size of every read.
class RawReadTestStorage : public RavZStorageMemBrowse {
 public:
  explicit RawReadTestStorage(std::vector<uint8_t> bytes)
      : RavZStorageMemBrowse(nullptr, 0), m_bytes(std::move(bytes)) {
    Attach(m_bytes.data(), static_cast<LONG>(m_bytes.size()));
  }
  int16_t Read(void* dst, LONG& count) override {
    reads.push_back({GetPosition(), count});
    return RavZStorageMemBrowse::Read(dst, count);
  }
  struct ReadAt {
    LONG position;
    LONG count;
  };
  std::vector<ReadAt> reads;

 private:
  std::vector<uint8_t> m_bytes;
};

inline void RawReadPut16LE(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void RawReadPut16BE(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void RawReadPut32BE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// 16-bit words, big-endian, as the maker note's blobs store them.
inline std::vector<uint8_t> RawReadWordsBE(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b(words.size() * 2);
  for (size_t i = 0; i < words.size(); ++i) RawReadPut16BE(b, 2 * i, words[i]);
  return b;
}
