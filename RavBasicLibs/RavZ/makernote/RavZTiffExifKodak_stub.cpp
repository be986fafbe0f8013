// The Kodak parsers: model table and headers for real, note values from
// the stand-in records.
#include "RavZ/makernote/RavZTiffExifKodak_stub.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
using KodakStub = RavZMakerNoteStubValues_stub<RavZTiffExifKodak::StubValues>;
using KodakKDCStub = RavZMakerNoteStubValues_stub<RavZTiffExifKodakKDC::StubValues>;

constexpr const char* kOtherMakers[12] = {"KODAK",     "Canon", "Nikon",   "Korvel", "Olympus", "Panasonic",
                                          "Leica",     "Verivaz", "Leaf",  "Fujifilm", "Minolta", "Sigma"};

bool KodakTiffStart(const uint8_t* b) { return b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0; }

// Both bounds are tried. The text's length is not checked against the buffer, so the caller must
// choose last so that last + strlen(text) stays inside it.
bool TextAt(const uint8_t* bytes, size_t first, size_t last, const char* text) {
  const size_t n = std::strlen(text);
  for (size_t at = first; at <= last; ++at)
    if (std::memcmp(bytes + at, text, n) == 0) return true;
  return false;
}
}  // namespace

void RavZTiffExifKodak::SetStubValues(const StubValues* values) { KodakStub::Set(values); }

RavZTiffExif* RavZTiffExifKodak::Dup() const { return new (std::nothrow) RavZTiffExifKodak(*this); }

// GetNoteInt and GetCurveTable reach their values through this virtual call, so on a KDC object
// the same inherited code reads the KDC record.
std::shared_ptr<const RavZMakerNoteStubRecord_stub> RavZTiffExifKodak::Record() const { return KodakStub::Get(); }

// Entries 2, 3 and 4 go through RavZStubSameText; the others need exactly these letters, so "dcs
// pro 14n" gives -2.
int32_t RavZTiffExifKodak::ModelIndexOf(const std::string& m) {
  if (m == "DCS Pro 14N") return 0;
  if (m == "DCS Pro SLR/n") return 1;
  if (RavZStubSameText(m, "DCS Pro 14nx")) return 2;
  if (RavZStubSameText(m, "KODAK P850 ZOOM DIGITAL CAMERA")) return 3;
  if (RavZStubSameText(m, "KODAK P880 ZOOM DIGITAL CAMERA")) return 4;
  if (m == "DCS Pro SLR/c") return 5;
  if (m == "ProBack") return 7;
  if (m == "Camerz ZDS 14") return 8;
  return -2;
}

int32_t RavZTiffExifKodak::GetModelIndex() const {
  RavZString model;
  // Only the presence of a Model text is tested here; the compared text is that of ModelText().
  if (GetModel(model, 0) != 0) return -3;
  return ModelIndexOf(ModelText());
}

int16_t RavZTiffExifKodak::GetNoteInt(uint16_t tag, int32_t& out) const { return Record()->Int(tag, out) ? 0 : -1; }

int16_t RavZTiffExifKodak::GetCurveTable(std::vector<uint16_t>& out) const {
  std::vector<int32_t> v;
  // The shared pointer that Record() returns lives until the end of this full expression, which
  // keeps the record alive during the call.
  if (RavZStubInts(*Record(), 2317, v) != 0) return -1;
  out.clear();
  // Only the low 16 bits are kept: 65537 becomes 1.
  for (int32_t x : v) out.push_back(static_cast<uint16_t>(x));
  return 0;
}

bool RavZTiffExifKodak::CheckDCRHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512 || !KodakTiffStart(bytes)) return false;
  for (const char* maker : kOtherMakers) {
    const size_t n = std::strlen(maker);
    // For the longest name, 9 letters, 512 - 9 is 503, so 501 bounds every search and no compare
    // goes past byte 510.
    if (TextAt(bytes, 2, std::min<size_t>(501, 512 - n), maker)) return false;
  }
  return true;
}

int16_t RavZTiffExifKodak::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) { return NoCameraDataEnd(end); }

// The nested StubValues is a type of its own, so this sets another template instance than the base
// class's SetStubValues does.
void RavZTiffExifKodakKDC::SetStubValues(const StubValues* values) { KodakKDCStub::Set(values); }

RavZTiffExif* RavZTiffExifKodakKDC::Dup() const { return new (std::nothrow) RavZTiffExifKodakKDC(*this); }

std::shared_ptr<const RavZMakerNoteStubRecord_stub> RavZTiffExifKodakKDC::Record() const {
  return KodakKDCStub::Get();
}

int16_t RavZTiffExifKodakKDC::GetRawDataOffset(int64_t& out) const {
  std::vector<int32_t> v;
  // Entry 12 is the highest one used, so a record of 12 values or fewer is refused before any
  // indexing.
  if (RavZStubInts(*Record(), 64772, v) != 0 || v.size() < 13) return -1;
  // Widening the first entry makes the addition 64-bit: 2000000000 + 2000000000 gives 4000000000,
  // which would overflow 32 bits.
  out = int64_t{v[4]} + v[12];
  return 0;
}

bool RavZTiffExifKodakKDC::CheckKDCHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512 || !KodakTiffStart(bytes)) return false;
  static constexpr char kText[] = "EASTMAN KODAK COMPANY";
  // The text has 21 letters without its closing zero, so the last offset tried is 490 and the
  // compare ends at byte 511.
  return TextAt(bytes, 2, 511 - (sizeof kText - 1), kText);
}

int16_t RavZTiffExifKodakKDC::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) { return NoCameraDataEnd(end); }
