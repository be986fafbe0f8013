// The ICC profile reader and its tag elements on built profiles and tags,
// including cut and over-claimed forms.
#include <gtest/gtest.h>

#include <string>

#include "RavZ/color/RavZcmsElementLut.h"
#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZcmsTestUtil.h"
#include "support/RavTestIccBuilder.h"

using namespace RavZcmsTest;
namespace Icc = RavTestIcc;
using P = RavZcmsProfile;

namespace {

// A profile of one tag of `tagBytes` bytes placed right after the table.
Bytes OneTagProfile(uint32_t tagBytes) {
  Bytes b = Icc::Builder().Tag(Icc::Sig("zzzz"), Bytes(tagBytes, 0x41)).Build();
  return b;
}

}  // namespace

TEST(RavZcmsProfileData, SizeFieldBoundsTheCopy) {
  Bytes p = OneTagProfile(4);
  Bytes longer = p;
  longer.resize(p.size() + 40, 0xEE);
  RavZcmsProfileData trailing(longer.data(), int32_t(longer.size()));
  EXPECT_EQ(trailing.GetByteCount(), p.size());

  for (uint32_t declared : {uint32_t(p.size() + 1), 3u, 0x80000000u}) {
    Bytes bad = p;
    Icc::PutU32(bad, 0, declared);
    RavZcmsProfileData data(bad.data(), int32_t(bad.size()));
    EXPECT_EQ(data.GetByteCount(), 0u) << declared;
    RavZcmsProfile profile(&data);
    EXPECT_EQ(profile.Open(0), -1) << declared;
  }

  // The storage is put back where the profile started.
  RavZStorageMemBrowse s(longer.data(), int32_t(longer.size()));
  RavZcmsProfileData loaded;
  EXPECT_TRUE(loaded.LoadFromStorage(&s));
  EXPECT_EQ(s.GetPosition(), 0);
}

TEST(RavZcmsProfile, OpenChecksTableAndTagRanges) {
  // 145 bytes: one tag of 1 byte at 144 opens; cut to 144 it does not.
  Bytes p145 = OneTagProfile(1);
  ASSERT_EQ(p145.size(), 145u);
  EXPECT_TRUE(Open(p145)->IsOpen());
  Bytes p144(p145.begin(), p145.end() - 1);
  Icc::PutU32(p144, 0, 144);
  EXPECT_FALSE(Open(p144)->IsOpen());
  // Under 136 bytes nothing opens, whatever the table says.
  Bytes shortOne(p145.begin(), p145.begin() + 135);
  Icc::PutU32(shortOne, 0, 135);
  EXPECT_FALSE(Open(shortOne)->IsOpen());

  // A tag ending at the end opens; one byte further fails the whole open.
  Bytes atEnd = Icc::Builder().Tag(Icc::Sig("aaaa"), Bytes(8, 1)).RawEntry(Icc::Sig("bbbb"), 156, 8).Build();
  EXPECT_TRUE(Open(atEnd)->IsOpen());
  Bytes past = Icc::Builder().Tag(Icc::Sig("aaaa"), Bytes(8, 1)).RawEntry(Icc::Sig("bbbb"), 156, 9).Build();
  EXPECT_FALSE(Open(past)->IsOpen());
  // Offsets inside the table, wrapping ends and tag counts whose table
  // cannot fit are refused.
  for (const Bytes& bad :
       {Icc::Builder().RawEntry(Icc::Sig("aaaa"), 140, 4).Tag(Icc::Sig("pad "), Bytes(8, 0)).Build(),
        Icc::Builder().Tag(Icc::Sig("pad "), Bytes(8, 0)).RawEntry(Icc::Sig("aaaa"), 156, 0xFFFFFFF0u).Build()}) {
    EXPECT_FALSE(Open(bad)->IsOpen());
  }
  Bytes hugeCount = OneTagProfile(16);
  Icc::PutU32(hugeCount, 128, 0xFFFFFFFFu);
  EXPECT_FALSE(Open(hugeCount)->IsOpen());
  Icc::PutU32(hugeCount, 128, 0);
  EXPECT_FALSE(Open(hugeCount)->IsOpen());

  // The reader does not look at the file signature.
  EXPECT_TRUE(Open(Icc::Builder().Acsp(false).Tag(Icc::Sig("aaaa"), Bytes(4, 0)).Build())->IsOpen());
}

TEST(RavZcmsProfile, TagQueriesAndLifecycle) {
  Bytes b = Icc::Builder()
                .Tag(Icc::Sig("wtpt"), Icc::Xyz(1, 2, 3))
                .Tag(Icc::Sig("wtpt"), Icc::Xyz(4, 5, 6))
                .RawEntry(Icc::Sig("zero"), 168, 0)
                .Build();
  auto p = Open(b);
  ASSERT_TRUE(p->IsOpen());
  EXPECT_EQ(p->GetTagCount(), 3u);
  EXPECT_EQ(p->FindTagIndex(Icc::Sig("wtpt")), 0);
  P::ElementContainer e;
  ASSERT_EQ(p->GetElement(Icc::Sig("wtpt"), e), 0);
  EXPECT_EQ(dynamic_cast<P::RavZcmsElementXYZ*>(e.GetObject())->GetX(), 1 / 65536.0);  // the first wins
  uint32_t size = 99;
  EXPECT_EQ(p->GetTagByIndex(2, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(p->GetTagSignature(3), 0u);
  EXPECT_EQ(p->GetTagData(3), nullptr);
  EXPECT_EQ(p->GetElementByIndex(-1, e), -1);
  ASSERT_NE(p->GetHeader(), nullptr);
  EXPECT_EQ(p->GetHeader()->GetColorSpace(), Icc::Sig("RGB "));

  // Open refuses a second open and a data change; a clone is closed and
  // opens to the same tags.
  EXPECT_EQ(p->Open(0), -1);
  RavZcmsProfileData other(b.data(), int32_t(b.size()));
  EXPECT_EQ(p->SetStorage(&other), -1);
  std::unique_ptr<RavZcmsProfile> clone(p->Clone());
  EXPECT_FALSE(clone->IsOpen());
  ASSERT_EQ(clone->Open(0), 0);
  EXPECT_EQ(clone->GetTagCount(), 3u);

  EXPECT_EQ(p->Close(), 0);
  EXPECT_EQ(p->Close(), -1);
  EXPECT_EQ(p->GetTagCount(), 0u);
  EXPECT_EQ(p->GetHeader(), nullptr);
  EXPECT_EQ(p->GetElement(Icc::Sig("wtpt"), e), -1);
  EXPECT_EQ(p->Open(1), -1);  // the reader reads only
}

TEST(RavZcmsElement, NumericKindsTakeOnlyTheirSizes) {
  // An XYZ list of two numbers: an element without data.
  Bytes two = Icc::Xyz(1, 2, 3);
  Icc::AppendU32(two, 4);
  Icc::AppendU32(two, 5);
  Icc::AppendU32(two, 6);
  auto xyz = Make(two);
  ASSERT_NE(xyz->get(), nullptr);
  EXPECT_EQ(xyz->get()->GetData(), nullptr);
  EXPECT_EQ(xyz->get()->GetType(), Icc::Sig("XYZ "));
  EXPECT_EQ(xyz->as<P::RavZcmsElementXYZ>()->GetZ(), 0.0);
  auto alt = Make(Icc::Xyz(65536, 0, 0, 0x07C3B10Cu));
  ASSERT_NE(alt->as<P::RavZcmsElementXYZ>(), nullptr);
  EXPECT_EQ(alt->as<P::RavZcmsElementXYZ>()->GetX(), 1.0);

  // "sig " of 16 bytes: 12 bytes of its own, value 0.
  Bytes sig16 = {'s', 'i', 'g', ' ', 0, 0, 0, 0, 'C', 'R', 'T', ' ', 1, 2, 3, 4};
  auto sig = Make(sig16);
  EXPECT_EQ(sig->get()->GetSize(), 12u);
  EXPECT_EQ(sig->as<P::RavZcmsElementSignature>()->GetSignature(), 0u);
  EXPECT_EQ(Make(Bytes{'z', 'z', 'z', 'z', 0, 0, 0, 0})->get(), nullptr);
}

TEST(RavZcmsElement, CurveSizeMustMatchItsCount) {
  const struct {
    Bytes bytes;
    uint32_t count;
  } cases[] = {
      {Icc::Curve({1, 2, 3}), 3},
      {Icc::Curve({0x0233}), 1},
      {Icc::Curve({}, 0x80000000u), 0},  // 12 bytes claiming 2^31 entries
      {[] {
         Bytes b = Icc::Curve({0x0100});
         b.resize(16, 0);  // a padded one-entry curve
         return b;
       }(),
       0},
      {[] {
         Bytes b = Icc::Curve({});
         b.push_back(0);
         return b;
       }(),
       0},
  };
  for (const auto& c : cases) {
    auto made = Make(c.bytes);
    auto* curve = made->as<P::RavZcmsElementCurve>();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetCount(), c.count) << c.bytes.size();
    EXPECT_EQ(curve->GetEntry(c.count), 0u);
    RavZString text;
    curve->Dump(text);  // stays inside (ASan)
  }
  P::RavZcmsElementCurve made;
  made.SetGamma(2.2);
  Bytes out(made.GetSize());
  ASSERT_TRUE(made.CopyTo(out.data(), uint32_t(out.size())));
  EXPECT_EQ(out, (Bytes{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33}));
}

TEST(RavZcmsElement, Renderings) {
  auto d50 = Make(Icc::Xyz(63190, 65536, 54061));
  RavZString text;
  EXPECT_TRUE(d50->get()->Dump(text));
  EXPECT_STREQ(text, "[XYZ ] total:20 bytes\r\nX=0.964203\r\nY=1.000000\r\nZ=0.824905");
  auto curve = Make(Icc::Curve({1, 2, 3, 4, 5, 6, 7}));
  curve->get()->Dump(text);
  EXPECT_STREQ(text, "[curv] total:26 bytes\r\ntotal:7\r\n[    0]:     1     2     3     4     5\r\n[    5]:     6     7");
  text = "keep";
  auto dtim = Make(Bytes{'d', 't', 'i', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(dtim->get()->Dump(text));
  EXPECT_STREQ(text, "[dtim] total:20 bytes\r\nkeep");
}

TEST(RavZcmsElementText, PlainText) {
  P::RavZcmsElementText t;
  t.SetText("abc");
  EXPECT_EQ(t.GetSize(), 12u);
  t.SetText("abcd");
  EXPECT_EQ(t.GetSize(), 16u);
  EXPECT_STREQ(t.GetText(), "abcd");
  EXPECT_EQ(Make(Icc::Text("abcd", false))->get(), nullptr);  // no terminator
  auto ok = Make(Icc::Text("hello"));
  ASSERT_NE(ok->as<P::RavZcmsElementText>(), nullptr);
  EXPECT_STREQ(ok->as<P::RavZcmsElementText>()->GetText(), "hello");
}

TEST(RavZcmsElementText, DescriptionRecord) {
  P::RavZcmsElementTxtDesc d;
  d.SetAscii("sRGB IEC61966-2.1");
  EXPECT_EQ(d.GetAsciiCount(), 18u);
  EXPECT_EQ(d.RavZcmsValueTextDescription::GetSize(), 100u);
  EXPECT_EQ(d.GetSize(), 108u);
  const std::string seventy(70, 'x');
  ASSERT_TRUE(d.SetScriptText(seventy.c_str()));
  EXPECT_EQ(d.GetScriptCount(), 67);
  EXPECT_EQ(std::string(d.GetScriptText()), std::string(66, 'x'));
  Bytes saved(d.GetSize());
  ASSERT_TRUE(d.CopyTo(saved.data(), uint32_t(saved.size())));
  auto back = Make(saved);
  ASSERT_NE(back->as<P::RavZcmsElementTxtDesc>(), nullptr);
  EXPECT_STREQ(back->as<P::RavZcmsElementTxtDesc>()->GetAscii(), "sRGB IEC61966-2.1");

  // SetAscii keeps a Unicode text and the ScriptCode part.
  Icc::DescForm form;
  form.ascii = "a";
  form.unicodeCount = 2;
  form.script = "sc";
  Bytes withUnicode = Icc::Desc(form);
  withUnicode[8 + 4 + 2 + 8 + 1] = 'Q';  // second byte of the first character
  auto u = Make(withUnicode);
  auto* ud = u->as<P::RavZcmsElementTxtDesc>();
  ASSERT_NE(ud, nullptr);
  ud->SetAscii("longer text");
  EXPECT_EQ(ud->GetUnicodeCount(), 2u);
  EXPECT_STREQ(ud->GetScriptText(), "sc");
  Bytes copy(ud->GetSize());
  ASSERT_TRUE(ud->CopyTo(copy.data(), uint32_t(copy.size())));
  EXPECT_EQ(copy[8 + 4 + 12 + 8 + 1], 'Q');
}

TEST(RavZcmsElementText, HostileDescriptions) {
  // Counts that would wrap in 32 bits, and a record cut short.
  Icc::DescForm wrapA;
  wrapA.ascii = "abc";
  Bytes a = Icc::Desc(wrapA);
  Icc::PutU32(a, 8, 0xFFFFFFF0u);
  EXPECT_EQ(Make(a)->get(), nullptr);
  // Unicode counts past the record, and a record cut after its Unicode
  // part: the ASCII text reads, the parts that do not fit are empty.
  Icc::DescForm wrapU;
  wrapU.ascii = "abc";
  wrapU.declaredUnicodeCount = 0x7FFFFFF8;
  Icc::DescForm cut;
  cut.ascii = "abc";
  cut.unicodeCount = 2;
  cut.cutAtEnd = true;
  for (const Bytes& bytes : {Icc::Desc(wrapU), Icc::Desc(cut)}) {
    auto made = Make(bytes);
    auto* desc = made->as<P::RavZcmsElementTxtDesc>();
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->GetAscii(), "abc");
    EXPECT_EQ(desc->GetScriptCount(), 0);
    EXPECT_STREQ(desc->GetScriptText(), "");
    RavZString text;
    EXPECT_TRUE(desc->Dump(text));
  }
  EXPECT_EQ(Make(Icc::Desc(cut))->as<P::RavZcmsElementTxtDesc>()->GetUnicodeCount(), 2u);
  EXPECT_EQ(Make(Icc::Desc(wrapU))->as<P::RavZcmsElementTxtDesc>()->GetUnicodeCount(), 0u);
  // ASCII text past the tag: no element.
  Icc::DescForm longer;
  longer.ascii = "abcdefgh";
  Bytes past = Icc::Desc(longer);
  past.resize(8 + 4 + 5);
  EXPECT_EQ(Make(past)->get(), nullptr);
  // An ASCII text without its terminator ends at its count.
  Icc::DescForm open;
  open.ascii = "abcdef";
  open.asciiCount = 6;
  auto e = Make(Icc::Desc(open));
  ASSERT_NE(e->as<P::RavZcmsElementTxtDesc>(), nullptr);
  EXPECT_STREQ(e->as<P::RavZcmsElementTxtDesc>()->GetAscii(), "abcdef");
  // A short "desc" is an empty element.
  auto empty = Make(Bytes{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_NE(empty->get(), nullptr);
  EXPECT_EQ(empty->get()->GetSize(), 0u);
}

TEST(RavZcmsElementText, MultiLocalised) {
  auto m = Make(Icc::Mluc({{"ja", "JP", u"\u65E5\u672C"}, {"en", "US", u"English"}}));
  auto* mluc = m->as<P::RavZcmsElementMultiUnicode>();
  ASSERT_NE(mluc, nullptr);
  uint32_t length = 0;
  unsigned short* en = mluc->FindString(0x656E, &length);
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(length, 14u);
  EXPECT_EQ(en[0], 'E');
  EXPECT_EQ(en[7], 0);
  delete[] en;
  RavZString text;
  EXPECT_TRUE(mluc->Dump(text));
  EXPECT_NE(std::string(text).find("2: en / US (14 bytes)\r\nEnglish\r\n"), std::string::npos);

  EXPECT_EQ(Make(Icc::Mluc({{"en", "US", u"x"}}, 0x15555556))->get(), nullptr);  // 16 + 12n wraps
  Bytes past = Icc::Mluc({{"en", "US", u"xy"}});
  Icc::PutU32(past, 16 + 8, Icc::U32At(past, 16 + 8) + 1);
  EXPECT_EQ(Make(past)->get(), nullptr);  // string one byte past the tag
}

TEST(RavZcmsProfile, DescriptionFromEachKind) {
  const struct {
    Bytes desc;
    const char* want;
  } cases[] = {
      {Icc::Desc("plain"), "plain"},
      {Icc::Mluc({{"ja", "JP", u"\u65E5\u672C"}, {"en", "US", u"English"}}), "English"},
      {Icc::Mluc({{"ja", "JP", u"\u65E5\u672C"}}), "\xE6\x97\xA5\xE6\x9C\xAC"},
      {Icc::Mluc({{"ja", "JP", u"\xD800"}}), ""},  // a lone surrogate does not map
      {Icc::Text("a text"), ""},
  };
  for (const auto& c : cases) {
    auto p = Open(Icc::Builder().Tag(Icc::Sig("desc"), c.desc).Build());
    ASSERT_TRUE(p->IsOpen());
    EXPECT_STREQ(p->GetDescription(), c.want);
  }
  RavZString out;
  auto p = Open(Icc::Builder().Tag(Icc::Sig("cprt"), Icc::Text("rights")).Build());
  EXPECT_TRUE(p->GetText(Icc::Sig("cprt"), out));
  EXPECT_STREQ(out, "rights");
  EXPECT_FALSE(p->GetText(Icc::Sig("desc"), out));
}

TEST(RavZcmsElementLut, SizesAndAccess) {
  Bytes lut = Icc::Lut16(3, 3, 2, 2, 2);
  ASSERT_EQ(lut.size(), 124u);
  auto fits = Make(lut);
  auto* l16 = fits->as<P::RavZcmsElementLut>();
  ASSERT_NE(l16, nullptr);
  lut.resize(122);
  EXPECT_EQ(Make(lut)->get(), nullptr);
  EXPECT_EQ(l16->GetClutCount(), 24u);
  EXPECT_EQ(l16->GetInputTable(1, 1), 3u);
  EXPECT_EQ(l16->GetInputTable(3, 0), 0u);
  EXPECT_EQ(l16->GetClut(1, 1, 1, 2), 6u + 23u);
  EXPECT_EQ(l16->GetOutputTable(2, 1), 6u + 24u + 5u);
  EXPECT_EQ(l16->GetMatrix(1, 1), 1.0);
  RavZString text;
  l16->Dump(text);
  EXPECT_NE(std::string(text).find("--- matrix ---\r\n1.000000 0.000000 0.000000\r\n"), std::string::npos);

  Bytes lut8 = Icc::Lut8(1, 1, 2);
  lut8[48 + 256] = 0x80;  // first CLUT byte
  lut8[48] = 0x80;        // first input-table byte
  auto m8 = Make(lut8);
  auto* l8 = m8->as<P::RavZcmsElementLut>();
  ASSERT_NE(l8, nullptr);
  EXPECT_EQ(l8->GetClut(0, 0, 0, 0), 32768u);
  EXPECT_EQ(l8->GetInputTable(0, 0), 128u);
}

TEST(RavZcmsElementLut, HostileGrids) {
  // One input, grid 16: the 3-D address of (15, 15, 15) is far past the
  // 16-entry CLUT and reads 0; the table dump stays inside (ASan).
  auto one = Make(Icc::Lut16(1, 3, 16, 2, 2));
  auto* lut = one->as<P::RavZcmsElementLut>();
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->GetClut(15, 15, 15, 0), 0u);
  EXPECT_EQ(lut->GetClut(0, 0, 15, 0), 2u + 45u);
  RavZString tables;
  EXPECT_TRUE(lut->DumpTables(tables));
  EXPECT_NE(std::string(tables).find("--- Output Table ---"), std::string::npos);
  // A CLUT count that overflows 64 bits is refused.
  Bytes huge = Icc::Lut16(1, 1, 2, 1, 1);
  huge[8] = 255;
  huge[10] = 255;
  EXPECT_EQ(Make(huge)->get(), nullptr);
}
