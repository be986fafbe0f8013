// Exports through the makers' parsers: notes with entries of count 0 (Canon
// 0x4014 and Sony 0x2001, UNDEFINED[0] in the cameras' files) keep the rest
// of their tags, and a note that cannot be written is reported left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/makernote/RavZTiffExifKodak.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/makernote/RavZTiffExifLeaf.h"
#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/makernote/RavZTiffExifVerivaz.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_builder_second.h"
#include "support/maker_note_values.h"

namespace {

// Builds small camera files in memory, each holding a maker note, reads them with a maker's
// parser, exports them as a TIFF and reads the export back. The builders here and the parser table
// in the round-trip test supply the source bytes, ReadParser turns bytes into a parser, and
// TiffExportOf turns a parser into exported bytes plus a flag telling whether the note was left
// out. Tests then compare the source parser with a fresh one on the export, and in places with
// what exiftool finds. The last test checks that three of the built files can be read and can
// write them out as fuzz seeds.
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

// The model id 262 given here is the number the Sony checks expect back from entry 0xB001 and from
// exiftool.
std::vector<uint8_t> SonyWithEmptyEntry() {
  rav_test::SonyValues v = rav_test::SonyModel(262);
  rav_test::MakerNote note = rav_test::SonyNote(v, RavZByteOrder::Little);
  note.ifd.setBytes(0x2001, {});
  rav_test::MakerFile file("SONY", "DSLR-A700");
  file.setNote(note);
  return file.build();
}

// The Fuji note (always little-endian) in a big-endian file.
std::vector<uint8_t> FujiInBigEndianFile() {
  rav_test::MakerNote note = rav_test::FujiNote();
  // Together with 0x0000 below this gives the note at least two entries, which the seed test
  // relies on when it asks for more than one.
  note.ifd.setShorts(0x1400, {1, 2});
  note.ifd.setAscii(0x0000, "0130");
  rav_test::MakerFile file("FUJIFILM", "FinePix S5Pro", RavZByteOrder::Big);
  file.setNote(note);
  return file.build();
}

// Reads bytes with a new parser of the given type and hands it over even when Read fails, since
// gtest's ASSERT macros cannot be used in a function that returns a value. The storage object ends
// with this call, so later queries must be answered from what the parser took in during Read.
template <class Parser>
std::unique_ptr<Parser> ReadParser(const std::vector<uint8_t>& bytes) {
  auto parser = std::make_unique<Parser>();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  EXPECT_EQ(parser->Read(&storage), 0);
  return parser;
}

// Exports source as a tiny image and returns the complete file. If no export object is created,
// the result is empty and dropped keeps the caller's value. Callers that expect one outcome
// therefore start dropped at the opposite value, so a flag that was never set fails their check.
std::vector<uint8_t> TiffExportOf(RavZTiffExif& source, bool& dropped) {
  std::unique_ptr<RavZTiffExif> out(source.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, false,
                                                            true, 1, 0x0230, true, nullptr));
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  // The flag is asked for before WriteToBuffer, so the decision about the note must already have
  // been taken when the export object was created.
  dropped = out->IsMakerNoteDropped();
  RavZBufferINT8U buffer;
  EXPECT_EQ(out->WriteToBuffer(buffer), 0);
  std::vector<uint8_t> file(buffer.GetAt(0), buffer.GetAt(0) + buffer.GetValidCount());
  // The buffer gets 8 * 4 * 3 = 96 filler bytes at its end to stand as the pixels. Their value is
  // never compared.
  file.resize(file.size() + 8 * 4 * 3, 0x40);
  return file;
}

TEST(MakerNoteExport, EntriesOfCountZeroAreLeftOutAndTheNoteKept) {
  {
    SCOPED_TRACE("Canon");
    const std::vector<uint8_t> source = CanonWithEmptyEntry();
    std::unique_ptr<RavZTiffExifCanon> canon = ReadParser<RavZTiffExifCanon>(source);
    // A return of 0 means the entry was found. Without this check the test could pass on a source
    // that never held the empty entry.
    ASSERT_EQ(canon->GetMakerNoteTag(nullptr, 0x4014), 0);
    bool dropped = true;
    const std::vector<uint8_t> file = TiffExportOf(*canon, dropped);
    EXPECT_FALSE(dropped);
    std::unique_ptr<RavZTiffExifCanon> back = ReadParser<RavZTiffExifCanon>(file);
    // Exactly one entry may be missing: a larger difference would mean that the empty entry took
    // others with it.
    EXPECT_EQ(back->GetMakerNoteTagCount(), canon->GetMakerNoteTagCount() - 1);
    EXPECT_EQ(back->GetMakerNoteTag(nullptr, 0x4014), -1);
    uint32_t model = 0, second = 0;
    ASSERT_EQ(back->GetModelIdRecord(model, second), 0);
    // The id has its top bit set, so it also shows a signed misreading: 0x80000175 is 2147484021
    // unsigned, but -2147483275 as a signed 32-bit number. The exiftool check below compares the
    // same decimal text.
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
    // The index is compared with the source parser's own answer, so the test does not depend on
    // which index belongs to id 262.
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
  // One 12-byte directory entry in little-endian order: number 0x1234, type 99, count 1 and a
  // value field of zeros. The number differs from those the Canon builder sets here.
  const uint8_t entry[12] = {0x34, 0x12, 99, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  RavZTiffExifTag odd;
  odd.ReadEntry(RavZByteView(entry, sizeof entry), 0, false);
  // Confirms that the bytes were decoded in the intended order; otherwise the export might fail,
  // or succeed, for another reason than the type.
  ASSERT_EQ(odd.GetType(), 99u);
  ASSERT_EQ(canon->SetMakerNoteTag(odd, 0), 0);
  bool dropped = false;
  const std::vector<uint8_t> file = TiffExportOf(*canon, dropped);
  EXPECT_TRUE(dropped);
  // The plain parser is enough, because only the file's own tags are looked at. The export must
  // still be readable, and tag 37500, the MakerNote, must be absent.
  RavZTiffExif back;
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  ASSERT_EQ(back.Read(&storage), 0);
  EXPECT_NE(back.GetExifTag(nullptr, 0, 37500, nullptr), 0);
}

// Every maker's parser writes the note it read into an export from a
// little- and a big-endian file: the same parser reads every entry back
// (number, type, count and values), or the export reports the note
// dropped and holds none.  A note whose parser reads it in one order
// (Fuji's, always little-endian) keeps that order in a big-endian file.
TEST(MakerNoteExport, EveryMakersNoteReadsBackFromEitherHostOrder) {
  using rav_test::MakerNote;
  using rav_test::NoteOffsets;
  // One row of the round trip: the make and model written into the file, a builder that gets the
  // file's byte order, and a factory for the parser. The factory returns a new object that the
  // caller owns; it is called twice per run, so that reading back starts from a parser with no
  // state from the source.
  struct Maker {
    const char* name;
    const char* make;
    const char* model;
    std::function<MakerNote(RavZByteOrder host)> note;
    std::function<RavZTiffExifWithMakerNote*()> parser;
  };
  const auto korvel = [](RavZByteOrder order) {
    MakerNote n;
    n.order = order;
    n.offsets = NoteOffsets::Note;
    // The last two header bytes must agree with n.order: big-endian gives 'M', 'M' and
    // little-endian 'I', 'I'.
    const uint8_t mark = order == RavZByteOrder::Big ? 'M' : 'I';
    n.header = {'Z', 'O', 'T', 0, mark, mark};
    return n;
  };
  // Each row names its parser directly, so nothing here tests how a parser is picked from make and
  // model. Some parsers appear more than once because they face different note layouts, and the
  // Sony builder serves two parsers.
  const Maker makers[] = {
      {"Canon", "Canon", "Canon EOS 20D", MakerNote::Canon, [] { return new RavZTiffExifCanon; }},
      {"Nikon", "NIKON CORPORATION", "NIKON D3X", MakerNote::Nikon, [] { return new RavZTiffExifNikon; }},
      {"Olympus older", "OLYMPUS OPTICAL CO.,LTD", "C5050Z", MakerNote::OlympusOld,
       [] { return new RavZTiffExifOlympus; }},
      {"Olympus newer", "OLYMPUS IMAGING CORP.", "E-M5", MakerNote::OlympusNew, [] { return new RavZTiffExifOlympus; }},
      {"OM System", "OM Digital Solutions", "OM-1", MakerNote::OmSystem, [] { return new RavZTiffExifOlympus; }},
      {"Minolta", "Minolta Co., Ltd.", "DiMAGE A1", MakerNote::Minolta, [] { return new RavZTiffExifMinolta; }},
      {"Sony ARW", "SONY", "DSLR-A700", MakerNote::Sony, [] { return new RavZTiffExifSonyARW; }},
      {"Sony", "SONY", "DSC-R1", MakerNote::Sony, [] { return new RavZTiffExifSony; }},
      {"Fuji", "FUJIFILM", "FinePix S5Pro", [](RavZByteOrder) { return rav_test::FujiNote(); },
       [] { return new RavZTiffExifFuji; }},
      {"Epson", "SEIKO EPSON CORP.", "R-D1", rav_test::EpsonNote, [] { return new RavZTiffExifEpson; }},
      {"Panasonic", "Panasonic", "DMC-FZ8", rav_test::BareNote, [] { return new RavZTiffExifPanasonic; }},
      {"Verivaz", "Verivaz", "V1", rav_test::BareNote, [] { return new RavZTiffExifVerivaz; }},
      {"Mamiya", "Mamiya", "ZD", rav_test::BareNote, [] { return new RavZTiffExifMamiya; }},
      {"Kodak", "EASTMAN KODAK COMPANY", "KODAK P880", rav_test::BareNote, [] { return new RavZTiffExifKodak; }},
      {"Leaf", "Leaf", "Aptus 75", rav_test::BareNote, [] { return new RavZTiffExifLeaf; }},
      {"Sigma", "SIGMA", "SIGMA SD14", rav_test::BareNote, [] { return new RavZTiffExifSigma; }},
      {"Korvel", "KORVEL", "KV-1", korvel, [] { return new RavZTiffExifKorvel; }},
  };
  for (const Maker& m : makers) {
    for (const RavZByteOrder host : {RavZByteOrder::Little, RavZByteOrder::Big}) {
      SCOPED_TRACE(testing::Message() << m.name << (host == RavZByteOrder::Big ? " in MM" : " in II"));
      MakerNote note = m.note(host);
      // The five planted entries have different types, and each value is longer than the 4 bytes
      // that fit inside an entry: three shorts take 6 bytes, two longs take 8. All of them are
      // thus stored elsewhere and reached by offset, which the export has to get right. Values
      // such as 0x12345678 have unequal bytes, so a wrong byte order shows.
      note.ifd.setShorts(0x0101, {3, 65535, 7});
      note.ifd.setLongs(0x0102, {0x12345678u, 9});
      note.ifd.setAscii(0x0103, "note text");
      note.ifd.setRationals(0x0104, {{506, 256}, {330, 256}});
      note.ifd.setBytes(0x0105, {1, 2, 3, 4, 5, 6, 7, 8, 9});
      rav_test::MakerFile file(m.make, m.model, host);
      file.setNote(note);
      const std::vector<uint8_t> source = file.build();
      std::unique_ptr<RavZTiffExifWithMakerNote> read(m.parser());
      {
        RavZStorageMemBrowse storage(source.data(), static_cast<LONG>(source.size()));
        ASSERT_EQ(read->Read(&storage), 0);
      }
      bool dropped = true;
      const std::vector<uint8_t> exported = TiffExportOf(*read, dropped);
      std::unique_ptr<RavZTiffExifWithMakerNote> back(m.parser());
      {
        RavZStorageMemBrowse storage(exported.data(), static_cast<LONG>(exported.size()));
        ASSERT_EQ(back->Read(&storage), 0);
      }
      // A dropped note is accepted for any maker here, provided the MakerNote tag is really gone.
      // The entry checks below run only for notes that were kept.
      if (dropped) {
        EXPECT_NE(back->GetExifTag(nullptr, 0, 37500, nullptr), 0);
        continue;
      }
      if (read->GetMakerNoteTagCount() == 0) {
        // A parser whose note lies elsewhere reads none from the MakerNote:
        // the export carries the value as it was.
        RavZTiffExifTag was, is;
        ASSERT_EQ(read->GetExifTag(&was, 0, 37500, nullptr), 0);
        ASSERT_EQ(back->GetExifTag(&is, 0, 37500, nullptr), 0) << "the note is lost and not reported";
        const RavZByteView a = is.GetValueBytes(), b = was.GetValueBytes();
        // The sizes must match before the comparison, since this form of std::equal takes the
        // second range to be as long as the first.
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(std::equal(a.data(), a.data() + a.size(), b.data()));
        continue;
      }
      // At least the five planted entries must have been read; a builder may add its own, hence no
      // exact number.
      ASSERT_GE(read->GetMakerNoteTagCount(), 5);
      for (uint16_t number = 0x0101; number <= 0x0105; ++number) {
        // The trace prints the number in decimal, so a failure on 0x0101 is shown as 257.
        SCOPED_TRACE(number);
        RavZTiffExifTag before, after;
        ASSERT_EQ(read->GetMakerNoteTag(&before, number), 0);
        ASSERT_EQ(back->GetMakerNoteTag(&after, number), 0);
        EXPECT_EQ(after.GetType(), before.GetType());
        ASSERT_EQ(after.GetCount(), before.GetCount());
        const RavZByteView a = after.GetValueBytes(), b = before.GetValueBytes();
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(std::equal(a.data(), a.data() + a.size(), b.data()));
      }
      // The loop looks at the planted entries alone; the total also catches a builder's own entry
      // being lost, or one being added.
      EXPECT_EQ(back->GetMakerNoteTagCount(), read->GetMakerNoteTagCount());
      if (std::string(m.name) != "Fuji") continue;
      // exiftool reads the Fuji note of either file as the camera's.
      RavTestTempDir dir;
      RavTestExiftoolTags t;
      ASSERT_TRUE(RavTestExiftool(dir.writeFile("fuji.tif", exported.data(), exported.size()), t));
      EXPECT_EQ(RavTestExiftoolValue(t, "ExifTool:Warning"), "<none>");
      // exiftool names a tag it does not know after its group and number, so the text planted at
      // 0x0103 is found under this name.
      EXPECT_EQ(RavTestExiftoolValue(t, "FujiFilm:FujiFilm_0x0103"), "note text");
    }
  }
}

// Seeds of fuzz/maker_notes (selectors 0, 2 and 101); written with
// RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(MakerNoteExport, FuzzSeedsRead) {
  const struct {
    const char* name;
    uint8_t selector;
    std::vector<uint8_t> bytes;
  } seeds[] = {{"canon_empty_entry.bin", 0, CanonWithEmptyEntry()},
               {"sony_empty_entry.bin", 2, SonyWithEmptyEntry()},
               {"fuji_note_mm.bin", 101, FujiInBigEndianFile()}};
  // Without the variable the test only reads the seeds. With it, the folder must already exist, as
  // ofstream does not create directories.
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& s : seeds) {
    RavZTiffExifCanon canon;
    RavZTiffExifSonyARW sony;
    RavZTiffExifFuji fuji;
    RavZStorageMemBrowse storage(s.bytes.data(), static_cast<LONG>(s.bytes.size()));
    // The casts bring the branches to one base type, so the expression yields a reference to one
    // of the three parsers above and copies nothing. They are made anew for each seed.
    RavZTiffExifWithMakerNote& parser = s.selector == 0   ? static_cast<RavZTiffExifWithMakerNote&>(canon)
                                        : s.selector == 2 ? static_cast<RavZTiffExifWithMakerNote&>(sony)
                                                          : fuji;
    EXPECT_EQ(parser.Read(&storage), 0) << s.name;
    EXPECT_GT(parser.GetMakerNoteTagCount(), 1) << s.name;
    if (!dir) continue;
    // A seed is one selector byte followed by the whole file, so the Fuji seed starts with 101.
    // The braces make a vector of one element, not one of that length.
    std::vector<uint8_t> seed = {s.selector};
    seed.insert(seed.end(), s.bytes.begin(), s.bytes.end());
    // Binary mode keeps bytes equal to a newline from being expanded on Windows. The temporary
    // stream is closed at the end of this statement.
    std::ofstream(std::string(dir) + "/" + s.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

}  // namespace
