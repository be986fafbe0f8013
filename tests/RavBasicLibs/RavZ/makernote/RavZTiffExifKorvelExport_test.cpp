// Writing and exporting Korvel files: the note is rebuilt where it lands.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"
#include "support/kvr_builder.h"

namespace {

// Callers pass temporary vectors and go on using the object after both the storage and the bytes
// are gone, so these tests need Read to keep its own data. The read status is a non-fatal check:
// after a failed read the object is still returned, and the caller's own asserts have to stop the
// test.
std::unique_ptr<RavZTiffExifKorvel> ReadKorvel(const std::vector<uint8_t>& file) {
  auto korvel = std::make_unique<RavZTiffExifKorvel>();
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  EXPECT_EQ(korvel->Read(&storage), 0);
  return korvel;
}

// Bytes written at position `lead` of a memory storage, from there on.
std::vector<uint8_t> WriteAt(RavZTiffExif& exif, int lead) {
  RavZStorageMemoryWrite memory;
  const std::vector<uint8_t> pad(static_cast<size_t>(lead), 0);
  // The padding moves the write position to `lead`, so the structure starts in the middle of the
  // storage. As the result is cut at `lead` and read back from position 0, offsets must count from
  // the start of the structure, not of the storage: with a lead of 100, storage position 150 has
  // to be stored as 50.
  if (lead > 0) RavZStorage::WriteData(&memory, pad.data(), lead);
  EXPECT_EQ(exif.Write(&memory), 0);
  std::vector<uint8_t> all(static_cast<size_t>(memory.GetSize()));
  // Writing leaves the position at the end, so without this seek the read back would not start at
  // the first byte.
  memory.Seek(0, RAVZ_SEEK_SET);
  RavZStorage::ReadData(&memory, all.data(), static_cast<LONG>(all.size()));
  return std::vector<uint8_t>(all.begin() + lead, all.end());
}

}  // namespace

TEST(KorvelExport, NoteWrittenAtAnOffsetReadsBackInBothOrders) {
  for (bool big : {false, true}) {
    KvrBuilderOptions options;
    options.bigEndian = big;
    std::unique_ptr<RavZTiffExifKorvel> source = ReadKorvel(KvrBuilder(options).Build());
    // Equal counts and a loop over no tags would also pass for a note that failed to load, so the
    // source must first prove to hold tags.
    ASSERT_GT(source->GetMakerNoteTagCount(), 10);
    const std::vector<uint8_t> written = WriteAt(*source, 100);
    std::unique_ptr<RavZTiffExifKorvel> back = ReadKorvel(written);
    ASSERT_EQ(back->GetMakerNoteTagCount(), source->GetMakerNoteTagCount());
    for (int32_t i = 0; i < source->GetMakerNoteTagCount(); ++i) {
      RavZTiffExifTag a, b;
      source->GetMakerNoteTagAt(a, i);
      back->GetMakerNoteTagAt(b, i);
      ASSERT_EQ(a.GetTagNumber(), b.GetTagNumber());
      const RavZByteView va = a.GetValueBytes(), vb = b.GetValueBytes();
      // The size is asserted before the bytes are compared because memcmp runs over the length of
      // the first value and would read past a shorter second one.
      ASSERT_EQ(va.size(), vb.size()) << a.GetTagNumber();
      EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size()), 0) << a.GetTagNumber();
    }
    int32_t model = 0, again = 0;
    EXPECT_EQ(source->GetCameraModelIndex(model), 0);
    EXPECT_EQ(back->GetCameraModelIndex(again), 0);
    EXPECT_EQ(model, again);
  }
}

TEST(KorvelExport, ExportsDropThePreviewTagsAndBasicExifDropsTheNote) {
  std::unique_ptr<RavZTiffExifKorvel> source = ReadKorvel(KvrBuilder().Build());
  // Tag 3 has to be in the source, or its absence from the exports below would prove nothing.
  ASSERT_EQ(source->GetMakerNoteTag(nullptr, 3), 0);
  std::unique_ptr<RavZTiffExif> tiff(source->CreateExportExif(8, 2, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr,
                                                              false, true, 1, 0x0220, true, nullptr));
  ASSERT_NE(tiff, nullptr);
  std::unique_ptr<RavZTiffExif> jpeg(
      source->CreateExportExifForJpeg(8, 2, 72, 72, 0, 0, nullptr, true, true, 1, 1, 0x0220, nullptr));
  ASSERT_NE(jpeg, nullptr);
  for (RavZTiffExif* out : {tiff.get(), jpeg.get()}) {
    auto* korvel = dynamic_cast<RavZTiffExifKorvel*>(out);
    ASSERT_NE(korvel, nullptr);
    EXPECT_EQ(korvel->GetMakerNoteTag(nullptr, 3), -1);
    EXPECT_EQ(korvel->GetMakerNoteTag(nullptr, 4), -1);
    EXPECT_GT(korvel->GetMakerNoteTagCount(), 10);
  }
  // The strips follow the structure with the note as written.
  RavZBufferINT8U bytes;
  // The write comes before the strip offsets are asked for. The first strip must start exactly
  // where the written structure ends, so that pixel data can be appended straight after it; a note
  // that changed size without moving the strips would break this equality.
  ASSERT_EQ(tiff->WriteToBuffer(bytes), 0);
  RavZBufferINT32U strips;
  ASSERT_EQ(tiff->GetStripOffsets(strips, 0), 0);
  EXPECT_EQ(static_cast<int64_t>(*strips.GetAt(0)), bytes.GetValidCount());
  std::unique_ptr<RavZTiffExifKorvel> reread =
      ReadKorvel(std::vector<uint8_t>(bytes.GetAt(0), bytes.GetAt(0) + bytes.GetValidCount()));
  EXPECT_EQ(reread->GetMakerNoteTagCount(), static_cast<RavZTiffExifKorvel*>(tiff.get())->GetMakerNoteTagCount());

  // The reduction changes the object it is called on, so it runs on a copy and the source keeps
  // its note.
  std::unique_ptr<RavZTiffExif> basic(source->Dup());
  ASSERT_EQ(basic->ReduceToBasicExif(), 0);
  ASSERT_EQ(basic->WriteToBuffer(bytes), 0);
  RavZTiffExif plain;
  RavZStorageMemBrowse storage(bytes.GetAt(0), bytes.GetValidCount());
  ASSERT_EQ(plain.Read(&storage), 0);
  // 37500 is the Exif MakerNote tag. A plain reader is used so that the tag itself is looked up,
  // with no Korvel parser taking part.
  EXPECT_NE(plain.GetExifTag(nullptr, 0, 37500, nullptr), 0);
}

// A note that cannot be stored (no Exif IFD) fails the export.
TEST(KorvelExport, NoteWithoutExifIFDFailsTheExport) {
  std::unique_ptr<RavZTiffExifKorvel> source = ReadKorvel(KvrBuilder().Build());
  source->ClearExifIFDs();
  // Clearing the Exif IFDs leaves the parsed note tags in memory. The failure below therefore
  // comes from having no place to store the note, not from having no note.
  ASSERT_GT(source->GetMakerNoteTagCount(), 0);
  EXPECT_EQ(source->PrepareWrite(), -1);
  EXPECT_EQ(source->CreateExportExif(8, 2, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, false, false, 1, 0x0220,
                                     true, nullptr),
            nullptr);
}

namespace {

class KorvelDng : public ::testing::Test {
 protected:
  // The factory table is shared by the tests in the process, so entries left by another test are
  // cleared before the Korvel parser is registered. An attached note then can't come from an
  // earlier registration.
  void SetUp() override {
    RavZMakerNoteFactoryClear();
    RavZTiffExifKorvelRegister();
  }
  void TearDown() override { RavZMakerNoteFactoryClear(); }
  static std::vector<uint8_t> DngFile(bool big) {
    KvrBuilderOptions options;
    options.bigEndian = big;
    options.dngForm = true;
    return KvrBuilder(options).Build();
  }
  static RavZTiffExifKorvel* Attached(RavZTiffExif& dng) {
    RavZTiffExif* note = dng.GetMakerNoteObject().Get();
    // The class type is checked before the static_cast, which does no check of its own. The caller
    // does not own the returned pointer, and null stands for both no note and a note of another
    // class.
    return note != nullptr && note->GetClassType() == 30 ? static_cast<RavZTiffExifKorvel*>(note) : nullptr;
  }
};

}  // namespace

// "KORVEL ", 0, "MM" attaches the note (type 243) as the DNG helper reads
// it; the little-endian form is no signature of the table.
TEST_F(KorvelDng, PrivateDataAttachesTheNote) {
  const std::vector<uint8_t> mm = DngFile(true);
  RavZTiffExifDNG dng;
  RavZStorageMemBrowse storage(mm.data(), static_cast<LONG>(mm.size()));
  ASSERT_EQ(dng.Read(&storage), 0);
  EXPECT_EQ(dng.GetMakerNoteTypeCode(), 243);
  RavZTiffExifKorvel* note = Attached(dng);
  ASSERT_NE(note, nullptr);
  std::unique_ptr<RavZTiffExifKorvel> helper(RavZCreateKorvelMakerNoteFromDNG(dng));
  ASSERT_NE(helper, nullptr);
  ASSERT_EQ(note->GetMakerNoteTagCount(), helper->GetMakerNoteTagCount());
  for (int32_t i = 0; i < note->GetMakerNoteTagCount(); ++i) {
    RavZTiffExifTag a, b;
    note->GetMakerNoteTagAt(a, i);
    helper->GetMakerNoteTagAt(b, i);
    ASSERT_EQ(a.GetValueBytes().size(), b.GetValueBytes().size());
    EXPECT_EQ(std::memcmp(a.GetValueBytes().data(), b.GetValueBytes().data(), a.GetValueBytes().size()), 0);
  }

  const std::vector<uint8_t> ii = DngFile(false);
  RavZTiffExifDNG little;
  RavZStorageMemBrowse littleStorage(ii.data(), static_cast<LONG>(ii.size()));
  ASSERT_EQ(little.Read(&littleStorage), 0);
  // The read itself returned 0: a private data block whose signature is not in the table is no
  // read error, it just leaves the file without an attached note.
  EXPECT_EQ(Attached(little), nullptr);

  // The same note behind the "SAMAUNG", 0, "II" signature: type 383.
  KvrBuilderOptions options;
  options.bigEndian = false;
  std::vector<uint8_t> privateData = KvrBuilder(options).BuildPrivateData();
  // "SAMAUNG" has the same seven characters' length as "KORVEL " with its space, so the zero, the
  // byte order mark and the offsets behind it stay as they were.
  std::memcpy(privateData.data(), "SAMAUNG", 7);
  RavZTiffExifDNG samaung;
  RavZTiffExifIFD ifd;
  RavZTiffExifTag tag;
  tag.SetBYTE(50740, privateData.data(), static_cast<int32_t>(privateData.size()));
  ifd.SetTag(tag);
  samaung.InsertIFD(ifd, -1);
  samaung.SetByteOrder(false);
  RavZBufferINT8U file;
  ASSERT_EQ(samaung.WriteToBuffer(file), 0);
  RavZTiffExifDNG back;
  RavZStorageMemBrowse fileStorage(file.GetAt(0), file.GetValidCount());
  ASSERT_EQ(back.Read(&fileStorage), 0);
  EXPECT_EQ(back.GetMakerNoteTypeCode(), 383);
  ASSERT_NE(Attached(back), nullptr);
  EXPECT_GT(Attached(back)->GetMakerNoteTagCount(), 10);
}

// The export keeps the private data in IFD0, so a re-read attaches the note.
TEST_F(KorvelDng, ExportReReadAttachesTheNote) {
  const std::vector<uint8_t> mm = DngFile(true);
  RavZTiffExifDNG dng;
  RavZStorageMemBrowse storage(mm.data(), static_cast<LONG>(mm.size()));
  ASSERT_EQ(dng.Read(&storage), 0);
  const _RAVZPIXEL48 black{{0, 0, 0}};
  const _RAVZPIXEL48 white{{4095, 4095, 4095}};
  RavZBufferINT8U thumb;
  // The thumbnail is 4 x 2 pixels of three bytes, 24 in all, and must agree with the 4 and 2
  // passed to the export.
  thumb.Alloc(4 * 2 * 3, true);
  std::unique_ptr<RavZTiffExif> out(dng.CreateExportExifForDng(8, 2, 16, 1, &black, &white, 72, 72, 4, 2, &thumb,
                                                                false, true, 0x0220, nullptr, nullptr));
  ASSERT_NE(out, nullptr);
  // The private data must not land in the first SubIFD, nor may the colour matrix tag 50721. The
  // re-read below then shows that the note can still be found from the main directory.
  EXPECT_EQ(out->GetSubIFDTag(nullptr, 0, 50740, nullptr), -1);
  EXPECT_EQ(out->GetSubIFDTag(nullptr, 0, 50721, nullptr), -1);
  RavZBufferINT8U file;
  ASSERT_EQ(out->WriteToBuffer(file), 0);
  RavZTiffExifDNG back;
  RavZStorageMemBrowse fileStorage(file.GetAt(0), file.GetValidCount());
  ASSERT_EQ(back.Read(&fileStorage), 0);
  EXPECT_EQ(back.GetMakerNoteTypeCode(), 243);
  EXPECT_NE(Attached(back), nullptr);
}
