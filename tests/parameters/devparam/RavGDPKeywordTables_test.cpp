// The keyword tables of the parameter text and the environment settings:
// every table has its rows, no name or code twice, every code writes the
// first row carrying it and reads back; the look-up rules at their edges.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <strings.h>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "parameters/devparam/RavGDPKeywordTables.h"

namespace {

struct RavGKTTable {
  const char* label;
  const RavZKeywordTable* table;
  int32_t rows;
};

// Every table of the parameter layer with its row count.
const RavGKTTable kRavGKTAll[] = {
    {"TMC", RavGKeywordTmcMethod, 4},
    {"DA", RavGKeywordDAMethod, 11},
    {"ZC", RavGKeywordDCMethod, 4},
    {"NL", RavGKeywordNLMethod, 2},
    {"DG", RavGKeywordBrightnessMethod, 2},
    {"WB", RavGKeywordWBMethod, 48},
    {"SHARP", RavGKeywordSharpMethod, 15},
    {"TONE", RavGKeywordToneMethod, 22},
    {"SAT", RavGKeywordSatMethod, 13},
    {"SHAD", RavGKeywordShadMethod, 5},
    {"DIST", RavGKeywordDistMethod, 4},
    {"UTONE", RavGKeywordUserToneMethod, 2},
    {"CL", RavGKeywordCLMethod, 5},
    {"RB", RavGKeywordRBMethod, 4},
    {"HOTPIXEL", RavGKeywordHotPixelMethod, 7},
    {"ROTAFFINE", RavGKeywordRotAffineMethod, 2},
    {"FCC", RavGKeywordFCCMethod, 2},
    {"USM", RavGKeywordUSMMethod, 2},
    {"OF", RavGKeywordOFMethod, 7},
    {"CM", RavGKeywordCMMethod, 53},
    {"MARINE", RavGKeywordMarineMethod, 3},
    {"CS", RavGKeywordCS, 5},
    {"ID3D", RavGKeywordID3D, 27},
    {"TONESPACE", RavGKeywordToneSpace, 2},
    {"BaseCurve", RavGKeywordBaseCurve, 4},
    {"BkMode", RavGKeywordBkMode, 2},
    {"PARAM_ID", RavGKeywordParamID, 4},
    {"UserCommentMode", RavGKeywordUserCommentMode, 3},
    {"PresetCategory", RavGKeywordPresetCategory, 37},
    {"FileType", RavGKeywordFileType, 12},
    {"FolderType", RavGKeywordFolderType, 4},
    {"ResultAutoRename", RavGKeywordAutoRename, 4},
    {"SaveColorSpace", RavGKeywordSaveColorSpace, 4},
    {"SaveTarget", RavGKeywordSaveTarget, 2},
    {"ReadMode", RavGKeywordReadMode, 4},
    {"Enable", RavGKeywordEnable, 2},
    {"DrawMode", RavGKeywordDrawMode, 2},
    {"UpdateMode", RavGKeywordUpdateMode, 2},
    {"ListType", RavGKeywordListType, 3},
    {"ViewMode", RavGKeywordViewMode, 4},
    {"ToolTipType", RavGKeywordToolTipType, 3},
    {"FolderOpenDispMode", RavGKeywordFolderOpenDispMode, 3},
    {"CalcMode", RavGKeywordCalcMode, 4},
};

std::string RavGKTWrite(const RavZKeywordTable* table, int32_t code, int16_t* status) {
  RavZIniFileIOSection s;
  *status = static_cast<int16_t>(s.SetKeyword("K", &code, 1, table));
  RavZString text;
  if (s.GetString("K", &text) != 0) return "<missing>";
  return std::string(static_cast<const char*>(text));
}

int32_t RavGKTRead(const RavZKeywordTable* table, const char* text, int32_t* code) {
  RavZIniFileIOSection s;
  s.SetString("K", text, -1, true);
  return s.GetKeyword("K", code, table, 1);
}

TEST(RavGDPKeywordTables, EveryTableHasItsRowsAndEveryCodeRoundTrips) {
  for (const RavGKTTable& t : kRavGKTAll) {
    SCOPED_TRACE(t.label);
    int32_t rows = 0;
    while (t.table[rows].name) ++rows;
    EXPECT_EQ(rows, t.rows);
    EXPECT_EQ(t.table[rows].value, -1);
    std::set<int32_t> codes;
    std::set<std::string> names;
    for (int32_t i = 0; i < rows; ++i) {
      const RavZKeywordTable& row = t.table[i];
      std::string lower(row.name);
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // A second row with one code would never be written, one with one name
      // (in any case) never read: both would lose a value.
      EXPECT_TRUE(codes.insert(row.value).second) << row.value;
      EXPECT_TRUE(names.insert(lower).second) << row.name;
      int16_t st = 0;
      EXPECT_EQ(RavGKTWrite(t.table, row.value, &st), row.name);
      EXPECT_EQ(st, 0);
      int32_t back = -12345;
      ASSERT_EQ(RavGKTRead(t.table, lower.c_str(), &back), 1) << row.name;
      EXPECT_EQ(back, row.value);
    }
  }
}

TEST(RavGDPKeywordTables, LookUpRules) {
  int32_t code = -5;
  // Case does not matter when reading.
  for (const char* text : {"manual", "Manual", "MANUAL"}) {
    code = -5;
    ASSERT_EQ(RavGKTRead(RavGKeywordShadMethod, text, &code), 1) << text;
    EXPECT_EQ(code, 2);
  }
  ASSERT_EQ(RavGKTRead(RavGKeywordDAMethod, "TELMORAN17", &code), 1);
  EXPECT_EQ(code, 7);
  int16_t st = -5;
  EXPECT_EQ(RavGKTWrite(RavGKeywordDAMethod, 7, &st), "TELMORAN17");
  // The first row carrying a code gives its text, whatever the row order.
  EXPECT_EQ(RavGKTWrite(RavGKeywordShadMethod, 1, &st), "CAMERA");
  EXPECT_EQ(RavGKTWrite(RavGKeywordWBMethod, 20, &st), "L_FLUORESCENT_DAYTIMEWHITE");
  EXPECT_EQ(RavGKTWrite(RavGKeywordWBMethod, 21, &st), "L_FLUORESCENT_WHITE");
  ASSERT_EQ(RavGKTRead(RavGKeywordWBMethod, "L_FLUORESCENT_WHITE", &code), 1);
  EXPECT_EQ(code, 21);
  // A code without a row fails and stores nothing; 999999 is "ALL".
  EXPECT_EQ(RavGKTWrite(RavGKeywordPresetCategory, 30, &st), "<missing>");
  EXPECT_EQ(st, -1);
  EXPECT_EQ(RavGKTWrite(RavGKeywordPresetCategory, 999998, &st), "<missing>");
  EXPECT_EQ(RavGKTWrite(RavGKeywordPresetCategory, 999999, &st), "ALL");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(RavGKTWrite(RavGKeywordViewMode, -1, &st), "ViewMode_Undefined");
  EXPECT_EQ(RavGKTWrite(RavGKeywordFileType, 4097, &st), "TYPE_TIFF");
  // Two keywords read for one code: the first; a text that is no keyword:
  // nothing, the output untouched.
  code = -5;
  ASSERT_EQ(RavGKTRead(RavGKeywordOFMethod, "EURO_SEPIA,TWILIGHT_RED", &code), 1);
  EXPECT_EQ(code, 4);
  code = -5;
  EXPECT_EQ(RavGKTRead(RavGKeywordOFMethod, "SEPIA", &code), 0);
  EXPECT_EQ(code, -5);
  EXPECT_EQ(RavZKeywordToValue("ALL", RavGKeywordPresetCategory, static_cast<int32_t*>(nullptr)), 0);
  EXPECT_EQ(RavZKeywordToValue(nullptr, RavGKeywordPresetCategory, &code), -1);
  // Several codes are joined with commas and read back in order.
  RavZIniFileIOSection s;
  const int32_t several[3] = {28, 999999, 14};
  ASSERT_EQ(s.SetKeyword("K", several, 3, RavGKeywordPresetCategory), 0);
  RavZString text;
  ASSERT_EQ(s.GetString("K", &text), 0);
  EXPECT_STREQ(static_cast<const char*>(text), "MARINE,ALL,JPG_BRIGHTNESS");
  int32_t back[3] = {};
  ASSERT_EQ(s.GetKeyword("K", back, RavGKeywordPresetCategory, 3), 3);
  EXPECT_EQ(back[1], 999999);
  EXPECT_EQ(back[2], 14);
}

}  // namespace
