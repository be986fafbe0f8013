// The Sony parsers: model table, SubIFD tags and headers for real; note and
// private-data values from the stand-in records.
#include "RavZ/makernote/RavZTiffExifSony_stub.h"

#include <cstring>
#include <new>

#include "RavZ/makernote/RavZMakerNoteStubValues_stub.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

using SonyARWStub = RavZMakerNoteStubValues_stub<RavZTiffExifSonyARW::StubValues>;
using SonySR2Stub = RavZMakerNoteStubValues_stub<RavZTiffExifSony::StubValues>;

// Answers the parser calls from two sources: one record per parser class, set through
// SetStubValues, and the real IFDs and SubIFDs of the file. Where a getter knows both, the record
// comes first and the file is asked only when the record has no value. The record belongs to the
// class and not to an object, so every parser of that class sees the same values, and they must be
// set before the getters are called. Header checks and the id table use neither source.
constexpr uint8_t kSonyNoteHeader[12] = {'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0};

// Model ids of tag 0xB001 in index order.
constexpr int32_t kSonyModelIds[17] = {256, 258, 259, 261, 260, 257, 262, 265, 264,
                                       263, 269, 270, 274, 273, 275, 279, 278};

int32_t SonyNoteHeader(const uint8_t* bytes, int32_t length) {
  // Only the "DSC" form is recognised here. The 14 bytes are the header and the two-byte entry
  // count of the IFD after it; anything else gives -1.
  return bytes && length >= 14 && std::memcmp(bytes, kSonyNoteHeader, sizeof kSonyNoteHeader) == 0 ? 12 : -1;
}

// "II*\0" and both texts beginning at offsets 2..505 of the first 512
// bytes, in either order.
bool SonyHeader(const uint8_t* bytes, int64_t length, const char* second) {
  // The copy below takes 512 bytes, so a shorter input has to be refused first.
  if (!bytes || length < 512) return false;
  if (bytes[0] != 0x49 || bytes[1] != 0x49 || bytes[2] != 0x2A || bytes[3] != 0x00) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  auto found = [&](const char* text) {
    const size_t n = std::strlen(text);
    // The first bound limits where a text may begin, the second keeps the comparison inside head.
    for (size_t at = 2; at <= 505 && at + n <= sizeof head; ++at)
      if (std::memcmp(head + at, text, n) == 0) return true;
    return false;
  };
  return found("SONY") && found(second);
}

}  // namespace

// --- ARW ---------------------------------------------------------------------------------------

void RavZTiffExifSonyARW::SetStubValues(const StubValues* values) { SonyARWStub::Set(values); }

RavZTiffExifSonyARW::RavZTiffExifSonyARW() = default;
RavZTiffExifSonyARW::RavZTiffExifSonyARW(const RavZTiffExifSonyARW& other) = default;

// Gives null instead of throwing when the object cannot be allocated, so callers have to test the
// result.
RavZTiffExif* RavZTiffExifSonyARW::Dup() const { return new (std::nothrow) RavZTiffExifSonyARW(*this); }

int32_t RavZTiffExifSonyARW::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  return SonyNoteHeader(bytes, length);
}

int16_t RavZTiffExifSonyARW::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  // Copies 12 bytes, zeros included; the destination must be at least that large.
  std::memcpy(destination, kSonyNoteHeader, sizeof kSonyNoteHeader);
  return 0;
}

int32_t RavZTiffExifSonyARW::ModelIndexOfId(int32_t id) {
  // Returns the place in the table, which does not follow the ids: 257 gives 5, while 258 gives 1.
  for (int32_t i = 0; i < 17; ++i)
    if (kSonyModelIds[i] == id) return i;
  return -2;
}

int32_t RavZTiffExifSonyARW::GetModelIndex() const {
  const auto stub = SonyARWStub::Get();
  // A recorded id is final. One that is not in the table gives -2, and the Model text is not
  // consulted.
  if (stub->modelId) return ModelIndexOfId(*stub->modelId);
  RavZString model;
  // The whole text must match, including case.
  if (GetModel(model, 0) == 0 && std::strcmp(model, "DSLR-A100") == 0) return 0;
  return -2;
}

bool RavZTiffExifSonyARW::IsOwnLayout() const {
  const auto stub = SonyARWStub::Get();
  // The order of the tests matters: the value must exist and hold four bytes before its first byte
  // is read.
  return stub->tagB000 && stub->tagB000->size() == 4 && (*stub->tagB000)[0] == 2;
}

int32_t RavZTiffExifSonyARW::GetRawFileKind() const {
  // The own layout is settled from the record before the file's SubIFDs are needed.
  if (IsOwnLayout()) return 0;
  if (GetSubIFDCount() < 1) return 255;
  int32_t v = 0;
  if (GetSubIFDTagLong(v, 0, 0x7000) != 0) return 255;
  // The tag value is not the result itself: 0 gives 3 and 3 gives 0, while 1 and 2 stay as they
  // are.
  switch (v) {
    case 0: return 3;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return 254;
  }
}

int16_t RavZTiffExifSonyARW::GetImageSize(int32_t& width, int32_t& height) const {
  const auto stub = SonyARWStub::Get();
  // The recorded size counts only when both parts are present; a width alone falls through to the
  // SubIFD.
  if (stub->sizeWidth && stub->sizeHeight) {
    width = *stub->sizeWidth;
    height = *stub->sizeHeight;
    return 0;
  }
  if (GetSubIFDCount() < 1) return -1;
  width = GetSubIFDImageWidth(0);
  height = GetSubIFDImageLength(0);
  return 0;
}

int64_t RavZTiffExifSonyARW::GetDataOffset() const {
  const auto stub = SonyARWStub::Get();
  // A recorded offset is returned unchanged, whereas a strip offset below counts from the TIFF
  // header and gets the base added. With a base of 12, a strip at 1000 gives 1012.
  if (stub->dataOffset) return *stub->dataOffset;
  if (GetSubIFDCount() < 1) return -1;
  RavZBufferINT32U strips;
  if (GetSubIFDStripOffsets(strips, 0) != 0 || strips.GetValidCount() < 1) return -1;
  return static_cast<int64_t>(GetTiffBaseOffset()) + strips[0];
}

int32_t RavZTiffExifSonyARW::GetPatternCode() const { return IsOwnLayout() ? 1 : 0; }

int16_t RavZTiffExifSonyARW::GetWBAsShot(double& red, double& blue) const {
  const auto stub = SonyARWStub::Get();
  // Both factors must be recorded. With one missing, neither output is written.
  if (!stub->wbRed || !stub->wbBlue) return -1;
  red = *stub->wbRed;
  blue = *stub->wbBlue;
  return 0;
}

int16_t RavZTiffExifSonyARW::GetPrivateTagShorts(uint16_t tag, std::vector<int16_t>& out) const {
  const auto stub = SonyARWStub::Get();
  const auto it = stub->privateTags.find(tag);
  if (it == stub->privateTags.end()) return -1;
  // Hands out a copy, so the caller may change it without touching the record.
  out = it->second;
  return 0;
}

int16_t RavZTiffExifSonyARW::GetToneCurveRecord(RavZBufferINT16U& out) const {
  // Emptied first, so that no failure below leaves values of an earlier call.
  out.Free();
  if (GetSubIFDCount() < 1) return -1;
  uint16_t values[8];
  for (int32_t t = 0; t < 2; ++t) {
    RavZTiffExifTag tag;
    if (GetSubIFDTag(&tag, 0, static_cast<uint16_t>(0x7010 + t), nullptr) != 0 || tag.GetCount() != 4) return -1;
    for (uint32_t i = 0; i < 4; ++i) {
      int32_t v = 0;
      // Each value must fit 16 unsigned bits; a single bad one rejects the whole record instead of
      // being clipped.
      if (tag.GetValue(v, i) != 0 || v < 0 || v > 0xFFFF) return -1;
      values[4 * t + static_cast<int32_t>(i)] = static_cast<uint16_t>(v);
    }
  }
  if (!out.Alloc(8, true)) return -1;
  for (int32_t i = 0; i < 8; ++i) out[i] = values[i];
  out.SetValidCount(8);
  return 0;
}

int64_t RavZTiffExifSonyARW::GetJpegOffset(int32_t which) const {
  const auto stub = SonyARWStub::Get();
  // Zero picks the first offset and every other number the second; an offset that is not recorded
  // gives -1.
  return (which == 0 ? stub->jpegOffset : stub->jpegOffset2).value_or(-1);
}

bool RavZTiffExifSonyARW::CheckARWHeader(const uint8_t* bytes, int64_t length) {
  return SonyHeader(bytes, length, "DSLR-A");
}

// Reports failure for any storage and sets end to 0, so callers must be able to do without the
// end.
int16_t RavZTiffExifSonyARW::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) {
  end = 0;
  return -1;
}

// --- SR2 ---------------------------------------------------------------------------------------

void RavZTiffExifSony::SetStubValues(const StubValues* values) { SonySR2Stub::Set(values); }

RavZTiffExifSony::RavZTiffExifSony() = default;
RavZTiffExifSony::RavZTiffExifSony(const RavZTiffExifSony& other) = default;

RavZTiffExif* RavZTiffExifSony::Dup() const { return new (std::nothrow) RavZTiffExifSony(*this); }

int32_t RavZTiffExifSony::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  return SonyNoteHeader(bytes, length);
}

int16_t RavZTiffExifSony::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  std::memcpy(destination, kSonyNoteHeader, sizeof kSonyNoteHeader);
  return 0;
}

// Neutral factors, independent of the record; the call cannot fail.
int16_t RavZTiffExifSony::GetWBAsShot(double& red, double& blue) const {
  red = 1.0;
  blue = 1.0;
  return 0;
}

int64_t RavZTiffExifSony::GetJpegOffset(int32_t which) const {
  // Reads the record of this class, so offsets set for the ARW parser do not show up here.
  const auto stub = SonySR2Stub::Get();
  return (which == 0 ? stub->jpegOffset : stub->jpegOffset2).value_or(-1);
}

bool RavZTiffExifSony::CheckSR2Header(const uint8_t* bytes, int64_t length) {
  return SonyHeader(bytes, length, "DSC-R1");
}

// Fails in the same way as the ARW call, without reading the storage.
int16_t RavZTiffExifSony::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) {
  end = 0;
  return -1;
}
