/*
 * Tests the byte-level devices: readers over memory and files, a file writer, the factory that
 * hands out devices, and a folder lister. Readers and the writer share one seek convention, in
 * which origin 0 is the current position, 1 the end and 2 the start, unlike the numbering of C's
 * fseek. Block reads either fill the caller's buffer or, given a null one, return a pointer to the
 * data.
 */
#include "RavBG3/RavBMDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RavBG3/RavBMDevice_MSDOS.h"
#include "support/RavTestTempDir.h"

TEST(RavBMRead_Mem, SeekRuleAndBlocks) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  RavBMRead_Mem reader;
  EXPECT_EQ(reader.Seek(0, 2), -1);  // nothing attached
  EXPECT_EQ(reader.GetSize(), -1);
  ASSERT_EQ(reader.Open(nullptr, bytes, 10), 0);
  // Each seek starts from position 4 in 10 bytes, and the memory reader clamps the result to 0
  // through 10: 4 + 3 is 7, 4 - 20 becomes 0, and 5 past the end becomes 10.
  const struct {
    int32_t offset, origin, expected;
  } seeks[] = {{3, 0, 7}, {-20, 0, 0}, {5, 1, 10}, {12, 2, 10}};
  for (const auto& s : seeks) {
    ASSERT_EQ(reader.SeekStart(4), 0);
    EXPECT_EQ(reader.Seek(s.offset, s.origin), 0);
    EXPECT_EQ(reader.GetPosition(), s.expected);
  }
  EXPECT_EQ(reader.Seek(0, 3), -3);

  reader.SeekStart(7);
  uint8_t out[8] = {};
  // Starting values that no call below should return, so the checks prove that both outputs are
  // written.
  int32_t got = -1;
  int16_t status = 1;
  // Three bytes remain after position 7, and a short block still counts as success. Only a read
  // that finds nothing returns null with status -5.
  EXPECT_EQ(reader.ReadBlock(8, &got, out, &status), out);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(reader.ReadBlock(8, &got, out, &status), nullptr);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(status, -5);
  reader.SeekStart(2);
  EXPECT_EQ(reader.ReadBlock(2, &got, nullptr, &status), bytes + 2);  // into the caller's block

  reader.SeekStart(0);
  EXPECT_EQ(reader.Read(0, &got, out), 0);
  EXPECT_EQ(got, 0);
  // Without a destination, Read succeeds but moves no bytes.
  EXPECT_EQ(reader.Read(4, &got, nullptr), 0);
  EXPECT_EQ(got, 0);
  uint8_t all[16] = {};
  EXPECT_EQ(reader.Read(16, &got, all), 0);  // stops at the end instead of spinning
  EXPECT_EQ(got, 10);
}

TEST(RavBMDevice, DeleteNullReader) {
  RavBMDevice_Mem memory;
  // The two devices disagree on null: the memory device accepts it, the file device answers -3.
  EXPECT_EQ(memory.DeleteReader(nullptr), 0);
  RavBMDevice_MSDOS file;
  EXPECT_EQ(file.DeleteReader(nullptr), -3);
  EXPECT_EQ(file.DeleteWriter(nullptr), -3);
  char tag[260];
  EXPECT_EQ(file.GetClassTag(tag), 0);
  EXPECT_STREQ(tag, "MS-DOS");
}

TEST(RavBMRead_MSDOS, ReadsWholeFile) {
  RavTestTempDir dir;
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  const std::string path = dir.writeFile("a.bin", bytes, sizeof bytes);
  const std::string empty = dir.writeFile("empty.bin", bytes, 0);
  RavBMRead_MSDOS reader;
  // An empty file is refused just like a missing one, and neither leaves the reader open.
  EXPECT_EQ(reader.Open(empty.c_str(), nullptr, 0), -1);
  EXPECT_EQ(reader.Open(dir.file("missing").c_str(), nullptr, 0), -1);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.Close(), -1);
  ASSERT_EQ(reader.Open(path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(reader.GetSize(), 5);
  int32_t got = 0;
  int16_t status = 1;
  const uint8_t* view = reader.ReadBlock(3, &got, nullptr, &status);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(view[2], 3);
  EXPECT_EQ(reader.Seek(0, 1), 0);
  EXPECT_EQ(reader.ReadBlock(1, &got, nullptr, &status), nullptr);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(reader.Close(), 0);
}

TEST(RavBMWrite_MSDOS, CreateTruncatesAndSeeks) {
  RavTestTempDir dir;
  const uint8_t bytes[10] = {};
  const std::string path = dir.writeFile("w.bin", bytes, sizeof bytes);
  RavBMWrite_MSDOS writer;
  // OpenExisting does not create a missing file and keeps the contents of one it finds; Create
  // below empties the same file.
  EXPECT_EQ(writer.OpenExisting(dir.file("missing").c_str()), -1);
  ASSERT_EQ(writer.OpenExisting(path.c_str()), 0);
  EXPECT_EQ(writer.GetSize(), 10);
  // Unlike the memory reader, the writer does not clamp: position 100 is accepted in a 10-byte
  // file.
  EXPECT_EQ(writer.Seek(100, 2), 0);
  EXPECT_EQ(writer.Tell(), 100);
  EXPECT_EQ(writer.Seek(0, 7), -3);
  EXPECT_EQ(writer.Close(), 0);
  ASSERT_EQ(writer.Create(path.c_str()), 0);
  EXPECT_EQ(writer.GetSize(), 0);
  int32_t written = 0;
  EXPECT_EQ(writer.Write(3, &written, "abc"), 0);
  EXPECT_EQ(written, 3);
  // The write left the position at 3, so the reader must go back to the start to see the bytes.
  EXPECT_EQ(writer.SeekStart(0), 0);
  int32_t got = 0;
  const uint8_t* back = writer.ReadBlock(3, &got, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back, "abc", 3), 0);
}

TEST(RavBMDeviceAccess, OneFileDeviceForEveryPath) {
  RavBMDeviceAccess access;
  EXPECT_EQ(access.GetClassCount(), 1);
  // Indexes start at 0, so with one class index 1 is already out of range.
  EXPECT_EQ(access.NewDevice(1), nullptr);
  RavBMDevice* device = access.NewDeviceForName("C:\\x\\y.bmp");
  ASSERT_NE(device, nullptr);
  char tag[260];
  device->GetClassTag(tag);
  EXPECT_STREQ(tag, "MS-DOS");
  EXPECT_EQ(access.ReleaseDevice(device), 0);
}

TEST(RavBMDir_MSDOS, ListsFolderAndChecksPosition) {
  RavTestTempDir dir;
  dir.writeFile("b", "x", 1);
  dir.writeFile("a", "x", 1);
  RavBMDir_MSDOS lister;
  // The pattern does not filter: neither file ends in .bmp, yet both are counted.
  RavBFilePath path((dir.path() + "/*.bmp").c_str());
  ASSERT_EQ(lister.Open(&path), 0);
  EXPECT_EQ(lister.Open(&path), -1);
  EXPECT_EQ(lister.GetCount(), 2);
  RavBFilePath entry;
  EXPECT_EQ(lister.Next(&entry), 0);
  EXPECT_STREQ(entry.GetFileName(), "a");
  EXPECT_EQ(lister.Position(5, 0), -3);
  // With two entries, position 2, just past the last, is still allowed; 3 is not.
  EXPECT_EQ(lister.Position(2, 2), 0);
  EXPECT_EQ(lister.Position(3, 2), -1);
}
