// Writing, export copies, thumbnails and in-place updates of RavZTiffExif.
// Written files are checked with libtiff, tiffinfo and exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifRAV.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> WrittenBytes(RavZTiffExif& exif) {
  RavZBufferINT8U buffer;
  EXPECT_EQ(exif.WriteToBuffer(buffer), 0);
  return std::vector<uint8_t>(buffer.GetAt(0), buffer.GetAt(0) + buffer.GetValidCount());
}

bool ReadBack(const std::vector<uint8_t>& bytes, RavZTiffExif& out, bool thumbnail = true) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  out.SetThumbnailFlag(thumbnail);
  return out.Read(&storage) == 0;
}

int32_t TagLong(const RavZTiffExifIFD* ifd, uint16_t number) {
  int32_t v = -12345;
  if (ifd != nullptr) ifd->GetTagLong(v, number);
  return v;
}

std::vector<uint32_t> Longs(const RavZTiffExifIFD* ifd, uint16_t number) {
  const RavZTiffExifTag* tag = ifd ? ifd->FindTagPointer(number) : nullptr;
  RavZBufferINT32U values;
  if (tag == nullptr || tag->GetLONGArray(values) != 0) return {};
  return std::vector<uint32_t>(values.GetAt(0), values.GetAt(0) + values.GetValidCount());
}

RavZTiffExifTag AsciiTag(uint16_t number, const char* text) {
  RavZTiffExifTag tag;
  tag.SetASCII(number, text);
  return tag;
}

RavZTiffExifTag ShortTag(uint16_t number, uint16_t v) {
  RavZTiffExifTag tag;
  tag.SetSHORTValue(number, v);
  return tag;
}

std::vector<uint8_t> Rgb(int32_t w, int32_t h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  return rgb;
}

RavZBufferINT8U Buffer(const std::vector<uint8_t>& bytes) {
  RavZBufferINT8U b;
  b.Alloc(static_cast<int32_t>(bytes.size()), true);
  std::memcpy(b.GetAt(0), bytes.data(), bytes.size());
  return b;
}

// A KvrBuilder file read by the plain object, with the thumbnail loaded.
std::unique_ptr<RavZTiffExif> ReadKvr(bool bigEndian, bool thumbnail = true) {
  KvrBuilderOptions options;
  options.bigEndian = bigEndian;
  const std::vector<uint8_t> file = KvrBuilder(options).Build();
  auto exif = std::make_unique<RavZTiffExif>();
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  exif->SetThumbnailFlag(thumbnail);
  EXPECT_EQ(exif->Read(&storage), 0);
  return exif;
}

void QuietWriteTiff(const char*, const char*, va_list) {}

}  // namespace

TEST(TiffExifWrite, EmptyObjectIsTheBareHeaderAndPrepareWriteIsTheSize) {
  RavZTiffExif empty;
  EXPECT_EQ(empty.PrepareWrite(), 8);
  EXPECT_EQ(WrittenBytes(empty), (std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 0}));

  std::unique_ptr<RavZTiffExif> exif = ReadKvr(false);
  const int64_t first = exif->PrepareWrite();
  EXPECT_EQ(exif->PrepareWrite(), first);
  EXPECT_EQ(static_cast<int64_t>(WrittenBytes(*exif).size()), first);
}

// A structure with every kind of IFD, IPTC, ICC and a raw thumbnail, written
// at position 100 of a storage in both byte orders and read back from there.
TEST(TiffExifWrite, RoundTripAtAnOffsetKeepsListsTagsAndSideData) {
  for (bool big : {false, true}) {
    for (bool iptcAsLong : {false, true}) {
      SCOPED_TRACE(testing::Message() << "big " << big << " long " << iptcAsLong);
      RavZTiffExif exif;
      exif.SetByteOrder(big);
      RavZTiffExifIFD ifd;
      ifd.SetTag(AsciiTag(271, "Maker"));
      ifd.SetTag(ShortTag(274, 3));
      exif.InsertIFD(ifd, -1);
      exif.InsertIFD(RavZTiffExifIFD(), -1);
      RavZTiffExifIFD exifIfd;
      exifIfd.SetTag(ShortTag(34855, 400));
      exif.InsertExifIFD(exifIfd, -1);
      RavZTiffExifIFD interop;
      interop.SetTag(AsciiTag(1, "R98"));
      exif.InsertInteropIFD(interop, -1);
      RavZTiffExifIFD gps;
      gps.SetTag(AsciiTag(1, "N"));
      exif.InsertGPSIFD(gps, -1);
      RavZTiffExifIFD sub;
      sub.SetTag(ShortTag(254, 0));
      exif.InsertSubIFD(sub, -1);
      const std::vector<uint8_t> icc(33, 0x5A);
      exif.SetICCProfileBytes(icc.data(), 33);
      RavZIptcRecord record;
      const std::vector<uint8_t> data = RavTestJpegBuilder::iptcDataset(2, 120, {'h', 'i', '!'});
      record.Parse(RavZByteView(data.data(), data.size()));
      exif.SetIptcRecord(&record);
      exif.SetIptcStoredAsLong(iptcAsLong);
      const RavZBufferINT8U thumb = Buffer(Rgb(5, 3));
      ASSERT_EQ(exif.SetRawThumbnail(&thumb, 5, 3, 72, 72), 0);

      const int64_t size = exif.PrepareWrite();
      RavZStorageMemoryWrite memory;
      const std::vector<uint8_t> lead(100, 0xEE);
      ASSERT_EQ(RavZStorage::WriteData(&memory, lead.data(), 100), 0);
      ASSERT_EQ(exif.Write(&memory), 0);
      ASSERT_EQ(memory.GetSize(), 100 + size);
      std::vector<uint8_t> all(static_cast<size_t>(memory.GetSize()));
      memory.Seek(0, RAVZ_SEEK_SET);
      RavZStorage::ReadData(&memory, all.data(), static_cast<LONG>(all.size()));
      const std::vector<uint8_t> tiff(all.begin() + 100, all.end());

      RavZTiffExif back;
      ASSERT_TRUE(ReadBack(tiff, back));
      EXPECT_EQ(back.IsBigEndian(), big);
      EXPECT_EQ(back.GetIFDCount(), 2);
      EXPECT_EQ(back.GetExifIFDCount(), 1);
      EXPECT_EQ(back.GetInteropIFDCount(), 1);
      EXPECT_EQ(back.GetGPSIFDCount(), 1);
      EXPECT_EQ(back.GetSubIFDCount(), 1);
      EXPECT_EQ(back.GetOrientation(0), 3);
      EXPECT_EQ(back.GetISOSpeedRatings(), 400);
      EXPECT_EQ(std::string(back.GetInteroperabilityIndex()), "R98");
      ASSERT_NE(back.GetICCProfile(), nullptr);
      EXPECT_EQ(back.GetICCProfile()->GetValidCount(), 33);
      EXPECT_EQ(back.IsIptcStoredAsLong(), iptcAsLong);
      std::unique_ptr<RavZIptcRecord> iptc(back.GetIptcRecord());
      ASSERT_NE(iptc, nullptr);
      EXPECT_EQ(iptc->GetCount(), 1);
      RavZBufferINT8U rows;
      int32_t w = 0, h = 0;
      ASSERT_EQ(back.GetRawThumbnail(&rows, &w, &h), 0);
      EXPECT_EQ(w, 5);
      EXPECT_EQ(h, 3);
      EXPECT_EQ(std::vector<uint8_t>(rows.GetAt(0), rows.GetAt(0) + rows.GetValidCount()), Rgb(5, 3));
    }
  }
}

// Exports of Korvel-layout files: libtiff, tiffinfo and exiftool read them
// with the object's tags; the engine's own check gives the data length.
TEST(TiffExifExport, TiffExportsReadByLibtiffTiffinfoAndExiftool) {
  RavTestTempDir dir;
  struct Case {
    bool big;
    bool rawThumbnail;
    bool photographic;
  };
  for (const Case& k : {Case{false, true, true}, Case{true, true, false}, Case{true, false, true},
                        Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "big " << k.big << " raw " << k.rawThumbnail << " photo " << k.photographic);
    std::unique_ptr<RavZTiffExif> source = ReadKvr(k.big);
    // Side data the Korvel files lack: IPTC, ICC and GPS.
    RavZIptcRecord record;
    const std::vector<uint8_t> data = RavTestJpegBuilder::iptcDataset(2, 120, {'c', 'a', 'p'});
    record.Parse(RavZByteView(data.data(), data.size()));
    source->SetIptcRecord(&record);
    source->SetIptcStoredAsLong(k.big);
    const std::vector<uint8_t> icc(40, 7);
    source->SetICCProfileBytes(icc.data(), 40);
    RavZTiffExifIFD gps;
    const uint8_t version[4] = {2, 2, 0, 0};
    RavZTiffExifTag tag;
    tag.SetBYTE(0, version, 4);
    gps.SetTag(tag);
    gps.SetTag(AsciiTag(1, "N"));
    source->InsertGPSIFD(gps, -1);

    const std::vector<uint8_t> rgb = Rgb(160, 120);
    const RavZBufferINT8U thumbRaw = Buffer(rgb);
    RavZBufferINT8U thumbJpeg;
    ASSERT_EQ(source->GetJpegThumbnail(thumbJpeg), 0);
    // Equal channels: libtiff takes one sample range for all samples.
    const _RAVZPIXEL48 black{{2, 2, 2}};
    const _RAVZPIXEL48 white{{250, 250, 250}};
    std::unique_ptr<RavZTiffExif> out(source->CreateExportExif(
        8, 4, 8, 3, &black, &white, 300, 300, k.rawThumbnail ? 160 : 1, k.rawThumbnail ? 120 : 1,
        k.rawThumbnail ? &thumbRaw : &thumbJpeg, !k.rawThumbnail, k.photographic, 1, 0x0220, true, nullptr));
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> file = WrittenBytes(*out);
    const std::vector<uint8_t> pixels(8 * 4 * 3, 0x80);
    file.insert(file.end(), pixels.begin(), pixels.end());
    const std::string path = dir.writeFile("export.tif", file.data(), file.size());

    // An IFD1 holding a JPEG thumbnail has no ImageLength, which libtiff
    // requires of every directory: tiffinfo and libtiff read IFD1 only in
    // its raw form, exiftool in both.
    std::string text;
    if (k.rawThumbnail) {
      EXPECT_EQ(RavTestRun("tiffinfo '" + path + "' 2>&1", &text), 0) << text;
      EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    }

    TIFFSetWarningHandler(QuietWriteTiff);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    EXPECT_EQ(width, 8u);
    std::vector<uint8_t> row(24);
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), 3, 0), 1);
    EXPECT_EQ(row[5], 0x80);
    uint32_t thumbWidth = 0;
    if (k.rawThumbnail) {
      ASSERT_EQ(TIFFReadDirectory(tif), 1);  // IFD1, the thumbnail
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &thumbWidth);
      EXPECT_EQ(thumbWidth, 160u);
      std::vector<uint8_t> thumbRow(480);
      ASSERT_EQ(TIFFReadScanline(tif, thumbRow.data(), 119, 0), 1);
      EXPECT_EQ(std::memcmp(thumbRow.data(), rgb.data() + 119 * 480, 480), 0);
      EXPECT_EQ(TIFFReadDirectory(tif), 0);
    }
    TIFFSetDirectory(tif, 0);
    toff_t exifOffset = 0, gpsOffset = 0;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset), 1);
    ASSERT_EQ(TIFFReadEXIFDirectory(tif, exifOffset), 1);
    uint16_t isoCount = 0;
    uint16_t* iso = nullptr;
    ASSERT_EQ(TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &isoCount, &iso), 1);
    EXPECT_EQ(iso[0], 100);
    TIFFSetDirectory(tif, 0);
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset), 1);
    EXPECT_EQ(TIFFReadGPSDirectory(tif, gpsOffset), 1);
    TIFFClose(tif);

    RavTestExiftoolTags tags;
    ASSERT_TRUE(RavTestExiftool(path, tags));
    EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:ImageWidth"), "8");
    EXPECT_EQ(RavTestExiftoolValue(tags, "ExifIFD:ISO"), "100");
    EXPECT_EQ(RavTestExiftoolValue(tags, "GPS:GPSLatitudeRef"), "N");
    EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:XResolution"), "300");
    EXPECT_NE(RavTestExiftoolValue(tags, "IPTC:Caption-Abstract"), "<none>");
    EXPECT_EQ(RavTestExiftoolValue(tags, k.photographic ? "IFD0:ReferenceBlackWhite" : "IFD0:MaxSampleValue"),
              k.photographic ? "2 250 2 250 2 250" : "250 250 250");
    if (k.rawThumbnail) {
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD1:ImageWidth"), "160");
    } else {
      EXPECT_NE(RavTestExiftoolValue(tags, "IFD1:ThumbnailImage"), "<none>");
    }

    RavZTiffExif back;
    ASSERT_TRUE(ReadBack(file, back));
    EXPECT_EQ(back.GetIFDCount(), 2);
    EXPECT_EQ(back.GetImageWidth(0), 8);
    EXPECT_EQ(back.HasThumbnail(), true);
    EXPECT_EQ(back.IsRawThumbnail(), k.rawThumbnail);
    if (k.photographic && k.rawThumbnail) {
      RavZTiffExif check;
      RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
      int64_t length = 0;
      ASSERT_EQ(check.ValidateExif(&storage, length), 0);
      EXPECT_EQ(length, static_cast<int64_t>(file.size() + (file.size() & 1)));
    }
  }
}

TEST(TiffExifExport, StripsFollowTheStructureAndSampleRangesAreLeftOutWhenFull) {
  RavZTiffExif source;
  RavZTiffExifIFD ifd;
  ifd.SetTag(AsciiTag(271, "M"));
  source.InsertIFD(ifd, -1);
  const _RAVZPIXEL48 black{{0, 0, 0}};
  const _RAVZPIXEL48 white{{255, 255, 255}};
  std::unique_ptr<RavZTiffExif> out(
      source.CreateExportExif(100, 2, 8, 3, &black, &white, -1, -1, 0, 0, nullptr, false, false, 1, 0x0220, true,
                              nullptr));
  ASSERT_NE(out, nullptr);
  const int64_t size = out->PrepareWrite();
  const RavZTiffExifIFD* ifd0 = out->GetIFDPointer(nullptr, 0);
  EXPECT_EQ(Longs(ifd0, 273), (std::vector<uint32_t>{uint32_t(size), uint32_t(size + 300)}));
  EXPECT_EQ(Longs(ifd0, 279), (std::vector<uint32_t>{300, 300}));
  EXPECT_EQ(TagLong(ifd0, 278), 1);
  EXPECT_EQ(TagLong(ifd0, 262), 2);
  for (uint16_t absent : {280, 281, 532}) EXPECT_EQ(ifd0->FindTagPointer(absent), nullptr) << absent;
  // No resolution given and none in the source: 72 dpi.
  EXPECT_EQ(out->GetXResolution(0), 72.0);
  for (bool photographic : {false, true}) {
    std::unique_ptr<RavZTiffExif> grey(source.CreateExportExif(4, 1, 8, 1, &black, &white, 1, 1, -1, -1, nullptr,
                                                               false, photographic, 1, 0x0220, true, nullptr));
    ASSERT_NE(grey, nullptr);
    const RavZTiffExifIFD* g0 = grey->GetIFDPointer(nullptr, 0);
    EXPECT_EQ(TagLong(g0, 262), 1);
    for (uint16_t absent : {280, 281, 532}) EXPECT_EQ(g0->FindTagPointer(absent), nullptr) << absent;
  }
  // Strips that 32-bit offsets cannot reach: no export.
  EXPECT_EQ(source.CreateExportExif(100000, 60000, 8, 3, nullptr, nullptr, -1, -1, 0, 0, nullptr, false, false, 1,
                                    0x0220, true, nullptr),
            nullptr);
}

// Exports read by libtiff's tools without an error: a 4-sample RGBA source
// (ExtraSamples and SampleFormat of its own layout) exported as 3 samples,
// and a source with IFD1 and IFD2 exported without a thumbnail (IFD1 would
// be left with its size and coding tags but no data, IFD2 would point into
// the source).  tiff2rgba's pixels are the ones written.
TEST(TiffExifExport, AlphaSourcesAndExportsWithoutThumbnailReadInLibtiff) {
  RavTestTempDir dir;
  RavTestTiffBuilder rgba;
  const auto ifd0 = rgba.addIfd();
  rgba.setLongs(ifd0, 256, {8});
  rgba.setLongs(ifd0, 257, {4});
  rgba.setShorts(ifd0, 258, {8, 8, 8, 8});
  rgba.setShorts(ifd0, 262, {2});
  rgba.setShorts(ifd0, 277, {4});
  rgba.setShorts(ifd0, 338, {2});
  rgba.setShorts(ifd0, 339, {1, 1, 1, 1});
  rgba.setAscii(ifd0, 271, "Korvel");
  rgba.setStrips(ifd0, {std::vector<uint8_t>(8 * 4 * 4, 0x40)});
  const std::vector<uint8_t> rgbaFile = rgba.build();
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "RGBA source" : "source with IFD1 and IFD2, no thumbnail");
    std::unique_ptr<RavZTiffExif> source;
    if (variant == 0) {
      source = std::make_unique<RavZTiffExif>();
      ASSERT_TRUE(ReadBack(rgbaFile, *source, false));
    } else {
      source = ReadKvr(true, false);
      ASSERT_EQ(source->GetIFDCount(), 3);
    }
    std::unique_ptr<RavZTiffExif> out(source->CreateExportExif(8, 4, 8, 3, nullptr, nullptr, -1, -1, -1, -1, nullptr,
                                                                false, true, 1, 0x0220, true, nullptr));
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> file = WrittenBytes(*out);
    const std::vector<uint8_t> pixels = Rgb(8, 4);
    file.insert(file.end(), pixels.begin(), pixels.end());
    RavZTiffExif back;
    ASSERT_TRUE(ReadBack(file, back, false));
    EXPECT_EQ(back.GetIFDCount(), 1);
    for (uint16_t absent : {338, 339}) EXPECT_EQ(back.GetIFDPointer(nullptr, 0)->FindTagPointer(absent), nullptr);

    const std::string path = dir.writeFile("export.tif", file.data(), file.size());
    std::string text;
    EXPECT_EQ(RavTestRun("tiffinfo '" + path + "' 2>&1", &text), 0) << text;
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    EXPECT_EQ(RavTestRun("tiff2rgba '" + path + "' '" + dir.file("rgba.tif") + "' 2>&1", &text), 0) << text;
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    RavTestRgbaImage image;
    ASSERT_TRUE(RavTestReadTiffRgba(path, image));
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 4);
    for (int32_t i = 0; i < 32; ++i) {
      ASSERT_EQ(std::vector<uint8_t>(image.pixels.begin() + 4 * i, image.pixels.begin() + 4 * i + 3),
                std::vector<uint8_t>(pixels.begin() + 3 * i, pixels.begin() + 3 * i + 3))
          << "pixel " << i;
    }
  }
}

// A maker note whose offsets count from the TIFF header, of a maker no
// parser here rewrites, in a JPEG made in code: the export never writes it
// where its offsets break.  Either its tags read back (header-relative, as
// exiftool reads such notes) equal the source's, or the export reports the
// note left out and the file has none; exiftool reads the export without a
// maker-note warning.
TEST(TiffExifExport, OpaqueMakerNoteIsNeverWrittenWhereItsOffsetsBreak) {
  RavTestTempDir dir;
  const std::string firmware = "firmware 1.23, a long text";  // out of line
  auto note = [&](uint32_t at) {
    // An IFD of two entries at the start of the note: 1 ASCII (out of
    // line, at its offset from the TIFF header) and 2 SHORT 7.
    std::vector<uint8_t> n;
    auto u16 = [&](uint16_t v) { n.insert(n.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { n.insert(n.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    u16(2);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(firmware.size() + 1));
    u32(at + 2 + 24 + 4);
    u16(2);
    u16(3);
    u32(1);
    u16(7);
    u16(0);
    u32(0);
    n.insert(n.end(), firmware.begin(), firmware.end());
    n.push_back(0);
    return n;
  };
  RavTestTiffBuilder b;
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "Acme Cameras");
  b.setAscii(ifd0, 272, "A-1");
  const auto exif = b.addSubIfd(ifd0, 34665);
  b.setBytes(exif, 36864, {'0', '2', '3', '0'}, RavTestTiffType::Undefined);
  b.setShorts(exif, 34855, {200});
  b.setBytes(exif, 37500, note(0), RavTestTiffType::Undefined);
  b.build();
  const uint32_t noteAt = static_cast<uint32_t>(b.valueOffset(exif, 37500));
  b.setBytes(exif, 37500, note(noteAt), RavTestTiffType::Undefined);
  const std::vector<uint8_t> tiff = b.build();
  ASSERT_EQ(b.valueOffset(exif, 37500), noteAt);
  RavTestJpegBuilder jpeg;
  jpeg.soi().app1Exif(tiff).sof0(8, 4).sos().eoi();
  const std::vector<uint8_t> source = jpeg.bytes();

  // The note's first tag read as exiftool reads such a note: its IFD at the
  // note's start, value offsets from the TIFF header.
  auto firmwareOf = [](const std::vector<uint8_t>& bytes, uint64_t tiffAt, uint32_t notePosition) {
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    storage.Seek(static_cast<LONG>(tiffAt + notePosition), RAVZ_SEEK_SET);
    RavZTiffExifIFD ifd;
    if (ifd.Read(&storage, false, static_cast<uint32_t>(tiffAt), false, 0, true, 100) != 0) return std::string();
    const RavZTiffExifTag* tag = ifd.FindTagPointer(1);
    RavZString text;
    return tag != nullptr && tag->GetASCII(text) == 0 ? std::string(static_cast<const char*>(text)) : std::string();
  };
  RavZTiffExif read;
  ASSERT_TRUE(ReadBack(source, read, false));
  RavZTiffExifTag sourceNote;
  ASSERT_EQ(read.GetExifTag(&sourceNote, 0, 37500, nullptr), 0);
  ASSERT_EQ(firmwareOf(source, static_cast<uint64_t>(read.GetTiffBaseOffset()), sourceNote.GetValuePosition()),
            firmware);

  for (bool jpegExport : {false, true}) {
    SCOPED_TRACE(jpegExport ? "JPEG export" : "TIFF export");
    std::unique_ptr<RavZTiffExif> out(
        jpegExport ? read.CreateExportExifForJpeg(8, 4, 72, 72, 0, 0, nullptr, false, true, 1, 1, 0x0230, nullptr)
                   : read.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, false, true, 1, 0x0230,
                                           true, nullptr));
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> file = WrittenBytes(*out);
    RavZTiffExif back;
    ASSERT_TRUE(ReadBack(file, back, false));
    RavZTiffExifTag written;
    if (back.GetExifTag(&written, 0, 37500, nullptr) == 0) {
      EXPECT_FALSE(out->IsMakerNoteDropped());
      EXPECT_EQ(firmwareOf(file, 0, written.GetValuePosition()), firmware);
    } else {
      EXPECT_TRUE(out->IsMakerNoteDropped());
    }
    if (jpegExport) continue;
    const std::vector<uint8_t> pixels = Rgb(8, 4);
    file.insert(file.end(), pixels.begin(), pixels.end());
    const std::string path = dir.writeFile("export.tif", file.data(), file.size());
    RavTestExiftoolTags tags;
    ASSERT_TRUE(RavTestExiftool(path, tags));
    EXPECT_EQ(RavTestExiftoolValue(tags, "ExifTool:Warning"), "<none>");
    EXPECT_EQ(RavTestExiftoolValue(tags, "ExifIFD:ISO"), "200");
  }
  // The engine's own parsers rewrite their notes for where they land: their
  // exports keep them (the sample note's tags are checked by their tests).
  EXPECT_FALSE(read.RewritesMakerNote());
}

// The image resources (34377) of a source are a block of bytes whatever
// type its writer gave the tag: an export writes them as UNDEFINED, so
// exiftool reads the export without a warning and finds the resources'
// IPTC record, in either byte order (a source typed IFD is read, as
// exiftool reads it, but no reader takes that type in an export).
TEST(TiffExifExport, ImageResourcesOfAnyTypeAreWrittenAsBytes) {
  RavTestTempDir dir;
  const std::vector<uint8_t> resources =
      RavTestJpegBuilder::psResource(1028, "", RavTestJpegBuilder::iptcDataset(2, 5, {'T', 'i', 't', 'l', 'e', '!'}));
  ASSERT_EQ(resources.size() % 4, 0u);
  for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    for (uint16_t type : {3, 4, 13}) {
      SCOPED_TRACE(testing::Message() << (order == RavZByteOrder::Big ? "MM" : "II") << ", type " << type);
      RavTestTiffBuilder b(order);
      const auto ifd0 = b.addIfd();
      b.setAscii(ifd0, 271, "Korvel");
      const uint32_t size = type == 3 ? 2 : 4;
      b.setRaw(ifd0, 34377, type, static_cast<uint32_t>(resources.size() / size), resources);
      RavZTiffExif source;
      ASSERT_TRUE(ReadBack(b.build(), source, false));
      std::unique_ptr<RavZTiffExif> out(source.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr,
                                                                false, true, 1, 0x0230, true, nullptr));
      ASSERT_NE(out, nullptr);
      std::vector<uint8_t> file = WrittenBytes(*out);
      const std::vector<uint8_t> pixels = Rgb(8, 4);
      file.insert(file.end(), pixels.begin(), pixels.end());
      const std::string path = dir.writeFile("resources.tif", file.data(), file.size());
      RavTestExiftoolTags tags;
      ASSERT_TRUE(RavTestExiftool(path, tags));
      EXPECT_EQ(RavTestExiftoolValue(tags, "ExifTool:Warning"), "<none>");
      EXPECT_EQ(RavTestExiftoolValue(tags, "IPTC:ObjectName"), "Title!");
    }
  }
}

// A file may repeat a tag.  The export removes and replaces every copy, so a
// repeated image pointer of IFD1 is not written: with it the thumbnail step
// of a read would take four strips for eight rows in two-row strips and
// refuse the file.  Each case reads back with its thumbnail step.
TEST(TiffExifExport, RepeatedTagsAreRemovedAndReplacedWhole) {
  auto count = [](const RavZTiffExifIFD* ifd, uint16_t number) {
    int32_t n = 0;
    for (int32_t i = 0; i < ifd->GetTagCount(); ++i) n += ifd->GetTagPointer(i)->GetTagNumber() == number;
    return n;
  };
  auto twice = [](RavZTiffExifIFD& ifd, const RavZTiffExifTag& tag) {
    ifd.AddTag(tag, -2, -1);
    ifd.AddTag(tag, -2, -1);
  };
  RavZTiffExif source;
  RavZTiffExifIFD ifd0;
  ifd0.SetTag(AsciiTag(271, "M"));
  RavZTiffExifTag tag;
  tag.SetLONGValue(256, 99);
  twice(ifd0, tag);
  tag.SetLONGValue(513, 40);
  twice(ifd0, tag);
  source.InsertIFD(ifd0, -1);
  RavZTiffExifIFD ifd1;
  for (auto [number, value] : {std::pair<uint16_t, uint16_t>{256, 4}, {257, 8}, {258, 8}, {277, 3}, {278, 2}})
    ifd1.SetTag(ShortTag(number, value));
  twice(ifd1, ShortTag(259, 1));
  const uint32_t strips[2] = {24, 24};
  tag.SetLONG(273, strips, 2);
  twice(ifd1, tag);
  source.InsertIFD(ifd1, -1);

  const RavZBufferINT8U jpeg = Buffer({0xFF, 0xD8, 0xFF, 0xD9});
  const RavZBufferINT8U rgb = Buffer(Rgb(2, 2));
  struct Case {
    int32_t thumbnailWidth;
    const RavZBufferINT8U* thumbnail;
    bool isJpeg;
  };
  for (const Case& k : {Case{0, nullptr, false}, Case{2, &jpeg, true}, Case{2, &rgb, false}}) {
    SCOPED_TRACE(testing::Message() << "thumbnail width " << k.thumbnailWidth << " jpeg " << k.isJpeg);
    std::unique_ptr<RavZTiffExif> out(source.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, -1, -1, k.thumbnailWidth,
                                                                2, k.thumbnail, k.isJpeg, false, 1, 0x0220, true,
                                                                nullptr));
    ASSERT_NE(out, nullptr);
    RavZTiffExif back;
    ASSERT_TRUE(ReadBack(WrittenBytes(*out), back));
    // Without a thumbnail IFD1 describes no image and is left out.
    ASSERT_EQ(back.GetIFDCount(), k.thumbnail != nullptr ? 2 : 1);
    const RavZTiffExifIFD* b0 = back.GetIFDPointer(nullptr, 0);
    EXPECT_EQ(count(b0, 256), 1);
    EXPECT_EQ(TagLong(b0, 256), 8);
    EXPECT_EQ(count(b0, 513), 0);
    if (k.thumbnail == nullptr) continue;
    const RavZTiffExifIFD* b1 = back.GetIFDPointer(nullptr, 1);
    // A new thumbnail sets Compression, replacing both copies.
    if (k.thumbnail != nullptr) {
      EXPECT_EQ(count(b1, 259), 1);
    }
    EXPECT_EQ(count(b1, 273), k.thumbnail != nullptr && !k.isJpeg ? 1 : 0);
    EXPECT_EQ(back.HasThumbnail(), k.thumbnail != nullptr);
  }
}

TEST(TiffExifExport, JpegExportMakeDatesAndColourSpaceVersions) {
  setenv("TZ", "UTC", 1);
  RavZTiffExif bare;
  bare.InsertIFD(RavZTiffExifIFD(), -1);
  std::unique_ptr<RavZTiffExif> out(
      bare.CreateExportExifForJpeg(640, 480, 72, 72, 1, 1, nullptr, true, true, 1, 1, 0x0220, nullptr));
  ASSERT_NE(out, nullptr);
  RavZString make;
  ASSERT_EQ(out->GetMake(make, 0), 0);
  EXPECT_EQ(std::string(make), " ");
  EXPECT_EQ(out->GetDateTimeOriginal().GetLength(), 19);
  EXPECT_EQ(out->GetPixelXDimension(), 640);
  EXPECT_EQ(std::string(out->GetInteroperabilityIndex()), "R98");
  EXPECT_FALSE(out->IsTiffFile());

  RavZTiffExif named;
  RavZTiffExifIFD ifd;
  ifd.SetTag(AsciiTag(271, "Korvel"));
  named.InsertIFD(ifd, -1);
  RavZTiffExifIFD exif;
  exif.SetTag(AsciiTag(36867, "2001:02:03 04:05:06"));
  named.InsertExifIFD(exif, -1);
  std::unique_ptr<RavZTiffExif> v220(
      named.CreateExportExifForJpeg(8, 8, 72, 72, 1, 1, nullptr, true, true, 2, 1, 0x0220, nullptr));
  ASSERT_NE(v220, nullptr);
  ASSERT_EQ(v220->GetMake(make, 0), 0);
  EXPECT_EQ(std::string(make), "Korvel");
  EXPECT_EQ(std::string(v220->GetDateTimeOriginal()), "2001:02:03 04:05:06");
  EXPECT_EQ(v220->GetColorSpace(), 65535);
  EXPECT_EQ(v220->GetInteropIFDCount(), 0);
  EXPECT_EQ(std::string(v220->GetExifVersion()), "0220");
  std::unique_ptr<RavZTiffExif> v221(
      named.CreateExportExifForJpeg(8, 8, 72, 72, 1, 1, nullptr, true, true, 2, 1, 0x0221, nullptr));
  ASSERT_NE(v221, nullptr);
  EXPECT_EQ(std::string(v221->GetInteroperabilityIndex()), "R03");
  double gamma = 0;
  EXPECT_EQ(v221->GetExifTagDouble(gamma, 0, 42240), 0);
  EXPECT_DOUBLE_EQ(gamma, 2.2);
  EXPECT_NE(v221->GetIFDPointer(nullptr, 0)->FindTagPointer(318), nullptr);
}

TEST(TiffExifExport, StripReduceAndKeepOnlyTags) {
  RavZTiffExif exif;
  RavZTiffExifIFD ifd;
  for (uint16_t number : {256, 257, 271, 700}) ifd.SetTag(ShortTag(number, 1));
  for (int i = 0; i < 3; ++i) exif.InsertIFD(ifd, -1);
  exif.InsertExifIFD(ifd, -1);
  exif.InsertExifIFD(ifd, -1);
  exif.InsertGPSIFD(ifd, -1);
  exif.InsertSubIFD(ifd, -1);
  EXPECT_EQ(exif.StripForExport(), 0);
  EXPECT_EQ(exif.GetIFDCount(), 2);
  EXPECT_EQ(exif.GetExifIFDCount(), 1);
  EXPECT_EQ(exif.GetGPSIFDCount(), 0);
  EXPECT_EQ(exif.GetSubIFDCount(), 0);

  EXPECT_EQ(exif.ReduceToBasicTiff(), 0);
  const RavZTiffExifIFD* ifd0 = exif.GetIFDPointer(nullptr, 0);
  EXPECT_NE(ifd0->FindTagPointer(256), nullptr);
  EXPECT_NE(ifd0->FindTagPointer(257), nullptr);
  EXPECT_EQ(ifd0->FindTagPointer(271), nullptr);
  EXPECT_EQ(ifd0->FindTagPointer(700), nullptr);

  EXPECT_EQ(exif.KeepOnlyTags({}, 1), 0);
  EXPECT_EQ(exif.GetTagCount(1), 0);
  EXPECT_EQ(exif.KeepOnlyTags({}, 5), -1);
}

TEST(TiffExifExport, MultiPictureIndexInTheStructuresByteOrder) {
  RavZTiffExif exif;
  exif.InsertIFD(RavZTiffExifIFD(), -1);
  EXPECT_EQ(exif.MakeMPFIndex(3, 1, 2, 3), -1);
  EXPECT_EQ(exif.GetIFDCount(), 1);
  exif.SetByteOrder(true);
  ASSERT_EQ(exif.MakeMPFIndex(1, 1000, 200, 1100), 0);
  RavZTiffExif back;
  ASSERT_TRUE(ReadBack(WrittenBytes(exif), back));
  RavZTiffExifTag entry;
  ASSERT_EQ(back.GetTag(&entry, 0, 45058, nullptr), 0);
  RavZBufferINT8U bytes;
  ASSERT_EQ(entry.GetUNDEFINED(bytes), 0);
  ASSERT_EQ(bytes.GetValidCount(), 32);
  const uint8_t* e = bytes.GetAt(0);
  EXPECT_EQ(std::vector<uint8_t>(e, e + 8), (std::vector<uint8_t>{0xA0, 0x03, 0, 0, 0, 0, 0x03, 0xE8}));
  EXPECT_EQ(std::vector<uint8_t>(e + 24, e + 28), (std::vector<uint8_t>{0, 0, 0x04, 0x4C}));
  EXPECT_EQ(TagLong(back.GetIFDPointer(nullptr, 0), 45057), 2);
}

TEST(TiffExifThumbnail, SettersReplaceEachOthersTagsAndCheckTheBlock) {
  RavZTiffExif exif;
  const RavZBufferINT8U rgb = Buffer(Rgb(160, 120));
  EXPECT_EQ(exif.SetRawThumbnail(&rgb, 160, 120, 72, 72), -1);  // no IFD0
  exif.InsertIFD(RavZTiffExifIFD(), -1);
  const RavZBufferINT8U shortRows = Buffer(Rgb(160, 119));
  EXPECT_EQ(exif.SetRawThumbnail(&shortRows, 160, 120, 72, 72), -1);
  EXPECT_EQ(exif.GetIFDCount(), 1);
  ASSERT_EQ(exif.SetRawThumbnail(&rgb, 160, 120, -1, -1), 0);
  const RavZTiffExifIFD* ifd1 = exif.GetIFDPointer(nullptr, 1);
  EXPECT_EQ(Longs(ifd1, 279), std::vector<uint32_t>(120, 480));
  EXPECT_EQ(TagLong(ifd1, 278), 1);
  EXPECT_EQ(exif.GetXResolution(1), 72.0);
  RavZBufferINT8U jpeg;
  EXPECT_EQ(exif.GetJpegThumbnail(jpeg), -1);

  const RavZBufferINT8U stream = Buffer({0xFF, 0xD8, 0xFF, 0xD9});
  ASSERT_EQ(exif.SetJpegThumbnail(&stream, 96, 96), 0);
  ifd1 = exif.GetIFDPointer(nullptr, 1);
  for (uint16_t absent : {256, 273, 279}) EXPECT_EQ(ifd1->FindTagPointer(absent), nullptr) << absent;
  EXPECT_EQ(TagLong(ifd1, 259), 6);
  EXPECT_EQ(TagLong(ifd1, 514), 4);
  EXPECT_EQ(exif.GetRawThumbnail(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(exif.SetJpegThumbnail(nullptr, 0, 0), 0);
  EXPECT_FALSE(exif.HasThumbnail());
}

// A raw thumbnail read with RowsPerStrip 8 is written with one-row strips
// described consistently, so other readers read the same rows.
TEST(TiffExifThumbnail, ThumbnailReadWithEightRowStripsIsWrittenAsRows) {
  RavTestTiffBuilder builder(RavZByteOrder::Little);
  const auto ifd0 = builder.addIfd();
  builder.setLongs(ifd0, 256, {1});
  builder.setLongs(ifd0, 257, {1});
  builder.setShorts(ifd0, 258, {8});
  builder.setShorts(ifd0, 262, {1});
  builder.setStrips(ifd0, {{0x40}});
  const auto ifd1 = builder.addIfd();
  const int w = 4, h = 16;
  const std::vector<uint8_t> rgb = Rgb(w, h);
  builder.setLongs(ifd1, 256, {uint32_t(w)});
  builder.setLongs(ifd1, 257, {uint32_t(h)});
  builder.setShorts(ifd1, 258, {8, 8, 8});
  builder.setShorts(ifd1, 259, {1});
  builder.setShorts(ifd1, 262, {2});
  builder.setShorts(ifd1, 277, {3});
  builder.setLongs(ifd1, 278, {8});
  builder.setStrips(ifd1, {std::vector<uint8_t>(rgb.begin(), rgb.begin() + 96),
                           std::vector<uint8_t>(rgb.begin() + 96, rgb.end())});
  RavZTiffExif exif;
  ASSERT_TRUE(ReadBack(builder.build(), exif));
  ASSERT_TRUE(exif.IsRawThumbnail());
  RavTestTempDir dir;
  const std::vector<uint8_t> file = WrittenBytes(exif);
  const std::string path = dir.writeFile("thumb.tif", file.data(), file.size());
  TIFFSetWarningHandler(QuietWriteTiff);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  ASSERT_EQ(TIFFSetDirectory(tif, 1), 1);
  std::vector<uint8_t> row(12);
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 1);
    EXPECT_EQ(std::memcmp(row.data(), rgb.data() + y * 12, 12), 0) << y;
  }
  TIFFClose(tif);
}

TEST(TiffExifOverwrite, OrientationChangesTheEntryOnlyAndRefusesNonCodes) {
  for (bool big : {false, true}) {
    RavTestTiffBuilder builder(big ? RavZByteOrder::Big : RavZByteOrder::Little);
    const auto ifd0 = builder.addIfd();
    builder.setShorts(ifd0, 274, {1});
    builder.setAscii(ifd0, 271, "Maker");
    RavTestTempDir dir;
    const std::vector<uint8_t> original = builder.build();
    const std::string path = dir.writeFile("o.tif", original.data(), original.size());
    std::unique_ptr<RavZStorageFile> file(RavZStorageFile::Create(path.c_str()));
    ASSERT_EQ(file->Reopen(2), 0);
    RavZTiffExif exif;
    ASSERT_EQ(exif.Read(file.get()), 0);
    int32_t result = 0;
    EXPECT_EQ(exif.OverwriteOrientation(file.get(), 9, false, &result), -1);
    EXPECT_EQ(exif.OverwriteOrientation(file.get(), 6, false, &result), 0);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(exif.OverwriteOrientation(file.get(), 6, true, &result), 0);  // 6 after 6
    EXPECT_EQ(result, exif.ComposeOrientation(6, 6));
    EXPECT_EQ(exif.OverwriteTag(file.get(), AsciiTag(271, "Longer!"), 0), -1);  // another count
    file->Close();
    std::vector<uint8_t> now = ReadAll(path);
    ASSERT_EQ(now.size(), original.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i] != original[i]) changed.push_back(i);
    }
    const size_t at = builder.valueOffset(ifd0, 274);
    EXPECT_EQ(changed, (std::vector<size_t>{big ? at + 1 : at}));
    EXPECT_EQ(now[big ? at + 1 : at], exif.ComposeOrientation(6, 6));
  }
}

// A stored orientation that is no code composes to -1: nothing is written.
TEST(TiffExifOverwrite, ComposedNonCodeLeavesTheFile) {
  RavTestTiffBuilder builder(RavZByteOrder::Little);
  const auto ifd0 = builder.addIfd();
  builder.setShorts(ifd0, 274, {0});
  std::vector<uint8_t> bytes = builder.build();
  const std::vector<uint8_t> original = bytes;
  RavZMemoryStorage storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif exif;
  ASSERT_EQ(exif.Read(&storage), 0);
  EXPECT_EQ(exif.OverwriteOrientation(&storage, 6, true, nullptr), -1);
  EXPECT_EQ(bytes, original);
}

// The engine's own note written at position 100 reads back through the
// factory with its values (its offsets count from the note).
TEST(TiffExifWrite, EngineNoteWrittenAtAnOffsetReadsBack) {
  for (bool big : {false, true}) {
    RavZTiffExifRAV rav;
    rav.SetByteOrder(big);
    RavZTiffExifIFD ifd;
    ifd.SetTag(AsciiTag(271, "Maker"));
    rav.InsertIFD(ifd, -1);
    rav.InsertExifIFD(RavZTiffExifIFD(), -1);
    rav.GetExifIFDPointer(nullptr, 0)->SetTag(ShortTag(34855, 200));
    ASSERT_EQ(rav.SetVersion(12), 0);
    const std::vector<uint8_t> blob = Rgb(3, 3);
    ASSERT_EQ(rav.SetDevelopedParameter(blob.data(), static_cast<int32_t>(blob.size())), 0);
    RavZStorageMemoryWrite memory;
    const std::vector<uint8_t> pad(100, 0);
    RavZStorage::WriteData(&memory, pad.data(), 100);
    ASSERT_EQ(rav.Write(&memory), 0);
    std::vector<uint8_t> all(static_cast<size_t>(memory.GetSize()));
    memory.Seek(0, RAVZ_SEEK_SET);
    RavZStorage::ReadData(&memory, all.data(), static_cast<LONG>(all.size()));
    RavZTiffExif plain;
    ASSERT_TRUE(ReadBack(std::vector<uint8_t>(all.begin() + 100, all.end()), plain));
    RavZTiffExif* note = plain.GetMakerNoteObject().Get();
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->GetClassType(), 300);
    auto* back = static_cast<RavZTiffExifRAV*>(note);
    EXPECT_EQ(back->GetVersion(), 12);
    RavZBufferINT8U param;
    ASSERT_EQ(back->GetDevelopedParameter(&param), 0);
    EXPECT_EQ(std::vector<uint8_t>(param.GetAt(0), param.GetAt(0) + param.GetValidCount()), blob);
  }
}
