// The Epson parser: model table, scales, colour space and header for real,
// note tags from the stand-in record.
#include "RavZ/makernote/RavZTiffExifEpson_stub.h"

#include <cstring>
#include <new>

namespace {
using EpsonStub = RavZMakerNoteStubValues_stub<RavZTiffExifEpson::StubValues>;
}  // namespace

// Answers the Epson note queries from a record that is set for the class as a whole, not for one
// object, and is looked up by tag number. The model, colour-space, scale and header answers are
// computed from the object or from the bytes passed in. GetWBScales joins the two: it takes the
// diagnostic bytes from the record and hands them to WBScalesOf.
void RavZTiffExifEpson::SetStubValues(const StubValues* values) { EpsonStub::Set(values); }

RavZTiffExif* RavZTiffExifEpson::Dup() const { return new (std::nothrow) RavZTiffExifEpson(*this); }

int32_t RavZTiffExifEpson::GetModelIndex() const {
  const std::string model = ModelText();
  if (model == "R-D1") return 0;
  if (model == "R-D1s") return 1;
  if (model == "R-D1x") return 2;
  return -2;
}

int32_t RavZTiffExifEpson::GetExifColorSpace() {
  if (GetModelIndex() == 0) return 1;
  int32_t v = -1;
  // A nonzero status means the tag could not be read, which gives the same -1 as an unknown value.
  if (GetExifTagLong(v, 0, 0xA001) != 0) return -1;
  if (v == 1) return 1;
  if (v == 0xFFFF) return 2;
  return -1;
}

int32_t RavZTiffExifEpson::GetMainImageXDimension() const {
  int32_t v = -1;
  return EpsonStub::Get()->Int(523, v) ? v : -1;
}

int32_t RavZTiffExifEpson::GetMainImageYDimension() const {
  int32_t v = -1;
  return EpsonStub::Get()->Int(524, v) ? v : -1;
}

int16_t RavZTiffExifEpson::GetReferenceBlack(uint16_t out[4]) const {
  std::vector<int32_t> v;
  // Here zero means success, unlike Int and Bytes, which answer true.
  if (RavZStubInts(*EpsonStub::Get(), 1025, v) != 0 || v.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint16_t>(v[i]);
  return 0;
}

int16_t RavZTiffExifEpson::WBScalesOf(const std::vector<uint8_t>& b, double& red, double& blue, double* green) {
  // Byte 51 is the last one used, hence 52; a shorter vector leaves the outputs as they were.
  if (b.size() < 52) return -1;
  red = (b[48] * 256.0 + b[49]) * 550.0 / 65536.0;
  blue = (b[50] * 256.0 + b[51]) * 418.0 / 65536.0;
  if (green) *green = 1.0;
  return 0;
}

int16_t RavZTiffExifEpson::GetWBScales(double& red, double& blue, double* green) const {
  std::vector<uint8_t> diag;
  if (!EpsonStub::Get()->Bytes(3712, diag)) return -1;
  return WBScalesOf(diag, red, blue, green);
}

bool RavZTiffExifEpson::CheckERFHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  if (bytes[0] != 'M' || bytes[1] != 'M' || bytes[2] != 0 || bytes[3] != '*') return false;
  auto found = [&](const char* text) {
    const size_t n = std::strlen(text);
    // Starts at 2 because the texts may not overlap the "MM" mark.
    for (size_t at = 2; at <= 494 && at + n <= 512; ++at)
      if (std::memcmp(bytes + at, text, n) == 0) return true;
    return false;
  };
  return found("EPSON DSC Picture") && found("SEIKO EPSON CORP");
}

int16_t RavZTiffExifEpson::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) { return NoCameraDataEnd(end); }
