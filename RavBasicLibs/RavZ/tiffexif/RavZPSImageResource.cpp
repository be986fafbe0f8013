/*
 * Parses a Photoshop resource section into a list of elements and finds resources in it by
 * identifier. ReadFromStorage loads the bytes and gives them to the section's Parse, which lets
 * one element at a time parse the remaining bytes and moves on by the size that element reports.
 * GetIptcRecord builds a fresh record from the first matching element.
 */
#include "RavZ/tiffexif/RavZPSImageResource.h"

#include <new>

namespace {

// Size of the name field (length byte and characters), even.
uint32_t NameFieldSize(uint32_t nameLength) { return (nameLength + 2) & ~1u; }

}  // namespace

RavZContainer* RavZPSImageResourceElem::Clone() const { return new (std::nothrow) RavZPSImageResourceElem(*this); }

int32_t RavZPSImageResourceElem::GetWrittenSize() const {
  // The 11 is the signature, identifier and size field (10 bytes) plus 1 for rounding up to even:
  // 5 data bytes and an empty name give 5 + 2 + 11 = 18, which is 17 bytes and a pad byte.
  const int64_t size = (static_cast<int64_t>(m_length) + NameFieldSize(static_cast<uint32_t>(m_name.GetLength())) + 11) & ~int64_t{1};
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int64_t RavZPSImageResourceElem::Parse(RavZByteView bytes) {
  RavZByteReader reader(bytes, RavZByteOrder::Big);
  if (bytes.size() < 7) return 0;
  uint8_t signature[4];
  reader.getBytes(signature, 4);
  const uint16_t id = reader.u16();
  const uint8_t nameLength = reader.u8();
  if (reader.failed() || bytes.size() < static_cast<uint64_t>(nameLength) + 10) return 0;
  if (signature[0] != '8' || signature[1] != 'B' || signature[2] != 'I' || signature[3] != 'M') return 0;
  RavZByteView name;
  if (!reader.getBytes(nameLength, name)) return 0;
  // A name of 4 characters takes 6 bytes: the length byte, the characters and a pad byte.
  const uint64_t p = NameFieldSize(nameLength);
  if (bytes.size() < p + 10) return 0;
  uint32_t d = 0;
  if (!bytes.readAt(6 + p, RavZByteOrder::Big, d)) return 0;
  RavZByteView data;
  if (!bytes.trySub(10 + p, d, data) || d >= static_cast<uint32_t>(INT32_MAX)) return 0;
  // The data is stored before name and identifier, so a failure here leaves those two as they
  // were.
  if (SetData(data.data(), static_cast<int32_t>(d)) != 0) return 0;
  m_name.SetLengthCopy(reinterpret_cast<const char*>(name.data()), nameLength);
  m_id = id;
  return static_cast<int64_t>((static_cast<uint64_t>(d) + p + 11) & ~uint64_t{1});
}

int16_t RavZPSImageResource::Parse(RavZByteView bytes) {
  Clear();
  // The remainder stays signed: the last resource's result may include a
  // pad byte that is not there.
  int64_t remaining = static_cast<int64_t>(bytes.size());
  uint64_t at = 0;
  while (remaining > 0) {
    RavZByteView rest;
    if (!bytes.trySubFrom(at, rest)) break;
    RavZPSImageResourceElem* elem = new (std::nothrow) RavZPSImageResourceElem;
    if (elem == nullptr) break;
    const int64_t used = elem->Parse(rest);
    // A malformed resource ends the section, but the elements added before it are kept.
    if (used <= 0) {
      delete elem;
      break;
    }
    if (Add(elem) != 0) break;
    at += static_cast<uint64_t>(used);
    remaining -= used;
  }
  // An empty section also gives -1, as no element was added.
  return GetCount() > 0 ? 0 : -1;
}

int16_t RavZPSImageResource::ReadFromStorage(RavZStorage* storage, int32_t n) {
  if (storage == nullptr || n < 0) return -1;
  const LONG position = storage->GetPosition();
  const LONG size = storage->GetSize();
  // Bytes that are not in the storage are not allocated for.
  if (position < 0 || size < 0 || static_cast<int64_t>(n) > static_cast<int64_t>(size) - position) {
    Clear();
    return -1;
  }
  RavZBufferINT8U bytes;
  if (n > 0 && bytes.Alloc(n, true) == nullptr) return -1;
  if (n > 0) {
    const int16_t st = RavZStorage::ReadData(storage, bytes.GetAt(0), n);
    if (st != 0) return st;
  }
  return Parse(RavZByteView(bytes.GetAt(0), static_cast<uint64_t>(n)));
}

int32_t RavZPSImageResource::FindResource(uint16_t id, int32_t after) const {
  // The index is 64 bits wide so that after + 1 cannot overflow when after is INT32_MAX.
  for (int64_t i = after < 0 ? 0 : static_cast<int64_t>(after) + 1; i < GetCount(); ++i) {
    if (GetElem(static_cast<int32_t>(i))->m_id == id) return static_cast<int32_t>(i);
  }
  return -1;
}

RavZIptcRecord* RavZPSImageResource::GetIptcRecord() const {
  const int32_t index = FindResource(RAVZ_PS_RESOURCE_IPTC, -1);
  if (index < 0) return nullptr;
  RavZIptcRecord* record = new (std::nothrow) RavZIptcRecord;
  if (record == nullptr) return nullptr;
  const RavZPSImageResourceElem* elem = GetElem(index);
  record->Parse(RavZByteView(elem->GetData(), static_cast<uint64_t>(elem->GetLength())));
  return record;
}
