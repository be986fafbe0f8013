/*
 * Keeps lists of segment payloads and builds the two metadata payloads of APP1. AddExif splits a
 * structure into a TIFF block and an XMP packet, AddExifBlock and AddXmpPacket supply the
 * identifier to put in front, and Add does the size check, allocation and copy. Adding appends, so
 * a second EXIF block stands behind the first until the list is emptied.
 */
#include "RavZ/tiffexif/RavZJpegAppContainer.h"

#include <cstring>

#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

constexpr uint8_t kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
// The XMP basic namespace name and its zero byte.
constexpr char kXmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";
constexpr uint16_t kTagXmp = 700;

// An empty buffer signals a failed allocation; the callers compare the count to notice it.
RavZBufferINT8U Identifier(const void* bytes, int32_t length) {
  RavZBufferINT8U out;
  if (out.Alloc(length, true) != nullptr) std::memcpy(out.GetAt(0), bytes, static_cast<size_t>(length));
  return out;
}

}  // namespace

int32_t RavZJpegAppContainer::GetCount(uint32_t n) const {
  if (n > 15) return -1;
  return static_cast<int32_t>(m_lists[n].size());
}

int16_t RavZJpegAppContainer::GetData(uint32_t n, RavZBufferINT8U& out, int32_t i) const {
  if (n > 15) return -1;
  if (i < 0 || i >= GetCount(n)) return 1;
  const RavZBufferINT8U* payload = m_lists[n][static_cast<size_t>(i)].get();
  if (payload == nullptr || payload->GetValidCount() >= kMaxPayload) return -1;
  out.Assign(*payload);
  return out.GetValidCount() == payload->GetValidCount() ? int16_t{0} : int16_t{-1};
}

RavZBufferINT8U* RavZJpegAppContainer::AppendEmpty(uint32_t n, int32_t* index) {
  if (n > 15) return nullptr;
  try {
    // The list holds pointers, so a payload returned here keeps its address when the list grows.
    m_lists[n].push_back(std::make_unique<RavZBufferINT8U>());
  } catch (...) {
    return nullptr;
  }
  if (index != nullptr) *index = GetCount(n) - 1;
  return m_lists[n].back().get();
}

int16_t RavZJpegAppContainer::Add(uint32_t n, const uint8_t* data, int32_t length, const RavZBufferINT8U* prefix) {
  if (n > 15) return -1;
  if (data == nullptr || length <= 0) {
    m_lists[n].clear();
    return 0;
  }
  const int64_t prefixSize = prefix != nullptr ? prefix->GetValidCount() : 0;
  const int64_t total = static_cast<int64_t>(length) + prefixSize;
  // Checked before anything is appended, so a refusal leaves the list as it was.
  if (total >= kMaxPayload) return -1;
  int32_t index = -1;
  RavZBufferINT8U* payload = AppendEmpty(n, &index);
  if (payload == nullptr) return -1;
  if (payload->Alloc(static_cast<int32_t>(total), true) == nullptr) {
    // Takes the empty payload out again so that no segment without data stays in the list.
    Remove(n, index);
    return -1;
  }
  if (prefixSize > 0) std::memcpy(payload->GetAt(0), prefix->GetAt(0), static_cast<size_t>(prefixSize));
  std::memcpy(payload->GetAt(0) + prefixSize, data, static_cast<size_t>(length));
  return 0;
}

int16_t RavZJpegAppContainer::Remove(uint32_t n, int32_t i) {
  if (i == -1) {
    if (n > 15) return -1;
    m_lists[n].clear();
    return 0;
  }
  if (n > 15) return -3;
  if (i < 0 || i >= GetCount(n)) return -2;
  m_lists[n].erase(m_lists[n].begin() + i);
  return 0;
}

int16_t RavZJpegAppContainer::AddExifBlock(const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) {
    m_lists[1].clear();
    return 0;
  }
  // A block that cannot fit one segment is refused, and the caller learns
  // it: APP1 keeps what it had.
  if (length >= kMaxExifBlock) return -1;
  const RavZBufferINT8U prefix = Identifier(kExifIdentifier, sizeof kExifIdentifier);
  if (prefix.GetValidCount() != sizeof kExifIdentifier) return -1;
  // At most 65525 block bytes plus 6 identifier bytes make 65531, just below kMaxPayload.
  return Add(1, data, length, &prefix);
}

int16_t RavZJpegAppContainer::AddXmpPacket(const RavZBufferINT8U& packet) {
  // sizeof counts the closing zero byte, so the prefix is 28 characters plus 1.
  const RavZBufferINT8U prefix = Identifier(kXmpIdentifier, sizeof kXmpIdentifier);
  if (prefix.GetValidCount() != static_cast<int32_t>(sizeof kXmpIdentifier)) return -1;
  // An empty packet makes Add clear all of APP1, the EXIF segment included; AddExif therefore
  // calls this only with a filled one.
  return Add(1, packet.GetAt(0), packet.GetValidCount(), &prefix);
}

int16_t RavZJpegAppContainer::AddExif(const RavZTiffExif* exif) {
  if (exif == nullptr) {
    m_lists[1].clear();
    return 0;
  }
  // Works on a duplicate because the XMP tag is deleted below, and the caller's structure is
  // const.
  std::unique_ptr<RavZTiffExif> copy(exif->Dup());
  if (!copy) return -1;
  RavZBufferINT8U xmp;
  RavZTiffExifTag tag;
  if (copy->GetTag(&tag, 0, kTagXmp, nullptr) == 0) {
    tag.GetFileBytes(xmp, copy->IsBigEndian());
    // Without this the packet would be written twice and count against the EXIF block's size
    // limit.
    copy->DeleteTag(0, kTagXmp);
  }
  RavZBufferINT8U block;
  int16_t st = copy->WriteToBuffer(block);
  if (st != 0) return st;
  st = AddExifBlock(block.GetAt(0), block.GetValidCount());
  if (st != 0) return st;
  // The EXIF segment is already in place here, so a failure returns an error but leaves that
  // segment in APP1.
  if (xmp.GetValidCount() > 0) return AddXmpPacket(xmp);
  return 0;
}
