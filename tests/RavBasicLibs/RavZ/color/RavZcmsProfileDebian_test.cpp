// The reader against the ICC profiles that Debian ships (icc-profiles-free,
// colord-data, libgs-common), with lcms2 as the reference for descriptions
// and transforms.  A folder that is not installed is skipped.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZcmsTestUtil.h"
#include "support/RavTestIccBuilder.h"

using namespace RavZcmsTest;
namespace fs = std::filesystem;

namespace {

// The search does not go into subfolders, so colord and ghostscript are listed on their own and no
// file is found twice.
const char* const kFolders[] = {"/usr/share/color/icc", "/usr/share/color/icc/colord",
                                "/usr/share/color/icc/ghostscript"};

// Collects the .icc and .icm files of the folders that exist. The error_code form of is_directory
// reports a missing folder as false instead of throwing, so a machine without profiles gives an
// empty list and the tests skip.
std::vector<fs::path> DebianProfiles() {
  std::vector<fs::path> out;
  for (const char* folder : kFolders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (entry.is_regular_file() && (ext == ".icc" || ext == ".icm")) out.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting makes the tests take the files in the same order on
  // each run.
  std::sort(out.begin(), out.end());
  return out;
}

// The stream buffer iterators copy each byte as it is, white space included. A file that cannot be
// opened gives an empty result, which the callers then notice when the profile does not open.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The expected description, taken from lcms2 for English (US). A refused profile gives a marker
// text instead of an empty one, so it cannot be mistaken for a profile whose description is empty.
std::string Lcms2Description(const Bytes& b) {
  cmsHPROFILE h = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
  if (!h) return "<lcms2 refused>";
  char text[1024] = {0};
  cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
  cmsCloseProfile(h);
  return text;
}

}  // namespace

TEST(RavZcmsDebianProfiles, AllOpenAndEveryTagReads) {
  const auto files = DebianProfiles();
  if (files.empty()) GTEST_SKIP() << "no ICC profiles installed";
  // Tag types for which the reader makes no element. The comparison below works both ways: a
  // listed type that yields an element fails the test just as an unlisted type without one does.
  // Whoever adds an element class for one of these types must remove it here.
  const std::set<uint32_t> unlisted = {RavZcmsSig("chrm"), RavZcmsSig("dict"), RavZcmsSig("vcgt"),
                                       RavZcmsSig("mBA ")};
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const Bytes b = ReadFile(file);
    auto p = Open(b);
    ASSERT_TRUE(p->IsOpen());
    for (uint32_t i = 0; i < p->GetTagCount(); ++i) {
      const uint32_t size = p->GetTagSize(i);
      const uint8_t* data = p->GetTagData(i);
      // The type is the first four bytes of the tag's data, so a shorter tag has none and counts
      // as type 0.
      const uint32_t type = size >= 4 ? RavZReadU32BE(data) : 0;
      RavZcmsProfile::ElementContainer e;
      const bool made = p->GetElementByIndex(int32_t(i), e) == 0;
      const bool expected = !unlisted.count(type);
      EXPECT_EQ(made, expected) << "tag " << i << " type " << std::string(reinterpret_cast<const char*>(data), 4);
      if (!made) continue;
      RavZString text;
      e.GetObject()->Dump(text);
      EXPECT_GT(text.GetLength(), 0);
      // Neither the result nor the text is checked here; the call runs the table output over real
      // tag data.
      e.GetObject()->DumpTables(text);
    }
    // LStar-RGB.icc's "desc" ends inside its ScriptCode part: its ASCII
    // text still reads, as lcms2 reads it.
    EXPECT_EQ(std::string(p->GetDescription()), Lcms2Description(b));
  }
}

namespace {

// The tag of the profile's bytes as lcms2 reads it: its tone curve at x,
// for the 257 points 0, 1/256, ..., 1, clipped to 0..1 as the format's
// curves are (lcms2's float curves run past it), against the element's.
void ExpectCurveLikeLcms2(const Bytes& profile, uint32_t signature,
                          const RavZcmsProfile::RavZcmsElementParametricCurve& curve) {
  cmsHPROFILE h = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  ASSERT_NE(h, nullptr);
  // lcms2 keeps ownership of the curve it returns, and it lives as long as the profile handle. The
  // handle is therefore closed only after the last evaluation.
  const auto* theirs = static_cast<const cmsToneCurve*>(cmsReadTag(h, static_cast<cmsTagSignature>(signature)));
  ASSERT_NE(theirs, nullptr);
  for (int i = 0; i <= 256; ++i) {
    // Multiples of 1/256 are exact in single precision too, so the cast for lcms2 loses nothing
    // and both curves are evaluated at the same x. The tolerance is then needed only for the
    // results, which lcms2 computes as floats.
    const double x = i / 256.0;
    const double reference = std::clamp<double>(cmsEvalToneCurveFloat(theirs, cmsFloat32Number(x)), 0.0, 1.0);
    EXPECT_NEAR(curve.Evaluate(x), reference, 2e-6) << "x = " << x;
  }
  cmsCloseProfile(h);
}

}  // namespace

TEST(RavZcmsParametricCurve, EveryFunctionTypeEvaluatesAsLcms2) {
  // "para" tags of the five function types (parameters in s15Fixed16 from
  // byte 12) in a grey profile's "kTRC": the element's curve is lcms2's.
  // Type 3 is the sRGB curve, type 4 one with an offset and a linear foot.
  namespace Icc = RavTestIcc;
  // Converts to s15Fixed16 bits: 2.2 becomes 144179, and -0.1 becomes -6554, stored as 0xFFFFE666.
  // The step through int32_t is needed because converting a negative double straight to an
  // unsigned type is undefined.
  auto fixed = [](double v) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))); };
  // The position in this list is the function type written into the tag, so the order matters. The
  // types take 1, 3, 4, 5 and 7 parameters.
  const std::vector<std::vector<double>> parameters = {
      {2.2}, {2.4, 1.2, -0.1}, {1.8, 0.9, 0.05, 0.02}, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045},
      {2.2, 0.95, 0.05, 0.5, 0.1, 0.01, 0.002}};
  for (uint16_t type = 0; type < parameters.size(); ++type) {
    SCOPED_TRACE(testing::Message() << "function type " << type);
    Bytes para;
    Icc::AppendU32(para, Icc::Sig("para"));
    Icc::AppendU32(para, 0);
    Icc::AppendU16(para, type);
    Icc::AppendU16(para, 0);
    for (double v : parameters[type]) Icc::AppendU32(para, fixed(v));
    // The D50 white point in s15Fixed16: 63190 / 65536 is 0.9642.
    const int32_t white[3] = {63190, 65536, 54061};
    const Bytes profile = Icc::Builder()
                              .Header(Icc::Sig("mntr"), Icc::Sig("GRAY"), Icc::Sig("XYZ "))
                              .Tag(Icc::Sig("desc"), Icc::Desc("grey"))
                              .Tag(Icc::Sig("wtpt"), Icc::Xyz(white[0], white[1], white[2]))
                              .Tag(Icc::Sig("kTRC"), para)
                              .Build();
    auto p = Open(profile);
    ASSERT_TRUE(p->IsOpen());
    RavZcmsProfile::ElementContainer e;
    ASSERT_EQ(p->GetElement(Icc::Sig("kTRC"), e), 0);
    // The container keeps the element; the cast only looks at it and gives null if the reader made
    // another kind of element.
    const auto* curve = dynamic_cast<RavZcmsProfile::RavZcmsElementParametricCurve*>(e.GetObject());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetFunctionType(), type);
    EXPECT_EQ(e.GetObject()->GetType(), RavZcmsSig("para"));
    ExpectCurveLikeLcms2(profile, Icc::Sig("kTRC"), *curve);
    RavZString text;
    EXPECT_TRUE(e.GetObject()->Dump(text));
    EXPECT_NE(std::string(text).find("function type " + std::to_string(type)), std::string::npos) << text;
    // Cut before its last parameter, the tag gives no curve at all.
    para.resize(para.size() - 1);
    // For type 0 the whole tag is 12 + 4 = 16 bytes, so at 15 bytes its only parameter is
    // incomplete. The profile above was built before the cut and is not affected.
    EXPECT_EQ(Make(para)->get(), nullptr);
  }
  // A function type the format does not define gives no curve either.
  Bytes unknown;
  Icc::AppendU32(unknown, Icc::Sig("para"));
  Icc::AppendU32(unknown, 0);
  Icc::AppendU16(unknown, 5);
  Icc::AppendU16(unknown, 0);
  // Seven parameters are as many as the longest defined type takes, so the refusal comes from the
  // type number and not from missing data.
  for (int i = 0; i < 7; ++i) Icc::AppendU32(unknown, 65536);
  EXPECT_EQ(Make(unknown)->get(), nullptr);
}

TEST(RavZcmsDebianProfiles, ParametricCurvesEvaluateAsLcms2) {
  const auto files = DebianProfiles();
  if (files.empty()) GTEST_SKIP() << "no ICC profiles installed";
  // Counts the curves that were compared, so that a run in which no profile had one is reported as
  // skipped and not as passed.
  int curves = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const Bytes b = ReadFile(file);
    auto p = Open(b);
    ASSERT_TRUE(p->IsOpen());
    for (uint32_t i = 0; i < p->GetTagCount(); ++i) {
      const uint8_t* data = p->GetTagData(i);
      // The size test must come first: it keeps the read of the four type bytes inside the tag.
      if (p->GetTagSize(i) < 4 || RavZReadU32BE(data) != RavZcmsSig("para")) continue;
      RavZcmsProfile::ElementContainer e;
      ASSERT_EQ(p->GetElementByIndex(int32_t(i), e), 0);
      const auto* curve = dynamic_cast<RavZcmsProfile::RavZcmsElementParametricCurve*>(e.GetObject());
      ASSERT_NE(curve, nullptr);
      ExpectCurveLikeLcms2(b, p->GetTagSignature(i), *curve);
      ++curves;
    }
  }
  if (curves == 0) GTEST_SKIP() << "no installed profile has a parametric curve";
}

TEST(RavZcmsDescription, ShortDescriptionTagsReadAsLcms2ReadsThem) {
  // "desc" tags that end after their ASCII text (cameras' profiles carry
  // 77-byte ones): the description is the ASCII text, as lcms2 gives it.
  namespace Icc = RavTestIcc;
  Icc::DescForm form;
  form.ascii = "Camera RGB, a profile of a maker, 54 characters long.";
  const Bytes whole = Icc::Desc(form);
  form.cutAtEnd = true;
  const Bytes noScript = Icc::Desc(form);
  // The text has 53 characters and a terminator. With 8 bytes of tag header, 4 of count, 54 of
  // text and 8 of Unicode header the cut form has 74 bytes, and these three make it 77.
  Bytes seventySeven = noScript;  // ASCII, Unicode header, ScriptCode code and count
  seventySeven.insert(seventySeven.end(), {0, 0, 0});
  // Without the 8 bytes of the Unicode header the tag stops right after the text's terminator, at
  // 66 bytes.
  const Bytes asciiOnly(noScript.begin(), noScript.end() - 8);
  for (const Bytes& desc : {whole, noScript, seventySeven, asciiOnly}) {
    SCOPED_TRACE(desc.size());
    const int32_t white[3] = {63190, 65536, 54061};
    const Bytes profile = Icc::Builder()
                              .Header(Icc::Sig("mntr"), Icc::Sig("RGB "), Icc::Sig("XYZ "))
                              .Tag(Icc::Sig("desc"), desc)
                              .Tag(Icc::Sig("wtpt"), Icc::Xyz(white[0], white[1], white[2]))
                              .Build();
    auto p = Open(profile);
    ASSERT_TRUE(p->IsOpen());
    EXPECT_EQ(std::string(p->GetDescription()), Lcms2Description(profile));
    // Agreement with lcms2 alone would also hold if both readers returned the same shortened or
    // empty text, so the description is compared with the original text as well.
    EXPECT_EQ(std::string(p->GetDescription()), form.ascii);
  }
}

TEST(RavZcmsDebianProfiles, Classification) {
  const auto files = DebianProfiles();
  if (files.empty()) GTEST_SKIP() << "no ICC profiles installed";
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    auto p = Open(ReadFile(file));
    ASSERT_TRUE(p->IsOpen());
    const std::string name = file.filename().string();
    // The expected answer goes by file name: these two are the profiles that must be recognised as
    // Adobe RGB, and each other file must not be.
    const bool adobe = name == "a98.icc" || name == "compatibleWithAdobeRGB1998.icc";
    EXPECT_EQ(p->IsAdobeRGB(), adobe);
    // IsSRGB asks for more than sRGB behaviour. Even ghostscript's srgb.icc, whose transforms must
    // equal those of the saved sRGB reference further down, is not recognised.
    EXPECT_FALSE(p->IsSRGB());
  }
}

namespace {

// Builds one of the two built-in references on a fresh object and returns its saved bytes. The
// checks are EXPECT because gtest's ASSERT macros work only in functions that return void.
Bytes SavedReference(bool srgb) {
  if (srgb) {
    RavZcmsProfileSRGB ref;
    EXPECT_TRUE(ref.Build());
    return Save(ref);
  }
  RavZcmsProfileAdobeRGB ref;
  EXPECT_TRUE(ref.Build());
  return Save(ref);
}

// Every 8-bit RGB value on a coarse lattice, and a 16-bit ramp lattice.
std::vector<uint8_t> Lattice8() {
  std::vector<uint8_t> v;
  // 255 is 17 times 15, so each channel takes 18 levels including both 0 and 255, which gives 5832
  // colours.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) v.insert(v.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
  return v;
}

std::vector<uint16_t> Lattice16() {
  std::vector<uint16_t> v;
  // 65535 is 15 times 4369, so there are 16 levels per channel with both ends included, 4096
  // colours in all. The counters must be wider than 16 bits: a uint16_t would wrap after 65535 and
  // the loop would not end.
  for (int r = 0; r < 65536; r += 4369)
    for (int g = 0; g < 65536; g += 4369)
      for (int b = 0; b < 65536; b += 4369) v.insert(v.end(), {uint16_t(r), uint16_t(g), uint16_t(b)});
  return v;
}

// Output of a transform from a to b (or b to a) at 8 or 16 bits, perceptual.
template <class T>
std::vector<T> Transform(cmsHPROFILE from, cmsHPROFILE to, const std::vector<T>& in) {
  // The pixel format follows from the element size, so T has to be uint8_t or uint16_t. Both
  // formats are interleaved RGB, which is why lcms2 is given a third of the element count as its
  // number of pixels.
  const cmsUInt32Number fmt = sizeof(T) == 1 ? TYPE_RGB_8 : TYPE_RGB_16;
  cmsHTRANSFORM t = cmsCreateTransform(from, fmt, to, fmt, INTENT_PERCEPTUAL, 0);
  std::vector<T> out(in.size());
  if (t) {
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size() / 3));
    cmsDeleteTransform(t);
  }
  return out;
}

// Transforms to and from a pivot (lcms2's own sRGB) are identical for a
// and the other profile, at 8 and 16 bits.
void ExpectSameTransforms(const Bytes& a, const fs::path& other) {
  SCOPED_TRACE(other.string());
  // Both directions are needed: towards the pivot a profile's curves are applied forwards, from
  // the pivot they are inverted. The results are compared without tolerance, so even a difference
  // of one step in a single 16-bit value fails.
  const Bytes b = ReadFile(other);
  cmsHPROFILE ha = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
  cmsHPROFILE hb = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
  cmsHPROFILE pivot = cmsCreate_sRGBProfile();
  ASSERT_TRUE(ha && hb && pivot);
  const auto l8 = Lattice8();
  const auto l16 = Lattice16();
  EXPECT_EQ(Transform<uint8_t>(ha, pivot, l8), Transform<uint8_t>(hb, pivot, l8));
  EXPECT_EQ(Transform<uint8_t>(pivot, ha, l8), Transform<uint8_t>(pivot, hb, l8));
  EXPECT_EQ(Transform<uint16_t>(ha, pivot, l16), Transform<uint16_t>(hb, pivot, l16));
  EXPECT_EQ(Transform<uint16_t>(pivot, ha, l16), Transform<uint16_t>(pivot, hb, l16));
  cmsCloseProfile(pivot);
  cmsCloseProfile(ha);
  cmsCloseProfile(hb);
}

}  // namespace

TEST(RavZcmsDebianProfiles, SavedReferencesMatchDebiansEquals) {
  const Bytes srgb = SavedReference(true);
  const Bytes adobe = SavedReference(false);
  // The loop goes over pointers so that the address tells, further down, which of the two
  // descriptions to expect.
  for (const Bytes* saved : {&srgb, &adobe}) {
    cmsHPROFILE h = cmsOpenProfileFromMem(saved->data(), cmsUInt32Number(saved->size()));
    ASSERT_NE(h, nullptr);
    // A matrix shaper describes its colours with three colorants and three tone curves instead of
    // lookup tables.
    EXPECT_TRUE(cmsIsMatrixShaper(h));
    EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
    EXPECT_DOUBLE_EQ(cmsGetProfileVersion(h), 2.1);
    char text[256] = {0};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, saved == &srgb ? "sRGB IEC61966-2.1" : "Adobe RGB (1998)");
    cmsCloseProfile(h);
  }
  // Saved sRGB and lcms2's own sRGB: at most 1 apart at 8 bits.
  {
    cmsHPROFILE ours = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHPROFILE builtIn = cmsCreate_sRGBProfile();
    const auto l8 = Lattice8();
    const auto a = Transform<uint8_t>(ours, builtIn, l8);
    int worst = 0;
    // Both ends of this transform are sRGB, so the output should reproduce the input; the lattice
    // itself is the reference and no second transform is needed.
    for (size_t i = 0; i < l8.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(l8[i])));
    EXPECT_LE(worst, 1);
    cmsCloseProfile(ours);
    cmsCloseProfile(builtIn);
  }
  const fs::path gs = "/usr/share/color/icc/ghostscript";
  // Each comparison with an installed file runs only if that file exists. The checks above need no
  // installed profile, so this test does something useful on any machine and is not skipped.
  if (fs::exists(gs / "srgb.icc")) ExpectSameTransforms(srgb, gs / "srgb.icc");
  if (fs::exists(gs / "a98.icc")) ExpectSameTransforms(adobe, gs / "a98.icc");
  if (fs::exists("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"))
    ExpectSameTransforms(adobe, "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
}
