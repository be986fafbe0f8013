// The Panasonic parser: TIFF structure and header for real, the Panasonic
// tags from the stand-in record.
#include "RavZ/makernote/RavZTiffExifPanasonic_stub.h"

#include <cstring>
#include <new>

namespace {
using PanasonicStub = RavZMakerNoteStubValues_stub<RavZTiffExifPanasonic::StubValues>;
constexpr uint8_t kPanasonicHeader[8] = {0x49, 0x49, 0x55, 0x00, 0x08, 0x00, 0x00, 0x00};
}  // namespace

// The record belongs to the class, not to one parser, so a change shows in the answers of existing
// objects too.
void RavZTiffExifPanasonic::SetStubValues(const StubValues* values) { PanasonicStub::Set(values); }

RavZTiffExif* RavZTiffExifPanasonic::Dup() const { return new (std::nothrow) RavZTiffExifPanasonic(*this); }

// A record without the key means an unknown model (0), while a recorded index above 32, such as
// 40, is a failure (-1).
int32_t RavZTiffExifPanasonic::GetModelIndex() const {
  int32_t d = 0;
  if (!PanasonicStub::Get()->Int(kModelIndex, d)) return 0;
  return d > 32 ? -1 : d;
}

int32_t RavZTiffExifPanasonic::GetWidth() const {
  int32_t v = -1;
  return GetTagValue(2, v) == 0 ? v : -1;
}

int32_t RavZTiffExifPanasonic::GetHeight() const {
  int32_t v = -1;
  return GetTagValue(3, v) == 0 ? v : -1;
}

int16_t RavZTiffExifPanasonic::GetValidRect(RavZRect& out) const {
  return RavZStubRect(*PanasonicStub::Get(), kValidRect, out);
}

void RavZTiffExifPanasonic::GetCropRect(RavZRect& out) const {
  // The method has no result code, so a failed lookup is reported as an empty rectangle.
  if (RavZStubRect(*PanasonicStub::Get(), kCropRect, out) != 0) out.SetEmpty();
}

int16_t RavZTiffExifPanasonic::GetVersion(std::string& out) const {
  const std::string* text = PanasonicStub::Get()->FindText(1);
  if (!text) return -1;
  // A text shorter than four characters is returned whole; an empty one gives an empty string and
  // still succeeds.
  out = text->substr(0, 4);
  return 0;
}

int16_t RavZTiffExifPanasonic::GetTagValue(uint16_t tag, int32_t& out) const {
  std::vector<int32_t> v;
  // The list may be found and yet be empty, so this is checked before v[0] is read.
  if (RavZStubInts(*PanasonicStub::Get(), tag, v) != 0 || v.empty()) return -1;
  // Only the first value counts, cut to its low 16 bits: 65541 gives 5.
  out = v[0] & 0xFFFF;
  return 0;
}

int16_t RavZTiffExifPanasonic::GetTagValues(uint16_t tag, std::vector<uint16_t>& out, int32_t& bytes) const {
  std::vector<int32_t> v;
  if (RavZStubInts(*PanasonicStub::Get(), tag, v) != 0) return -1;
  out.clear();
  for (int32_t x : v) out.push_back(static_cast<uint16_t>(x));
  // The record has no stored size, so the count is derived at two bytes a value: three values give
  // 6. An empty list succeeds with 0 bytes.
  bytes = static_cast<int32_t>(out.size() * 2);
  return 0;
}

int16_t RavZTiffExifPanasonic::GetTagBytes(uint16_t tag, std::vector<uint8_t>& out) const {
  return PanasonicStub::Get()->Bytes(tag, out) ? 0 : -1;
}

// A missing key gives 1, which sends GetDataOffset to the first strip.
int32_t RavZTiffExifPanasonic::GetCoding() const {
  int32_t v = 1;
  return GetTagValue(45, v) == 0 ? v : 1;
}

int64_t RavZTiffExifPanasonic::GetDataOffset() const {
  if (GetCoding() == 4) {
    int32_t v = -1;
    // Reads the full integer under key 280 rather than calling GetTagValue, whose 16-bit mask
    // would cut larger offsets. No TIFF base is added, so the record must hold the final position.
    if (!PanasonicStub::Get()->Int(280, v) || v < 0) return -1;
    return v;
  }
  return FirstStripOffset(0);
}

int32_t RavZTiffExifPanasonic::GetPatternCode() const {
  int32_t v = 0;
  if (GetTagValue(9, v) != 0 || v < 1 || v > 4) return -1;
  return v - 1;
}

int16_t RavZTiffExifPanasonic::GetSensorSize(double& width, double& height) const {
  // Both values go through a local array, so width and height stay unchanged when the lookup
  // fails.
  double v[2];
  if (RavZStubDoubles(*PanasonicStub::Get(), kSensorSize, v, 2) != 0) return -1;
  width = v[0];
  height = v[1];
  return 0;
}

int64_t RavZTiffExifPanasonic::GetJpegOffset() const {
  int32_t v = -1;
  return PanasonicStub::Get()->Int(kJpegOffset, v) ? v : -1;
}

bool RavZTiffExifPanasonic::CheckHeader(const uint8_t* bytes, int64_t length) {
  // The length is checked before the compare, which reads all eight bytes.
  return bytes && length >= 8 && std::memcmp(bytes, kPanasonicHeader, sizeof kPanasonicHeader) == 0;
}

// The storage is ignored; the result and end both come from NoCameraDataEnd.
int16_t RavZTiffExifPanasonic::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) { return NoCameraDataEnd(end); }
