/*
 * Keeps the settings of a raw development in a record that owns one tone curve block, and moves
 * that record in and out of two forms: a fixed byte blob and a property bag that holds a single
 * pointer value. The KVRValid tests and the ranges decide which blob values ReadBlob accepts; a
 * value that fails gives way to the as-shot record's. The curve travels through CopyFrom but not
 * through the blob. Curves are evaluated by a scan that takes them in any order, or by a binary
 * search that needs KVRToneCurveRises to hold.
 */
#include "codec/KVRRawSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "codec/KVRCodecModule.h"

namespace {

// Gives null when memory runs out. The evaluators return x for a null curve, so a record without a
// block still acts as the identity.
KVRToneCurveBlock* NewIdentityCurve() {
  auto* block = new (std::nothrow) KVRToneCurveBlock;
  if (block == nullptr) return nullptr;
  block->cPoints = kKVRToneCurvePoints;
  block->padding = 0;
  for (UINT i = 0; i < kKVRToneCurvePoints; ++i)
    block->aPoints[i].Input = block->aPoints[i].Output = static_cast<double>(i) / 4095.0;
  return block;
}

// Least significant byte first whatever the machine's byte order: 0x0000FFFF is stored as FF FF 00
// 00.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutF64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
double GetF64(const uint8_t* p) {
  uint64_t v = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one and the order
  // PutF64 wrote is undone bit for bit.
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
double InRange(double value, const KVRSettingRange& range, double fallback) {
  return KVRInRange(value, range) ? value : fallback;
}

// The points of a curve that are read: its count, at most the block's room.
UINT ToneCurvePoints(const KVRToneCurveBlock* curve) {
  return curve->cPoints > kKVRToneCurvePoints ? kKVRToneCurvePoints : curve->cPoints;
}

// x on the segment from p to q, whose inputs hold it (p's output when the
// two inputs are one).
double OnSegment(const WICRawToneCurvePoint& p, const WICRawToneCurvePoint& q, double x) {
  if (q.Input == p.Input) return p.Output;
  // From (0.2, 0.1) to (0.6, 0.5), x = 0.3 gives 0.1 + 0.1 * 0.4 / 0.4 = 0.2.
  return p.Output + (x - p.Input) * (q.Output - p.Output) / (q.Input - p.Input);
}

}  // namespace

// Exactly one bit may be set, and it must be a supported one: wp & (wp - 1) drops the lowest set
// bit, so 4 leaves 0 while 6 leaves 4 and is refused.
bool KVRValidNamedWhitePoint(UINT wp) { return wp != 0 && (wp & (wp - 1)) == 0 && (wp & kKVRNamedWhitePoints) != 0; }

bool KVRValidExposure(double ev) { return KVRInRange(ev, kKVRExposureRange); }

bool KVRValidKelvin(UINT kelvin) { return kelvin >= kKVRKelvinMin && kelvin <= kKVRKelvinMax; }

// The remainder is exact, for every finite angle however large.
bool KVRValidRotation(double angle) {
  // The remainder is taken to the nearest multiple of 90 and is negative below it (89 gives -1,
  // 450 gives 0), hence the absolute value.
  return std::isfinite(angle) && std::fabs(std::remainder(angle, 90.0)) <= kKVRRotationTolerance;
}

bool KVRValidWhitePointRGB(UINT red, UINT green, UINT blue) {
  return red >= kKVRWhitePointRGBMin && green >= kKVRWhitePointRGBMin && blue >= kKVRWhitePointRGBMin;
}

bool KVRValidColorSpace(UINT space) { return space == 1 || space == 0xFFFF; }

int KVRRotationIndex(double angle) {
  if (!std::isfinite(angle)) return 0;
  // Adding 45 makes the division by 90 pick the nearest quarter turn, halves going up: 45 gives 1,
  // 44.9 gives 0, and -90 becomes -45, then 315, then 3. The floor keeps a tiny negative sum from
  // rounding up to 360 when 360 is added below.
  double a = std::fmod(std::floor(angle + 45.0), 360.0);
  if (a < 0) a += 360.0;
  const int index = static_cast<int>(a / 90.0);
  return index < 0 || index > 3 ? 0 : index;
}

bool KVRSameToneCurve(const KVRToneCurveBlock* a, const KVRToneCurveBlock* b) {
  // Two missing curves are the same; a missing one differs from any block, even one holding the
  // identity.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->cPoints != b->cPoints) return false;
  const UINT n = ToneCurvePoints(a);
  for (UINT i = 0; i < n; ++i) {
    // Bitwise, so that a NaN point equals itself and the test always ends.
    if (std::memcmp(&a->aPoints[i], &b->aPoints[i], sizeof(WICRawToneCurvePoint)) != 0) return false;
  }
  return true;
}

double KVREvaluateToneCurve(double x, const KVRToneCurveBlock* curve) {
  // The negated comparison also sends a NaN back unchanged.
  if (curve == nullptr || !(x >= 0.0)) return x;
  const UINT n = ToneCurvePoints(curve);
  if (!(x < static_cast<double>(n))) return x;
  // Written as i + 1 < n because n - 1 would wrap for a curve without points. The first pair that
  // holds x wins, so where two points share an input the earlier pair decides.
  for (UINT i = 0; i + 1 < n; ++i) {
    const WICRawToneCurvePoint& p = curve->aPoints[i];
    const WICRawToneCurvePoint& q = curve->aPoints[i + 1];
    if (p.Input <= x && x <= q.Input) return OnSegment(p, q, x);
  }
  return x;
}

// The precondition of KVREvaluateRisingToneCurve. Equal neighbouring inputs pass, a NaN input in
// any pair fails, and a curve of fewer than two points passes because it has no pair to break the
// order.
bool KVRToneCurveRises(const KVRToneCurveBlock* curve) {
  if (curve == nullptr) return false;
  const UINT n = ToneCurvePoints(curve);
  for (UINT i = 0; i + 1 < n; ++i)
    if (!(curve->aPoints[i].Input <= curve->aPoints[i + 1].Input)) return false;
  return true;
}

// Gives what KVREvaluateToneCurve gives for a rising curve, without walking the points. On an
// unordered curve the binary search could land on a different pair.
double KVREvaluateRisingToneCurve(double x, const KVRToneCurveBlock* curve) {
  if (curve == nullptr || !(x >= 0.0)) return x;
  const UINT n = ToneCurvePoints(curve);
  // With no points, the search range below would start past its end.
  if (!(x < static_cast<double>(n)) || n < 2) return x;
  // The first pair whose upper input reaches x: the pairs before it end
  // below x, so it is the first that holds x when its lower input is at
  // most x.
  const WICRawToneCurvePoint* points = curve->aPoints;
  const WICRawToneCurvePoint* upper = std::lower_bound(
      points + 1, points + n, x, [](const WICRawToneCurvePoint& point, double value) { return point.Input < value; });
  if (upper == points + n) return x;
  const WICRawToneCurvePoint& p = upper[-1];
  // Fails only when x lies below the first point's input; for a later pair the search has already
  // shown the lower input to be less than x.
  if (!(p.Input <= x)) return x;
  return OnSegment(p, *upper, x);
}

// The allocation of the curve may fail without a report, so code that reads curve must allow for
// null.
KVRRawSettings::KVRRawSettings()
    : exposure(0.0),
      rgbWhitePoint(0),
      padding{0, 0, 0},
      red(4095),
      green(4095),
      blue(4095),
      namedWhitePoint(1),
      kelvin(6500),
      tint(0.0),
      rotation(0.0),
      gamma(1.0),
      contrast(0.0),
      saturation(0.0),
      sharpness(0.0),
      noiseReduction(-1.0),
      destinationColorSpace(1),
      reserved(0),
      curve(NewIdentityCurve()) {}

KVRRawSettings::~KVRRawSettings() { FreeToneCurve(); }

void KVRRawSettings::FreeToneCurve() {
  delete curve;
  curve = nullptr;
}

// Allocates nothing: the points go into the block this record already has. A source without a
// curve makes this record free its own, and later copies then leave it without one.
void KVRRawSettings::CopyFrom(const KVRRawSettings& s) {
  if (&s == this) return;
  exposure = s.exposure;
  rgbWhitePoint = s.rgbWhitePoint;
  red = s.red;
  green = s.green;
  blue = s.blue;
  namedWhitePoint = s.namedWhitePoint;
  kelvin = s.kelvin;
  tint = s.tint;
  rotation = s.rotation;
  gamma = s.gamma;
  contrast = s.contrast;
  saturation = s.saturation;
  sharpness = s.sharpness;
  noiseReduction = s.noiseReduction;
  destinationColorSpace = s.destinationColorSpace;
  if (curve == nullptr) return;
  if (s.curve == nullptr) {
    FreeToneCurve();
    return;
  }
  // The clipped count is also the one stored, which keeps the copy inside both blocks.
  const UINT n = s.curve->cPoints > kKVRToneCurvePoints ? kKVRToneCurvePoints : s.curve->cPoints;
  curve->cPoints = n;
  std::memcpy(curve->aPoints, s.curve->aPoints, n * sizeof(WICRawToneCurvePoint));
}

// The offsets are a layout shared with ReadBlob, so the two must change together. Bytes that no
// field uses, such as 9 to 11, stay zero from the memset, and the tone curve is not written.
void KVRRawSettings::WriteBlob(uint8_t out[kKVRSettingsBlobBytes]) const {
  std::memset(out, 0, kKVRSettingsBlobBytes);
  PutF64(out + 0, exposure);
  out[8] = rgbWhitePoint;
  PutU32(out + 12, red);
  PutU32(out + 16, green);
  PutU32(out + 20, blue);
  PutU32(out + 24, namedWhitePoint);
  PutU32(out + 28, kelvin);
  PutF64(out + 32, tint);
  PutF64(out + 40, rotation);
  PutF64(out + 48, gamma);
  PutF64(out + 56, contrast);
  PutF64(out + 64, saturation);
  PutF64(out + 72, sharpness);
  PutF64(out + 80, noiseReduction);
  PutU32(out + 88, destinationColorSpace);
}

// Needs at least 92 readable bytes at b. Fields are judged one by one, so a damaged value costs
// only itself; the curve is left as it was.
void KVRRawSettings::ReadBlob(const uint8_t* b, const KVRRawSettings& asShot) {
  const double ev = GetF64(b + 0);
  exposure = KVRValidExposure(ev) ? ev : asShot.exposure;
  rgbWhitePoint = b[8] <= 1 ? b[8] : asShot.rgbWhitePoint;
  const UINT r = GetU32(b + 12), g = GetU32(b + 16), bl = GetU32(b + 20);
  // The three channels stand or fall together: one below the minimum brings back all three as-shot
  // values, as a mix would be a colour that neither record holds.
  const bool rgb = KVRValidWhitePointRGB(r, g, bl);
  red = rgb ? r : asShot.red;
  green = rgb ? g : asShot.green;
  blue = rgb ? bl : asShot.blue;
  const UINT wp = GetU32(b + 24);
  namedWhitePoint = KVRValidNamedWhitePoint(wp) ? wp : asShot.namedWhitePoint;
  const UINT k = GetU32(b + 28);
  kelvin = KVRValidKelvin(k) ? k : asShot.kelvin;
  tint = InRange(GetF64(b + 32), kKVRTintRange, asShot.tint);
  const double angle = GetF64(b + 40);
  rotation = KVRValidRotation(angle) ? angle : asShot.rotation;
  gamma = InRange(GetF64(b + 48), kKVRGammaRange, asShot.gamma);
  contrast = InRange(GetF64(b + 56), kKVRLevelRange, asShot.contrast);
  saturation = InRange(GetF64(b + 64), kKVRLevelRange, asShot.saturation);
  sharpness = InRange(GetF64(b + 72), kKVRLevelRange, asShot.sharpness);
  noiseReduction = InRange(GetF64(b + 80), kKVRNoiseReductionRange, asShot.noiseReduction);
  const UINT space = GetU32(b + 88);
  destinationColorSpace = KVRValidColorSpace(space) ? space : asShot.destinationColorSpace;
}

// --- Property bag ------------------------------------------------------------------

namespace {

// A bag with one property, whose value is a pointer to a whole settings record rather than
// separate named values.
class CRawPropertyBag final : public RavComObjectBase<IPropertyBag2> {
 public:
  CRawPropertyBag() { KVRModuleLock(); }
  ~CRawPropertyBag() override { KVRModuleUnlock(); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IPropertyBag2};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog*, VARIANT* values, HRESULT* errors) override {
    if (count > 1) return WINCODEC_ERR_VALUEOUTOFRANGE;
    if (properties == nullptr || values == nullptr || errors == nullptr) return E_INVALIDARG;
    errors[0] = S_OK;
    if (properties[0].pstrName == nullptr) {
      errors[0] = E_INVALIDARG;
      return E_INVALIDARG;
    }
    PropVariantInit(&values[0]);
    values[0].vt = VT_PTR;
    // The caller gets the address of the bag's own record, not a copy: it must not free it, may
    // use it only while the bag lives, and sees later writes through it.
    values[0].byref = &m_record;
    return S_OK;
  }
  HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) override {
    if (count > 1) return WINCODEC_ERR_VALUEOUTOFRANGE;
    if (properties == nullptr || values == nullptr || properties[0].pstrName == nullptr) return E_INVALIDARG;
    if (values[0].vt != VT_PTR) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
    if (values[0].byref == nullptr) return E_INVALIDARG;
    // Copies the settings, so the caller keeps its record and may free it afterwards. The pointer
    // is taken to be a KVRRawSettings; the variant type says no more than that it is a pointer.
    m_record.CopyFrom(*static_cast<const KVRRawSettings*>(values[0].byref));
    return S_OK;
  }
  HRESULT CountProperties(ULONG* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* actual) override {
    if (properties == nullptr || actual == nullptr) return E_INVALIDARG;
    if (count > 1 || first != 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
    const size_t bytes = sizeof(kKVRRawDevelopParameters);
    auto* name = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    // The allocation comes before the caller's structure is touched, so a failure leaves it
    // unchanged. On success the name belongs to the caller, who frees it with CoTaskMemFree.
    if (name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(name, kKVRRawDevelopParameters, bytes);
    std::memset(&properties[0], 0, sizeof(PROPBAG2));
    properties[0].dwType = PROPBAG2_TYPE_DATA;
    properties[0].vt = VT_PTR;
    properties[0].cfType = 128;
    properties[0].dwHint = 0;
    properties[0].pstrName = name;
    *actual = 1;
    return S_OK;
  }
  HRESULT LoadObject(LPCOLESTR, DWORD, IUnknown*, IErrorLog*) override { return E_NOTIMPL; }

 private:
  KVRRawSettings m_record;
};

}  // namespace

// The new bag holds the constructor's default settings until a Write replaces them; on
// E_OUTOFMEMORY the caller's pointer is null.
HRESULT KVRCreateRawPropertyBag(IPropertyBag2** bag) {
  if (bag == nullptr) return E_INVALIDARG;
  *bag = new (std::nothrow) CRawPropertyBag();
  return *bag ? S_OK : E_OUTOFMEMORY;
}
