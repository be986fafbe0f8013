#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "frontend_test_support.h"

namespace {

class PropertyBag : public CodecFrontEnd {};
class Settings : public CodecFrontEnd {};

class Counter final : public RavComObjectBase<IWICDevelopRawNotificationCallback> {
 public:
  HRESULT QueryInterface(REFIID iid, void** o) override {
    static const IID* const kAnswered[] = {&IID_IWICDevelopRawNotificationCallback};
    return RavComQueryInterface(this, iid, o, kAnswered, 1);
  }
  HRESULT Notify(UINT mask) override {
    masks.push_back(mask);
    return S_OK;
  }
  std::vector<UINT> masks;
};

std::vector<uint8_t> Blob(double ev, UINT named, UINT kelvin, double rotation) {
  KVRRawSettings s;
  s.exposure = ev;
  s.namedWhitePoint = named;
  s.kelvin = kelvin;
  s.rotation = rotation;
  std::vector<uint8_t> blob(96);
  s.WriteBlob(blob.data());
  return blob;
}

TEST_F(Settings, DefaultsSettersAndTheirChecks) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  IWICDevelopRaw* raw = file.raw.p;
  WICNamedWhitePoint wp;
  UINT kelvin = 0;
  double v = 0;
  ASSERT_EQ(raw->GetNamedWhitePoint(&wp), S_OK);
  EXPECT_EQ(wp, WICWhitePointDefault);
  ASSERT_EQ(raw->GetWhitePointKelvin(&kelvin), S_OK);
  EXPECT_EQ(kelvin, 6500u);
  ASSERT_EQ(raw->GetNoiseReduction(&v), S_OK);
  EXPECT_EQ(v, -1.0);
  ASSERT_EQ(raw->GetGamma(&v), S_OK);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(raw->GetGamma(nullptr), E_INVALIDARG);

  auto* counter = new Counter();
  ASSERT_EQ(raw->SetNotificationCallback(counter), S_OK);
  // Outside the range refused, the white point left as it was.
  EXPECT_EQ(raw->SetWhitePointKelvin(1000), E_INVALIDARG);
  EXPECT_EQ(raw->SetWhitePointKelvin(20000), E_INVALIDARG);
  raw->GetWhitePointKelvin(&kelvin);
  EXPECT_EQ(kelvin, 6500u);
  raw->GetNamedWhitePoint(&wp);
  EXPECT_EQ(wp, WICWhitePointDefault);
  ASSERT_EQ(raw->SetWhitePointKelvin(2500), S_OK);
  raw->GetNamedWhitePoint(&wp);
  EXPECT_EQ(wp, WICWhitePointCustom);
  counter->masks.clear();
  ASSERT_EQ(raw->SetNamedWhitePoint(WICWhitePointFluorescent), S_OK);
  raw->GetWhitePointKelvin(&kelvin);
  raw->GetTint(&v);
  EXPECT_EQ(kelvin, 5000u);
  EXPECT_EQ(v, -0.3);
  EXPECT_EQ(counter->masks, (std::vector<UINT>{0x4, 0x100}));
  for (WICNamedWhitePoint refused : {WICWhitePointUnderwater, WICWhitePointAutoWhiteBalance})
    EXPECT_EQ(raw->SetNamedWhitePoint(refused), WINCODEC_ERR_VALUEOUTOFRANGE);
  raw->SetNotificationCallback(nullptr);
  counter->Release();

  // Rotation within a degree of a quarter turn, either side; never NaN or
  // infinite.
  const std::pair<double, HRESULT> rotations[] = {
      {90.5, S_OK}, {180, S_OK}, {-90, S_OK}, {89.5, S_OK}, {88.5, E_INVALIDARG}, {45, E_INVALIDARG},
      {std::numeric_limits<double>::quiet_NaN(), E_INVALIDARG}, {INFINITY, E_INVALIDARG}};
  for (const auto& [angle, hr] : rotations) EXPECT_EQ(raw->SetRotation(angle), hr) << angle;
  // Each angle's row is its nearest quarter turn's: -90 is row 3, 89.5 and
  // 90.5 row 1, -135 and below still have rows, and so have angles a turn
  // away.
  const std::pair<double, int> rows[] = {{-90, 3}, {89.5, 1}, {90.5, 1},  {-180, 2}, {-270, 1},
                                         {-89, 3}, {-0.5, 0}, {359.5, 0}, {450, 1}};
  for (const auto& [angle, row] : rows) EXPECT_EQ(KVRRotationIndex(angle), row) << angle;

  // Tone curves: the size protocol, at most 4096 points.
  UINT actual = 0;
  EXPECT_EQ(raw->GetToneCurve(0, nullptr, &actual), S_OK);
  EXPECT_EQ(actual, kKVRToneCurveBytes);
  std::vector<uint8_t> block(kKVRToneCurveBytes);
  auto* curve = reinterpret_cast<WICRawToneCurve*>(block.data());
  EXPECT_EQ(raw->GetToneCurve(kKVRToneCurveBytes - 1, curve, &actual), E_INVALIDARG);
  ASSERT_EQ(raw->GetToneCurve(kKVRToneCurveBytes, curve, &actual), S_OK);
  EXPECT_EQ(curve->cPoints, 4096u);
  curve->cPoints = 4097;
  EXPECT_EQ(raw->SetToneCurve(kKVRToneCurveBytes, curve), E_INVALIDARG);

  WICRawCapabilitiesInfo info{};
  EXPECT_EQ(raw->QueryRawCapabilitiesInfo(&info), E_INVALIDARG);
  info.cbSize = sizeof info;
  ASSERT_EQ(raw->QueryRawCapabilitiesInfo(&info), S_OK);
  EXPECT_EQ(info.NamedWhitePointSupportMask, 0x17Fu);
  EXPECT_EQ(info.RotationSupport, static_cast<DWORD>(WICRawRotationCapabilityNinetyDegreesSupported));
}

TEST_F(Settings, SavedBlobLoadsAsTheUserSetAndHostileFieldsTakeAsShot) {
  KvrBuilderOptions o;
  o.settingsBlob = Blob(1.0, 256, 5000, 90.0);
  OpenFile file(KvrBuilder(o).Build());
  ASSERT_EQ(file.initialize, S_OK);
  double ev = 0, rotation = 0;
  UINT kelvin = 0;
  // The file's record is the current one after opening, and again after
  // another set was loaded.
  ASSERT_EQ(file.raw->LoadParameterSet(WICAsShotParameterSet), S_OK);
  file.raw->GetExposureCompensation(&ev);
  EXPECT_EQ(ev, 0.0);
  ASSERT_EQ(file.raw->LoadParameterSet(WICUserAdjustedParameterSet), S_OK);
  file.raw->GetExposureCompensation(&ev);
  file.raw->GetWhitePointKelvin(&kelvin);
  file.raw->GetRotation(&rotation);
  EXPECT_EQ(ev, 1.0);
  EXPECT_EQ(kelvin, 5000u);
  EXPECT_EQ(rotation, 90.0);
  UINT w = 0, h = 0;
  file.frame->GetSize(&w, &h);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(file.raw->LoadParameterSet(static_cast<WICRawParameterSet>(4)), E_INVALIDARG);
  // A record from the file has no curve: curve setters refuse.
  std::vector<uint8_t> block(kKVRToneCurveBytes);
  UINT actual = 0;
  EXPECT_EQ(file.raw->GetToneCurve(kKVRToneCurveBytes, reinterpret_cast<WICRawToneCurve*>(block.data()), &actual),
            E_INVALIDARG);

  // Hostile fields, one at a time: the as-shot value.
  KVRRawSettings asShot;
  asShot.rotation = 0.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<uint8_t> hostile = Blob(nan, 77, 1, 45.0);
  hostile[8] = 9;                                   // RGB flag neither 0 nor 1
  const uint32_t space = 5;
  std::memcpy(&hostile[88], &space, 4);             // colour space neither 1 nor 0xFFFF
  std::memcpy(&hostile[48], &nan, 8);               // gamma NaN
  const double beyond = 1.5;
  std::memcpy(&hostile[56], &beyond, 8);            // contrast beyond its range
  const uint32_t zero = 0, red = 77;
  std::memcpy(&hostile[12], &red, 4);
  std::memcpy(&hostile[16], &zero, 4);              // an RGB white point without a ratio
  KVRRawSettings read;
  read.ReadBlob(hostile.data(), asShot);
  EXPECT_EQ(read.exposure, 0.0);
  EXPECT_EQ(read.namedWhitePoint, 1u);
  EXPECT_EQ(read.kelvin, 6500u);
  EXPECT_EQ(read.rotation, 0.0);
  EXPECT_EQ(read.rgbWhitePoint, 0);
  EXPECT_EQ(read.destinationColorSpace, 1u);
  EXPECT_EQ(read.gamma, 1.0);
  EXPECT_EQ(read.contrast, 0.0);
  EXPECT_EQ(read.red, 4095u);
  EXPECT_EQ(read.green, 4095u);
  EXPECT_TRUE(read.HasToneCurve());  // the curve is left as it was

  // Written bytes 92..95 are zero, whatever the record holds.
  std::vector<uint8_t> out(96, 0xEE);
  read.WriteBlob(out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 92, out.end()), std::vector<uint8_t>(4, 0));
}

TEST_F(Settings, CurvesCompareByPresenceCountAndPoints) {
  KVRRawSettings a, b;
  EXPECT_TRUE(KVRSameToneCurve(a.curve, b.curve));
  b.curve->cPoints = 4095;
  EXPECT_FALSE(KVRSameToneCurve(a.curve, b.curve));
  b.curve->cPoints = 4096;
  b.curve->aPoints[4095].Output = 0.5;
  EXPECT_FALSE(KVRSameToneCurve(a.curve, b.curve));
  KVRRawSettings none;
  none.FreeToneCurve();
  EXPECT_FALSE(KVRSameToneCurve(a.curve, none.curve));
  // CopyFrom copies any count into an existing block; no source curve, none.
  b.curve->cPoints = 3;
  a.CopyFrom(b);
  EXPECT_TRUE(KVRSameToneCurve(a.curve, b.curve));
  a.CopyFrom(none);
  EXPECT_FALSE(a.HasToneCurve());
  b.CopyFrom(a);
  EXPECT_FALSE(b.HasToneCurve());
  // Interpolation between points; x unchanged outside.
  KVRRawSettings c;
  c.curve->cPoints = 2;
  c.curve->aPoints[0] = {0.0, 0.0};
  c.curve->aPoints[1] = {1.0, 0.5};
  EXPECT_DOUBLE_EQ(KVREvaluateToneCurve(0.5, c.curve), 0.25);
  EXPECT_EQ(KVREvaluateToneCurve(-0.5, c.curve), -0.5);
  EXPECT_EQ(KVREvaluateToneCurve(0.5, nullptr), 0.5);
}

// The bisection of rising curves gives the point-by-point lookup's value,
// bit for bit, at and between the points, beyond them and on flat and
// repeated runs; curves that fall anywhere, or hold a NaN input, are not
// rising.
TEST_F(Settings, RisingCurvesLookUpAsThePointByPointWalk) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<WICRawToneCurvePoint>> rising = {
      {},
      {{0.0, 0.3}},
      {{0.0, 0.0}, {1.0, 0.5}},
      {{0.2, 0.1}, {0.2, 0.9}, {0.2, 0.4}, {0.7, 0.7}},      // repeated inputs: the first pair that holds x
      {{0.0, 0.0}, {0.25, nan}, {0.5, 1.0}, {0.5, 0.0}, {3.0, 1.0}},  // NaN outputs and a step
      {{0.1, 1.0}, {0.3, 0.0}, {0.3, 0.5}, {0.9, 0.2}},       // x below the first input: unchanged
  };
  KVRRawSettings identity;
  ASSERT_TRUE(KVRToneCurveRises(identity.curve));
  std::vector<const KVRToneCurveBlock*> curves = {identity.curve};
  std::vector<std::unique_ptr<KVRRawSettings>> held;
  for (const auto& points : rising) {
    held.push_back(std::make_unique<KVRRawSettings>());
    KVRToneCurveBlock* c = held.back()->curve;
    c->cPoints = static_cast<UINT>(points.size());
    std::copy(points.begin(), points.end(), c->aPoints);
    EXPECT_TRUE(KVRToneCurveRises(c)) << points.size();
    curves.push_back(c);
  }
  for (const KVRToneCurveBlock* c : curves) {
    for (int i = -8; i <= 4200; ++i) {
      for (const double x : {i / 4095.0, i / 7.0, std::nextafter(i / 10.0, 2.0)}) {
        const double walk = KVREvaluateToneCurve(x, c), bisect = KVREvaluateRisingToneCurve(x, c);
        ASSERT_EQ(std::memcmp(&walk, &bisect, sizeof walk), 0) << c->cPoints << " points at " << x;
      }
    }
  }
  KVRRawSettings falling;
  falling.curve->aPoints[100].Input = 0.001;
  EXPECT_FALSE(KVRToneCurveRises(falling.curve));
  falling.curve->aPoints[100].Input = nan;
  EXPECT_FALSE(KVRToneCurveRises(falling.curve));
  EXPECT_FALSE(KVRToneCurveRises(nullptr));
}

// The ends of each setting's range program the ends of the development's
// levels: nothing taken lies beyond them.
TEST_F(Settings, RangeEndsProgramTheLevelsEnds) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  IWICDevelopRaw* raw = file.raw.p;
  const struct {
    double level, noise, ev, gamma;
    UINT red, blue;
    int32_t steps, noiseLevel;
  } ends[] = {{-1.0, -1.0, -10.0, 0.2, 1, 1, -3, 0}, {1.0, 0.0, 10.0, 5.0, 0xFFFFFFFFu, 7, 3, 200}};
  for (const auto& e : ends) {
    ASSERT_EQ(raw->SetContrast(e.level), S_OK);
    ASSERT_EQ(raw->SetSaturation(e.level), S_OK);
    ASSERT_EQ(raw->SetSharpness(e.level), S_OK);
    ASSERT_EQ(raw->SetNoiseReduction(e.noise), S_OK);
    ASSERT_EQ(raw->SetExposureCompensation(e.ev), S_OK);
    ASSERT_EQ(raw->SetGamma(e.gamma), S_OK);
    ASSERT_EQ(raw->SetWhitePointRGB(e.red, 4095, e.blue), S_OK);
    file.Copy();
    const KVRDevelopParameter& p = file.Frame()->DevelopParameter();
    EXPECT_EQ(p.contrastLevel, e.steps);
    EXPECT_EQ(p.saturationLevel, e.steps);
    EXPECT_EQ(p.sharpnessLevel, e.steps);
    EXPECT_EQ(p.noiseReductionLevel, e.noiseLevel);
    EXPECT_EQ(p.exposureCompensation, e.ev);
    EXPECT_EQ(p.redRatio, e.red / 4095.0);
    EXPECT_EQ(p.blueRatio, e.blue / 4095.0);
    ASSERT_EQ(p.GetCurveLength(), 4096);
    ASSERT_NE(p.GetToneCurve(0), nullptr);
    const double level = std::floor(std::pow(2048.0 / 4095.0, 1 / e.gamma) * 4095.0 + 0.5);
    EXPECT_EQ(p.GetToneCurve(0)[2048], static_cast<uint16_t>(level)) << e.gamma;
  }
}

// The flash white point develops with the temperature it sets (it has no
// preset of its own); the other names with theirs.
TEST_F(Settings, FlashDevelopsWithItsTemperature) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  ASSERT_EQ(file.raw->SetNamedWhitePoint(WICWhitePointFlash), S_OK);
  file.Copy();
  const int32_t flashMode = file.Frame()->DevelopParameter().whiteBalanceMode;
  EXPECT_EQ(file.Frame()->DevelopParameter().colorTemperature, 8000.0);
  ASSERT_EQ(file.raw->SetWhitePointKelvin(8000), S_OK);
  file.Copy();
  EXPECT_EQ(file.Frame()->DevelopParameter().whiteBalanceMode, flashMode);
  ASSERT_EQ(file.raw->SetNamedWhitePoint(WICWhitePointDaylight), S_OK);
  file.Copy();
  EXPECT_NE(file.Frame()->DevelopParameter().whiteBalanceMode, flashMode);
}

TEST_F(PropertyBag, HandsOutTheCurrentRecord) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  file.raw->SetExposureCompensation(0.75);
  IPropertyBag2* bag = reinterpret_cast<IPropertyBag2*>(1);
  EXPECT_EQ(file.raw->GetCurrentParameterSet(&bag), E_INVALIDARG);  // out value not null
  bag = nullptr;
  ASSERT_EQ(file.raw->GetCurrentParameterSet(&bag), S_OK);
  ULONG count = 0;
  ASSERT_EQ(bag->CountProperties(&count), S_OK);
  EXPECT_EQ(count, 1u);
  PROPBAG2 info{};
  ULONG actual = 0;
  EXPECT_EQ(bag->GetPropertyInfo(1, 1, &info, &actual), WINCODEC_ERR_VALUEOUTOFRANGE);
  ASSERT_EQ(bag->GetPropertyInfo(0, 1, &info, &actual), S_OK);
  EXPECT_STREQ(info.pstrName, L"Raw Develop Parameters");
  EXPECT_EQ(info.vt, VT_PTR);
  EXPECT_EQ(info.cfType, 128);
  VARIANT value;
  HRESULT error = E_FAIL;
  ASSERT_EQ(bag->Read(1, &info, nullptr, &value, &error), S_OK);
  EXPECT_EQ(error, S_OK);
  ASSERT_EQ(value.vt, VT_PTR);
  EXPECT_EQ(static_cast<const KVRRawSettings*>(value.byref)->exposure, 0.75);
  // The bag does not follow later changes of the frame.
  file.raw->SetExposureCompensation(2.0);
  EXPECT_EQ(static_cast<const KVRRawSettings*>(value.byref)->exposure, 0.75);
  PROPBAG2 unnamed{};
  EXPECT_EQ(bag->Read(1, &unnamed, nullptr, &value, &error), E_INVALIDARG);
  EXPECT_EQ(error, E_INVALIDARG);
  VARIANT wrong;
  PropVariantInit(&wrong);
  wrong.vt = VT_UI4;
  EXPECT_EQ(bag->Write(1, &info, &wrong), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
  EXPECT_EQ(bag->Write(2, &info, &wrong), WINCODEC_ERR_VALUEOUTOFRANGE);
  EXPECT_EQ(bag->LoadObject(nullptr, 0, nullptr, nullptr), E_NOTIMPL);
  CoTaskMemFree(info.pstrName);
  bag->Release();
}

}  // namespace
