/*
 * Builds TIFF and JPEG files in memory, sound or damaged at a chosen byte, reads them with
 * RavZTiffExif and checks the status, the IFD lists, the side records and the drop counts. Most
 * tests lay out a file with a builder, patch or cut it, then pass the bytes to ReadBytes, which
 * sets the thumbnail flag and reads through a memory storage. Patches need a finished layout, so
 * build() runs once before them and again to fetch the bytes. Later tests cover list editing,
 * copies, a change of byte order and text dumps. The BigTIFF test also runs the libtiff command
 * line tools.
 */
#include "RavZ/tiffexif/RavZTiffExif.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/RavTestImageFiles.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"

namespace {

// Reads a whole file image from memory with the given thumbnail flag.
int16_t ReadBytes(RavZTiffExif& exif, const std::vector<uint8_t>& file, bool thumbnails = false) {
  // The storage ends with this call while the tests go on to query the object, so what they check
  // must have been taken over during Read. The thumbnail flag is set first because it decides what
  // Read loads.
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  exif.SetThumbnailFlag(thumbnails);
  return exif.Read(&storage);
}

std::string ExifAsciiOf(const RavZTiffExifIFD* ifd, uint16_t number) {
  const RavZTiffExifTag* tag = ifd ? ifd->FindTagPointer(number) : nullptr;
  RavZString text;
  if (tag == nullptr || tag->GetASCII(text) != 0) return "<none>";
  return static_cast<const char*>(text);
}

// A small TIFF with IFD0 (Make) and an Exif IFD (ExifVersion).
std::vector<uint8_t> SmallTiff(RavZByteOrder order, const std::string& make) {
  RavTestTiffBuilder b(order);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, make);
  const auto exif = b.addSubIfd(ifd0, 34665);
  b.setBytes(exif, 36864, {'0', '2', '2', '0'}, RavTestTiffType::Undefined);
  return b.build();
}

}  // namespace

TEST(RavZTiffExif, NewObjectDefaults) {
  RavZTiffExif exif;
  EXPECT_TRUE(exif.IsBigEndian());
  EXPECT_TRUE(exif.IsTiffFile());
  EXPECT_EQ(exif.GetTiffMagic(), 42);
  // -1 stands for no file type: it is the code before a read, and Copy leaves it in place in a new
  // object.
  EXPECT_EQ(exif.GetFileTypeCode(), -1);
  EXPECT_TRUE(exif.GetAutoAttachMakerNote());
  EXPECT_EQ(exif.GetIFDCount(), 0);
  EXPECT_EQ(exif.GetICCProfile(), nullptr);
  EXPECT_STREQ(exif.GetClassTypeName(), "Base");
  // A null storage is answered with -1 and not followed.
  EXPECT_EQ(exif.Read(nullptr), -1);
}

TEST(RavZTiffExif, BareTiffInBothOrders) {
  for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    RavTestTiffBuilder b(order);
    const auto ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "Korvel");
    b.setShorts(ifd0, 258, {12});
    const auto exif = b.addSubIfd(ifd0, 34665);
    b.setRationals(exif, 33434, {{1, 250}});
    const auto gps = b.addSubIfd(ifd0, 34853);
    b.setBytes(gps, 0, {2, 2, 0, 0});
    const auto sub = b.addSubIfd(ifd0, 330);
    b.setLongs(sub, 256, {4000});
    // A second, empty SubIFD under the same tag makes 330 an array of two pointers; the empty one
    // counts as well, hence the count of 2 below.
    b.addSubIfd(ifd0, 330);
    // Lays the file out so that the patch at offset 2 has bytes to change; the second build
    // returns them with the patch kept. In the little order 0x4F52 is stored as 52 4F, the letters
    // RO, and in the big order as 4F 52, the letters OR.
    b.build();
    // The number of the Olympus variant ("IIRO", "MMOR"), a classic layout
    // the reader accepts beside 42 and keeps.
    b.patchU16(2, 0x4F52);
    const std::vector<uint8_t> file = b.build();
    RavZTiffExif x;
    ASSERT_EQ(ReadBytes(x, file), 0);
    EXPECT_EQ(x.IsBigEndian(), order == RavZByteOrder::Big);
    EXPECT_EQ(x.GetTiffMagic(), 0x4F52);
    EXPECT_EQ(x.GetFileTypeCode(), RAVZ_FILETYPE_TIFF);
    EXPECT_EQ(x.GetIFDCount(), 1);
    EXPECT_EQ(x.GetExifIFDCount(), 1);
    EXPECT_EQ(x.GetGPSIFDCount(), 1);
    EXPECT_EQ(x.GetSubIFDCount(), 2);
    EXPECT_EQ(x.GetInteropIFDCount(), 0);
    EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Korvel");
    RavZTiffExifTag exposure;
    ASSERT_EQ(x.GetExifTag(&exposure, 0, 33434, nullptr), 0);
    double seconds = 0;
    exposure.GetDoubleValue(seconds, 0);
    // The stored rational 1/250 gives 0.004 seconds.
    EXPECT_DOUBLE_EQ(seconds, 0.004);
    EXPECT_EQ(x.GetSubIFDPointer(nullptr, 0)->GetImageWidth(), 4000);
    // The colour match is set up for BitsPerSample 12.
    const RavZColorMatch* match = x.GetColorMatch();
    EXPECT_EQ(match->GetGamma(), 2.2);
    // The white level follows from the bit depth, as no other tag gives one: 2^12 - 1 = 4095.
    EXPECT_EQ(match->GetFullScale(), 4095.0);
    EXPECT_FALSE(match->GetToneCurve().HasPoints());
    EXPECT_EQ(match->GetPercent(), 100.0);
    EXPECT_EQ(match->GetThirdFactor(), 1.0);
    EXPECT_EQ(match->GetCommonFactor(), 1.0);
  }
}

// A BigTIFF (version 43, 8-byte offsets) of one 2 x 2 grey strip and a
// Make, in the given order.
std::vector<uint8_t> BigTiff(bool bigEndian) {
  std::vector<uint8_t> b;
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // The shift picks the byte to write next. For two bytes the big order starts with a shift of
      // 8, the high byte, and the little order with a shift of 0.
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      b.push_back(static_cast<uint8_t>(v >> shift));
    }
  };
  struct Entry {
    uint16_t tag, type;
    uint64_t value;  // SHORT and LONG8 values; the Make is written in place
  };
  // The tags are in ascending order, as TIFF asks of a directory. The strip offset 273 is 0 here
  // because it is filled in while writing, once the length of the table is known.
  const Entry entries[] = {{256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {271, 2, 0},
                           {273, 16, 0}, {277, 3, 1}, {278, 3, 2}, {279, 16, 4}};
  const uint64_t count = sizeof entries / sizeof entries[0];
  // Offset of the pixels: a header of 16 bytes, an entry count of 8, ten entries of 20 and a next
  // link of 8 give 16 + 8 + 200 + 8 = 232. A new entry moves it by itself, since the count comes
  // from the array.
  const uint64_t strip = 16 + 8 + 20 * count + 8;
  b.insert(b.end(), 2, bigEndian ? 'M' : 'I');
  put(43, 2);
  // The header after the version: the offset size 8, a zero field, then the offset 16 of the
  // directory, which is where the header ends.
  put(8, 2);
  put(0, 2);
  put(16, 8);
  put(count, 8);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    // The Make counts seven characters, "Korvel" and its zero. That fits the value field of 8
    // bytes, so it is written in place with one byte of fill.
    put(e.tag == 271 ? 7 : 1, 8);
    if (e.tag == 271) {
      for (char c : std::string("Korvel", 7)) b.push_back(static_cast<uint8_t>(c));
      b.push_back(0);
    } else if (e.type == 3) {
      // A short value sits at the start of its 8-byte field in both byte orders, with the fill
      // behind it. Writing it as one 8-byte number would put it at the far end in the big order.
      put(e.value, 2);
      put(0, 6);
    } else {
      put(e.tag == 273 ? strip : e.value, 8);
    }
  }
  // A next link of 0 ends the chain, and the four pixels follow at offset 232.
  put(0, 8);
  b.insert(b.end(), {10, 20, 30, 40});
  return b;
}

TEST(RavZTiffExif, BigTiffIsRefused) {
  // libtiff reads the file as a BigTIFF: its directory at 16, the Make in
  // place.  Our reader takes classic TIFF only (4-byte offsets), and a
  // version other than 42 (or a raw variant's number) is not one: refused as
  // a file that is not TIFF, in both orders and by both readings.
  RavTestTempDir dir;
  for (const bool bigEndian : {false, true}) {
    const std::vector<uint8_t> file = BigTiff(bigEndian);
    const std::string path = dir.writeFile("big.tif", file.data(), file.size());
    std::string text;
    // The outside tools must accept the file first. Otherwise a refusal by our reader could come
    // from a mistake in the bytes built above and would prove nothing about BigTIFF.
    ASSERT_EQ(RavTestRun("tiffinfo '" + path + "' 2>&1", &text), 0) << text;
    EXPECT_NE(text.find("TIFF Directory at offset 0x10 (16)"), std::string::npos) << text;
    EXPECT_NE(text.find("Make: Korvel"), std::string::npos) << text;
    ASSERT_EQ(RavTestRun("tiffdump '" + path + "' 2>&1", &text), 0) << text;
    // 0x2b is the version 43 written into the header.
    EXPECT_NE(text.find("Version: 0x2b <BigTIFF>"), std::string::npos) << text;
    RavZTiffExif x;
    EXPECT_EQ(ReadBytes(x, file), RAVZ_ST_FAIL) << bigEndian;
    EXPECT_EQ(x.GetIFDCount(), 0) << bigEndian;
    // The refused version is not kept: the object still shows the 42 it was created with.
    EXPECT_EQ(x.GetTiffMagic(), 42) << bigEndian;
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    // The second reading goes in by ReadTiffStructure, with a storage and an object of its own, so
    // that nothing left by the first one counts.
    RavZTiffExif structure;
    EXPECT_EQ(structure.ReadTiffStructure(&storage, -1, true), RAVZ_ST_FAIL) << bigEndian;
    EXPECT_EQ(structure.GetIFDCount(), 0) << bigEndian;
  }
}

TEST(RavZTiffExif, WhiteLevelSources) {
  struct Case {
    const char* what;
    bool maxSample;
    bool blackWhite;
    double white;
  };
  // The cases run from the strongest source to the weakest. MaxSampleValue wins although a black
  // and white pair is present too; without it the second number of that pair is taken, 3000; with
  // neither, 14 bits give 2^14 - 1 = 16383.
  const Case cases[] = {{"MaxSampleValue", true, true, 1000}, {"ReferenceBlackWhite", false, true, 3000},
                        {"BitsPerSample", false, false, 16383}};
  for (const Case& c : cases) {
    RavTestTiffBuilder b;
    const auto ifd0 = b.addIfd();
    b.setShorts(ifd0, 258, {14});
    if (c.maxSample) b.setShorts(ifd0, 281, {1000});
    if (c.blackWhite) b.setLongs(ifd0, 532, {0, 3000});
    RavZTiffExif x;
    ASSERT_EQ(ReadBytes(x, b.build()), 0) << c.what;
    EXPECT_EQ(x.GetColorMatch()->GetFullScale(), c.white) << c.what;
  }
}

TEST(RavZTiffExif, IfdChainsEnd) {
  // IFD0 -> IFD1 -> IFD0, IFD0 -> IFD0, and a next field past the end.
  for (int variant = 0; variant < 3; ++variant) {
    RavTestTiffBuilder b(RavZByteOrder::Big);
    const auto ifd0 = b.addIfd();
    b.setShorts(ifd0, 256, {1});
    const auto ifd1 = b.addIfd();
    b.setShorts(ifd1, 256, {2});
    // The offsets used for the patches exist only after the layout is made.
    b.build();
    // IFD1 leads back to IFD0, which was already read, so the chain ends with two IFDs.
    if (variant == 0) b.patchU32(b.nextLinkOffset(ifd1), static_cast<uint32_t>(b.ifdOffset(ifd0)));
    // IFD0 leads to itself and IFD1 is never reached, hence the count of 1 for this variant.
    if (variant == 1) b.patchU32(b.nextLinkOffset(ifd0), static_cast<uint32_t>(b.ifdOffset(ifd0)));
    // Cuts the file in the middle of the 4-byte next link. The entries of IFD1 are complete, so
    // both IFDs stay and the read still succeeds.
    if (variant == 2) b.cutAt(b.nextLinkOffset(ifd1) + 2);
    RavZTiffExif x;
    EXPECT_EQ(ReadBytes(x, b.build()), 0) << variant;
    EXPECT_EQ(x.GetIFDCount(), variant == 1 ? 1 : 2) << variant;
  }
}

TEST(RavZTiffExif, ExifPointerPastTheEnd) {
  // IFD0's Exif IFD cannot be read: it is dropped and counted, and the
  // read goes on to its end (type code, tone set-up).
  RavTestTiffBuilder b;
  const auto ifd0 = b.addIfd();
  b.setLongs(ifd0, 34665, {0x7FFFFFF0u});
  // IFD1 comes after the damaged pointer in the walk, so its presence in the count shows that the
  // chain is still followed.
  const auto ifd1 = b.addIfd();
  b.setShorts(ifd1, 256, {1});
  RavZTiffExif x;
  EXPECT_EQ(ReadBytes(x, b.build()), 0);
  EXPECT_EQ(x.GetIFDCount(), 2);
  EXPECT_EQ(x.GetExifIFDCount(), 0);
  EXPECT_EQ(x.GetDroppedIFDCount(RAVZ_IFDLIST_EXIF), 1);
  EXPECT_EQ(x.GetFileTypeCode(), RAVZ_FILETYPE_TIFF);
  EXPECT_EQ(x.GetColorMatch()->GetGamma(), 2.2);
}

TEST(RavZTiffExif, InteropPointers) {
  // One value: the IFD it points at.  Two or more: the value area itself.
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  const auto exif = b.addSubIfd(ifd0, 34665);
  const auto exif2 = b.addChainedIfd(exif);  // not followed
  b.setShorts(exif2, 1, {1});
  const auto interop = b.addSubIfd(exif, 40965);
  b.setAscii(interop, 1, "R98");
  RavZTiffExif one;
  ASSERT_EQ(ReadBytes(one, b.build()), 0);
  ASSERT_EQ(one.GetInteropIFDCount(), 1);
  EXPECT_EQ(ExifAsciiOf(one.GetInteropIFDPointer(nullptr, 0), 1), "R98");
  // The IFD chained behind the Exif IFD must not show up: only the one IFD 0 points at is listed.
  EXPECT_EQ(one.GetExifIFDCount(), 1);

  // An IFD of one entry laid into a LONG x 5 value.
  std::vector<uint8_t> area = {1, 0, 1, 0, 2, 0, 4, 0, 0, 0, 'R', '0', '3', 0, 0, 0, 0, 0, 0, 0};
  // The value area is 20 bytes, five LONGs: 2 for the entry count, 12 for the entry, 4 for the
  // next link and 2 of fill. With five values the tag cannot be a single pointer, so the IFD is
  // read from the area itself.
  RavTestTiffBuilder c(RavZByteOrder::Little);
  const auto c0 = c.addIfd();
  const auto cexif = c.addSubIfd(c0, 34665);
  c.setRaw(cexif, 40965, 4, 5, area);
  const std::vector<uint8_t> file = c.build();
  RavZTiffExif two;
  ASSERT_EQ(ReadBytes(two, file), 0);
  ASSERT_EQ(two.GetInteropIFDCount(), 1);
  // The IFD's offset must be that of the value area. Were the first LONG followed as a pointer,
  // the offset would be another one.
  EXPECT_EQ(static_cast<uint64_t>(two.GetInteropIFDPointer(nullptr, 0)->GetIFDOffset()),
            c.valueOffset(cexif, 40965));
  EXPECT_EQ(ExifAsciiOf(two.GetInteropIFDPointer(nullptr, 0), 1), "R03");
  // Not read when the flag is cleared.
  RavZTiffExif off;
  // The flag has to be cleared before the read, as it decides whether the Interop IFD is looked
  // at.
  off.SetReadInteropFlag(false);
  ASSERT_EQ(ReadBytes(off, file), 0);
  EXPECT_EQ(off.GetInteropIFDCount(), 0);
}

TEST(RavZTiffExif, EntryBudgetBoundsPointerLoops) {
  // Fifty SubIFD pointers back at IFD0 ask for more entries than the file
  // holds: those past the budget are dropped, IFD0 stays.
  RavTestTiffBuilder b;
  const auto ifd0 = b.addIfd();
  b.setShorts(ifd0, 256, {1});
  b.setShorts(ifd0, 257, {1});
  // Offset 8 is just behind the TIFF header, where IFD0 lies. Each pointer asks for its three
  // entries again, 150 in all, in a file of a few hundred bytes.
  b.setLongs(ifd0, 330, std::vector<uint32_t>(50, 8));
  RavZTiffExif x;
  EXPECT_EQ(ReadBytes(x, b.build()), 0);
  EXPECT_EQ(x.GetIFDCount(), 1);
  EXPECT_GT(x.GetDroppedIFDCount(RAVZ_IFDLIST_SUB), 0);
  EXPECT_LT(x.GetSubIFDCount(), 50);
  // Nothing gets lost without a trace: the kept and the dropped SubIFDs add up to the fifty
  // pointers.
  EXPECT_EQ(x.GetSubIFDCount() + x.GetDroppedIFDCount(), 50);
  // A few shared pointers stay within it.
  RavTestTiffBuilder c;
  const auto c0 = c.addIfd();
  c.setShorts(c0, 256, {1});
  c.setLongs(c0, 330, {8, 8});
  // The blob only makes the file longer. IFD0 has two entries and two pointers ask for them again,
  // six in all, which the longer file has room for.
  c.addBlob(std::vector<uint8_t>(60, 0));
  RavZTiffExif y;
  EXPECT_EQ(ReadBytes(y, c.build()), 0);
  EXPECT_EQ(y.GetSubIFDCount(), 2);
}

TEST(RavZTiffExif, RawThumbnail) {
  // Builds a thumbnail IFD of 160 x 120 RGB pixels in strips of 8 rows, so 120 / 8 = 15 strips of
  // 160 * 3 * 8 = 3840 bytes make it whole. Each strip is filled with its number counted from 1,
  // which tells later which strip a byte came from. Fewer strips or added padding give the failing
  // cases.
  auto build = [](size_t stripsGiven, size_t padding = 0) {
    RavTestTiffBuilder b(RavZByteOrder::Big);
    const auto ifd0 = b.addIfd();
    b.setShorts(ifd0, 256, {1});
    const auto ifd1 = b.addIfd();
    b.setShorts(ifd1, 259, {1});
    b.setShorts(ifd1, 256, {160});
    b.setShorts(ifd1, 257, {120});
    b.setShorts(ifd1, 258, {8});
    b.setShorts(ifd1, 277, {3});
    b.setShorts(ifd1, 278, {8});
    std::vector<std::vector<uint8_t>> strips;
    for (size_t s = 0; s < stripsGiven; ++s) strips.emplace_back(160 * 3 * 8, static_cast<uint8_t>(s + 1));
    b.setStrips(ifd1, strips);
    if (padding) b.addBlob(std::vector<uint8_t>(padding, 0));
    return b.build();
  };
  const std::vector<uint8_t> file = build(15);
  RavZTiffExif off;
  // Without the thumbnail flag the same file reads well and holds no thumbnail.
  ASSERT_EQ(ReadBytes(off, file, false), 0);
  EXPECT_FALSE(off.HasThumbnail());
  RavZTiffExif x;
  ASSERT_EQ(ReadBytes(x, file, true), 0);
  ASSERT_TRUE(x.IsRawThumbnail());
  EXPECT_FALSE(x.IsJpegThumbnail());
  // 160 * 120 * 3 = 57600 bytes, the fifteen strips joined.
  EXPECT_EQ(x.GetThumbnailBytes().GetValidCount(), 57600);
  EXPECT_EQ(x.GetRawThumbnailWidth(), 160);
  EXPECT_EQ(x.GetRawThumbnailHeight(), 120);
  // The last byte comes from strip 15, and the byte at 3840 below is the first of strip 2, so the
  // strips lie in order and without gaps.
  EXPECT_EQ(*x.GetThumbnailBytes().GetAt(57599), 15);
  EXPECT_EQ(*x.GetThumbnailBytes().GetAt(160 * 3 * 8), 2);
  // A strip array shorter than the rows need is a failing row.
  RavZTiffExif shortArray;
  // Fourteen strips are 53760 bytes; the 8000 of padding lift the file above the 57600 the
  // thumbnail needs. The size check therefore passes, and the read fails at the first row of the
  // missing strip, leaving no thumbnail bytes.
  EXPECT_EQ(ReadBytes(shortArray, build(14, 8000), true), -1);
  EXPECT_EQ(shortArray.GetThumbnailBytes().GetValidCount(), 0);
  // A thumbnail larger than the whole storage is skipped without a failure.
  RavZTiffExif tooLarge;
  // Without the padding the same file is smaller than 57600 bytes, so the size check already turns
  // the thumbnail away and the status stays 0.
  EXPECT_EQ(ReadBytes(tooLarge, build(14), true), 0);
  EXPECT_FALSE(tooLarge.HasThumbnail());
}

TEST(RavZTiffExif, JpegWithExifAndThumbnail) {
  RavTestTiffBuilder t(RavZByteOrder::Big);
  const auto ifd0 = t.addIfd();
  t.setAscii(ifd0, 271, "First");
  const auto ifd1 = t.addIfd();
  t.setShorts(ifd1, 259, {6});
  const std::vector<uint8_t> thumb = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  const auto blob = t.addBlob(thumb);
  // Tags 513 and 514 give the offset and the length of the JPEG thumbnail. The offset counts from
  // the start of the TIFF block, not from the start of the file.
  t.setBlobOffsetTag(ifd1, 513, blob);
  t.setLongs(ifd1, 514, {static_cast<uint32_t>(thumb.size())});
  RavTestJpegBuilder j;
  // Two Exif segments are written, and the Make read below must be that of the first.
  j.soi().segment(0xE0, {'J', 'F', 'I', 'F', 0}).app1Exif(t.build()).app1Exif(SmallTiff(RavZByteOrder::Little, "Second"));
  j.sof0(640, 480).sos().eoi();
  std::vector<uint8_t> file = {0xAA, 0xBB, 0xCC};  // the structure starts at the storage's position
  const std::vector<uint8_t> jpeg = j.bytes();
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  // ReadBytes starts at the beginning of the storage, so this test sets up its own and moves it to
  // the JPEG at offset 3.
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  storage.Seek(3, RAVZ_SEEK_SET);
  RavZTiffExif x;
  x.SetThumbnailFlag(true);
  ASSERT_EQ(x.Read(&storage), 0);
  EXPECT_FALSE(x.IsTiffFile());
  EXPECT_EQ(x.GetJpegStart(), 3);
  // The three leading bytes, 2 for the start marker and 9 for the JFIF segment (marker 2, length
  // 2, text 5) give 14.
  EXPECT_EQ(x.GetExifSegmentPosition(), 3 + 2 + 9);
  // From there 4 bytes of marker and length and the 6 of the Exif signature lead to the TIFF
  // header at 24, the base for the offsets in the block.
  EXPECT_EQ(x.GetTiffBaseOffset(), 3 + 2 + 9 + 4 + 6);
  EXPECT_EQ(x.GetFileTypeCode(), RAVZ_FILETYPE_JPEG);
  EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "First");
  EXPECT_EQ(x.GetJpegFrameWidth(), 640u);
  EXPECT_EQ(x.GetJpegFrameHeight(), 480u);
  ASSERT_TRUE(x.IsJpegThumbnail());
  const RavZBufferINT8U& got = x.GetThumbnailBytes();
  EXPECT_EQ(std::vector<uint8_t>(got.GetAt(0), got.GetAt(0) + got.GetValidCount()), thumb);
  // The Exif block gives no bit depth, and the full scale comes out as 2^8 - 1.
  EXPECT_EQ(x.GetColorMatch()->GetFullScale(), 255.0);
}

TEST(RavZTiffExif, JpegWithoutExifKeepsLists) {
  RavTestJpegBuilder j;
  j.soi().sof0(320, 200).sos().eoi();
  RavZTiffExif x;
  RavZTiffExifIFD ifd;
  RavZTiffExifTag tag;
  tag.SetSHORTValue(256, 1);
  ifd.SetTag(tag);
  // The object holds an IFD before the read. A JPEG without an Exif segment has nothing to put in
  // its place, so the IFD must still be there afterwards.
  x.InsertIFD(ifd, -1);
  ASSERT_EQ(ReadBytes(x, j.bytes()), 0);
  EXPECT_EQ(x.GetIFDCount(), 1);
  EXPECT_EQ(x.GetFileTypeCode(), RAVZ_FILETYPE_JPEG);
  EXPECT_EQ(x.GetJpegFrameWidth(), 320u);
  EXPECT_EQ(x.GetJpegFrameHeight(), 200u);
  RavZTiffExif fresh;
  ASSERT_EQ(ReadBytes(fresh, j.bytes()), 0);
  EXPECT_EQ(fresh.GetIFDCount(), 0);
}

TEST(RavZTiffExif, JpegSideSegments) {
  const std::vector<uint8_t> a(100, 0xA1);
  const std::vector<uint8_t> b(50, 0xB2);
  const std::vector<uint8_t> iptc = RavTestJpegBuilder::iptcDataset(2, 120, {'c', 'a', 'p'});
  struct Case {
    const char* what;
    // Numbers written into the two ICC segments; the segment with a always comes first in the
    // file.
    uint8_t firstSeq, secondSeq;
    bool aFirst;
  };
  // The parts are joined by number and not by place: with 2 and 1 the profile starts with b. When
  // both carry the number 1 neither is thrown away, and they keep the order of the file.
  const Case cases[] = {{"in order", 1, 2, true}, {"out of order", 2, 1, false}, {"repeated numbers", 1, 1, true}};
  for (const Case& c : cases) {
    RavTestJpegBuilder j;
    j.soi().app2Icc(c.firstSeq, 2, a).app1Xmp("<x:xmpmeta/>").app2Icc(c.secondSeq, 2, b);
    j.app13Photoshop(RavTestJpegBuilder::psResource(1028, "", iptc)).sof0(8, 8).sos().eoi();
    RavZTiffExif x;
    ASSERT_EQ(ReadBytes(x, j.bytes()), 0) << c.what;
    const RavZBufferINT8U* icc = x.GetICCProfile();
    ASSERT_NE(icc, nullptr);
    // 100 + 50 bytes: both parts are there, whichever comes first.
    ASSERT_EQ(icc->GetValidCount(), 150);
    EXPECT_EQ(*icc->GetAt(0), c.aFirst ? 0xA1 : 0xB2) << c.what;
    const RavZBufferINT8U& xmp = x.GetStoredXMPPacket();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmp.GetAt(0)), static_cast<size_t>(xmp.GetValidCount())),
              "<x:xmpmeta/>");
    RavZIptcRecord* record = x.GetIptcRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetCount(), 1);
    EXPECT_EQ(record->GetElem(0)->m_dataset, 120);
    // GetIptcRecord hands over a record that the caller has to delete.
    delete record;
  }
}

TEST(RavZTiffExif, HostileJpegSegments) {
  struct Case {
    const char* what;
    std::vector<uint8_t> middle;
    int16_t status;
  };
  // Writes a segment whose length field is given apart from its bytes, so that the two can
  // disagree.
  auto seg = [](uint8_t marker, uint16_t length, std::vector<uint8_t> bytes) {
    RavTestJpegBuilder j;
    j.segmentWithLength(marker, length, bytes);
    return j.bytes();
  };
  // The length field counts its own 2 bytes, so 0 and 1 are impossible and fail. Side segments too
  // short for their signature are passed over with status 0: the APP13 case has length 7, the
  // field and five letters. A length of 60000 in a file of a few dozen bytes gives the storage's
  // end-of-data status and not -1.
  const Case cases[] = {
      {"L = 0", seg(0xE4, 0, {}), -1},
      {"L = 1", seg(0xE4, 1, {}), -1},
      {"5-byte APP13", seg(0xED, 7, {'P', 'h', 'o', 't', 'o'}), 0},
      {"APP1 of 4 bytes", seg(0xE1, 6, {'E', 'x', 'i', 'f'}), 0},
      {"APP2 of 8 bytes", seg(0xE2, 10, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F'}), 0},
      {"fill bytes", {0xFF, 0xFF, 0xFF}, 0},
      {"marker 00", {0xFF, 0x00}, -1},
      {"no FF", {0x12, 0x34}, -1},
      {"short frame header", seg(0xC0, 8, {8, 0, 1, 0, 1, 1}), -1},
      {"segment past the end", seg(0xE5, 60000, {1, 2, 3}), RAVZ_STG_END_OF_DATA},
  };
  for (const Case& c : cases) {
    // Every case stands between a start marker and a sound frame header, so the status depends on
    // the bytes in the middle.
    std::vector<uint8_t> file = {0xFF, 0xD8};
    file.insert(file.end(), c.middle.begin(), c.middle.end());
    RavTestJpegBuilder tail;
    tail.sof0(16, 16).sos().eoi();
    // "fill bytes" leaves FF FF FF before the frame header's FF.
    file.insert(file.end(), tail.bytes().begin(), tail.bytes().end());
    RavZTiffExif x;
    EXPECT_EQ(ReadBytes(x, file), c.status) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(x.GetICCProfile(), nullptr) << c.what;
    }
  }
  // More than 64 fill bytes fail.
  std::vector<uint8_t> fill = {0xFF, 0xD8};
  // The 70 fill bytes are followed by a proper end marker, so what fails here is the length of the
  // run.
  fill.insert(fill.end(), 70, 0xFF);
  fill.push_back(0xD9);
  RavZTiffExif x;
  EXPECT_EQ(ReadBytes(x, fill), -1);
}

// Writers type the side records of IFD 0 as they please (an image editor
// writes IPTC as UNDEFINED, older versions as LONG): each is read as the
// bytes the file holds, whatever its type and byte order.
TEST(RavZTiffExif, TiffSideRecordsOfEveryType) {
  // Each block padded to a multiple of 8 bytes, so that every type's size
  // divides it.
  auto padded = [](std::vector<uint8_t> bytes, uint8_t fill) {
    while (bytes.size() % 8 != 0) bytes.push_back(fill);
    // Sizes of 1, 2, 4 and 8 bytes occur among the types 1 to 13, and a block whose length is a
    // multiple of 8 divides evenly by each of them.
    return bytes;
  };
  const std::vector<uint8_t> dataset = padded(RavTestJpegBuilder::iptcDataset(2, 25, {'k', 'w', '1'}), 0);
  const std::vector<uint8_t> resources =
      padded(RavTestJpegBuilder::psResource(1028, "", RavTestJpegBuilder::iptcDataset(2, 25, {'k', 'w', '1'})), 0);
  std::vector<uint8_t> icc(40);
  // Neighbouring bytes differ, so a swap for the byte order of a 2, 4 or 8 byte type would show.
  // 40 is already a multiple of 8, so this block needs no padding.
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(3 * i + 1);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  const std::vector<uint8_t> xmp = padded(std::vector<uint8_t>(packet.begin(), packet.end()), ' ');
  enum Record { kIptc, kResources, kIcc, kXmp };
  const struct {
    Record record;
    uint16_t tag;
  } records[] = {{kIptc, 33723}, {kResources, 34377}, {kIcc, 34675}, {kXmp, 700}};
  for (const auto& r : records) {
    const std::vector<uint8_t>& block =
        r.record == kIptc ? dataset : r.record == kResources ? resources : r.record == kIcc ? icc : xmp;
    for (uint16_t type = 1; type <= 13; ++type) {
      for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
        const std::string what = "tag " + std::to_string(r.tag) + " type " + std::to_string(type) +
                                 (order == RavZByteOrder::Big ? " MM" : " II");
        RavTestTiffBuilder b(order);
        const auto ifd0 = b.addIfd();
        b.setAscii(ifd0, 271, "Maker");
        // The count shrinks as the type grows, so the byte length stays the same: the 40 bytes of
        // the profile are 40 BYTEs, 20 SHORTs, 10 LONGs or 5 DOUBLEs.
        b.setRaw(ifd0, r.tag, type, static_cast<uint32_t>(block.size() / RavTestTiffTypeSize(type)), block);
        RavZTiffExif x;
        ASSERT_EQ(ReadBytes(x, b.build()), 0) << what;
        EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Maker") << what;
        EXPECT_TRUE(x.GetDroppedSideRecords().empty()) << what;
        if (r.record == kIptc || r.record == kResources) {
          // The flag belongs to the IPTC tag written as LONG, type 4. Image resources of the same
          // type leave it false, although an IPTC record comes out of them too.
          EXPECT_EQ(x.IsIptcStoredAsLong(), r.record == kIptc && type == 4) << what;
          RavZIptcRecord* record = x.GetIptcRecord();
          ASSERT_NE(record, nullptr) << what;
          ASSERT_EQ(record->GetCount(), 1) << what;
          EXPECT_STREQ(reinterpret_cast<const char*>(record->GetElem(0)->GetData()), "kw1") << what;
          delete record;
        } else if (r.record == kIcc) {
          ASSERT_NE(x.GetICCProfile(), nullptr) << what;
          const RavZBufferINT8U& got = *x.GetICCProfile();
          // The whole block is compared, in the order it was written, for both byte orders.
          EXPECT_EQ(std::vector<uint8_t>(got.GetAt(0), got.GetAt(0) + got.GetValidCount()), icc) << what;
        } else {
          RavZBufferINT8U got;
          ASSERT_EQ(x.GetXMPPacket(got), 0) << what;
          // The expected packet includes its padding blanks: the reader does not trim them.
          EXPECT_EQ(std::vector<uint8_t>(got.GetAt(0), got.GetAt(0) + got.GetValidCount()), xmp) << what;
        }
      }
    }
  }
}

// Seeds of the fuzz targets tiffexif_read, tiffexif_write and
// tiffexif_query: a small image whose IFD 0 holds all four side records
// (IPTC, image resources, XMP, ICC profile) of one type each, read with
// none dropped.  With RAV_WRITE_TIFF_SIDE_SEEDS=corpus-folder they are
// written to the three targets' folders.
TEST(RavZTiffExif, SideRecordFuzzSeedsRead) {
  // Padding to 4 is enough here, as the seeds use only the types 7, 1 and 4, of 1, 1 and 4 bytes.
  auto padded = [](std::vector<uint8_t> bytes, uint8_t fill) {
    while (bytes.size() % 4 != 0) bytes.push_back(fill);
    return bytes;
  };
  const std::vector<uint8_t> dataset = padded(RavTestJpegBuilder::iptcDataset(2, 25, {'k', 'w'}), 0);
  const std::vector<uint8_t> resources =
      padded(RavTestJpegBuilder::psResource(1028, "", RavTestJpegBuilder::iptcDataset(2, 120, {'c', 'a', 'p'})), 0);
  const std::vector<uint8_t> icc(24, 0x31);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  const std::vector<uint8_t> xmp = padded(std::vector<uint8_t>(packet.begin(), packet.end()), ' ');
  const struct {
    const char* name;
    uint16_t type;
    RavZByteOrder order;
  } seeds[] = {{"side_records_undefined_ii", 7, RavZByteOrder::Little},
               {"side_records_byte_mm", 1, RavZByteOrder::Big},
               {"side_records_long_mm", 4, RavZByteOrder::Big}};
  // Without the variable root is null and the test only checks that the seeds read; nothing is
  // written.
  const char* root = std::getenv("RAV_WRITE_TIFF_SIDE_SEEDS");
  for (const auto& seed : seeds) {
    RavTestTiffBuilder b(seed.order);
    const auto ifd0 = b.addIfd();
    b.setLongs(ifd0, 256, {4});
    b.setLongs(ifd0, 257, {2});
    b.setShorts(ifd0, 258, {8});
    b.setShorts(ifd0, 262, {1});
    b.setAscii(ifd0, 271, "Maker");
    b.setStrips(ifd0, {std::vector<uint8_t>(8, 0x80)});
    const uint32_t size = RavTestTiffTypeSize(seed.type);
    for (const auto& [tag, block] : {std::pair{uint16_t{33723}, dataset}, std::pair{uint16_t{34377}, resources},
                                     std::pair{uint16_t{700}, xmp}, std::pair{uint16_t{34675}, icc}})
      b.setRaw(ifd0, tag, seed.type, static_cast<uint32_t>(block.size()) / size, block);
    const std::vector<uint8_t> file = b.build();
    RavZTiffExif x;
    ASSERT_EQ(ReadBytes(x, file), 0) << seed.name;
    EXPECT_TRUE(x.GetDroppedSideRecords().empty()) << seed.name;
    RavZIptcRecord* record = x.GetIptcRecord();
    EXPECT_NE(record, nullptr) << seed.name;
    delete record;
    EXPECT_NE(x.GetICCProfile(), nullptr) << seed.name;
    RavZBufferINT8U got;
    EXPECT_EQ(x.GetXMPPacket(got), 0) << seed.name;
    // The checks above have run by now, so a seed is written only after its read has returned 0.
    if (!root) continue;
    for (const char* target : {"tiffexif_read", "tiffexif_write", "tiffexif_query"}) {
      const std::filesystem::path folder = std::filesystem::path(root) / target;
      // Makes missing folders and accepts those that exist, so the seeds can be written again over
      // earlier ones.
      std::filesystem::create_directories(folder);
      std::ofstream(folder / seed.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
  }
}

// A side record that cannot be read is left out and listed; the file is
// read all the same.
TEST(RavZTiffExif, UnreadableSideRecordIsDroppedNotTheFile) {
  const std::vector<uint8_t> garbage = {0x42, 0x17, 0x00, 0x09, 0xFF, 0xFF, 0x01, 0x02};
  const std::vector<uint8_t> dataset = RavTestJpegBuilder::iptcDataset(2, 25, {'o', 'k'});
  const struct {
    const char* what;
    uint16_t tag;
    std::vector<uint8_t> bytes;
    // When set, a sound IPTC tag 33723 is added beside the case's own bytes, and the record is
    // expected from that tag.
    bool iptcFromResources;
  } cases[] = {
      {"IPTC without a dataset", 33723, garbage, false},
      {"image resources that do not parse", 34377, garbage, false},
      // The IPTC tag wins over the resources' record; resources beside it
      // are not read.
      {"resources beside a sound IPTC tag", 34377, garbage, true},
  };
  for (const auto& c : cases) {
    RavTestTiffBuilder b(RavZByteOrder::Big);
    const auto ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "Maker");
    b.setBytes(ifd0, c.tag, c.bytes, RavTestTiffType::Undefined);
    if (c.iptcFromResources) b.setBytes(ifd0, 33723, dataset, RavTestTiffType::Undefined);
    RavZTiffExif x;
    ASSERT_EQ(ReadBytes(x, b.build()), 0) << c.what;
    EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Maker") << c.what;
    RavZIptcRecord* record = x.GetIptcRecord();
    // With a sound IPTC tag present the unreadable resources are never tried, so they do not
    // appear in the dropped list either. In the other cases the list names exactly the tag that
    // failed, and no record is handed out.
    if (c.iptcFromResources) {
      EXPECT_TRUE(x.GetDroppedSideRecords().empty()) << c.what;
      ASSERT_NE(record, nullptr) << c.what;
      EXPECT_EQ(record->GetCount(), 1) << c.what;
    } else {
      EXPECT_EQ(x.GetDroppedSideRecords(), std::vector<uint16_t>{c.tag}) << c.what;
      EXPECT_EQ(record, nullptr) << c.what;
    }
    // In the dropped cases the pointer is null, for which delete does nothing.
    delete record;
  }
}

TEST(RavZTiffExif, SetByteOrderSwapsUnicodeComment) {
  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  const auto exif = b.addSubIfd(ifd0, 34665);
  // The 8-byte character code is followed by two characters of two bytes each, high byte first,
  // and a single odd byte 7 that belongs to no pair.
  std::vector<uint8_t> comment = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0, 'H', 0, 'i', 7};
  b.setBytes(exif, 37510, comment, RavTestTiffType::Undefined);
  RavZTiffExif x;
  ASSERT_EQ(ReadBytes(x, b.build()), 0);
  // The file is already in this order, so nothing may move: the letter H stays at index 9, the low
  // half of the first pair.
  EXPECT_EQ(x.SetByteOrder(true), 0);
  RavZTiffExifTag tag;
  x.GetExifTag(&tag, 0, 37510, nullptr);
  EXPECT_EQ(tag.GetValueBytes().data()[9], 'H');
  // Only the two pairs behind the 8-byte code are swapped, so H moves from index 9 to 8. The code
  // and the odd last byte at index 12 stay where they are.
  EXPECT_EQ(x.SetByteOrder(false), 0);
  EXPECT_FALSE(x.IsBigEndian());
  x.GetExifTag(&tag, 0, 37510, nullptr);
  const uint8_t* p = tag.GetValueBytes().data();
  EXPECT_EQ(std::vector<uint8_t>(p, p + 13),
            (std::vector<uint8_t>{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'H', 0, 'i', 0, 7}));
  // An ASCII comment is left alone.
  RavTestTiffBuilder c(RavZByteOrder::Big);
  const auto c0 = c.addIfd();
  const auto cexif = c.addSubIfd(c0, 34665);
  std::vector<uint8_t> ascii = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'a', 'b'};
  c.setBytes(cexif, 37510, ascii, RavTestTiffType::Undefined);
  RavZTiffExif y;
  ASSERT_EQ(ReadBytes(y, c.build()), 0);
  y.SetByteOrder(false);
  y.GetExifTag(&tag, 0, 37510, nullptr);
  // The text starts at index 8; had its bytes been swapped in pairs, b would stand there.
  EXPECT_EQ(tag.GetValueBytes().data()[8], 'a');
}

TEST(RavZTiffExif, ReadTiffStructureForcedOrder) {
  std::vector<uint8_t> file = SmallTiff(RavZByteOrder::Big, "Forced");
  // With the order mark overwritten the file no longer tells its byte order, so the reader has to
  // rely on the forced one.
  file[0] = 'X';
  file[1] = 'Y';
  // With 1 the bytes read as big-endian, which they are; with 2 they are refused. The version 42
  // is stored as 00 2A, and taken low byte first that would be 0x2A00.
  for (int32_t forced : {1, 2}) {
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    RavZTiffExif x;
    const int16_t st = x.ReadTiffStructure(&storage, forced, true);
    EXPECT_EQ(st, forced == 1 ? 0 : -1);
    if (forced == 1) {
      EXPECT_TRUE(x.IsBigEndian());
      EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Forced");
      EXPECT_EQ(x.GetExifIFDCount(), 1);
    }
  }
}

TEST(RavZTiffExif, ReadFileFromDisk) {
  RavTestTempDir dir;
  const std::string path = dir.path() + "/small.tif";
  RavTestTiffBuilder b(RavZByteOrder::Little);
  b.setAscii(b.addIfd(), 272, "Model K");
  ASSERT_TRUE(b.writeFile(path));
  RavZTiffExif x;
  ASSERT_EQ(x.ReadFile(path.c_str()), 0);
  EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 272), "Model K");
  RavZTiffExif missing;
  // Only a status other than 0 is asked for, as the exact code for a missing file is not fixed
  // here.
  EXPECT_NE(missing.ReadFile((dir.path() + "/none.tif").c_str()), 0);
}

TEST(RavZTiffExif, ListAccessors) {
  RavZTiffExif x;
  RavZTiffExifIFD ifd;
  EXPECT_EQ(x.InsertIFD(ifd, -1), 0);
  EXPECT_EQ(x.GetIFDCount(), 1);
  // An index equal to the count appends. The next call asks for 3 while the list holds 2, which is
  // refused and leaves the list as it was.
  EXPECT_EQ(x.InsertIFD(ifd, 1), 0);
  EXPECT_EQ(x.InsertIFD(ifd, 3), -1);
  EXPECT_EQ(x.GetIFDCount(), 2);
  // The odd start value shows whether the output is written: it keeps 77 for an index outside the
  // list and becomes 0 for a valid one.
  int32_t base = 77;
  EXPECT_EQ(x.GetIFDPointer(&base, 2), nullptr);
  EXPECT_EQ(base, 77);
  EXPECT_NE(x.GetIFDPointer(&base, 1), nullptr);
  EXPECT_EQ(base, 0);

  RavZTiffExifTag tag;
  tag.SetSHORTValue(271, 1);
  EXPECT_EQ(x.SetTag(tag, 0), 0);
  tag.SetSHORTValue(271, 2);
  // AddTag puts a second entry with the same number into the IFD, where SetTag would replace the
  // first.
  x.GetIFDPointer(nullptr, 0)->AddTag(tag, -2, -1);
  // Removes one entry per call, the first found: the value 2 that remains is the one added last.
  EXPECT_EQ(x.DeleteTag(0, 271), 0);
  int32_t v = 0;
  x.GetIFDPointer(nullptr, 0)->GetTagLong(v, 271);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(x.DeleteTag(0, 271), 0);
  // The three answers differ: 0 for a deleted tag, 1 for a tag that is not there, and -1 for an
  // IFD that is not there.
  EXPECT_EQ(x.DeleteTag(0, 271), 1);
  EXPECT_EQ(x.DeleteTag(5, 271), -1);
  EXPECT_EQ(x.GetTagCount(9), -1);

  x.InsertExifIFD(ifd, -1);
  tag.SetSHORTValue(40961, 1);
  x.AddExifTag(tag, 0);
  tag.SetSHORTValue(40961, 65535);
  // AddExifTag reports success but keeps the value already present, so 1 stays. SetExifTag below
  // is the call that replaces it.
  EXPECT_EQ(x.AddExifTag(tag, 0), 0);
  x.GetExifIFDPointer(nullptr, 0)->GetTagLong(v, 40961);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(x.SetExifTag(tag, 0), 0);
  x.GetExifIFDPointer(nullptr, 0)->GetTagLong(v, 40961);
  EXPECT_EQ(v, 65535);

  for (int tags : {0, 3, 0}) {
    RavZTiffExifIFD sub;
    for (int i = 0; i < tags; ++i) {
      tag.SetSHORTValue(static_cast<uint16_t>(256 + i), 1);
      sub.SetTag(tag);
    }
    x.InsertSubIFD(sub, -1);
  }
  // Returns how many were removed. The IFD with three tags, second of the three before, moves up
  // to index 0.
  EXPECT_EQ(x.RemoveEmptySubIFDs(), 2);
  EXPECT_EQ(x.GetSubIFDTagCount(0), 3);

  EXPECT_EQ(x.ClearAllIFDs(), 0);
  int64_t end = 123;
  // Without an IFD there is no end to give: the status is -2 and the output is not written.
  EXPECT_EQ(x.GetDataEndOffset(end), -2);
  EXPECT_EQ(end, 123);
  EXPECT_STREQ(RavZTiffExif::ClassTypeName(121), "Sony ARW");
  for (int32_t code : {5, 140, 150, 160, 170, 101}) EXPECT_STREQ(RavZTiffExif::ClassTypeName(code), "UNKNOWN");
}

TEST(RavZTiffExif, CopiesAreDeep) {
  const std::vector<uint8_t> dataset = RavTestJpegBuilder::iptcDataset(2, 5, {'t'});
  RavTestTiffBuilder b;
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "Orig");
  b.setBytes(ifd0, 33723, dataset);
  RavZTiffExif x;
  ASSERT_EQ(ReadBytes(x, b.build()), 0);
  // A second or fourth value that is not positive takes the one before it: 24 and 0 give 24 at
  // index 1, 2.8 and -1 give 2.8 at index 3.
  x.SetLensSpecification(24, 0, 2.8, -1);
  EXPECT_EQ(x.GetLensSpecification()[1], 24);
  EXPECT_EQ(x.GetLensSpecification()[3], 2.8);

  RavZTiffExif* dup = x.Dup();
  ASSERT_NE(dup, nullptr);
  // Dup carries the file type over but not the lens specification, which is back at 0 in the new
  // object.
  EXPECT_EQ(dup->GetFileTypeCode(), RAVZ_FILETYPE_TIFF);
  EXPECT_EQ(dup->GetLensSpecification()[0], 0.0);
  RavZTiffExifTag tag;
  tag.SetASCII(271, "Changed");
  // Changing the duplicate must not reach the original; shared tag data would show in the next
  // check.
  dup->SetTag(tag, 0);
  EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Orig");
  delete dup;

  RavZTiffExif copy;
  // Copy brings over the IFDs but leaves the target's own lens specification and file type, so the
  // values set here and the code -1 stay.
  copy.SetLensSpecification(1, 2, 3, 4);
  ASSERT_EQ(copy.Copy(x), 0);
  EXPECT_EQ(copy.GetFileTypeCode(), -1);
  EXPECT_EQ(copy.GetLensSpecification()[0], 1.0);
  EXPECT_EQ(ExifAsciiOf(copy.GetIFDPointer(nullptr, 0), 271), "Orig");

  // Each call hands out a record of its own. Writing into the first leaves the second as it was,
  // and both have to be deleted.
  RavZIptcRecord* first = x.GetIptcRecord();
  RavZIptcRecord* second = x.GetIptcRecord();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  first->GetElem(0)->GetData()[0] = 'z';
  EXPECT_EQ(second->GetElem(0)->GetData()[0], 't');
  delete first;
  delete second;
}

TEST(RavZTiffExif, DumpTextToStorage) {
  RavZStorageMemoryWrite storage;
  RavZTiffExif x;
  // The text goes to the function given, with the storage as its target. The second call has no
  // function: its text is dropped with status 0, so the size stays at the 9 characters of the
  // first.
  EXPECT_EQ(x.EmitDumpText("line one\n", &RavZTiffExif::WriteDumpTextToStorage, &storage), 0);
  EXPECT_EQ(x.EmitDumpText("ignored", nullptr, nullptr), 0);
  EXPECT_EQ(storage.GetSize(), 9);
}

TEST(RavZTiffExif, DamagedAuxiliaryIFDsAreDropped) {
  // IFD0 -> IFD1 -> IFD2, each main IFD with an Exif IFD; IFD0's Exif IFD
  // has an Interop IFD, and IFD0 a GPS IFD and a SubIFD.  One of them is
  // damaged at a time: the read succeeds without it and counts the drop.
  // A value past the end costs only its own entry, not the IFD.
  enum Damage { kNone, kInteropPointer, kInteropValue, kIfd1Pointer, kIfd1Value, kGpsPointer, kSubPointer,
                kIfd1ExifPointer };
  struct Case {
    const char* what;
    Damage damage;
    // -1 when no IFD is lost, otherwise the list whose drop count must be 1.
    int dropped;     // list kind that loses an IFD
    int counts[5];   // main, Exif, Interop, Sub, GPS after the read
    int entries;     // entries dropped from the IFDs kept
  };
  // A bad next link in IFD0 costs more than the one IFD counted: IFD2 is reached only through
  // IFD1, so the main list falls from 3 to 1 and the Exif list with it, while the drop count is 1.
  // The bad Exif pointer of IFD1 takes away only that Exif IFD and leaves 2.
  const Case cases[] = {
      {"undamaged", kNone, -1, {3, 3, 1, 1, 1}, 0},
      {"Interop pointer past the end", kInteropPointer, RAVZ_IFDLIST_INTEROP, {3, 3, 0, 1, 1}, 0},
      {"Interop value past the end", kInteropValue, -1, {3, 3, 1, 1, 1}, 1},
      {"IFD1 past the end", kIfd1Pointer, RAVZ_IFDLIST_MAIN, {1, 1, 1, 1, 1}, 0},
      {"IFD1 value past the end", kIfd1Value, -1, {3, 3, 1, 1, 1}, 1},
      {"GPS pointer past the end", kGpsPointer, RAVZ_IFDLIST_GPS, {3, 3, 1, 1, 0}, 0},
      {"SubIFD pointer past the end", kSubPointer, RAVZ_IFDLIST_SUB, {3, 3, 1, 0, 1}, 0},
      {"Exif pointer of IFD1 past the end", kIfd1ExifPointer, RAVZ_IFDLIST_EXIF, {3, 2, 1, 1, 1}, 0},
  };
  // Far behind the end of these small files, yet below 2^31, so it stays positive as a signed
  // 32-bit offset as well.
  constexpr uint32_t kFar = 0x7FFFFFF0u;
  for (const Case& c : cases) {
    for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
      RavTestTiffBuilder b(order);
      const auto ifd0 = b.addIfd();
      b.setAscii(ifd0, 271, "Korvel");
      const auto exif = b.addSubIfd(ifd0, 34665);
      b.setBytes(exif, 36864, {'0', '2', '3', '0'}, RavTestTiffType::Undefined);
      const auto interop = b.addSubIfd(exif, 40965);
      b.setAscii(interop, 1, "R98");
      // Longer than the 4 bytes of a value field, so the entry holds an offset to the text, and
      // that offset can be damaged.
      b.setAscii(interop, 2, "a value out of line");
      const auto gps = b.addSubIfd(ifd0, 34853);
      b.setBytes(gps, 0, {2, 3, 0, 0});
      const auto sub = b.addSubIfd(ifd0, 330);
      b.setShorts(sub, 256, {4});
      const auto ifd1 = b.addIfd();
      b.setAscii(ifd1, 305, "thumbnail writer");
      b.setBytes(b.addSubIfd(ifd1, 34665), 36864, {'0', '2', '2', '0'}, RavTestTiffType::Undefined);
      const auto ifd2 = b.addIfd();
      b.setShorts(ifd2, 256, {2});
      b.setBytes(b.addSubIfd(ifd2, 34665), 36864, {'0', '2', '1', '0'}, RavTestTiffType::Undefined);
      b.build();
      switch (c.damage) {
        case kNone: break;
        case kInteropPointer: b.patchU32(b.valueOffset(exif, 40965), kFar); break;
        // The value field is 8 bytes into an entry, behind the tag (2), the type (2) and the count
        // (4). For the text written out of line it holds the offset. A single pointer is its own
        // value, so the pointer cases patch at valueOffset.
        case kInteropValue: b.patchU32(b.entryOffset(interop, 2) + 8, kFar); break;
        case kIfd1Pointer: b.patchU32(b.nextLinkOffset(ifd0), kFar); break;
        case kIfd1Value: b.patchU32(b.entryOffset(ifd1, 305) + 8, kFar); break;
        case kGpsPointer: b.patchU32(b.valueOffset(ifd0, 34853), kFar); break;
        case kSubPointer: b.patchU32(b.valueOffset(ifd0, 330), kFar); break;
        case kIfd1ExifPointer: b.patchU32(b.valueOffset(ifd1, 34665), kFar); break;
      }
      RavZTiffExif x;
      ASSERT_EQ(ReadBytes(x, b.build()), 0) << c.what;
      // The total over the lists is checked beside the single list below, so a second drop in
      // another list would be noticed.
      EXPECT_EQ(x.GetDroppedIFDCount(), c.dropped < 0 ? 0 : 1) << c.what;
      EXPECT_EQ(x.GetDroppedEntryCount(), c.entries) << c.what;
      if (c.dropped >= 0) {
        EXPECT_EQ(x.GetDroppedIFDCount(c.dropped), 1) << c.what;
      }
      const int32_t counts[5] = {x.GetIFDCount(), x.GetExifIFDCount(), x.GetInteropIFDCount(), x.GetSubIFDCount(),
                                 x.GetGPSIFDCount()};
      for (int kind = 0; kind < 5; ++kind) EXPECT_EQ(counts[kind], c.counts[kind]) << c.what << ", list " << kind;
      // IFD0 and its Exif IFD are whole; the read went on to its end.
      EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Korvel") << c.what;
      EXPECT_NE(x.GetExifIFDPointer(nullptr, 0)->FindTagPointer(36864), nullptr) << c.what;
      EXPECT_EQ(x.GetFileTypeCode(), RAVZ_FILETYPE_TIFF) << c.what;
    }
  }

  // IFD0 itself past the end: the file cannot be read.  Its Exif IFD past
  // the end, or cut inside its entries, is dropped and counted like any other
  // damaged IFD: IFD0 stays whole and the read goes on.  A value of theirs
  // past the end drops only that entry.
  for (int variant = 0; variant < 5; ++variant) {
    RavTestTiffBuilder b;
    const auto ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "Korvel, damaged");
    b.setAscii(ifd0, 305, "a writer name");
    const auto exif = b.addSubIfd(ifd0, 34665);
    b.setAscii(exif, 42033, "a serial number");
    b.setAscii(exif, 42036, "a lens model");
    b.addIfd();
    b.build();
    // Offset 4 of the header holds the position of IFD0. Without IFD0 there is nothing to keep, so
    // this variant alone fails, and the drop count stays 0.
    if (variant == 0) b.patchU32(4, kFar);
    if (variant == 1) b.patchU32(b.valueOffset(ifd0, 34665), kFar);
    if (variant == 2) b.patchU32(b.entryOffset(ifd0, 271) + 8, kFar);
    if (variant == 3) b.patchU32(b.entryOffset(exif, 42033) + 8, kFar);
    if (variant == 4) {
      // The Exif IFD last in the file, cut in its second entry.
      const RavTestTiffBuilder::BlobId moved = b.addBlob({2, 0, 0x22, 0x88, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                                          0x27, 0x88, 3, 0, 1, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0});
      // Points the Exif tag at the blob in place of the Exif IFD built before; the layout is then
      // made anew so that the blob's offset is known for the cut.
      b.setBlobOffsetTag(ifd0, 34665, moved);
      b.build();
      // Keeps the entry count, the first entry of 12 bytes and 5 bytes of the second.
      b.cutAt(b.blobOffset(moved) + 2 + 12 + 5);
    }
    RavZTiffExif x;
    const int16_t st = ReadBytes(x, b.build());
    if (variant == 0) {
      EXPECT_LT(st, 0) << variant;
      EXPECT_EQ(x.GetDroppedIFDCount(), 0) << variant;
      continue;
    }
    if (variant == 1 || variant == 4) {
      ASSERT_EQ(st, 0) << variant;
      EXPECT_EQ(x.GetDroppedIFDCount(), 1) << variant;
      EXPECT_EQ(x.GetDroppedIFDCount(RAVZ_IFDLIST_EXIF), 1) << variant;
      EXPECT_EQ(x.GetExifIFDCount(), 0) << variant;
      EXPECT_EQ(ExifAsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Korvel, damaged") << variant;
      // The Exif pointer remains as an entry of IFD0 even though the IFD behind it is dropped:
      // 271, 305 and 34665 make three.
      EXPECT_EQ(x.GetIFDPointer(nullptr, 0)->GetTagCount(), 3) << variant;
      EXPECT_EQ(x.GetFileTypeCode(), RAVZ_FILETYPE_TIFF) << variant;
      EXPECT_EQ(x.GetIFDCount(), 2) << variant;
      continue;
    }
    // Variants 2 and 3 damage one text offset each. No IFD is lost, one entry is, and its
    // neighbour in the same IFD can still be read.
    EXPECT_EQ(x.GetDroppedIFDCount(), 0) << variant;
    ASSERT_EQ(st, 0) << variant;
    EXPECT_EQ(x.GetDroppedEntryCount(), 1) << variant;
    const RavZTiffExifIFD* main = x.GetIFDPointer(nullptr, 0);
    const RavZTiffExifIFD* exifIfd = x.GetExifIFDPointer(nullptr, 0);
    EXPECT_EQ(ExifAsciiOf(main, 271), variant == 2 ? "<none>" : "Korvel, damaged") << variant;
    EXPECT_EQ(ExifAsciiOf(main, 305), "a writer name") << variant;
    EXPECT_EQ(ExifAsciiOf(exifIfd, 42033), variant == 3 ? "<none>" : "a serial number") << variant;
    EXPECT_EQ(ExifAsciiOf(exifIfd, 42036), "a lens model") << variant;
    EXPECT_EQ(x.GetIFDCount(), 2) << variant;
  }
}
