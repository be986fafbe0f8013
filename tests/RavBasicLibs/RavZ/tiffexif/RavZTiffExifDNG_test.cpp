// DNG metadata: the colour values of the write record, the reader class and
// the DNG export, checked with exiftool and libtiff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "RavZ/tiffexif/RavZIptcRecord.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestIccBuilder.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"

namespace {

using Pair = std::pair<int64_t, int64_t>;

// Copies a rational buffer of either sign into plain pairs so whole results can be compared with
// ==. Both parts are widened to 64 bits, so a signed -32768 stays negative and a large unsigned
// numerator keeps its value.
template <class B>
std::vector<std::pair<int64_t, int64_t>> Pairs(const B& buffer) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (int32_t i = 0; i < buffer.GetValidCount(); ++i)
    out.push_back({buffer.GetAt(i)->numerator, buffer.GetAt(i)->denominator});
  return out;
}

// Builds the DNG form of the synthetic raw file in the wanted byte order. cutBy takes bytes off
// the end and must not exceed the file's size, because the unsigned subtraction would wrap.
std::vector<uint8_t> DngFile(bool bigEndian, uint32_t cutBy = 0) {
  KvrBuilderOptions options;
  options.bigEndian = bigEndian;
  options.dngForm = true;
  std::vector<uint8_t> file = KvrBuilder(options).Build();
  file.resize(file.size() - cutBy);
  return file;
}

// An empty handler with the signature libtiff expects. It silences warnings only; libtiff errors
// still reach their own handler.
void QuietTiff(const char*, const char*, va_list) {}

}  // namespace

// Checks how the record's floating-point fields become rationals: each value is scaled by 65536
// and stored over that denominator. The getters return 0 when they filled the buffer and -1 when
// the record has nothing to give. The same buffers are reused throughout, so each successful call
// must replace the former content.
TEST(DngWriteInfo, DefaultsTransposeAndPatternCodes) {
  RavZTiffExifDNGWriteInfo info;
  RavZBufferRavZTiffExifSrational s;
  RavZBufferRavZTiffExifRational r;
  RavZBufferINT8U bytes;
  ASSERT_EQ(info.GetColorMatrix1(s), 0);
  // The default matrix is the identity: indices 0, 4 and 8 are the multiples of 4 and hold
  // 65536/65536, the rest 0/65536.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Pairs(s)[i], Pair(i % 4 ? 0 : 65536, 65536));
  ASSERT_EQ(info.GetAnalogBalance(r), 0);
  EXPECT_EQ(Pairs(r), (std::vector<std::pair<int64_t, int64_t>>(3, {65536, 65536})));
  // The white point is available by default as xy only; the neutral form answers -1.
  EXPECT_EQ(info.GetAsShotNeutral(r), -1);
  ASSERT_EQ(info.GetAsShotWhiteXY(r), 0);
  // 20493/65536 is about 0.3127 and 21561/65536 about 0.3290, the xy of D65. The export test below
  // reads the same pair back through exiftool.
  EXPECT_EQ(Pairs(r), (std::vector<std::pair<int64_t, int64_t>>{{20493, 65536}, {21561, 65536}}));
  ASSERT_EQ(info.GetBaselineExposure(s), 0);
  // -32768/65536 is -0.5, which is why this getter fills a signed buffer.
  EXPECT_EQ(Pairs(s), (std::vector<std::pair<int64_t, int64_t>>{{-32768, 65536}}));
  EXPECT_EQ(info.GetCFAPlaneColor(bytes), -1);

  // Nine different values show where each cell goes; the identity looks the same before and after
  // a transpose.
  for (int i = 0; i < 9; ++i) info.m_colorMatrix1[i] = i + 1;
  info.m_analogBalance[1] = -2.0;
  ASSERT_EQ(info.GetColorMatrix1(s), 0);
  std::vector<int64_t> values;
  // Dividing by the fixed denominator gives the whole numbers back.
  for (auto& p : Pairs(s)) values.push_back(p.first / 65536);
  // The record's rows 1 2 3, 4 5 6, 7 8 9 come out column by column, so the written matrix is the
  // transpose of m_colorMatrix1.
  EXPECT_EQ(values, (std::vector<int64_t>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  ASSERT_EQ(info.GetAnalogBalance(r), 0);
  // A negative gain has no unsigned form. It turns into 0/0 in its own slot while the call still
  // succeeds, so a return of 0 does not mean that each entry is usable.
  EXPECT_EQ(Pairs(r)[1], Pair(0, 0));

  // Pattern code 6 switches the record to four colour planes, which changes the size of the
  // matrices and of the balance as well as the plane list.
  info.m_cfaCode = 6;
  ASSERT_EQ(info.GetCFAPlaneColor(bytes), 0);
  // In DNG plane numbering 1, 4, 3, 5 are green, magenta, cyan and yellow.
  EXPECT_EQ(std::vector<uint8_t>(bytes.GetAt(0), bytes.GetAt(0) + 4), (std::vector<uint8_t>{1, 4, 3, 5}));
  RavZBufferRavZTiffExifSrational second;
  ASSERT_EQ(info.GetColorMatrix1(s), 0);
  ASSERT_EQ(info.GetColorMatrix2(second), 0);
  // Four planes by three XYZ columns make 12 entries, and the buffer that held 9 now reports 12.
  // The second matrix is the same as the first for this code.
  EXPECT_EQ(s.GetValidCount(), 12);
  EXPECT_EQ(Pairs(s), Pairs(second));
  ASSERT_EQ(info.GetAnalogBalance(r), 0);
  EXPECT_EQ(r.GetValidCount(), 4);
  // For code 12 the matrix getter gives no matrix, so callers have to look at the result before
  // using the buffer.
  info.m_cfaCode = 12;
  EXPECT_EQ(info.GetColorMatrix1(s), -1);
}

TEST(DngReader, HeaderCheckReadAndCutFile) {
  RavZBufferINT8U header;
  // A TIFF header takes eight bytes: the order mark, the number 42 and a four-byte offset. Seven
  // are refused.
  header.Alloc(7, true);
  const uint8_t ii[7] = {0x49, 0x49, 0x2A, 0, 8, 0, 0};
  std::memcpy(header.GetAt(0), ii, 7);
  EXPECT_EQ(RavZTiffExifDNG::IsTiffHeader(header), -1);
  // The same seven bytes in a buffer of eight are accepted, which shows that the length decided
  // the refusal above.
  header.Alloc(8, true);
  std::memcpy(header.GetAt(0), ii, 7);
  EXPECT_EQ(RavZTiffExifDNG::IsTiffHeader(header), 0);

  for (bool big : {false, true}) {
    const std::vector<uint8_t> file = DngFile(big);
    RavZTiffExifDNG dng;
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    int64_t end = 0;
    ASSERT_EQ(dng.ReadWithPrivateData(&storage, &end), 0);
    EXPECT_EQ(dng.GetClassType(), 130);
    EXPECT_EQ(dng.GetFileTypeCode(), 120);
    EXPECT_GT(end, 0);
    // The bound allows one byte past the file size, room enough for an end rounded up to an even
    // offset.
    EXPECT_LE(end, static_cast<int64_t>(file.size()) + 1);
    // 32803 is the photometric code for a colour filter array.
    EXPECT_EQ(dng.GetRawPhotometricInterpretation(), 32803);
    // The data ends on the file's last byte (an odd length here).
    const std::vector<uint8_t> cut(file.begin(), file.end() - 1);
    RavZTiffExifDNG short_;
    RavZStorageMemBrowse cutStorage(cut.data(), static_cast<LONG>(cut.size()));
    // This read is strict: one missing byte at the end fails the whole call. The plain
    // RavZTiffExif::Read in the last test of this file instead drops the entry it can't read and
    // returns 0.
    EXPECT_NE(short_.ReadWithPrivateData(&cutStorage, &end), 0);
  }
}

// What the reader answers for the DNG form agrees with exiftool.
TEST(DngReader, AgreesWithExiftool) {
  RavTestTempDir dir;
  for (bool big : {false, true}) {
    const std::vector<uint8_t> file = DngFile(big);
    const std::string path = dir.writeFile("in.dng", file.data(), file.size());
    RavTestExiftoolTags tags;
    // Both sides look at the same bytes: exiftool reads the file on disk and the reader takes the
    // vector it was written from.
    ASSERT_TRUE(RavTestExiftool(path, tags));
    RavZTiffExifDNG dng;
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    ASSERT_EQ(dng.Read(&storage), 0);
    RavZTiffExifTag tag;
    RavZBufferINT8U version;
    // 50706 is DNGVersion. The tag of IFD 0 is delivered in the local object and then unpacked as
    // bytes.
    ASSERT_EQ(dng.GetTag(&tag, 0, 50706, nullptr), 0);
    ASSERT_EQ(tag.GetBYTE(version), 0);
    std::string text;
    // Joins the bytes with single spaces, the way exiftool prints a list. std::to_string widens
    // each byte to a number, so 1 gives "1" and not a control character.
    for (int32_t i = 0; i < version.GetValidCount(); ++i) text += (i ? " " : "") + std::to_string(*version.GetAt(i));
    EXPECT_EQ(text, RavTestExiftoolValue(tags, "IFD0:DNGVersion"));
    // The fixed text is needed besides the comparison: two sides that were both wrong in the same
    // way would still agree.
    EXPECT_EQ(text, "1 4 0 0");
    RavZString value;
    ASSERT_EQ(dng.GetTag(&tag, 0, 50708, nullptr), 0);
    tag.GetASCII(value);
    EXPECT_EQ(std::string(value), RavTestExiftoolValue(tags, "IFD0:UniqueCameraModel"));
    dng.GetMake(value, 0);
    EXPECT_EQ(std::string(value), RavTestExiftoolValue(tags, "IFD0:Make"));
    EXPECT_EQ(std::to_string(dng.GetImageWidth(0)), RavTestExiftoolValue(tags, "IFD0:ImageWidth"));
    EXPECT_EQ(std::to_string(dng.GetImageLength(0)), RavTestExiftoolValue(tags, "IFD0:ImageHeight"));
    EXPECT_EQ(std::to_string(dng.GetISOSpeedRatings()), RavTestExiftoolValue(tags, "ExifIFD:ISO"));
    RavZBufferINT8U cfa;
    ASSERT_EQ(dng.GetIFDPointer(nullptr, 0)->GetCFAPattern(cfa), 0);
    text.clear();
    for (int32_t i = 0; i < cfa.GetValidCount(); ++i) text += (i ? " " : "") + std::to_string(*cfa.GetAt(i));
    // exiftool calls the TIFF/EP tag CFAPattern2 to keep it apart from the CFAPattern of the Exif
    // IFD.
    EXPECT_EQ(text, RavTestExiftoolValue(tags, "IFD0:CFAPattern2"));
  }
}

// DateTimeOriginal (36867) belongs in the Exif IFD. NormalizeTags moves it there from IFD0, but
// only when there is an Exif IFD to take it; otherwise it reports non-zero and leaves the tag
// alone, so the date is not lost.
TEST(DngReader, NormalizeMovesDateTimeOriginal) {
  RavZTiffExifDNG dng;
  RavZTiffExifIFD ifd;
  RavZTiffExifTag tag;
  tag.SetASCII(36867, "2020:01:02 03:04:05");
  ifd.SetTag(tag);
  dng.InsertIFD(ifd, -1);
  EXPECT_NE(dng.NormalizeTags(), 0);  // no Exif IFD: IFD0 keeps it
  // With a null target GetTag serves as a presence test: 0 means the tag is in that IFD.
  EXPECT_EQ(dng.GetTag(nullptr, 0, 36867, nullptr), 0);
  // An empty Exif IFD is enough as a destination.
  dng.InsertExifIFD(RavZTiffExifIFD(), -1);
  EXPECT_EQ(dng.NormalizeTags(), 0);
  EXPECT_NE(dng.GetTag(nullptr, 0, 36867, nullptr), 0);
  // The getter finds the date in its new place, so the move changed the location and not the text.
  EXPECT_EQ(std::string(dng.GetDateTimeOriginal()), "2020:01:02 03:04:05");
}

// DNG exports of the DNG form, checked with exiftool and libtiff.
TEST(DngExport, ExportsReadByExiftoolAndLibtiff) {
  RavTestTempDir dir;
  // Code 0 exports three samples per pixel as linear raw, code 6 one sample per pixel as a
  // four-colour mosaic. Each runs from a source in either byte order.
  for (int32_t code : {0, 6}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << "code " << code << " big " << big);
      const std::vector<uint8_t> file = DngFile(big);
      RavZTiffExifDNG dng;
      RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
      ASSERT_EQ(dng.Read(&storage), 0);
      // The trailing blanks are there on purpose: UniqueCameraModel is expected below as "KVR
      // TEST" without them.
      dng.SetModel("KVR TEST   ", 0);
      // A JPEG preview for sub-IFD 1.
      RavZTiffExifIFD previewIfd;
      RavZTiffExifTag tag;
      tag.SetLONGValue(256, 32);
      previewIfd.SetTag(tag);
      tag.SetLONGValue(257, 24);
      previewIfd.SetTag(tag);
      RavZBufferINT8U previewBytes;
      // The preview is not decoded by the checks below, so these 100 bytes need not form a real
      // JPEG. They only have to give sub-IFD 1 something to carry.
      previewBytes.Alloc(100, true);
      dng.SetExtraSubIFD(true, &previewBytes, &previewIfd);

      RavZTiffExifDNGWriteInfo info;
      info.m_cfaCode = code;
      if (code == 6) info.m_photometric = 32803;
      const int32_t samples = code == 6 ? 1 : 3;
      // The channels differ so that their order and the choice among them can be seen in the
      // written levels.
      const _RAVZPIXEL48 black{{10, 20, 30}};
      const _RAVZPIXEL48 white{{1000, 900, 1100}};
      // 16 x 8 pixels of three bytes make 384, the size that goes with the thumbnail arguments of
      // the export call.
      std::vector<uint8_t> thumbRows(16 * 8 * 3, 0x33);
      RavZBufferINT8U thumb;
      thumb.Alloc(static_cast<int32_t>(thumbRows.size()), true);
      std::memcpy(thumb.GetAt(0), thumbRows.data(), thumbRows.size());
      // The caller owns the exported object, hence the unique_ptr. The arguments start with the
      // raw image's width 8, height 4 and 16 bits per sample; the later 16 and 8 are the
      // thumbnail's size.
      std::unique_ptr<RavZTiffExif> out(dng.CreateExportExifForDng(8, 4, 16, samples, &black, &white, 72, 72, 16, 8,
                                                                    &thumb, false, true, 0x0220, &info, nullptr));
      ASSERT_NE(out, nullptr);
      RavZBufferINT8U written;
      ASSERT_EQ(out->WriteToBuffer(written), 0);
      std::vector<uint8_t> bytes(written.GetAt(0), written.GetAt(0) + written.GetValidCount());
      // WriteToBuffer yields the metadata without the raw samples. The caller appends them
      // straight after it: 8 x 4 pixels of 2 bytes are 64 bytes for one sample and 192 for three.
      // Anything put in between would shift the strip away from its recorded offset.
      bytes.resize(bytes.size() + 8 * 4 * 2 * samples, 0x11);
      const std::string path = dir.writeFile("out.dng", bytes.data(), bytes.size());

      RavTestExiftoolTags tags;
      ASSERT_TRUE(RavTestExiftool(path, tags));
      // The source says 1 4 0 0, so the export writes a version of its own instead of carrying the
      // old one over.
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:DNGVersion"), "1 1 0 0");
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:UniqueCameraModel"), "KVR TEST");
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:Make"), "KORVEL");
      // Type 1 marks a reduced image and 0 the full one: IFD0 holds the thumbnail, the first
      // sub-IFD the raw image and the second the preview.
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:SubfileType"), "1");
      EXPECT_EQ(RavTestExiftoolValue(tags, "SubIFD:SubfileType"), "0");
      EXPECT_EQ(RavTestExiftoolValue(tags, "SubIFD1:SubfileType"), "1");
      // 17 is standard light A and 21 is D65 in the Exif light source list.
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:CalibrationIlluminant1"), "17");
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:CalibrationIlluminant2"), "21");
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:BaselineExposure"), "-0.5");
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:AsShotWhiteXY"), "0.3126983643 0.328994751");
      // Three samples get the channels in reverse order of the pixel's array, so {10, 20, 30} is
      // written as 30 20 10. A single sample gets one level for the whole mosaic: 30 is the
      // highest of the blacks and 900 the lowest of the whites.
      EXPECT_EQ(RavTestExiftoolValue(tags, "SubIFD:BlackLevel"), code == 6 ? "30" : "30 20 10");
      EXPECT_EQ(RavTestExiftoolValue(tags, "SubIFD:WhiteLevel"), code == 6 ? "900" : "1100 900 1000");
      if (code == 0) {
        EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:ColorMatrix1"), "1 0 0 0 1 0 0 0 1");
        // 34892 is LinearRaw, the code for samples that are no longer a mosaic.
        EXPECT_EQ(RavTestExiftoolValue(tags, "SubIFD:PhotometricInterpretation"), "34892");
        EXPECT_EQ(RavTestExiftoolValue(tags, "SubIFD:CFAPlaneColor"), "<none>");
      } else {
        EXPECT_EQ(RavTestExiftoolValue(tags, "SubIFD:CFAPlaneColor"), "1 4 3 5");
        const std::string m1 = RavTestExiftoolValue(tags, "IFD0:ColorMatrix1");
        EXPECT_EQ(m1, RavTestExiftoolValue(tags, "IFD0:ColorMatrix2"));
        // Eleven blanks separate twelve numbers, the 4 x 3 matrix of the four-colour pattern.
        EXPECT_EQ(std::count(m1.begin(), m1.end(), ' '), 11) << m1;
      }

      // The handler is global to the process and stays set after this test.
      TIFFSetWarningHandler(QuietTiff);
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      uint16_t subCount = 0;
      toff_t* subOffsets = nullptr;
      ASSERT_EQ(TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &subOffsets), 1);
      ASSERT_EQ(subCount, 2);
      // The offset is copied out first because the array belongs to the current directory, and
      // TIFFSetSubDirectory frees that directory's data.
      const toff_t first = subOffsets[0];
      ASSERT_EQ(TIFFSetSubDirectory(tif, first), 1);
      // TIFFGetField writes through untyped variable arguments, so these widths must match the
      // tags: 32 bits for the image width, 16 for the photometric code.
      uint32_t width = 0;
      uint16_t photometric = 0;
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
      EXPECT_EQ(width, 8u);
      EXPECT_EQ(photometric, code == 6 ? 32803 : 34892);
      std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
      // Row 3 is the last of the four, so reading it shows that the strip reaches down to the
      // appended samples.
      EXPECT_EQ(TIFFReadScanline(tif, row.data(), 3, 0), 1);
      EXPECT_EQ(row[0], 0x11);
      TIFFClose(tif);
    }
  }
}

// The side records of a source's image IFD describe the file and the
// preview of IFD0: a DNG export carries one copy of each there (exiftool
// lists one IPTC record, one profile, one set of image resources), and the
// raw sub-IFD none, whose samples no ICC profile describes.
TEST(DngExport, SideRecordsLandOnceInIFD0) {
  RavTestTempDir dir;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    // The source with the records in its IFD 0, as a file holds them.
    RavZTiffExifDNG first;
    const std::vector<uint8_t> plain = DngFile(big);
    RavZStorageMemBrowse plainStorage(plain.data(), static_cast<LONG>(plain.size()));
    ASSERT_EQ(first.Read(&plainStorage), 0);
    RavZIptcRecord record;
    // Dataset 2:05 is the IPTC object name.
    const std::vector<uint8_t> iptc = RavTestJpegBuilder::iptcDataset(2, 5, {'T', 'i', 't', 'l', 'e'});
    ASSERT_EQ(record.Parse(RavZByteView(iptc.data(), iptc.size())), 0);
    first.SetIptcRecord(&record);
    const std::vector<uint8_t> icc = RavTestIcc::Builder()
                                         .Header(RavTestIcc::Sig("mntr"), RavTestIcc::Sig("RGB "), RavTestIcc::Sig("XYZ "))
                                         .Tag(RavTestIcc::Sig("desc"), RavTestIcc::Desc("Side Test"))
                                         .Build();
    first.SetICCProfileBytes(icc.data(), static_cast<int32_t>(icc.size()));
    RavZTiffExifTag resources;
    // Image resource 1028 is the one that holds an IPTC record, so the same title is in the source
    // twice: once in its own tag and once inside the resources.
    const std::vector<uint8_t> block = RavTestJpegBuilder::psResource(1028, "", iptc);
    ASSERT_EQ(resources.SetUNDEFINED(34377, block.data(), static_cast<int32_t>(block.size())), 0);
    first.GetIFDPointer(nullptr, 0)->SetTag(resources);
    RavZBufferINT8U sourceBytes;
    // Writing the source and reading it into a second object makes the export start from parsed
    // tags instead of from what the setters left in memory.
    ASSERT_EQ(first.WriteToBuffer(sourceBytes), 0);
    RavZTiffExifDNG dng;
    RavZStorageMemBrowse storage(sourceBytes.GetAt(0), sourceBytes.GetValidCount());
    ASSERT_EQ(dng.Read(&storage), 0);

    RavZTiffExifDNGWriteInfo info;
    const _RAVZPIXEL48 black{{0, 0, 0}};
    const _RAVZPIXEL48 white{{4095, 4095, 4095}};
    const std::vector<uint8_t> thumbRows(16 * 8 * 3, 0x33);
    RavZBufferINT8U thumb;
    thumb.Alloc(static_cast<int32_t>(thumbRows.size()), true);
    std::memcpy(thumb.GetAt(0), thumbRows.data(), thumbRows.size());
    std::unique_ptr<RavZTiffExif> out(dng.CreateExportExifForDng(8, 4, 16, 3, &black, &white, 72, 72, 16, 8, &thumb,
                                                                  false, true, 0x0220, &info, nullptr));
    ASSERT_NE(out, nullptr);
    RavZBufferINT8U written;
    ASSERT_EQ(out->WriteToBuffer(written), 0);
    std::vector<uint8_t> bytes(written.GetAt(0), written.GetAt(0) + written.GetValidCount());
    // 8 x 4 pixels with three 2-byte samples: 192 bytes of raw data after the metadata.
    bytes.resize(bytes.size() + 8 * 4 * 2 * 3, 0x11);
    const std::string path = dir.writeFile("side.dng", bytes.data(), bytes.size());
    RavTestExiftoolTags tags;
    ASSERT_TRUE(RavTestExiftool(path, tags));
    EXPECT_EQ(RavTestExiftoolValue(tags, "ExifTool:Warning"), "<none>");
    EXPECT_EQ(RavTestExiftoolValue(tags, "IPTC:ObjectName"), "Title");
    EXPECT_EQ(RavTestExiftoolValue(tags, "IPTC2:ObjectName"), "Title");  // from the image resources
    // exiftool numbers repeated groups, so a third IPTC group or a second profile would betray a
    // duplicate copy.
    EXPECT_EQ(RavTestExiftoolValue(tags, "IPTC3:ObjectName"), "<none>");
    EXPECT_EQ(RavTestExiftoolValue(tags, "ICC_Profile:ProfileDescription"), "Side Test");
    EXPECT_EQ(RavTestExiftoolValue(tags, "ICC_Profile2:ProfileDescription"), "<none>");
    RavZTiffExif back;
    RavZStorageMemBrowse backStorage(bytes.data(), static_cast<LONG>(bytes.size()));
    ASSERT_EQ(back.Read(&backStorage), 0);
    const RavZTiffExifIFD* raw = back.GetSubIFDPointer(nullptr, 0);
    ASSERT_NE(raw, nullptr);
    // 33723 is the IPTC record, 34377 the image resources and 34675 the ICC profile. The next loop
    // looks for the same three in IFD0, so tags dropped altogether can't pass.
    for (uint16_t number : {33723, 34377, 34675}) EXPECT_EQ(raw->FindTagPointer(number), nullptr) << number;
    for (uint16_t number : {33723, 34377, 34675})
      EXPECT_NE(back.GetIFDPointer(nullptr, 0)->FindTagPointer(number), nullptr) << number;
  }
}

// An object whose only IFD holds just a Make, with no thumbnail rows given, can't be exported. The
// result is a null pointer, so callers must test it before they write.
TEST(DngExport, RefusesWithoutThumbnailIFD) {
  RavZTiffExifDNG dng;
  RavZTiffExifIFD ifd;
  RavZTiffExifTag tag;
  tag.SetASCII(271, "KORVEL");
  ifd.SetTag(tag);
  dng.InsertIFD(ifd, -1);
  const _RAVZPIXEL48 black{{0, 0, 0}};
  const _RAVZPIXEL48 white{{4095, 4095, 4095}};
  EXPECT_EQ(dng.CreateExportExifForDng(8, 2, 16, 1, &black, &white, 72, 72, 0, 0, nullptr, false, true, 0x0220,
                                       nullptr, nullptr),
            nullptr);
}

// A DNG-like file cut in the middle of a long value (the original raw file
// name that ends IFD0's values): the entry is dropped and counted, IFD0 and its
// other tags are kept, as exiftool keeps them ("Error reading value for IFD0
// entry N").
TEST(DngReader, CutInsideAValueKeepsTheOtherTagsLikeExiftool) {
  RavTestTempDir dir;
  for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    RavTestTiffBuilder b(order);
    const auto ifd0 = b.addIfd();
    // The tags go in by ascending number, and the name comes last so that the cut can touch no
    // other value.
    b.setLongs(ifd0, 254, {0});
    b.setLongs(ifd0, 256, {64});
    b.setLongs(ifd0, 257, {48});
    b.setAscii(ifd0, 271, "Korvel");
    b.setAscii(ifd0, 272, "K-1 Mark II");
    b.setBytes(ifd0, 50706, {1, 4, 0, 0});
    b.setSRationals(ifd0, 50721, {{10, 8}, {-3, 8}, {0, 1}, {-1, 2}, {12, 8}, {1, 8}, {0, 1}, {1, 8}, {6, 8}});
    std::string name;
    // 30 characters repeated 40 times make 1200, so the cut at half the length falls 600 bytes
    // into the value.
    for (int i = 0; i < 40; ++i) name += "a long original raw file name ";
    b.setAscii(ifd0, 50827, name);
    // The first build settles the layout, because valueOffset is needed to place the cut. The
    // second build then returns the shortened file.
    b.build();
    b.cutAt(b.valueOffset(ifd0, 50827) + name.size() / 2);
    const std::vector<uint8_t> file = b.build();

    RavZTiffExif x;
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    ASSERT_EQ(x.Read(&storage), 0);
    // The damage costs a single entry and no IFD, and both counts are kept apart.
    EXPECT_EQ(x.GetDroppedEntryCount(), 1);
    EXPECT_EQ(x.GetDroppedIFDCount(), 0);
    const RavZTiffExifIFD* ifd = x.GetIFDPointer(nullptr, 0);
    ASSERT_NE(ifd, nullptr);
    EXPECT_EQ(ifd->FindTagPointer(50827), nullptr);
    // Eight tags were set and one was dropped.
    EXPECT_EQ(ifd->GetTagCount(), 7);

    const std::string path = dir.writeFile("cut.dng", file.data(), file.size());
    RavTestExiftoolTags tags;
    ASSERT_TRUE(RavTestExiftool(path, tags));
    // exiftool numbers the entry in file order (sorted here: 50827 is the 8th).
    EXPECT_EQ(RavTestExiftoolValue(tags, "ExifTool:Warning"), "Error reading value for IFD0 entry 7");
    // The warning counts from 0, which makes the eighth entry number 7. The tag is absent from the
    // listing as well.
    EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:OriginalRawFileName"), "<none>");
    int exiftoolIfd0 = 0;
    // rfind with position 0 can match only at the start of the key, so it works as a prefix test.
    // The sum is the number of IFD0 tags exiftool kept, which must be the reader's 7.
    for (const auto& [key, values] : tags) exiftoolIfd0 += key.rfind("IFD0:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(exiftoolIfd0, ifd->GetTagCount());
    RavZString text;
    ASSERT_EQ(ifd->FindTagPointer(272)->GetASCII(text), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(text)), RavTestExiftoolValue(tags, "IFD0:Model"));
    ASSERT_EQ(ifd->FindTagPointer(271)->GetASCII(text), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(text)), RavTestExiftoolValue(tags, "IFD0:Make"));
    RavZTiffExifTag tag;
    RavZBufferINT8U version;
    ASSERT_EQ(x.GetTag(&tag, 0, 50706, nullptr), 0);
    ASSERT_EQ(tag.GetBYTE(version), 0);
    EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:DNGVersion"), "1 4 0 0");
    EXPECT_EQ(version.GetValidCount(), 4);
  }
}
