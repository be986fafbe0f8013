// The second group of makers' inputs against the raw peers (`dcraw -D -4`
// and LibRaw's `unprocessed_raw`, black boxes; skipped when neither is
// installed), on files in the layouts the peers read.  Where the peers and
// our inputs read a layout differently, the test states how:
//  - ORF 12-bit rows: a strip of exactly W x H x 3 / 2 bytes is read by the
//    peers as the most-significant-first stream stored in 32-bit
//    little-endian words; our input reads it, as every other strip, as the
//    plain packing.
//  - MRW rows: the peers read from the end of the block area (L + 8), 12-bit
//    rows in the most-significant-first packing (16-bit words for models
//    they do not take as packed); our input reads from L, 12-bit rows in its
//    own byte order, so each of its samples is a peer sample moved (16-bit:
//    by four places) or mixed (12-bit).
//  - KDC: the peers find the raw data only when IFD 0 carries the raw-info
//    tag 64772 (not in the KDC IFD), and then read IFD 0's strip; our input
//    reads entries 4 + 12 of that tag (the KDC IFD's, else IFD 0's), which
//    locate the strip in the file below.
//  - Panasonic: the peers read a file marked coding 3 in the rotated chunks
//    of coding 4.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTurnedRawFiles.h"
#include "support/maker_note_builder.h"
#include "support/maker_note_builder_second.h"
#include "support/maker_note_values.h"
#include "support/raw_packings.h"

namespace {

class MakerInputPeersSecond : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RavTestRawPeersInstalled())
      GTEST_SKIP() << "neither dcraw nor unprocessed_raw is installed (scripts/setup.sh installs both)";
  }

  // The input of the type opened on the bytes (fails the test when it is
  // refused).
  static std::unique_ptr<RavEISInputBayerBase> Open(int32_t type, MemoryFile& file) {
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(type));
    EXPECT_NE(input, nullptr);
    if (input) {
      EXPECT_EQ(input->OpenInternalProfiled(&file.storage, -2), 0);
    }
    return input;
  }
  // Every row of a type's input on the bytes.
  static std::vector<uint16_t> Rows(int32_t type, const std::vector<uint8_t>& bytes) {
    MemoryFile file(bytes);
    auto input = Open(type, file);
    int16_t st = 0;
    std::vector<uint16_t> rows = input ? ReadInputRows(*input, nullptr, &st) : std::vector<uint16_t>{};
    EXPECT_EQ(st, 0);
    return rows;
  }
  // The peers' images of a file; every installed peer must deliver.
  std::vector<RavTestPeerImage> Peers(const std::string& name, const std::vector<uint8_t>& bytes) {
    return RavTestRunRawPeers(m_dir, name, bytes);
  }

  RavTestTempDir m_dir;
};

constexpr int kSecondW = 64, kSecondH = 32;

// An ORF ("IIRO") of one strip of 12-bit rows, with the older Olympus note.
std::vector<uint8_t> SecondPeersOrf(const std::vector<uint8_t>& strip) {
  rav_test::MakerFile file("OLYMPUS OPTICAL CO.,LTD", "E-1");
  RavTestTiffBuilder& t = file.tiff();
  const auto ifd0 = file.ifd0();
  t.setLongs(ifd0, 256, {kSecondW});
  t.setLongs(ifd0, 257, {kSecondH});
  t.setShorts(ifd0, 258, {12});
  t.setShorts(ifd0, 259, {1});
  t.setShorts(ifd0, 262, {32803});
  t.setShorts(ifd0, 277, {1});
  t.setLongs(ifd0, 278, {kSecondH});
  t.setShorts(ifd0, 33421, {2, 2});
  t.setBytes(ifd0, 33422, {0, 1, 1, 2});
  t.setStrips(ifd0, {strip});
  file.setNote(rav_test::MakerNote::OlympusOld(RavZByteOrder::Little));
  std::vector<uint8_t> bytes = file.build();
  bytes[2] = 'R';
  bytes[3] = 'O';
  return bytes;
}

TEST_F(MakerInputPeersSecond, OrfTwelveBitRows) {
  const auto image = RavTestNoisyImage(kSecondW, kSecondH, 12, 81);
  // A strip longer than the rows: both read the plain packing.
  auto padded = rav_test::PackTwelve(image, kSecondW, kSecondH, true);
  padded.resize(padded.size() + 96, 0);
  {
    MemoryFile file(SecondPeersOrf(padded));
    auto input = Open(222, file);
    ASSERT_NE(input, nullptr);
    ExpectRawPeersAgree(*input, "padded.orf", file.bytes, kSecondW, kSecondH);
  }
  // A strip of exactly the rows: the peers take 32-bit little-endian words
  // of the stream, our input the plain packing.
  RavTestExpectPeersAgree(Peers("words.orf", SecondPeersOrf(rav_test::PackTwelveSwappedWords(image, kSecondW, kSecondH))), image, kSecondW,
                          kSecondH);
  EXPECT_EQ(Rows(222, SecondPeersOrf(rav_test::PackTwelve(image, kSecondW, kSecondH, true))), image);
}

// An MRW whose TTW block holds a TIFF with the make, model and Minolta note,
// its 12-bit rows (most significant bits first) after the block area.
TEST_F(MakerInputPeersSecond, MrwTwelveBitRowsFromTheBlockEnd) {
  const auto image = RavTestNoisyImage(kSecondW, kSecondH, 12, 82);
  rav_test::MakerFile ttw("KONICA MINOLTA", "DYNAX 7D", RavZByteOrder::Big);
  ttw.setNote(rav_test::MakerNote::Minolta(RavZByteOrder::Big));
  rav_test::MrwOptions o;
  o.sensorWidth = kSecondW;
  o.sensorHeight = kSecondH;
  o.imageWidth = kSecondW - 8;
  o.imageHeight = kSecondH - 4;
  o.ttw = ttw.build();
  o.raw = rav_test::PackTwelve(image, kSecondW, kSecondH, true);
  const auto bytes = rav_test::MrwFile(o);
  RavTestExpectPeersAgree(Peers("dynax.mrw", bytes), image, kSecondW, kSecondH);
  // Ours from L, 8 bytes (five samples and a byte) earlier, in the input's
  // order: from column 6 on, an even column holds the peers' sample five
  // columns to the left, an odd one the high byte of that sample with the
  // low nibble of the sample seven to the left.
  const auto ours = Rows(232, bytes);
  ASSERT_EQ(ours.size(), image.size());
  int mismatches = 0;
  for (int y = 0; y < kSecondH; ++y)
    for (int x = 6; x < kSecondW; ++x) {
      const uint16_t* peer = &image[static_cast<size_t>(y) * kSecondW];
      const uint16_t expected = x % 2 == 0 ? peer[x - 5]
                                           : static_cast<uint16_t>((peer[x - 5] & 0xFF0) | (peer[x - 7] & 15));
      if (ours[static_cast<size_t>(y) * kSecondW + x] != expected) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
}

// 16-bit big-endian samples (the note's raw size set; a model the peers do
// not read as packed): ours, from L, are the peers' samples four places
// earlier in the file's order.
TEST_F(MakerInputPeersSecond, MrwSixteenBitRowsFromTheBlockEnd) {
  const auto image = RavTestNoisyImage(kSecondW, kSecondH, 12, 87);
  rav_test::MinoltaValues values;
  values.rawSize = kSecondW * kSecondH * 2;
  rav_test::MrwOptions o;
  o.sensorWidth = kSecondW;
  o.sensorHeight = kSecondH;
  o.imageWidth = kSecondW - 8;
  o.imageHeight = kSecondH - 4;
  o.dataBits = 16;
  o.ttw = rav_test::MinoltaTiff("Minolta", "DiMAGE 7", values);
  o.raw = rav_test::PackWords(image, true);
  const auto bytes = rav_test::MrwFile(o);
  RavTestExpectPeersAgree(Peers("dynax16.mrw", bytes), image, kSecondW, kSecondH);
  const auto ours = Rows(232, bytes);
  ASSERT_EQ(ours.size(), image.size());
  EXPECT_EQ(std::vector<uint16_t>(ours.begin() + 4, ours.end()), std::vector<uint16_t>(image.begin(), image.end() - 4));
}

// A RAF of one plane of 16-bit little-endian samples (its JPEG's EXIF
// little-endian, the note's directory at 12, no layout bytes, so no peer
// turns the plane).  dcraw refuses a RAF shorter than about 64 KiB, which
// real files never are: the file is padded.
TEST_F(MakerInputPeersSecond, RafSixteenBitPlane) {
  const auto image = RavTestNoisyImage(kSecondW, kSecondH, 14, 83);
  rav_test::MakerNote note = rav_test::FujiNote();
  note.ifd.setShorts(0x1000, {0});
  rav_test::MakerFile jpeg("FUJIFILM", "FinePix S5200");
  jpeg.setNote(note);
  rav_test::RafOptions o;
  o.jpeg = jpeg.buildJpeg();
  o.directory = rav_test::RafDirectory({{0x100, rav_test::Be16s({kSecondH, kSecondW})},
                                        {0x110, rav_test::Be16s({2, 2})},
                                        {0x111, rav_test::Be16s({kSecondH - 4, kSecondW - 4})},
                                        {0x2ff0, rav_test::Be16s({200, 300, 200, 400})}});
  o.plane = rav_test::PackWords(image, false);
  auto bytes = rav_test::RafFile(o);
  bytes.resize(68 * 1024, 0);
  MemoryFile file(bytes);
  auto input = Open(252, file);
  ASSERT_NE(input, nullptr);
  ExpectRawPeersAgree(*input, "s5200.raf", bytes, kSecondW, kSecondH);
}

// A KDC of the P850: IFD 0's strip holds the 12-bit rows, and IFD 0's tag
// 64772 locates them there (the KDC IFD holds other tags).
TEST_F(MakerInputPeersSecond, KdcTwelveBitRows) {
  const auto image = RavTestNoisyImage(kSecondW, kSecondH, 12, 84);
  const std::vector<uint8_t> bytes = RavTestKdcFile(image, kSecondW, kSecondH);
  MemoryFile file(bytes);
  auto input = Open(273, file);
  ASSERT_NE(input, nullptr);
  ExpectRawPeersAgree(*input, "p850.kdc", bytes, kSecondW, kSecondH);
}

// Leaf backs' uncompressed 16-bit rows in either byte order.
TEST_F(MakerInputPeersSecond, LeafUncompressedRows) {
  const auto image = RavTestNoisyImage(kSecondW, kSecondH, 14, 85);
  for (const RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    const bool big = order == RavZByteOrder::Big;
    x02::TiffSpec s;
    s.order = order;
    s.width = kSecondW;
    s.height = kSecondH;
    s.make = "Leaf";
    s.model = "Aptus 75";
    s.data = rav_test::PackWords(image, big);
    s.ifd0Tags = [big](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
      b.setBytes(ifd0, 0x8606,
                 rav_test::LeafRecords({{"CameraObj", "", {{"CamProf_back_type", "13"}}},
                                        {"CaptProf_raw_data_rotation", "0"},
                                        {"ImgProf_rotation_angle", "0"}},
                                       big));
    };
    MemoryFile file(x02::BuildTiff(s));
    auto input = Open(370, file);
    ASSERT_NE(input, nullptr);
    ExpectRawPeersAgree(*input, big ? "aptus_mm.mos" : "aptus_ii.mos", file.bytes, kSecondW, kSecondH);
  }
}

// The peers read a file marked coding 3 in the rotated chunks of coding 4:
// they print what our input gives for coding 4 (plus 15).
TEST_F(MakerInputPeersSecond, PanasonicCodingThreeReadAsRotatedChunks) {
  x02::PanaModels models;
  const int w = 70, h = 28;
  const auto rotated = x02::RotateChunks(x02::EncodePanaRows(x02::SmoothImage(w, h, 86), w, h));
  x02::PanaTags tags;
  tags.make = "Panasonic";
  tags.coding = 4;
  MemoryFile fourth(x02::PanaFile(w, h, rotated, nullptr, tags));
  auto input = Open(313, fourth);
  ASSERT_NE(input, nullptr);
  tags.coding = 3;
  ExpectRawPeersAgree(*input, "pana3_rotated.rw2", x02::PanaFile(w, h, rotated, nullptr, tags), w, h, {},
                      [](uint16_t peer) { return static_cast<uint16_t>(peer < 15 ? 0 : peer - 15); });
}

}  // namespace
