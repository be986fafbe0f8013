/*
 * Checks the diagnostic text that the TIFF/Exif reader gives out: the tag listing, the list of
 * file regions and the byte map of a TIFF or JPEG file. The builders make a file in memory,
 * DumpReadFile reads it and keeps the object with its storage, and the dumps hand their text to
 * Collect, which gathers it for exact comparison. Reading has to come first, since the dumps
 * describe what the object took in. Most expected offsets are asked of the builder or worked out
 * from sizes, while the golden listing holds fixed ones and changes with any shift in the layout
 * of the JPEG fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifRAV.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"

namespace {

using DumpBytes = std::vector<uint8_t>;

// Collects every text the dumps emit.
int16_t Collect(const char* text, void* context) {
  // The context must be a vector of strings, since the cast can't check it. push_back makes a
  // string of its own, so the dump may reuse its text buffer after the call.
  static_cast<std::vector<std::string>*>(context)->push_back(text);
  return 0;
}

// Glues the pieces together without separators, because the texts bring their own line ends.
std::string Join(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t;
  return all;
}

// Compares whole texts, so a search string needs its closing line break as well; a mere part of a
// line does not match.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts) {
    if (t == text) return true;
  }
  return false;
}

const char kXmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><lens>50mm</lens></x:xmpmeta>";

// A JPEG file: SOI, APP1 with a big-endian TIFF (IFD0 with XMP in tag 700,
// an Exif IFD with an Interoperability IFD, IFD1 with a JPEG thumbnail),
// a frame header, a scan and EOI.
DumpBytes JpegWithXmp(DumpBytes* tiffOut = nullptr) {
  RavTestTiffBuilder t(RavZByteOrder::Big);
  const auto ifd0 = t.addIfd();
  t.setAscii(ifd0, 271, "Maker");
  t.setAscii(ifd0, 272, "Model X");
  t.setShorts(ifd0, 274, {1});
  t.setRationals(ifd0, 282, {{72, 1}});
  // sizeof counts the closing zero of the literal, and the minus 1 leaves it out. The tag
  // therefore has 65 bytes, as the golden listing shows.
  t.setBytes(ifd0, 700, DumpBytes(kXmp, kXmp + sizeof(kXmp) - 1));
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setRationals(exif, 33434, {{1, 250}});
  t.setRationals(exif, 33437, {{56, 10}});
  t.setShorts(exif, 34855, {200});
  // The version is four digit characters without a closing zero, hence type UNDEFINED and not
  // ASCII.
  t.setBytes(exif, 36864, {'0', '2', '3', '0'}, RavTestTiffType::Undefined);
  const auto interop = t.addSubIfd(exif, 40965);
  t.setAscii(interop, 1, "R98");
  // The second IFD of the main chain is IFD1, where Exif keeps the thumbnail.
  const auto ifd1 = t.addIfd();
  t.setShorts(ifd1, 259, {6});
  // A start and an end marker are the shortest thing that can pass for a JPEG. Tag 514 below must
  // state the same 4 bytes.
  const auto thumb = t.addBlob({0xFF, 0xD8, 0xFF, 0xD9});
  t.setBlobOffsetTag(ifd1, 513, thumb);
  t.setLongs(ifd1, 514, {4});
  const DumpBytes tiff = t.build();
  // Tests need the TIFF's size to work out where the following JPEG segments begin: 12 + size,
  // after 2 bytes of SOI, 4 of marker and length, and 6 of Exif identifier.
  if (tiffOut) *tiffOut = tiff;
  RavTestJpegBuilder j;
  j.soi().app1Exif(tiff).sof0(16, 8).sos().eoi();
  return j.bytes();
}

// The whole listing of the JPEG fixture; the XMP packet of IFD0 printed
// between its two banner lines (the second holds an ideographic space).
const char kGoldenTags[] =
    R"(ObjectType = Base
Endean = Big
JPEGorTIFF = JPEG
MagicNumber = 002a
TIFF Header Offset = 0000000c
IFD Count = 2
0th IFD (Tag Count = 6)
(  271)[0x00000056] Make:ASCII[6] = "Maker"
(  272)[0x0000005c] Model:ASCII[8] = "Model X"
(  274)[0x0000002a] Orientation:SHORT[1] =  0x0001(    1)
(  282)[0x00000064] XResolution:RATIONAL[1] = 72/1(   72.0000)
(  700)[0x0000006c] XML MetaData:BYTE[65] =  3c 78 3a 78 6d 70 6d 65 74 61 20 78 6d 6c 6e 73 3a 78 3d 22 61 64 6f 62 65 3a 6e 73 3a 6d 65 74 61 2f 22 3e 3c 6c 65 6e 73 3e 35 30 6d 6d 3c 2f 6c 65 6e 73 3e 3c 2f 78 3a 78 6d 70 6d 65 74 61 3e
(34665)[0x0000004e] ExifIFDPointer:LONG[1] =  0x000000ae(       174)
1th IFD (Tag Count = 3)
(  259)[0x0000011c] Compression:SHORT[1] =  0x0006(    6)
(  513)[0x00000128] JPEGInterchangeFormat:LONG[1] =  0x0000013c(       316)
(  514)[0x00000134] JPEGInterchangeFormatLength:LONG[1] =  0x00000004(         4)

<<<XML MetaData>>> --  Start of XML MetaData  ------------------------
<x:xmpmeta xmlns:x="adobe:ns:meta/"><lens>50mm</lens></x:xmpmeta>
<<<XML MetaData>>> --)"
    "\xE3\x80\x80"
    R"(End of XML MetaData  --------------------------

ExifIFD Count = 1
0th Exif IFD (Tag Count = 5)
(33434)[0x000000f0] ExposureTime:RATIONAL[1] = 1/250(    0.0040)
(33437)[0x000000f8] FNumber:RATIONAL[1] = 56/10(    5.6000)
(34855)[0x000000d0] ISOSpeedRatings:SHORT[1] =  0x00c8(  200)
(36864)[0x000000dc] ExifVersion:UNDEFINED[4] =  0x30'0' 0x32'2' 0x33'3' 0x30'0'
(40965)[0x000000e8] InterOperabilityIFDPointer:LONG[1] =  0x00000100(       256)
InteroperabilityIFD Count = 1
0th Interoperability IFD (Tag Count = 1)
(    1)[0x0000010a] InteroperabilityIndex:ASCII[4] = "R98"
SubIFD Count = 0
IFD1 Image is JPEG (4 Bytes[Encoded Bytes])
IPTC info is not exist
)";

// Binary mode keeps line ends as they were written, so the text can be compared byte for byte. A
// file that can't be opened gives an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Builds a file in memory, reads it and keeps both.
struct DumpReadFile {
  // The members are initialised in the order of their declaration, so data must stay ahead of
  // storage, which is built from its pointer and size.
  explicit DumpReadFile(DumpBytes bytes, bool thumbnails = false) : data(std::move(bytes)), storage(data.data(), static_cast<LONG>(data.size())) {
    // The flag has to be set before Read, as it decides whether the thumbnail is loaded.
    x.SetThumbnailFlag(thumbnails);
    // The result is kept instead of checked here, because a fatal gtest assertion can't be used in
    // a constructor and some tests look only at the dump.
    status = x.Read(&storage);
  }
  std::vector<std::string> Structure(bool withStorage = true) {
    std::vector<std::string> lines;
    // Without a storage the dump has only the parsed object to go by and can't look at the file's
    // bytes.
    EXPECT_EQ(x.DumpJpegStructure(Collect, &lines, withStorage ? &storage : nullptr), 0);
    return lines;
  }
  DumpBytes data;
  RavZStorageMemBrowse storage;
  RavZTiffExif x;
  int16_t status = -1;
};

// Formats an offset as the dumps print it, padded to eight digits. A value above 32 bits grows to
// at most 16 digits, which the buffer holds.
std::string Hex8(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

TEST(RavZTiffExifDump, TagListingMatchesTheGoldenTextOnScreenAndInAFile) {
  // Thumbnails are switched on because the golden text reports the thumbnail's encoded size, 4
  // bytes.
  DumpReadFile f(JpegWithXmp(), true);
  ASSERT_EQ(f.status, 0);
  std::vector<std::string> lines;
  ASSERT_EQ(f.x.DumpTags(Collect, &lines), 0);
  EXPECT_EQ(Join(lines), kGoldenTags);

  RavTestTempDir dir;
  const std::string path = dir.file("tags.txt");
  // An existing longer file is emptied first.
  dir.writeFile("tags.txt", std::string(8000, 'z').data(), 8000);
  // The screen and file forms must give the same text. 8000 bytes of filler would show at the end
  // if the old content were not removed.
  ASSERT_EQ(f.x.DumpTagsToFile(path.c_str()), 0);
  EXPECT_EQ(ReadWholeFile(path), kGoldenTags);
  // The folder does not exist, so opening the file fails and the call reports it.
  EXPECT_NE(f.x.DumpTagsToFile(dir.file("missing/tags.txt").c_str()), 0);
  // A file that takes no bytes: the failed writes are reported.
  if (std::ifstream("/dev/full").good()) {
    // On Linux this device opens normally and fails each write for lack of space, which tests the
    // write path apart from the open. Systems without it skip the check.
    EXPECT_NE(f.x.DumpTagsToFile("/dev/full"), 0);
  }
}

TEST(RavZTiffExifDump, ThumbnailLineTellsWhetherItWasRead) {
  RavTestTiffBuilder t(RavZByteOrder::Little);
  t.setShorts(t.addIfd(), 274, {1});
  const DumpBytes tiff = t.build();
  // The file has no IFD1 at all. With the flag off the reader never looked for an image, so the
  // listing may only say that it may not have been read.
  for (bool flag : {false, true}) {
    DumpReadFile f(tiff, flag);
    ASSERT_EQ(f.status, 0);
    std::vector<std::string> lines;
    ASSERT_EQ(f.x.DumpTags(Collect, &lines), 0);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Endean = Little\n");
    EXPECT_EQ(lines[2], "JPEGorTIFF = TIFF\n");
    // The thumbnail line comes second to last, with the IPTC line after it.
    EXPECT_EQ(lines[lines.size() - 2],
              flag ? "IFD1 Image is not exist\n" : "IFD1 Image is not exist (may be not read)\n");
  }
}

TEST(RavZTiffExifDump, DumpListCoversHeaderEntriesValuesAndStrips) {
  RavTestTiffBuilder t(RavZByteOrder::Big);
  const auto ifd0 = t.addIfd();
  t.setShorts(ifd0, 258, {8, 8, 8});  // 6 bytes: a value of its own
  t.setShorts(ifd0, 530, {2, 1});     // 4 bytes: inside the entry
  // Two strips of different length, so the second can be told from the first by its size.
  t.setStrips(ifd0, {DumpBytes(6, 1), DumpBytes(4, 2)});
  const DumpBytes tiff = t.build();
  DumpReadFile f(tiff);
  ASSERT_EQ(f.status, 0);
  // A tag made in memory has no entry in the file.
  RavZTiffExifTag software;
  software.SetASCII(305, "made in memory");
  ASSERT_EQ(f.x.SetTag(software, 0), 0);

  RavZMapAnalizeList list;
  // The region list is built here without any storage, from what the object already knows.
  ASSERT_EQ(f.x.Dump(list, nullptr), 0);
  ASSERT_GT(list.GetCount(), 3);
  EXPECT_EQ(list.GetAt(0)->m_offset, 0);
  // The header is listed in parts, and the first is the two-byte order mark.
  EXPECT_EQ(list.GetAt(0)->m_length, 2);
  EXPECT_STREQ(list.GetAt(0)->m_text, "TIFF Header : Indean = Big\n");
  EXPECT_STREQ(list.GetAt(1)->m_text, "TIFF Header : MagicNo = 0x002a\n");

  // Gives the first region whose text begins with the given words, or null. The rest of each text
  // holds values and offsets that the checks read from the fields instead.
  auto find = [&](const std::string& start) -> const RavZMapAnalizeElement* {
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      if (std::string(list.GetAt(i)->m_text).rfind(start, 0) == 0) return list.GetAt(i);
    }
    return nullptr;
  };
  const auto* entry = find("IFD0 (  258)");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(static_cast<uint64_t>(entry->m_offset), t.entryOffset(ifd0, 258));
  // A classic TIFF entry is 12 bytes: tag, type, count and a four-byte value or offset.
  EXPECT_EQ(entry->m_length, 12);
  const auto* value = find("IFD0 Value (  258)");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(static_cast<uint64_t>(value->m_offset), t.valueOffset(ifd0, 258));
  // Three SHORTs take 6 bytes, too many for the entry's four-byte field, so the value has a region
  // of its own.
  EXPECT_EQ(value->m_length, 6);
  EXPECT_NE(find("IFD0 (  530)"), nullptr);
  // Two SHORTs fill the field exactly and get no second region.
  EXPECT_EQ(find("IFD0 Value (  530)"), nullptr);
  // The tag was added after reading, so neither its entry nor its value has a place in the file to
  // list.
  EXPECT_EQ(find("IFD0 (  305)"), nullptr);
  EXPECT_EQ(find("IFD0 Value (  305)"), nullptr);
  const auto* next = find("NextIFDPointer");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(static_cast<uint64_t>(next->m_offset), t.nextLinkOffset(ifd0));
  // Strips are counted from 1 in the text, while the builder counts them from 0.
  const auto* strip = find("IFD0 Image Strip=2/2\n");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(static_cast<uint64_t>(strip->m_offset), t.stripOffset(ifd0, 1));
  EXPECT_EQ(strip->m_length, 4);
  // Ascending offsets throughout.
  for (int32_t i = 1; i < list.GetCount(); ++i) EXPECT_LE(list.GetAt(i - 1)->m_offset, list.GetAt(i)->m_offset);
}

TEST(RavZTiffExifDump, ByteMapShowsGapsEmbeddedStreamsAndOverlaps) {
  RavTestTiffBuilder t(RavZByteOrder::Little);
  const auto ifd0 = t.addIfd();
  t.setLongs(ifd0, 50001, {1, 2});
  t.setLongs(ifd0, 50002, {3, 4});
  t.build();
  // The second value is made to lie over the first.
  t.patchU32(t.entryOffset(ifd0, 50002) + 8, static_cast<uint32_t>(t.valueOffset(ifd0, 50001)));
  DumpBytes file = t.build();
  // The 8 bytes no longer referenced and 32 more at the end make a gap of
  // 40: an embedded FF D8 ... FF D9, then an FF D8 that no FF D9 closes.
  const uint64_t gapAt = t.valueOffset(ifd0, 50002);
  // The gap can only run on into the appended bytes if the abandoned value is the last thing in
  // the file.
  ASSERT_EQ(gapAt + 8, file.size());
  DumpBytes tail(32, 0x11);
  // The tail starts 8 bytes into the gap, so its index 4 is gap offset 12 and its index 20 is 28.
  tail[4] = 0xFF, tail[5] = 0xD8, tail[20] = 0xFF, tail[21] = 0xD9, tail[28] = 0xFF, tail[29] = 0xD8;
  file.insert(file.end(), tail.begin(), tail.end());

  DumpReadFile f(file);
  ASSERT_EQ(f.status, 0);
  const std::vector<std::string> lines = f.Structure();
  const std::string value = Hex8(t.valueOffset(ifd0, 50001));
  const std::string valueEnd = Hex8(t.valueOffset(ifd0, 50001) + 7);
  // The second entry shows the values 1 and 2, not its own 3 and 4, because it now points at the
  // first entry's bytes. A region that was already covered is printed with the overlap prefix.
  EXPECT_TRUE(Contains(lines, "OVERWRAP " + value + " - " + valueEnd +
                                  " : IFD0 Value (50002)[" + value + "] UNKNOWN:LONG[2] =  0x00000001(         1) "
                                  "0x00000002(         2)\n"))
      << Join(lines);
  // Of the 40 bytes the line prints the first 16: the lost values 3 and 4, then eight bytes of the
  // tail.
  const std::string gapLine = Hex8(gapAt) + " - " + Hex8(gapAt + 39) +
                              " : UnReferenced Data (Bytes=40) 03 00 00 00 04 00 00 00 11 11 11 11 ff d8 11 11 \n";
  // Both offsets name the FF byte of their marker. The start marker at tail index 28 has no end
  // and gets no line.
  const std::string streamLine = "\t\tSOI:" + Hex8(gapAt + 12) + " EOI:" + Hex8(gapAt + 28) + "\n";
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], gapLine) << Join(lines);
  EXPECT_EQ(lines[lines.size() - 2], streamLine);
  EXPECT_EQ(lines.back(), "EOF\n");

  // Without a storage the gap is listed, nothing is read and no EOF follows.
  const std::vector<std::string> bare = f.Structure(false);
  EXPECT_EQ(bare.back().find("UnReferenced"), std::string::npos) << Join(bare);
  EXPECT_FALSE(Contains(bare, "EOF\n"));
}

TEST(RavZTiffExifDump, GapsAreScannedAcrossReadBlocks) {
  RavTestTiffBuilder t(RavZByteOrder::Little);
  t.setShorts(t.addIfd(), 274, {1});
  DumpBytes file = t.build();
  const uint64_t gapAt = file.size();
  // FF as the last byte of the first 64 KB block, D8 the first of the next.
  DumpBytes gap(200000, 0);
  // The pair at 65535 and 65536 is found only if the scan carries the last byte of a block over
  // into the next. The end marker at 150000 lies in the third block, so the open stream must be
  // remembered across blocks too.
  gap[65535] = 0xFF, gap[65536] = 0xD8, gap[150000] = 0xFF, gap[150001] = 0xD9;
  file.insert(file.end(), gap.begin(), gap.end());
  DumpReadFile f(file);
  ASSERT_EQ(f.status, 0);
  const std::vector<std::string> lines = f.Structure();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "\t\tSOI:" + Hex8(gapAt + 65535) + " EOI:" + Hex8(gapAt + 150000) + "\n");
}

TEST(RavZTiffExifDump, JpegMarkerWalk) {
  DumpBytes tiff;
  const DumpBytes jpeg = JpegWithXmp(&tiff);
  struct Case {
    const char* name;
    DumpBytes tail;                   // bytes after EOI
    bool cutBeforeEoi;            // the file ends inside the last segment
    // An empty text means that the expected line depends on the layout and is worked out in the
    // loop.
    std::string lastButOne;       // the line before "EOF\n"
  };
  // The fixture closes with the two-byte EOI marker.
  const uint64_t eoiAt = jpeg.size() - 2;
  const Case cases[] = {
      {"ends at EOI", {}, false, Hex8(eoiAt) + " - " + Hex8(eoiAt + 1) + " : EOI\n"},
      {"trailing bytes", {1, 2, 3}, false, ""},
      {"cut inside the scan header", {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpBytes file = jpeg;
    if (c.cutBeforeEoi) {
      // Only the scan marker and one length byte remain after the frame.
      RavTestJpegBuilder j;
      // The same segments up to the frame header, then a scan marker with half of its two-byte
      // length.
      j.soi().app1Exif(tiff).sof0(16, 8).raw({0xFF, 0xDA, 0x00});
      file = j.bytes();
    }
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    DumpReadFile f(file);
    const std::vector<std::string> lines = f.Structure();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "0x00000000 - 0x00000001 : SOI \xEF\xBD\x9E APP1\n");
    // Ten bytes from offset 2: marker 2, length 2 and the identifier with its two zeros 6. The
    // TIFF header follows at 12.
    EXPECT_EQ(lines[1], "0x00000002 - 0x0000000b : APP1 Marker + Exif\\0\\0\n");
    EXPECT_EQ(lines[2], "0x0000000c - 0x0000000d : TIFF Header : Indean = Big\n");
    EXPECT_EQ(lines.back(), "EOF\n");
    // The frame header comes directly after the TIFF data, which ends the APP1 segment.
    const uint64_t frameAt = 12 + tiff.size();
    // The line spans just the marker and length, 4 bytes, while Bytes gives the whole segment with
    // its marker: 2 + 11 = 13 for a frame with one component.
    EXPECT_TRUE(Contains(lines, Hex8(frameAt) + " - " + Hex8(frameAt + 3) + " : JPEG Marker (0xff 0xc0) Bytes=13\n"))
        << Join(lines);
    const std::string& before = lines[lines.size() - 2];
    if (!c.lastButOne.empty()) {
      EXPECT_EQ(before, c.lastButOne);
    } else if (c.cutBeforeEoi) {
      // The scan marker starts 13 bytes after the frame's start. Its length field, 2 bytes further
      // on, is where the data runs out.
      EXPECT_EQ(before, Hex8(frameAt + 13 + 2) + " -            : Unexpected EOF\n");
    } else {
      EXPECT_EQ(before, Hex8(eoiAt + 2) + " - " + Hex8(eoiAt + 4) + " : UnReferenced Data (Bytes=3) ");
      EXPECT_EQ(lines[lines.size() - 3], Hex8(eoiAt) + " - " + Hex8(eoiAt + 1) + " : EOI\n");
    }
  }
}

TEST(RavZTiffExifDump, HostileMarkerLengthsAndStuffingEndTheWalk) {
  DumpBytes tiff;
  JpegWithXmp(&tiff);
  // FF 00 and FF FF pairs, a byte to skip, then a segment whose length runs
  // past the end of the file.
  RavTestJpegBuilder j;
  // Counted from the end of APP1: FF 00 at 0, FF FF at 2, the stray 42 at 4 and the marker FF E5
  // at 5. Its length field FF F0 is 65520, far beyond the single byte that is left.
  j.soi().app1Exif(tiff).raw({0xFF, 0x00, 0xFF, 0xFF, 0x42, 0xFF, 0xE5, 0xFF, 0xF0, 0x00});
  DumpReadFile f(j.bytes());
  const std::vector<std::string> lines = f.Structure();
  const uint64_t at = 12 + tiff.size();
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  // The stray byte gets no line of its own. The segment size is 65520 + 2 = 65522 with the marker,
  // and the walk stops where the segment would have ended, so a false length can't make it loop.
  const std::vector<std::string> expected = {
      Hex8(at) + " - " + Hex8(at + 1) + " : Zero(0x00)\n",
      Hex8(at + 2) + " - " + Hex8(at + 3) + " : FF(0xff)\n",
      Hex8(at + 5) + " - " + Hex8(at + 8) + " : JPEG Marker (0xff 0xe5) Bytes=65522\n",
      Hex8(at + 5 + 65522) + " -            : Unexpected EOF\n",
      "EOF\n",
  };
  EXPECT_EQ(tail, expected) << Join(lines);
}

TEST(RavZTiffExifDump, MakerNoteDumpsShowHeaderAndNoteIfd) {
  // A TIFF whose Exif IFD holds an engine note with two tags.
  RavZTiffExifRAV note;
  RavZTiffExifTag parameter;
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(note.SetVersion(7), 0);
  ASSERT_EQ(note.SetDevelopedParameter(bytes, 10), 0);
  RavZBufferINT8U noteBytes;
  // The note is made by the engine's own writer and then placed in tag 37500, MakerNote, as an
  // opaque value.
  ASSERT_EQ(note.SerializeMakerNote(noteBytes, 16), 0);
  RavTestTiffBuilder t(RavZByteOrder::Little);
  const auto ifd0 = t.addIfd();
  t.setAscii(ifd0, 271, "Maker");
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setBytes(exif, 37500, DumpBytes(noteBytes.GetAt(0), noteBytes.GetAt(0) + noteBytes.GetValidCount()),
             RavTestTiffType::Undefined);
  const DumpBytes file = t.build();
  // The offsets expected below are all counted from the start of the note in the file.
  const uint64_t noteAt = t.valueOffset(exif, 37500);

  RavZStorageMemBrowse s(file.data(), static_cast<LONG>(file.size()));
  RavZTiffExifRAV rav;
  ASSERT_EQ(rav.Read(&s), 0);
  // The version and the developed parameter are the two tags set above.
  ASSERT_EQ(rav.GetMakerNoteTagCount(), 2);
  RavZMapAnalizeList list;
  ASSERT_EQ(rav.Dump(list, &s), 0);
  bool header = false, noteIfd = false, oldValue = false;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const RavZMapAnalizeElement& e = *list.GetAt(i);
    const std::string text(e.m_text);
    if (text == "MakerNote Header [RAV] (24byte)\n") {
      header = true;
      EXPECT_EQ(static_cast<uint64_t>(e.m_offset), noteAt);
      EXPECT_EQ(e.m_length, 24);
    }
    // The offsets inside the note count from 16 bytes into it, while its IFD begins after the full
    // 24-byte header.
    if (text.rfind("MakerNote IFD EntryNum(TagCount=2) OffsetOrg=" + Hex8(noteAt + 16), 0) == 0) {
      noteIfd = true;
      EXPECT_EQ(static_cast<uint64_t>(e.m_offset), noteAt + 24);
    }
    // The note must be listed by its parts only. A region for the whole MakerNote value as well
    // would cover the same bytes twice.
    oldValue |= text.rfind("Exif-IFD0 Value (37500)", 0) == 0;
  }
  EXPECT_TRUE(header);
  EXPECT_TRUE(noteIfd);
  EXPECT_FALSE(oldValue);

  std::vector<std::string> lines;
  ASSERT_EQ(rav.DumpTags(Collect, &lines), 0);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ObjectType = RAV\n");
  // The note's tags close the listing: one title line and two tag lines.
  EXPECT_EQ(lines[lines.size() - 3], "MakerNote IFD [RAV] (Tag Count = 2)\n");
  // Version 7 is stored as the four digits 0007, and each byte is printed with its character.
  EXPECT_NE(lines[lines.size() - 2].find("Version:UNDEFINED[4] =  0x30'0' 0x30'0' 0x30'0' 0x37'7'"), std::string::npos);
  EXPECT_NE(lines.back().find("DevelopedParameter(KXD):UNDEFINED[10]"), std::string::npos);

  // A plain object with the note attached hands both dumps to the note's object.
  RavZTiffExif plain;
  // The reads and dumps above moved the position of the shared storage, so it goes back to the
  // start before another object reads it.
  ASSERT_EQ(s.Seek(0, RAVZ_SEEK_SET), 0);
  ASSERT_EQ(plain.Read(&s), 0);
  std::vector<std::string> viaPlain;
  ASSERT_EQ(plain.DumpTags(Collect, &viaPlain), 0);
  // The listings are the same down to the first line, so the plain object's dump also names the
  // type RAV.
  EXPECT_EQ(viaPlain, lines);
  std::vector<std::string> map;
  ASSERT_EQ(plain.DumpJpegStructure(Collect, &map, &s), 0);
  // The printed ranges include their last byte, so a 24-byte header ends at noteAt + 23.
  EXPECT_TRUE(Contains(map, Hex8(noteAt) + " - " + Hex8(noteAt + 23) + " : MakerNote Header [RAV] (24byte)\n"))
      << Join(map);
}
