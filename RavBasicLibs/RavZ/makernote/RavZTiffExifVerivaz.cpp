// The Verivaz parser: the note's tags.
#include "RavZ/makernote/RavZTiffExifVerivaz.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "RavZ/foundation/RavZStorage.h"

namespace {

constexpr uint16_t kVerivazRectTag = 40976;
constexpr uint16_t kVerivazColorSpaceTag = 40977;
constexpr uint16_t kVerivazLensTag = 40988;
constexpr uint16_t kVerivazBlackRecordTag = 40992;
constexpr uint16_t kVerivazAsShotTag = 40993;
constexpr uint16_t kVerivazBlackTag = 41000;
constexpr uint16_t kVerivazSaturationTag = 41032;
constexpr uint16_t kVerivazToneSRGBTag = 41024;
constexpr uint16_t kVerivazToneAdobeTag = 41025;
constexpr uint16_t kVerivazAberrationTag = 41041;
// More curve points than this are no record of the maker's.
constexpr size_t kVerivazMaxPoints = 65536;

// The table goes to SetTagNameTable without a count and closes with the {0, nullptr} entry, so new
// names belong before it.
const RavZTiffExifTagName kVerivazTagNames[] = {
    {kVerivazRectTag, "SensorAreas"},         {kVerivazColorSpaceTag, "ColorSpace"},
    {kVerivazLensTag, "LensCorrectionCodes"}, {kVerivazBlackRecordTag, "WBLevelsBlack"},
    {kVerivazAsShotTag, "WBLevelsAsShot"},    {40995, "WBLevelsPreset1"},
    {40996, "WBLevelsPreset2"},               {kVerivazBlackTag, "BlackLevels"},
    {41009, "ColorMatrixSRGB"},               {41010, "ColorMatrixAdobeRGB"},
    {kVerivazToneSRGBTag, "ToneCurveSRGB"},   {kVerivazToneAdobeTag, "ToneCurveAdobeRGB"},
    {kVerivazSaturationTag, "SaturationLevel"}, {41040, "Distortion"},
    {kVerivazAberrationTag, "LateralAberration"}, {41042, "Shading1"},
    {41043, "Shading2"},                      {41044, "Shading3"},
    {41045, "Distortion2"},                   {41046, "Distortion3"},
    {41047, "Distortion4"},                   {0, nullptr},
};

// An empty vector passes, so callers test the size themselves wherever they need a minimum number
// of values.
bool VerivazFinite(const std::vector<double>& v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

// A curve needs at least two points. The upper limit also keeps the count well inside int32_t for
// the cast below.
int16_t VerivazCurveOf(const std::vector<_RAVZVECTOR2>& points, RavZCurve& out) {
  if (points.size() < 2 || points.size() > kVerivazMaxPoints) return -1;
  return out.SetPoints(points.data(), static_cast<int32_t>(points.size()), false);
}

}  // namespace

RavZTiffExifVerivaz::RavZTiffExifVerivaz() { SetTagNameTable(kVerivazTagNames); }
RavZTiffExifVerivaz::RavZTiffExifVerivaz(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {
  SetTagNameTable(kVerivazTagNames);
}

// Gives null when the copy cannot be allocated, so callers have to test the result.
RavZTiffExif* RavZTiffExifVerivaz::Dup() const { return new (std::nothrow) RavZTiffExifVerivaz(*this); }

// The trailing blanks are part of each name: "NX10" without them gives -1. Index 1 is also what
// GetToneCurve tests before it offers the Adobe RGB curve, so renumbering the models must take
// that test along.
int32_t RavZTiffExifVerivaz::ModelIndexOf(const std::string& model) {
  if (model == "NX10           ") return 0;
  if (model == "EX1    ") return 1;
  if (model == "NX5            ") return 2;
  if (model == "FM1    " || model == "WB2000 ") return 3;
  if (model == "NX100          ") return 4;
  return -1;
}

int32_t RavZTiffExifVerivaz::GetModelIndex() const { return ModelIndexOf(ModelText()); }

int16_t RavZTiffExifVerivaz::GetLensName(RavZString& out, bool identifier) {
  if (identifier) {
    int32_t high = 0, low = 0;
    if (GetLensCodes(high, low) != 0) return -1;
    char text[32];
    // Both codes lie between 0 and 65535, so the text is at most 11 characters and fits the
    // buffer. A tag value of 0x00030005 gives "3-5".
    std::snprintf(text, sizeof text, "%d-%d", high, low);
    out = RavZString(text);
    return 0;
  }
  RavZTiffExifTag lens;
  RavZString text;
  // An empty LensModel counts as missing, and out keeps its old value on every failure.
  if (GetExifTag(&lens, 0, 0xA434, nullptr) != 0 || lens.GetASCII(text) != 0 || text.IsEmpty()) return -1;
  out = text;
  return 0;
}

int16_t RavZTiffExifVerivaz::GetRectangle(RavZRect& out) const {
  std::vector<int64_t> v;
  if (!NoteInts(kVerivazRectTag, v) || v.size() < 8) return -1;
  // The values arrive as 64-bit integers, so each is checked before it is narrowed; otherwise an
  // oversized edge would wrap into a plausible coordinate. Only the last four matter here, and the
  // first four may hold anything.
  for (size_t i = 4; i < 8; ++i)
    if (v[i] < INT32_MIN || v[i] > INT32_MAX) return -1;
  out = RavZRect(static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5]), static_cast<int32_t>(v[6]),
                 static_cast<int32_t>(v[7]));
  return 0;
}

// Turns a record of white levels into gains relative to the first green; the second green is
// required to be present but not used. With levels 1100, 2100, 2100, 1600 and a black of 100 for
// each channel, g is 2000, r 1000 and b 1500, so red is 2.0 and blue about 1.33.
int16_t RavZTiffExifVerivaz::GainsAgainstBlack(uint16_t tag, double& red, double& blue) const {
  std::vector<double> level, black;
  if (!NoteDoubles(tag, level) || level.size() < 4 || !NoteDoubles(kVerivazBlackRecordTag, black) ||
      black.size() < 4 || !VerivazFinite(level) || !VerivazFinite(black))
    return -1;
  const double g = level[1] - black[1];
  const double r = level[0] - black[0];
  const double b = level[3] - black[3];
  // Guards the two divisions below: a zero difference would give an infinite gain and a negative
  // one a gain of the wrong sign. The outputs are written only after this test.
  if (!(g > 0) || !(r > 0) || !(b > 0)) return -1;
  red = g / r;
  blue = g / b;
  return 0;
}

int16_t RavZTiffExifVerivaz::GetWBAsShot(double& red, double& blue, double& gain) const {
  double r = 0, b = 0;
  if (GainsAgainstBlack(kVerivazAsShotTag, r, b) != 0) return -1;
  red = r;
  blue = b;
  gain = 1.0;
  return 0;
}

int16_t RavZTiffExifVerivaz::GetWBPreset(uint16_t tag, double& red, double& blue) const {
  double r = 0, b = 0;
  if (GainsAgainstBlack(tag, r, b) != 0) return -1;
  red = r;
  blue = b;
  return 0;
}

int16_t RavZTiffExifVerivaz::GetBlackLevels(uint16_t out[4]) const {
  std::vector<int64_t> v;
  if (!NoteInts(kVerivazBlackTag, v) || v.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint16_t>(v[i]);
  return 0;
}

int16_t RavZTiffExifVerivaz::GetSaturationLevel(int32_t& out) const {
  // INT64_MIN stands for a missing tag. It lies below INT32_MIN, so the single range test below
  // rejects both a missing value and one too large for the output.
  const int64_t v = NoteInt(kVerivazSaturationTag, INT64_MIN);
  if (v < INT32_MIN || v > INT32_MAX) return -1;
  out = static_cast<int32_t>(v);
  return 0;
}

int32_t RavZTiffExifVerivaz::GetVerivazColorSpace() const {
  const int64_t v = NoteInt(kVerivazColorSpaceTag, -1);
  return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}

int16_t RavZTiffExifVerivaz::GetMatrix(uint16_t tag, RavZMatrix3& out) const {
  std::vector<double> v;
  if (!NoteDoubles(tag, v) || v.size() < 9) return -1;
  // Cuts off surplus values first, so that a non-finite number after the ninth cannot reject a
  // good matrix.
  v.resize(9);
  if (!VerivazFinite(v)) return -1;
  out = RavZMatrix3(RavZVector3(v[0], v[1], v[2]), RavZVector3(v[3], v[4], v[5]), RavZVector3(v[6], v[7], v[8]));
  return 0;
}

int16_t RavZTiffExifVerivaz::GetToneCurve(bool adobe, RavZCurve& out) const {
  // Refused before the tag is looked up, so an Adobe RGB curve stored by another model is still
  // not offered.
  if (adobe && GetModelIndex() != 1) return -1;
  std::vector<double> v;
  if (!NoteDoubles(adobe ? kVerivazToneAdobeTag : kVerivazToneSRGBTag, v) || !VerivazFinite(v)) return -1;
  std::vector<_RAVZVECTOR2> points;
  // Takes the values in pairs and drops an odd one at the end: five values give two points. Fewer
  // than four values leave fewer than two points, which VerivazCurveOf rejects.
  for (size_t i = 0; i + 1 < v.size(); i += 2) points.push_back({v[i], v[i + 1]});
  return VerivazCurveOf(points, out);
}

int16_t RavZTiffExifVerivaz::GetLensCodes(int32_t& high, int32_t& low) const {
  const int64_t v = NoteInt(kVerivazLensTag, INT64_MIN);
  if (v == INT64_MIN) return -1;
  // The unsigned type keeps the shift free of sign extension: 0x80010002 gives high 32769 and low
  // 2, not a negative high code.
  const uint32_t u = static_cast<uint32_t>(v);
  high = static_cast<int32_t>(u >> 16);
  low = static_cast<int32_t>(u & 0xFFFF);
  return 0;
}

int16_t RavZTiffExifVerivaz::GetDistortion(uint16_t tag, double out[4]) const {
  std::vector<double> v;
  if (!NoteDoubles(tag, v) || v.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = v[i];
  return 0;
}

// Shared reader of the aberration and shading records, where k picks the value block after the
// common positions. With n = 3 and k = 1, positions are v[1] to v[3], first is 1 + 3 * 2 = 7 and
// the values are v[7] to v[9], so the record needs at least ten entries.
int16_t RavZTiffExifVerivaz::RadialCurve(uint16_t tag, int32_t k, double radius, RavZCurve& out) const {
  std::vector<double> v;
  if (!NoteDoubles(tag, v) || v.empty() || !VerivazFinite(v) || !std::isfinite(radius)) return -1;
  const double count = v[0];
  // The count is checked while still a double, because converting a negative or huge double to
  // size_t is undefined. The limit also keeps the index arithmetic below from overflowing. A
  // fraction is cut off, so 3.7 counts as 3.
  if (!(count >= 2) || count > static_cast<double>(kVerivazMaxPoints)) return -1;
  const size_t n = static_cast<size_t>(count);
  const size_t first = 1 + n * static_cast<size_t>(1 + k);
  if (v.size() < first + n) return -1;
  std::vector<_RAVZVECTOR2> points(n);
  // Only the position is scaled: 0.5 at a radius of 3000 becomes x = 1500, while the value stays
  // as stored.
  for (size_t i = 0; i < n; ++i) points[i] = {v[1 + i] * radius, v[first + i]};
  return VerivazCurveOf(points, out);
}

int16_t RavZTiffExifVerivaz::GetAberrationCurves(double radius, RavZCurve& red, RavZCurve& blue) const {
  // Red is set before blue is tried, so after -1 red may already have changed; use the pair only
  // when the result is 0.
  if (RadialCurve(kVerivazAberrationTag, 0, radius, red) != 0) return -1;
  return RadialCurve(kVerivazAberrationTag, 1, radius, blue);
}

int16_t RavZTiffExifVerivaz::GetShadingCurve(uint16_t tag, double radius, RavZCurve& out) const {
  return RadialCurve(tag, 0, radius, out);
}

int16_t RavZTiffExifVerivaz::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  // Rewinds first, so the result does not depend on where the caller left the storage. The
  // position is not put back here.
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifVerivaz parser;
  if (parser.Read(storage) != 0) return -1;
  return EndIfReadable(storage, parser.StructureEnd(), end);
}
