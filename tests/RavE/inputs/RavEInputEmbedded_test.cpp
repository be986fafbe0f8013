/*
 * Checks how pictures embedded in raw files are found, decoded and turned. Files are built in
 * memory, and a flag mask tells MakeImageFromStorage, or MakeEmbeddedImage with an already parsed
 * structure, which picture to fetch; the result arrives as an image stage in a holder. A picture
 * the file does not have gives status 0 with an empty holder, so both must be looked at.
 * ApplyOrientation may then put a rotating stage in front, and Open does the whole chain from a
 * path.
 */
#include "RavE/inputs/RavEInputEmbedded.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "input_test_support.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"
#include "support/libjpeg_fixtures.h"
#include "support/maker_note_builder_second.h"
#include "support/maker_note_values.h"

namespace {

using Bytes = std::vector<uint8_t>;

RavZRect ImageOf(RavEImageServer* stage) {
  RavZRect r;
  stage->GetImageRect(&r);
  return r;
}

// Every line of a stage's image as 4-byte pixels.
Bytes Lines(RavEImageServer* stage) {
  const RavZRect r = ImageOf(stage);
  Bytes out(static_cast<size_t>(r.Width()) * r.Height() * 4);
  // The statuses are checked in here, so a caller that drops the returned bytes still tests that
  // the whole picture decodes.
  EXPECT_EQ(stage->OpenSequentialRead(&r, nullptr), 0);
  for (int32_t y = 0; y < r.Height(); ++y)
    EXPECT_EQ(stage->GetLine(out.data() + static_cast<size_t>(y) * r.Width() * 4), 0);
  stage->CloseSequentialRead();
  return out;
}

KvrBuilderOptions Small(bool wrapped = false) {
  KvrBuilderOptions o;
  o.width = 16;
  o.height = 8;
  o.app1Wrapper = wrapped;
  return o;
}

TEST(Embedded, FlagsChooseThePicture) {
  for (bool wrapped : {false, true}) {
    MemoryFile file(KvrBuilder(Small(wrapped)).Build());
    RavEISInputBayerKVR input;
    RavEImageHolder none;
    // With no flag set nothing is asked for, which is a success with an empty holder.
    ASSERT_EQ(input.MakeImageFromStorage(&none, &file.storage, 0, 0), 0);
    EXPECT_FALSE(none);

    // The thumbnail, decoded from memory into a tiled image that carries
    // the file's structure.
    RavEImageHolder thumb;
    // This mask contains both 0x1 and 0xF0, which later tests ask for one at a time.
    ASSERT_EQ(input.MakeImageFromStorage(&thumb, &file.storage, 0xF00F1, 0), 0);
    ASSERT_TRUE(thumb) << wrapped;
    EXPECT_EQ(thumb->GetClassID(), 120);
    EXPECT_EQ(ImageOf(thumb.GetObject()), RavZRect(0, 0, 16, 16));
    RavZTiffExif* exif = thumb->GetImageInfo()->GetTiffExif();
    ASSERT_NE(exif, nullptr);
    // Type 30 is the maker's own parser, so the thumbnail carries the full maker structure and not
    // just a plain TIFF one.
    EXPECT_EQ(exif->GetClassType(), 30);

    // Previews read from the file in place: IFD 2's and the note's.
    RavEImageHolder ifd2, note;
    ASSERT_EQ(input.MakeImageFromStorage(&ifd2, &file.storage, 0x1000, 0), 0);
    ASSERT_EQ(input.MakeImageFromStorage(&note, &file.storage, 0xF00700, 0), 0);
    ASSERT_TRUE(ifd2);
    ASSERT_TRUE(note);
    EXPECT_EQ(ifd2->GetClassID(), 1100);
    EXPECT_EQ(note->GetClassID(), 1200);
    EXPECT_EQ(ImageOf(note.GetObject()), RavZRect(0, 0, 32, 24));
    // Two reader classes, 1100 and 1200, reach the same picture by different routes, so their
    // pixels must agree.
    EXPECT_EQ(Lines(ifd2.GetObject()), Lines(note.GetObject()));
  }

  // A file without IFD 2.
  RavTestTiffBuilder tiff(RavZByteOrder::Big);
  const auto ifd = tiff.addIfd();
  // A 2 x 2 grey image of 8 bits a sample, whose four bytes fill one strip: a valid TIFF with a
  // single IFD.
  tiff.setLongs(ifd, 256, {2});
  tiff.setLongs(ifd, 257, {2});
  tiff.setShorts(ifd, 258, {8});
  tiff.setShorts(ifd, 262, {1});
  tiff.setStrips(ifd, {Bytes(4, 9)});
  MemoryFile plain(tiff.build());
  RavEImageServerInputTiff reader;
  RavEImageHolder empty;
  ASSERT_EQ(reader.MakeImageFromStorage(&empty, &plain.storage, 0x1000, 0), 0);
  EXPECT_FALSE(empty);
}

// The Epson note's JPEG preview (tag 0x280) answers the preview request.
TEST(Embedded, EpsonNotePreview) {
  rav_test::LibjpegOptions options;
  const Bytes jpeg = rav_test::MakeLibjpegFile(24, 16, options);
  rav_test::MakerFile erf("SEIKO EPSON CORP.", "R-D1", RavZByteOrder::Big);
  rav_test::MakerNote note = rav_test::EpsonNote(RavZByteOrder::Big);
  note.ifd.setBytes(0x280, jpeg);
  erf.setNote(note);
  MemoryFile file(erf.build());
  RavZTiffExifEpson epson;
  ASSERT_EQ(epson.Read(&file.storage), 0);
  RavEImageServerInputTiff reader;
  RavEImageHolder preview, none;
  // MakeEmbeddedImage takes the structure parsed above, and the storage must be the one it was
  // read from, since the picture's data is fetched there.
  ASSERT_EQ(reader.MakeEmbeddedImage(&preview, &file.storage, &epson, 0x700, 0), 0);
  ASSERT_TRUE(preview);
  EXPECT_EQ(ImageOf(preview.GetObject()), RavZRect(0, 0, 24, 16));
  Lines(preview.GetObject());
  // The note's preview does not stand in for the IFD 2 picture that 0x1000 asks for.
  ASSERT_EQ(reader.MakeEmbeddedImage(&none, &file.storage, &epson, 0x1000, 0), 0);
  EXPECT_FALSE(none);
}

// The Olympus note's thumbnail answers the maker-thumbnail request: the
// older note holds it, the newer points to it from its camera settings.
TEST(Embedded, OlympusNoteThumbnail) {
  rav_test::LibjpegOptions options;
  const Bytes jpeg = rav_test::MakeLibjpegFile(24, 16, options);
  for (bool newer : {false, true}) {
    rav_test::OlympusValues v;
    v.newer = newer;
    v.thumbnail = jpeg;
    rav_test::MakerFile orf("OLYMPUS IMAGING CORP.", "E-P1", RavZByteOrder::Big);
    orf.setNote(rav_test::OlympusNote(v, RavZByteOrder::Big));
    MemoryFile file(orf.build());
    RavZTiffExifOlympus olympus;
    ASSERT_EQ(olympus.Read(&file.storage), 0);
    RavEImageServerInputTiff reader;
    RavEImageHolder thumb, none;
    ASSERT_EQ(reader.MakeEmbeddedImage(&thumb, &file.storage, &olympus, 0xF0, 0), 0);
    ASSERT_TRUE(thumb) << newer;
    EXPECT_EQ(ImageOf(thumb.GetObject()), RavZRect(0, 0, 24, 16));
    Lines(thumb.GetObject());
    // The reverse request: a note that has a thumbnail but no preview leaves the holder empty.
    ASSERT_EQ(reader.MakeEmbeddedImage(&none, &file.storage, &olympus, 0x700, 0), 0);
    EXPECT_FALSE(none);
  }
}

// The Minolta note's preview (held in the note, or pointed to by its start
// and length) answers the preview request, rendered from memory.
TEST(Embedded, MinoltaNotePreview) {
  rav_test::LibjpegOptions options;
  const Bytes jpeg = rav_test::MakeLibjpegFile(20, 12, options);
  for (bool inlined : {false, true}) {
    rav_test::MinoltaValues v;
    v.preview = jpeg;
    v.previewInline = inlined;
    MemoryFile file(rav_test::MinoltaTiff("Minolta Co., Ltd.", "DYNAX 7D", v));
    RavZTiffExifMinolta minolta;
    ASSERT_EQ(minolta.Read(&file.storage), 0);
    RavEImageServerInputTiff reader;
    RavEImageHolder preview;
    ASSERT_EQ(reader.MakeEmbeddedImage(&preview, &file.storage, &minolta, 0x700, 0), 0);
    ASSERT_TRUE(preview) << inlined;
    // Class 120 is the in-memory image, the same class the decoded thumbnail of the first test
    // has.
    EXPECT_EQ(preview->GetClassID(), 120);
    EXPECT_EQ(ImageOf(preview.GetObject()), RavZRect(0, 0, 20, 12));
  }
}

// The Nikon note's preview IFD answers the preview request, read from the
// file in place.
TEST(Embedded, NikonNotePreviewIFD) {
  rav_test::LibjpegOptions options;
  const Bytes jpeg = rav_test::MakeLibjpegFile(32, 16, options);
  rav_test::NikonValues v;
  v.preview = jpeg;
  rav_test::MakerFile nef("NIKON CORPORATION", "NIKON D3X", RavZByteOrder::Little);
  nef.setNote(rav_test::NikonNote(v));
  MemoryFile file(nef.build());
  RavZTiffExifNikon nikon;
  ASSERT_EQ(nikon.Read(&file.storage), 0);
  RavEImageServerInputTiff reader;
  RavEImageHolder preview, none;
  ASSERT_EQ(reader.MakeEmbeddedImage(&preview, &file.storage, &nikon, 0x700, 0), 0);
  ASSERT_TRUE(preview);
  EXPECT_EQ(ImageOf(preview.GetObject()), RavZRect(0, 0, 32, 16));
  // The size follows from the image rectangle alone; the decoding itself is tested by the line
  // statuses inside Lines.
  EXPECT_EQ(Lines(preview.GetObject()).size(), 32u * 16 * 4);
  ASSERT_EQ(reader.MakeEmbeddedImage(&none, &file.storage, &nikon, 0xF0, 0), 0);
  EXPECT_FALSE(none);
}

// An Olympus structure's note curve becomes the image information's curve
// A; a note without one leaves it empty.
TEST(Embedded, OlympusNoteCurveIsCurveA) {
  for (bool withTone : {true, false}) {
    rav_test::OlympusValues v;
    if (withTone) v.tone = 1;
    rav_test::MakerFile orf("OLYMPUS IMAGING CORP.", "E-P1");
    orf.setNote(rav_test::OlympusNote(v, RavZByteOrder::Little));
    MemoryFile file(orf.build());
    RavZTiffExifOlympus olympus;
    ASSERT_EQ(olympus.Read(&file.storage), 0);
    RavEImageInfo info;
    // The structure has to be attached before ImportFromTiffExif, which reads from it.
    ASSERT_EQ(info.SetTiffExif(&olympus), 0);
    ASSERT_EQ(info.ImportFromTiffExif(), 0);
    EXPECT_EQ(info.GetToneCurve(-1)->GetCount(), withTone ? 1024 : 0) << withTone;
  }
}

TEST(Embedded, UncompressedExifThumbnailRenders) {
  RavTestTiffBuilder tiff(RavZByteOrder::Big);
  const auto ifd0 = tiff.addIfd();
  // The second IFD is the thumbnail's; the first describes the main image and holds the maker's
  // name.
  const auto ifd1 = tiff.addIfd();
  tiff.setLongs(ifd0, 256, {2});
  tiff.setLongs(ifd0, 257, {2});
  tiff.setShorts(ifd0, 258, {8});
  tiff.setShorts(ifd0, 262, {1});
  tiff.setAscii(ifd0, 271, "THUMB MAKER");
  tiff.setStrips(ifd0, {Bytes(4, 9)});
  Bytes rgb(160 * 120 * 3);
  // A row is 160 x 3 = 480 bytes, so i / 480 adds the row number. With i * 7 alone the rows would
  // repeat after 8 lines, and a thumbnail shifted by 8 rows would look right.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 480);
  tiff.setLongs(ifd1, 256, {160});
  tiff.setLongs(ifd1, 257, {120});
  // Three 8-bit samples, no compression (259 is 1), RGB (262 is 2) and 120 rows per strip, so the
  // picture is one strip.
  tiff.setShorts(ifd1, 258, {8, 8, 8});
  tiff.setShorts(ifd1, 259, {1});
  tiff.setShorts(ifd1, 262, {2});
  tiff.setShorts(ifd1, 277, {3});
  tiff.setLongs(ifd1, 278, {120});
  tiff.setStrips(ifd1, {rgb});
  MemoryFile file(tiff.build());
  RavEImageServerInputTiff input;
  RavEImageHolder thumb;
  ASSERT_EQ(input.MakeImageFromStorage(&thumb, &file.storage, 0x1, 0), 0);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->GetClassID(), 120);
  ASSERT_EQ(ImageOf(thumb.GetObject()), RavZRect(0, 0, 160, 120));
  const Bytes out = Lines(thumb.GetObject());
  // 997 has no factor in common with the width of 160, so the 20 pixels checked fall in different
  // columns.
  for (size_t p = 0; p < 160 * 120; p += 997) {
    // The output pixel is stored blue first: byte 0 matches the file's third sample and byte 2 its
    // first.
    EXPECT_EQ(out[p * 4], rgb[p * 3 + 2]);
    EXPECT_EQ(out[p * 4 + 2], rgb[p * 3]);
  }
  RavZTiffExif* exif = thumb->GetImageInfo()->GetTiffExif();
  ASSERT_NE(exif, nullptr);
  RavZString make;
  ASSERT_EQ(exif->GetMake(make, 0), 0);
  // The name stands in the first IFD, so finding it here shows that the thumbnail carries the
  // structure of the whole file.
  EXPECT_STREQ(static_cast<const char*>(make), "THUMB MAKER");
}

TEST(Embedded, OrientationPutsARotateStageInFront) {
  MemoryFile file(KvrBuilder(Small()).Build());
  RavEISInputBayerKVR input;
  RavEImageHolder image;
  ASSERT_EQ(input.MakeImageFromStorage(&image, &file.storage, 0x1000, 0), 0);
  ASSERT_TRUE(image);
  RavEImageHolder same, turned, none;
  // Orientation 1 is upright, so the very same stage comes back and nothing is put in front of it.
  ASSERT_EQ(input.ApplyOrientation(&same, image, true, 1), 0);
  EXPECT_EQ(same.GetObject(), image.GetObject());
  // Orientation 6 is a quarter turn, which swaps the sides: 32 x 24 becomes 24 x 32.
  ASSERT_EQ(input.ApplyOrientation(&turned, image, true, 6), 0);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->GetClassID(), RAVE_CLASSID_ROTATEMIRROR);
  EXPECT_EQ(ImageOf(turned.GetObject()), RavZRect(0, 0, 24, 32));
  // An empty source is an error here, unlike an absent picture, which is a success.
  EXPECT_EQ(input.ApplyOrientation(&none, RavEImageHolder(), true, 1), -1);
  EXPECT_FALSE(none);
}

TEST(Embedded, FromAPath) {
  RavTestTempDir dir;
  KvrBuilderOptions o = Small();
  // Orientation 8 is a quarter turn as well, so a turned 32 x 24 preview measures 24 x 32.
  o.orientation = 8;
  KvrBuilder b(o);
  const std::string path = dir.file("shot.kvr");
  ASSERT_TRUE(b.WriteFile(path));

  RavEISInputBayerKVR input;
  RavEImageHolder preview;
  ASSERT_EQ(input.Open(&preview, path.c_str(), 0x1000, 0, true, 1), 0);
  ASSERT_TRUE(preview);
  // Rendered before the file closed; turned by the file's orientation.
  EXPECT_EQ(preview->GetClassID(), RAVE_CLASSID_ROTATEMIRROR);
  EXPECT_EQ(ImageOf(preview.GetObject()), RavZRect(0, 0, 24, 32));
  Lines(preview.GetObject());

  // A full opening from the path.
  ASSERT_EQ(input.OpenStorage(path.c_str(), -2), 0);
  std::vector<uint16_t> line(16);
  // A request one row high, rows 3 up to but not including 4, so the first line delivered is row 3
  // of the image.
  const RavZRect row(0, 3, 16, 4);
  ASSERT_EQ(input.OpenSequentialRead(&row, nullptr), 0);
  ASSERT_EQ(input.GetLine(line.data()), 0);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(line[static_cast<size_t>(x)], b.Sample(x, 3));
  input.CloseSequentialRead();
  EXPECT_EQ(input.CloseStorage(), 0);
  // Closing lets go of the storage too, so no pointer to the closed file stays behind.
  EXPECT_EQ(input.GetStorage(), nullptr);
  EXPECT_EQ(input.OpenStorage(dir.file("missing.kvr").c_str(), -2), -1);
}

}  // namespace
