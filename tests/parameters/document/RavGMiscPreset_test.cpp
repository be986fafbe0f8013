/*
 * Preset lists are written into an in-memory ini object and read back, and the tests check which
 * sections appear and which values survive. A list called X uses a section X_Header, whose Num
 * holds a count, plus a pair X_Title_nnnn and X_nnnn for a written preset, numbered from 0000.
 * Small helpers build presets and look sections up by name, so the tests check the stored text
 * layout as well as the objects that come back. Later tests cover leftover sections, reads and
 * writes that fail partway, and deep copies through Assign and the environment's copy constructor.
 */
#include "parameters/document/RavGMiscPreset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives -1 both for a missing header section and for a header without a readable Num, so a test
// can tell a removed header from a real count.
int32_t PresetNum(RavZIniFileIO& ini, const char* list) {
  const RavZIniFileIOSection* header = ini.FindSection((std::string(list) + "_Header").c_str());
  int32_t num = -1;
  if (!header || header->GetInt("Num", &num, 1) != 1) return -1;
  return num;
}

bool PresetHas(RavZIniFileIO& ini, const std::string& name) { return ini.FindSection(name.c_str()) != nullptr; }

// The preset is handed over as a raw pointer to AddTail, and no test deletes one it has added.
RavGMiscPresetUnSharpMask* NewUsm(const char* title, int32_t factor, bool maker) {
  auto* p = new RavGMiscPresetUnSharpMask;
  p->m_Title = title;
  p->m_bMaker = maker ? 1 : 0;
  RavGDPUSM record;
  record.Set(factor, 1.5, 0.25);
  // The record goes into slot 1 and method 1 is then selected. Both steps are needed, because a
  // preset writes the record of its current method.
  p->USM.SetRecord(1, &record, false);
  p->USM.SetMethod(1);
  return p;
}

RavGMiscPresetDevelopSetting* NewDevelop(const char* title, int32_t quality, bool maker) {
  auto* p = new RavGMiscPresetDevelopSetting;
  p->m_Title = title;
  p->m_bMaker = maker ? 1 : 0;
  p->m_JpegQuality = quality;
  return p;
}

TEST(RavGMiscPresetTest, UnsharpMaskListCountsMakerPresetsInTheHeader) {
  RavGMiscPresetUnSharpMaskList list;
  list.AddTail(NewUsm("soft", 40, false));
  list.AddTail(NewUsm("built in", 99, true));
  list.AddTail(NewUsm("hard", 300, false));
  RavZIniFileIO ini;
  ASSERT_EQ(list.Write(&ini), 0);
  // Num is 3 although only two presets are written: the maker preset is counted but gets no
  // sections. Written presets are numbered without gaps, so "soft" is 0000 and "hard" is 0001.
  EXPECT_EQ(PresetNum(ini, "PresetUSM"), 3);
  EXPECT_TRUE(PresetHas(ini, "PresetUSM_Title_0000"));
  EXPECT_TRUE(PresetHas(ini, "PresetUSM_0001"));
  EXPECT_FALSE(PresetHas(ini, "PresetUSM_Title_0002"));
  RavZString maker;
  ini.FindSection("PresetUSM_Title_0001")->GetString("Maker", &maker);
  EXPECT_STREQ(maker, "FALSE");

  // Reading stops quietly at the missing third title section.
  RavGMiscPresetUnSharpMaskList back;
  ASSERT_EQ(back.Read(&ini), 0);
  ASSERT_EQ(back.GetCount(), 2);
  // Index 1 is "hard", the third preset added, since the maker preset between them never reached
  // the ini.
  auto* hard = static_cast<RavGMiscPresetUnSharpMask*>(back.GetPreset(1));
  EXPECT_STREQ(hard->GetTitle(), "hard");
  EXPECT_EQ(hard->USM.GetMethod(), 1);
  EXPECT_EQ(hard->USM.GetRecord(1)->FACTOR, 300);
  EXPECT_DOUBLE_EQ(hard->USM.GetRecord(1)->RADIUS, 1.5);
  EXPECT_STREQ(hard->GetListName(), "PresetUSM");
  // Reading the same file again appends.
  ASSERT_EQ(back.Read(&ini), 0);
  // Read does not clear the list first, so two reads of two presets give 2 + 2 = 4.
  EXPECT_EQ(back.GetCount(), 4);
}

TEST(RavGMiscPresetTest, UnsharpMaskPresetWritesItsCurrentMethod) {
  RavGMiscPresetUnSharpMask preset;
  RavGDPUSM off;
  off.Set(0, 0.6, 1.0 / 255);
  preset.USM.SetRecord(0, &off, false);
  preset.USM.SetMethod(0);
  RavZIniFileIOSection s;
  ASSERT_EQ(preset.Write(&s), 0);
  // Starts at -1 so that the expected 0 can only come from the section. A factor of 0 must be
  // written out, not left out as if unset.
  int32_t factor = -1;
  s.GetInt("FACTOR", &factor, 1);
  EXPECT_EQ(factor, 0);
}

TEST(RavGMiscPresetTest, DevelopSettingListCountsWrittenPresetsAndKeepsEnable) {
  RavGMiscPresetDevelopSettingList list;
  list.AddTail(NewDevelop("a", 80, false));
  list.AddTail(NewDevelop("maker", 70, true));
  auto* disabled = NewDevelop("b", 60, false);
  disabled->m_bEnable = 0;
  list.AddTail(disabled);
  RavZIniFileIO ini;
  ASSERT_EQ(list.Write(&ini), 0);
  // Unlike the unsharp-mask list, this header counts only what was written: three presets less the
  // maker one gives 2.
  EXPECT_EQ(PresetNum(ini, "PresetDevelop"), 2);
  RavGMiscPresetDevelopSettingList back;
  ASSERT_EQ(back.Read(&ini), 0);
  ASSERT_EQ(back.GetCount(), 2);
  auto* b = static_cast<RavGMiscPresetDevelopSetting*>(back.GetPreset(1));
  EXPECT_EQ(b->m_bEnable, 0);
  EXPECT_EQ(b->m_JpegQuality, 60);
  // The other preset stays enabled, which shows the flag is kept per preset and not per list.
  EXPECT_EQ(back.GetPreset(0)->m_bEnable, 1);

  // The scene list neither writes nor reads "Enable".
  RavGMiscPresetSceneDevelopList scenes;
  auto* scene = new RavGMiscPresetSceneDevelop;
  scene->m_bEnable = 0;
  scenes.AddTail(scene);
  ASSERT_EQ(scenes.Write(&ini), 0);
  RavZString enable;
  // A nonzero result means the key is absent, although the preset was disabled before the write.
  EXPECT_NE(ini.FindSection("PresetSceneDevelop_Title_0000")->GetString("Enable", &enable), 0);
  // The key is planted by hand to show that reading ignores it: the preset comes back with
  // m_bEnable at 1.
  ini.FindSection("PresetSceneDevelop_Title_0000")->SetString("Enable", "FALSE");
  RavGMiscPresetSceneDevelopList sceneBack;
  ASSERT_EQ(sceneBack.Read(&ini), 0);
  ASSERT_EQ(sceneBack.GetCount(), 1);
  EXPECT_EQ(sceneBack.GetPreset(0)->m_bEnable, 1);
}

TEST(RavGMiscPresetTest, StaleSectionsAreRemovedUpToNinetyNine) {
  RavZIniFileIO ini;
  RavGMiscPresetBatchDevelopList five;
  for (int i = 0; i < 5; ++i) five.AddTail(new RavGMiscPresetBatchDevelop);
  ASSERT_EQ(five.Write(&ini), 0);
  // Index 100 is the first one beyond the range that a write cleans up, so this pair is added by
  // hand to mark the boundary.
  RavZIniFileIOSection far;
  far.SetName("PresetBatchDevelop_0100");
  far.SetString("x", "1");
  ini.AddSection(&far);
  RavZIniFileIOSection farTitle;
  farTitle.SetName("PresetBatchDevelop_Title_0100");
  ini.AddSection(&farTitle);

  RavGMiscPresetBatchDevelopList two;
  two.AddTail(new RavGMiscPresetBatchDevelop);
  two.AddTail(new RavGMiscPresetBatchDevelop);
  // The first write left indexes 0000 to 0004. This one rewrites 0000 and 0001 and must remove
  // 0002 to 0004, or old presets would linger beside a Num of 2.
  ASSERT_EQ(two.Write(&ini), 0);
  EXPECT_EQ(PresetNum(ini, "PresetBatchDevelop"), 2);
  EXPECT_TRUE(PresetHas(ini, "PresetBatchDevelop_0001"));
  for (const char* gone : {"PresetBatchDevelop_0002", "PresetBatchDevelop_Title_0003", "PresetBatchDevelop_0004"})
    EXPECT_FALSE(PresetHas(ini, gone)) << gone;
  EXPECT_TRUE(PresetHas(ini, "PresetBatchDevelop_0100"));
  EXPECT_TRUE(PresetHas(ini, "PresetBatchDevelop_Title_0100"));

  // An empty list removes its header and every index up to 0099.
  RavGMiscPresetBatchDevelopList empty;
  ASSERT_EQ(empty.Write(&ini), 0);
  EXPECT_EQ(PresetNum(ini, "PresetBatchDevelop"), -1);
  EXPECT_FALSE(PresetHas(ini, "PresetBatchDevelop_0000"));
  EXPECT_FALSE(PresetHas(ini, "PresetBatchDevelop_Title_0001"));
  EXPECT_TRUE(PresetHas(ini, "PresetBatchDevelop_0100"));
  RavGMiscPresetUnSharpMaskList emptyUsm;
  RavZIniFileIO usmIni;
  RavGMiscPresetUnSharpMaskList one;
  one.AddTail(NewUsm("x", 1, false));
  ASSERT_EQ(one.Write(&usmIni), 0);
  ASSERT_EQ(emptyUsm.Write(&usmIni), 0);
  // With no hand-made section in this ini, the header, title and content of the single preset must
  // all be gone.
  EXPECT_EQ(usmIni.GetSectionCount(), 0);
}

TEST(RavGMiscPresetTest, SectionNamesMatchWithoutCase) {
  RavZIniFileIO ini;
  RavZIniFileIOSection header, title, content;
  header.SetName("presetdevelop_header");
  header.SetString("Num", "1");
  title.SetName("PRESETDEVELOP_TITLE_0000");
  title.SetString("Title", "upper");
  content.SetName("presetDevelop_0000");
  // The file type is stored as a word, and this one reads back as m_FileType 2.
  content.SetString("FileType", "TIFFRGB16");
  content.SetString("EXIFIFD4TIFF", "TRUE");
  content.SetString("EXIFIFD4JFIF", "TRUE");
  content.SetString("JpegQuality", "50");
  content.SetString("EnbeddingICC", "FALSE");
  content.SetString("RotateOnDevelop", "TRUE");
  ini.AddSection(&header);
  ini.AddSection(&title);
  ini.AddSection(&content);
  RavGMiscPresetDevelopSettingList list;
  ASSERT_EQ(list.Read(&ini), 0);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(static_cast<RavGMiscPresetDevelopSetting*>(list.GetPreset(0))->m_FileType, 2);
  // Writing replaces the differently spelt sections instead of adding twins.
  ASSERT_EQ(list.Write(&ini), 0);
  // One header, one title and one content section. Had the write matched names by case, the ini
  // would now hold six.
  EXPECT_EQ(ini.GetSectionCount(), 3);
}

TEST(RavGMiscPresetTest, FailingPresetReadEndsTheListRead) {
  RavZIniFileIO ini;
  RavGMiscPresetDevelopSettingList list;
  list.AddTail(NewDevelop("good", 10, false));
  list.AddTail(NewDevelop("broken", 20, false));
  ASSERT_EQ(list.Write(&ini), 0);
  // The title section stays and only the content loses its keys. That makes the read fail with an
  // error, whereas a missing title section ends it quietly.
  ini.FindSection("PresetDevelop_0001")->RemoveAll();
  RavGMiscPresetDevelopSettingList back;
  EXPECT_EQ(back.Read(&ini), RAVZ_ST_ENV_KEY_MISSING);
  // Presets read before the failure are kept, and the failing one is not added.
  EXPECT_EQ(back.GetCount(), 1);

  // An EXIF-edit preset with an empty section fails with -1.
  RavGMiscPresetExifEditInfoList exif;
  auto* edited = new RavGMiscPresetExifEditInfo;
  edited->SetString("Artist", "me");
  exif.AddTail(edited);
  RavZIniFileIO exifIni;
  ASSERT_EQ(exif.Write(&exifIni), 0);
  RavZString artist;
  exifIni.FindSection("PresetExifEditInfo_0000")->GetString("Artist", &artist);
  EXPECT_STREQ(artist, "me");
  exifIni.FindSection("PresetExifEditInfo_0000")->RemoveAll();
  RavGMiscPresetExifEditInfoList exifBack;
  EXPECT_EQ(exifBack.Read(&exifIni), -1);
  EXPECT_EQ(exifBack.GetCount(), 0);
}

TEST(RavGMiscPresetTest, FailingPresetWriteIsReportedWithTheShortHeader) {
  RavGMiscPresetDevelopSettingList list;
  list.AddTail(NewDevelop("ok", 10, false));
  auto* bad = NewDevelop("no keyword", 20, false);
  bad->m_FileType = 12345;  // no file-type word
  list.AddTail(bad);
  list.AddTail(NewDevelop("after", 30, false));
  RavZIniFileIO ini;
  EXPECT_NE(list.Write(&ini), 0);
  // Num covers only the preset written before the failure. The one titled "after" is not written
  // either, or it would have been counted.
  EXPECT_EQ(PresetNum(ini, "PresetDevelop"), 1);
  EXPECT_TRUE(PresetHas(ini, "PresetDevelop_0000"));
  EXPECT_FALSE(PresetHas(ini, "PresetDevelop_0001"));

  RavGMiscPresetExifEditInfoList exif;
  exif.AddTail(new RavGMiscPresetExifEditInfo);
  RavZIniFileIO exifIni;
  EXPECT_EQ(exif.Write(&exifIni), -1);
  // When the very first preset fails, not even a header is left behind.
  EXPECT_EQ(exifIni.GetSectionCount(), 0);
}

TEST(RavGMiscPresetTest, SceneRadiusOutOfRangeReadsTheDefault) {
  RavGMiscPresetSceneDevelop written;
  written.m_USMForBatch.Set(120, 2.0, 0.5);
  RavZIniFileIOSection s;
  ASSERT_EQ(written.Write(&s), 0);
  // Only the radius is spoiled. It falls back to 0.6 while the factor and threshold keep their
  // written values, so one bad key does not reset the whole record.
  s.SetString("RADIUS", "9");
  RavGMiscPresetSceneDevelop scene;
  ASSERT_EQ(scene.Read(&s), 0);
  EXPECT_EQ(scene.m_USMForBatch.FACTOR, 120);
  EXPECT_DOUBLE_EQ(scene.m_USMForBatch.RADIUS, 0.6);
  EXPECT_DOUBLE_EQ(scene.m_USMForBatch.THRESHOLD, 0.5);
  EXPECT_TRUE(scene.m_USMForBatch.bSet);
}

TEST(RavGMiscPresetTest, AssignCopiesEveryPresetAndIgnoresItself) {
  RavGMiscPresetDevelopSettingList list;
  list.AddTail(NewDevelop("one", 11, false));
  list.AddTail(NewDevelop("two", 22, true));
  // Assigning a list to itself must leave it alone; emptying the target first would destroy the
  // source.
  list.Assign(list);
  ASSERT_EQ(list.GetCount(), 2);
  RavGMiscPresetDevelopSettingList copy;
  copy.AddTail(NewDevelop("stale", 1, false));
  copy.Assign(list);
  // The count is 2 and not 3, so Assign drops the "stale" preset. The maker preset is copied too,
  // although Write would skip it.
  ASSERT_EQ(copy.GetCount(), 2);
  auto* two = static_cast<RavGMiscPresetDevelopSetting*>(copy.GetPreset(1));
  EXPECT_STREQ(two->GetTitle(), "two");
  EXPECT_EQ(two->m_bMaker, 1);
  EXPECT_EQ(two->m_JpegQuality, 22);
  // Different pointers show that the copy owns separate preset objects.
  EXPECT_NE(copy.GetPreset(1), list.GetPreset(1));

  RavGMiscPresetUnSharpMaskList usm;
  usm.AddTail(NewUsm("u", 77, false));
  usm.Assign(usm);
  ASSERT_EQ(usm.GetCount(), 1);
  RavGMiscPresetUnSharpMaskList usmCopy;
  usmCopy.Assign(usm);
  EXPECT_EQ(static_cast<RavGMiscPresetUnSharpMask*>(usmCopy.GetPreset(0))->USM.GetRecord(1)->FACTOR, 77);

  // The environment copies its lists deeply.
  RavGEnvironment env;
  env.m_PresetDevelopSetting.SetObject(new RavGMiscPresetDevelopSettingList);
  env.m_PresetDevelopSetting->Assign(list);
  env.m_PresetUSM.SetObject(new RavGMiscPresetUnSharpMaskList);
  env.m_PresetUSM->Assign(usm);
  const RavGEnvironment dup(env);
  ASSERT_NE(dup.m_PresetDevelopSetting.GetObject(), nullptr);
  EXPECT_NE(dup.m_PresetDevelopSetting.GetObject(), env.m_PresetDevelopSetting.GetObject());
  EXPECT_EQ(dup.m_PresetDevelopSetting->GetCount(), 2);
  EXPECT_EQ(dup.m_PresetUSM->GetCount(), 1);
  // No EXIF-edit list was set on the source here, yet the copy must hold an empty list and not a
  // null pointer.
  ASSERT_NE(dup.m_PresetExifEditInfo.GetObject(), nullptr);
  EXPECT_EQ(dup.m_PresetExifEditInfo->GetCount(), 0);
}

}  // namespace
