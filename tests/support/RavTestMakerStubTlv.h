// Byte records of entries: a one-byte field id, a two-byte little-endian
// length and the payload (16- and 32-bit values little-endian).  The fuzz
// target maker_inputs reads the stand-in values of its parsers this way,
// and its seeds are written with the same ids, so a fuzz input can reach
// every value.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rav_stub_tlv {

// --- Writing ----------------------------------------------------------------------------

inline void Put(std::vector<uint8_t>& out, uint8_t id, const std::vector<uint8_t>& payload) {
  out.push_back(id);
  out.push_back(static_cast<uint8_t>(payload.size()));
  out.push_back(static_cast<uint8_t>(payload.size() >> 8));
  out.insert(out.end(), payload.begin(), payload.end());
}
inline std::vector<uint8_t> U16s(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b;
  for (uint16_t x : v) {
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
  }
  return b;
}
inline std::vector<uint8_t> U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// A seed: the selector byte, the record's length, the record, the file.
inline std::vector<uint8_t> Seed(uint8_t selector, const std::vector<uint8_t>& record,
                                 const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out = {selector, static_cast<uint8_t>(record.size()), static_cast<uint8_t>(record.size() >> 8)};
  out.insert(out.end(), record.begin(), record.end());
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// --- Reading ------------------------------------------------------------------------------

struct Entry {
  uint8_t id = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t U32At(size_t i) const {
    uint32_t v = 0;
    for (size_t k = 0; k < 4 && i + k < size; ++k) v |= static_cast<uint32_t>(data[i + k]) << (8 * k);
    return v;
  }
  uint16_t U16At(size_t i) const {
    return static_cast<uint16_t>((i < size ? data[i] : 0) | (i + 1 < size ? data[i + 1] : 0) << 8);
  }
  std::vector<uint16_t> U16s() const {
    std::vector<uint16_t> v;
    for (size_t i = 0; i + 1 < size; i += 2) v.push_back(U16At(i));
    return v;
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data, data + size); }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// Calls f for every whole entry of the record.
template <class F>
void ForEach(const uint8_t* record, size_t size, F f) {
  size_t at = 0;
  while (at + 3 <= size) {
    Entry e;
    e.id = record[at];
    const size_t n = static_cast<size_t>(record[at + 1]) | static_cast<size_t>(record[at + 2]) << 8;
    if (n > size - at - 3) break;
    e.data = record + at + 3;
    e.size = n;
    f(e);
    at += 3 + n;
  }
}

}  // namespace rav_stub_tlv
