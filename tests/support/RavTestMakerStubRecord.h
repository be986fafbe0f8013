// The stand-in record of the second group of makers' parsers (numbers,
// texts and named values by key, RavZMakerNoteStubRecord_stub) as bytes,
// in the entry framing of RavTestMakerStubTlv.h: entry 200 a number list
// (a signed 32-bit key, then 32-bit integers), 201 the same as fixed point
// (each integer / 4096), 202 a text (key, then the characters), 203 a
// named list (a length byte, the name, then 32-bit integers).  Every value
// a record gives is finite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/makernote/RavZMakerNoteStubRecord_stub.h"
#include "support/RavTestMakerStubTlv.h"

namespace rav_stub_record {

enum : uint8_t { kNumbers = 200, kFixed = 201, kText = 202, kNamed = 203 };

inline void PutNumbers(std::vector<uint8_t>& out, int32_t key, const std::vector<int32_t>& values, bool fixed = false) {
  std::vector<uint8_t> payload = rav_stub_tlv::U32(static_cast<uint32_t>(key));
  for (int32_t v : values) {
    const auto b = rav_stub_tlv::U32(static_cast<uint32_t>(v));
    payload.insert(payload.end(), b.begin(), b.end());
  }
  rav_stub_tlv::Put(out, fixed ? kFixed : kNumbers, payload);
}
inline void PutText(std::vector<uint8_t>& out, int32_t key, const std::string& text) {
  std::vector<uint8_t> payload = rav_stub_tlv::U32(static_cast<uint32_t>(key));
  payload.insert(payload.end(), text.begin(), text.end());
  rav_stub_tlv::Put(out, kText, payload);
}
inline void PutNamed(std::vector<uint8_t>& out, const std::string& name, const std::vector<int32_t>& values) {
  std::vector<uint8_t> payload = {static_cast<uint8_t>(name.size())};
  payload.insert(payload.end(), name.begin(), name.end());
  for (int32_t v : values) {
    const auto b = rav_stub_tlv::U32(static_cast<uint32_t>(v));
    payload.insert(payload.end(), b.begin(), b.end());
  }
  rav_stub_tlv::Put(out, kNamed, payload);
}

// The record a byte record describes (entries of other ids are skipped).
template <class Values>
Values RecordOf(const uint8_t* record, size_t size) {
  Values v;
  rav_stub_tlv::ForEach(record, size, [&](const rav_stub_tlv::Entry& e) {
    if (e.id == kNumbers || e.id == kFixed || e.id == kText) {
      if (e.size < 4) return;
      const int32_t key = static_cast<int32_t>(e.U32At(0));
      if (e.id == kText) {
        v.texts[key] = std::string(reinterpret_cast<const char*>(e.data) + 4, e.size - 4);
        return;
      }
      std::vector<double>& list = v.numbers[key];
      for (size_t i = 4; i + 3 < e.size; i += 4) {
        const int32_t x = static_cast<int32_t>(e.U32At(i));
        list.push_back(e.id == kFixed ? x / 4096.0 : static_cast<double>(x));
      }
    } else if (e.id == kNamed) {
      if (e.size < 1 || e.data[0] > e.size - 1) return;
      const std::string name(reinterpret_cast<const char*>(e.data) + 1, e.data[0]);
      std::vector<double>& list = v.named[name];
      for (size_t i = 1 + e.data[0]; i + 3 < e.size; i += 4) list.push_back(static_cast<int32_t>(e.U32At(i)));
    }
  });
  return v;
}

}  // namespace rav_stub_record
