/*
 * Recognises, reads and builds the engine's maker note on top of the general maker note class. A
 * static check validates the header and finds byte order and IFD; its member counterpart keeps
 * both results, and the header writer later uses the byte order kept. The tag accessors look
 * values up in the note IFD and store new ones through SetMakerNoteTag as raw UNDEFINED bytes.
 */
#include "RavZ/tiffexif/RavZTiffExifRAV.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kSignature[16] = {'R', 'A', 'V', 'M', 'A', 'K', 'E', 'R', 'N', 'O', 'T', 'E', '0', '0', '0', 0};
constexpr uint16_t kHeaderMagic = 0x1234;
constexpr uint16_t kVersionTag = 1;
constexpr uint16_t kDevelopedParameterTag = 256;

const RavZTiffExifTagName kTagNames[] = {
    {kVersionTag, "Version"},
    {kDevelopedParameterTag, "DevelopedParameter(KXD)"},
    {0, ""},
};

}  // namespace

// Null makes the override below choose kTagNames; inside a constructor the call reaches this
// class's version, not that of a derived class.
RavZTiffExifRAV::RavZTiffExifRAV() { SetTagNameTable(nullptr); }

RavZTiffExifRAV::RavZTiffExifRAV(const RavZTiffExif& plain) : RavZTiffExifWithMakerNote(plain) {
  SetTagNameTable(nullptr);
}

RavZTiffExifRAV::RavZTiffExifRAV(const RavZTiffExifRAV& other)
    : RavZTiffExifWithMakerNote(other), m_headerLength(other.m_headerLength) {}

const RavZTiffExifTagName* RavZTiffExifRAV::GetDefaultTagNames() { return kTagNames; }

RavZTiffExif* RavZTiffExifRAV::Dup() const {
  try {
    return new RavZTiffExifRAV(*this);
  } catch (...) {
    return nullptr;
  }
}

// Writes bigEndian only on success. A valid result is at least 16, so a caller can take any
// positive value as a position.
int32_t RavZTiffExifRAV::CheckHeader(const uint8_t* bytes, int32_t length, bool* bigEndian) {
  if (bytes == nullptr || length < kHeaderLength) return -1;
  const RavZByteView note(bytes, static_cast<uint64_t>(length));
  uint8_t signature[16];
  if (!note.copyAt(0, signature, sizeof signature)) return -1;
  if (std::memcmp(signature, kSignature, sizeof kSignature) != 0) return -1;
  RavZByteReader reader(note);
  reader.seek(16);
  bool big = false;
  const uint8_t m0 = reader.u8();
  const uint8_t m1 = reader.u8();
  if (m0 == 'M' && m1 == 'M') {
    big = true;
  } else if (!(m0 == 'I' && m1 == 'I')) {
    return -1;
  }
  reader.setOrder(big ? RavZByteOrder::Big : RavZByteOrder::Little);
  const uint16_t magic = reader.u16();
  const uint32_t offset = reader.u32();
  if (reader.failed() || magic != kHeaderMagic) return -1;
  // The IFD's two-byte entry count must lie inside the note.
  const uint64_t ifd = static_cast<uint64_t>(offset) + 16;
  // The sum is formed in 64 bits, so an offset near 2^32 cannot wrap to a small position. Offset 8
  // gives 24 and needs a note of at least 26 bytes. Passing this test also means the result fits
  // an int32_t.
  if (ifd + 2 > static_cast<uint64_t>(length)) return -1;
  if (bigEndian != nullptr) *bigEndian = big;
  return static_cast<int32_t>(ifd);
}

int32_t RavZTiffExifRAV::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  bool big = m_noteBigEndian;
  const int32_t e = CheckHeader(bytes, length, &big);
  // A rejected header leaves the byte order and IFD position of the last accepted one in place.
  if (e > 0) {
    m_noteBigEndian = big;
    m_headerLength = e;
  }
  return e;
}

int32_t RavZTiffExifRAV::GetMakerNoteHeaderSize() const {
  // Always the 24 bytes the header writer produces, so that a note read with
  // its IFD elsewhere is written with the IFD right behind the header.
  return kHeaderLength;
}

int16_t RavZTiffExifRAV::MakeMakerNoteHeader(uint8_t* destination) {
  if (destination == nullptr) return -1;
  std::memcpy(destination, kSignature, sizeof kSignature);
  destination[16] = destination[17] = m_noteBigEndian ? 'M' : 'I';
  WriteUInt16(destination + 18, kHeaderMagic, m_noteBigEndian);
  // The offset counts from byte 16, so 8 puts the IFD at byte 24, right behind this field.
  WriteUInt32(destination + 20, 8, m_noteBigEndian);
  return 0;
}

// With a TIFF base of 12 and the note at 1000, offsets inside the note count from 1028.
int32_t RavZTiffExifRAV::GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const {
  return static_cast<int32_t>(static_cast<uint32_t>(tiffBase) + valuePosition + 16u);
}

int16_t RavZTiffExifRAV::SetTagNameTable(const RavZTiffExifTagName* table) {
  return RavZTiffExifWithMakerNote::SetTagNameTable(table != nullptr ? table : kTagNames);
}

int16_t RavZTiffExifRAV::CopyFrom(const RavZTiffExifRAV& other) {
  const int16_t st = Copy(other);
  if (st != 0) return st;
  m_headerLength = other.m_headerLength;
  return 0;
}

// Accepts exactly four ASCII digits, so "0100" gives 100; a missing tag, another length or another
// character gives -1.
int32_t RavZTiffExifRAV::GetVersion() const {
  const RavZTiffExifTag* tag = m_noteIFD.FindTagPointer(kVersionTag);
  if (tag == nullptr) return -1;
  const RavZByteView bytes = tag->GetValueBytes();
  if (bytes.size() != 4 || tag->GetValueByteSize() != 4) return -1;
  int32_t v = 0;
  for (uint64_t i = 0; i < 4; ++i) {
    const uint8_t c = bytes.data()[i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

int16_t RavZTiffExifRAV::SetVersion(int32_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(version));
  RavZTiffExifTag tag;
  // Four bytes are stored, without the terminating zero: version 100 becomes "0100", the form
  // GetVersion expects.
  const int16_t st = tag.SetUNDEFINED(kVersionTag, reinterpret_cast<const uint8_t*>(text), 4);
  if (st != 0) return st;
  return SetMakerNoteTag(tag, 0);
}

int16_t RavZTiffExifRAV::GetDevelopedParameter(RavZBufferINT8U* out) const {
  const RavZTiffExifTag* tag = m_noteIFD.FindTagPointer(kDevelopedParameterTag);
  if (tag == nullptr) return -1;
  // A null out turns the call into a test for the tag's presence.
  if (out == nullptr) return 0;
  return tag->GetUNDEFINED(*out);
}

int16_t RavZTiffExifRAV::SetDevelopedParameter(const uint8_t* bytes, int32_t count) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetUNDEFINED(kDevelopedParameterTag, bytes, count);
  if (st != 0) return st;
  return SetMakerNoteTag(tag, 0);
}
