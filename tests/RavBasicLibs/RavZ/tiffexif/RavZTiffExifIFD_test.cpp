#include "RavZ/tiffexif/RavZTiffExifIFD.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/RavTestTiffBuilder.h"

namespace {

// Reads the IFD at `offset` of a TIFF image held in memory (TIFF base 0).
int16_t ReadAt(const std::vector<uint8_t>& file, uint64_t offset, bool big, RavZTiffExifIFD& ifd,
               bool lenient = true, int32_t maximum = 2147483647, LONG* after = nullptr) {
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  storage.Seek(static_cast<LONG>(offset), RAVZ_SEEK_SET);
  const int16_t st = ifd.Read(&storage, big, 0, lenient, 0, true, maximum);
  if (after) *after = storage.GetPosition();
  return st;
}

RavZByteOrder Order(bool big) { return big ? RavZByteOrder::Big : RavZByteOrder::Little; }

}  // namespace

TEST(RavZTiffExifIFD, ReadSortsAndRemembersFileOrder) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setSortTags(false);
  b.setShorts(ifd0, 274, {6});
  b.setLongs(ifd0, 256, {640});
  b.setLongs(ifd0, 257, {480});
  b.setLongs(ifd0, 273, {1, 2, 3});  // out of line
  const std::vector<uint8_t> file = b.build();
  RavZTiffExifIFD ifd;
  LONG after = 0;
  ASSERT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, ifd, true, 2147483647, &after), 0);
  ASSERT_EQ(ifd.GetTagCount(), 4);
  const uint16_t numbers[] = {256, 257, 273, 274};
  const int32_t indexes[] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) {
    RavZTiffExifTag tag;
    ASSERT_EQ(ifd.GetTagAt(tag, i), 0);
    EXPECT_EQ(tag.GetTagNumber(), numbers[i]);
    EXPECT_EQ(tag.GetFileEntryIndex(), indexes[i]);
  }
  // Left at the next-IFD field although a value was loaded from elsewhere.
  EXPECT_EQ(static_cast<uint64_t>(after), b.nextLinkOffset(ifd0));
  RavZBufferINT32U strips;
  ASSERT_EQ(ifd.GetStripOffsets(strips), 0);
  EXPECT_EQ(*strips.GetAt(2), 3u);
  EXPECT_EQ(ifd.GetImageWidth(), 640);
  EXPECT_EQ(ifd.GetTileWidth(), RAVZ_EXIF_MISSING);
  EXPECT_EQ(ifd.GetFileEntryCount(), 4);
  EXPECT_EQ(ifd.GetIFDOffset(), static_cast<int32_t>(b.ifdOffset(ifd0)));
}

TEST(RavZTiffExifIFD, DuplicateTagsAndEditing) {
  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "A");
  b.setAscii(ifd0, 272, "B");
  b.build();
  b.patchU16(b.entryOffset(ifd0, 272), 271);  // two Make entries
  const std::vector<uint8_t> file = b.build();
  RavZTiffExifIFD ifd;
  ASSERT_EQ(ReadAt(file, b.ifdOffset(ifd0), true, ifd), 0);
  RavZTiffExifTag tag;
  int32_t index = -1;
  ASSERT_EQ(ifd.FindTag(&tag, 271, &index), 0);
  EXPECT_EQ(index, 0);
  RavZString text;
  tag.GetASCII(text);
  EXPECT_STREQ(text, "A");
  EXPECT_EQ(ifd.DeleteTag(271), 0);
  ASSERT_EQ(ifd.FindTag(&tag, 271, nullptr), 0);
  tag.GetASCII(text);
  EXPECT_STREQ(text, "B");
  EXPECT_EQ(ifd.DeleteTag(271), 0);
  EXPECT_EQ(ifd.DeleteTag(271), 1);
  EXPECT_EQ(ifd.GetTagCount(), 0);
  // Sorted insert goes after equal numbers; positions are checked.
  RavZTiffExifTag t;
  t.SetSHORTValue(300, 1);
  EXPECT_EQ(ifd.AddTag(t, -2, -1), 0);
  t.SetSHORTValue(100, 2);
  EXPECT_EQ(ifd.AddTag(t, -2, -1), 0);
  t.SetSHORTValue(300, 3);
  EXPECT_EQ(ifd.AddTag(t, -2, -1), 0);
  EXPECT_EQ(ifd.AddTag(t, 4, -1), -1);
  int32_t v = 0;
  ifd.GetTagAt(t, 2);
  t.GetValue(v, 0);
  EXPECT_EQ(v, 3);
  t.SetSHORTValue(300, 9);
  EXPECT_EQ(ifd.AddTagIfAbsent(t), 0);
  EXPECT_EQ(ifd.GetTagCount(), 3);
  EXPECT_EQ(ifd.SetTag(t), 0);
  EXPECT_EQ(ifd.GetTagLong(v, 300), 0);
  EXPECT_EQ(v, 9);
}

TEST(RavZTiffExifIFD, ReadLimitsAndBadTypes) {
  struct Case {
    const char* what;
    uint16_t type;
    uint32_t count;
    int16_t lenient;
    int16_t strict;
    int tagsWhenLenient;
  };
  const Case cases[] = {
      // Types it does not know are passed over only when lenient.
      {"type 14", 14, 1, 0, -1, 1},
      {"maker type 65285", 65285, 3, 0, -1, 1},
      {"type 0 with a count", 0, 5, 0, -1, 1},
      {"type 0 without a count", 0, 0, 0, 0, 2},
      {"DOUBLE of 2^31 bytes", 12, 0x10000000, 0, -1, 1},
  };
  for (const Case& c : cases) {
    RavTestTiffBuilder b(RavZByteOrder::Little);
    const auto ifd0 = b.addIfd();
    b.setShorts(ifd0, 256, {1});
    b.setRaw(ifd0, 300, c.type, c.count, {0, 0, 0, 0});
    const std::vector<uint8_t> file = b.build();
    RavZTiffExifIFD lenient;
    EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, lenient, true), c.lenient) << c.what;
    if (c.tagsWhenLenient >= 0) {
      EXPECT_EQ(lenient.GetTagCount(), c.tagsWhenLenient) << c.what;
      EXPECT_EQ(lenient.GetFileEntryCount(), 2) << c.what;
    }
    RavZTiffExifIFD strict;
    EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, strict, false), c.strict) << c.what;
  }
  // An entry count above the maximum fails before the entries are read.
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setShorts(ifd0, 256, {1});
  b.setShorts(ifd0, 257, {1});
  const std::vector<uint8_t> file = b.build();
  RavZTiffExifIFD ifd;
  EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, ifd, true, 1), -1);
  EXPECT_EQ(ifd.GetTagCount(), 0);
}

TEST(RavZTiffExifIFD, HugeValueCountsFailWithoutAllocating) {
  // 500 million LONGs (2 GB) and 0x20000000 LONGs (2^31 bytes) in a file of
  // a few dozen bytes.
  for (uint32_t count : {500000000u, 0x20000000u}) {
    RavTestTiffBuilder b(RavZByteOrder::Big);
    const auto ifd0 = b.addIfd();
    b.setLongs(ifd0, 273, {1, 2});
    b.build();
    b.patchU32(b.entryOffset(ifd0, 273) + 4, count);
    const std::vector<uint8_t> file = b.build();
    RavZTiffExifIFD strict;
    EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), true, strict, false), -1) << count;
    // Lenient reading drops the entry (its value cannot lie in the file).
    RavZTiffExifIFD lenient;
    EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), true, lenient, true), 0) << count;
    EXPECT_EQ(lenient.GetTagCount(), 0) << count;
  }
}

TEST(RavZTiffExifIFD, EntriesSharingOneRegionStayWithinTheFile) {
  // 300 entries whose values all point at one 64 KiB region: together they
  // would hold 300 copies of it.  Values load only while their sum fits in
  // the file; strict reading fails, lenient reading drops the rest.
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setBytes(ifd0, 700, std::vector<uint8_t>(65536, 0x5A));
  constexpr int kShared = 300;
  for (int k = 0; k < kShared; ++k) b.setLongs(ifd0, static_cast<uint16_t>(40000 + k), {1});
  b.build();
  const uint64_t region = b.valueOffset(ifd0, 700);
  for (int k = 0; k < kShared; ++k) {
    const uint64_t entry = b.entryOffset(ifd0, static_cast<uint16_t>(40000 + k));
    b.patchU16(entry + 2, 7);  // UNDEFINED
    b.patchU32(entry + 4, 65536);
    b.patchU32(entry + 8, static_cast<uint32_t>(region));
  }
  const std::vector<uint8_t> file = b.build();
  ASSERT_LT(file.size(), size_t{2} * 65536);
  RavZTiffExifIFD strict;
  EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, strict, false), -1);
  RavZTiffExifIFD lenient;
  EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, lenient, true), 0);
  // The file is under two copies of the region: only the first value loads.
  EXPECT_EQ(lenient.GetTagCount(), 1);
  EXPECT_EQ(lenient.GetDroppedValueCount(), kShared);
  ASSERT_NE(lenient.FindTagPointer(700), nullptr);
}

TEST(RavZTiffExifIFD, ValuePastTheEndFailsStrictAndIsDroppedLenient) {
  // A value offset past the end, and a value cut by the end of the file:
  // strict reading fails with the earlier tags kept; lenient reading drops
  // just that entry, keeps the tags before and after it and counts the drop.
  for (bool cut : {false, true}) {
    RavTestTiffBuilder b(RavZByteOrder::Little);
    const auto ifd0 = b.addIfd();
    b.setLongs(ifd0, 273, {1, 2});
    b.setLongs(ifd0, 279, {3, 4});
    b.setAscii(ifd0, 305, "a writer name past eight bytes");
    b.build();
    if (cut) {
      b.cutAt(b.valueOffset(ifd0, 305) + 5);
    } else {
      b.patchU32(b.entryOffset(ifd0, 279) + 8, 0xFFFFFFF0u);
    }
    const std::vector<uint8_t> file = b.build();
    const uint16_t lost = cut ? 305 : 279;
    RavZTiffExifIFD strict;
    EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, strict, false), -1) << cut;
    RavZBufferINT32U values;
    EXPECT_EQ(strict.GetStripOffsets(values), 0) << cut;

    RavZTiffExifIFD lenient;
    LONG after = 0;
    EXPECT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, lenient, true, 2147483647, &after), 0) << cut;
    EXPECT_EQ(after, static_cast<LONG>(b.nextLinkOffset(ifd0))) << cut;
    EXPECT_EQ(lenient.GetTagCount(), 2) << cut;
    EXPECT_EQ(lenient.GetFileEntryCount(), 3) << cut;
    EXPECT_EQ(lenient.GetDroppedValueCount(), 1) << cut;
    EXPECT_EQ(lenient.FindTagPointer(lost), nullptr) << cut;
    EXPECT_EQ(lenient.GetStripOffsets(values), 0) << cut;
    EXPECT_EQ(values.GetValidCount(), 2) << cut;
    if (cut) {
      EXPECT_EQ(lenient.GetStripByteCounts(values), 0);
    }
  }
}

TEST(RavZTiffExifIFD, LenientReadKeepsEveryDroppedEntryWithItsReason) {
  // Entries a lenient read cannot take: a type above 13, type 0, a count
  // whose value could never be held, a value past the end.  Each is left
  // out and listed (in tag-number order) with its reason, type and count,
  // so a reader can tell a tag that is there but unreadable from a missing
  // one; a copy keeps the list and removing every tag clears it.
  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  b.setShorts(ifd0, 256, {64});
  for (uint16_t tag : {700, 701, 702, 703}) b.setLongs(ifd0, tag, {1, 2});
  b.build();
  b.patchU16(b.entryOffset(ifd0, 703) + 2, 99);
  b.patchU16(b.entryOffset(ifd0, 701) + 2, 0);
  b.patchU16(b.entryOffset(ifd0, 702) + 2, 3);
  b.patchU32(b.entryOffset(ifd0, 702) + 4, 0x40000000u);  // 2^31 bytes of SHORTs
  b.patchU32(b.entryOffset(ifd0, 700) + 8, 0xFFFFFFF0u);
  const std::vector<uint8_t> file = b.build();
  RavZTiffExifIFD ifd;
  ASSERT_EQ(ReadAt(file, b.ifdOffset(ifd0), true, ifd), 0);
  EXPECT_EQ(ifd.GetTagCount(), 1);
  using Reason = RavZTiffExifIFD::DropReason;
  const struct {
    uint16_t tag, type;
    uint32_t count;
    Reason reason;
  } expected[] = {{700, 4, 2, Reason::kPastTheEnd},
                  {701, 0, 2, Reason::kUnknownType},
                  {702, 3, 0x40000000u, Reason::kTooLarge},
                  {703, 99, 2, Reason::kUnknownType}};
  RavZTiffExifIFD copy(ifd);
  for (const RavZTiffExifIFD* read : {&ifd, &copy}) {
    const auto& dropped = read->GetDroppedEntries();
    ASSERT_EQ(dropped.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(dropped[i].tag, expected[i].tag) << i;
      EXPECT_EQ(dropped[i].type, expected[i].type) << i;
      EXPECT_EQ(dropped[i].count, expected[i].count) << i;
      EXPECT_EQ(dropped[i].reason, expected[i].reason) << i;
      EXPECT_TRUE(read->IsTagDropped(expected[i].tag)) << i;
    }
    EXPECT_FALSE(read->IsTagDropped(256));
    EXPECT_EQ(read->GetDroppedValueCount(), 1);  // only the value past the end
  }
  copy.RemoveAllTags();
  EXPECT_TRUE(copy.GetDroppedEntries().empty());
  EXPECT_FALSE(copy.IsTagDropped(700));
}

TEST(RavZTiffExifIFD, SkipListLeavesValuesUnloaded) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setLongs(ifd0, 273, {1, 2});
  b.setAscii(ifd0, 271, "Camera maker");
  const std::vector<uint8_t> file = b.build();
  RavZTiffExifIFD ifd;
  ifd.AddSkipTag(271);
  ASSERT_EQ(ReadAt(file, b.ifdOffset(ifd0), false, ifd), 0);
  RavZTiffExifTag make;
  ASSERT_EQ(ifd.FindTag(&make, 271, nullptr), 0);
  EXPECT_FALSE(make.HasValueBytes());
  EXPECT_EQ(make.GetValuePosition(), b.valueOffset(ifd0, 271));
  // Writing leaves the unloaded tag out.
  EXPECT_EQ(ifd.GetWrittenSize(), 12 + 6 + 8);
  RavZBufferINT8U bytes;
  ASSERT_EQ(ifd.Serialize(bytes, false, 0, true, 0), 0);
  EXPECT_EQ(bytes.GetValidCount(), 26);
  EXPECT_EQ(*bytes.GetAt(0), 1);
}

TEST(RavZTiffExifIFD, WriteLayout) {
  RavZTiffExifIFD ifd;
  RavZTiffExifTag t;
  t.SetSHORTValue(256, 640);
  ifd.SetTag(t);
  t.SetASCII(271, "abc");
  ifd.SetTag(t);
  t.SetASCII(272, "abcd");
  ifd.SetTag(t);
  EXPECT_EQ(ifd.GetWrittenSize(), 48);
  for (bool big : {false, true}) {
    RavZStorageMemoryWrite storage;
    const uint8_t lead[10] = {};
    ASSERT_EQ(RavZStorage::WriteData(&storage, lead, 10), 0);
    const uint32_t base = 4;
    ASSERT_EQ(ifd.Write(&storage, big, base, false, 100), 0);
    ASSERT_EQ(storage.GetSize(), 58);
    std::vector<uint8_t> out(58);
    storage.Seek(0, RAVZ_SEEK_SET);
    ASSERT_EQ(RavZStorage::ReadData(&storage, out.data(), 58), 0);
    const RavZByteView view(out.data(), out.size());
    const uint32_t p = 12;  // position after the count
    uint32_t offset272 = 0;
    ASSERT_TRUE(view.readAt(p + 24 + 8, Order(big), offset272));
    EXPECT_EQ(offset272, p + 40 - base);
    uint32_t next = 0;
    ASSERT_TRUE(view.readAt(p + 36, Order(big), next));
    EXPECT_EQ(next, p + 40 + 6 - base + 100);
    EXPECT_EQ(out[p + 40 + 4], 0);  // the text's zero
    EXPECT_EQ(out[p + 40 + 5], 0);  // the pad byte
    EXPECT_EQ(out[p + 40], 'a');
    RavZTiffExifTag written;
    ifd.FindTag(&written, 272, nullptr);
    EXPECT_EQ(written.GetValuePosition(), p + 40);
  }
  RavZTiffExifIFD empty;
  RavZStorageMemoryWrite storage;
  EXPECT_EQ(empty.Write(&storage, false, 0, true, 0), -1);
}

TEST(RavZTiffExifIFD, SerializeThenReadGivesEqualTags) {
  RavZTiffExifIFD ifd;
  RavZTiffExifTag t;
  const uint16_t shorts[3] = {1, 0xABCD, 3};
  t.SetSHORT(258, shorts, 3);
  ifd.SetTag(t);
  t.SetRATIONALValue(282, 72, 1);
  ifd.SetTag(t);
  t.SetSRATIONALValue(37380, -1, 3);
  ifd.SetTag(t);
  t.SetASCII(305, "software");
  ifd.SetTag(t);
  const uint32_t longs[2] = {0x01020304, 5};
  t.SetLONG(330, longs, 2);
  ifd.SetTag(t);
  const uint8_t iptc[4] = {0x1C, 2, 0, 2};
  t.SetBYTE(33723, iptc, 4);
  ifd.SetTag(t);
  for (bool big : {false, true}) {
    RavZBufferINT8U bytes;
    ASSERT_EQ(ifd.Serialize(bytes, big, 0, true, 0), 0);
    std::vector<uint8_t> file(bytes.GetAt(0), bytes.GetAt(0) + bytes.GetValidCount());
    RavZTiffExifIFD back;
    ASSERT_EQ(ReadAt(file, 0, big, back, false), 0);
    ASSERT_EQ(back.GetTagCount(), ifd.GetTagCount());
    for (int i = 0; i < ifd.GetTagCount(); ++i) {
      RavZTiffExifTag a;
      RavZTiffExifTag c;
      ifd.GetTagAt(a, i);
      back.GetTagAt(c, i);
      EXPECT_EQ(a.GetTagNumber(), c.GetTagNumber());
      EXPECT_EQ(a.GetType(), c.GetType());
      EXPECT_EQ(a.GetCount(), c.GetCount());
      const RavZByteView av = a.GetValueBytes();
      const RavZByteView cv = c.GetValueBytes();
      ASSERT_EQ(av.size(), cv.size());
      EXPECT_EQ(std::vector<uint8_t>(av.data(), av.data() + av.size()),
                std::vector<uint8_t>(cv.data(), cv.data() + cv.size()))
          << a.GetTagNumber() << (big ? " big" : " little");
    }
  }
}

TEST(RavZTiffExifIFD, DngGettersAndDataEnd) {
  RavZTiffExifIFD ifd;
  RavZTiffExifTag t;
  const uint16_t area[4] = {10, 20, 1010, 2020};
  t.SetSHORT(50829, area, 4);
  ifd.SetTag(t);
  RavZBufferRavZTiffExifSrational m;
  m.Alloc(9, true);
  for (int i = 0; i < 9; ++i) *m.GetAt(i) = {i + 1, 1};
  t.SetSRATIONAL(50721, m);
  ifd.SetTag(t);
  const uint16_t dim[2] = {2, 2};
  t.SetSHORT(33421, dim, 2);
  ifd.SetTag(t);
  const uint8_t pattern[4] = {1, 2, 0, 1};
  t.SetBYTE(33422, pattern, 3);
  ifd.SetTag(t);
  RavZRect rect;
  ASSERT_EQ(ifd.GetActiveArea(rect), 0);
  EXPECT_EQ(rect.left, 20);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right, 2020);
  EXPECT_EQ(rect.bottom, 1010);
  double matrix[9];
  ASSERT_EQ(ifd.GetColorMatrix1(matrix), 0);
  const double expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], expected[i]);
  EXPECT_EQ(ifd.GetColorMatrix2(matrix), -1);
  // Three pattern bytes are not a pattern; four are.
  EXPECT_EQ(ifd.GetCFAPatternCode(), -1);
  t.SetBYTE(33422, pattern, 4);
  ifd.SetTag(t);
  EXPECT_EQ(ifd.GetCFAPatternCode(), 2);

  RavZTiffExifIFD end;
  EXPECT_EQ([&] { int64_t e = 0; return end.GetDataEnd(e); }(), -2);
  std::vector<uint32_t> ten(10, 0);
  t.SetLONG(273, ten.data(), 10);
  t.SetValuePosition(100);
  end.SetTag(t);
  end.SetIFDOffset(8);
  // StripOffsets without StripByteCounts fail; with counts the last strip counts.
  int64_t e = 0;
  EXPECT_EQ(end.GetDataEnd(e), -1);
  end.DeleteTag(273);
  t.SetLONG(400, ten.data(), 10);
  t.SetValuePosition(100);
  end.SetTag(t);
  ASSERT_EQ(end.GetDataEnd(e), 0);
  EXPECT_EQ(e, 140);
}
