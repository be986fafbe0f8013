// The profile writer's layout and links, and the built-in references with
// the classification cases.
#include <gtest/gtest.h>

#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/color/RavZcmsProfileWriter.h"
#include "RavZcmsTestUtil.h"
#include "support/RavTestIccBuilder.h"

using namespace RavZcmsTest;
namespace Icc = RavTestIcc;
using P = RavZcmsProfile;

namespace {

// A header with the display defaults, for tests that care about the tags and need some header
// because saving fails without one.
RavZcmsProfileHeader DisplayHeader() {
  RavZcmsProfileHeader h;
  h.SetDisplayDefaults();
  return h;
}

}  // namespace

TEST(RavZcmsProfileWriter, LayoutOfOneTag) {
  RavZcmsProfileWriter w;
  ASSERT_EQ(w.Open(1), 0);
  bool ok = true;
  EXPECT_TRUE(Save(w, &ok).empty());
  EXPECT_FALSE(ok);  // no header: nothing written
  ASSERT_EQ(w.SetHeader(DisplayHeader()), 0);
  ASSERT_TRUE(w.SetWhitePoint(RavZVector3(0.9505, 1.0, 1.0891)));
  Bytes b = Save(w, &ok);
  ASSERT_TRUE(ok);
  // 128 bytes of header, 4 of tag count, 12 for the one table entry and 20 of XYZ data make 164.
  // The data therefore starts at 144, the offset expected in the entry below.
  ASSERT_EQ(b.size(), 164u);
  EXPECT_EQ(U32(b, 0), 164u);
  EXPECT_EQ(U32(b, 128), 1u);
  EXPECT_EQ(U32(b, 132), Icc::Sig("wtpt"));
  EXPECT_EQ(U32(b, 136), 144u);
  EXPECT_EQ(U32(b, 140), 20u);
  auto back = Open(b);
  ASSERT_TRUE(back->IsOpen());
  // The saved and reopened white point is compared with the one the writer still holds, so the
  // rounding of 0.9505 to fixed point does not matter here.
  EXPECT_TRUE(back->IsSameXYZ(Icc::Sig("wtpt"), &w));
}

TEST(RavZcmsProfileWriter, CurvesPadAndLinksShare) {
  RavZcmsProfileWriter w;
  ASSERT_EQ(w.Open(1), 0);
  ASSERT_EQ(w.SetHeader(DisplayHeader()), 0);
  ASSERT_TRUE(w.SetRedGamma(2.2));  // 14 bytes
  ASSERT_TRUE(w.SetWhitePoint(RavZVector3(1, 1, 1)));
  ASSERT_TRUE(w.LinkTag(Icc::Sig("gTRC"), Icc::Sig("rTRC")));
  ASSERT_TRUE(w.LinkTag(Icc::Sig("bTRC"), Icc::Sig("rTRC")));
  EXPECT_FALSE(w.LinkTag(Icc::Sig("bTRC"), Icc::Sig("rTRC")));  // exists
  EXPECT_FALSE(w.LinkTag(Icc::Sig("kTRC"), Icc::Sig("xxxx")));  // nothing to share
  Bytes b = Save(w);
  // 4 entries: data from 180; the curve takes 16, the XYZ follows.
  ASSERT_EQ(b.size(), 180u + 16 + 20);
  // The first entry's offset: 128 + 4 + 4 * 12 = 180. The curve's 14 bytes are padded to 16, so
  // the white point begins at 196.
  EXPECT_EQ(U32(b, 132 + 4), 180u);
  EXPECT_EQ(U32(b, 144 + 4), 196u);
  for (int i : {2, 3}) {
    EXPECT_EQ(U32(b, 132 + 12 * i + 4), 180u);
    // A link repeats the offset and size of its source. The size stays at the true 14 bytes;
    // padding moves only the data that follows.
    EXPECT_EQ(U32(b, 132 + 12 * i + 8), 14u);
  }
  // Reading back works while open, in either mode, through the link too.
  P::ElementContainer e;
  ASSERT_EQ(w.GetElement(Icc::Sig("bTRC"), e), 0);
  // The gamma is stored in 1/256 steps: 2.2 * 256 = 563.2 is rounded to 563, and 563 / 256 is
  // 2.19921875.
  EXPECT_DOUBLE_EQ(dynamic_cast<P::RavZcmsElementCurve*>(e.GetObject())->GetGamma(), 2.19921875);

  // Replacing a linked tag gives it its own data: the link is dropped.
  P::RavZcmsElementCurve own;
  own.SetGamma(1.0);
  ASSERT_TRUE(w.AddTag(Icc::Sig("gTRC"), &own));
  Bytes after = Save(w);
  auto p = Open(after);
  ASSERT_TRUE(p->IsOpen());
  ASSERT_EQ(p->GetElement(Icc::Sig("gTRC"), e), 0);
  EXPECT_DOUBLE_EQ(dynamic_cast<P::RavZcmsElementCurve*>(e.GetObject())->GetGamma(), 1.0);
  // The other link must still show the old gamma: replacing gTRC may not write into the data that
  // rTRC and bTRC share.
  ASSERT_EQ(p->GetElement(Icc::Sig("bTRC"), e), 0);
  EXPECT_DOUBLE_EQ(dynamic_cast<P::RavZcmsElementCurve*>(e.GetObject())->GetGamma(), 2.19921875);

  EXPECT_EQ(w.Close(), 0);
  // Closing blocks the queries but keeps the tags, as the read after reopening shows.
  EXPECT_EQ(w.GetElement(Icc::Sig("rTRC"), e), -1);
  ASSERT_EQ(w.Open(0), 0);  // read-only: queries work, changes do not
  EXPECT_EQ(w.GetElement(Icc::Sig("rTRC"), e), 0);
  EXPECT_FALSE(w.SetWhitePoint(RavZVector3(1, 1, 1)));
}

TEST(RavZcmsProfileWriter, AddReplacesAppendAdds) {
  RavZcmsProfileWriter w;
  ASSERT_EQ(w.Open(1), 0);
  P::RavZcmsElementXYZ a;
  a.SetFromVector(RavZVector3(1, 0, 0));
  P::RavZcmsElementXYZ b;
  b.SetFromVector(RavZVector3(2, 0, 0));
  ASSERT_TRUE(w.AddTag(Icc::Sig("aaaa"), &a));
  ASSERT_TRUE(w.AddTag(Icc::Sig("aaaa"), &b));
  EXPECT_EQ(w.GetTagCount(), 1u);
  ASSERT_TRUE(w.AppendTag(Icc::Sig("bbbb"), &a));
  ASSERT_TRUE(w.AppendTag(Icc::Sig("bbbb"), &b));
  EXPECT_EQ(w.GetTagCount(), 3u);
  P::ElementContainer e;
  ASSERT_EQ(w.GetElement(Icc::Sig("aaaa"), e), 0);
  EXPECT_EQ(dynamic_cast<P::RavZcmsElementXYZ*>(e.GetObject())->GetX(), 2.0);
  // AppendTag left two tags with this signature, and the lookup returns the first one, so X is 1
  // and not 2.
  ASSERT_EQ(w.GetElement(Icc::Sig("bbbb"), e), 0);
  EXPECT_EQ(dynamic_cast<P::RavZcmsElementXYZ*>(e.GetObject())->GetX(), 1.0);
  P::RavZcmsElementTxtDesc empty;
  // A description that was never given a text has nothing to store, and AddTag refuses it.
  EXPECT_FALSE(w.AddTag(Icc::Sig("desc"), &empty));
}

namespace {

Bytes SavedSRGB() {
  RavZcmsProfileSRGB ref;
  EXPECT_TRUE(ref.Build());
  // The refused second Build must also leave the first result intact, since that is what gets
  // saved next.
  EXPECT_FALSE(ref.Build());  // once only
  return Save(ref);
}

Bytes SavedAdobe() {
  RavZcmsProfileAdobeRGB ref;
  EXPECT_TRUE(ref.Build());
  return Save(ref);
}

// XYZ values in s15Fixed16, so 62289 stands for 0.95045. The three Adobe colorants add up to
// 63190, 65536, 54061, the D50 white, although the white point tag used with them is D65.
const int32_t kD65[3] = {62289, 65536, 71372};
const int32_t kAdobeR[3] = {39960, 20389, 1276};
const int32_t kAdobeG[3] = {13453, 41004, 3989};
const int32_t kAdobeB[3] = {9777, 4143, 48796};
const int32_t kSrgbR[3] = {28578, 14581, 912};
const int32_t kSrgbG[3] = {25241, 46981, 6362};
const int32_t kSrgbB[3] = {9376, 3972, 46799};

std::vector<uint16_t> SrgbCurve(int n) {
  std::vector<uint16_t> c(n);
  // Spreads n entries over the positions 0 to 1023 of the built-in curve. With 1024 entries each
  // position is used once; with 256, entry 1 takes position 4 and entry 255 takes 1023. n must be
  // at least 2, or the division is by zero.
  for (int i = 0; i < n; ++i) c[i] = RavZcmsProfileSRGB::CurveEntry(i * 1023 / (n - 1));
  return c;
}

}  // namespace

TEST(RavZcmsProfileSRGB, SavedReferencesClassifyAsThemselves) {
  auto srgb = Open(SavedSRGB());
  ASSERT_TRUE(srgb->IsOpen());
  EXPECT_TRUE(srgb->IsSRGB());
  EXPECT_FALSE(srgb->IsAdobeRGB());
  EXPECT_STREQ(srgb->GetDescription(), "sRGB IEC61966-2.1");
  auto adobe = Open(SavedAdobe());
  ASSERT_TRUE(adobe->IsOpen());
  EXPECT_TRUE(adobe->IsAdobeRGB());
  EXPECT_FALSE(adobe->IsSRGB());
  EXPECT_STREQ(adobe->GetDescription(), "Adobe RGB (1998)");
}

TEST(RavZcmsProfileSRGB, ClassificationCases) {
  const int32_t whiteNear[3] = {62325, 65536, 71372};  // X 0.9510
  const int32_t whiteFar[3] = {62391, 65536, 71372};   // X 0.9520
  // Most rows change one property of a recognised profile to find where recognition ends. For
  // sRGB, dropping the lumi tag or using 256 curve entries is enough to lose it. For Adobe RGB,
  // gamma 0x0234 (564 / 256 = 2.203) still passes while 0x01CD (about 1.8) does not, and a white X
  // that is 36 units off passes while 102 units fail.
  const struct {
    const char* name;
    Bytes profile;
    bool srgb;
    bool adobe;
  } cases[] = {
      {"sRGB-like with lumi", Icc::MatrixShaper(kD65, kSrgbR, kSrgbG, kSrgbB, SrgbCurve(1024), "s", true), true, false},
      {"sRGB-like without lumi", Icc::MatrixShaper(kD65, kSrgbR, kSrgbG, kSrgbB, SrgbCurve(1024)), false, false},
      {"sRGB-like, 256 entries", Icc::MatrixShaper(kD65, kSrgbR, kSrgbG, kSrgbB, SrgbCurve(256), "s", true), false,
       false},
      {"Adobe gamma 0x0234", Icc::MatrixShaper(kD65, kAdobeR, kAdobeG, kAdobeB, {0x0234}), false, true},
      {"Adobe gamma 1.8", Icc::MatrixShaper(kD65, kAdobeR, kAdobeG, kAdobeB, {0x01CD}), false, false},
      {"Adobe white X 0.9510", Icc::MatrixShaper(whiteNear, kAdobeR, kAdobeG, kAdobeB, {0x0233}), false, true},
      {"Adobe white X 0.9520", Icc::MatrixShaper(whiteFar, kAdobeR, kAdobeG, kAdobeB, {0x0233}), false, false},
      {"GRAY", Icc::Builder().Header(Icc::Sig("mntr"), Icc::Sig("GRAY"), Icc::Sig("XYZ ")).Tag(Icc::Sig("wtpt"), Icc::Xyz(kD65[0], kD65[1], kD65[2])).Build(),
       false, false},
  };
  for (const auto& c : cases) {
    auto p = Open(c.profile);
    ASSERT_TRUE(p->IsOpen()) << c.name;
    EXPECT_EQ(p->IsSRGB(), c.srgb) << c.name;
    EXPECT_EQ(p->IsAdobeRGB(), c.adobe) << c.name;
  }
  // A profile that was never opened has no tags to judge, and the query must answer false.
  RavZcmsProfile closed;
  EXPECT_FALSE(closed.IsSRGB());
}
