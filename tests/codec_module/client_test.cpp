// The codec as an imaging client drives it: the library loaded and
// registered as a host loads it, the decoder made through the registry, and
// every call through the interfaces only.  What a client may rely on: a
// frame shared between threads, a closest-size query that only answers,
// the source transform's reduced and turned copies, a capability record that
// says what the frame takes, the contract's codes for a missing thumbnail
// and a cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "codec/KVRSettingRanges.h"
#include "platform/rav_comactivation.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"
#include "wic/RavWicFactory.h"
#include "wic/RavWicInterfaces.h"

namespace {

// The decoder class of the library (its registration names it).
const CLSID kDecoderClass = {0x8C5F3A21, 0x6E4D, 0x4B7A, {0x9F, 0x21, 0x3D, 0x5C, 0x7E, 0x0A, 0x9B, 0x14}};
constexpr HRESULT kCancelled = rav_hr(0x800704C7u);

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The library loaded, registered and attached once for a suite, in a
// temporary folder of its own; detached by the last uninitialise.
class CodecClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new RavTestTempDir();
    const char* tmp = std::getenv("TMPDIR");
    s_tmp = tmp ? tmp : "";
    setenv("KVR_REGISTRY_FILE", s_dir->file("registry.reg").c_str(), 1);
    setenv("TMPDIR", s_dir->path().c_str(), 1);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    HRESULT hr = S_OK;
    HMODULE module = RavComLoadModule(RAV_TEST_CODEC_MODULE, &hr);
    ASSERT_NE(module, nullptr) << std::hex << hr;
    s_canUnloadNow = reinterpret_cast<RavDllCanUnloadNowProc>(GetProcAddress(module, "DllCanUnloadNow"));
    auto registerServer = reinterpret_cast<RavDllRegisterProc>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    RavWicRegisterImagingFactory();
  }
  static void TearDownTestSuite() {
    CoUninitialize();
    unsetenv("KVR_REGISTRY_FILE");
    if (s_tmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", s_tmp.c_str(), 1);
    delete s_dir;
    s_dir = nullptr;
  }

  // S_OK once no object of the library lives.
  static HRESULT CanUnloadNow() { return s_canUnloadNow ? s_canUnloadNow() : E_FAIL; }

 private:
  static inline RavDllCanUnloadNowProc s_canUnloadNow = nullptr;
  static inline RavTestTempDir* s_dir = nullptr;
  static inline std::string s_tmp;
};

// A client's open file: the decoder from the registry, initialised over a
// stream named "x.kvr", its frame and the frame's other interfaces.
struct Client {
  IStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICDevelopRaw* raw = nullptr;
  IWICBitmapSourceTransform* transform = nullptr;
  HRESULT initialize = E_FAIL;
  UINT width = 0, height = 0;

  explicit Client(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(RavPlatformCreateNamedMemoryStream(bytes.data(), bytes.size(), L"x.kvr", &stream), S_OK);
    EXPECT_EQ(CoCreateInstance(kDecoderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                               reinterpret_cast<void**>(&decoder)),
              S_OK);
    if (decoder == nullptr || stream == nullptr) return;
    DWORD capability = 0;
    initialize = decoder->QueryCapability(stream, &capability);
    if (SUCCEEDED(initialize)) initialize = decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(initialize)) initialize = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(initialize)) initialize = frame->QueryInterface(IID_IWICDevelopRaw, reinterpret_cast<void**>(&raw));
    if (SUCCEEDED(initialize))
      initialize = frame->QueryInterface(IID_IWICBitmapSourceTransform, reinterpret_cast<void**>(&transform));
    if (SUCCEEDED(initialize)) initialize = frame->GetSize(&width, &height);
  }
  ~Client() {
    SafeRelease(transform);
    SafeRelease(raw);
    SafeRelease(frame);
    SafeRelease(decoder);
    SafeRelease(stream);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The whole frame as 16-bit words (red, green, blue).
  std::vector<uint16_t> Copy(HRESULT* status = nullptr) const {
    std::vector<uint16_t> pixels(size_t{width} * height * 3);
    const HRESULT hr =
        frame->CopyPixels(nullptr, width * 6, width * height * 6, reinterpret_cast<BYTE*>(pixels.data()));
    if (status)
      *status = hr;
    else
      EXPECT_EQ(hr, S_OK);
    return pixels;
  }
  // The source transform's copy of the picture at w x h, turned.
  std::vector<uint16_t> TransformCopy(UINT w, UINT h, WICBitmapTransformOptions turn, HRESULT* status,
                                      const WICRect* rect = nullptr) const {
    const bool swap = turn == WICBitmapTransformRotate90 || turn == WICBitmapTransformRotate270;
    const UINT ow = rect ? static_cast<UINT>(rect->Width) : swap ? h : w;
    const UINT oh = rect ? static_cast<UINT>(rect->Height) : swap ? w : h;
    std::vector<uint16_t> pixels(size_t{ow} * oh * 3);
    WICPixelFormatGUID format = GUID_WICPixelFormat48bppRGB;
    *status =
        transform->CopyPixels(rect, w, h, &format, turn, ow * 6, ow * oh * 6, reinterpret_cast<BYTE*>(pixels.data()));
    return pixels;
  }
};

// A ramp in both directions, so that a turned or shifted picture shows (its
// samples within the 12 bits the file declares).
std::vector<uint8_t> SceneFile(int width, int height, uint16_t orientation = 1) {
  KvrBuilderOptions o;
  o.width = width;
  o.height = height;
  o.orientation = orientation;
  o.sample = [](int x, int y) { return static_cast<uint16_t>(std::min(300 + 40 * x + 23 * y + (x * y) % 97, 4095)); };
  return KvrBuilder(o).Build();
}

double Mean(const std::vector<uint16_t>& v) {
  double sum = 0;
  for (uint16_t x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// --- One frame, several threads ------------------------------------------------------

// Two threads copy one frame while a setting changes between rounds, and a
// third changes settings meanwhile: every call answers S_OK and every copy
// is the whole picture of one of the settings, never a mixture.
TEST_F(CodecClient, ThreadsSharingAFrameGetWholePictures) {
  Client c(SceneFile(96, 64));
  ASSERT_EQ(c.initialize, S_OK);
  std::vector<uint16_t> expected[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(c.raw->SetExposureCompensation(k), S_OK);
    expected[k] = c.Copy();
  }
  ASSERT_NE(expected[0], expected[1]);

  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::atomic<int> round{0};
  std::atomic<int> arrived{0};
  // All threads meet before each round starts.
  auto meet = [&](int r) {
    arrived.fetch_add(1);
    while (arrived.load() < 2 * (r + 1)) std::this_thread::yield();
  };
  auto copier = [&](int id) {
    for (int r = 0; r < kRounds; ++r) {
      meet(r);
      if (id == 0 && FAILED(c.raw->SetExposureCompensation(r % 2))) failures.fetch_add(1);
      HRESULT hr = S_OK;
      const std::vector<uint16_t> got = c.Copy(&hr);
      if (hr != S_OK || (got != expected[0] && got != expected[1])) failures.fetch_add(1);
      if (id == 0) round.store(r + 1);
    }
  };
  std::thread first(copier, 0), second(copier, 1);
  // The setters race the copies: values the frame takes and gives back.
  std::thread setter([&] {
    for (int i = 0; round.load() < kRounds; ++i) {
      double v = 0;
      if (FAILED(c.raw->SetContrast(0.0)) || FAILED(c.raw->GetContrast(&v)) || v != 0.0) failures.fetch_add(1);
      if (FAILED(c.raw->SetRotation(0.0)) || FAILED(c.raw->SetNamedWhitePoint(WICWhitePointDefault)))
        failures.fetch_add(1);
      std::this_thread::yield();
    }
  });
  first.join();
  second.join();
  setter.join();
  EXPECT_EQ(failures.load(), 0);
}

// --- Sizes and the source transform --------------------------------------------------

// GetClosestSize only answers; the frame's own copies stay at its size and
// the source transform copies at a size the query gave, turned as asked.
TEST_F(CodecClient, ClosestSizeOnlyAnswersAndTheTransformCopies) {
  Client c(SceneFile(64, 48));
  ASSERT_EQ(c.initialize, S_OK);
  ASSERT_EQ(c.width, 64u);
  ASSERT_EQ(c.height, 48u);
  const std::vector<uint16_t> full = c.Copy();

  UINT w = 31, h = 23;
  ASSERT_EQ(c.transform->GetClosestSize(&w, &h), S_OK);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 24u);
  UINT sw = 0, sh = 0;
  ASSERT_EQ(c.frame->GetSize(&sw, &sh), S_OK);
  EXPECT_EQ(sw, 64u);
  EXPECT_EQ(sh, 48u);
  EXPECT_EQ(c.Copy(), full);

  // The reduced picture at each size the query gives: the scene's mean.
  for (const UINT d : {2u, 4u, 8u}) {
    w = 64 / d;
    h = 48 / d;
    ASSERT_EQ(c.transform->GetClosestSize(&w, &h), S_OK);
    ASSERT_EQ(w, 64 / d);
    ASSERT_EQ(h, 48 / d);
    HRESULT hr = E_FAIL;
    const std::vector<uint16_t> reduced = c.TransformCopy(w, h, WICBitmapTransformRotate0, &hr);
    ASSERT_EQ(hr, S_OK) << d;
    EXPECT_NEAR(Mean(reduced), Mean(full), Mean(full) / 10) << d;
  }
  EXPECT_EQ(c.Copy(), full);
  // Sizes the query never gives are refused.
  for (const auto& [bw, bh] : {std::pair<UINT, UINT>{33, 24}, {32, 23}, {0, 0}, {128, 96}, {64, 24}}) {
    HRESULT hr = S_OK;
    c.TransformCopy(bw, bh, WICBitmapTransformRotate0, &hr);
    EXPECT_EQ(hr, E_INVALIDARG) << bw << " x " << bh;
  }

  // Quarter turns at full size, whole and of a square crop: output (x, y)
  // of a clockwise quarter turn is picture (y, H - 1 - x).
  auto at = [&](const std::vector<uint16_t>& p, UINT pw, UINT x, UINT y) {
    return std::vector<uint16_t>(p.begin() + (size_t{y} * pw + x) * 3, p.begin() + (size_t{y} * pw + x) * 3 + 3);
  };
  const struct {
    WICBitmapTransformOptions turn;
    int quarter;
  } turns[] = {{WICBitmapTransformRotate0, 0},
               {WICBitmapTransformRotate90, 1},
               {WICBitmapTransformRotate180, 2},
               {WICBitmapTransformRotate270, 3}};
  const WICRect square = {8, 4, 16, 16};
  for (const auto& t : turns) {
    BOOL supported = FALSE;
    ASSERT_EQ(c.transform->DoesSupportTransform(t.turn, &supported), S_OK);
    EXPECT_TRUE(supported) << t.quarter;
    for (const WICRect* rect : {static_cast<const WICRect*>(nullptr), &square}) {
      HRESULT hr = E_FAIL;
      const std::vector<uint16_t> turned = c.TransformCopy(64, 48, t.turn, &hr, rect);
      ASSERT_EQ(hr, S_OK) << t.quarter;
      const UINT ow = rect ? 16 : t.quarter % 2 ? 48 : 64, oh = rect ? 16 : t.quarter % 2 ? 64 : 48;
      const UINT ox = rect ? 8 : 0, oy = rect ? 4 : 0;
      int wrong = 0;
      for (UINT y = 0; y < oh; ++y)
        for (UINT x = 0; x < ow; ++x) {
          const UINT X = ox + x, Y = oy + y;
          UINT px = X, py = Y;
          if (t.quarter == 1) px = Y, py = 47 - X;
          if (t.quarter == 2) px = 63 - X, py = 47 - Y;
          if (t.quarter == 3) px = 63 - Y, py = X;
          wrong += at(turned, ow, x, y) != at(full, 64, px, py);
        }
      EXPECT_EQ(wrong, 0) << "quarter " << t.quarter << (rect ? " crop" : " whole");
    }
  }
  // Flips are not done: said so, and refused rather than copied unflipped.
  for (const WICBitmapTransformOptions flip : {WICBitmapTransformFlipHorizontal, WICBitmapTransformFlipVertical}) {
    BOOL supported = TRUE;
    ASSERT_EQ(c.transform->DoesSupportTransform(flip, &supported), S_OK);
    EXPECT_FALSE(supported);
    HRESULT hr = S_OK;
    c.TransformCopy(64, 48, flip, &hr);
    EXPECT_EQ(hr, WINCODEC_ERR_UNSUPPORTEDOPERATION);
  }
  // Another pixel format than the frame's is refused.
  std::vector<uint16_t> pixels(64 * 48 * 3);
  WICPixelFormatGUID other = GUID_WICPixelFormat24bppRGB;
  EXPECT_EQ(c.transform->CopyPixels(nullptr, 64, 48, &other, WICBitmapTransformRotate0, 64 * 6, 64 * 48 * 6,
                                    reinterpret_cast<BYTE*>(pixels.data())),
            WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
}

// The exact reduced sizes W / N x H / N are answered as they are, on a frame
// that N divides and on one it does not: a host asking for a file's exact
// eighth develops an eighth, not a quarter.  One more on either side asks
// for the next larger size; one less, for the same.
TEST_F(CodecClient, ClosestSizeAnswersTheExactReducedSizes) {
  for (const auto& [fw, fh] : {std::pair<UINT, UINT>{64, 48}, {70, 45}}) {
    Client c(SceneFile(static_cast<int>(fw), static_cast<int>(fh)));
    ASSERT_EQ(c.initialize, S_OK) << fw << " x " << fh;
    for (const UINT d : {2u, 4u, 8u}) {
      const struct {
        UINT w, h, reduction;
      } asks[] = {
          {fw / d, fh / d, d}, {fw / d - 1, fh / d - 1, d}, {fw / d + 1, fh / d, d / 2}, {fw / d, fh / d + 1, d / 2}};
      for (const auto& a : asks) {
        UINT w = a.w, h = a.h;
        ASSERT_EQ(c.transform->GetClosestSize(&w, &h), S_OK);
        EXPECT_EQ(w, fw / a.reduction) << fw << " x " << fh << " asked " << a.w << " x " << a.h;
        EXPECT_EQ(h, fh / a.reduction) << fw << " x " << fh << " asked " << a.w << " x " << a.h;
      }
      // The exact size copies.
      HRESULT hr = E_FAIL;
      c.TransformCopy(fw / d, fh / d, WICBitmapTransformRotate0, &hr);
      EXPECT_EQ(hr, S_OK) << fw << " x " << fh << " 1/" << d;
    }
  }
}

// --- The capability record ------------------------------------------------------------

class Notices final : public RavComObjectBase<IWICDevelopRawNotificationCallback> {
 public:
  HRESULT QueryInterface(REFIID iid, void** o) override {
    static const IID* const kAnswered[] = {&IID_IWICDevelopRawNotificationCallback};
    return RavComQueryInterface(this, iid, o, kAnswered, 1);
  }
  HRESULT Notify(UINT mask) override {
    masks |= mask;
    return S_OK;
  }
  UINT masks = 0;
};

// Every value the record advertises is taken, every value taken is
// advertised, and what is taken changes the pixels as it says.
TEST_F(CodecClient, CapabilityRecordSaysWhatTheFrameTakes) {
  Client c(SceneFile(64, 48));
  ASSERT_EQ(c.initialize, S_OK);
  WICRawCapabilitiesInfo info;
  std::memset(&info, 0xEE, sizeof info);
  info.cbSize = sizeof info;
  ASSERT_EQ(c.raw->QueryRawCapabilitiesInfo(&info), S_OK);
  EXPECT_EQ(info.RenderModeSupport, static_cast<DWORD>(WICRawCapabilityGetSupported));
  EXPECT_EQ(info.DestinationColorProfileSupport, static_cast<DWORD>(WICRawCapabilityNotSupported));

  // Named white points: each bit of the mask is taken, every other refused;
  // the initial one (as shot) can be set back.
  WICNamedWhitePoint initial = WICWhitePointCustom;
  ASSERT_EQ(c.raw->GetNamedWhitePoint(&initial), S_OK);
  EXPECT_EQ(c.raw->SetNamedWhitePoint(initial), S_OK);
  for (UINT bit = 1; bit <= 0x200; bit <<= 1) {
    const bool advertised = (info.NamedWhitePointSupportMask & bit) != 0;
    const HRESULT hr = c.raw->SetNamedWhitePoint(static_cast<WICNamedWhitePoint>(bit));
    EXPECT_EQ(SUCCEEDED(hr), advertised) << "white point " << bit;
    WICNamedWhitePoint now = WICWhitePointDefault;
    if (SUCCEEDED(hr)) {
      ASSERT_EQ(c.raw->GetNamedWhitePoint(&now), S_OK);
      EXPECT_EQ(static_cast<UINT>(now), bit);
    }
  }
  EXPECT_NE(info.NamedWhitePointSupportMask & WICWhitePointFlash, 0u);
  // As shot again develops what the first copy developed.
  ASSERT_EQ(c.raw->SetNamedWhitePoint(WICWhitePointDefault), S_OK);
  const std::vector<uint16_t> asShot = c.Copy();
  ASSERT_EQ(c.raw->SetNamedWhitePoint(WICWhitePointTungsten), S_OK);
  EXPECT_NE(c.Copy(), asShot);
  ASSERT_EQ(c.raw->SetNamedWhitePoint(WICWhitePointDefault), S_OK);
  EXPECT_EQ(c.Copy(), asShot);

  // Render modes: the frame renders in one mode, which it reports; it takes
  // that one and refuses the others.
  WICRawRenderMode mode = WICRawRenderModeDraft;
  ASSERT_EQ(c.raw->GetRenderMode(&mode), S_OK);
  EXPECT_EQ(mode, WICRawRenderModeNormal);
  EXPECT_EQ(c.raw->SetRenderMode(WICRawRenderModeNormal), S_OK);
  EXPECT_EQ(c.raw->SetRenderMode(WICRawRenderModeDraft), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  EXPECT_EQ(c.raw->SetRenderMode(WICRawRenderModeBestQuality), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  EXPECT_EQ(c.raw->SetRenderMode(static_cast<WICRawRenderMode>(99)), E_INVALIDARG);

  // A tone curve at its own size (3 points: 8 + 3 x 16 bytes) is taken and
  // darkens the picture; the curve reads back at its own size.
  std::vector<uint8_t> block(8 + 3 * sizeof(WICRawToneCurvePoint));
  auto* curve = reinterpret_cast<WICRawToneCurve*>(block.data());
  curve->cPoints = 3;
  curve->aPoints[0] = {0.0, 0.0};
  curve->aPoints[1] = {0.5, 0.2};
  curve->aPoints[2] = {1.0, 1.0};
  ASSERT_EQ(c.raw->SetToneCurve(static_cast<UINT>(block.size()), curve), S_OK);
  UINT actual = 0;
  ASSERT_EQ(c.raw->GetToneCurve(0, nullptr, &actual), S_OK);
  EXPECT_EQ(actual, block.size());
  std::vector<uint8_t> back(actual);
  ASSERT_EQ(c.raw->GetToneCurve(actual, reinterpret_cast<WICRawToneCurve*>(back.data()), &actual), S_OK);
  EXPECT_EQ(back, block);
  EXPECT_LT(Mean(c.Copy()), Mean(asShot));
  // A size too small for the points it claims is refused.
  EXPECT_EQ(c.raw->SetToneCurve(static_cast<UINT>(block.size() - 1), curve), E_INVALIDARG);
  EXPECT_EQ(c.raw->SetToneCurve(4, curve), E_INVALIDARG);

  // Every setter tells the client's callback what changed.
  auto* notices = new Notices();
  ASSERT_EQ(c.raw->SetNotificationCallback(notices), S_OK);
  ASSERT_EQ(c.raw->SetWhitePointRGB(4000, 4095, 3000), S_OK);
  EXPECT_EQ(notices->masks, WICRawChangeNotification_RGBWhitePoint);

  // The destination colour: the Exif colour spaces are taken and the chosen
  // one is the frame's first colour context; a profile is refused.
  IWICImagingFactory* factory = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  auto context = [&](UINT exif) {
    IWICColorContext* made = nullptr;
    EXPECT_EQ(factory->CreateColorContext(&made), S_OK);
    if (exif != 0) {
      EXPECT_EQ(made->InitializeFromExifColorSpace(exif), S_OK);
    } else {
      const std::vector<BYTE> profile(128, 1);
      EXPECT_EQ(made->InitializeFromMemory(profile.data(), static_cast<UINT>(profile.size())), S_OK);
    }
    return made;
  };
  auto firstContext = [&]() {
    IWICColorContext* fresh[2] = {nullptr, nullptr};
    EXPECT_EQ(factory->CreateColorContext(&fresh[0]), S_OK);
    EXPECT_EQ(factory->CreateColorContext(&fresh[1]), S_OK);
    UINT count = 0, space = 0;
    EXPECT_EQ(c.frame->GetColorContexts(2, fresh, &count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fresh[0]->GetExifColorSpace(&space), S_OK);
    fresh[0]->Release();
    fresh[1]->Release();
    return space;
  };
  EXPECT_EQ(firstContext(), 1u);
  notices->masks = 0;
  for (const UINT wide : {0xFFFFu, 2u}) {
    IWICColorContext* chosen = context(wide);
    EXPECT_EQ(c.raw->SetDestinationColorContext(chosen), S_OK) << wide;
    chosen->Release();
    EXPECT_EQ(firstContext(), 0xFFFFu) << wide;
  }
  EXPECT_EQ(notices->masks, WICRawChangeNotification_DestinationColorContext);
  IWICColorContext* profile = context(0);
  EXPECT_EQ(c.raw->SetDestinationColorContext(profile), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  profile->Release();
  IWICColorContext* srgb = context(1);
  EXPECT_EQ(c.raw->SetDestinationColorContext(srgb), S_OK);
  srgb->Release();
  EXPECT_EQ(firstContext(), 1u);
  factory->Release();
  c.raw->SetNotificationCallback(nullptr);
  notices->Release();
}

// The pixels of the whole frame, red, green, blue words.
std::vector<uint16_t> CopyAll(IWICBitmapFrameDecode* frame) {
  UINT w = 0, h = 0;
  EXPECT_EQ(frame->GetSize(&w, &h), S_OK);
  std::vector<uint16_t> pixels(size_t{w} * h * 3);
  EXPECT_EQ(frame->CopyPixels(nullptr, w * 6, w * h * 6, reinterpret_cast<BYTE*>(pixels.data())), S_OK);
  return pixels;
}

// The wide destination develops through the note's second matrix: on the
// sample (the identity into sRGB, linear sRGB to Adobe RGB into the wide
// space) each channel moves as its matrix values say.  Each colour takes a
// share of one other colour, or none: with the tone the same rising curve
// for every channel, the channel rises where that other colour is the
// brighter one, falls where it is the darker, and stays where the two are
// alike (the greys, and green, which takes only itself).  Two channels that
// start alike and take a share of the same colour move as far as their
// shares: the larger share, the further (red and blue of the green patch).
TEST_F(CodecClient, TheWideDestinationMovesEachChannelAsItsMatrixSays) {
  Client c(KvrSampleBuilder().Build());
  ASSERT_EQ(c.initialize, S_OK);
  const std::vector<uint16_t> srgb = CopyAll(c.frame);
  IWICImagingFactory* factory = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IWICColorContext* wide = nullptr;
  ASSERT_EQ(factory->CreateColorContext(&wide), S_OK);
  ASSERT_EQ(wide->InitializeFromExifColorSpace(2), S_OK);
  ASSERT_EQ(c.raw->SetDestinationColorContext(wide), S_OK);
  wide->Release();
  factory->Release();
  const std::vector<uint16_t> adobe = CopyAll(c.frame);
  ASSERT_EQ(adobe.size(), srgb.size());
  ASSERT_NE(adobe, srgb);

  // Each output colour's other colour (-1 for none) and its share, from the
  // matrix (the colour a row vector: output colour c of the values c, c + 3
  // and c + 6); each colour's values sum to one, so the share of the other
  // colour is the change's only term.
  int other[3], share[3];
  for (int out = 0; out < 3; ++out) {
    other[out] = -1;
    share[out] = 0;
    int sum = 0;
    for (int in = 0; in < 3; ++in) {
      const int16_t v = kKvrWideMatrix[in * 3 + out];
      sum += v;
      if (in != out && v != 0) {
        ASSERT_EQ(other[out], -1) << "colour " << out << " takes more than one other colour";
        ASSERT_GT(v, 0);
        other[out] = in;
        share[out] = v;
      }
    }
    ASSERT_EQ(sum, 8192) << out;
  }
  // The ramp's rows and the four patches below them, away from their edges
  // (where the stages after the colour step, the sharpening among them,
  // make colours of their own).
  constexpr int kMargin = 650;  // about 1 % of the range: alike within it
  int moved = 0, compared = 0;
  for (int y = 2; y < 46; ++y) {
    if (y >= kKvrSampleRampRows - 5 && y < kKvrSampleRampRows + 6) continue;
    for (int x = 2; x < 62; ++x) {
      if (y >= kKvrSampleRampRows && (x % 16 < 4 || x % 16 >= 12)) continue;
      const size_t at = (size_t{64} * static_cast<size_t>(y) + static_cast<size_t>(x)) * 3;
      const std::string where = std::to_string(x) + "," + std::to_string(y);
      int change[3], lead[3];
      for (int ch = 0; ch < 3; ++ch) {
        change[ch] = adobe[at + ch] - srgb[at + ch];
        lead[ch] = other[ch] < 0 ? 0 : srgb[at + other[ch]] - srgb[at + ch];
        if (lead[ch] > kMargin) {
          EXPECT_GT(change[ch], 0) << where << " colour " << ch;
          ++moved;
        } else if (lead[ch] < -kMargin) {
          EXPECT_LT(change[ch], 0) << where << " colour " << ch;
          ++moved;
        } else if (std::abs(lead[ch]) < kMargin / 4) {
          EXPECT_LE(std::abs(change[ch]), kMargin / 4) << where << " colour " << ch;
        }
      }
      if (other[0] >= 0 && other[0] == other[2] && share[0] != share[2] && std::abs(lead[0]) > kMargin &&
          std::abs(srgb[at] - srgb[at + 2]) < kMargin / 4) {
        EXPECT_EQ(std::abs(change[0]) > std::abs(change[2]), share[0] > share[2]) << where;
        ++compared;
      }
    }
  }
  // The patches' red and blue moved, and the green patch's by their shares.
  EXPECT_GT(moved, 4 * 8 * 12);
  EXPECT_GT(compared, 8 * 8);
}

// Every colour temperature and tint of the range develops a balance of its
// own: on the sample's grey ramp, red / green rises with the temperature
// and falls with the tint, blue / green falls with both, and no pair
// develops the picture of no balance at all (an RGB white point of
// 1, 1, 1).  The darkest columns of the ramp, which no gain of the
// calculator's clips.
TEST_F(CodecClient, EveryTemperatureAndTintDevelopsItsOwnBalance) {
  Client c(KvrSampleBuilder().Build());
  ASSERT_EQ(c.initialize, S_OK);
  struct Ratios {
    double red = 0, blue = 0;
  };
  auto ratios = [](const std::vector<uint16_t>& p) {
    double r = 0, g = 0, b = 0;
    for (size_t y = 2; y + 2 < static_cast<size_t>(kKvrSampleRampRows); ++y)
      for (size_t x = 2; x < 9; ++x) {
        const size_t at = (y * 64 + x) * 3;
        r += p[at];
        g += p[at + 1];
        b += p[at + 2];
      }
    return Ratios{r / g, b / g};
  };
  ASSERT_EQ(c.raw->SetWhitePointRGB(1, 1, 1), S_OK);
  const std::vector<uint16_t> unbalanced = CopyAll(c.frame);
  UINT low = 0, high = 0, step = 0;
  ASSERT_EQ(c.raw->GetKelvinRangeInfo(&low, &high, &step), S_OK);
  const UINT kelvins[] = {low, low + step, 3000, 4000, 5500, 7000, 8500, high};
  const double tints[] = {kKVRTintRange.low, -0.9, -0.5, -0.25, 0.0, 0.5, kKVRTintRange.high};
  constexpr size_t kK = sizeof kelvins / sizeof kelvins[0], kT = sizeof tints / sizeof tints[0];
  Ratios grid[kK][kT];
  for (size_t k = 0; k < kK; ++k) {
    for (size_t t = 0; t < kT; ++t) {
      ASSERT_EQ(c.raw->SetWhitePointKelvin(kelvins[k]), S_OK);
      ASSERT_EQ(c.raw->SetTint(tints[t]), S_OK);
      ASSERT_EQ(c.raw->SetNamedWhitePoint(WICWhitePointCustom), S_OK);  // not the RGB white point
      const std::vector<uint16_t> pixels = CopyAll(c.frame);
      EXPECT_NE(pixels, unbalanced) << kelvins[k] << " K, tint " << tints[t];
      grid[k][t] = ratios(pixels);
    }
  }
  // Monotonic, to within the half per cent that the stages after the
  // balance move one channel's ratio as another's gain changes.
  constexpr double kSlack = 1.005;
  for (size_t k = 0; k < kK; ++k)
    for (size_t t = 0; t < kT; ++t) {
      const std::string where = std::to_string(kelvins[k]) + " K, tint " + std::to_string(tints[t]);
      if (k > 0) {
        EXPECT_GE(grid[k][t].red * kSlack, grid[k - 1][t].red) << where;
        EXPECT_LE(grid[k][t].blue, grid[k - 1][t].blue * kSlack) << where;
      }
      if (t > 0) {
        EXPECT_LE(grid[k][t].red, grid[k][t - 1].red * kSlack) << where;
        EXPECT_LE(grid[k][t].blue, grid[k][t - 1].blue * kSlack) << where;
      }
    }
  // The ends of the range differ from the middle in the direction they name.
  EXPECT_GT(grid[kK - 1][4].red, grid[0][4].red * 1.5);
  EXPECT_GT(grid[0][4].blue, grid[kK - 1][4].blue * 1.5);
  EXPECT_GT(grid[4][0].red, grid[4][kT - 1].red * 1.5);
}

// One setter call of the table: the setting, the call, what the getters
// show of the setting, and whether the value lies in the setting's range.
struct SettingCall {
  std::string what;
  std::function<HRESULT(IWICDevelopRaw*)> set;
  std::function<std::vector<double>(IWICDevelopRaw*)> shown;
  std::vector<double> value;
  bool taken;
};

// Every setter with both ends of its range, values just beyond them, not a
// number and the infinities (each channel 0 for the RGB white point):
// what the frame takes develops, and what it refuses (E_INVALIDARG) leaves
// the setting as it was and tells the client's callback nothing.
TEST_F(CodecClient, EverySetterTakesWhatTheFrameDevelopsAndRefusesTheRest) {
  Client c(SceneFile(64, 48));
  ASSERT_EQ(c.initialize, S_OK);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<SettingCall> calls;
  using Setter = HRESULT (IWICDevelopRaw::*)(double);
  using Getter = HRESULT (IWICDevelopRaw::*)(double*);
  auto doubles = [&](const char* what, Setter set, Getter get, std::vector<double> taken, std::vector<double> refused) {
    auto shown = [get](IWICDevelopRaw* raw) {
      double v = 0;
      EXPECT_EQ((raw->*get)(&v), S_OK);
      return std::vector<double>{v};
    };
    for (const bool ok : {true, false})
      for (const double v : ok ? taken : refused)
        calls.push_back({what, [set, v](IWICDevelopRaw* raw) { return (raw->*set)(v); }, shown, {v}, ok});
  };
  auto range = [&](const char* what, Setter set, Getter get, const KVRSettingRange& r) {
    doubles(what, set, get, {r.low, r.high},
            {std::nextafter(r.low, -inf), std::nextafter(r.high, inf), nan, inf, -inf, 1e300});
  };
  range("exposure", &IWICDevelopRaw::SetExposureCompensation, &IWICDevelopRaw::GetExposureCompensation,
        kKVRExposureRange);
  range("tint", &IWICDevelopRaw::SetTint, &IWICDevelopRaw::GetTint, kKVRTintRange);
  range("gamma", &IWICDevelopRaw::SetGamma, &IWICDevelopRaw::GetGamma, kKVRGammaRange);
  range("contrast", &IWICDevelopRaw::SetContrast, &IWICDevelopRaw::GetContrast, kKVRLevelRange);
  range("saturation", &IWICDevelopRaw::SetSaturation, &IWICDevelopRaw::GetSaturation, kKVRLevelRange);
  range("sharpness", &IWICDevelopRaw::SetSharpness, &IWICDevelopRaw::GetSharpness, kKVRLevelRange);
  range("noise reduction", &IWICDevelopRaw::SetNoiseReduction, &IWICDevelopRaw::GetNoiseReduction,
        kKVRNoiseReductionRange);
  // A degree either side of each quarter turn (a host's 90 computed as
  // 89.99999999999999 among them), and no more.
  std::vector<double> turns, beyond = {45, nan, inf, -inf};
  for (const double q : {-90.0, 0.0, 90.0, 180.0, 270.0, 450.0}) {
    turns.insert(turns.end(), {q - kKVRRotationTolerance, q + kKVRRotationTolerance});
    beyond.insert(beyond.end(),
                  {std::nextafter(q - kKVRRotationTolerance, -inf), std::nextafter(q + kKVRRotationTolerance, inf)});
  }
  turns.insert(turns.end(), {89.99999999999999, 90.00000000000001, 89.5, 90.5});
  doubles("rotation", &IWICDevelopRaw::SetRotation, &IWICDevelopRaw::GetRotation, turns, beyond);

  UINT low = 0, high = 0, step = 0;
  ASSERT_EQ(c.raw->GetKelvinRangeInfo(&low, &high, &step), S_OK);
  for (const UINT k : {low, high, low - 1, high + 1, 0u, 0xFFFFFFFFu}) {
    calls.push_back({"Kelvin",
                     [k](IWICDevelopRaw* raw) { return raw->SetWhitePointKelvin(k); },
                     [](IWICDevelopRaw* raw) {
                       UINT v = 0;
                       EXPECT_EQ(raw->GetWhitePointKelvin(&v), S_OK);
                       return std::vector<double>{static_cast<double>(v)};
                     },
                     {static_cast<double>(k)},
                     k >= low && k <= high});
  }
  const UINT rgbs[][3] = {
      {1, 1, 1}, {0xFFFFFFFFu, 1, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu, 1}, {0, 4095, 4095}, {4095, 0, 4095}, {4095, 4095, 0}};
  for (const auto& rgb : rgbs) {
    const UINT r = rgb[0], g = rgb[1], b = rgb[2];
    calls.push_back(
        {"RGB white point",
         [r, g, b](IWICDevelopRaw* raw) { return raw->SetWhitePointRGB(r, g, b); },
         [](IWICDevelopRaw* raw) {
           UINT v[3] = {};
           EXPECT_EQ(raw->GetWhitePointRGB(&v[0], &v[1], &v[2]), S_OK);
           return std::vector<double>{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
         },
         {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)},
         r > 0 && g > 0 && b > 0});
  }

  auto* notices = new Notices();
  ASSERT_EQ(c.raw->SetNotificationCallback(notices), S_OK);
  // A copy of the whole frame at its size (a rotation may have turned it).
  auto copy = [&]() {
    UINT w = 0, h = 0;
    EXPECT_EQ(c.frame->GetSize(&w, &h), S_OK);
    std::vector<uint16_t> pixels(size_t{w} * h * 3);
    return c.frame->CopyPixels(nullptr, w * 6, w * h * 6, reinterpret_cast<BYTE*>(pixels.data()));
  };
  for (const SettingCall& call : calls) {
    const std::string what = call.what + " " + ::testing::PrintToString(call.value);
    const std::vector<double> before = call.shown(c.raw);
    notices->masks = 0;
    const HRESULT hr = call.set(c.raw);
    const std::vector<double> after = call.shown(c.raw);
    if (call.taken) {
      EXPECT_EQ(hr, S_OK) << what;
      EXPECT_EQ(after, call.value) << what;
      EXPECT_NE(notices->masks, 0u) << what;
      EXPECT_EQ(copy(), S_OK) << what;
    } else {
      EXPECT_EQ(hr, E_INVALIDARG) << what;
      // Bit for bit: a NaN shown would differ from itself.
      EXPECT_EQ(after.size(), before.size());
      EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(double)), 0) << what;
      EXPECT_EQ(notices->masks, 0u) << what;
    }
  }
  c.raw->SetNotificationCallback(nullptr);
  notices->Release();
}

// --- Missing pictures and cancels ------------------------------------------------------

// A file whose two embedded JPEGs are both broken: the decoder and the frame
// are initialised and answer the contract's "no thumbnail".
TEST_F(CodecClient, BrokenEmbeddedPicturesAnswerNoThumbnail) {
  std::vector<uint8_t> bytes = SceneFile(64, 48);
  int broken = 0;
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) {
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), i + 64)), uint8_t{0x5A});
      ++broken;
    }
  ASSERT_EQ(broken, 2);
  Client c(bytes);
  ASSERT_EQ(c.initialize, S_OK);
  IWICBitmapSource* picture = nullptr;
  EXPECT_EQ(c.decoder->GetThumbnail(&picture), WINCODEC_ERR_CODECNOTHUMBNAIL);
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(c.frame->GetThumbnail(&picture), WINCODEC_ERR_CODECNOTHUMBNAIL);
  EXPECT_EQ(picture, nullptr);
  // The raw data are whole: the frame develops.
  HRESULT hr = E_FAIL;
  c.Copy(&hr);
  EXPECT_EQ(hr, S_OK);
}

// The client's cancel during the development answers the cancel code, for
// every orientation the file may carry; the next copy develops.
TEST_F(CodecClient, CancelDuringTheDevelopmentAtEveryOrientation) {
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    Client c(SceneFile(64, 48, orientation));
    ASSERT_EQ(c.initialize, S_OK) << orientation;
    IWICBitmapCodecProgressNotification* progress = nullptr;
    ASSERT_EQ(c.decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification, reinterpret_cast<void**>(&progress)),
              S_OK);
    static std::atomic<bool> s_cancel;
    static std::atomic<int> s_cancels;
    s_cancel = true;
    s_cancels = 0;
    auto callback = [](void*, ULONG, WICProgressOperation, double p) -> HRESULT {
      // Within the development (the copy reports 0.9 and above).
      if (s_cancel.load() && p > 0.0 && p < 0.8) {
        s_cancels.fetch_add(1);
        return E_ABORT;
      }
      return S_OK;
    };
    ASSERT_EQ(progress->RegisterProgressNotification(callback, nullptr,
                                                     static_cast<DWORD>(WICProgressOperationCopyPixels) |
                                                         static_cast<DWORD>(WICProgressNotificationBegin) |
                                                         static_cast<DWORD>(WICProgressNotificationEnd) |
                                                         static_cast<DWORD>(WICProgressNotificationFrequent)),
              S_OK);
    progress->Release();
    HRESULT hr = S_OK;
    c.Copy(&hr);
    EXPECT_GT(s_cancels.load(), 0) << orientation;
    EXPECT_EQ(hr, kCancelled) << "orientation " << orientation;
    s_cancel = false;
    c.Copy(&hr);
    EXPECT_EQ(hr, S_OK) << orientation;
  }
}

// --- A client's callbacks calling the frame -------------------------------------------

constexpr DWORD kEveryReport =
    static_cast<DWORD>(WICProgressOperationCopyPixels) | static_cast<DWORD>(WICProgressNotificationAll);

void RegisterProgress(IWICBitmapDecoder* decoder, PFNProgressNotification callback, void* data) {
  IWICBitmapCodecProgressNotification* progress = nullptr;
  ASSERT_EQ(decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification, reinterpret_cast<void**>(&progress)),
            S_OK);
  EXPECT_EQ(progress->RegisterProgressNotification(callback, data, kEveryReport), S_OK);
  progress->Release();
}

// A progress callback that runs an action at the first report of one phase
// of a copy (or at every one, as a UI that pumps its work there): while the
// frame develops (the engine's reports, below 0.8) or while it copies what
// it developed (0.9 up to 1).
struct InsideCopy {
  bool developing = true;
  bool everyReport = false;
  std::function<void()> action;
  int runs = 0;
  static HRESULT Callback(void* data, ULONG, WICProgressOperation, double p) {
    auto* self = static_cast<InsideCopy*>(data);
    const bool in = self->developing ? p > 0.0 && p < 0.8 : p >= 0.9 && p < 1.0;
    if (in && (self->runs++ == 0 || self->everyReport) && self->action) self->action();
    return S_OK;
  }
};

// The frame's whole picture at the size it reports now.
std::vector<uint16_t> CopyWhole(IWICBitmapFrameDecode* frame, HRESULT* status) {
  UINT w = 0, h = 0;
  frame->GetSize(&w, &h);
  std::vector<uint16_t> pixels(size_t{w} * h * 3);
  *status = frame->CopyPixels(nullptr, w * 6, w * h * 6, reinterpret_cast<BYTE*>(pixels.data()));
  return pixels;
}

std::vector<uint16_t> Crop(const std::vector<uint16_t>& p, UINT width, const WICRect& r) {
  std::vector<uint16_t> out;
  for (INT y = r.Y; y < r.Y + r.Height; ++y)
    out.insert(out.end(), p.begin() + (size_t(y) * width + r.X) * 3,
               p.begin() + (size_t(y) * width + r.X + r.Width) * 3);
  return out;
}

using Settings = std::function<void(IWICDevelopRaw*)>;

// Settings that each change the picture, as a callback may make them.
void ManySettings(IWICDevelopRaw* raw) {
  EXPECT_EQ(raw->LoadParameterSet(WICAsShotParameterSet), S_OK);
  EXPECT_EQ(raw->SetContrast(0.5), S_OK);
  EXPECT_EQ(raw->SetSaturation(-0.5), S_OK);
  EXPECT_EQ(raw->SetNamedWhitePoint(WICWhitePointTungsten), S_OK);
  std::vector<uint8_t> block(8 + 3 * sizeof(WICRawToneCurvePoint));
  auto* curve = reinterpret_cast<WICRawToneCurve*>(block.data());
  curve->cPoints = 3;
  curve->aPoints[0] = {0.0, 0.0};
  curve->aPoints[1] = {0.5, 0.3};
  curve->aPoints[2] = {1.0, 1.0};
  EXPECT_EQ(raw->SetToneCurve(static_cast<UINT>(block.size()), curve), S_OK);
}

// Each method of the frame called from inside the progress callback, while
// the frame develops and while it copies: the running copy gives the
// picture it was asked for; a nested copy is served whole from the
// developed pixels or answers WINCODEC_ERR_WRONGSTATE; a setting changed
// there shows in the next copy, as Get reports it.
TEST_F(CodecClient, FrameMethodsFromInsideTheProgressCallback) {
  const std::vector<uint8_t> file = SceneFile(64, 48);
  // A fresh frame's whole picture with the settings given.
  auto reference = [&](const Settings& settings) {
    Client fresh(file);
    if (settings) settings(fresh.raw);
    HRESULT hr = E_FAIL;
    std::vector<uint16_t> pixels = CopyWhole(fresh.frame, &hr);
    EXPECT_EQ(hr, S_OK);
    return pixels;
  };
  const std::vector<uint16_t> asShot = reference({});
  const Settings turned = [](IWICDevelopRaw* raw) { EXPECT_EQ(raw->SetRotation(90), S_OK); };
  const Settings brighter = [](IWICDevelopRaw* raw) { EXPECT_EQ(raw->SetExposureCompensation(1), S_OK); };
  const std::vector<uint16_t> asShotTurned = reference(turned);
  const WICRect square = {8, 4, 16, 16};
  HRESULT half = E_FAIL;
  const std::vector<uint16_t> halfSize = Client(file).TransformCopy(32, 24, WICBitmapTransformRotate0, &half);
  ASSERT_EQ(half, S_OK);

  // A UI's pump, run at every report: it repaints a rectangle of its own
  // each time, reads the size, moves the sliders (exposure, contrast and the
  // turn to and fro, the white point once) and reads each back.  The
  // settings it leaves are those of the copies after the running one.
  struct Pump {
    int calls = 0;
    double ev = 0, contrast = 0, rotation = 0;
    bool tungsten = false;
  } pump;
  const Settings pumped = [&pump](IWICDevelopRaw* raw) {
    EXPECT_EQ(raw->SetExposureCompensation(pump.ev), S_OK);
    EXPECT_EQ(raw->SetContrast(pump.contrast), S_OK);
    EXPECT_EQ(raw->SetRotation(pump.rotation), S_OK);
    if (pump.tungsten) {
      EXPECT_EQ(raw->SetNamedWhitePoint(WICWhitePointTungsten), S_OK);
    }
  };

  const struct {
    const char* name;
    std::function<void(Client&, bool developing)> inside;
    Settings after;  // what the copies after the running one show
    bool everyReport;
  } cases[] = {
      {"repaint",
       [&](Client& c, bool developing) {
         HRESULT hr = E_FAIL;
         const std::vector<uint16_t> got = CopyWhole(c.frame, &hr);
         EXPECT_EQ(hr, developing ? WINCODEC_ERR_WRONGSTATE : S_OK);
         if (!developing) {
           EXPECT_EQ(got, asShot);
         }
         std::vector<uint16_t> part(16 * 16 * 3);
         hr = c.frame->CopyPixels(&square, 16 * 6, 16 * 16 * 6, reinterpret_cast<BYTE*>(part.data()));
         EXPECT_EQ(hr, developing ? WINCODEC_ERR_WRONGSTATE : S_OK);
         if (!developing) {
           EXPECT_EQ(part, Crop(asShot, 64, square));
         }
       },
       {},
       false},
      {"half size",
       [&](Client& c, bool) {
         HRESULT hr = E_FAIL;
         c.TransformCopy(32, 24, WICBitmapTransformRotate0, &hr);
         EXPECT_EQ(hr, WINCODEC_ERR_WRONGSTATE);
       },
       {},
       false},
      {"exposure",
       [&](Client& c, bool) {
         EXPECT_EQ(c.raw->SetExposureCompensation(1), S_OK);
         HRESULT hr = E_FAIL;
         CopyWhole(c.frame, &hr);
         EXPECT_EQ(hr, WINCODEC_ERR_WRONGSTATE);
       },
       brighter, false},
      {"rotation",
       [&](Client& c, bool developing) {
         EXPECT_EQ(c.raw->SetRotation(90), S_OK);
         HRESULT hr = E_FAIL;
         const std::vector<uint16_t> got = CopyWhole(c.frame, &hr);
         // The turn acts in the copy: the developed pixels serve.
         EXPECT_EQ(hr, developing ? WINCODEC_ERR_WRONGSTATE : S_OK);
         if (!developing) {
           EXPECT_EQ(got, asShotTurned);
         }
       },
       turned, false},
      {"settings",
       [&](Client& c, bool) {
         ManySettings(c.raw);
         HRESULT hr = E_FAIL;
         CopyWhole(c.frame, &hr);
         EXPECT_EQ(hr, WINCODEC_ERR_WRONGSTATE);
       },
       ManySettings, false},
      {"getters",
       [&](Client& c, bool) {
         UINT w = 0, h = 0;
         EXPECT_EQ(c.frame->GetSize(&w, &h), S_OK);
         EXPECT_EQ(w, 64u);
         w = 31, h = 23;
         EXPECT_EQ(c.transform->GetClosestSize(&w, &h), S_OK);
         EXPECT_EQ(w, 32u);
         double ev = 5;
         EXPECT_EQ(c.raw->GetExposureCompensation(&ev), S_OK);
         EXPECT_EQ(ev, 0.0);
         WICRawCapabilitiesInfo info{};
         info.cbSize = sizeof info;
         EXPECT_EQ(c.raw->QueryRawCapabilitiesInfo(&info), S_OK);
         IPropertyBag2* bag = nullptr;
         EXPECT_EQ(c.raw->GetCurrentParameterSet(&bag), S_OK);
         SafeRelease(bag);
         UINT contexts = 0;
         EXPECT_EQ(c.frame->GetColorContexts(0, nullptr, &contexts), S_OK);
         IWICMetadataQueryReader* query = nullptr;
         EXPECT_EQ(c.frame->GetMetadataQueryReader(&query), S_OK);
         if (query) {
           PROPVARIANT make;
           EXPECT_EQ(query->GetMetadataByName(L"/ifd/{ushort=271}", &make), S_OK);
           PropVariantClear(&make);
         }
         SafeRelease(query);
         IWICBitmapSource* picture = nullptr;
         EXPECT_EQ(c.frame->GetThumbnail(&picture), S_OK);
         SafeRelease(picture);
         // The decoder's getters too.
         EXPECT_EQ(c.decoder->GetThumbnail(&picture), S_OK);
         SafeRelease(picture);
         EXPECT_EQ(c.decoder->GetPreview(&picture), S_OK);
         SafeRelease(picture);
         IWICBitmapFrameDecode* again = nullptr;
         EXPECT_EQ(c.decoder->GetFrame(0, &again), S_OK);
         SafeRelease(again);
         DWORD capability = 0;
         IStream* other = nullptr;
         const std::vector<uint8_t> bytes = SceneFile(16, 16);
         ASSERT_EQ(RavPlatformCreateNamedMemoryStream(bytes.data(), bytes.size(), L"y.kvr", &other), S_OK);
         EXPECT_EQ(c.decoder->QueryCapability(other, &capability), S_OK);
         SafeRelease(other);
         EXPECT_EQ(c.decoder->Initialize(c.stream, WICDecodeMetadataCacheOnDemand), E_UNEXPECTED);
       },
       {},
       false},
      {"UI pump",
       [&](Client& c, bool developing) {
         const int n = pump.calls++;
         // Served only from pixels of the settings as they are (the turn
         // aside, which acts in the copy): as shot, once the frame has
         // developed.
         const bool served = !developing && pump.ev == 0 && pump.contrast == 0 && !pump.tungsten;
         const bool turnedNow = pump.rotation != 0;
         UINT w = 0, h = 0;
         EXPECT_EQ(c.frame->GetSize(&w, &h), S_OK);
         EXPECT_EQ(w, turnedNow ? 48u : 64u);
         EXPECT_EQ(h, turnedNow ? 64u : 48u);
         const WICRect part = {n % 17, n % 13, 16, 16};
         std::vector<uint16_t> got(16 * 16 * 3);
         const HRESULT hr = c.frame->CopyPixels(&part, 16 * 6, 16 * 16 * 6, reinterpret_cast<BYTE*>(got.data()));
         EXPECT_EQ(hr, served ? S_OK : WINCODEC_ERR_WRONGSTATE) << n;
         if (served && hr == S_OK) {
           EXPECT_EQ(got, Crop(turnedNow ? asShotTurned : asShot, w, part)) << n;
         }
         pump.ev = n % 3 == 1 ? 1.0 : 0.0;
         pump.contrast = n % 4 == 2 ? 0.5 : 0.0;
         pump.rotation = n % 5 == 3 ? 90.0 : 0.0;
         pump.tungsten = pump.tungsten || n == 7;
         EXPECT_EQ(c.raw->SetExposureCompensation(pump.ev), S_OK);
         EXPECT_EQ(c.raw->SetContrast(pump.contrast), S_OK);
         EXPECT_EQ(c.raw->SetRotation(pump.rotation), S_OK);
         if (n == 7) {
           EXPECT_EQ(c.raw->SetNamedWhitePoint(WICWhitePointTungsten), S_OK);
         }
         double ev = -5, contrast = -5, rotation = -5;
         WICNamedWhitePoint named = WICWhitePointCustom;
         EXPECT_EQ(c.raw->GetExposureCompensation(&ev), S_OK);
         EXPECT_EQ(c.raw->GetContrast(&contrast), S_OK);
         EXPECT_EQ(c.raw->GetRotation(&rotation), S_OK);
         EXPECT_EQ(c.raw->GetNamedWhitePoint(&named), S_OK);
         EXPECT_EQ(ev, pump.ev);
         EXPECT_EQ(contrast, pump.contrast);
         EXPECT_EQ(rotation, pump.rotation);
         if (pump.tungsten) {
           EXPECT_EQ(named, WICWhitePointTungsten);
         }
       },
       pumped, true},
  };
  for (const auto& k : cases) {
    for (const bool developing : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (developing ? ", while developing" : ", while copying"));
      InsideCopy inside;
      inside.developing = developing;
      inside.everyReport = k.everyReport;
      pump = Pump{};
      Client c(file);
      ASSERT_EQ(c.initialize, S_OK);
      inside.action = [&] { k.inside(c, developing); };
      RegisterProgress(c.decoder, InsideCopy::Callback, &inside);
      HRESULT hr = E_FAIL;
      EXPECT_EQ(c.Copy(&hr), asShot);
      EXPECT_EQ(hr, S_OK);
      EXPECT_GT(inside.runs, 0);
      // The pump ran through the phase, the white point set among its moves.
      if (k.everyReport) {
        EXPECT_GT(pump.calls, 8);
      }
      inside.action = nullptr;
      // The copies after it show the settings as they are now.
      EXPECT_EQ(CopyWhole(c.frame, &hr), k.after ? reference(k.after) : asShot);
      EXPECT_EQ(hr, S_OK);
      if (!k.after) {
        EXPECT_EQ(c.TransformCopy(32, 24, WICBitmapTransformRotate0, &hr), halfSize);
        EXPECT_EQ(hr, S_OK);
      }
    }
  }

  // A larger file, whose development runs on the engine's threads too: the
  // repaint while it develops is refused and the copy ends whole.
  const std::vector<uint8_t> large = SceneFile(998, 666);
  const std::vector<uint16_t> largeShot = Client(large).Copy();
  Client c(large);
  ASSERT_EQ(c.initialize, S_OK);
  InsideCopy inside;
  inside.action = [&] {
    HRESULT hr = E_FAIL;
    CopyWhole(c.frame, &hr);
    EXPECT_EQ(hr, WINCODEC_ERR_WRONGSTATE);
  };
  RegisterProgress(c.decoder, InsideCopy::Callback, &inside);
  EXPECT_EQ(c.Copy(), largeShot);
  EXPECT_GT(inside.runs, 0);
}

// A notification callback that runs an action on a notice (not on those the
// action itself causes) and tells whether it was destroyed while it ran.
class OnNotice final : public RavComObjectBase<IWICDevelopRawNotificationCallback> {
 public:
  explicit OnNotice(std::function<void()> action) : m_action(std::move(action)) {}
  ~OnNotice() override {
    if (m_running) s_destroyedWhileRunning = true;
  }
  HRESULT QueryInterface(REFIID iid, void** o) override {
    static const IID* const kAnswered[] = {&IID_IWICDevelopRawNotificationCallback};
    return RavComQueryInterface(this, iid, o, kAnswered, 1);
  }
  HRESULT Notify(UINT) override {
    if (m_running) return S_OK;
    m_running = true;
    if (m_action) m_action();
    m_running = false;
    return S_OK;
  }
  static inline bool s_destroyedWhileRunning = false;

 private:
  std::function<void()> m_action;
  bool m_running = false;
};

// The notification callback may call the frame: it finds the settings whole
// (a named white point with its temperature and tint), a copy from it
// develops them, and a callback that unsubscribes itself is not destroyed
// while it runs.
TEST_F(CodecClient, NotificationCallbackMayCallTheFrame) {
  const std::vector<uint8_t> file = SceneFile(64, 48);
  std::vector<uint16_t> tungsten;
  {
    Client fresh(file);
    ASSERT_EQ(fresh.raw->SetNamedWhitePoint(WICWhitePointTungsten), S_OK);
    tungsten = fresh.Copy();
  }
  Client c(file);
  ASSERT_EQ(c.initialize, S_OK);
  std::vector<uint16_t> seen;
  WICNamedWhitePoint named = WICWhitePointDefault;
  double tint = 1;
  auto* copier = new OnNotice([&] {
    EXPECT_EQ(c.raw->GetNamedWhitePoint(&named), S_OK);
    EXPECT_EQ(c.raw->GetTint(&tint), S_OK);
    HRESULT hr = E_FAIL;
    seen = CopyWhole(c.frame, &hr);
    EXPECT_EQ(hr, S_OK);
  });
  ASSERT_EQ(c.raw->SetNotificationCallback(copier), S_OK);
  copier->Release();
  ASSERT_EQ(c.raw->SetTint(0.5), S_OK);
  ASSERT_EQ(c.raw->SetNamedWhitePoint(WICWhitePointTungsten), S_OK);
  EXPECT_EQ(named, WICWhitePointTungsten);
  EXPECT_EQ(tint, 0.0);
  EXPECT_EQ(seen, tungsten);
  EXPECT_EQ(c.Copy(), tungsten);

  // Held only by the frame, it sets none in its place.
  OnNotice::s_destroyedWhileRunning = false;
  auto* leaving = new OnNotice([&] { EXPECT_EQ(c.raw->SetNotificationCallback(nullptr), S_OK); });
  ASSERT_EQ(c.raw->SetNotificationCallback(leaving), S_OK);
  leaving->Release();
  EXPECT_EQ(c.raw->SetExposureCompensation(1), S_OK);
  EXPECT_FALSE(OnNotice::s_destroyedWhileRunning);
}

// A callback may release the last references to the decoder and the frame:
// the call that runs ends as it would have, the decoder's other callbacks
// still hear the report it was in, and the objects go when the call is over.
TEST_F(CodecClient, CallbacksMayReleaseTheLastReferences) {
  const std::vector<uint8_t> file = SceneFile(64, 48);
  const std::vector<uint16_t> asShot = Client(file).Copy();
  ASSERT_EQ(CanUnloadNow(), S_OK);
  struct Counter {
    int calls = 0;
    static HRESULT Callback(void* data, ULONG, WICProgressOperation, double) {
      ++static_cast<Counter*>(data)->calls;
      return S_OK;
    }
  };
  auto releaseAll = [](Client& c, bool decoderOnly) {
    SafeRelease(c.decoder);
    if (decoderOnly) return;
    SafeRelease(c.transform);
    SafeRelease(c.raw);
    SafeRelease(c.frame);
  };
  for (const bool decoderOnly : {true, false}) {
    SCOPED_TRACE(decoderOnly ? "the decoder's" : "every one");
    InsideCopy inside;
    Counter after;
    int callsBefore = -1;
    {
      Client c(file);
      ASSERT_EQ(c.initialize, S_OK);
      RegisterProgress(c.decoder, InsideCopy::Callback, &inside);
      RegisterProgress(c.decoder, Counter::Callback, &after);
      inside.action = [&] {
        callsBefore = after.calls;
        releaseAll(c, decoderOnly);
      };
      IWICBitmapFrameDecode* frame = c.frame;
      std::vector<uint16_t> pixels(64 * 48 * 3);
      EXPECT_EQ(frame->CopyPixels(nullptr, 64 * 6, 64 * 48 * 6, reinterpret_cast<BYTE*>(pixels.data())), S_OK);
      EXPECT_EQ(pixels, asShot);
      // The round went on; the decoder's reports ended with it.
      EXPECT_EQ(after.calls, callsBefore + 1);
      if (decoderOnly) {
        EXPECT_EQ(c.Copy(), asShot);
      }
    }
    EXPECT_EQ(CanUnloadNow(), S_OK);
  }

  // The notification callback releases them while a setter runs.
  OnNotice::s_destroyedWhileRunning = false;
  {
    Client c(file);
    ASSERT_EQ(c.initialize, S_OK);
    auto* notice = new OnNotice([&] { releaseAll(c, false); });
    ASSERT_EQ(c.raw->SetNotificationCallback(notice), S_OK);
    notice->Release();
    IWICDevelopRaw* raw = c.raw;
    EXPECT_EQ(raw->SetNamedWhitePoint(WICWhitePointDaylight), S_OK);
  }
  EXPECT_FALSE(OnNotice::s_destroyedWhileRunning);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// The decoder's getters race its Initialize on another thread: each answers
// as before or as after it, never reading what Initialize is still making.
TEST_F(CodecClient, GettersRacingInitializeAnswerBeforeOrAfter) {
  const std::vector<uint8_t> file = SceneFile(64, 48);
  IStream* stream = nullptr;
  ASSERT_EQ(RavPlatformCreateNamedMemoryStream(file.data(), file.size(), L"x.kvr", &stream), S_OK);
  IWICBitmapDecoder* decoder = nullptr;
  ASSERT_EQ(CoCreateInstance(kDecoderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                             reinterpret_cast<void**>(&decoder)),
            S_OK);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    for (bool last = false; !last;) {
      last = done.load();
      for (const bool thumbnail : {true, false}) {
        IWICBitmapSource* picture = nullptr;
        const HRESULT hr = thumbnail ? decoder->GetThumbnail(&picture) : decoder->GetPreview(&picture);
        if (hr != S_OK && hr != E_UNEXPECTED && hr != WINCODEC_ERR_NOTINITIALIZED) wrong.fetch_add(1);
        if (last && (hr != S_OK || picture == nullptr)) wrong.fetch_add(1);
        SafeRelease(picture);
      }
      UINT count = 0;
      const HRESULT hr = decoder->GetFrameCount(&count);
      if (hr == S_OK ? count != 1 : hr != WINCODEC_ERR_NOTINITIALIZED) wrong.fetch_add(1);
    }
  });
  EXPECT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  decoder->Release();
  stream->Release();
}

}  // namespace
