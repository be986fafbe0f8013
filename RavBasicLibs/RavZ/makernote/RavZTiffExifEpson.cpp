// The Epson parser: note tags, model table, scales, colour space, header
// check and camera-data end.
#include "RavZ/makernote/RavZTiffExifEpson.h"

#include <cstring>
#include <new>

#include "RavZ/foundation/RavZStorage.h"

namespace {

// Turns Epson note tags into typed answers. The getters for image size, black, white balance and
// preview fetch a tag through the base parser's note accessors, check its size or range, and
// report a miss as -1. They depend on an object that has already read its file. GetCameraDataEnd
// is static and runs a local parser of its own, so it needs no such object.
constexpr uint16_t kEpsonWidthTag = 523;
constexpr uint16_t kEpsonHeightTag = 524;
constexpr uint16_t kEpsonPreviewTag = 0x280;
constexpr uint16_t kEpsonBlackTag = 1025;
constexpr uint16_t kEpsonDiagTag = 3712;

const RavZTiffExifTagName kEpsonTagNames[] = {
    {0x0209, "CameraID"},    {kEpsonWidthTag, "EpsonImageWidth"}, {kEpsonHeightTag, "EpsonImageHeight"},
    {0x020D, "EpsonSoftware"}, {kEpsonPreviewTag, "PreviewImage"}, {0x0400, "SensorArea"},
    {kEpsonBlackTag, "BlackLevel"}, {kEpsonDiagTag, "DiagnosticData"}, {0, nullptr},
};

}  // namespace

RavZTiffExifEpson::RavZTiffExifEpson() { SetTagNameTable(kEpsonTagNames); }
RavZTiffExifEpson::RavZTiffExifEpson(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {
  SetTagNameTable(kEpsonTagNames);
}

RavZTiffExif* RavZTiffExifEpson::Dup() const { return new (std::nothrow) RavZTiffExifEpson(*this); }

// Ten bytes are the least that can hold the 8-byte header and the IFD's 2-byte entry count. The
// two version bytes are not compared.
int32_t RavZTiffExifEpson::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  return bytes && length >= 10 && std::memcmp(bytes, "EPSON\0", 6) == 0 ? 8 : -1;
}

int16_t RavZTiffExifEpson::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  std::memcpy(destination, "EPSON\0\1\0", 8);
  return 0;
}

int32_t RavZTiffExifEpson::GetModelIndex() const {
  const std::string model = ModelText();
  if (model == "R-D1") return 0;
  if (model == "R-D1s") return 1;
  if (model == "R-D1x") return 2;
  return -2;
}

int32_t RavZTiffExifEpson::GetExifColorSpace() {
  // The model is tested first, so an R-D1 answers 1 whatever its ColorSpace tag holds.
  if (GetModelIndex() == 0) return 1;
  return ExifColorSpaceRule();
}

int32_t RavZTiffExifEpson::GetMainImageXDimension() const {
  const int64_t v = NoteInt(kEpsonWidthTag, -1);
  // Range-checked before narrowing: 3000000000 gives -1 instead of wrapping to a negative width.
  return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}

int32_t RavZTiffExifEpson::GetMainImageYDimension() const {
  const int64_t v = NoteInt(kEpsonHeightTag, -1);
  return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}

int16_t RavZTiffExifEpson::GetReferenceBlack(uint16_t out[4]) const {
  std::vector<int64_t> v;
  // The count is checked before the first write, so out is untouched on failure.
  if (!NoteInts(kEpsonBlackTag, v) || v.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint16_t>(v[i]);
  return 0;
}

int16_t RavZTiffExifEpson::WBScalesOf(const std::vector<uint8_t>& b, double& red, double& blue, double* green) {
  if (b.size() < 52) return -1;
  // Big-endian 16-bit level times a fixed factor: bytes 1 and 0 make 256, and 256 x 550 / 65536
  // gives a red scale of about 2.148.
  red = (b[48] * 256.0 + b[49]) * 550.0 / 65536.0;
  blue = (b[50] * 256.0 + b[51]) * 418.0 / 65536.0;
  if (green) *green = 1.0;
  return 0;
}

int16_t RavZTiffExifEpson::GetWBScales(double& red, double& blue, double* green) const {
  std::vector<uint8_t> diag;
  if (!NoteBytes(kEpsonDiagTag, diag)) return -1;
  return WBScalesOf(diag, red, blue, green);
}

int16_t RavZTiffExifEpson::GetPreviewImage(std::vector<uint8_t>& jpeg) const {
  std::vector<uint8_t> bytes;
  // The size test comes first because the marker test indexes the bytes; jpeg is replaced only
  // once both pass.
  if (!NoteBytes(kEpsonPreviewTag, bytes) || bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return -1;
  jpeg = std::move(bytes);
  return 0;
}

bool RavZTiffExifEpson::CheckERFHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  if (bytes[0] != 'M' || bytes[1] != 'M' || bytes[2] != 0 || bytes[3] != '*') return false;
  auto found = [&](const char* text) {
    const size_t n = std::strlen(text);
    // The limit of 494 is the one that binds: the longer text has 17 characters, so its last
    // comparison ends at byte 511.
    for (size_t at = 2; at <= 494 && at + n <= 512; ++at)
      if (std::memcmp(bytes + at, text, n) == 0) return true;
    return false;
  };
  return found("EPSON DSC Picture") && found("SEIKO EPSON CORP");
}

int16_t RavZTiffExifEpson::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifEpson parser;
  if (parser.Read(storage) != 0) return -1;
  int32_t w = 0, h = 0, rows = 0;
  if (parser.GetSubIFDCount() < 1 || parser.GetSubIFDTagLong(w, 0, 256) != 0 ||
      parser.GetSubIFDTagLong(h, 0, 257) != 0 || parser.GetSubIFDTagLong(rows, 0, 278) != 0 || w <= 0 || h <= 0 ||
      rows <= 0)
    return -1;
  RavZTiffExifTag offsets;
  // The strip offsets are fetched only to prove that the tag exists; the end itself comes from
  // StructureEnd.
  if (parser.GetSubIFDTag(&offsets, 0, 273, nullptr) != 0) return -1;
  return EndIfReadable(storage, parser.StructureEnd(), end);
}
