// Exports through the makers' parsers: notes with entries of count 0 (Canon
// 0x4014 and Sony 0x2001, UNDEFINED[0] in the cameras' files) keep the rest
// of their tags, and a note that cannot be written is reported left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_values.h"

namespace {

std::vector<uint8_t> CanonWithEmptyEntry() {
  rav_test::CanonValues v;
  v.modelId = 0x80000175;
  v.firmware = "Firmware Version 1.0.7";
  rav_test::MakerNote note = rav_test::CanonNote(v, RavZByteOrder::Little);
  note.ifd.setBytes(0x4014, {});
  rav_test::MakerFile file("Canon", "Canon EOS 20D");
  file.setNote(note);
  return file.build();
}

std::vector<uint8_t> SonyWithEmptyEntry() {
  rav_test::SonyValues v = rav_test::SonyModel(262);
  rav_test::MakerNote note = rav_test::SonyNote(v, RavZByteOrder::Little);
  note.ifd.setBytes(0x2001, {});
  rav_test::MakerFile file("SONY", "DSLR-A700");
  file.setNote(note);
  return file.build();
}

template <class Parser>
std::unique_ptr<Parser> ReadParser(const std::vector<uint8_t>& bytes) {
  auto parser = std::make_unique<Parser>();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  EXPECT_EQ(parser->Read(&storage), 0);
  return parser;
}

std::vector<uint8_t> TiffExportOf(RavZTiffExif& source, bool& dropped) {
  std::unique_ptr<RavZTiffExif> out(source.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, false,
                                                            true, 1, 0x0230, true, nullptr));
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  dropped = out->IsMakerNoteDropped();
  RavZBufferINT8U buffer;
  EXPECT_EQ(out->WriteToBuffer(buffer), 0);
  std::vector<uint8_t> file(buffer.GetAt(0), buffer.GetAt(0) + buffer.GetValidCount());
  file.resize(file.size() + 8 * 4 * 3, 0x40);
  return file;
}

TEST(MakerNoteExport, EntriesOfCountZeroAreLeftOutAndTheNoteKept) {
  {
    SCOPED_TRACE("Canon");
    const std::vector<uint8_t> source = CanonWithEmptyEntry();
    std::unique_ptr<RavZTiffExifCanon> canon = ReadParser<RavZTiffExifCanon>(source);
    ASSERT_EQ(canon->GetMakerNoteTag(nullptr, 0x4014), 0);
    bool dropped = true;
    const std::vector<uint8_t> file = TiffExportOf(*canon, dropped);
    EXPECT_FALSE(dropped);
    std::unique_ptr<RavZTiffExifCanon> back = ReadParser<RavZTiffExifCanon>(file);
    EXPECT_EQ(back->GetMakerNoteTagCount(), canon->GetMakerNoteTagCount() - 1);
    EXPECT_EQ(back->GetMakerNoteTag(nullptr, 0x4014), -1);
    uint32_t model = 0, second = 0;
    ASSERT_EQ(back->GetModelIdRecord(model, second), 0);
    EXPECT_EQ(model, 0x80000175u);
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("canon.tif", file.data(), file.size()), t));
    EXPECT_EQ(RavTestExiftoolValue(t, "Canon:CanonFirmwareVersion"), "Firmware Version 1.0.7");
    EXPECT_EQ(RavTestExiftoolValue(t, "Canon:CanonModelID"), std::to_string(0x80000175u));
  }
  {
    SCOPED_TRACE("Sony");
    const std::vector<uint8_t> source = SonyWithEmptyEntry();
    std::unique_ptr<RavZTiffExifSonyARW> sony = ReadParser<RavZTiffExifSonyARW>(source);
    ASSERT_EQ(sony->GetMakerNoteTag(nullptr, 0x2001), 0);
    bool dropped = true;
    const std::vector<uint8_t> file = TiffExportOf(*sony, dropped);
    EXPECT_FALSE(dropped);
    std::unique_ptr<RavZTiffExifSonyARW> back = ReadParser<RavZTiffExifSonyARW>(file);
    EXPECT_EQ(back->GetMakerNoteTagCount(), sony->GetMakerNoteTagCount() - 1);
    EXPECT_EQ(back->GetModelIndex(), sony->GetModelIndex());
    int32_t id = 0;
    ASSERT_EQ(back->GetMakerNoteTagLong(id, 0, 0xB001), 0);
    EXPECT_EQ(id, 262);
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("sony.tif", file.data(), file.size()), t));
    EXPECT_EQ(RavTestExiftoolValue(t, "Sony:SonyModelID"), "262");
  }
}

// A note entry of a type no writer knows makes the note unwritable: the
// export goes out without it, and says so.
TEST(MakerNoteExport, ANoteThatCannotBeWrittenIsReportedDropped) {
  std::unique_ptr<RavZTiffExifCanon> canon = ReadParser<RavZTiffExifCanon>(CanonWithEmptyEntry());
  const uint8_t entry[12] = {0x34, 0x12, 99, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  RavZTiffExifTag odd;
  odd.ReadEntry(RavZByteView(entry, sizeof entry), 0, false);
  ASSERT_EQ(odd.GetType(), 99u);
  ASSERT_EQ(canon->SetMakerNoteTag(odd, 0), 0);
  bool dropped = false;
  const std::vector<uint8_t> file = TiffExportOf(*canon, dropped);
  EXPECT_TRUE(dropped);
  RavZTiffExif back;
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  ASSERT_EQ(back.Read(&storage), 0);
  EXPECT_NE(back.GetExifTag(nullptr, 0, 37500, nullptr), 0);
}

// Seeds of fuzz/maker_notes (selectors 0 and 2); written with
// RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(MakerNoteExport, FuzzSeedsRead) {
  const struct {
    const char* name;
    uint8_t selector;
    std::vector<uint8_t> bytes;
  } seeds[] = {{"canon_empty_entry.bin", 0, CanonWithEmptyEntry()}, {"sony_empty_entry.bin", 2, SonyWithEmptyEntry()}};
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& s : seeds) {
    RavZTiffExifCanon canon;
    RavZTiffExifSonyARW sony;
    RavZStorageMemBrowse storage(s.bytes.data(), static_cast<LONG>(s.bytes.size()));
    RavZTiffExifWithMakerNote& parser = s.selector == 0 ? static_cast<RavZTiffExifWithMakerNote&>(canon) : sony;
    EXPECT_EQ(parser.Read(&storage), 0) << s.name;
    EXPECT_GT(parser.GetMakerNoteTagCount(), 1) << s.name;
    if (!dir) continue;
    std::vector<uint8_t> seed = {s.selector};
    seed.insert(seed.end(), s.bytes.begin(), s.bytes.end());
    std::ofstream(std::string(dir) + "/" + s.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

}  // namespace
