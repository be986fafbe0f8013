/*
 * Pins down the text rules of the path classes: conversion between slash and backslash forms,
 * directory text, extension kinds, and shortening to a character limit. Most checks use tables of
 * inputs and expected results and touch no files. The classes build on each other here, since a
 * file name splits into a name and a kind, and a relative path joins a directory with such a file.
 * The ANSI code page is the one process-wide setting changed, and it is put back.
 */
#include "RavY/RavYPathSpec.h"

#include <gtest/gtest.h>

#include <string>

#include "RavY/RavYPathSpecFileKind.h"
#include "platform/rav_codepage.h"

namespace {

std::string PathSpecStr(const RavZString& s) { return static_cast<const char*>(s); }

TEST(RavYPathSpecForms, ExternalAndInternal) {
  RavZString out;
  const struct {
    // Trailing separators are dropped, so "/a//" becomes "\\a" and "C:/" becomes "C:". A lone "/"
    // keeps its separator, as it would otherwise turn into the empty text.
    const char* in;
    const char* out;
  } external[] = {{"C:/work/", "C:\\work"}, {"C:/", "C:"}, {"", ""}, {"/", "\\"}, {"/a//", "\\a\\"}};
  for (const auto& c : external) {
    RavYPathSpecBasicFunctions::ToExternalForm(out, c.in);
    EXPECT_EQ(PathSpecStr(out), c.out) << c.in;
  }
  RavYPathSpecBasicFunctions::ToInternalForm(out, "C:\\a\\b/c", false);
  EXPECT_EQ(PathSpecStr(out), "C:/a/b/c");

  // Under CP932 the 0x5C trail of a double-byte character stays.
  const UINT previous = RavPlatformGetAnsiCodePage();
  ASSERT_TRUE(RavPlatformSetAnsiCodePage(932));
  RavYPathSpecBasicFunctions::ToInternalForm(out, "a\\\x95\x5C\\b", false);
  EXPECT_EQ(PathSpecStr(out), "a/\x95\x5C/b");
  // The code page is shared by the whole process, so leaving 932 in force would change how later
  // tests split their bytes.
  RavPlatformSetAnsiCodePage(previous);
}

TEST(RavYPathSpecForms, DirTextAndDigits) {
  RavYPathSpecString s;
  s.SetDirText("sub");
  EXPECT_EQ(PathSpecStr(s.GetRawText()), "sub/");
  // Empty text gets no closing slash, because "/" would name the root instead of no directory.
  s.SetDirText("");
  EXPECT_EQ(PathSpecStr(s.GetRawText()), "");
  s.SetDirText("a\\b\\");
  EXPECT_EQ(PathSpecStr(s.GetRawText()), "a/b/");
  s.SetDirText("\x01/x");  // marked texts stay as they are
  EXPECT_EQ(PathSpecStr(s.GetRawText()), "\x01/x/");
  s.SetDirText("\x01/x\x90\xA0");  // a malformed marked body: empty
  EXPECT_EQ(PathSpecStr(s.GetRawText()), "");

  // Digits run to base 36 and ignore case. 255 marks a character that is no digit, and a value
  // past 35 gives a space.
  EXPECT_EQ(RavYPathSpecBasicFunctions::DigitValue('z'), 35);
  EXPECT_EQ(RavYPathSpecBasicFunctions::DigitValue('-'), 255);
  EXPECT_EQ(PathSpecStr(RavYPathSpecBasicFunctions::DigitChar(35)), "Z");
  EXPECT_EQ(PathSpecStr(RavYPathSpecBasicFunctions::DigitChar(36)), " ");

  // After the leading '0' passed in, the length takes three digits: a base-36 count of 256s, then
  // two hexadecimal digits. 20 is 0*256 + 0x14, giving "014"; 9215 is 35*256 + 255, giving "ZFF".
  // 9216 would need a first digit of 36, so the record comes back empty.
  EXPECT_EQ(PathSpecStr(RavYPathSpecBasicFunctions::MakePersistRecord('0', std::string(20, 'x').c_str())).substr(0, 4),
            "0014");
  EXPECT_EQ(PathSpecStr(RavYPathSpecBasicFunctions::MakePersistRecord('0', std::string(9215, 'x').c_str())).substr(0, 4),
            "0ZFF");
  EXPECT_TRUE(RavYPathSpecBasicFunctions::MakePersistRecord('0', std::string(9216, 'x').c_str()).IsEmpty());
  EXPECT_TRUE(RavYPathSpecBasicFunctions::MakePersistRecord('0', "").IsEmpty());
}

TEST(RavYPathSpecFileKind, KindTable) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {
      {".tif", 100},  {".tiff", 100}, {".jpg", 101},  {".jpeg", 101}, {".jpe", 101}, {".thm", 102},
      {".raw", 110},  {".telmoranraw", 111},           {".dng", 120},  {".psd", 150}, {".orf", 222},
      {".kvr", 242},  {".nef", 212},  {".nrw", 213},  {".mrw", 232},  {".raf", 252}, {".crw", 202},
      {".dcr", 272},  {".kdc", 273},  {".mef", 282},  {".prv", 283},  {".erf", 302}, {".cr2", 204},
      {".kxd", 500},  {".kxt", 501},  {".kxj", 502},  {".kxo", 503},  {".kxi", 510}, {".sr2", 322},
      {".arw", 332},  {".x3f", 360},  {".mos", 370},  {".rw2", 313},  {".rwl", 314}, {".srw", 384},
      {".Tif", 100},  {".JPE", 101},  {".KVR", 242},  {"tif", -1},    {".tif ", -1}, {"", 0},
      {".tif.bak", -1},
  };
  // The lookup ignores case but needs the dot and an exact match. An empty name gives 0, which
  // keeps "no extension" apart from -1 for an unknown one.
  for (const auto& c : cases) EXPECT_EQ(RavYPathSpecFileKind(c.name).GetKind(), c.kind) << c.name;
}

TEST(RavYPathSpecFileKind, CodeAndGroups) {
  RavYPathSpecFileKind kind(".dng");
  kind.SetKindCode(121);
  EXPECT_EQ(kind.GetKind(), 120);  // GetKind ignores the code
  kind.MakeUpper();
  EXPECT_EQ(kind.GetKindCode(), 121);
  EXPECT_EQ(PathSpecStr(kind.GetName()), ".DNG");
  // Setting a name drops the code to -1, even though MakeUpper, which changes only the case, kept
  // it.
  kind.SetName(".dng");
  EXPECT_EQ(kind.GetKindCode(), -1);
  EXPECT_TRUE(RavYPathSpecFileKind(".TIF").IsEqual(RavYPathSpecFileKind(".tif")));
  // Names are compared, not kinds: both extensions have kind 100 and still differ.
  EXPECT_FALSE(RavYPathSpecFileKind(".tif").IsEqual(RavYPathSpecFileKind(".tiff")));
  EXPECT_EQ(PathSpecStr(RavYPathSpecFileKind(".tif").GetText(2)), ".t");
  EXPECT_EQ(PathSpecStr(RavYPathSpecFileKind(".tif").GetText(0)), "");
  EXPECT_EQ(PathSpecStr(RavYPathSpecFileKind(".tif").GetText(-1)), ".tif");

  const int32_t groups[][2] = {{230, 100}, {281, 101}, {292, 110}, {121, 120}, {352, 352}, {242, 242},
                               {203, -1},  {500, -1},  {0, -1},    {-1, -1},   {348, -1}};
  for (const auto& g : groups) EXPECT_EQ(RavYFileKindGroup(g[0]), g[1]) << g[0];
}

TEST(RavYPathSpecFile, NamesAndText) {
  // The split is at the last dot, and the extension keeps that dot.
  RavYPathSpecFile f("a.b.kvr");
  EXPECT_EQ(PathSpecStr(f.GetName()), "a.b");
  EXPECT_EQ(PathSpecStr(f.GetFileKind().GetName()), ".kvr");
  EXPECT_EQ(f.GetKindCode(), -1);

  RavYPathSpecFile none("plain");
  EXPECT_EQ(PathSpecStr(none.GetName()), "plain");
  EXPECT_TRUE(none.GetFileKind().GetName().IsEmpty());
  EXPECT_EQ(none.GetFileKind().GetKind(), 0);

  RavYPathSpecFile ext(".kvr");
  EXPECT_TRUE(ext.GetName().IsEmpty());
  EXPECT_EQ(ext.GetFileKind().GetKind(), 242);
  EXPECT_FALSE(ext.IsValid());

  RavYPathSpecFile photo("photo.tif");
  EXPECT_EQ(PathSpecStr(photo.GetText(-1)), "photo.tif");
  // The extension is kept first and the name takes what is left: 7 characters minus 4 for ".tif"
  // leave 3, hence "pho.tif".
  EXPECT_EQ(PathSpecStr(photo.GetText(7)), "pho.tif");
  EXPECT_EQ(PathSpecStr(photo.GetText(3)), ".ti");  // shorter than the extension: a cut extension
  EXPECT_EQ(PathSpecStr(photo.GetText(0)), "");
  EXPECT_TRUE(photo.IsEqual(RavYPathSpecFile("PHOTO.TIF")));
  EXPECT_FALSE(photo.IsEqual(RavYPathSpecFile("photo.tiff")));
}

TEST(RavYPathSpecR, SetPathAndText) {
  RavYPathSpecR r;
  EXPECT_EQ(r.SetPath("sub\\dir\\x.tif"), 0);
  RavZString raw;
  r.GetRawTextTo(raw);
  EXPECT_EQ(PathSpecStr(raw), "sub/dir/x.tif");
  EXPECT_EQ(PathSpecStr(r.GetText(-1)), "sub\\dir\\x.tif");
  // The file name is kept whole and the directory is cut from its end: "x.tif" takes 5 of the 9
  // characters, leaving 4 for "sub\\".
  EXPECT_EQ(PathSpecStr(r.GetText(9)), "sub\\x.tif");
  r.SetPath("y.jpg");  // no separator: the directory stays
  r.GetRawTextTo(raw);
  EXPECT_EQ(PathSpecStr(raw), "sub/dir/y.jpg");

  RavYPathSpecDirR a("a");
  RavYPathSpecDirR ab = a.Append(RavYPathSpecDirR("b"));
  EXPECT_EQ(PathSpecStr(ab.GetRawText()), "a/b/");
  EXPECT_TRUE(ab.MakeR(RavYPathSpecFile("x.tif")).IsValid());
}

}  // namespace
