// The JPEG and TIFF development inputs: lines against lcms2 on files
// written by libjpeg and libtiff, the smoothing window, the colour-match
// kernels, tone mode 100, and the maker-note defaults.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RavE/inputs/RavEDevelopColorCallback.h"
#include "RavE/inputs/RavEDevelopInput.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "host/RavXcmsProfile.h"
#include "input_test_support.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "support/RavTestFakeTransform.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"
#include "support/libjpeg_fixtures.h"

namespace {

using DevBytes = std::vector<uint8_t>;
using DevLine = std::vector<_RAVZPIXEL48>;
// Sample (x, y, channel r/g/b) of a fixture.
using DevSample = std::function<uint16_t(uint32_t, uint32_t, uint32_t)>;

constexpr int32_t kDevTop = RAVE_DEVELOP_INPUT_LEVEL;

// A pattern that differs from pixel to pixel and channel to channel, with
// saturated colours among them.
uint16_t DevBusy8(uint32_t x, uint32_t y, uint32_t c) {
  return static_cast<uint16_t>((x * 53 + y * 29 + c * 97 + (x * y) % 7 * 31) & 255);
}

void DevQuiet(const char*, const char*, va_list) {}

struct DevTiffOptions {
  uint32_t width = 20;
  uint32_t height = 12;
  uint16_t bits = 8;
  uint16_t samples = 3;
  uint16_t photometric = PHOTOMETRIC_RGB;
  bool adobePrimaries = false;
  DevBytes icc;
  DevSample sample = DevBusy8;
};

// A TIFF written by libtiff.
DevBytes DevLibtiff(const DevTiffOptions& o) {
  TIFFSetWarningHandler(DevQuiet);
  RavTestTempDir dir;
  const std::string path = dir.file("dev.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, o.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, o.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, o.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, o.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  if (o.adobePrimaries) {
    float white[2] = {0.3127f, 0.329f};
    float primaries[6] = {0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f};
    TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
    TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
  }
  if (!o.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(o.icc.size()), o.icc.data());
  std::vector<uint8_t> row(TIFFScanlineSize(tif));
  for (uint32_t y = 0; y < o.height; ++y) {
    for (uint32_t x = 0; x < o.width; ++x)
      for (uint32_t s = 0; s < o.samples; ++s) {
        const uint16_t v = o.sample(x, y, s);
        const size_t i = size_t{x} * o.samples + s;
        if (o.bits == 16) {
          std::memcpy(&row[2 * i], &v, 2);
        } else {
          row[i] = static_cast<uint8_t>(v);
        }
      }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      TIFFClose(tif);
      return {};
    }
  }
  TIFFClose(tif);
  std::ifstream f(path, std::ios::binary);
  return DevBytes(std::istreambuf_iterator<char>(f), {});
}

// A libjpeg file with segments put right after its start of image.
DevBytes DevLibjpeg(int width, int height, const DevBytes& segments = {}) {
  rav_test::LibjpegOptions o;
  o.quality = 95;
  DevBytes jpeg = rav_test::MakeLibjpegFile(width, height, o);
  jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
  return jpeg;
}

// An input opened on a memory file.
template <class Input>
struct DevOpened {
  explicit DevOpened(DevBytes b, const std::function<void(Input&)>& before = {}) : file(std::move(b)) {
    if (before) before(input);
    status = input.OpenInternalProfiled(&file.storage, -2);
  }
  MemoryFile file;
  Input input;
  int16_t status = -1;
};

// One pass over rect (null: the image) of a stage's 48-bit lines.
DevLine DevPass(RavEImageServer& stage, int16_t* status, const RavZRect* rect = nullptr) {
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    stage.GetImageRect(&r);
  }
  DevLine out(static_cast<size_t>(r.Width()) * r.Height());
  *status = stage.OpenSequentialRead(&r, nullptr);
  if (*status != 0) return {};
  for (int32_t y = 0; y < r.Height() && *status == 0; ++y)
    *status = stage.GetLine(out.data() + static_cast<size_t>(y) * r.Width());
  stage.CloseSequentialRead();
  return out;
}

// The identity curve (0, 0) - (1, 1).
RavZCurve DevIdentityCurve() {
  const _RAVZVECTOR2 points[2] = {{0, 0}, {1, 1}};
  RavZCurve c;
  c.SetPoints(points, 2, false);
  return c;
}

// A development colour callback for the life of the object.
class DevCallbackScope {
 public:
  explicit DevCallbackScope(RavEDevelopColorCallback callback) { RavESetDevelopColorCallback(callback, 0); }
  ~DevCallbackScope() { RavESetDevelopColorCallback(nullptr, 0); }
};

// Identity matrices and curves: the inputs deliver the reader's samples.
int16_t DevIdentityCallback(int32_t, RavZTiffExif*, RavZMatrix3* m1, RavZMatrix3* m2, RavZCurve* c1, RavZCurve* c2) {
  m1->SetIdentity();
  m2->SetIdentity();
  *c1 = DevIdentityCurve();
  *c2 = DevIdentityCurve();
  return 0;
}

// --- lcms2 references ------------------------------------------------------------------------

struct DevPrimaries {
  double rx, ry, gx, gy, bx, by;
};
constexpr DevPrimaries kDevSRGB{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr DevPrimaries kDevAdobe{0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
constexpr DevPrimaries kDevWorking{0.71, 0.28, 0.07, 0.92, 0.12, 0.02};
// A space of no standard for the profile path.
constexpr DevPrimaries kDevOther{0.68, 0.31, 0.25, 0.68, 0.14, 0.05};

// A linear-TRC RGB profile with these primaries and white D65.
cmsHPROFILE DevLinearProfile(const DevPrimaries& p) {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{p.rx, p.ry, 1.0}, {p.gx, p.gy, 1.0}, {p.bx, p.by, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  return profile;
}

DevBytes DevProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  DevBytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  return bytes;
}

// 16-bit blue-green-red pixels through lcms2 from one profile to another.
DevLine DevLcms(cmsHPROFILE from, cmsHPROFILE to, const DevLine& in) {
  cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_BGR_16, to, TYPE_BGR_16, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
  DevLine out(in.size());
  if (t) {
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size()));
    cmsDeleteTransform(t);
  }
  return out;
}

// 8-bit blue-green-red bytes as 16-bit pixels (v x 257).
DevLine DevWiden(const std::vector<uint8_t>& bgr) {
  DevLine out(bgr.size() / 3);
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) out[i].ch[c] = static_cast<uint16_t>(bgr[3 * i + c] * 257);
  return out;
}

// Every channel of got within tolerance of expected (16-bit values scaled
// to the inputs' top).
void DevExpectNear(const DevLine& got, const DevLine& expected16, int tolerance) {
  ASSERT_EQ(got.size(), expected16.size());
  for (size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const int want = static_cast<int>(std::lround(expected16[i].ch[c] * double(kDevTop) / 65535.0));
      ASSERT_LE(std::abs(int(got[i].ch[c]) - want), tolerance) << "pixel " << i << " channel " << c;
    }
}

// The 8-bit blue-green-red pixels the plain JPEG reader decodes.
std::vector<uint8_t> DevJpegPixels(const DevBytes& jpeg) {
  DevOpened<RavEImageServerInputJpeg> reader(jpeg);
  EXPECT_EQ(reader.status, 0);
  RavZRect r;
  reader.input.GetImageRect(&r);
  std::vector<uint8_t> quads(static_cast<size_t>(r.Width()) * r.Height() * 4);
  EXPECT_EQ(reader.input.OpenSequentialRead(&r, nullptr), 0);
  for (int32_t y = 0; y < r.Height(); ++y) EXPECT_EQ(reader.input.GetLine(quads.data() + size_t(y) * r.Width() * 4), 0);
  reader.input.CloseSequentialRead();
  std::vector<uint8_t> bgr;
  for (size_t i = 0; i < quads.size(); i += 4) bgr.insert(bgr.end(), quads.begin() + i, quads.begin() + i + 3);
  return bgr;
}

std::vector<uint8_t> DevTiffPixels(const DevTiffOptions& o) {
  std::vector<uint8_t> bgr;
  for (uint32_t y = 0; y < o.height; ++y)
    for (uint32_t x = 0; x < o.width; ++x)
      for (int c = 2; c >= 0; --c) bgr.push_back(static_cast<uint8_t>(o.sample(x, y, c)));
  return bgr;
}

// With an identity tone curve the lines are the file's colours taken from
// sRGB (or Adobe RGB) into the working space, as lcms2 converts them between
// linear profiles; the colour type follows the file unless the option forces
// one.
TEST(DevelopInputs, LinesEqualLcmsBetweenLinearProfiles) {
  cmsHPROFILE working = DevLinearProfile(kDevWorking);
  cmsHPROFILE srgb = DevLinearProfile(kDevSRGB);
  cmsHPROFILE adobe = DevLinearProfile(kDevAdobe);
  const RavZCurve identity = DevIdentityCurve();
  struct Case {
    const char* name;
    bool jpeg;
    bool adobeFile;
    int32_t option;
    bool expectAdobe;
  };
  for (const Case& c : {Case{"jpeg", true, false, -1, false}, Case{"jpeg option 1", true, false, 1, true},
                        Case{"tiff", false, false, -1, false}, Case{"adobe tiff", false, true, -1, true},
                        Case{"adobe tiff option 0", false, true, 0, false}}) {
    SCOPED_TRACE(c.name);
    DevLine out;
    std::vector<uint8_t> pixels;
    int16_t st = -1;
    int32_t kind = -1;
    auto configure = [&](auto& input) {
      input.SetToneCurves(&identity, nullptr);
      input.SetOption(c.option);
    };
    if (c.jpeg) {
      const DevBytes file = DevLibjpeg(24, 16);
      pixels = DevJpegPixels(file);
      DevOpened<RavEISInputJpeg4Develop> in(file, configure);
      ASSERT_EQ(in.status, 0);
      EXPECT_EQ(in.input.GetPixelFormat(), 48);
      out = DevPass(in.input, &st);
      in.input.GetToneCurve(nullptr, &kind, nullptr);
    } else {
      DevTiffOptions o;
      o.adobePrimaries = c.adobeFile;
      pixels = DevTiffPixels(o);
      DevOpened<RavEISInputTiff4Develop> in(DevLibtiff(o), configure);
      ASSERT_EQ(in.status, 0);
      EXPECT_EQ(in.input.GetDevelopCore().GetColourType(), c.adobeFile ? 2 : 1);
      out = DevPass(in.input, &st);
      in.input.GetToneCurve(nullptr, &kind, nullptr);
    }
    ASSERT_EQ(st, 0);
    EXPECT_EQ(kind, c.expectAdobe ? 2 : 1);
    // The matrix runs in 1/1024 (up to about 2 levels of 4095 per term).
    DevExpectNear(out, DevLcms(c.expectAdobe ? adobe : srgb, working, DevWiden(pixels)), 5);
  }
  cmsCloseProfile(working);
  cmsCloseProfile(srgb);
  cmsCloseProfile(adobe);
}

// A pipeline-thread stage opens its source on the consumer's thread and
// pulls the lines on a thread of its own: both inputs serve lines to any
// thread while a pass is open, and only the opening thread closes it.
TEST(DevelopInputs, LinesArePulledOnAnotherThreadThanTheOpen) {
  auto check = [](RavEImageServer& input) {
    int16_t st = -1;
    const DevLine expected = DevPass(input, &st);
    ASSERT_EQ(st, 0);
    RavZRect r;
    input.GetImageRect(&r);
    ASSERT_EQ(input.OpenSequentialRead(&r, nullptr), 0);
    DevLine got(expected.size());
    int16_t worker = -1;
    int16_t workerClose = 0;
    std::thread reader([&] {
      worker = 0;
      for (int32_t y = 0; y < r.Height() && worker == 0; ++y)
        worker = input.GetLine(got.data() + static_cast<size_t>(y) * r.Width());
      workerClose = input.CloseSequentialRead();
    });
    reader.join();
    EXPECT_EQ(worker, 0);
    EXPECT_EQ(workerClose, -1);
    EXPECT_EQ(input.CloseSequentialRead(), 0);
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(_RAVZPIXEL48)), 0);
  };
  {
    DevOpened<RavEISInputJpeg4Develop> in(DevLibjpeg(24, 16));
    ASSERT_EQ(in.status, 0);
    check(in.input);
  }
  {
    DevOpened<RavEISInputTiff4Develop> in(DevLibtiff(DevTiffOptions{}));
    ASSERT_EQ(in.status, 0);
    check(in.input);
  }
}

// 16-bit decoding keeps the JPEG's precision (signed samples through the
// signed kernel and, with smoothing, the signed filter): with an identity
// tone its lines stay within about an 8-bit step of the 8-bit lines where
// the 8-bit decoding did not clip (it keeps what lies beyond 0 and 255).
TEST(DevelopInputs, SixteenBitJpegDecodingStaysNearTheEightBitLines) {
  const DevBytes file = DevLibjpeg(24, 16);
  const std::vector<uint8_t> decoded = DevJpegPixels(file);
  const RavZCurve identity = DevIdentityCurve();
  for (const bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing);
    auto options = [smoothing, &identity](bool decode16) {
      return [smoothing, decode16, &identity](RavEISInputJpeg4Develop& in) {
        in.SetToneCurves(&identity, nullptr);
        in.LockOptions();
        in.SetSmoothing(smoothing);
        in.SetDecode16Option(decode16);
        in.UnlockOptions();
      };
    };
    DevOpened<RavEISInputJpeg4Develop> eight(file, options(false));
    DevOpened<RavEISInputJpeg4Develop> sixteen(file, options(true));
    ASSERT_EQ(sixteen.status, 0);
    EXPECT_TRUE(sixteen.input.IsDecode16());
    int16_t st = -1;
    const DevLine a = DevPass(eight.input, &st);
    ASSERT_EQ(st, 0);
    const DevLine b = DevPass(sixteen.input, &st);
    ASSERT_EQ(st, 0);
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      // Pixels of the window of a smoothed pixel count as well.
      const size_t x = i % 24, y = i / 24;
      bool clipped = false;
      for (size_t v = y > 7 ? y - 7 : 0; v < std::min<size_t>(16, y + 8); ++v)
        for (size_t u = x > 7 ? x - 7 : 0; u < std::min<size_t>(24, x + 8); ++u)
          for (int c = 0; c < 3; ++c) {
            const uint8_t d = decoded[3 * (v * 24 + u) + c];
            if ((smoothing || (u == x && v == y)) && (d < 2 || d > 253)) clipped = true;
          }
      if (clipped) continue;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[i].ch[c]) - int(b[i].ch[c])));
    }
    EXPECT_GT(worst, 0);
    EXPECT_LE(worst, 40) << worst;
  }
}

// Opening describes already developed data; without a callback the
// default curves undo a tone (a mid grey comes out darker, linear).
TEST(DevelopInputs, RawDescriptionAndDefaultCurves) {
  DevTiffOptions o;
  o.sample = [](uint32_t, uint32_t, uint32_t) { return uint16_t{128}; };
  DevOpened<RavEISInputTiff4Develop> in(DevLibtiff(o));
  ASSERT_EQ(in.status, 0);
  EXPECT_EQ(RavEAsTiff4Develop(&in.input), &in.input);
  EXPECT_EQ(RavEAsJpeg4Develop(&in.input), nullptr);
  const RavERawInfo* raw = in.input.GetImageInfo()->GetRawInfo();
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(raw->m_ints.m_valid);
  EXPECT_EQ(raw->m_ints.m_a, 0);
  EXPECT_EQ(raw->m_exposureScale.m_value, 1.0);
  EXPECT_EQ(raw->m_wbAsShot.m_kelvin, 6500.0);
  EXPECT_EQ(raw->m_wbAsShot.m_tint, 0.003);
  EXPECT_TRUE(raw->m_blackLevels.m_valid);
  EXPECT_EQ(raw->m_codeTexts[1].m_code, 0);
  RavZMatrix3 toSRGB, reversed;
  RavZColorCIE::GetInternalToSRGBMatrix(&toSRGB)->Reverse(&reversed);
  EXPECT_TRUE(raw->m_matrices[RAVE_RAWINFO_MATRIX_WORKING].m_matrix.EqualsExact(reversed));
  EXPECT_TRUE(raw->m_calibrationMatrix3.m_matrix.EqualsExact(reversed));
  int16_t st = -1;
  const DevLine out = DevPass(in.input, &st);
  ASSERT_EQ(st, 0);
  // 128 of 255 is 2055 of 4095 before the tone is undone.
  EXPECT_GT(out[0].ch[1], 100);
  EXPECT_LT(out[0].ch[1], 1500);
  EXPECT_NEAR(out[0].ch[0], out[0].ch[2], 4);  // neutral stays neutral
}

// --- Smoothing -------------------------------------------------------------------------------

// A window of 15 lines of width pixels, every pixel of line j the value
// value(j, x).
struct DevWindow {
  DevWindow(int32_t count, const std::function<uint16_t(int32_t, int32_t)>& value)
      : width(count + 2 * RAVE_DEVELOP_SMOOTH_RADIUS), lines(RAVE_DEVELOP_SMOOTH_LINES, DevLine(width)) {
    for (int32_t j = 0; j < RAVE_DEVELOP_SMOOTH_LINES; ++j)
      for (int32_t x = 0; x < width; ++x) {
        const uint16_t v = value(j, x);
        lines[j][x] = _RAVZPIXEL48{{v, v, v}};
      }
    for (auto& l : lines) pointers.push_back(l.data());
  }
  DevLine Smooth(bool signedSamples, int32_t count) {
    DevLine out(count), scratch(width);
    if (signedSamples) {
      RavEDevelopInputSmoothLine(out.data(), pointers.data(), count, RAVE_DEVELOP_SMOOTH_RADIUS, scratch.data());
    } else {
      RavEDevelopInputSmoothLineU16(out.data(), pointers.data(), count, RAVE_DEVELOP_SMOOTH_RADIUS, scratch.data());
    }
    return out;
  }
  int32_t width;
  std::vector<DevLine> lines;
  std::vector<const _RAVZPIXEL48*> pointers;
};

TEST(DevelopSmoothing, ThresholdAndLimit) {
  // The centre line at 1000, every other line 48 or 49 above it in each
  // channel: a distance of 144 is smoothed (by the limit of 7), 147 stops
  // the column walk at once, and the row walk then sees only unchanged
  // pixels.
  for (const auto& [step, expected] : {std::pair<int, int>{48, 1007}, {49, 1000}}) {
    DevWindow w(4, [step = step](int32_t j, int32_t) { return uint16_t(j == 7 ? 1000 : 1000 + step); });
    const DevLine out = w.Smooth(false, 4);
    for (const auto& p : out) EXPECT_EQ(p.ch[1], expected) << step;
  }
  // Signed samples: the mean of negative values, limited to 7 from -5.
  DevWindow negative(2, [](int32_t j, int32_t) { return uint16_t(int16_t(j == 7 ? -5 : -40)); });
  EXPECT_EQ(int16_t(negative.Smooth(true, 2)[0].ch[0]), -12);
  // Noise within the threshold moves no channel by more than 7.
  std::mt19937 rng(7);
  DevWindow noisy(32, [&rng](int32_t, int32_t) { return uint16_t(2000 + rng() % 41); });
  const DevLine out = noisy.Smooth(false, 32);
  for (int32_t x = 0; x < 32; ++x)
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(int(out[x].ch[c]) - int(noisy.lines[7][x + 7].ch[c])), RAVE_DEVELOP_SMOOTH_LIMIT);
}

// Through the input (identity conversions): the window repeats row 0 above
// the image, the last row below it, column 0 to the left and the last
// column to the right; a part of the image equals the same part of a whole
// pass.
TEST(DevelopSmoothing, WindowEdgesThroughTheTiffInput) {
  DevCallbackScope scope(&DevIdentityCallback);
  DevTiffOptions o;
  o.width = 24;
  o.height = 18;
  // Noise of up to two 8-bit steps (within the threshold) and an edge far
  // beyond it.
  o.sample = [](uint32_t x, uint32_t y, uint32_t c) {
    return uint16_t(100 + (x * 7 + y * 13 + c * 5 + x * y) % 3 + (x > 15 ? 60 : 0));
  };
  const DevBytes file = DevLibtiff(o);
  DevOpened<RavEISInputTiff4Develop> plain(file);
  DevOpened<RavEISInputTiff4Develop> smooth(file, [](RavEISInputTiff4Develop& in) {
    in.LockOptions();
    in.SetSmoothing(true);
    in.UnlockOptions();
  });
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(smooth.status, 0);
  int16_t st = -1;
  const DevLine raw = DevPass(plain.input, &st);
  ASSERT_EQ(st, 0);
  const DevLine whole = DevPass(smooth.input, &st);
  ASSERT_EQ(st, 0);
  EXPECT_NE(0, std::memcmp(raw.data(), whole.data(), raw.size() * sizeof(_RAVZPIXEL48)));

  // The reference: the unsmoothed image padded by repeating its edges.
  const int32_t W = 24, H = 18, R = RAVE_DEVELOP_SMOOTH_RADIUS;
  auto at = [&](int32_t x, int32_t y) { return raw[size_t(std::clamp(y, 0, H - 1)) * W + std::clamp(x, 0, W - 1)]; };
  for (int32_t y = 0; y < H; ++y) {
    std::vector<DevLine> lines(RAVE_DEVELOP_SMOOTH_LINES, DevLine(W + 2 * R));
    std::vector<const _RAVZPIXEL48*> pointers;
    for (int32_t j = 0; j < RAVE_DEVELOP_SMOOTH_LINES; ++j) {
      for (int32_t x = 0; x < W + 2 * R; ++x) lines[j][x] = at(x - R, y - R + j);
      pointers.push_back(lines[j].data());
    }
    DevLine expected(W), scratch(W + 2 * R);
    RavEDevelopInputSmoothLineU16(expected.data(), pointers.data(), W, R, scratch.data());
    ASSERT_EQ(0, std::memcmp(expected.data(), whole.data() + size_t(y) * W, W * sizeof(_RAVZPIXEL48))) << "row " << y;
  }
  const RavZRect part(3, 2, 17, 11);
  const DevLine cut = DevPass(smooth.input, &st, &part);
  ASSERT_EQ(st, 0);
  for (int32_t y = part.top; y < part.bottom; ++y)
    ASSERT_EQ(0, std::memcmp(cut.data() + size_t(y - part.top) * part.Width(), whole.data() + size_t(y) * W + part.left,
                             part.Width() * sizeof(_RAVZPIXEL48)))
        << "row " << y;
  // A skipped line moves the window: the line after it is the whole
  // pass's.
  ASSERT_EQ(smooth.input.OpenSequentialRead(&part, nullptr), 0);
  DevLine line(part.Width());
  EXPECT_EQ(smooth.input.GetLine(nullptr), 0);
  EXPECT_EQ(smooth.input.GetLine(line.data()), 0);
  EXPECT_EQ(0, std::memcmp(line.data(), cut.data() + part.Width(), part.Width() * sizeof(_RAVZPIXEL48)));
  EXPECT_EQ(smooth.input.CloseSequentialRead(), 0);
}

// Smoothing is for 8-bit RGB TIFF data only; grey data open but give no
// line.
TEST(DevelopSmoothing, SixteenBitTiffIsNotSmoothedAndGreyFails) {
  DevTiffOptions o;
  o.bits = 16;
  o.sample = [](uint32_t x, uint32_t y, uint32_t c) { return uint16_t(20000 + (x * 131 + y * 71 + c * 37) % 900); };
  const DevBytes file = DevLibtiff(o);
  DevOpened<RavEISInputTiff4Develop> plain(file);
  DevOpened<RavEISInputTiff4Develop> smooth(file, [](RavEISInputTiff4Develop& in) { in.SetSmoothing(true); });
  int16_t st = -1;
  const DevLine a = DevPass(plain.input, &st);
  ASSERT_EQ(st, 0);
  const DevLine b = DevPass(smooth.input, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(_RAVZPIXEL48)));

  DevTiffOptions grey;
  grey.samples = 1;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  DevOpened<RavEISInputTiff4Develop> g(DevLibtiff(grey));
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.input.GetPixelFormat(), 48);
  ASSERT_EQ(g.input.OpenSequentialRead(nullptr, nullptr), 0);
  DevLine line(grey.width);
  EXPECT_EQ(g.input.GetLine(line.data()), -1);
  g.input.CloseSequentialRead();
}

// --- Colour-match kernels ---------------------------------------------------------------------

// Both line kernels as written out: the linear table looked up with the
// index clamped to its end (odd-symmetrically for negative samples), the
// matrix in 1/1024 with truncating division held to 0 .. n - 1, and without
// a matrix the unsigned kernel keeping the looked-up value.
TEST(DevelopKernels, SignedAndUnsignedFollowTheKernelText) {
  RavZCurve curve1, curve2;
  RavZMatrix3 m1, m2;
  bool set = false, fromCallback = false;
  ASSERT_EQ(RavEDevelopInputColorSetup(nullptr, nullptr, &curve1, &curve2, &set, &m1, &m2, &fromCallback), 0);
  RavZMatrix3 identity;
  identity.SetIdentity();
  std::mt19937 rng(11);
  for (const RavZMatrix3* matrix : {&m1, &identity}) {
    RavZColorMatch match;
    ASSERT_EQ(RavEDevelopInputSetupColorMatch(&match, *matrix, kDevTop, &curve1), 0);
    ASSERT_EQ(match.Build(nullptr), 0);
    const int32_t n = match.GetTableLength();
    ASSERT_EQ(n, kDevTop + 1);
    const uint16_t* lin = match.GetLinearTable();
    const int32_t* A = match.GetInputFixed();
    const bool on = match.IsInputMatrixActive();
    EXPECT_EQ(on, matrix == &m1);
    DevLine u(400), s(400);
    for (size_t i = 0; i < u.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        u[i].ch[c] = static_cast<uint16_t>(i < 8 ? 4090 + i * 700 : rng() % 6000);
        s[i].ch[c] = static_cast<uint16_t>(static_cast<int16_t>(int(rng() % 12000) - 6000));
      }
    auto expect = [&](const DevLine& in, bool signedSamples, const DevLine& out) {
      for (size_t i = 0; i < in.size(); ++i) {
        int64_t l[3];
        for (int c = 0; c < 3; ++c) {
          const int32_t v = signedSamples ? int16_t(in[i].ch[c]) : in[i].ch[c];
          l[c] = v >= 0 ? lin[std::min(v, n - 1)] : -int64_t(lin[std::min(-v, n - 1)]);
        }
        for (int k = 0; k < 3; ++k) {
          int64_t v = on ? (A[3 * k] * l[0] + A[3 * k + 1] * l[1] + A[3 * k + 2] * l[2]) / 1024 : l[k];
          if (on || signedSamples) v = std::clamp<int64_t>(v, 0, n - 1);
          ASSERT_EQ(out[i].ch[k], v) << "pixel " << i << " channel " << k;
        }
      }
    };
    DevLine uo = u, so = s;
    ASSERT_EQ(match.ConvertLine(uo.data(), int32_t(uo.size())), 0);
    ASSERT_EQ(match.ConvertLineSigned(so.data(), int32_t(so.size())), 0);
    expect(u, false, uo);
    expect(s, true, so);
  }
}

// --- Colour management ------------------------------------------------------------------------

class DevelopIcc : public RavTestTempDirFixture {
 protected:
  void SetUp() override {
    RavYPathSpecDirA dir;
    ASSERT_EQ(dir.SetPath(tempPath().c_str()), 0);
    ASSERT_EQ(RavESetICCProfileFolder(&dir), 0);
  }
  void TearDown() override {
    RavEDeleteICCProfileFiles();
    RavEReleaseICCProfileFolder();
  }
};

// Tone mode 100 converts through the file's own profile, as lcms2 converts
// into the working profile; a file without one fails its pass set-up.
TEST_F(DevelopIcc, ToneMode100UsesTheFilesProfile) {
  auto toneMode100 = [](RavEISInputTiff4Develop& in) {
    in.LockOptions();
    in.SetOption(RAVE_DEVELOP_TONE_ICC);
    in.UnlockOptions();
  };
  DevTiffOptions plain;
  DevOpened<RavEISInputTiff4Develop> none(DevLibtiff(plain), toneMode100);
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.input.OpenSequentialRead(nullptr, nullptr), -1);
  // The failed set-up left no pass behind: another mode reads.
  none.input.SetOption(-1);
  int16_t st = -1;
  DevPass(none.input, &st);
  EXPECT_EQ(st, 0);

  cmsHPROFILE other = DevLinearProfile(kDevOther);
  DevTiffOptions o;
  o.icc = DevProfileBytes(other);
  DevOpened<RavEISInputTiff4Develop> in(DevLibtiff(o), toneMode100);
  ASSERT_EQ(in.status, 0);
  const RavERawInfoCodeText& item = in.input.GetImageInfo()->GetRawInfo()->m_codeTexts[RAVE_RAWINFO_CODETEXT_PROFILE];
  EXPECT_TRUE(item.m_valid);
  EXPECT_EQ(item.m_code, RAVE_DEVELOP_PROFILE_OTHER);
  const DevLine out = DevPass(in.input, &st);
  ASSERT_EQ(st, 0);
  RavXcmsProfile* internal = RavEGetInternalICCProfile();
  ASSERT_NE(internal, nullptr);
  cmsHPROFILE working = cmsOpenProfileFromMem(internal->GetData()->GetBytes(), internal->GetData()->GetByteCount());
  DevExpectNear(out, DevLcms(other, working, DevWiden(DevTiffPixels(o))), 3);
  RavZCurve tone;
  int32_t kind = -1;
  ASSERT_EQ(in.input.GetToneCurve(&tone, &kind, nullptr), 0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(tone.GetCount(), 256);
  cmsCloseProfile(working);
  cmsCloseProfile(other);

  // An Adobe RGB (1998) profile is named as such; the matrix path serves it,
  // so tone mode 100 finds nothing to convert with.
  RavZcmsProfileAdobeRGB reference;
  ASSERT_TRUE(reference.Build());
  RavZStorageMemoryWrite sink;
  ASSERT_TRUE(reference.Save(&sink));
  DevTiffOptions withAdobe;
  withAdobe.icc.resize(static_cast<size_t>(sink.GetSize()));
  LONG n = sink.GetSize();
  sink.Seek(0, RAVZ_SEEK_SET);
  sink.Read(withAdobe.icc.data(), n);
  DevOpened<RavEISInputTiff4Develop> adobe(DevLibtiff(withAdobe), toneMode100);
  ASSERT_EQ(adobe.status, 0);
  EXPECT_EQ(adobe.input.GetImageInfo()->GetRawInfo()->m_codeTexts[RAVE_RAWINFO_CODETEXT_PROFILE].m_code, 1);
  EXPECT_EQ(adobe.input.OpenSequentialRead(nullptr, nullptr), -1);
}

// A line the transform cannot convert is reported, not delivered in the
// file's colours.
TEST(DevelopIccLine, FailedTransformFailsTheLine) {
  DevLine line = {{{0, 2048, 4095}}, {{100, 200, 300}}}, scratch(4);
  const DevLine before = line;
  RavTestFakeTransform failing(1);
  EXPECT_EQ(RavEDevelopInputIccConvertLine(&failing, line.data(), 2, scratch.data()), -1);
  EXPECT_EQ(0, std::memcmp(line.data(), before.data(), sizeof(_RAVZPIXEL48) * 2));
  RavTestFakeTransform inverting;
  EXPECT_EQ(RavEDevelopInputIccConvertLine(&inverting, line.data(), 2, scratch.data()), 0);
  EXPECT_EQ(line[0].ch[0], kDevTop);
  EXPECT_EQ(line[0].ch[2], 0);
  EXPECT_EQ(line[1].ch[1], kDevTop - 200);
}

// --- Maker-note defaults ----------------------------------------------------------------------

// The Korvel maker note as the defaults' source: a JPEG whose Software
// names the re-saving software (in any letter case) gets none, a TIFF gets
// them whatever its Software says.
TEST(DevelopMakerNote, SoftwareTestIsTheJpegInputsOnly) {
  auto korvel = [](auto& input) {
    RavZTiffExifKorvel note;
    input.SetTiffExif(&note);
  };
  // The record changed; the operation answers 0 either way.
  auto changes = [](RavEImageServerInput& input) {
    RavBRawReadParam record;
    const double kelvin = 5000, tint = 0;
    record.SetWB(6, nullptr, nullptr, &kelvin, &tint);
    const RavBRawReadParam before(record);
    EXPECT_EQ(input.MakeUpRawReadParam(&record), 0);
    return !record.IsEqual(before);
  };
  for (const std::string software : {"", "MICROSOFT Windows Photo Viewer", "Camera 1.0"}) {
    SCOPED_TRACE(software);
    KvrBuilderOptions ko;
    ko.app1Wrapper = true;
    ko.software = software;
    const DevBytes wrapped = KvrBuilder(ko).Build();
    ASSERT_FALSE(wrapped.empty());
    // The APP1 segment (after the start of image, before the closing marker).
    const DevBytes app1(wrapped.begin() + 2, wrapped.end() - 2);
    DevOpened<RavEISInputJpeg4Develop> jpeg(DevLibjpeg(16, 8, app1), korvel);
    ASSERT_EQ(jpeg.status, 0);
    const bool skipped = software.find("MICROSOFT") != std::string::npos;
    EXPECT_EQ(changes(jpeg.input), !skipped);

    // The same note in a TIFF's Exif IFD.
    RavTestTiffBuilder tiff(RavZByteOrder::Big);
    const auto ifd0 = tiff.addIfd();
    tiff.setLongs(ifd0, 256, {4});
    tiff.setLongs(ifd0, 257, {2});
    tiff.setShorts(ifd0, 258, {8, 8, 8});
    tiff.setShorts(ifd0, 259, {1});
    tiff.setShorts(ifd0, 262, {2});
    tiff.setAscii(ifd0, 271, "KORVEL");
    tiff.setAscii(ifd0, 272, "KVR TEST");
    tiff.setShorts(ifd0, 277, {3});
    tiff.setLongs(ifd0, 278, {2});
    if (!software.empty()) tiff.setAscii(ifd0, 305, software);
    tiff.setStrips(ifd0, {DevBytes(24, 90)});
    const auto exif = tiff.addSubIfd(ifd0, 34665);
    tiff.setShorts(exif, 34855, {100});
    tiff.setBytes(exif, 37500, KvrBuilder(ko).BuildNote(), RavTestTiffType::Undefined);
    DevOpened<RavEISInputTiff4Develop> tif(tiff.build(), korvel);
    ASSERT_EQ(tif.status, 0);
    EXPECT_TRUE(changes(tif.input));
  }
  // A plain structure (no Korvel note) gets nothing.
  DevOpened<RavEISInputJpeg4Develop> plain(DevLibjpeg(16, 8));
  ASSERT_EQ(plain.status, 0);
  EXPECT_FALSE(changes(plain.input));
}

}  // namespace
