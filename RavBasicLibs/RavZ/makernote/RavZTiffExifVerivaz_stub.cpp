// The Verivaz parser: model table for real, maker-note values from the
// stand-in record.
#include "RavZ/makernote/RavZTiffExifVerivaz_stub.h"

#include <new>

namespace {
using VerivazStub = RavZMakerNoteStubValues_stub<RavZTiffExifVerivaz::StubValues>;
}  // namespace

// Pairs up the stored numbers and ignores an odd one at the end, so five numbers give two points.
// Fewer than two numbers fail here; whether the resulting points make a curve is left to
// SetPoints, whose status is returned. The limit of 65536 points keeps the count inside int32_t.
int16_t RavZStubCurve(const RavZMakerNoteStubRecord_stub& r, int32_t key, RavZCurve& out) {
  const std::vector<double>* v = r.Find(key);
  if (!v || v->size() < 2 || v->size() / 2 > 65536) return -1;
  std::vector<_RAVZVECTOR2> points(v->size() / 2);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {(*v)[2 * i], (*v)[2 * i + 1]};
  return out.SetPoints(points.data(), static_cast<int32_t>(points.size()), false);
}

// Static because the values belong to the class and not to one parser object.
void RavZTiffExifVerivaz::SetStubValues(const StubValues* values) { VerivazStub::Set(values); }

RavZTiffExif* RavZTiffExifVerivaz::Dup() const { return new (std::nothrow) RavZTiffExifVerivaz(*this); }

// Names compare with their trailing blanks, and GetToneCurve relies on "EX1    " being index 1.
int32_t RavZTiffExifVerivaz::ModelIndexOf(const std::string& model) {
  if (model == "NX10           ") return 0;
  if (model == "EX1    ") return 1;
  if (model == "NX5            ") return 2;
  if (model == "FM1    " || model == "WB2000 ") return 3;
  if (model == "NX100          ") return 4;
  return -1;
}

int32_t RavZTiffExifVerivaz::GetModelIndex() const { return ModelIndexOf(ModelText()); }

int16_t RavZTiffExifVerivaz::GetRectangle(RavZRect& out) const {
  std::vector<int32_t> v;
  if (RavZStubInts(*VerivazStub::Get(), 40976, v) != 0 || v.size() < 8) return -1;
  out = RavZRect(v[4], v[5], v[6], v[7]);
  return 0;
}

int16_t RavZTiffExifVerivaz::GetWBAsShot(double& red, double& blue, double& gain) const {
  double v[3];
  // The record holds finished gains in the order red, blue, digital, so nothing is computed from
  // levels. The local array keeps the outputs untouched on failure.
  if (RavZStubDoubles(*VerivazStub::Get(), 40993, v, 3) != 0) return -1;
  red = v[0];
  blue = v[1];
  gain = v[2];
  return 0;
}

int16_t RavZTiffExifVerivaz::GetWBPreset(uint16_t tag, double& red, double& blue) const {
  double v[2];
  if (RavZStubDoubles(*VerivazStub::Get(), tag, v, 2) != 0) return -1;
  red = v[0];
  blue = v[1];
  return 0;
}

int16_t RavZTiffExifVerivaz::GetBlackLevels(uint16_t out[4]) const {
  std::vector<int32_t> v;
  if (RavZStubInts(*VerivazStub::Get(), 41000, v) != 0 || v.size() < 4) return -1;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint16_t>(v[static_cast<size_t>(i)]);
  return 0;
}

int16_t RavZTiffExifVerivaz::GetSaturationLevel(int32_t& out) const {
  return VerivazStub::Get()->Int(41032, out) ? 0 : -1;
}

int32_t RavZTiffExifVerivaz::GetVerivazColorSpace() const {
  int32_t v = -1;
  // A stored -1 cannot be told from a missing key.
  return VerivazStub::Get()->Int(kColorSpace, v) ? v : -1;
}

int16_t RavZTiffExifVerivaz::GetMatrix(uint16_t tag, RavZMatrix3& out) const {
  return RavZStubMatrix(*VerivazStub::Get(), tag, 0, out);
}

int16_t RavZTiffExifVerivaz::GetToneCurve(bool adobe, RavZCurve& out) const {
  if (adobe && GetModelIndex() != 1) return -1;
  // These curves use negative keys, which no uint16_t tag number can equal, so they cannot clash
  // with tag entries in the same record.
  return RavZStubCurve(*VerivazStub::Get(), adobe ? kToneAdobe : kToneSRGB, out);
}

int16_t RavZTiffExifVerivaz::GetLensCodes(int32_t& high, int32_t& low) const {
  int32_t v = 0;
  if (!VerivazStub::Get()->Int(40988, v)) return -1;
  // Shifting as unsigned avoids sign extension: a stored -1 gives 65535 for both codes.
  high = static_cast<int32_t>(static_cast<uint32_t>(v) >> 16);
  low = v & 0xFFFF;
  return 0;
}

int16_t RavZTiffExifVerivaz::GetDistortion(uint16_t tag, double out[4]) const {
  return RavZStubDoubles(*VerivazStub::Get(), tag, out, 4);
}

int16_t RavZTiffExifVerivaz::GetAberrationCurves(double /*radius*/, RavZCurve& red, RavZCurve& blue) const {
  // Fetched once so that both curves come from the same record. The radius is ignored because the
  // stored points are used as they are. Red may already be set when blue fails.
  const auto stub = VerivazStub::Get();
  if (RavZStubCurve(*stub, kAberrationRed, red) != 0 || RavZStubCurve(*stub, kAberrationBlue, blue) != 0) return -1;
  return 0;
}

int16_t RavZTiffExifVerivaz::GetShadingCurve(uint16_t tag, double /*radius*/, RavZCurve& out) const {
  // The tag number itself is the record key, and its points need no scaling by the radius.
  return RavZStubCurve(*VerivazStub::Get(), tag, out);
}
