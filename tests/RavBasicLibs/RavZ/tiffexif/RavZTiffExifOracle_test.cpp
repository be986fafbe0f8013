// Files written by libtiff and libjpeg, read back by RavZTiffExif.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "RavZ/tiffexif/RavZTiffExif.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"

namespace {

std::string AsciiOf(const RavZTiffExifIFD* ifd, uint16_t number) {
  const RavZTiffExifTag* tag = ifd ? ifd->FindTagPointer(number) : nullptr;
  RavZString text;
  if (tag == nullptr || tag->GetASCII(text) != 0) return "<none>";
  return static_cast<const char*>(text);
}

// Each dataset is a five-byte header and its data, so the caption takes 5 + 8 bytes and the key 5
// + 3. The total is not a multiple of four, which makes WriteLibtiffFile pad its LONG buffer.
std::vector<uint8_t> IptcBlock() {
  std::vector<uint8_t> block = RavTestJpegBuilder::iptcDataset(2, 120, {'c', 'a', 'p', 't', 'i', 'o', 'n', '!'});
  const std::vector<uint8_t> more = RavTestJpegBuilder::iptcDataset(2, 25, {'k', 'e', 'y'});
  block.insert(block.end(), more.begin(), more.end());
  return block;  // 13 + 8 = 21 bytes
}

// A TIFF with an 8 x 4 grey image, Make, ICC, IPTC, an Exif IFD with an
// exposure time, a GPS IFD and one SubIFD holding a 4 x 2 image.
bool WriteLibtiffFile(const std::string& path, bool bigEndian, const std::vector<uint8_t>& icc,
                      const std::vector<uint8_t>& iptc) {
  // The second mode letter fixes the byte order whatever the host uses: "wb" writes big-endian and
  // "wl" little-endian.
  TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
  if (tif == nullptr) return false;
  // The main directory stores these two offsets as tag values, so both custom directories have to
  // be written, and their offsets known, before the main one is filled in.
  uint64_t exifOffset = 0;
  uint64_t gpsOffset = 0;
  // The create calls report success as 0 but TIFFSetField and the write calls as nonzero, hence
  // the mixed tests. The temporary vector with the ISO value lives until the end of the full
  // expression, long enough for libtiff to copy it.
  bool ok = TIFFCreateEXIFDirectory(tif) == 0 && TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 0.01) &&
            TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, std::vector<uint16_t>{200}.data()) &&
            TIFFWriteCustomDirectory(tif, &exifOffset);
  // Each custom directory is freed before the next one is made (libtiff
  // keeps its field table otherwise).
  TIFFFreeDirectory(tif);
  ok = ok && TIFFCreateGPSDirectory(tif) == 0 && TIFFSetField(tif, GPSTAG_VERSIONID, "\2\2\0\0") &&
       TIFFWriteCustomDirectory(tif, &gpsOffset);
  TIFFFreeDirectory(tif);
  // Starts an ordinary image directory after the two custom ones; without it the image tags below
  // would have no directory of their own to go into.
  ok = ok && TIFFCreateDirectory(tif) == 0;
  toff_t subOffsets[1] = {0};
  // Rounds the byte count up to whole LONGs: 21 bytes give (21 + 3) / 4 = 6 LONGs, 24 bytes with
  // three zeros at the end. The tag is still given the count 21, so the padding is not part of the
  // record.
  std::vector<uint32_t> iptcLongs((iptc.size() + 3) / 4, 0);
  if (!iptc.empty()) std::memcpy(iptcLongs.data(), iptc.data(), iptc.size());
  // The chain stops at the first field libtiff refuses. Setting SUBIFD with count 1 and a zero
  // offset reserves one slot: libtiff puts the next directory written there and patches the offset
  // itself.
  ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4) &&
       TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
       TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
       TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4) &&
       TIFFSetField(tif, TIFFTAG_MAKE, "Korvel") && TIFFSetField(tif, TIFFTAG_MODEL, "K-1") &&
       TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data()) &&
       (iptc.empty() ||
        // libtiff types the tag UNDEFINED and takes the count as bytes.
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(iptc.size()), iptcLongs.data())) &&
       TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset) && TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset) &&
       TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subOffsets);
  // One row buffer serves both images; the 4-pixel SubIFD image uses just its first four bytes.
  std::vector<uint8_t> row(8, 0x40);
  for (uint32_t y = 0; ok && y < 4; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  // Ends the main directory. Because of the SUBIFD slot, the directory that follows is linked from
  // that tag and not from the main chain, which is why the test expects one IFD and one SubIFD.
  ok = ok && TIFFWriteDirectory(tif);
  ok = ok && TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE) &&
       TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2) &&
       TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
       TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
       TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  for (uint32_t y = 0; ok && y < 2; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  ok = ok && TIFFWriteDirectory(tif);
  // Runs whether or not the steps above succeeded, so the handle is released on a failure too.
  TIFFClose(tif);
  return ok;
}

// A 16 x 8 grey JPEG with the given application segments after its APP0.
std::vector<uint8_t> WriteLibjpegFile(const std::vector<std::pair<int, std::vector<uint8_t>>>& markers,
                                      const std::vector<uint8_t>& icc) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager must be in place before jpeg_create_compress, which can already report
  // errors. The standard one ends the process on a fatal error, so there is no failure result to
  // pass back.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null pointer and a zero size libjpeg allocates the output buffer itself and enlarges it
  // as needed. The final pointer and size are valid once jpeg_finish_compress has run, and the
  // buffer is the caller's to free.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 8;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // Derives its defaults from in_color_space, so the input description has to be set first.
  jpeg_set_defaults(&cinfo);
  // Writes the start of the file. Extra markers are allowed only between this call and the first
  // scanline, so the loop below and the ICC profile have to stay in that gap.
  jpeg_start_compress(&cinfo, TRUE);
  for (const auto& m : markers) {
    jpeg_write_marker(&cinfo, m.first, m.second.data(), static_cast<unsigned int>(m.second.size()));
  }
  if (!icc.empty()) jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned int>(icc.size()));
  std::vector<uint8_t> row(16, 0x80);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  // Copies the bytes out while the buffer still exists; destroying the compressor does not free
  // it, so free follows separately.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return bytes;
}

// Values wrap at 256: with seed 3 they run 3, 16, 29, and index 20 gives 3 + 260 = 263, stored as
// 7. Neighbouring bytes differ, so a profile shifted by a byte or cut short does not compare
// equal.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

}  // namespace

// Writes the same content in each byte order and expects the same values back, then repeats the
// little-endian file with an IPTC block, which the loop leaves empty to check that no record is
// reported.
TEST(RavZTiffExifOracle, LibtiffFilesInBothOrders) {
  RavTestTempDir dir;
  const std::vector<uint8_t> icc = Pattern(300, 3);
  for (bool big : {false, true}) {
    const std::string path = dir.path() + (big ? "/mm.tif" : "/ii.tif");
    ASSERT_TRUE(WriteLibtiffFile(path, big, icc, {}));
    RavZTiffExif x;
    ASSERT_EQ(x.ReadFile(path.c_str()), 0) << path;
    EXPECT_EQ(x.IsBigEndian(), big);
    EXPECT_EQ(x.GetTiffMagic(), 42);
    ASSERT_EQ(x.GetIFDCount(), 1);
    EXPECT_EQ(AsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Korvel");
    EXPECT_EQ(AsciiOf(x.GetIFDPointer(nullptr, 0), 272), "K-1");
    EXPECT_EQ(x.GetIFDPointer(nullptr, 0)->GetImageWidth(), 8);
    // libtiff types the Exif, GPS and SubIFD pointers IFD (13).  The Exif
    // and SubIFD pointers are read as LONG values, which IFD values are; the
    // GPS pointer is taken as a single value, which an IFD-typed tag has not.
    ASSERT_EQ(x.GetExifIFDCount(), 1);
    RavZTiffExifTag exposure;
    ASSERT_EQ(x.GetExifTag(&exposure, 0, 33434, nullptr), 0);
    double seconds = 0;
    ASSERT_EQ(exposure.GetDoubleValue(seconds, 0), 0);
    // The exposure time is stored as a fraction, so it is compared with a tolerance and not for
    // exact equality.
    EXPECT_NEAR(seconds, 0.01, 1e-9);
    int32_t iso = 0;
    EXPECT_EQ(x.GetExifIFDPointer(nullptr, 0)->GetTagLong(iso, 34855), 0);
    EXPECT_EQ(iso, 200);
    EXPECT_EQ(x.GetGPSIFDCount(), 0);
    ASSERT_EQ(x.GetSubIFDCount(), 1);
    EXPECT_EQ(x.GetSubIFDPointer(nullptr, 0)->GetImageWidth(), 4);
    EXPECT_EQ(x.GetSubIFDPointer(nullptr, 0)->IsReducedResolution(), 1);
    EXPECT_EQ(x.GetInteropIFDCount(), 0);
    const RavZBufferINT8U* profile = x.GetICCProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(profile->GetAt(0), profile->GetAt(0) + profile->GetValidCount()), icc);
    EXPECT_EQ(x.GetIptcRecord(), nullptr);
    EXPECT_EQ(x.GetColorMatch()->GetFullScale(), 255.0);
    int64_t end = 0;
    EXPECT_EQ(x.GetDataEndOffset(end), 0);
    // The data must reach past the 8-byte TIFF header.
    EXPECT_GT(end, 8);
  }
  // libtiff writes the IPTC tag as UNDEFINED, as an image editor does: its
  // bytes are the record all the same.
  const std::string path = dir.path() + "/iptc.tif";
  ASSERT_TRUE(WriteLibtiffFile(path, false, icc, IptcBlock()));
  RavZTiffExif x;
  ASSERT_EQ(x.ReadFile(path.c_str()), 0);
  EXPECT_EQ(x.GetIFDCount(), 1);
  EXPECT_EQ(x.GetExifIFDCount(), 1);
  RavZIptcRecord* record = x.GetIptcRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->GetCount(), 2);
  EXPECT_EQ(record->GetElem(1)->m_dataset, 25);
  // GetIptcRecord hands the record over to the caller, who has to delete it.
  delete record;
  EXPECT_FALSE(x.IsIptcStoredAsLong());
}

// Builds Exif, XMP and Photoshop segments by hand, lets libjpeg place them in a real JPEG, and
// checks that each payload comes back without its segment signature.
TEST(RavZTiffExifOracle, LibjpegFileWithSegments) {
  RavTestTiffBuilder t(RavZByteOrder::Big);
  const auto ifd0 = t.addIfd();
  t.setAscii(ifd0, 271, "Korvel");
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setRationals(exif, 33437, {{28, 10}});
  // The six-byte signature goes before the TIFF stream. Offsets inside the stream count from its
  // own first byte, so it can be built separately and appended unchanged.
  std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
  const std::vector<uint8_t> tiff = t.build();
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
  // sizeof counts the terminating zero, which belongs to the signature: 28 characters and the zero
  // make 29 bytes before the packet. The Photoshop signature below is copied the same way, as 13 +
  // 1 bytes.
  std::vector<uint8_t> xmp(kXmp, kXmp + sizeof(kXmp));
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  static const char kPhotoshop[] = "Photoshop 3.0";
  std::vector<uint8_t> app13(kPhotoshop, kPhotoshop + sizeof(kPhotoshop));
  // Resource 1028 is the Photoshop image resource that carries IPTC data.
  const std::vector<uint8_t> resource = RavTestJpegBuilder::psResource(1028, "", IptcBlock());
  app13.insert(app13.end(), resource.begin(), resource.end());
  // A profile larger than one segment holds: libjpeg splits it into chunks.
  const std::vector<uint8_t> icc = Pattern(70000, 9);
  // A segment has room for 65519 profile bytes after the ICC chunk header, so 70000 bytes become
  // chunks of 65519 and 4481 that the reader has to join in order.
  const std::vector<uint8_t> file =
      WriteLibjpegFile({{JPEG_APP0 + 1, app1}, {JPEG_APP0 + 1, xmp}, {JPEG_APP0 + 13, app13}}, icc);

  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavZTiffExif x;
  ASSERT_EQ(x.Read(&storage), 0);
  EXPECT_FALSE(x.IsTiffFile());
  EXPECT_EQ(x.GetFileTypeCode(), RAVZ_FILETYPE_JPEG);
  EXPECT_EQ(x.GetJpegFrameWidth(), 16u);
  EXPECT_EQ(x.GetJpegFrameHeight(), 8u);
  EXPECT_EQ(AsciiOf(x.GetIFDPointer(nullptr, 0), 271), "Korvel");
  ASSERT_EQ(x.GetExifIFDCount(), 1);
  RavZTiffExifTag fnumber;
  ASSERT_EQ(x.GetExifTag(&fnumber, 0, 33437, nullptr), 0);
  // The status of the next call is not checked; starting from 0 makes a failed read show up in the
  // comparison with 28/10 = 2.8.
  double f = 0;
  fnumber.GetDoubleValue(f, 0);
  EXPECT_DOUBLE_EQ(f, 2.8);
  const RavZBufferINT8U& xmpOut = x.GetStoredXMPPacket();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmpOut.GetAt(0)), static_cast<size_t>(xmpOut.GetValidCount())),
            packet);
  const RavZBufferINT8U* profile = x.GetICCProfile();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(profile->GetAt(0), profile->GetAt(0) + profile->GetValidCount()), icc);
  RavZIptcRecord* record = x.GetIptcRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->GetCount(), 2);
  // Comparing as a C string also requires a zero byte after the three data bytes.
  EXPECT_STREQ(reinterpret_cast<const char*>(record->GetElem(1)->GetData()), "key");
  delete record;
}

TEST(RavZTiffExifOracle, UnknownEntryTypesAreSkippedLikeExiftool) {
  // An Exif IFD with one entry of type 14 and one of a maker type (65285)
  // among ordinary ones: read leniently, both are left out and every other
  // tag reads as exiftool lists it.
  for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    RavTestTiffBuilder b(order);
    const auto ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "Korvel");
    const auto exif = b.addSubIfd(ifd0, 34665);
    b.setRationals(exif, 33434, {{1, 100}});
    b.setRationals(exif, 33437, {{28, 10}});
    b.setShorts(exif, 34855, {400});
    b.setAscii(exif, 36867, "2026:12:17 10:11:12");
    b.setBytes(exif, 36864, {'0', '2', '3', '0'}, RavTestTiffType::Undefined);
    b.setLongs(exif, 40962, {6000});
    // Types 14 and 65285 have no element size in the TIFF type list. Each entry carries four
    // bytes, so its value field is filled and the entries around it stay well formed.
    b.setRaw(exif, 37386, 14, 1, {1, 2, 3, 4});
    b.setRaw(exif, 42034, 65285, 2, {5, 6, 7, 8});
    b.setShorts(exif, 41986, {1});
    RavTestTempDir dir;
    const std::string path = dir.file("types.tif");
    ASSERT_TRUE(b.writeFile(path));

    RavZTiffExif x;
    ASSERT_EQ(x.ReadFile(path.c_str()), 0);
    const RavZTiffExifIFD* ifd = x.GetExifIFDPointer(nullptr, 0);
    ASSERT_NE(ifd, nullptr);
    // The count is that of the file's directory, so it includes the two skipped entries: seven
    // readable tags and two others.
    EXPECT_EQ(ifd->GetFileEntryCount(), 9);
    EXPECT_EQ(ifd->FindTagPointer(37386), nullptr);
    EXPECT_EQ(ifd->FindTagPointer(42034), nullptr);

    // exiftool's listing of the Exif IFD: "[ExifIFD] <id> <name> : <value>".
    std::string listing;
    // Needs exiftool on the search path. The options ask for decimal ids, group names, unconverted
    // numbers, duplicates and unknown tags; a nonzero exit status ends the test.
    ASSERT_EQ(RavTestRun("exiftool -s -G1 -D -n -a -u '" + path + "' 2>/dev/null", &listing), 0);
    std::map<uint16_t, std::string> theirs;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      // rfind with position 0 is a prefix test; lines of other groups, such as IFD0, are dropped.
      if (line.rfind("[ExifIFD]", 0) != 0) continue;
      std::istringstream fields(line.substr(9));
      int id = -1;
      std::string name, colon;
      // For "[ExifIFD] 33437 FNumber : 2.8" this reads 33437, FNumber and the colon, and leaves "
      // 2.8" for getline, so values containing spaces, such as the date, stay whole.
      fields >> id >> name >> colon;
      std::string value;
      std::getline(fields, value);
      // Removes just the one separating space, so further leading spaces would still count as part
      // of the value.
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      theirs[static_cast<uint16_t>(id)] = value;
    }
    std::map<uint16_t, std::string> ours;
    for (int32_t i = 0; i < ifd->GetTagCount(); ++i) {
      const RavZTiffExifTag* tag = ifd->GetTagPointer(i);
      std::ostringstream text;
      RavZString ascii;
      RavZBufferINT8U bytes;
      double d = 0;
      int32_t v = 0;
      // Each type is printed the way exiftool prints it: text as it is, UNDEFINED bytes as
      // characters (0230), rationals as a quotient and the integer types as a number.
      switch (tag->GetType()) {
        case RAVZ_TIFF_ASCII:
          tag->GetASCII(ascii);
          text << static_cast<const char*>(ascii);
          break;
        case RAVZ_TIFF_UNDEFINED:
          tag->GetUNDEFINED(bytes);
          text << std::string(bytes.GetAt(0), bytes.GetAt(0) + bytes.GetValidCount());
          break;
        case RAVZ_TIFF_RATIONAL:
          tag->GetDoubleValue(d, 0);
          text << d;
          break;
        default:
          tag->GetValue(v, 0);
          text << v;
      }
      ours[tag->GetTagNumber()] = text.str();
    }
    // Comparing whole maps also catches a tag that just one side lists. The maps are keyed by tag
    // number, so the order of the entries does not matter.
    EXPECT_EQ(ours, theirs) << listing;
  }
}
