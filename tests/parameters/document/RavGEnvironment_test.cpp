/*
 * Checks the string table, the key assignment, the nested window layout and the environment with
 * its key/value sections. Most tests fill an object or a section, make a read, write or copy call,
 * and then compare the status and the fields or keys that result. Sections are compared as ordered
 * key lists, so the order of writing is part of what is checked. The string table and the
 * installed application object are reached through static or free functions and outlive a single
 * test, so the tests that use them set their own starting state or undo what they installed.
 */
#include "parameters/document/RavGEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGStringTable.h"

namespace {

// Lists the keys by index, in the section's own order, so a comparison with a fixed list fails on
// a moved, extra or missing key alike.
std::vector<std::string> EnvKeysOf(const RavZIniFileIOSection& s) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < s.GetItemCount(); ++i) {
    RavZString key;
    // The value pointer is null because just the key is wanted.
    s.GetItem(&key, nullptr, i);
    keys.emplace_back(static_cast<const char*>(key));
  }
  return keys;
}

// A failed lookup gives "<missing>" instead of an empty text, so an absent key can't be mistaken
// for a key stored with no text.
std::string EnvValueOf(const RavZIniFileIOSection& s, const char* key) {
  RavZString value;
  if (s.GetString(key, &value) != 0) return "<missing>";
  return static_cast<const char*>(value);
}

// A section holding every required save-option key.
RavZIniFileIOSection EnvRequiredSection() {
  // The order matters to one caller: "RotateOnDevelop" is the sixth key, which that test removes
  // by index 5. The quality of 77 differs from the default of 90, so a value that was really read
  // can be told from an untouched one.
  RavZIniFileIOSection s;
  s.SetString("FileType", "EXIF_JPEG420");
  s.SetString("EXIFIFD4TIFF", "TRUE");
  s.SetString("EXIFIFD4JFIF", "FALSE");
  s.SetString("JpegQuality", "77");
  s.SetString("EnbeddingICC", "TRUE");
  s.SetString("RotateOnDevelop", "FALSE");
  return s;
}

// Reading never fails: a bad index, a bad language or an unfilled slot gives an empty text.
// Setting does report a bad position, with -1.
TEST(RavGStringTableTest, OutOfRangeAndUnfilledSlotsReadEmpty) {
  RavGClearStringTable();
  EXPECT_STREQ(RavGStringTable::GetText(0, 0), "");
  // The setter takes the language first, the getter takes the text index first: (1, 347) here and
  // (347, 1) below name the same slot.
  ASSERT_EQ(RavGSetStringTableText(1, 347, "last"), 0);
  EXPECT_STREQ(RavGStringTable::GetText(347, 1), "last");
  // Each pair breaks one bound and keeps the other number valid: 348 is one past the last text, 5
  // one past the last language, and -1 lies below either range.
  for (const auto& [index, language] : std::vector<std::pair<int32_t, int32_t>>{{348, 1}, {347, 5}, {-1, 1}, {347, -1}})
    EXPECT_STREQ(RavGStringTable::GetText(index, language), "") << index << " " << language;
  EXPECT_EQ(RavGSetStringTableText(5, 0, "x"), -1);
  EXPECT_EQ(RavGSetStringTableText(0, 348, "x"), -1);
  // A null text is accepted and empties the slot.
  ASSERT_EQ(RavGSetStringTableText(1, 347, nullptr), 0);
  EXPECT_STREQ(RavGStringTable::GetText(347, 1), "");
}

// Function entries and the attached assignment are left out of the comparison; the key codes in
// the items and the mode decide it.
TEST(RavGKeyAssignTest, EqualityComparesModeAndItemsOnly) {
  RavGKeyAssign a, b;
  EXPECT_TRUE(a.IsEqual(b));
  *b.GetFunctionEntry(7) = static_cast<RavGEnvironmentBase::FUNCTION>(12);
  b.SetAttached(RavGKeyAssign());
  EXPECT_TRUE(a.IsEqual(b));
  // One more code in item 3 is enough to differ. Adding the same code to the other side makes the
  // two equal again.
  b.GetItem(3)->AddTail(static_cast<RavGEnvironmentBase::FUNCTION_KEY>(65));
  EXPECT_FALSE(a.IsEqual(b));
  a.GetItem(3)->AddTail(static_cast<RavGEnvironmentBase::FUNCTION_KEY>(65));
  EXPECT_TRUE(a.IsEqual(b));
  a.m_Mode = 1;
  EXPECT_FALSE(a.IsEqual(b));
}

TEST(RavGKeyAssignTest, AssignCopiesCodesAndKeepsTheAttachedAssignment) {
  RavGKeyAssign source;
  source.GetItem(999)->AddTail(static_cast<RavGEnvironmentBase::FUNCTION_KEY>(5));
  // Two codes in one item let the test see that the count and the order both survive the copy.
  source.GetItem(999)->AddTail(static_cast<RavGEnvironmentBase::FUNCTION_KEY>(9));
  source.m_Mode = 4;
  *source.GetFunctionEntry(0) = static_cast<RavGEnvironmentBase::FUNCTION>(3);
  RavGKeyAssign target;
  target.SetAttached(source);
  // The address is kept so that the check after Assign can tell "left alone" from "replaced by an
  // equal copy".
  const RavGKeyAssign* attached = target.GetAttached();
  ASSERT_NE(attached, nullptr);
  ASSERT_EQ(target.Assign(source), 0);
  EXPECT_EQ(target.GetAttached(), attached);
  EXPECT_TRUE(target.IsEqual(source));
  EXPECT_EQ(*target.GetFunctionEntry(0), 3);
  // An entry the source never set arrives as FUNCTION_NONE.
  EXPECT_EQ(*target.GetFunctionEntry(1), RavGEnvironmentBase::FUNCTION_NONE);
  // Assigning from itself keeps every code.
  ASSERT_EQ(target.Assign(target), 0);
  // An Assign that emptied its lists before reading the source would leave 0 codes here, since
  // source and target are the same object.
  ASSERT_EQ(target.GetItem(999)->GetCount(), 2);
  EXPECT_EQ(*target.GetItem(999)->GetAt(1), 9);
  const RavGKeyAssign copy(target);
  EXPECT_TRUE(copy.IsEqual(source));
  // The copy constructor takes no attached assignment, although the object it copies still has
  // one.
  EXPECT_EQ(copy.GetAttached(), nullptr);
}

// SetSaved stores a deep copy: layout holds a copy of outer, which holds a copy of inner. Both
// copies carry m_bSavedCopy 1, while the layout on top keeps 0.
TEST(RavGEnvironmentWndPosTest, SetSavedCopiesNestedLayoutsFlaggedOne) {
  RavGEnvironmentWndPos inner(0);
  inner.m_Rects[2] = RavZRect(1, 2, 3, 4);
  RavGEnvironmentWndPos outer(0);
  outer.m_WindowValues[48] = 77;
  outer.SetSaved(&inner);
  RavGEnvironmentWndPos layout(0);
  layout.SetSaved(&outer);
  const RavGEnvironmentWndPos* saved = layout.GetSaved();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->m_bSavedCopy, 1);
  EXPECT_EQ(saved->m_WindowValues[48], 77);
  ASSERT_NE(saved->GetSaved(), nullptr);
  EXPECT_EQ(saved->GetSaved()->m_bSavedCopy, 1);
  EXPECT_TRUE(saved->GetSaved()->m_Rects[2] == RavZRect(1, 2, 3, 4));
  EXPECT_EQ(layout.m_bSavedCopy, 0);
  // Fields nobody touched still have their starting values, so saving a layout does not leak the
  // saved one's values into its holder.
  EXPECT_EQ(layout.m_Values[0], -1);
  EXPECT_EQ(layout.m_WindowFlags[10], 0);

  // Self-assignment and a saved layout taken from itself keep everything.
  layout.Assign(layout);
  ASSERT_NE(layout.GetSaved(), nullptr);
  // The argument is the very object that is about to be replaced. It has to be copied before the
  // old one is released, or the copy would read freed memory.
  layout.SetSaved(layout.GetSaved());
  ASSERT_NE(layout.GetSaved(), nullptr);
  EXPECT_EQ(layout.GetSaved()->m_WindowValues[48], 77);
  layout.SetSaved(nullptr);
  EXPECT_EQ(layout.GetSaved(), nullptr);
}

// A default environment writes these eight keys and no others, in this order. A new key that is
// written without a condition has to be added to the list.
TEST(RavGEnvironmentTest, DefaultWritesExactlyTheAlwaysKeys) {
  const RavGEnvironment env;
  RavZIniFileIOSection s;
  ASSERT_EQ(env.WriteSaveOptions(&s), 0);
  EXPECT_EQ(EnvKeysOf(s),
            (std::vector<std::string>{"FileType", "EXIFIFD4TIFF", "EXIFIFD4JFIF", "JpegQuality", "EnbeddingICC",
                                      "WriteOrientation", "ICCFile4Output", "RotateOnDevelop"}));
  EXPECT_EQ(EnvValueOf(s, "FileType"), "EXIF_JPEG422");
  EXPECT_EQ(EnvValueOf(s, "JpegQuality"), "90");
  EXPECT_EQ(EnvValueOf(s, "WriteOrientation"), "TRUE");
  // The three group writers share one section, so a count of 0 proves that none of them writes a
  // key for default values.
  RavZIniFileIOSection groups;
  ASSERT_EQ(env.WriteBatchOutput(&groups), 0);
  ASSERT_EQ(env.WriteSceneOutput(&groups), 0);
  ASSERT_EQ(env.WriteSaveFileType(&groups), 0);
  EXPECT_EQ(groups.GetItemCount(), 0);
}

// Optional keys tolerate bad text, required ones do not, and a failed read is not rolled back.
TEST(RavGEnvironmentTest, SaveOptionsReadOrderAndRequiredKeys) {
  RavGEnvironment env;
  RavZIniFileIOSection s = EnvRequiredSection();
  // None of these four optional entries can make the read fail, even with an unknown word or a
  // text that is no number.
  s.SetString("CustomRendered", "FALSE");
  s.SetString("JpegFileType", "NOT_A_TYPE");
  s.SetString("strBaseFmt", "IMG_%N");
  s.SetString("ExifDpi", "abc");
  ASSERT_EQ(env.ReadSaveOptions(&s), 0);
  EXPECT_EQ(env.m_FileType, 4);
  EXPECT_EQ(env.m_JpegFileType, 3);  // unknown word: unchanged
  EXPECT_EQ(env.m_JpegQuality, 77);
  EXPECT_EQ(env.m_bRotateOnDevelop, 0);
  EXPECT_EQ(env.m_ExifDpi, 0);  // atol rules
  EXPECT_STREQ(env.m_strBaseFmt, "IMG_%N");

  // "RotateOnDevelop" is read last: everything before it is taken.
  RavGEnvironment other;
  RavZIniFileIOSection noRotate = EnvRequiredSection();
  // Index 5 is "RotateOnDevelop", the sixth key set by the helper.
  noRotate.RemoveItem(5);
  noRotate.SetString("bTiffTypeCustom", "TRUE");
  // The status is an error, yet the quality and the TIFF flag have already changed. A caller can't
  // take this status to mean that the object is as it was.
  EXPECT_EQ(other.ReadSaveOptions(&noRotate), RAVZ_ST_ENV_KEY_MISSING);
  EXPECT_EQ(other.m_JpegQuality, 77);
  EXPECT_EQ(other.m_bTiffTypeCustom, 1);
  RavZIniFileIOSection badFileType = EnvRequiredSection();
  // A required key that is present with an unreadable word gives the same status as an absent one.
  // That holds for the file type word and, below, for a boolean that is neither TRUE nor FALSE.
  badFileType.SetString("FileType", "JPEG");
  EXPECT_EQ(RavGEnvironment().ReadSaveOptions(&badFileType), RAVZ_ST_ENV_KEY_MISSING);
  RavZIniFileIOSection badBool = EnvRequiredSection();
  badBool.SetString("EnbeddingICC", "yes");
  EXPECT_EQ(RavGEnvironment().ReadSaveOptions(&badBool), RAVZ_ST_ENV_KEY_MISSING);

  // A written "CustomRendered" is only ever FALSE.
  RavZIniFileIOSection written;
  ASSERT_EQ(env.WriteSaveOptions(&written), 0);
  EXPECT_EQ(EnvValueOf(written, "CustomRendered"), "FALSE");
  // With the flag at 1 the key is left out instead of being written as TRUE. The FALSE written
  // just before came from the section read at the start.
  env.m_bCustomRendered = 1;
  RavZIniFileIOSection rewritten;
  ASSERT_EQ(env.WriteSaveOptions(&rewritten), 0);
  EXPECT_EQ(EnvValueOf(rewritten, "CustomRendered"), "<missing>");
}

TEST(RavGEnvironmentTest, WriteOrientationDefaultsToTrueWhenUnreadable) {
  RavGEnvironment env;
  // Starting from 0 shows that the 1 comes from the read itself and is not a leftover default.
  env.m_bWriteOrientation = 0;
  RavZIniFileIOSection s = EnvRequiredSection();
  s.SetString("WriteOrientation", "maybe");
  ASSERT_EQ(env.ReadSaveOptions(&s), 0);
  EXPECT_EQ(env.m_bWriteOrientation, 1);
}

// "bSaveRawFolder" wins over "SaveFolderType" when its word is readable: with RELATIVE stored in
// each case, FALSE gives PREVIOUS and TRUE gives SAME. An absent or unreadable word leaves
// RELATIVE standing.
TEST(RavGEnvironmentTest, SaveFolderKindFromEitherKey) {
  struct Case {
    const char* rawFolder;  // null: absent
    int32_t expected;
  };
  for (const Case& c : {Case{nullptr, RAVG_ENV_FOLDER_RELATIVE}, Case{"FALSE", RAVG_ENV_FOLDER_PREVIOUS},
                        Case{"TRUE", RAVG_ENV_FOLDER_SAME}, Case{"perhaps", RAVG_ENV_FOLDER_RELATIVE}}) {
    RavGEnvironment env;
    RavZIniFileIOSection s = EnvRequiredSection();
    s.SetString("SaveFolderType", "RELATIVE");
    if (c.rawFolder) s.SetString("bSaveRawFolder", c.rawFolder);
    ASSERT_EQ(env.ReadSaveOptions(&s), 0);
    EXPECT_EQ(env.m_SaveFolderType, c.expected) << (c.rawFolder ? c.rawFolder : "absent");
  }
  RavGEnvironment env;
  // SAME is written under both keys, as the word SAME and as TRUE, so the two agree when the
  // section is read back.
  env.m_SaveFolderType = RAVG_ENV_FOLDER_SAME;
  RavZIniFileIOSection out;
  ASSERT_EQ(env.WriteSaveOptions(&out), 0);
  const auto keys = EnvKeysOf(out);
  const std::vector<std::string> expected{"FileType",       "EXIFIFD4TIFF",   "EXIFIFD4JFIF", "JpegQuality",
                                          "SaveFolderType", "bSaveRawFolder", "EnbeddingICC", "WriteOrientation",
                                          "ICCFile4Output", "RotateOnDevelop"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(EnvValueOf(out, "SaveFolderType"), "SAME");
  EXPECT_EQ(EnvValueOf(out, "bSaveRawFolder"), "TRUE");
}

// Save options and batch output go into one section and are read back from it, so their keys must
// not collide. The paths are compared getter against getter, which holds whatever form the setters
// store.
TEST(RavGEnvironmentTest, FoldersAndProfilePathRoundTrip) {
  RavGEnvironment env;
  env.m_SaveRelativeFolder.SetText("out/developed");
  env.m_SaveAbsoluteFolder.SetPath("/tmp/results");
  env.m_ICCFile4Output.SetFileName("/tmp/profiles/out.icc");
  env.m_ResultFolderType = RAVG_ENV_FOLDER_ABSOLUTE;
  env.m_ResultAbsoluteFolder.SetPath("/tmp/batch");
  RavZIniFileIOSection s;
  ASSERT_EQ(env.WriteSaveOptions(&s), 0);
  ASSERT_EQ(env.WriteBatchOutput(&s), 0);
  RavGEnvironment back;
  ASSERT_EQ(back.ReadSaveOptions(&s), 0);
  ASSERT_EQ(back.ReadBatchOutput(&s), 0);
  EXPECT_STREQ(back.m_SaveRelativeFolder.GetRawText(), env.m_SaveRelativeFolder.GetRawText());
  EXPECT_STREQ(back.m_SaveAbsoluteFolder.GetPath(), env.m_SaveAbsoluteFolder.GetPath());
  EXPECT_STREQ(back.m_ICCFile4Output.GetPathA(), env.m_ICCFile4Output.GetPathA());
  EXPECT_TRUE(back.m_ICCFile4Output.IsValid());
  EXPECT_EQ(back.m_ResultFolderType, RAVG_ENV_FOLDER_ABSOLUTE);
  EXPECT_STREQ(back.m_ResultAbsoluteFolder.GetPath(), env.m_ResultAbsoluteFolder.GetPath());
}

// A missing key means different things by field: the width limit keeps its 1000, the resize kind
// falls back to 0 and its scene twin to 3. The status is 0 all the same.
TEST(RavGEnvironmentTest, BatchAndSceneMissingKeys) {
  RavGEnvironment env;
  env.m_SaveWidthLimit = 1000;
  env.m_DevelopResizeKind = 2;
  env.m_DevelopResizeKindScene = 1;
  const RavZIniFileIOSection empty;
  EXPECT_EQ(env.ReadBatchOutput(&empty), 0);
  EXPECT_EQ(env.ReadSceneOutput(&empty), 0);
  EXPECT_EQ(env.m_SaveWidthLimit, 1000);
  EXPECT_EQ(env.m_DevelopResizeKind, 0);
  EXPECT_EQ(env.m_DevelopResizeKindScene, 3);

  // "SaveWidthLimit" shows up in the list because the 1000 from the first half is still set. The
  // resize kind is back at 0 and adds no key.
  env.m_ResultAutoRename = 2;
  env.m_bZoomSave = 1;
  RavZIniFileIOSection s;
  ASSERT_EQ(env.WriteBatchOutput(&s), 0);
  EXPECT_EQ(EnvKeysOf(s), (std::vector<std::string>{"ResultAutoRename", "SaveWidthLimit", "ZoomSave"}));
  EXPECT_EQ(EnvValueOf(s, "ResultAutoRename"), "OVERWRITE");
}

TEST(RavGEnvironmentTest, TemplateWordsRoundTrip) {
  RavGEnvironment env;
  RavZIniFileIOSection s;
  // The identifier is two hexadecimal halves with the upper 32 bits first: 1a2b becomes 0x00001A2B
  // and 3c4d becomes 0x00003C4D.
  s.SetString("Template_PixlUniqueID", "1a2b,3c4d");
  // The stored 7 is read as 1, and the later write gives "1": the normalised type is what
  // survives, not the original word.
  s.SetString("Template_PixlType", "7");
  s.SetString("Template_PixlUse", "FALSE");
  // The section has no comment key, so the read must clear this old text instead of keeping it.
  env.m_TemplatePixl.Comment = "old";
  ASSERT_EQ(env.ReadTemplate(false, &s), 0);
  EXPECT_EQ(env.m_TemplatePixl.UniqueID, 0x00001A2B00003C4Dull);
  EXPECT_EQ(env.m_TemplatePixl.Type, 1);
  EXPECT_EQ(env.m_TemplatePixl.Use, 0);
  EXPECT_STREQ(env.m_TemplatePixl.Comment, "");
  env.m_TemplatePixl.Comment = "note";
  RavZIniFileIOSection out;
  ASSERT_EQ(env.WriteTemplate(false, &out), 0);
  EXPECT_EQ(EnvKeysOf(out), (std::vector<std::string>{"Template_PixlUse", "Template_PixlType", "Template_PixlUniqueID",
                                                      "Template_PixComment"}));
  EXPECT_EQ(EnvValueOf(out, "Template_PixlUniqueID"), "1a2b,3c4d");
  EXPECT_EQ(EnvValueOf(out, "Template_PixlType"), "1");
  EXPECT_EQ(EnvValueOf(out, "Template_PixComment"), "note");
  // The MM template has its own keys; a missing type reads 0.
  RavZIniFileIOSection mm;
  // Without a comma the one number fills the upper half and the lower half is 0, hence
  // 0xFF00000000.
  mm.SetString("Template_MMUniqueID", "ff");
  env.m_TemplateMM.Type = 1;
  ASSERT_EQ(env.ReadTemplate(true, &mm), 0);
  EXPECT_EQ(env.m_TemplateMM.UniqueID, 0xFF00000000ull);
  EXPECT_EQ(env.m_TemplateMM.Type, 0);
}

// Copy treats the fields in three ways: most tested values are taken over, m_UnsharedDouble and
// m_TextList stay the target's own, and the string history follows the source even when the source
// has none.
TEST(RavGEnvironmentTest, CopyKeepsTextListAndDoubleAndFollowsTheHistory) {
  RavGEnvironment source;
  source.m_JpegQuality = 55;
  source.m_ParamWriteOption = 1;
  source.m_DisplayLowPercent = 7;
  source.m_UnsharedDouble = 2.5;
  source.m_KeyAssign.GetItem(1)->AddTail(static_cast<RavGEnvironmentBase::FUNCTION_KEY>(3));
  source.m_KeyAssign.SetAttached(RavGKeyAssign());
  source.m_TextList.AddTail(RavGStringTable::RavGStringElm{"theirs"});
  source.m_LensSets.AddTail(RavGEnvironment::RavGEnvLensSetInfo{"a", "b"});
  source.m_WindowValues[3] = 9;

  RavGEnvironment target;
  target.m_UnsharedDouble = 1.25;
  target.m_TextList.AddTail(RavGStringTable::RavGStringElm{"mine"});
  // The target gets a history while the source has none, so the null found after Copy shows that
  // it was dropped.
  target.m_StringHistory.SetObject(new RavGStringHistory);
  target.Copy(source);
  EXPECT_EQ(target.m_JpegQuality, 55);
  EXPECT_EQ(target.m_ParamWriteOption, 1);
  EXPECT_EQ(target.m_DisplayLowPercent, 7);
  EXPECT_TRUE(target.m_KeyAssign.IsEqual(source.m_KeyAssign));
  EXPECT_NE(target.m_KeyAssign.GetAttached(), nullptr);
  EXPECT_EQ(target.m_UnsharedDouble, 1.25);
  ASSERT_EQ(target.m_TextList.GetCount(), 1);
  EXPECT_STREQ(target.m_TextList.GetAt(0)->m_Text, "mine");
  EXPECT_EQ(target.m_LensSets.GetCount(), 1);
  EXPECT_EQ(target.m_WindowValues[3], 9);
  EXPECT_EQ(target.m_StringHistory.GetObject(), nullptr);

  // A history is copied, not shared; the copy constructor starts with the
  // double at 0.0 and an empty text list.
  auto* history = new RavGStringHistory;
  RavGStringHistory::RavGStringHistoryList named;
  named.m_Name = "search";
  named.m_Entries.AddTail(RavZString("kvr"));
  history->m_Lists.AddTail(named);
  source.m_StringHistory.SetObject(history);
  target.Copy(source);
  ASSERT_NE(target.m_StringHistory.GetObject(), nullptr);
  // Different addresses mean that a later change to one history does not appear in the other.
  EXPECT_NE(target.m_StringHistory.GetObject(), history);
  EXPECT_EQ(target.m_StringHistory->m_Lists.GetCount(), 1);
  // The source holds 2.5 and one text at this point, so the 0.0 and the empty list show that the
  // constructor leaves both behind.
  const RavGEnvironment copy(source);
  EXPECT_EQ(copy.m_UnsharedDouble, 0.0);
  EXPECT_EQ(copy.m_TextList.GetCount(), 0);
  EXPECT_EQ(copy.m_JpegQuality, 55);

  // Copying from itself keeps lists and key codes.
  target.Copy(target);
  // A count of 1 rules out both ways a self-copy can go wrong: 0 if the list were cleared first, 2
  // if the entries were appended to themselves.
  EXPECT_EQ(target.m_LensSets.GetCount(), 1);
  EXPECT_EQ(target.m_KeyAssign.GetItem(1)->GetCount(), 1);
  EXPECT_EQ(target.m_StringHistory->m_Lists.GetCount(), 1);
}

// Bits 0x2 and 0x4 of window flag 20 follow the source's display mode, and other bits stay the
// target's. From 0x14, mode 2 clears 0x4 and sets 0x2, giving 0x12; mode 1 then clears 0x2,
// leaving 0x10.
TEST(RavGEnvironmentTest, DisplayModeMovesWindowTwentyFlags) {
  RavGEnvironment target, source;
  target.m_WindowFlags[20] = 0x4 | 0x10;
  source.m_DisplayMode = 2;
  target.CopyWindowSettings(source);
  EXPECT_EQ(target.m_WindowFlags[20], 0x2 | 0x10);
  source.m_DisplayMode = 1;
  target.CopyWindowSettings(source);
  EXPECT_EQ(target.m_WindowFlags[20], 0x10);
}

TEST(RavGEnvironmentTest, ApplicationObjectOwnsAndReleasesTheEnvironment) {
  // The option is looked up through the installed application and its environment. It reads 0 when
  // either of them is null, and both cases are tried here.
  EXPECT_EQ(RavGGetParamWriteOption(), 0);
  auto* app = new RavG;
  RavGSetApplication(app, false);
  EXPECT_EQ(RavGGetParamWriteOption(), 0);
  app->m_Environment = new RavGEnvironment;
  app->m_Environment->m_ParamWriteOption = 3;
  EXPECT_EQ(RavGGetParamWriteOption(), 3);
  // Taking the application out does not delete it, so the test still has to. Doing it before the
  // delete keeps the lookup from reaching a freed object.
  RavGSetApplication(nullptr, false);
  EXPECT_EQ(RavGGetParamWriteOption(), 0);
  // The application object's destructor hands the environment to the
  // releaser the environment installed (a leak would show under ASan).
  delete app;
}

}  // namespace
