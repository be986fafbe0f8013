// Display colour management: profiles bound to the platform, the built
// display profile and transforms, checked against lcms2 used directly on
// the same bytes.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/foundation/RavZStorage.h"
#include "host/RavXcmsTransform.h"
#include "support/RavTestIccBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the reference profile, saves it to a memory stream and reads it back from the start. The
// checks are EXPECT rather than ASSERT because gtest's ASSERT macros return without a value, which
// a function returning Bytes does not allow.
Bytes SavedSRGB() {
  RavZcmsProfileSRGB ref;
  EXPECT_TRUE(ref.Build());
  RavZStorageMemoryWrite sink;
  EXPECT_TRUE(ref.Save(&sink));
  Bytes out(static_cast<size_t>(sink.GetSize()));
  LONG n = sink.GetSize();
  // Saving leaves the stream's position behind the last byte written, so it is moved back before
  // the read.
  sink.Seek(0, RAVZ_SEEK_SET);
  sink.Read(out.data(), n);
  return out;
}

// The reference's colorants as doubles.
const RavZVector3 kRed(28578 / 65536.0, 14581 / 65536.0, 912 / 65536.0);
// Dividing by 65536 is exact in a double, so the ICC 16.16 encoding gets these values back
// unchanged. The three colorants add up to 63195, 65534 and 54073 in 65536ths, close to the header
// white of 63190, 65536 and 54061 checked in BuiltProfileFollowsTheTables.
const RavZVector3 kGreen(25241 / 65536.0, 46981 / 65536.0, 6362 / 65536.0);
const RavZVector3 kBlue(9376 / 65536.0, 3972 / 65536.0, 46799 / 65536.0);

// Keeps both ends of the conversion twice: as the host uses them (the path in source, the profile
// object linear) and as raw bytes. Direct() opens those bytes with lcms2, so a difference in the
// results comes from the host's handling and not from different profiles.
class XcmsTest : public TccbFixture {
 protected:
  // The base fixture goes first because the folder used below is inherited from it. The order
  // after that matters too: the bytes must exist before they are written, and linear must be built
  // before its data is copied.
  void SetUp() override {
    TccbFixture::SetUp();
    srgb = SavedSRGB();
    srgbPath = dir.writeFile("srgb.icc", srgb.data(), srgb.size());
    ASSERT_TRUE(RavXcmsBuildProfile(linear, "TELMORAN Internal Use", kRed, kGreen, kBlue, 1.0, 1.0, 1.0,
                                    RavZcmsSig("mntr")));
    // A copy of its own, so Direct() and the tests that patch a header never touch the data held
    // by linear.
    linearBytes.assign(linear.GetData()->GetBytes(), linear.GetData()->GetBytes() + linear.GetData()->GetByteCount());
    ASSERT_EQ(source.SetFileName(srgbPath.c_str()), 0);
  }

  // lcms2's own transform on the same bytes, perceptual, best mode.
  cmsHTRANSFORM Direct(cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number extra = 0) {
    // The profiles can be closed before returning because an lcms2 transform no longer needs them
    // once it is created. The transform itself belongs to the caller, who must pass it to
    // cmsDeleteTransform.
    cmsHPROFILE a = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(linearBytes.data(), cmsUInt32Number(linearBytes.size()));
    cmsHTRANSFORM t = cmsCreateTransform(a, in, b, out, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC | extra);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return t;
  }

  // The common case: from the calibrated source profile named by a path to linear, without a
  // proofing profile. CreateRefusals shows what happens when the path or the destination is left
  // out.
  bool MakeTransform(RavXcmsTransform& t) { return t.Create(&linear, nullptr, 0, true, &source, 0); }

  Bytes srgb;
  Bytes linearBytes;
  std::string srgbPath;
  RavXcmsProfile linear;
  RavYPathSpecA source;
};

// Repeatable pixels whose channels advance at different speeds and wrap at 16 bits, so a line
// mixes dark, bright and saturated colours. Pixel 100 is {32164, 16684, 4235}.
std::vector<_RAVZPIXEL48> Line48(int n) {
  std::vector<_RAVZPIXEL48> v(n);
  for (int i = 0; i < n; ++i)
    v[i] = {{uint16_t(i * 977 % 65536), uint16_t(i * 4099 % 65536), uint16_t(65535 - i * 613 % 65536)}};
  return v;
}

// The bytes are copied in memory order: blue, green, red, then the x byte that must survive a
// conversion. The casts wrap at 256, so pixel 5 is {35, 65, 250, 155} and the x byte of pixel 9 is
// 279 - 256 = 23.
std::vector<_RAVZPIXEL32> Quads(int n) {
  std::vector<_RAVZPIXEL32> v(n);
  for (int i = 0; i < n; ++i) {
    uint8_t b[4] = {uint8_t(i * 7), uint8_t(i * 13), uint8_t(255 - i), uint8_t(i * 31)};
    std::memcpy(&v[i], b, 4);
  }
  return v;
}

}  // namespace

TEST_F(XcmsTest, BuiltProfileFollowsTheTables) {
  const Bytes& b = linearBytes;
  auto u32 = [&b](size_t at) { return RavTestIcc::U32At(b, at); };
  EXPECT_EQ(u32(0), b.size());
  // Version 2.1 of the ICC format; the major version is in the top byte.
  EXPECT_EQ(u32(8), 0x02100000u);
  EXPECT_EQ(u32(12), RavZcmsSig("mntr"));
  EXPECT_EQ(u32(36), RavZcmsSig("acsp"));
  EXPECT_EQ(u32(40), RavZcmsSig("MSFT"));
  EXPECT_EQ(u32(48), RavZcmsSig("RAV "));
  // The header's illuminant is D50 in 65536ths: about 0.9642, 1.0 and 0.8249.
  EXPECT_EQ(u32(68), 63190u);
  EXPECT_EQ(u32(72), 65536u);
  EXPECT_EQ(u32(76), 54061u);
  const char* order[] = {"cprt", "desc", "wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  ASSERT_EQ(u32(128), 10u);
  // The tag table follows the count at offset 128, with 12 bytes an entry, so entry 4 (rXYZ)
  // starts at 180. The order of the tags is checked, not just their presence.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(u32(132 + 12 * i), RavZcmsSigOf(order[i])) << i;

  ASSERT_EQ(linear.Open(0), 0);
  EXPECT_NE(linear.GetSystemHandle(), nullptr);
  EXPECT_TRUE(linear.IsValid());
  EXPECT_STREQ(linear.GetDescription(), "TELMORAN Internal Use");
  RavZcmsProfile::ElementContainer e;
  ASSERT_EQ(linear.GetElement(RavZcmsSig("wtpt"), e), 0);
  // The media white differs from the header's illuminant: 62289 / 65536 is about 0.9505. Comparing
  // doubles for equality works because a division by 65536 is exact.
  EXPECT_EQ(dynamic_cast<RavZcmsProfile::RavZcmsElementXYZ*>(e.GetObject())->GetX(), 62289 / 65536.0);
  ASSERT_EQ(linear.GetElement(RavZcmsSig("bkpt"), e), 0);
  EXPECT_EQ(dynamic_cast<RavZcmsProfile::RavZcmsElementXYZ*>(e.GetObject())->GetY(), 0.0);
  ASSERT_EQ(linear.GetElement(RavZcmsSig("gTRC"), e), 0);
  // 0x0100 is 1.0 in the curve tag's 8.8 fixed point, the gamma given to RavXcmsBuildProfile in
  // SetUp.
  EXPECT_EQ(dynamic_cast<RavZcmsProfile::RavZcmsElementCurve*>(e.GetObject())->GetEntry(0), 0x0100u);
  EXPECT_EQ(linear.Clone(), nullptr);  // open profiles are not cloned
  linear.Close();
  EXPECT_EQ(linear.GetSystemHandle(), nullptr);

  cmsHPROFILE h = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
  cmsCloseProfile(h);
}

TEST_F(XcmsTest, ProfileDataAndPlatformOpen) {
  RavXcmsProfileData data(srgb.data(), int32_t(srgb.size()));
  const PROFILE* record = data.GetSystemProfile();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->dwType, PROFILE_MEMBUFFER);
  EXPECT_EQ(record->cbDataSize, srgb.size());
  EXPECT_EQ(std::memcmp(record->pProfileData, srgb.data(), srgb.size()), 0);
  EXPECT_EQ(data.GetPathName(), nullptr);

  // A file with bytes behind the profile: only the profile is read.
  Bytes padded = srgb;
  // The size field in the header still holds the unpadded length, so a load that went by the
  // file's length would report 100 bytes too many.
  padded.resize(srgb.size() + 100, 0xAB);
  RavYPathSpecA path;
  ASSERT_EQ(path.SetFileName(dir.writeFile("padded.icc", padded.data(), padded.size()).c_str()), 0);
  RavXcmsProfileData fromFile;
  ASSERT_TRUE(fromFile.LoadFile(path));
  EXPECT_EQ(fromFile.GetByteCount(), srgb.size());
  EXPECT_NE(fromFile.GetPathName(), nullptr);
  RavYPathSpecA missing;
  ASSERT_EQ(missing.SetFileName(dir.file("missing.icc").c_str()), 0);
  // The object already holds a profile on purpose: a failed load must not drop or replace it.
  EXPECT_FALSE(fromFile.LoadFile(missing));
  EXPECT_EQ(fromFile.GetByteCount(), srgb.size());  // kept

  // The standard profile is the platform's sRGB.
  RavXcmsProfileData standard;
  ASSERT_TRUE(standard.LoadStandardProfile());
  RavXcmsProfile standardProfile(&standard);
  EXPECT_EQ(standardProfile.Open(0), 0);

  // Plain profile data is bound to the platform too.
  RavZcmsProfileData plain(srgb.data(), int32_t(srgb.size()));
  RavXcmsProfile fromPlain(&plain);
  EXPECT_EQ(fromPlain.Open(0), 0);

  // A profile the engine reads but the platform refuses stays closed: -1.
  Bytes noAcsp = srgb;
  // Zeroes just the "acsp" signature at offset 36. Size, tags and data stay as they were, so the
  // refusal can come from nothing else.
  RavTestIcc::PutU32(noAcsp, 36, 0);
  RavXcmsProfileData refused(noAcsp.data(), int32_t(noAcsp.size()));
  RavXcmsProfile p(&refused);
  EXPECT_EQ(p.Open(0), -1);
  EXPECT_FALSE(p.IsOpen());
  EXPECT_EQ(p.GetSystemHandle(), nullptr);
}

TEST_F(XcmsTest, LinesEqualLcms2) {
  RavXcmsTransform t;
  ASSERT_TRUE(MakeTransform(t));
  const int n = 4000;
  const auto in48 = Line48(n);
  std::vector<_RAVZPIXEL48> out48(n), want48(n);
  // The comparison is byte for byte without a tolerance. It therefore also pins the intent, the
  // precalculation flag and the blue-first channel order that the host must share with Direct().
  ASSERT_TRUE(t.Translate16To16(in48.data(), out48.data(), n));
  cmsHTRANSFORM d = Direct(TYPE_BGR_16, TYPE_BGR_16);
  cmsDoTransform(d, in48.data(), want48.data(), n);
  cmsDeleteTransform(d);
  EXPECT_EQ(std::memcmp(out48.data(), want48.data(), sizeof(_RAVZPIXEL48) * n), 0);

  const auto quads = Quads(n);
  std::vector<_RAVZPIXEL32> outQ(n), wantQ(n);
  ASSERT_TRUE(t.TranslateQuads(quads.data(), outQ.data(), n));
  // Without the copy flag lcms2 leaves the fourth byte of the output alone, and wantQ would not
  // receive the x bytes that TranslateQuads carries over.
  d = Direct(TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA);
  cmsDoTransform(d, quads.data(), wantQ.data(), n);
  cmsDeleteTransform(d);
  EXPECT_EQ(std::memcmp(outQ.data(), wantQ.data(), 4 * n), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&outQ[5])[3], uint8_t(5 * 31));  // x kept

  ASSERT_TRUE(t.Translate16To32(in48.data(), outQ.data(), n));
  d = Direct(TYPE_BGR_16, TYPE_BGRA_8);
  // Both buffers still hold the x bytes of the previous comparison, and lcms2 does not write them
  // for an input without alpha. Clearing wantQ alone makes the test demand that Translate16To32
  // sets x to 0 itself.
  std::memset(wantQ.data(), 0, 4 * n);
  cmsDoTransform(d, in48.data(), wantQ.data(), n);
  cmsDeleteTransform(d);
  EXPECT_EQ(std::memcmp(outQ.data(), wantQ.data(), 4 * n), 0);

  RavZcmsColorArray colours(COLOR_RGB, 3);
  colours.GetRecords()[1].rgb = {65535, 32768, 0};
  // Created without a count: TranslateColors has to size the result to the three input records.
  RavZcmsColorArray result(COLOR_RGB);
  ASSERT_TRUE(t.TranslateColors(&result, &colours));
  ASSERT_EQ(result.GetCount(), 3u);
  EXPECT_EQ(result.GetRecords()[1].rgb.red, 65535);
  EXPECT_LT(result.GetRecords()[1].rgb.green, 32768);  // towards linear
}

TEST_F(XcmsTest, GreyRampFollowsTheReferenceCurve) {
  RavXcmsTransform t;
  ASSERT_TRUE(MakeTransform(t));
  std::vector<_RAVZPIXEL48> ramp(4097), out(4097);
  for (int i = 0; i <= 4096; ++i) {
    // The ramp hits both ends exactly, 0 and 65535; the middle step 2048 gives 32767. The largest
    // product, 4096 * 65535, still fits an int.
    const uint16_t v = uint16_t(i * 65535 / 4096);
    ramp[i] = {{v, v, v}};
  }
  ASSERT_TRUE(t.Translate16To16(ramp.data(), out.data(), 4097));
  int worst = 0;
  for (int i = 0; i <= 4096; ++i) {
    // Maps the 16-bit value to a position in the 1024-entry curve and interpolates between two
    // neighbours: 32767 lands at about 511.49, between entries 511 and 512. At 65535 the position
    // is 1023, so k is held at 1022 with f = 1, which keeps k + 1 inside the table.
    const double pos = ramp[i].ch[0] * 1023.0 / 65535.0;
    const int k = pos >= 1023 ? 1022 : int(pos);
    const double f = pos - k;
    const double want =
        RavZcmsProfileSRGB::CurveEntry(k) * (1 - f) + RavZcmsProfileSRGB::CurveEntry(k + 1) * f;
    // The destination is linear and grey stays neutral, so the three channels are held against the
    // same curve value. The worst difference allowed is 4 steps of 65535.
    for (int c = 0; c < 3; ++c) worst = std::max(worst, int(std::lround(std::abs(out[i].ch[c] - want))));
  }
  EXPECT_LE(worst, 4);

  // A tiled buffer in place through the same transform keeps its alpha.
  RavZTccb* buffer = New(4, {200, 100, 50, 77});
  const RavZRect r(0, 0, 20, 3);
  _RAVZPIXEL32 px;
  const uint8_t bytes[4] = {200, 100, 50, 77};
  std::memcpy(&px, bytes, 4);
  _RAVZPIXEL32 want;
  // One pixel through TranslateQuads, which LinesEqualLcms2 checks against lcms2, gives the value
  // expected of the tiled buffer.
  ASSERT_TRUE(t.TranslateQuads(&px, &want, 1));
  ASSERT_EQ(t.TransformTccbInPlace(buffer, &r, nullptr), 0);
  const auto got = Pixel(buffer, 7, 2);
  EXPECT_EQ(std::memcmp(got.data(), &want, 4), 0);
  EXPECT_EQ(got[3], 77);
  buffer->Free();
}

namespace {

// A bitmap of width x 2 pixels at bits per pixel with the rows filled.
struct Dib {
  RavZDIB dib;
  Dib(int32_t width, int32_t bits, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0) {
    EXPECT_TRUE(dib.Create(width, 2, bits));
    // TransformDIB accepts 16-bit words by their masks, so these must be set before the transform
    // runs.
    if (bits == 16) {
      dib.SetMask(0, r);
      dib.SetMask(1, g);
      dib.SetMask(2, b);
    }
    // 37 is odd, so the byte pattern repeats only after 256 bytes; a row read at the wrong offset
    // gives different colours.
    for (int32_t i = 0; i < dib.GetImageSize(); ++i) dib.GetBits()[i] = uint8_t(i * 37 + 11);
  }
};

}  // namespace

TEST_F(XcmsTest, BitmapsAtTheirStride) {
  RavXcmsTransform t;
  ASSERT_TRUE(MakeTransform(t));
  // 24 bits, odd width, with a wider stride than the rows need.
  Dib triplets(5, 24);
  // A row needs 15 bytes and is padded to 16, so the block holds 32 bytes of pixels, while two
  // rows at a stride of 24 need 48.
  ASSERT_EQ(triplets.dib.SetStride(24), 0);  // the block has no room: refused
  RavZDIB wide;
  uint32_t size = 0;
  // The extra 16 bytes are what the wider stride lacks: 2 * 24 - 2 * 16. They have to be counted
  // in the size given to Attach as well, or SetStride would refuse again.
  BITMAPINFOHEADER* block = RavZDIBCreate(5, 2, 24, 2, -1, &size, 16);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(wide.Attach(block, size + 16));
  ASSERT_EQ(wide.SetStride(24), 24);
  for (int32_t i = 0; i < wide.GetImageSize(); ++i) wide.GetBits()[i] = uint8_t(i * 37 + 11);
  // The transform works in place, so the input is saved first for the reference.
  Bytes before(wide.GetBits(), wide.GetBits() + wide.GetImageSize());
  ASSERT_TRUE(t.TransformDIB(&wide));
  cmsHTRANSFORM d = Direct(TYPE_BGR_8, TYPE_BGR_8);
  for (int row = 0; row < 2; ++row) {
    uint8_t want[15];
    cmsDoTransform(d, before.data() + 24 * row, want, 5);
    EXPECT_EQ(std::memcmp(wide.GetBits() + 24 * row, want, 15), 0) << row;
  }
  cmsDeleteTransform(d);
  wide.Free();
  RavZFreeMemory(block);

  // 5-6-5 and 5-5-5 words: within one step of the 8-bit result.
  d = Direct(TYPE_BGR_8, TYPE_BGR_8);
  for (int kind : {565, 555}) {
    Dib words(7, 16, kind == 565 ? 0xF800 : 0x7C00, kind == 565 ? 0x07E0 : 0x03E0, 0x001F);
    Bytes in(words.dib.GetBits(), words.dib.GetBits() + words.dib.GetImageSize());
    ASSERT_TRUE(t.TransformDIB(&words.dib)) << kind;
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 7; ++x) {
        const uint8_t* pin = in.data() + row * words.dib.GetStride() + 2 * x;
        const uint8_t* pout = words.dib.GetBits() + row * words.dib.GetStride() + 2 * x;
        const uint32_t wi = pin[0] | (pin[1] << 8), wo = pout[0] | (pout[1] << 8);
        const int gbits = kind == 565 ? 6 : 5, rshift = kind == 565 ? 11 : 10;
        // Repeats the top bits in the low ones so that full scale stays full scale: 31 becomes 255
        // and 63 becomes 255, while the 5-bit value 16 becomes 132.
        auto widen = [](uint32_t v, int bits) { return bits == 6 ? (v << 2) | (v >> 4) : (v << 3) | (v >> 2); };
        const uint8_t bgr[3] = {uint8_t(widen(wi & 31, 5)), uint8_t(widen((wi >> 5) & ((1 << gbits) - 1), gbits)),
                                uint8_t(widen((wi >> rshift) & 31, 5))};
        uint8_t want[3];
        cmsDoTransform(d, bgr, want, 1);
        const int got[3] = {int(wo & 31), int((wo >> 5) & ((1 << gbits) - 1)), int((wo >> rshift) & 31)};
        const int bitsOf[3] = {5, gbits, 5};
        for (int c = 0; c < 3; ++c) {
          // Scales the 8-bit reference to the channel's range, leaving the fraction: 200 in 5 bits
          // is 24.3, so 24 and 25 both pass. The tolerance covers rounding as well as truncation.
          const double exact = want[c] * ((1 << bitsOf[c]) - 1) / 255.0;
          EXPECT_LE(std::abs(got[c] - exact), 1.0) << kind << " " << x << " " << c;
        }
      }
    }
  }
  cmsDeleteTransform(d);
  // Other 16-bit masks are refused.
  Dib odd(3, 16, 0xF000, 0x0F00, 0x00F0);
  EXPECT_FALSE(t.TransformDIB(&odd.dib));
}

TEST_F(XcmsTest, CreateRefusals) {
  RavXcmsTransform t;
  EXPECT_FALSE(t.Create(&linear, nullptr, 0, true, nullptr, 0));  // calibrated needs a path
  EXPECT_FALSE(t.IsValid());
  RavYPathSpecA longPath;
  // SetFileName accepts this path, so the refusal is Create's own. A LOGCOLORSPACEA stores the
  // file name in a field of 260 bytes, which 300 characters overrun.
  const std::string deep = dir.path() + "/" + std::string(300, 'x') + ".icc";
  ASSERT_EQ(longPath.SetFileName(deep.c_str()), 0);
  EXPECT_FALSE(t.Create(&linear, nullptr, 0, true, &longPath, 0));
  EXPECT_FALSE(t.Create(nullptr, nullptr, 0, false, nullptr, 0));
  EXPECT_TRUE(t.Create(&linear, nullptr, 0, false, nullptr, 0));  // sRGB to the profile
  // Called on a transform that is already valid: Create may be repeated without a Delete in
  // between.
  EXPECT_TRUE(t.Create(&linear, &linear, NORMAL_MODE, false, nullptr, LCS_GM_GRAPHICS));  // proofed
  EXPECT_TRUE(t.Delete());
  // Deleting again with nothing left to delete still succeeds.
  EXPECT_TRUE(t.Delete());

  LOGCOLORSPACEA space;
  ASSERT_TRUE(RavXcmsInitColorSpaceCalibrated(&space, "a.icc"));
  EXPECT_EQ(space.lcsGammaRed, 2u);
  EXPECT_EQ(space.lcsIntent, LCS_GM_IMAGES);
  EXPECT_EQ(space.lcsEndpoints.ciexyzRed.ciexyzX, 0);
  // Reuses the filled structure, so the sRGB form must clear the gammas itself. The size of 328 is
  // 68 bytes of fixed fields and the 260-byte file name.
  RavXcmsInitColorSpaceSRGB(&space);
  EXPECT_EQ(space.lcsSize, 328u);
  EXPECT_EQ(space.lcsGammaBlue, 0u);
}

TEST_F(XcmsTest, CreateTransformFromFiles) {
  RavYPathSpecA destination;
  ASSERT_EQ(destination.SetFileName(dir.writeFile("linear.icc", linearBytes.data(), linearBytes.size()).c_str()),
            0);
  RavZObjContainer<RavXcmsTransform> holder;
  EXPECT_EQ(RavXcmsCreateTransform(&source, &destination, nullptr, LCS_GM_IMAGES), -1);
  ASSERT_EQ(RavXcmsCreateTransform(&source, &destination, &holder, LCS_GM_IMAGES), 0);
  RavXcmsTransform* made = holder.GetObject();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsValid());

  RavYPathSpecA missing;
  ASSERT_EQ(missing.SetFileName(dir.file("none.icc").c_str()), 0);
  // A file that cannot be loaded gives -1 and leaves the holder as it was.
  EXPECT_EQ(RavXcmsCreateTransform(&source, &missing, &holder, LCS_GM_IMAGES), -1);
  EXPECT_EQ(holder.GetObject(), made);  // untouched

  Bytes noAcsp = linearBytes;
  RavTestIcc::PutU32(noAcsp, 36, 0);
  RavYPathSpecA refused;
  ASSERT_EQ(refused.SetFileName(dir.writeFile("noacsp.icc", noAcsp.data(), noAcsp.size()).c_str()), 0);
  // Here both files can be read but the platform refuses one, which gives -2. Unlike the -1 case
  // this empties the holder, so a caller cannot count on its earlier transform after a failure.
  EXPECT_EQ(RavXcmsCreateTransform(&source, &refused, &holder, LCS_GM_IMAGES), -2);
  EXPECT_FALSE(holder);
}

namespace {

class StoppingTransform : public RavXcmsTransform {
 public:
  // Answers 1 while current is 0 and 0 from then on, so the run is broken off inside the two-row
  // bitmap below.
  int32_t Progress(uint32_t, uint32_t current) override { return current < 1 ? 1 : 0; }
};

}  // namespace

TEST_F(XcmsTest, ProgressStopsABitmap) {
  StoppingTransform t;
  ASSERT_TRUE(t.Create(&linear, nullptr, 0, true, &source, 0));
  Dib quads(4, 32);
  Bytes before(quads.dib.GetBits(), quads.dib.GetBits() + quads.dib.GetImageSize());
  EXPECT_FALSE(t.TransformDIB(&quads.dib));
  // Both rows must be unchanged: a stopped transform leaves no half-converted bitmap behind.
  EXPECT_EQ(std::memcmp(quads.dib.GetBits(), before.data(), before.size()), 0);
}
