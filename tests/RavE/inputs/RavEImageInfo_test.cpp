/*
 * Tests the image info record that travels with an image: its defaults, setters, tone curve,
 * copying, and its exchange with TIFF/EXIF data. The tests work on bare info objects, and the
 * import test first builds a small maker file in memory and reads it into an EXIF object. Data
 * goes both ways: import takes orientation and colour space from the held EXIF object, and export
 * writes software and orientation into one. The product string and the maker-note factory are
 * shared by the whole process, so the tests that change them reset them at the end.
 */
#include "RavE/pipeline/RavEImageInfo.h"

#include <gtest/gtest.h>

#include <memory>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "support/kvr_builder.h"

TEST(ImageInfo, Defaults) {
  // Must be set before the info is constructed, because the default software text is expected to
  // equal it.
  RavESetProductString("TestProduct 1.0");
  RavEImageInfo info;
  EXPECT_EQ(info.GetSourceFormat(), -2);
  EXPECT_EQ(info.IsQualitySet(), 1);
  EXPECT_EQ(info.GetQuality(), 95);
  EXPECT_EQ(info.GetSaveOptions()->rest[543], 0);
  EXPECT_EQ(info.GetOrientation(), 1);
  EXPECT_EQ(info.GetColorSpace(), -1);
  EXPECT_DOUBLE_EQ(info.GetValue1(), 21.6);
  EXPECT_DOUBLE_EQ(info.GetColorMatch()->GetGamma(), 2.2);
  EXPECT_DOUBLE_EQ(info.GetColorMatch()->GetFullScale(), 255.0);
  EXPECT_STREQ(info.GetSoftware(), "TestProduct 1.0");
  EXPECT_EQ(info.GetDateText(), nullptr);
  EXPECT_EQ(info.GetIccProfile(), nullptr);
  EXPECT_EQ(info.GetRawInfo(), nullptr);
  RavESetProductString(nullptr);
  EXPECT_EQ(RavEGetProductString(), nullptr);
}

TEST(ImageInfo, Quality) {
  RavEImageInfo info;
  // The flag starts at 1, so it is cleared by hand; otherwise the refused 101 and the accepted 0
  // would leave the same flag.
  info.GetSaveOptions()->qualitySet = 0;
  EXPECT_EQ(info.SetQuality(101), -1);
  EXPECT_EQ(info.IsQualitySet(), 0);
  EXPECT_EQ(info.GetQuality(), 95);
  // Zero is a real quality at the low end of the range, not a mark for "unset".
  EXPECT_EQ(info.SetQuality(0), 0);
  EXPECT_EQ(info.IsQualitySet(), 1);
  EXPECT_EQ(info.GetQuality(), 0);
}

TEST(ImageInfo, ToneCurveFromX) {
  RavEImageInfo info;
  // The generated curve depends on the argument: 0.5 gives ten points at height 0, while 1.0 rises
  // to 0.2 at x = 1. The checks on the first curve finish before the next call, so they do not
  // rely on it staying unchanged.
  const RavZCurve* flat = info.GetToneCurve(0.5);
  ASSERT_EQ(flat->GetCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(flat->GetPoints()[i].y, 0.0);
  const RavZCurve* full = info.GetToneCurve(1.0);
  ASSERT_EQ(full->GetCount(), 10);
  EXPECT_DOUBLE_EQ(full->GetPoints()[9].x, 1.0);
  EXPECT_DOUBLE_EQ(full->GetPoints()[9].y, 0.2);
  const _RAVZVECTOR2 p[2] = {{0, 0}, {1, 0.5}};
  RavZCurve a;
  a.SetPoints(p, 2, false);
  // A curve set explicitly replaces the generated one, which shows as two points instead of ten.
  info.SetToneCurve(&a);
  EXPECT_EQ(info.GetToneCurve(-1)->GetCount(), 2);
}

TEST(ImageInfo, CloneSharesRawInfoAndDuplicatesExif) {
  RavEImageInfo info;
  RavERawInfo raw;
  raw.m_exposureScale.SetValue(2.0);
  ASSERT_EQ(info.SetRawInfo(&raw), 0);
  RavZTiffExif exif;
  exif.InsertIFD(RavZTiffExifIFD(), -1);
  info.SetTiffExif(&exif);
  info.SetDateText("2024:01:02 03:04:05");
  std::unique_ptr<RavEImageInfo> clone(info.Clone());
  ASSERT_TRUE(clone);
  ASSERT_NE(info.GetRawInfo(), nullptr);
  // The same pointer means that a change to the raw info through one object is seen through the
  // other; the EXIF object is a separate copy.
  EXPECT_EQ(clone->GetRawInfo(), info.GetRawInfo());
  EXPECT_NE(clone->GetTiffExif(), info.GetTiffExif());
  EXPECT_NE(clone->GetTiffExif(), nullptr);
  EXPECT_STREQ(clone->GetDateText(), "2024:01:02 03:04:05");
  RavEImageInfo other;
  other.Assign(info);
  EXPECT_EQ(other.GetRawInfo(), info.GetRawInfo());
}

TEST(ImageInfo, WriteToTiffExif) {
  RavEImageInfo info;
  RavZTiffExif exif;  // no IFD: one is appended
  info.SetSoftware("Writer");
  info.SetExportOrientation(8);
  ASSERT_EQ(info.WriteToTiffExif(&exif), 0);
  ASSERT_EQ(exif.GetIFDCount(), 1);
  EXPECT_STREQ(static_cast<const char*>(exif.GetSoftware(0)), "Writer");
  EXPECT_EQ(exif.GetOrientation(0), 8);
  info.SetSoftware(nullptr);
  EXPECT_EQ(info.GetSoftware(), nullptr);
  // The target still holds "Writer" from the first write, so this shows that a null software text
  // removes tag 305 and does not merely skip it.
  ASSERT_EQ(info.WriteToTiffExif(&exif), 0);
  RavZTiffExifTag tag;
  EXPECT_NE(exif.GetTag(&tag, 0, 305, nullptr), 0);
  EXPECT_EQ(info.WriteToTiffExif(nullptr), -1);

  RavZObjContainer<RavZTiffExif> out;
  EXPECT_EQ(info.MakeExportExif(out), -1);  // no EXIF object held
  info.SetTiffExif(&exif);
  ASSERT_EQ(info.MakeExportExif(out), 0);
  ASSERT_TRUE(out);
  EXPECT_NE(out.Get(), info.GetTiffExif());
}

TEST(ImageInfo, ImportFromKvrFile) {
  RavZMakerNoteFactoryClear();
  RavZTiffExifKorvelRegister();
  KvrBuilderOptions o;
  o.orientation = 6;
  KvrBuilder builder(o);
  // Three numberings meet here: note value 1 reads as kind 2, which the import turns into colour
  // space 1.
  builder.SetNoteShorts(55, {1});  // Adobe RGB
  const std::vector<uint8_t> file = builder.Build();
  RavZTiffExifKorvel exif;
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  ASSERT_EQ(exif.Read(&storage), 0);
  ASSERT_EQ(exif.GetColorSpaceKind(), 2);

  RavEImageInfo info;
  EXPECT_EQ(info.ImportFromTiffExif(), 0);  // nothing held: nothing happens
  EXPECT_EQ(info.GetOrientation(), 1);
  info.SetTiffExif(&exif);
  ASSERT_EQ(info.ImportFromTiffExif(), 0);
  EXPECT_EQ(info.GetOrientation(), 6);
  EXPECT_EQ(info.GetRecordedOrientation(), 6);
  EXPECT_EQ(info.GetColorSpace(), 1);
  // A colour space already decided stays.
  info.SetColorSpace(0);
  // Only the initial -1 counts as undecided, so the 0 set above is kept although the file still
  // says 1.
  info.ImportFromTiffExif();
  EXPECT_EQ(info.GetColorSpace(), 0);
  // An orientation outside 1..8 is not taken.
  KvrBuilderOptions bad;
  bad.orientation = 9;
  const std::vector<uint8_t> odd = KvrBuilder(bad).Build();
  RavZTiffExifKorvel oddExif;
  RavZStorageMemBrowse oddStorage(odd.data(), static_cast<LONG>(odd.size()));
  // The file with orientation 9 reads without error; the value is dropped later, by the import.
  ASSERT_EQ(oddExif.Read(&oddStorage), 0);
  RavEImageInfo fresh;
  fresh.SetTiffExif(&oddExif);
  fresh.ImportFromTiffExif();
  EXPECT_EQ(fresh.GetOrientation(), 1);
  RavZMakerNoteFactoryClear();
}
