/*
 * Tests how a path is split into parts and rebuilt from them, how double-byte characters affect
 * that, and how RavBFormatValue checks the type of what it holds. The path tests read the parts
 * back after each change. One test switches the ANSI code page, which outlives the path objects,
 * and restores it.
 */
#include "RavBG3/RavBFilePath.h"

#include <gtest/gtest.h>

#include "platform/rav_codepage.h"

TEST(RavBFilePath, SplitsIntoParts) {
  struct Case {
    const char* path;
    const char* drive;
    const char* directory;
    const char* fileName;
    const char* baseName;
    const char* extension;
  };
  // The drive comes back without its colon and the extension without its dot. Only the last dot
  // splits, so a.b.bmp gives a.b and bmp.
  const Case cases[] = {
      {"C:\\img\\a.b.bmp", "C", "\\img\\", "a.b.bmp", "a.b", "bmp"},
      {"/usr/lib/x.dll", "", "/usr/lib/", "x.dll", "x", "dll"},
      {"name", "", "", "name", "name", ""},
      {"C:", "C", "", "", "", ""},
      {"C:file.jpg", "C", "", "file.jpg", "file", "jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RavBFilePath path(c.path);
    EXPECT_STREQ(path.GetFullPath(), c.path);
    EXPECT_EQ(path.Drive(), c.drive);
    EXPECT_EQ(path.Directory(), c.directory);
    EXPECT_STREQ(path.GetFileName(), c.fileName);
    EXPECT_EQ(path.BaseName(), c.baseName);
    EXPECT_STREQ(path.GetExtension(), c.extension);
  }
}

TEST(RavBFilePath, FileNameAndExtensionRebuildThePath) {
  RavBFilePath path("C:\\p\\");
  path.SetFileName("*.dll");
  EXPECT_STREQ(path.GetFullPath(), "C:\\p\\*.dll");
  path.SetExtension("");
  // An empty extension removes the letters but keeps the dot.
  EXPECT_STREQ(path.GetFullPath(), "C:\\p\\*.");
  char buffer[32];
  EXPECT_STREQ(path.GetFileName(buffer), "*.");
  EXPECT_STREQ(buffer, "*.");
}

TEST(RavBFilePath, TrailByteIsNoSeparatorInCp932) {
  const UINT saved = RavPlatformGetAnsiCodePage();
  ASSERT_TRUE(RavPlatformSetAnsiCodePage(932));
  // 0x95 0x5C is one double-byte character whose trail byte is '\'.
  RavBFilePath path("C:\\d\\\x95\x5C.bmp");
  EXPECT_STREQ(path.GetFileName(), "\x95\x5C.bmp");
  EXPECT_EQ(path.Directory(), "\\d\\");
  RavBFilePath a("x.\x95\x41");
  RavBFilePath b("x.\x95\x61");
  // Alone, 0x41 and 0x61 are A and a, but here they end two different characters.
  EXPECT_NE(a.SameExtension(b), 0);  // trail bytes are not case-folded
  RavPlatformSetAnsiCodePage(saved);
  // 0 means equal, and single-byte letters do compare without regard to case.
  EXPECT_EQ(RavBFilePath("a.BMP").SameExtension(RavBFilePath("b.bmp")), 0);
}

TEST(RavBFormatValue, TypedAccess) {
  RavBFormatValue value;
  EXPECT_EQ(value.SetText("jpeg", 0x73000001), 0);
  int32_t number = 0;
  EXPECT_EQ(value.GetInt(&number), -15001);
  EXPECT_EQ(value.SetBytes(0x73000002, -1, nullptr), -15001);
  // The refused SetBytes must leave the earlier code and text in place.
  EXPECT_EQ(value.GetCode(), 0x73000001u);
  char text[8] = {};
  EXPECT_EQ(value.CopyOut(text), 0);
  EXPECT_STREQ(text, "jpeg");
  EXPECT_EQ(value.SetInt(77, 0x7300000f), 0);
  EXPECT_EQ(value.GetInt(&number), 0);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(value.SetBytes(0x7300000f, 0, nullptr), 0);
  // A length of 0 is accepted, but there is then nothing to copy out.
  EXPECT_EQ(value.CopyOut(text), -15000);
  uint8_t byte = 0;
  EXPECT_EQ(value.SetByte(9, 0x73000006), 0);
  EXPECT_EQ(value.GetByte(&byte), 0);
  EXPECT_EQ(byte, 9);
}
