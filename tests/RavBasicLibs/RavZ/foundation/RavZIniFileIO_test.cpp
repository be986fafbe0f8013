/*
 * Checks the INI reader and writer: text is parsed through a memory view into sections of
 * key=value items, queried or changed, and written back through a memory sink. ReadText, WriteText
 * and Dump carry that path; Dump turns the parsed state into one string, so that order, names and
 * values are compared at once. The later tests cover typed access, where numbers, keywords and
 * booleans are converted to and from the stored strings. Reads, writes and changes answer 0 on
 * success and a negative code on failure, while the typed getters answer with a count.
 */
#include "RavZ/foundation/RavZIniFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads a text through a memory view; answers the status.
int16_t ReadText(RavZIniFileIO& ini, const std::string& text, RavZStorageMemBrowse** keep = nullptr) {
  // The views live until the program ends, so a pointer handed out through keep remains valid
  // after the return. Growth of the vector moves the owning pointers, not the views.
  static std::vector<std::unique_ptr<RavZStorageMemBrowse>> views;
  views.push_back(std::make_unique<RavZStorageMemBrowse>(text.data(), static_cast<LONG>(text.size())));
  if (keep != nullptr) *keep = views.back().get();
  return ini.Read(views.back().get());
}

std::string WriteText(RavZIniFileIO& ini, bool endMarker, int16_t* status = nullptr) {
  RavZStorageMemoryWrite sink;
  const int16_t st = ini.Write(&sink, endMarker);
  if (status != nullptr) *status = st;
  // The sink is rewound before its memory is asked for, because writing leaves the position at the
  // end. A null pointer gives the empty string.
  sink.Seek(0, RAVZ_SEEK_SET);
  LONG n = 0;
  const char* p = static_cast<const char*>(sink.GetDirectPointer(&n));
  return p != nullptr ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// Section name, then key=value pairs, as one text for comparisons.
std::string Dump(RavZIniFileIO& ini) {
  std::string out;
  for (int32_t i = 0; i < ini.GetSectionCount(); ++i) {
    RavZIniFileIOSection* s = ini.GetSection(i);
    out += "[" + std::string(static_cast<const char*>(s->GetName())) + "]";
    for (int32_t j = 0; j < s->GetItemCount(); ++j) {
      RavZString k, v;
      s->GetItem(&k, &v, j);
      out += std::string(static_cast<const char*>(k)) + "=" + std::string(static_cast<const char*>(v)) + ";";
    }
  }
  return out;
}

// A repeated key keeps its first place and takes the last value. A repeated section replaces the
// earlier one as a whole, so a=1 is lost and b=2 stands in the first place. Blanks inside closed
// brackets belong to the name, whereas a name without its bracket loses the trailing ones. The
// text with a NUL needs its length of 16, since the plain constructor would stop at that byte.
TEST(RavZIniFileIO, ReadsTheTextForms) {
  struct Case {
    const char* name;
    std::string text;
    int16_t status;
    std::string dump;
  } cases[] = {
      {"five lines", "[A]\r\nk = v ; comment\r\nx\r\n=y\r\n [B] \r\n", 0, "[A]k=v;[B]"},
      {"no header", "k=v\r\nother\r\n", -1, ""},
      {"lines before the header", "k=v\n[S]\na=1\n", 0, "[S]a=1;"},
      {"missing bracket", "[ name with blanks \n", 0, "[ name with blanks]"},
      {"blanks inside brackets", "[ a ]\n", 0, "[ a ]"},
      {"duplicate keys", "[S]\na=1\nb=2\na=3\n", 0, "[S]a=3;b=2;"},
      {"duplicate sections", "[S]\na=1\n[T]\n[S]\nb=2\n", 0, "[S]b=2;[T]"},
      {"case of names", "[SEC]\nK=1\nk=2\n[sec]\n", 0, "[SEC]K=1;k=2;[sec]"},
      {"LF only", "[A]\nk=v\n[B]\n", 0, "[A]k=v;[B]"},
      {"CR only", "[A]\rk=v\r[B]\r", 0, "[A]k=v;[B]"},
      {"LF CR", "[A]\n\rk=v\n\r[B]\n\r", 0, "[A]k=v;[B]"},
      {"CR CR", "[A]\r\rk=v\r\r", 0, "[A]k=v;"},
      {"comment line and empty key", "[A]\n;k=v\n \t=x\nk2=\n", 0, "[A]k2=;"},
      {"NUL ends a line", std::string("[A]\nk=v\0junk\nz=1", 16), 0, "[A]k=v;z=1;"},
      {"empty", "", -1, ""},
      {"only the end marker", "[END_OF_INIFILE_AREA]\n[A]\n", -1, ""},
  };
  for (const auto& c : cases) {
    RavZIniFileIO ini;
    EXPECT_EQ(ReadText(ini, c.text), c.status) << c.name;
    EXPECT_EQ(Dump(ini), c.dump) << c.name;
  }
}

TEST(RavZIniFileIO, EndMarkerLeavesTheStorageBehindItsLine) {
  for (const char* marker : {"[END_OF_INIFILE_AREA]", "[end_of_inifile_area]"}) {
    const std::string text = std::string("[A]\r\na=1\r\n[B]\r\n") + marker + "\r\nBINARY";
    RavZIniFileIO ini;
    RavZStorageMemBrowse* view = nullptr;
    ASSERT_EQ(ReadText(ini, text, &view), 0);
    EXPECT_EQ(ini.GetSectionCount(), 2);
    // BINARY has six letters, so the position must lie behind the marker's line break as well.
    // Data stored after the INI text can then be read from there.
    EXPECT_EQ(view->GetPosition(), static_cast<LONG>(text.size() - 6)) << marker;
  }
}

// A storage that takes `room` bytes and refuses the rest, as a full disk:
// the write that reaches the end keeps what fits and answers a short write.
class IniFullStorage : public RavZStorageMemoryWrite {
 public:
  explicit IniFullStorage(LONG room) : m_room(room) {}
  int16_t Write(const void* src, LONG& count) override {
    // Once the position has reached the limit nothing fits, and the max below keeps a position
    // past it from giving a negative count. With room 10 and position 8, a write of 5 stores 2 and
    // reports a short write.
    const LONG fits = std::min(count, m_room - GetPosition());
    // This has to be worked out before count is overwritten with the number of bytes stored.
    const bool whole = fits == count;
    LONG n = std::max<LONG>(fits, 0);
    const int16_t st = RavZStorageMemoryWrite::Write(src, n);
    count = n;
    return st != 0 ? st : whole ? int16_t{0} : int16_t{RAVZ_STG_SHORT_WRITE};
  }

 private:
  LONG m_room;
};

TEST(RavZIniFileIO, WriteFailsWhereverTheStorageStopsTakingBytes) {
  RavZIniFileIO ini;
  ASSERT_EQ(ReadText(ini, "[A]\na=1\nb=two\n[B]\nc=3\n"), 0);
  for (const bool endMarker : {false, true}) {
    const std::string whole = WriteText(ini, endMarker);
    ASSERT_FALSE(whole.empty());
    // Trying each size from 0 to one byte short makes each write call inside ini.Write meet the
    // limit at some point, so a status it dropped would show. The exact size must then succeed.
    for (LONG room = 0; room < static_cast<LONG>(whole.size()); ++room) {
      IniFullStorage full(room);
      EXPECT_NE(ini.Write(&full, endMarker), 0) << (endMarker ? "with" : "without") << " end marker, room " << room;
    }
    IniFullStorage enough(static_cast<LONG>(whole.size()));
    EXPECT_EQ(ini.Write(&enough, endMarker), 0);
  }
}

TEST(RavZIniFileIO, FindAddRemoveAndWrite) {
  RavZIniFileIO ini;
  int16_t st = 0;
  EXPECT_EQ(WriteText(ini, true, &st), "");
  EXPECT_EQ(st, -1);
  ASSERT_EQ(ReadText(ini, "[SEC]\na=1\n[sec]\n[Other]\n"), 0);
  int32_t index = -1;
  // The third argument allows a prefix and the fourth ignores case. Ignoring case takes the first
  // match, so SEC at 0 is found although sec at 1 fits exactly.
  EXPECT_EQ(ini.FindSection("sec", &index, false, true), ini.GetSection(0));
  EXPECT_EQ(ini.FindSection("sec", &index), ini.GetSection(1));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ini.FindSection("Oth", &index, true, false), ini.GetSection(2));
  EXPECT_EQ(ini.FindSection("oth", &index, true, false), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ini.FindSection(nullptr), nullptr);
  EXPECT_EQ(ini.RemoveSection("SEC"), 0);
  EXPECT_EQ(ini.RemoveSection("SEC"), -1);
  RavZIniFileIOSection added;
  added.SetName("New");
  added.SetString("k", "v");
  // With false as the last argument a section that does not exist yet is not added, and the call
  // still answers 0; the count stays at 2.
  EXPECT_EQ(ini.AddSection(&added, 0, false), 0);
  EXPECT_EQ(ini.GetSectionCount(), 2);
  EXPECT_EQ(ini.AddSection(&added, 0, true), 0);
  EXPECT_EQ(ini.AddSection(&added, 9, true), 0);  // same name: replaced in place
  EXPECT_EQ(ini.AddSection(nullptr), -1);
  EXPECT_EQ(WriteText(ini, false), "[New]\r\nk=v\r\n[sec]\r\n[Other]\r\n");
  EXPECT_EQ(WriteText(ini, true), "[New]\r\nk=v\r\n[sec]\r\n[Other]\r\n[END_OF_INIFILE_AREA]\r\n");
}

TEST(RavZIniFileIO, ItemsAndRoundTrips) {
  RavZIniFileIOSection s;
  s.SetName("S");
  EXPECT_EQ(s.SetString("", "x"), -1);
  EXPECT_EQ(s.SetString(nullptr, "x"), -1);
  EXPECT_EQ(s.SetString("a", "1"), 0);
  EXPECT_EQ(s.SetString("c", "3"), 0);
  // A null value is stored as an empty string, and index 1 puts b between a and c. An index past
  // the end is refused, and a missing key with false as the last argument is left out, so three
  // items remain.
  EXPECT_EQ(s.SetString("b", nullptr, 1), 0);
  EXPECT_EQ(s.SetString("x", "9", 7), -10202);
  EXPECT_EQ(s.SetString("n", "9", -1, false), 0);
  EXPECT_EQ(s.GetItemCount(), 3);
  RavZString v;
  int32_t index = 0;
  EXPECT_EQ(s.GetString("b", &v, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(static_cast<const char*>(v), "");
  EXPECT_EQ(s.GetString("B", &v, &index), -1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(s.RemoveItem(5), -10203);
  RavZIniFileIOSection copy(s);
  EXPECT_EQ(copy.CopyItems(nullptr, true), -1);
  EXPECT_TRUE(copy.IsName("S", false, false));
  EXPECT_FALSE(copy.IsName("s", false, false));
  EXPECT_TRUE(copy.IsName("s", false, true));

  // A 200,000-byte value and a value with blanks around it.
  RavZIniFileIO ini;
  RavZIniFileIOSection big;
  big.SetName("Big");
  const std::string huge(200000, 'v');
  big.SetString("huge", huge.c_str());
  // The writer does not protect outer blanks, so the reader trims them; the two blanks inside the
  // value survive.
  big.SetString("blanks", "  inner  text\t");
  ini.AddSection(&big);
  const std::string text = WriteText(ini, true);
  RavZIniFileIO back;
  ASSERT_EQ(ReadText(back, text), 0);
  RavZString got;
  ASSERT_EQ(back.GetSection(0)->GetString("huge", &got), 0);
  EXPECT_EQ(got.GetLength(), 200000);
  back.GetSection(0)->GetString("blanks", &got);
  EXPECT_STREQ(static_cast<const char*>(got), "inner  text");
}

TEST(RavZIniFileIOSection, TypedValues) {
  RavZIniFileIOSection s;
  const int32_t ints[] = {1, -2, 3};
  ASSERT_EQ(s.SetInt("i", ints, 3), 0);
  RavZString text;
  s.GetString("i", &text);
  EXPECT_STREQ(static_cast<const char*>(text), "1,-2,3");
  int32_t out[3] = {9, 9, 9};
  // The limit of 2 holds although three numbers are stored: the last element keeps its 9.
  EXPECT_EQ(s.GetInt("i", out, 2), 2);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 9);
  // An empty field counts as a value of 0, so 7 keeps its place as the third number.
  s.SetString("gaps", "5,,7");
  EXPECT_EQ(s.GetInt("gaps", out, 3), 3);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 7);
  s.SetString("big", "99999999999,-99999999999");
  EXPECT_EQ(s.GetInt("big", out, 3), 2);
  EXPECT_EQ(out[0], INT32_MAX);
  EXPECT_EQ(out[1], INT32_MIN);
  EXPECT_EQ(s.GetInt("missing", out, 3), 0);
  EXPECT_EQ(s.GetInt("i", out, 0), 0);

  uint32_t hex[3] = {};
  // Hex reading ends at the first field that is no number, so the 3 behind zz is not reached.
  // GetDouble differs: its field x gives 0 and is counted.
  s.SetString("h", "1f,zz,3");
  EXPECT_EQ(s.GetHex("h", hex, 3), 1);
  EXPECT_EQ(hex[0], 0x1Fu);
  s.SetHex("hx", 0xABCDu);
  s.GetString("hx", &text);
  EXPECT_STREQ(static_cast<const char*>(text), "abcd");

  const double third = 1.0 / 3.0;
  s.SetDouble("d", 0.1);
  s.GetString("d", &text);
  EXPECT_STREQ(static_cast<const char*>(text), "0.1");
  s.SetDouble("t", third);
  s.GetString("t", &text);
  // Fifteen significant digits are written, which keeps 0.1 short but loses the last bits of a
  // third. The value read back is therefore compared with a tolerance.
  EXPECT_STREQ(static_cast<const char*>(text), "0.333333333333333");
  double d = 0;
  EXPECT_EQ(s.GetDouble("t", &d, 1), 1);
  EXPECT_NEAR(d, third, 1e-15);
  s.SetString("e", " +2.5e3, -1e999, 1e-999, x");
  double ds[4] = {};
  EXPECT_EQ(s.GetDouble("e", ds, 4), 4);
  EXPECT_EQ(ds[0], 2500.0);
  EXPECT_TRUE(std::isinf(ds[1]) && ds[1] < 0);
  EXPECT_EQ(ds[2], 0.0);
  EXPECT_EQ(ds[3], 0.0);

  // A numeric locale with a decimal comma changes nothing.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    s.SetDouble("loc", 0.5);
    s.GetString("loc", &text);
    EXPECT_STREQ(static_cast<const char*>(text), "0.5");
    EXPECT_EQ(s.GetDouble("loc", &d, 1), 1);
    EXPECT_EQ(d, 0.5);
    // The locale applies to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
  }

  double pairs[6] = {};
  const double five[] = {1, 2, 3, 4, 5};
  s.SetDouble("pairs", five, 5);
  // The limit and the answer count pairs. Five numbers make two pairs; the fifth is dropped and
  // pairs[4] stays 0.
  EXPECT_EQ(s.GetDoubleBuffer("pairs", pairs, 3), 2);
  EXPECT_EQ(pairs[3], 4.0);
  EXPECT_EQ(pairs[4], 0.0);
}

TEST(RavZIniFileIOSection, KeywordsAndBooleans) {
  // The null name ends the table. B and Bee share the value 2, and writing that value uses the
  // first of them.
  static const RavZKeywordTable table[] = {{"A", 1}, {"B", 2}, {"Bee", 2}, {nullptr, 0}};
  RavZIniFileIOSection s;
  int32_t v = 0;
  EXPECT_EQ(RavZKeywordToValue("bee", table, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(RavZKeywordToValue("C", table, &v), -1);
  s.SetString("k", "A , B");
  int32_t vals[3] = {};
  // Words may be parted by a tab or by a comma with a blank after it, but a blank before the comma
  // ends the reading after A.
  EXPECT_EQ(s.GetKeyword("k", vals, table, 3), 1);
  s.SetString("k", "A, B\tbee");
  EXPECT_EQ(s.GetKeyword("k", vals, table, 3), 3);
  EXPECT_EQ(vals[2], 2);
  s.SetString("k", "");
  EXPECT_EQ(s.GetKeyword("k", vals, table, 3), 0);

  const uint8_t good[] = {2, 1};
  ASSERT_EQ(s.SetKeyword("w", good, 2, table), 0);
  RavZString text;
  s.GetString("w", &text);
  EXPECT_STREQ(static_cast<const char*>(text), "B,A");
  const uint8_t bad[] = {1, 7};
  // A value without a name makes the whole call fail, and the old text B,A stays, so a partial
  // list does not reach the section.
  EXPECT_EQ(s.SetKeyword("w", bad, 2, table), -1);
  s.GetString("w", &text);
  EXPECT_STREQ(static_cast<const char*>(text), "B,A");
  EXPECT_EQ(s.SetKeyword("w", good, 0, table), -1);

  EXPECT_EQ(s.SetBool("b", 1), 0);
  s.GetString("b", &text);
  EXPECT_STREQ(static_cast<const char*>(text), "TRUE");
  // Only 0 and 1 are taken when writing. Reading ignores case, and the start values of 7 show that
  // both elements were stored.
  EXPECT_EQ(s.SetBool("b", 2), -1);
  s.SetString("b", "true,False");
  uint8_t bools[2] = {7, 7};
  EXPECT_EQ(s.GetBool("b", bools, 2), 2);
  EXPECT_EQ(bools[0], 1);
  EXPECT_EQ(bools[1], 0);
}

}  // namespace
