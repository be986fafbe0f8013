// The Olympus parser: header and derived camera types for real, note values
// from the stand-in record.
#include "RavZ/makernote/RavZTiffExifOlympus_stub.h"

#include <cstring>
#include <new>

namespace {
using OlympusStub = RavZMakerNoteStubValues_stub<RavZTiffExifOlympus::StubValues>;

// Answers the note queries by key from the record behind OlympusStub, not from the object's own
// note. SetStubValues fills that record, and since it is reached through static calls, the answers
// don't depend on which parser is asked. A value the record lacks is reported as missing.
// GetCameraType can still derive its answer from the object's Model text, and CheckORFHeader works
// on the bytes it is given.
struct OlympusModelType {
  const char* model;
  const char* type;
};
constexpr OlympusModelType kOlympusTypes[] = {
    {"E-410", "TYPE#1_E410"}, {"E-420", "TYPE#1_E420"}, {"E-510", "TYPE#1_E510"}, {"E-520", "TYPE#1_E520"},
    {"E-3", "TYPE#1_E3"},     {"E-30", "TYPE#1_E30"},   {"E-620", "TYPE#1_E620"}, {"E-450", "TYPE#1_E450"},
    {"E-P1", "TYPE#1_EP1"},   {"E-P2", "TYPE#1_EP2"},   {"E-PL1", "TYPE#1_EPL1"},
};

int32_t OlympusInt(int32_t key) {
  // A stored -1 reads the same as a missing key.
  int32_t v = -1;
  return OlympusStub::Get()->Int(key, v) ? v : -1;
}
}  // namespace

void RavZTiffExifOlympus::SetStubValues(const StubValues* values) { OlympusStub::Set(values); }

// The caller owns the copy; null when memory runs out.
RavZTiffExif* RavZTiffExifOlympus::Dup() const { return new (std::nothrow) RavZTiffExifOlympus(*this); }

std::string RavZTiffExifOlympus::CameraTypeOfModel(const std::string& model) {
  for (const OlympusModelType& t : kOlympusTypes) {
    // Padded to 16 characters before an exact comparison, so a Model text without its trailing
    // blanks finds no type.
    std::string padded(t.model);
    padded.resize(16, ' ');
    if (model == padded) return t.type;
  }
  return {};
}

int16_t RavZTiffExifOlympus::GetCameraType(std::string& out) const {
  // A text in the record succeeds even when it is empty; only the derived type below turns an
  // empty text into -2.
  if (const std::string* text = OlympusStub::Get()->FindText(519)) {
    out = *text;
    return 0;
  }
  out = CameraTypeOfModel(ModelText());
  return out.empty() ? -2 : 0;
}

// The keys of the size, crop and field queries are decimal tag numbers: 4142 is 0x102E and 1554 is
// 0x0612. GetValue317 uses the number in its name.
int32_t RavZTiffExifOlympus::GetOutputWidth() const { return OlympusInt(4142); }
int32_t RavZTiffExifOlympus::GetOutputHeight() const { return OlympusInt(4143); }
int32_t RavZTiffExifOlympus::GetCropLeft() const { return OlympusInt(1554); }
int32_t RavZTiffExifOlympus::GetCropTop() const { return OlympusInt(1555); }
int32_t RavZTiffExifOlympus::GetTag103F() const { return OlympusInt(4159); }
int32_t RavZTiffExifOlympus::GetValue317() const { return OlympusInt(317); }
int16_t RavZTiffExifOlympus::GetTag1029(int32_t& out) const {
  // The status is apart from the value, so a tone of -1 differs from a missing one.
  return OlympusStub::Get()->Int(4137, out) ? int16_t{0} : int16_t{-1};
}

int16_t RavZTiffExifOlympus::GetExposureGain(double& out) const {
  return RavZStubDoubles(*OlympusStub::Get(), kExposureGain, &out, 1);
}

int16_t RavZTiffExifOlympus::GetWBGains(double& red, double& blue) const {
  // Read into a local pair first, so a failure leaves both of the caller's gains unchanged.
  double v[2];
  if (RavZStubDoubles(*OlympusStub::Get(), kWBGains, v, 2) != 0) return -1;
  red = v[0];
  blue = v[1];
  return 0;
}

int16_t RavZTiffExifOlympus::GetBlackLevels(int32_t out[4]) const {
  std::vector<int32_t> v;
  // A list of fewer than four levels fails before out is written; further entries are ignored.
  if (RavZStubInts(*OlympusStub::Get(), kBlackLevels, v) != 0 || v.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = v[i];
  return 0;
}

int16_t RavZTiffExifOlympus::GetColorMatrix(RavZMatrix3& out) const {
  return RavZStubMatrix(*OlympusStub::Get(), kColorMatrix, 0, out);
}

int16_t RavZTiffExifOlympus::GetDistortionCoefficients(double out[4]) const {
  return RavZStubDoubles(*OlympusStub::Get(), kDistortion, out, 4);
}

int16_t RavZTiffExifOlympus::GetSensorCalibration(int32_t& c0, int32_t& c1) const {
  std::vector<int32_t> v;
  if (RavZStubInts(*OlympusStub::Get(), kCalibration, v) != 0 || v.size() < 2) return -1;
  // Cut to 16 bits with sign, so a stored 65534 comes out as -2.
  c0 = static_cast<int16_t>(v[0]);
  c1 = static_cast<int16_t>(v[1]);
  return 0;
}

bool RavZTiffExifOlympus::CheckORFHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  if (std::memcmp(bytes, "IIRO", 4) == 0 || std::memcmp(bytes, "MMOR", 4) == 0) return true;
  if (std::memcmp(bytes, "IIRS", 4) != 0) return false;
  static constexpr char kText[] = "OLYMPUS DIGITAL CAMERA";
  const size_t n = sizeof kText - 1;
  // The bound keeps the 22-character text within the first 511 bytes; the last offset tried is
  // 489.
  for (size_t at = 2; at + n <= 511; ++at)
    if (std::memcmp(bytes + at, kText, n) == 0) return true;
  return false;
}

// The storage is not touched; the result comes from NoCameraDataEnd alone.
int16_t RavZTiffExifOlympus::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) { return NoCameraDataEnd(end); }
