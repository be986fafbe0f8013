/*
 * Checks a single TIFF tag through its whole life: parsed from a 12-byte directory entry or filled
 * by a setter, converted to numbers, written back in either byte order and dumped as text. Values
 * of up to four bytes sit inside the entry and are there after ReadEntry; longer ones leave just
 * an offset and a size until SetValueFromBytes supplies the bytes. Entry and FromEntry build and
 * parse the raw entries for most cases, so a test can state the exact bytes it means. Refused
 * input is tested beside accepted input, since callers depend on the -1 status.
 */
#include "RavZ/tiffexif/RavZTiffExifTag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 12-byte entry in the given order with the value field as given bytes.
std::vector<uint8_t> Entry(bool big, uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> value) {
  // Starting from zeros means a short or empty value leaves a zero value field.
  std::vector<uint8_t> e(12, 0);
  RavZTiffExifBasicFunctions::WriteUInt16(e.data(), tag, big);
  RavZTiffExifBasicFunctions::WriteUInt16(e.data() + 2, type, big);
  RavZTiffExifBasicFunctions::WriteUInt32(e.data() + 4, count, big);
  // The value bytes are copied as given and not swapped, so the caller lists them in file order;
  // those past the fourth are dropped.
  for (size_t i = 0; i < value.size() && i < 4; ++i) e[8 + i] = value[i];
  return e;
}

// The entry is said to start at position 100, so an inline value is expected at 100 + 8 = 108. The
// status is handed out only to callers that ask for it.
RavZTiffExifTag FromEntry(const std::vector<uint8_t>& e, bool big, int16_t* status = nullptr) {
  RavZTiffExifTag tag;
  const int16_t st = tag.ReadEntry(RavZByteView(e.data(), e.size()), 100, big);
  if (status) *status = st;
  return tag;
}

std::string DumpOf(const RavZTiffExifTag& tag) {
  RavZString text;
  tag.Dump(text, nullptr);
  return static_cast<const char*>(text);
}

}  // namespace

TEST(RavZTiffExifTag, ReadEntryCases) {
  int16_t st = 0;
  // Inline SHORT x 2, big-endian.
  RavZTiffExifTag shorts = FromEntry(Entry(true, 0x100, 3, 2, {0, 5, 0, 7}), true, &st);
  EXPECT_EQ(st, 0);
  int32_t v = 0;
  EXPECT_EQ(shorts.GetValue(v, 0), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(shorts.GetValue(v, 1), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(shorts.GetValuePosition(), 108u);
  // Two values have the indexes 0 and 1; an index equal to the count is refused.
  EXPECT_EQ(shorts.GetValue(v, 2), -1);
  // LONG x 2 lies outside: nothing loaded, position is the offset.
  RavZTiffExifTag longs = FromEntry(Entry(false, 0x111, 4, 2, {0x34, 0x12, 0, 0}), false, &st);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(longs.HasValueBytes());
  EXPECT_EQ(longs.GetValuePosition(), 0x1234u);
  uint32_t offset = 0;
  uint32_t size = 0;
  // The location is known before the value is loaded: 2 LONGs of 4 bytes are 8 bytes, too many for
  // the four-byte field.
  EXPECT_TRUE(longs.GetValueLocation(offset, size));
  EXPECT_EQ(size, 8u);
  RavZBufferINT32U out;
  EXPECT_EQ(longs.GetLONG(out), -1);
  // Count 0 with any type is accepted; an unknown type with a count fails.
  FromEntry(Entry(false, 1, 99, 0, {}), false, &st);
  EXPECT_EQ(st, 0);
  FromEntry(Entry(false, 1, 0, 1, {}), false, &st);
  EXPECT_EQ(st, -1);
  // count x size of 2^31 bytes or more is refused without loading.
  RavZTiffExifTag huge = FromEntry(Entry(false, 1, 12, 0x10000000, {}), false, &st);
  // Type 12 is DOUBLE, so 0x10000000 values of 8 bytes come to exactly 2^31.
  EXPECT_EQ(st, -1);
  EXPECT_FALSE(huge.GetValueLocation(offset, size));
  // 0x20000000 rationals of 8 bytes are 2^32 bytes, which would wrap to 0 in 32 bits and pass for
  // an inline value, so the size check needs a wider product.
  FromEntry(Entry(true, 1, 5, 0x20000000, {}), true, &st);
  EXPECT_EQ(st, -1);
  // A view shorter than an entry is refused.
  RavZTiffExifTag tag;
  const uint8_t shortEntry[4] = {1, 0, 3, 0};
  EXPECT_EQ(tag.ReadEntry(RavZByteView(shortEntry, 4), 0, false), -1);
}

TEST(RavZTiffExifTag, ValueConversions) {
  struct Case {
    const char* what;
    RavZTiffExifTag tag;
    int16_t valueStatus;
    int32_t value;
    double doubleValue;
  };
  RavZTiffExifTag r10, r4e9, sr, sr0, smin, flt, ifd, rmax, nan;
  r10.SetRATIONALValue(1, 1, 0);
  r4e9.SetRATIONALValue(1, 4000000000u, 2);
  sr.SetSRATIONALValue(1, -5, 2);
  sr0.SetSRATIONALValue(1, 3, 0);
  // The quotient is 2147483648, one more than INT32_MAX, and a 32-bit division would overflow, so
  // the result has to be limited.
  smin.SetSRATIONALValue(1, INT32_MIN, -1);
  rmax.SetRATIONALValue(1, 4000000000u, 1);
  const uint8_t fbytes[4] = {0xcd, 0xcc, 0x2c, 0xc0};  // -2.7f little-endian
  RavZTiffExifTag fl;
  {
    std::vector<uint8_t> e = Entry(false, 1, 11, 1, {fbytes[0], fbytes[1], fbytes[2], fbytes[3]});
    fl = FromEntry(e, false);
  }
  ifd = FromEntry(Entry(false, 330, 13, 1, {8, 0, 0, 0}), false);
  nan = FromEntry(Entry(false, 1, 11, 1, {0, 0, 0xC0, 0x7F}), false);
  const Case cases[] = {
      {"RATIONAL 1/0", r10, -1, 0, -1e10},
      {"RATIONAL 4000000000/2", r4e9, 0, 2000000000, 1e9},
      {"RATIONAL 4000000000/1 keeps its word", rmax, 0, static_cast<int32_t>(4000000000u), 1e9},
      {"SRATIONAL -5/2", sr, 0, -2, -2.5},
      {"SRATIONAL 3/0", sr0, -1, 0, -1e10},
      {"SRATIONAL -2^31/-1 saturates", smin, 0, INT32_MAX, 1e9},
      {"FLOAT -2.7", fl, 0, -2, static_cast<double>(-2.7f)},
      {"FLOAT NaN", nan, -1, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(c.tag.GetValue(v, 0), c.valueStatus) << c.what;
    if (c.valueStatus == 0) {
      EXPECT_EQ(v, c.value) << c.what;
    }
    double d = 0;
    // GetDoubleValue succeeds for every row, even where GetValue fails: a zero denominator is
    // reported as the value -1e10, and results above 1e9 are cut to 1e9.
    ASSERT_EQ(c.tag.GetDoubleValue(d, 0), 0) << c.what;
    // The double of the NaN row is not compared; the test asks only that the call succeeds.
    if (c.valueStatus == 0 || c.doubleValue == -1e10) {
      EXPECT_DOUBLE_EQ(d, c.doubleValue) << c.what;
    }
  }
  int32_t v = 0;
  // An IFD-typed value is refused as a number but can be read through GetLONG, so code that
  // follows directory pointers has to use the latter.
  EXPECT_EQ(ifd.GetValue(v, 0), -1);
  RavZBufferINT32U longs;
  EXPECT_EQ(ifd.GetLONG(longs), 0);
  EXPECT_EQ(*longs.GetAt(0), 8u);
}

TEST(RavZTiffExifTag, SettersAndSerialisation) {
  RavZTiffExifTag ascii;
  ASSERT_EQ(ascii.SetASCII(271, "abc"), 0);
  // The count includes the terminating zero, so "abc" just fits the four-byte field.
  EXPECT_EQ(ascii.GetCount(), 4u);
  uint32_t size = 0;
  EXPECT_FALSE(ascii.IsValueOutsideEntry(&size));
  EXPECT_EQ(size, 4u);
  uint8_t e[12];
  ASSERT_EQ(ascii.WriteEntry(e, 0, true), 0);
  EXPECT_EQ(std::vector<uint8_t>(e + 8, e + 12), (std::vector<uint8_t>{0x61, 0x62, 0x63, 0x00}));
  RavZString text;
  EXPECT_EQ(ascii.GetASCII(text), 0);
  EXPECT_STREQ(text, "abc");

  RavZTiffExifTag bytes;
  const uint8_t three[3] = {1, 2, 3};
  ASSERT_EQ(bytes.SetBYTE(1, three, 3), 0);
  // Filled with 9 so that the zero padding byte written after the three values can be told from an
  // untouched one.
  uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(bytes.WriteValueBytes(out, &size, false), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(out[3], 0);
  RavZTiffExifTag shorts;
  const uint16_t s3[3] = {1, 2, 3};
  ASSERT_EQ(shorts.SetSHORT(1, s3, 3), 0);
  EXPECT_TRUE(shorts.IsValueOutsideEntry(&size));
  EXPECT_EQ(size, 6u);
  // A setter with nothing to set leaves count 0 and fails.
  EXPECT_EQ(shorts.SetSHORT(2, s3, 0), -1);
  // The failed call also discards the three values set earlier, and a tag with count 0 cannot be
  // written.
  EXPECT_EQ(shorts.GetCount(), 0u);
  EXPECT_EQ(shorts.WriteEntry(e, 0, false), -1);
}

TEST(RavZTiffExifTag, IptcBytesKeptInEitherOrder) {
  // An ordinary LONG would be swapped when the read and write orders differ, turning 1C 02 00 02
  // into 02 00 02 1C. IPTC data is a byte stream even when typed LONG, so all four combinations
  // must return the same bytes.
  for (bool readBig : {false, true}) {
    RavZTiffExifTag tag = FromEntry(Entry(readBig, 33723, 4, 1, {0x1C, 0x02, 0x00, 0x02}), readBig);
    for (bool writeBig : {false, true}) {
      uint8_t e[12];
      ASSERT_EQ(tag.WriteEntry(e, 0, writeBig), 0);
      EXPECT_EQ(std::vector<uint8_t>(e + 8, e + 12), (std::vector<uint8_t>{0x1C, 0x02, 0x00, 0x02}));
    }
  }
}

TEST(RavZTiffExifTag, BigEndianValuesRoundTrip) {
  // Every multi-byte type written big-endian and loaded back.
  RavZTiffExifTag r;
  RavZBufferRavZTiffExifRational values;
  values.Alloc(2, true);
  *values.GetAt(0) = {3, 4};
  *values.GetAt(1) = {0x01020304, 7};
  r.SetRATIONAL(282, values);
  uint8_t bytes[16];
  ASSERT_EQ(r.WriteValueBytes(bytes, nullptr, true), 0);
  // Bytes 4 to 7 hold the first denominator, 4, with its most significant byte first.
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[7], 4);
  // Two rationals take 16 bytes, so this entry has only an offset and waits for its value to be
  // loaded.
  RavZTiffExifTag back = FromEntry(Entry(true, 282, 5, 2, {}), true);
  ASSERT_EQ(back.SetValueFromBytes(RavZByteView(bytes, 16), true), 0);
  RavZBufferRavZTiffExifRational got;
  ASSERT_EQ(back.GetRATIONAL(got), 0);
  EXPECT_EQ(got.GetAt(1)->numerator, 0x01020304u);
  EXPECT_EQ(got.GetAt(1)->denominator, 7u);
  // Loading twice keeps the first values; too few bytes fail.
  EXPECT_EQ(back.SetValueFromBytes(RavZByteView(bytes, 16), false), -1);
  RavZTiffExifTag shortOf = FromEntry(Entry(true, 282, 5, 2, {}), true);
  // One byte less than the 16 needed is refused.
  EXPECT_EQ(shortOf.SetValueFromBytes(RavZByteView(bytes, 15), true), -1);
}

TEST(RavZTiffExifTag, DumpForms) {
  RavZTiffExifTag undef;
  const uint8_t ab[2] = {0x41, 0x00};
  undef.SetUNDEFINED(37500, ab, 2);
  const std::string u = DumpOf(undef);
  EXPECT_NE(u.find("MakerNote:UNDEFINED[2] =  0x41'A' 0x00'\xEF\xBD\xA5'\n"), std::string::npos) << u;
  // Finding the text at position 0 makes this a prefix test; the position is zero because the tag
  // was set and not read from a file.
  EXPECT_EQ(u.rfind("(37500)[0x00000000] ", 0), 0u);

  std::vector<uint16_t> eleven(11, 0x1234);
  RavZTiffExifTag shorts;
  shorts.SetSHORT(256, eleven.data(), 11);
  const std::string s = DumpOf(shorts);
  EXPECT_NE(s.find("SHORT[11] = "), std::string::npos);
  size_t groups = 0;
  for (size_t at = s.find(" 1234"); at != std::string::npos; at = s.find(" 1234", at + 1)) ++groups;
  EXPECT_EQ(groups, 11u);
  // The search starts after "= " because the position field before it has a 0x of its own.
  EXPECT_EQ(s.find("0x", s.find("= ")), std::string::npos);

  RavZBufferRavZTiffExifRational twelve;
  twelve.Alloc(12, true);
  for (int i = 0; i < 12; ++i) *twelve.GetAt(i) = {static_cast<uint32_t>(i + 1), 2};
  RavZTiffExifTag rationals;
  rationals.SetRATIONAL(50721, twelve);
  const std::string r = DumpOf(rationals);
  size_t slashes = 0;
  for (char ch : r) slashes += ch == '/';
  // Twelve rationals are set but ten are printed; each printed one has exactly one slash.
  EXPECT_EQ(slashes, 10u) << r;
  EXPECT_NE(r.find("Color Matrix 1:RATIONAL[12] = 1/2(    0.5000)"), std::string::npos) << r;

  // Unloaded values print "No Data"; an unknown tag prints UNKNOWN.
  RavZTiffExifTag unloaded = FromEntry(Entry(false, 65000, 4, 3, {}), false);
  EXPECT_NE(DumpOf(unloaded).find("UNKNOWN:LONG[3] = No Data\n"), std::string::npos);
  // The table ends with a null name, and its entry replaces the UNKNOWN printed when no table is
  // passed.
  const RavZTiffExifTagName table[] = {{65000, "Mine"}, {0, nullptr}};
  RavZString text;
  unloaded.Dump(text, table);
  EXPECT_NE(std::string(text).find("Mine:"), std::string::npos);

  // A long list shows its first 4096 values, after the text already there.
  std::vector<uint16_t> many(5000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint16_t>(i * 13);
  RavZTiffExifTag curve;
  curve.SetSHORT(65001, many.data(), 5000);
  RavZString listed("before\n");
  ASSERT_EQ(curve.Dump(listed, nullptr), 0);
  const std::string l(listed);
  std::string want = "before\n(65001)[0x00000000] UNKNOWN:SHORT[5000] = ";
  // A group is a space, four hex digits and the terminating zero, six bytes in all; the value at
  // index 1 gives " 000d".
  char group[8];
  for (size_t i = 0; i < 4096; ++i) {
    std::snprintf(group, sizeof group, " %04x", many[i]);
    want += group;
  }
  // The exact comparison also shows that Dump appends to the text it is given and adds nothing but
  // a line end after the last value shown.
  EXPECT_EQ(l, want + "\n");
}
