/*
 * Converts between raw dataset bytes and a list of owned elements. Parsing walks the bytes dataset
 * by dataset, each element reporting how many it used, and writing runs through the list in the
 * same order. The byte and 32-bit buffer variants wrap these two paths. GetWrittenSize and the
 * bytes written must agree, because Serialize judges success by comparing them.
 */
#include "RavZ/tiffexif/RavZIptcRecord.h"

#include <cstring>
#include <new>

namespace {

// Bytes needed to hold a length in the extended form: 2 to 4.
int32_t ExtendedLengthBytes(uint32_t length) {
  if (length <= 0xFFFFu) return 2;
  if (length <= 0xFFFFFFu) return 3;
  return 4;
}

}  // namespace

RavZContainer* RavZIptcElem::Clone() const { return new (std::nothrow) RavZIptcElem(*this); }

int32_t RavZIptcElem::GetWrittenSize() const {
  const int32_t length = m_length;
  // 5 covers the marker, record, dataset and 16-bit length field; above 32767 extra length bytes
  // follow. 40000 data bytes give 5 + 40000 + 2 = 40007.
  return 5 + length + (length > 32767 ? ExtendedLengthBytes(static_cast<uint32_t>(length)) : 0);
}

int32_t RavZIptcElem::Parse(RavZByteView bytes) {
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  if (reader.u8() != 0x1C) return 0;
  const uint8_t record = reader.u8();
  const uint8_t dataset = reader.u8();
  const uint16_t v = reader.u16();
  if (reader.failed()) return 0;
  uint64_t length = v;
  if (v & 0x8000u) {
    // The low 15 bits count the length bytes: 80 02 9C 40 gives k = 2 and a length of 0x9C40 =
    // 40000.
    const uint32_t k = v & 0x7FFFu;
    // More than four length bytes cannot describe a block this engine holds.
    if (k > 4) return 0;
    length = 0;
    for (uint32_t i = 0; i < k; ++i) length = (length << 8) | reader.u8();
    if (reader.failed()) return 0;
  }
  const uint64_t header = reader.position();
  RavZByteView data;
  // The bound keeps header + length within the int32_t result, and getBytes fails when the data
  // runs past the input.
  if (length >= static_cast<uint64_t>(INT32_MAX) - header || !reader.getBytes(length, data)) return 0;
  if (SetData(data.data(), static_cast<int32_t>(length)) != 0) return 0;
  m_record = record;
  m_dataset = dataset;
  return static_cast<int32_t>(header + length);
}

int32_t RavZIptcElem::Write(uint8_t* destination, int32_t room) const {
  const int32_t size = GetWrittenSize();
  // A room of 0 means that the caller vouches for the space, so no check is made.
  if (destination == nullptr || (room != 0 && room < size)) return -1;
  uint8_t* p = destination;
  *p++ = 0x1C;
  *p++ = m_record;
  *p++ = m_dataset;
  const uint32_t length = static_cast<uint32_t>(m_length);
  if (length <= 32767) {
    *p++ = static_cast<uint8_t>(length >> 8);
    *p++ = static_cast<uint8_t>(length);
  } else {
    const int32_t k = ExtendedLengthBytes(length);
    *p++ = 0x80;
    *p++ = static_cast<uint8_t>(k);
    for (int32_t i = k - 1; i >= 0; --i) *p++ = static_cast<uint8_t>(length >> (8 * i));
  }
  if (length) std::memcpy(p, m_data, length);
  return size;
}

RavZIptcRecord* RavZIptcRecord::Clone() const {
  RavZIptcRecord* copy = new (std::nothrow) RavZIptcRecord;
  if (copy && copy->Assign(*this) != 0) {
    delete copy;
    return nullptr;
  }
  return copy;
}

// Replaces the contents with clones. A failure midway leaves the datasets copied so far, which is
// why Clone discards its copy on an error.
int16_t RavZIptcRecord::Assign(const RavZIptcRecord& other) {
  if (this == &other) return 0;
  Clear();
  for (int32_t i = 0; i < other.GetCount(); ++i) {
    RavZContainer* copy = other.GetAt(i)->Clone();
    if (copy == nullptr || Add(copy) != 0) return -1;
  }
  return 0;
}

// Keeps the datasets before the first malformed one and succeeds if there is at least one, so
// trailing padding ends the walk without an error.
int16_t RavZIptcRecord::Parse(RavZByteView bytes) {
  Clear();
  uint64_t at = 0;
  while (at < bytes.size()) {
    RavZByteView rest;
    if (!bytes.trySubFrom(at, rest)) break;
    RavZIptcElem* elem = new (std::nothrow) RavZIptcElem;
    if (elem == nullptr) break;
    const int32_t used = elem->Parse(rest);
    if (used <= 0) {
      delete elem;
      break;
    }
    // Add has already deleted the element when it fails.
    if (Add(elem) != 0) break;
    at += static_cast<uint64_t>(used);
  }
  return GetCount() > 0 ? 0 : -1;
}

int16_t RavZIptcRecord::ParseFromBytes(const RavZBufferINT8U& bytes) {
  return Parse(RavZByteView(bytes.GetAt(0), static_cast<uint64_t>(bytes.GetValidCount())));
}

int16_t RavZIptcRecord::ParseFromLongs(const RavZBufferINT32U& values) {
  return Parse(RavZByteView(values.GetAt(0), 4ull * static_cast<uint64_t>(values.GetValidCount())));
}

int64_t RavZIptcRecord::GetWrittenSize() const {
  int64_t size = 0;
  for (int32_t i = 0; i < GetCount(); ++i) size += GetAt(i)->GetWrittenSize();
  return size;
}

int16_t RavZIptcRecord::Serialize(uint8_t* destination, int64_t room) const {
  int64_t written = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const int64_t left = room > 0 ? room - written : 0;
    // Stop here, since a left of 0 would tell Write not to check the room.
    if (room > 0 && left <= 0) break;
    const int32_t r = GetElem(i)->Write(destination + written, left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left));
    if (r < 0) break;
    written += r;
  }
  // A break above leaves written short of the full size and so becomes -1.
  return written == GetWrittenSize() ? int16_t{0} : int16_t{-1};
}

int16_t RavZIptcRecord::SerializeToBytes(RavZBufferINT8U& out) const {
  const int64_t size = GetWrittenSize();
  if (size <= 0 || size > INT32_MAX) return -1;
  if (out.Alloc(static_cast<int32_t>(size), true) == nullptr) return -1;
  return Serialize(out.GetAt(0), size);
}

int16_t RavZIptcRecord::SerializeToLongs(RavZBufferINT32U& out) const {
  const int64_t size = GetWrittenSize();
  if (size <= 0 || size > INT32_MAX - 3) return -1;
  // Rounds up to whole values: 13 bytes take 4 values, the last 3 bytes being padding.
  const int32_t values = static_cast<int32_t>((size + 3) / 4);
  if (out.Alloc(values, true) == nullptr) return -1;
  // The pad bytes of the last value are zero.
  std::memset(out.GetAt(0), 0, 4 * static_cast<size_t>(values));
  return Serialize(reinterpret_cast<uint8_t*>(out.GetAt(0)), size);
}
