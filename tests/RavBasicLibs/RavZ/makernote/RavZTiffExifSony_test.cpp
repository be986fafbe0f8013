// The Sony parsers over writer-built ARW and SR2 files: the note, SubIFD
// and descrambled private values against exiftool, the raw file kinds, the
// rows per strip, the camera-data end and the factory attaching the ARW
// parser by Make.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_values.h"

namespace {

using rav_test::SonyValues;

const std::vector<uint8_t> kSonyJpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2, 0xFF, 0xD9};

SonyValues SonySample() {
  SonyValues v = rav_test::SonyModel(262);
  v.fileFormat = std::vector<uint8_t>{3, 0, 0, 0};
  v.lensType = 25611;
  v.privateTags = {{0x7313, {2410, 1024, 1030, 1622}}, {0x7820, {2300, 1024, 1024, 1700}},
                   {0x782A, {2900, 1024, 1024, 1300}}, {0x782B, {2500, 1024, 1024, 1550}},
                   {0x782D, {1300, 1024, 1024, 2900}}, {0x7300, {512, 512, 512, 512}}};
  v.thumbnail = kSonyJpeg;
  v.preview = kSonyJpeg;
  v.preview.insert(v.preview.begin() + 2, {0xFF, 0xFE, 0, 4, 'p', 'v'});
  return v;
}

std::vector<uint8_t> ArwFile(const SonyValues& v, int coding = 1) {
  RavTestArwOptions o;
  o.width = 16;
  o.height = 8;
  o.coding = coding;
  o.data.assign(16 * 8 * 3 / 2, 0x5A);
  o.toneCurve = {1000, 3000, 8000, 12000, 500, 1200, 4500, 9000};
  o.sony = v;
  return RavTestArwFile(o, nullptr);
}

template <class Parser>
int16_t ReadAll(Parser& parser, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return parser.Read(&storage);
}

// An ARW file whose descrambled private block of about `size` bytes holds
// `entries` BYTE entries that each span the whole block, then an as-shot
// entry (0x7313: 2000, 1000, 1000, 1500) whose values stand at the block's
// end.
std::vector<uint8_t> SharedValuesArw(uint32_t size, uint16_t entries) {
  SonyValues v = SonySample();
  v.privateTags = {{0x7300, std::vector<int16_t>(size / 2, 0)}};
  std::vector<uint8_t> file = ArwFile(v);
  RavZTiffExifSonyARW sony;
  int64_t offset = 0, length = 0;
  if (ReadAll(sony, file) != 0 || !sony.GetPrivateBlock(offset, length) || 12 * (entries + 2) + 8 > length)
    return {};
  std::vector<uint8_t> block(static_cast<size_t>(length), 0);
  auto put16 = [&](size_t at, uint16_t x) {
    block[at] = static_cast<uint8_t>(x);
    block[at + 1] = static_cast<uint8_t>(x >> 8);
  };
  auto put32 = [&](size_t at, uint32_t x) {
    put16(at, static_cast<uint16_t>(x));
    put16(at + 2, static_cast<uint16_t>(x >> 16));
  };
  put16(0, static_cast<uint16_t>(entries + 1));
  for (uint16_t i = 0; i <= entries; ++i) {
    const size_t e = 2 + 12 * size_t{i};
    const bool shot = i == entries;
    put16(e, shot ? 0x7313 : static_cast<uint16_t>(0x8000 + i));
    put16(e + 2, shot ? 8 : 1);
    put32(e + 4, shot ? 4 : static_cast<uint32_t>(length));
    put32(e + 8, static_cast<uint32_t>(offset + (shot ? length - 8 : 0)));
  }
  const int16_t shot[4] = {2000, 1000, 1000, 1500};
  for (size_t i = 0; i < 4; ++i) put16(static_cast<size_t>(length) - 8 + 2 * i, static_cast<uint16_t>(shot[i]));
  rav_test::SonyScramble(block, v.key);
  std::copy(block.begin(), block.end(), file.begin() + offset);
  return file;
}

std::string Joined(const std::vector<int16_t>& v) {
  std::string s;
  for (int16_t x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

TEST(RavZTiffExifSonyARW, NoteSubIFDAndPrivateValuesAgreeWithExiftool) {
  for (bool bare : {false, true}) {
    SCOPED_TRACE(bare);
    SonyValues v = SonySample();
    v.bareNote = bare;
    const std::vector<uint8_t> bytes = ArwFile(v);
    RavTestTempDir dir;
    RavTestExiftoolTags t;
    ASSERT_TRUE(RavTestExiftool(dir.writeFile("sony.arw", bytes.data(), bytes.size()), t));
    RavZTiffExifSonyARW sony;
    ASSERT_EQ(ReadAll(sony, bytes), 0);
    EXPECT_EQ(RavTestExiftoolValue(t, "Sony:SonyModelID"), "262");
    EXPECT_EQ(sony.GetModelIndex(), 6);
    EXPECT_EQ(RavTestExiftoolValue(t, "Sony:FileFormat"), "3 0 0 0");
    EXPECT_FALSE(sony.IsOwnLayout());
    RavZString lens;
    ASSERT_EQ(sony.GetLensName(lens, true), 0);
    EXPECT_EQ(std::string(lens), RavTestExiftoolValue(t, "Sony:LensType"));
    // The SubIFD's coding and tone-curve tags.
    EXPECT_EQ(RavTestExiftoolValue(t, "SubIFD:SonyRawFileType"), "1");
    EXPECT_EQ(sony.GetRawFileKind(), 1);
    RavZBufferINT16U tone;
    ASSERT_EQ(sony.GetToneCurveRecord(tone), 0);
    EXPECT_EQ(RavTestExiftoolValue(t, "SubIFD:SonyToneCurve"), "1000 3000 8000 12000");
    EXPECT_EQ(tone[0], 1000);
    // 0x7011, which exiftool does not name.
    EXPECT_EQ(std::to_string(tone[4]) + " " + std::to_string(tone[5]) + " " + std::to_string(tone[6]) + " " +
                  std::to_string(tone[7]),
              RavTestExiftoolValue(t, "SubIFD:Exif_0x7011"));
    // The descrambled private values, as exiftool descrambles them.
    for (const auto& [tag, name] : std::vector<std::pair<uint16_t, std::string>>{
             {0x7313, "WB_RGGBLevels"}, {0x7820, "WB_RGBLevelsDaylight"}, {0x782A, "WB_RGBLevels8500K"},
             {0x782B, "WB_RGBLevels6000K"}, {0x782D, "WB_RGBLevels2500K"}, {0x7300, "BlackLevel"}}) {
      std::vector<int16_t> values;
      ASSERT_EQ(sony.GetPrivateTagShorts(tag, values), 0) << name;
      EXPECT_EQ(Joined(values), RavTestExiftoolValue(t, "SR2SubIFD:" + name)) << name;
    }
    // The as-shot balance over the green mean, as exiftool's balance.
    double red = 0, blue = 0;
    ASSERT_EQ(sony.GetWBAsShot(red, blue), 0);
    EXPECT_NEAR(red, std::stod(RavTestExiftoolValue(t, "Composite:RedBalance")), 1e-12);
    EXPECT_NEAR(blue, std::stod(RavTestExiftoolValue(t, "Composite:BlueBalance")), 1e-12);
    // JPEGs: the thumbnail of IFD 1, the preview of IFD 0.
    const int64_t thumb = sony.GetJpegOffset(0), preview = sony.GetJpegOffset(1);
    EXPECT_EQ(std::to_string(thumb), RavTestExiftoolValue(t, "IFD1:ThumbnailOffset"));
    EXPECT_EQ(std::to_string(preview), RavTestExiftoolValue(t, "IFD0:PreviewImageStart"));
    ASSERT_GT(preview, 0);
    EXPECT_EQ(bytes[static_cast<size_t>(preview) + 2], 0xFF);
    EXPECT_EQ(bytes[static_cast<size_t>(preview) + 3], 0xFE);
    EXPECT_EQ(sony.GetRowsPerStrip(0), -1);
    EXPECT_EQ(sony.GetExifColorSpace(), -1);
  }
}

// A file with a Sony note of model id 262 behind the given header and
// `tail` bytes after the note.
std::vector<uint8_t> SonyNoteFile(const std::vector<uint8_t>& header, RavZByteOrder order, size_t tail) {
  rav_test::MakerNote note = rav_test::SonyNote(rav_test::SonyModel(262), order);
  note.header = header;
  note.tail.resize(tail);
  for (size_t i = 0; i < tail; ++i) note.tail[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  rav_test::MakerFile file("SONY", "DSLR-A700", order);
  file.setNote(note);
  return file.build();
}

const std::vector<uint8_t> kSonyMobileHeader = {'S', 'O', 'N', 'Y', ' ', 'M', 'O', 'B', 'I', 'L', 'E', 0, 0, 0, 0, 0};

// The note forms a Sony note is read in: the "SONY DSC " and "SONY CAM "
// headers and a bare IFD (in files of either order) give their entries; a
// header of any other text ("SONY MOBILE", a phone's) gives none, and an
// export leaves that note out and says so instead of writing the entries
// its text's bytes would count.
TEST(RavZTiffExifSonyARW, OnlyKnownNoteFormsGiveEntries) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    bool entries;
  };
  const Case cases[] = {
      {"SONY DSC", {'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0}, true},
      {"SONY CAM", {'S', 'O', 'N', 'Y', ' ', 'C', 'A', 'M', ' ', 0, 0, 0}, true},
      {"bare IFD", {}, true},
      {"SONY MOBILE", kSonyMobileHeader, false},
      {"SEMC MS", {'S', 'E', 'M', 'C', ' ', 'M', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"other text", {'P', 'r', 'i', 'n', 't', 'I', 'M', 0, '0', '3', '0', '0'}, false},
  };
  for (const Case& c : cases) {
    for (const RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
      SCOPED_TRACE(testing::Message() << c.name << (order == RavZByteOrder::Big ? " MM" : " II"));
      // Bytes enough behind the note for the entries a header's text would
      // count, as a phone's picture has.
      const std::vector<uint8_t> bytes = SonyNoteFile(c.header, order, 300000);
      RavZTiffExifSonyARW sony;
      ASSERT_EQ(ReadAll(sony, bytes), 0);
      if (c.entries) {
        int32_t id = 0;
        EXPECT_EQ(sony.GetMakerNoteTagCount(), 2);
        ASSERT_EQ(sony.GetMakerNoteTagLong(id, 0, 0xB001), 0);
        EXPECT_EQ(id, 262);
        continue;
      }
      EXPECT_EQ(sony.GetMakerNoteTagCount(), 0);
      std::unique_ptr<RavZTiffExif> out(
          sony.CreateExportExif(8, 4, 8, 3, nullptr, nullptr, 72, 72, 0, 0, nullptr, false, true, 1, 0x0230, true,
                                nullptr));
      ASSERT_NE(out, nullptr);
      RavZBufferINT8U written;
      ASSERT_EQ(out->WriteToBuffer(written), 0);
      EXPECT_TRUE(out->IsMakerNoteDropped());
      EXPECT_LT(written.GetValidCount(), 4096);
    }
  }
}

// The raw-information block's sensor size against exiftool, the A100's own
// layout, and the raw file kinds of tag 0x7000.
TEST(RavZTiffExifSonyARW, OwnLayoutSizeAndRawFileKinds) {
  SonyValues v = rav_test::SonyModel(256);
  v.fileFormat = std::vector<uint8_t>{2, 0, 0, 0};
  v.sensorSize = std::make_pair<uint16_t, uint16_t>(3880, 2608);
  const std::vector<uint8_t> bytes = ArwFile(v);
  RavTestTempDir dir;
  RavTestExiftoolTags t;
  ASSERT_TRUE(RavTestExiftool(dir.writeFile("a100.arw", bytes.data(), bytes.size()), t));
  RavZTiffExifSonyARW sony;
  ASSERT_EQ(ReadAll(sony, bytes), 0);
  int32_t w = 0, h = 0;
  ASSERT_EQ(sony.GetImageSize(w, h), 0);
  EXPECT_EQ(std::to_string(w), RavTestExiftoolValue(t, "MinoltaRaw:SensorWidth"));
  EXPECT_EQ(std::to_string(h), RavTestExiftoolValue(t, "MinoltaRaw:SensorHeight"));
  EXPECT_TRUE(sony.IsOwnLayout());
  EXPECT_EQ(sony.GetRawFileKind(), 0);
  EXPECT_EQ(sony.GetPatternCode(), 1);
  double red = 0, blue = 0;
  EXPECT_EQ(sony.GetWBAsShot(red, blue), -1);

  // Kinds 0-3 of tag 0x7000, another value, none.
  for (const auto& [coding, kind] :
       std::vector<std::pair<int, int32_t>>{{0, 3}, {1, 1}, {2, 2}, {3, 0}, {7, 254}, {-1, 255}}) {
    RavZTiffExifSonyARW arw;
    ASSERT_EQ(ReadAll(arw, ArwFile(rav_test::SonyModel(256), coding)), 0);
    EXPECT_EQ(arw.GetRawFileKind(), kind) << coding;
    ASSERT_EQ(arw.GetImageSize(w, h), 0);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
  }
  // Without the model tag the Model text decides.
  RavZTiffExifSonyARW noId;
  ASSERT_EQ(ReadAll(noId, ArwFile(SonyValues{})), 0);
  EXPECT_EQ(noId.GetModelIndex(), -2);  // "DSLR-A700"
  RavTestArwOptions o;
  o.model = "DSLR-A100";
  o.width = 4;
  o.height = 2;
  o.data.assign(12, 0);
  o.sony = SonyValues{};
  ASSERT_EQ(ReadAll(noId, RavTestArwFile(o, nullptr)), 0);
  EXPECT_EQ(noId.GetModelIndex(), 0);
}

// A damaged private block is no private data: no tags descrambled, the
// rest of the file reads.
TEST(RavZTiffExifSonyARW, DamagedPrivateDataIsLeftOut) {
  const std::vector<uint8_t> good = ArwFile(SonySample());
  RavZTiffExifSonyARW sony;
  ASSERT_EQ(ReadAll(sony, good), 0);
  int64_t offset = 0, length = 0;
  ASSERT_TRUE(sony.GetPrivateBlock(offset, length));
  // An entry count that the block cannot hold; a block cut by the file's
  // end.
  std::vector<uint8_t> noise = good;
  noise[static_cast<size_t>(offset)] ^= 0xA5;
  noise[static_cast<size_t>(offset + 1)] ^= 0xA5;
  std::vector<int16_t> values;
  RavZTiffExifSonyARW a;
  ASSERT_EQ(ReadAll(a, noise), 0);
  EXPECT_EQ(a.GetPrivateTagShorts(0x7820, values), -1);
  EXPECT_EQ(a.GetModelIndex(), 6);
  ASSERT_TRUE(sony.GetPrivateBlock(offset, length));
  const std::vector<uint8_t> cut(good.begin(), good.begin() + offset + length - 1);
  RavZTiffExifSonyARW b;
  ReadAll(b, cut);
  EXPECT_FALSE(b.GetPrivateBlock(offset, length));
  EXPECT_EQ(b.GetPrivateTagShorts(0x7820, values), -1);
}

// Private entries whose values share the block's bytes are read in place:
// 2000 entries over a 128 KiB block held a copy of the block each (256 MiB).
TEST(RavZTiffExifSonyARW, PrivateEntriesShareTheBlock) {
  const std::vector<uint8_t> file = SharedValuesArw(128 * 1024, 2000);
  ASSERT_FALSE(file.empty());
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  RavZTiffExifSonyARW sony;
  ASSERT_EQ(ReadAll(sony, file), 0);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);  // kilobytes
  double red = 0, blue = 0;
  ASSERT_EQ(sony.GetWBAsShot(red, blue), 0);
  EXPECT_DOUBLE_EQ(red, 2.0);
  EXPECT_DOUBLE_EQ(blue, 1.5);
}

TEST(RavZTiffExifSony, RowsPerStripWhiteBalanceAndJpegs) {
  const std::vector<uint8_t> data(8 * 4 * 2, 0x11);
  SonyValues v;
  v.thumbnail = kSonyJpeg;
  for (const auto& [stored, answer] : std::vector<std::pair<uint32_t, int32_t>>{{0xFFFFFFFFu, 4}, {2, 2}}) {
    RavZTiffExifSony sr2;
    ASSERT_EQ(ReadAll(sr2, RavTestSr2File(8, 4, data, stored, nullptr, v)), 0);
    EXPECT_EQ(sr2.GetRowsPerStrip(0), answer) << stored;
    double red = 0, blue = 0;
    ASSERT_EQ(sr2.GetWBAsShot(red, blue), 0);
    EXPECT_EQ(red, 1.0);
    EXPECT_EQ(blue, 1.0);
    EXPECT_GT(sr2.GetJpegOffset(0), 0);
    EXPECT_EQ(sr2.GetJpegOffset(1), -1);
    EXPECT_EQ(sr2.GetClassType(), 120);
    EXPECT_STREQ(sr2.GetClassTypeName(), "Sony");
  }
}

TEST(RavZTiffExifSonyARW, CameraDataEndIsTheFilesEnd) {
  SonyValues sr2 = SonySample();
  const std::vector<uint8_t> arw = ArwFile(SonySample());
  const std::vector<uint8_t> r1 = RavTestSr2File(8, 4, std::vector<uint8_t>(64, 3), 4, nullptr, sr2);
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<uint8_t>& bytes = kind == 0 ? arw : r1;
    auto end = [&](const std::vector<uint8_t>& b, int64_t& e) {
      RavZStorageMemBrowse storage(b.data(), static_cast<LONG>(b.size()));
      return kind == 0 ? RavZTiffExifSonyARW::GetCameraDataEnd(&storage, e)
                       : RavZTiffExifSony::GetCameraDataEnd(&storage, e);
    };
    int64_t e = 0;
    ASSERT_EQ(end(bytes, e), 0) << kind;
    EXPECT_EQ(e, static_cast<int64_t>(bytes.size())) << kind;
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(end(cut, e), -1) << kind;
  }
  // Another Make: no Sony camera data.
  RavTestArwOptions o;
  o.width = 4;
  o.height = 2;
  o.data.assign(12, 0);
  std::vector<uint8_t> other = RavTestArwFile(o, nullptr);
  const auto at = std::search(other.begin(), other.end(), std::begin("SONY"), std::end("SONY") - 1);
  ASSERT_NE(at, other.end());
  *at = 'T';
  RavZStorageMemBrowse storage(other.data(), static_cast<LONG>(other.size()));
  int64_t e = 0;
  EXPECT_EQ(RavZTiffExifSonyARW::GetCameraDataEnd(&storage, e), -1);
}

TEST(RavZTiffExifSonyARW, FactoryAttachesByMake) {
  RavZTiffExifMakersRegister();
  const std::vector<uint8_t> bytes = ArwFile(SonySample());
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZTiffExif plain;
  ASSERT_EQ(plain.Read(&storage), 0);
  auto* sony = dynamic_cast<RavZTiffExifSonyARW*>(plain.GetMakerNoteObject().Get());
  ASSERT_NE(sony, nullptr);
  EXPECT_EQ(sony->GetClassType(), 121);
  EXPECT_STREQ(sony->GetClassTypeName(), "Sony ARW");
  EXPECT_EQ(sony->GetModelIndex(), 6);
  // The factory's note read loads the private data as well.
  std::vector<int16_t> values;
  ASSERT_EQ(sony->GetPrivateTagShorts(0x782D, values), 0);
  EXPECT_EQ(Joined(values), "1300 1024 1024 2900");
}

// Seeds of fuzz/maker_notes (selector 2); written with
// RAV_WRITE_MAKER_NOTE_SEEDS=folder.
TEST(RavZTiffExifSonyARW, FuzzSeedsRead) {
  SonyValues a100 = rav_test::SonyModel(256);
  a100.fileFormat = std::vector<uint8_t>{2, 0, 0, 0};
  a100.sensorSize = std::make_pair<uint16_t, uint16_t>(40, 20);
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"sony_arw.bin", ArwFile(SonySample())},
      {"sony_arw_a100.bin", ArwFile(a100, 3)},
      {"sony_sr2.bin", RavTestSr2File(8, 4, std::vector<uint8_t>(64, 3), 4, nullptr, SonySample())},
      {"sony_arw_shared_values.bin", SharedValuesArw(8 * 1024, 600)},
      {"sony_mobile_header.bin", SonyNoteFile(kSonyMobileHeader, RavZByteOrder::Little, 4096)},
  };
  const char* dir = std::getenv("RAV_WRITE_MAKER_NOTE_SEEDS");
  for (const auto& [name, bytes] : seeds) {
    RavZTiffExifSonyARW sony;
    EXPECT_EQ(ReadAll(sony, bytes), 0) << name;
    if (!dir) continue;
    std::vector<uint8_t> seed = {2};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

}  // namespace
