// XMP packets: without hooks nothing reads; with the regular-expression
// matcher the pattern reader fills tags and texts; a fake parser drives the
// parser reader.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "RavZ/tiffexif/RavZTiffExifXMP.h"

namespace {

// The copy takes text.size() bytes, so the string's terminating zero is not part of what is
// copied: a reader has to go by the buffer's count and not look for a zero at the end.
RavZBufferINT8U Packet(const std::string& text) {
  RavZBufferINT8U b;
  b.Alloc(static_cast<int32_t>(text.size()), true);
  std::memcpy(b.GetAt(0), text.data(), text.size());
  return b;
}

// Puts the body between the start elements the pattern reader asks for; the same kind of element
// without them makes ReadFromBuffer return -1, as the pattern test shows at its end. The line
// breaks around the body make a match reach over more than one line.
std::string Wrap(const std::string& body) {
  return "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:rdf='r'>\n"
         "<rdf:Description rdf:about=''>\n" +
         body + "\n</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A parser answering from a map of (namespace, name) to text.
class FakeParser : public RavZXMPParser {
 public:
  // The map is static because the hook is a plain function without arguments: a test cannot hand
  // values to the parser that Create makes, so it fills this shared map beforehand. TearDown
  // empties it, or one test's values would answer in the next.
  static std::map<std::string, std::string>& Values() {
    static std::map<std::string, std::string> values;
    return values;
  }
  bool IsReady() const override { return true; }
  // The key is the namespace, a bar and the name, so equal names in two namespaces stay apart. A
  // missing key gives -1 and leaves the output as it was.
  int16_t GetProperty(const char* ns, const char* name, RavZString& out, uint32_t*) override {
    const auto it = Values().find(std::string(ns) + "|" + name);
    if (it == Values().end()) return -1;
    out = it->second.c_str();
    return 0;
  }
  // Items count from 1, and a value stands for an array of one item: ISOSpeedRatings stored as
  // "200" answers for index 1, while index 0 or 2 gives -1.
  int16_t GetArrayItem(const char* ns, const char* array, int32_t index, RavZString& out, uint32_t* o) override {
    return index == 1 ? GetProperty(ns, array, out, o) : int16_t{-1};
  }
  int16_t CatenateArrayItems(const char*, const char*, const char*, const char*, uint32_t, RavZString&) override {
    return -1;
  }
  int16_t GetStructField(const char*, const char*, const char*, const char*, RavZString&, uint32_t*) override {
    return -1;
  }
  // The two language arguments are ignored: whatever language is asked for, the one stored text
  // comes back.
  int16_t GetLocalizedText(const char* ns, const char* name, const char*, const char*, RavZString*, RavZString& out,
                           uint32_t* o) override {
    return GetProperty(ns, name, out, o);
  }
  // Accepts whatever bytes it is given, so a packet such as "anything" passes and the results come
  // from the map alone.
  int16_t ParseFromBuffer(const char*, int32_t, uint32_t) override { return 0; }
  // Has the form RavZSetXMPParserHook takes. The object comes from new and no pointer to it is
  // kept here, so releasing it falls to the receiver.
  static RavZXMPParser* Create() { return new FakeParser; }
};

class XmpTest : public ::testing::Test {
 protected:
  // The hooks outlive a test, so they are cleared after each one. WithoutHooksNothingReads depends
  // on this when another test ran before it in the same process.
  void TearDown() override {
    RavZSetXMPParserHook(nullptr);
    RavZSetXMPMatcherHook(nullptr);
    FakeParser::Values().clear();
  }
  static std::string Text(const RavZString& s) { return static_cast<const char*>(s); }
  // Reads the first value of an Exif tag with the getter that fits its stored type, and widens
  // both parts to 64 bits so that signed and unsigned values compare as one pair type. Without the
  // tag it returns {0, -999}, which no test expects, and leaves *type unset.
  static std::pair<int64_t, int64_t> Rational(RavZTiffExif& exif, uint16_t number, uint32_t* type) {
    RavZTiffExifTag tag;
    if (exif.GetExifTag(&tag, 0, number, nullptr) != 0) return {0, -999};
    *type = tag.GetType();
    if (tag.GetType() == RAVZ_TIFF_SRATIONAL) {
      RavZBufferRavZTiffExifSrational v;
      tag.GetSRATIONAL(v);
      return {v.GetAt(0)->numerator, v.GetAt(0)->denominator};
    }
    RavZBufferRavZTiffExifRational v;
    tag.GetRATIONAL(v);
    return {v.GetAt(0)->numerator, v.GetAt(0)->denominator};
  }
  // An object that already holds a DateTimeOriginal.
  static void PresetDate(RavZTiffExifXMP& xmp) {
    // SetExifTag works on the Exif IFD at index 0, so that IFD has to be there first. The index -1
    // appends to the list.
    xmp.InsertIFD(RavZTiffExifIFD(), -1);
    xmp.InsertExifIFD(RavZTiffExifIFD(), -1);
    RavZTiffExifTag tag;
    tag.SetASCII(36867, "2000:01:01 00:00:00");
    xmp.SetExifTag(tag, 0);
  }
};

}  // namespace

TEST_F(XmpTest, WithoutHooksNothingReads) {
  RavZTiffExifXMP xmp;
  EXPECT_EQ(xmp.ReadFromBuffer(Packet(Wrap("<aux:Lens>L</aux:Lens>"))), -1);
  RavZString lens;
  // Status 0 alone does not mean that a text was found: the aux Lens answers 0 with an empty text
  // although nothing was read, while the tiff Make below answers -1.
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_EXIF_AUX, "Lens", lens), 0);
  EXPECT_EQ(Text(lens), "");
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_TIFF, "Make", lens), -1);
  EXPECT_EQ(xmp.GetLocalizedText(RAVZ_XMP_NS_BASIC, "Title", "", "en", nullptr, lens), -1);
  RavZTiffExif exif;
  exif.SetXMPPacket(Packet(Wrap("<aux:Lens>L</aux:Lens>")));
  EXPECT_EQ(exif.GetLensNameFromXMP(lens), -1);
}

// The result has a fixed width of 19 characters, with blanks for the parts that are not given:
// "2010-10" becomes "2010:10:" and then blanks around the remaining colons. Fractions and zone
// offsets are cut off without moving the time, so 12:34:56+09:00 stays 12:34:56.
TEST_F(XmpTest, DateForms) {
  RavZXMPRegexMatcher m;
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"2010-10-18T12:34:56Z", "2010:10:18 12:34:56"},
                        Case{"2010-10-18T12:34:56+09:00", "2010:10:18 12:34:56"},
                        Case{"2010", "2010:  :     :  :  "}, Case{"2010-10", "2010:10:     :  :  "},
                        Case{"2010-10-18", "2010:10:18   :  :  "}, Case{"2010-10-18T12:34+09:00", "2010:10:18 12:34:  "},
                        Case{"2010-10-18T12:34:56.25-01:00", "2010:10:18 12:34:56"}}) {
    RavZString out;
    ASSERT_TRUE(RavZTiffExifXMP::ConvertDate(m, c.in, out)) << c.in;
    EXPECT_EQ(Text(out), c.out) << c.in;
  }
  // A text that is no date returns false and must not disturb the output, since the readers keep
  // an earlier date in that case.
  RavZString untouched("x");
  EXPECT_FALSE(RavZTiffExifXMP::ConvertDate(m, "yesterday", untouched));
  EXPECT_EQ(Text(untouched), "x");
}

TEST_F(XmpTest, PatternReaderFillsTagsAndTexts) {
  RavZSetXMPMatcherHook(RavZXMPRegexMatcher::Create);
  // The body mixes the layouts the patterns have to cope with: line breaks inside the rdf:Seq,
  // blanks around 70000 and around the parts of "-3 / 1", and several elements on one line. 70000
  // is above 65535, so a width cut to 16 bits would show.
  const std::string body =
      "<xmp:CreatorTool>Tool 1</xmp:CreatorTool><xmp:CreateDate>2010-10-18T12:34:56Z</xmp:CreateDate>\n"
      "<tiff:Make>Korvel</tiff:Make><tiff:Model>K1</tiff:Model>\n"
      "<exif:ISOSpeedRatings>\n<rdf:Seq>\n<rdf:li>400</rdf:li>\n</rdf:Seq></exif:ISOSpeedRatings>\n"
      "<exif:DateTimeOriginal>2011-01-02T03:04:05Z</exif:DateTimeOriginal>\n"
      "<exif:PixelXDimension> 70000 </exif:PixelXDimension><exif:PixelYDimension>480</exif:PixelYDimension>\n"
      "<exif:ShutterSpeedValue>-1/3</exif:ShutterSpeedValue><exif:ExposureBiasValue> -3 / 1 </exif:ExposureBiasValue>\n"
      "<exif:FNumber>28/10</exif:FNumber><leaf:Flags>F</leaf:Flags>\n<aux:Lens>Zoom 24-70</aux:Lens>";
  RavZTiffExifXMP xmp;
  ASSERT_EQ(xmp.ReadFromBuffer(Packet(Wrap(body))), 0);
  RavZString text;
  ASSERT_EQ(xmp.GetMake(text, 0), 0);
  EXPECT_EQ(Text(text), "Korvel");
  EXPECT_EQ(xmp.GetISOSpeedRatings(), 400);
  EXPECT_EQ(Text(xmp.GetDateTimeOriginal()), "2011:01:02 03:04:05");
  EXPECT_EQ(xmp.GetPixelXDimension(), 70000);
  EXPECT_EQ(xmp.GetPixelYDimension(), 480);
  uint32_t type = 0;
  // The two values that can be negative are stored as SRATIONAL, so -1/3 keeps its sign. The
  // f-number below is an unsigned RATIONAL and is not reduced: 28/10 stays {28, 10}.
  EXPECT_EQ(Rational(xmp, 37377, &type), (std::pair<int64_t, int64_t>{-1, 3}));
  EXPECT_EQ(type, static_cast<uint32_t>(RAVZ_TIFF_SRATIONAL));
  EXPECT_EQ(Rational(xmp, 37380, &type), (std::pair<int64_t, int64_t>{-3, 1}));
  EXPECT_EQ(Rational(xmp, 33437, &type), (std::pair<int64_t, int64_t>{28, 10}));
  EXPECT_EQ(type, static_cast<uint32_t>(RAVZ_TIFF_RATIONAL));
  // The pattern reader keeps the create date as the packet has it, while DateTimeOriginal above
  // was turned into the colon form for its tag.
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_BASIC, "CreateDate", text), 0);
  EXPECT_EQ(Text(text), "2010-10-18T12:34:56Z");  // as written
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_LEAF, "Flags", text), 0);
  EXPECT_EQ(Text(text), "F");
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_EXIF_AUX, "Lens", text), 0);
  EXPECT_EQ(Text(text), "Zoom 24-70");
  // Dup hands over a new object through the base class pointer; the cast below holds only because
  // the copy is again a RavZTiffExifXMP. The copy answers for Lens with status 0 but an empty
  // text, so this text does not travel with Dup.
  std::unique_ptr<RavZTiffExif> copy(xmp.Dup());
  EXPECT_EQ(static_cast<RavZTiffExifXMP*>(copy.get())->GetProperty(RAVZ_XMP_NS_EXIF_AUX, "Lens", text), 0);
  EXPECT_EQ(Text(text), "");

  // A date without a date form leaves the present one.
  RavZTiffExifXMP dated;
  PresetDate(dated);
  // A date that cannot be converted is no failure of the read: the status stays 0 and only that
  // tag is passed over.
  ASSERT_EQ(dated.ReadFromBuffer(Packet(Wrap("<exif:DateTimeOriginal>soon</exif:DateTimeOriginal>"))), 0);
  EXPECT_EQ(Text(dated.GetDateTimeOriginal()), "2000:01:01 00:00:00");
  // No start elements: -1.
  EXPECT_EQ(dated.ReadFromBuffer(Packet("<aux:Lens>L</aux:Lens>")), -1);
}

// The second body gives the lens as an attribute, with a blank before the equals sign and a line
// break after it, and must yield the same name as the element form.
TEST_F(XmpTest, LensNameOfAJpegInBothForms) {
  RavZSetXMPMatcherHook(RavZXMPRegexMatcher::Create);
  for (const std::string& body :
       {std::string("<aux:Lens>Prime 50</aux:Lens>"), std::string("<rdf:Description aux:Lens =\n \"Prime 50\"/>")}) {
    RavZTiffExif exif;
    exif.SetXMPPacket(Packet(Wrap(body)));
    RavZString lens;
    ASSERT_EQ(exif.GetLensNameFromXMP(lens), 0) << body;
    EXPECT_EQ(Text(lens), "Prime 50");
  }
}

TEST_F(XmpTest, ParserReaderWithAFakeParser) {
  RavZSetXMPParserHook(FakeParser::Create);
  RavZTiffExifXMP noMatcher;
  // The parser hook alone is not enough: without a matcher the read returns -1, even though this
  // parser would accept the packet.
  EXPECT_EQ(noMatcher.ReadFromBuffer(Packet("x")), -1);
  RavZSetXMPMatcherHook(RavZXMPRegexMatcher::Create);
  auto& v = FakeParser::Values();
  v[std::string(RAVZ_XMP_NS_BASIC) + "|CreateDate"] = "2010-10-18T12:34+09:00";
  v[std::string(RAVZ_XMP_NS_TIFF) + "|Model"] = "K2";
  v[std::string(RAVZ_XMP_NS_EXIF) + "|ISOSpeedRatings"] = "200";
  // "never" is no date, so the value set by PresetDate has to survive the read.
  v[std::string(RAVZ_XMP_NS_EXIF) + "|DateTimeOriginal"] = "never";
  v[std::string(RAVZ_XMP_NS_EXIF) + "|ExposureBiasValue"] = "-1/3";
  v[std::string(RAVZ_XMP_NS_EXIF) + "|ShutterSpeedValue"] = "-3/1";
  v[std::string(RAVZ_XMP_NS_EXIF) + "|PixelXDimension"] = "70000";
  v[std::string(RAVZ_XMP_NS_EXIF_AUX) + "|Lens"] = "Macro";
  RavZTiffExifXMP xmp;
  PresetDate(xmp);
  ASSERT_EQ(xmp.ReadFromBuffer(Packet("anything")), 0);
  RavZString text;
  EXPECT_EQ(xmp.GetModel(text, 0), 0);
  EXPECT_EQ(Text(text), "K2");
  EXPECT_EQ(xmp.GetISOSpeedRatings(), 200);
  EXPECT_EQ(Text(xmp.GetDateTimeOriginal()), "2000:01:01 00:00:00");
  EXPECT_EQ(xmp.GetPixelXDimension(), 70000);
  uint32_t type = 0;
  EXPECT_EQ(Rational(xmp, 37380, &type), (std::pair<int64_t, int64_t>{-1, 3}));
  EXPECT_EQ(type, static_cast<uint32_t>(RAVZ_TIFF_SRATIONAL));
  EXPECT_EQ(Rational(xmp, 37377, &type), (std::pair<int64_t, int64_t>{-3, 1}));
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_BASIC, "CreateDate", text), 0);  // through the parser
  RavZTiffExifXMP empty;
  // The object's own create date is the converted one: read it back without a parser.
  RavZSetXMPParserHook(nullptr);
  RavZTiffExifXMP plain;
  ASSERT_EQ(plain.CopyFrom(xmp), 0);
  EXPECT_EQ(plain.GetProperty(RAVZ_XMP_NS_BASIC, "CreateDate", text), 0);
  // Blank seconds and the missing offset show that the stored text went through the date
  // conversion: 2010-10-18T12:34+09:00 has no seconds to give.
  EXPECT_EQ(Text(text), "2010:10:18 12:34:  ");
}

// A packet of 1 MiB (the largest searched) is read in reasonable time.
TEST_F(XmpTest, LargePacketReads) {
  RavZSetXMPMatcherHook(RavZXMPRegexMatcher::Create);
  std::string filler(1000000, 'a');
  // Breaks the filler into lines of 80 letters: the first break is at index 80, the next at 161.
  for (size_t i = 80; i < filler.size(); i += 81) filler[i] = '\n';
  // The lens stands behind the filler, so finding it takes a search across the whole million
  // characters.
  const std::string packet = Wrap("<xmp:CreatorTool>T</xmp:CreatorTool>" + filler + "<aux:Lens>Far</aux:Lens>");
  // Guards the test itself: a packet above kMaxText would no longer measure a search at full
  // length.
  ASSERT_LE(packet.size(), RavZXMPRegexMatcher::kMaxText);
  RavZTiffExifXMP xmp;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(xmp.ReadFromBuffer(Packet(packet)), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  RecordProperty("seconds", std::to_string(seconds));
  RavZString lens;
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_EXIF_AUX, "Lens", lens), 0);
  EXPECT_EQ(Text(lens), "Far");
  EXPECT_LT(seconds, 30.0);
  std::printf("1 MiB packet: %.3f s\n", seconds);
}

TEST_F(XmpTest, ManyStartsWithoutAWholeMatchReadQuickly) {
  // 256 KiB of pattern starts whose ends never come: each start used to be
  // tried to the text's end (minutes for a 1 MiB packet).
  RavZSetXMPMatcherHook(RavZXMPRegexMatcher::Create);
  // Each repeat is 13 characters, so about 20,000 elements open and none closes; this packet has
  // to be refused with -1.
  std::string heads;
  while (heads.size() < (256u << 10)) heads += "<x:xmpmeta a>";
  // Here a complete packet comes first and about 6,700 unfinished ISO elements follow it. The read
  // must still succeed and deliver the lens.
  std::string rows = Wrap("<aux:Lens>Near</aux:Lens>");
  while (rows.size() < (256u << 10)) rows += "<exif:ISOSpeedRatings><rdf:Seq><rdf:li>";
  // One clock covers both reads, so the bound at the end holds for their sum.
  const auto t0 = std::chrono::steady_clock::now();
  RavZTiffExifXMP refused;
  EXPECT_EQ(refused.ReadFromBuffer(Packet(heads)), -1);
  RavZTiffExifXMP xmp;
  ASSERT_EQ(xmp.ReadFromBuffer(Packet(rows)), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  RavZString lens;
  EXPECT_EQ(xmp.GetProperty(RAVZ_XMP_NS_EXIF_AUX, "Lens", lens), 0);
  EXPECT_EQ(Text(lens), "Near");
  EXPECT_LT(seconds, 10.0);
}
