/*
 * Checks the registries that create image readers and writers by file extension or by number. A
 * lookup gives a new object or null, and the caller hands the object back to the registry for
 * deletion. The variants differ in what they hold: the second writer registry adds PNG, and the
 * JPEG-only pair refuses other names unless told to match anything. The last test covers the
 * process-wide defaults, which are shared state.
 */
#include "RavBG3/RavBGIOAccess.h"

#include <gtest/gtest.h>

#include <string>

TEST(RavBGIORAccessAllNoExifDLL, MatchesByExtension) {
  RavBGIORAccessAllNoExifDLL access;
  const struct {
    const char* name;
    int32_t index;
  } cases[] = {{"photo.JPG", 1},  {"photo.jpeg", 11}, {"photo.jfif", 20}, {"photo.jpe", 21}, {"scan.tif", 18},
               {"old.hpi", 12},   {"a.png", 17},      {"x.BMP", 0},       {"pic.gif", 22},   {"d.pdd", 19},
               {"noextension", -1}, {"a.xyz", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RavBGIOR* reader = access.NewReaderForName(c.name);
    if (c.index < 0) {
      EXPECT_EQ(reader, nullptr);
      continue;
    }
    ASSERT_NE(reader, nullptr);
    // Related extensions have their own entries: jpg is 1, jpeg 11, jfif 20 and jpe 21.
    EXPECT_EQ(reader->GetDLLInfo(), c.index);
    EXPECT_EQ(reader->OpenFile(nullptr, nullptr, 0), -1);  // placeholders open nothing
    EXPECT_EQ(access.DeleteReader(reader), 0);
  }
  EXPECT_EQ(access.GetClassCount(), 23);
  // The numbers run from 0 to 22, so 23 is the first one past the end.
  EXPECT_EQ(access.NewReader(23), nullptr);
  RavBGIOR* jpeg = access.NewReaderOfKind(1);
  ASSERT_NE(jpeg, nullptr);
  char tag[260];
  jpeg->GetClassTag(tag);
  EXPECT_STREQ(tag, "JPEG [*.jpg]");
  access.DeleteReader(jpeg);
  RavBGIORAccess plain;
  // The base registry has no classes of its own.
  EXPECT_EQ(plain.NewReaderOfKind(1), nullptr);
}

TEST(RavBGIOWAccess, PngWriterOnlyInSecondRegistry) {
  RavBGIOWAccessAllNoExifDLL first;
  RavBGIOWAccessAllNoExifDLL2 second;
  EXPECT_EQ(first.NewWriterForName("a.png"), nullptr);
  RavBGIOW* png = second.NewWriterForName("a.png");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->GetDLLInfo(), 7);
  RavBFormatValue mask;
  EXPECT_EQ(png->GetFormatString(0x73000004, &mask), 0);
  int32_t value = 0;
  mask.GetInt(&value);
  EXPECT_EQ(value, 20);
  second.DeleteWriter(png);
  EXPECT_EQ(first.GetClassCount(), 11);
  // 8 is below the class count and still gives null, so a caller has to check each result.
  EXPECT_EQ(first.NewWriter(8), nullptr);
  EXPECT_EQ(second.GetClassCount(), 12);
  RavBGIOW* gif = second.NewWriterForName("x.GIF");
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->GetFormatKind(), 4);
  second.DeleteWriter(gif);
  RavBGIOW* bmp = first.NewWriterForName("y.bmp");
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->GetDLLInfo(), 0);
  char tag[64] = {};
  ASSERT_EQ(bmp->GetClassTag(tag), 0);
  EXPECT_STREQ(tag, "RavBGIOW_BMP");
  first.DeleteWriter(bmp);
}

TEST(RavBGIOAccess_JpegNoDLL, JpegOnly) {
  RavBGIORAccess_JpegNoDLL readers;
  RavBGIOWAccess_JpegNoDLL writers;
  EXPECT_EQ(readers.NewReader(2), nullptr);
  RavBGIOR* reader = readers.NewReaderForName("a.jpeg");
  ASSERT_NE(reader, nullptr);
  readers.DeleteReader(reader);
  EXPECT_EQ(readers.NewReaderForName("a.bmp"), nullptr);
  readers.SetMatchAny(true);
  // The name refused above is now accepted, because the extension no longer counts.
  reader = readers.NewReaderForName("a.bmp");
  EXPECT_NE(reader, nullptr);
  readers.DeleteReader(reader);
  RavBGIOW* writer = writers.NewWriterForName("a.jfif");
  ASSERT_NE(writer, nullptr);
  writers.DeleteWriter(writer);
  EXPECT_EQ(writers.NewWriter(4), nullptr);
}

TEST(RavBGIOAccess, ProcessDefaults) {
  RavBGIORAccessAllNoExifDLL readers;
  RavBSetDefaultReaderAccess(&readers);
  EXPECT_EQ(RavBGetDefaultReaderAccess(), &readers);
  // Null brings back a built-in registry, not a null default. It is also needed here because
  // readers is a local object, and the default must not point to it after the test returns.
  RavBSetDefaultReaderAccess(nullptr);
  ASSERT_NE(RavBGetDefaultReaderAccess(), nullptr);
  EXPECT_NE(RavBGetDefaultReaderAccess(), &readers);
  RavBSetDefaultDeviceAccess(nullptr);
  EXPECT_NE(RavBGetDefaultDeviceAccess(), nullptr);
  RavBSetDefaultWriterAccess(nullptr);
  EXPECT_NE(RavBGetDefaultWriterAccess(), nullptr);
}
