// The makers' inputs against two independent raw decoders run as black
// boxes: `dcraw -D -4` and LibRaw's `unprocessed_raw` (Debian packages
// dcraw and libraw-bin; skipped when neither is installed).  Test-encoder
// streams in the containers the makers' files use are opened with our
// inputs (the files' notes written with what the container says) and
// every sample a peer prints must equal ours.
//
// Known differences, by design: CRW samples without low bits are scaled by
// 4 here (the peers print the 10-bit values); ARW 16-bit words are read
// big-endian and shifted right by 2 here, while the peers print the word in
// the file's byte order as it is.  Every file below is delivered by both
// peers (no refusals).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/makerinputs/RavEISInputBayerCRW.h"
#include "RavE/makerinputs/RavEISInputBayerGP.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavY/RavYPathSpecA.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTurnedRawFiles.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

class MakerInputPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RavTestRawPeersInstalled())
      GTEST_SKIP() << "neither dcraw nor unprocessed_raw is installed (scripts/setup.sh installs both)";
    ASSERT_FALSE(m_dir.path().empty());
  }

  // Opens the file with the input of the type, reads every row and compares
  // them with the peers' (through peerToOurs when given).
  void Compare(int32_t type, const std::string& name, const std::vector<uint8_t>& bytes, int w, int h,
               int scale = 1, const std::function<uint16_t(uint16_t)>& peerToOurs = nullptr) {
    SCOPED_TRACE(name);
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(type));
    ASSERT_NE(input, nullptr);
    MemoryFile file(bytes);
    ASSERT_EQ(input->OpenInternalProfiled(&file.storage, -2), 0);
    int16_t st = 0;
    const auto ours = ReadInputRows(*input, nullptr, &st);
    ASSERT_EQ(st, 0);
    input->CloseInput();
    auto peers = RavTestRunRawPeers(m_dir, name, bytes);
    ASSERT_FALSE(peers.empty());
    if (peerToOurs)
      for (auto& p : peers)
        for (uint16_t& v : p.samples) v = peerToOurs(v);
    RavTestExpectPeersAgree(peers, ours, w, h, scale);
  }

  RavTestTempDir m_dir;
};

constexpr int kW = 64, kH = 32;

TEST_F(MakerInputPeers, NefUncompressedAndLosslessHuffman) {
  const auto img12 = RavTestNoisyImage(kW, kH, 12, 21);
  const auto img14 = RavTestNoisyImage(kW, kH, 14, 22);
  const int32_t zero[4] = {0, 0, 0, 0};
  struct Case {
    const char* name;
    int bits;
    RavZByteOrder order;
    uint16_t compression;
    int kind;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"nef12.nef", 12, RavZByteOrder::Big, 1, 0, rav_test::PackTwelve(img12, kW, kH, true)},
      {"nef14_mm.nef", 14, RavZByteOrder::Big, 1, 4, rav_test::PackWords(img14, true)},
      {"nef14_ii.nef", 14, RavZByteOrder::Little, 1, 4, rav_test::PackWords(img14, false)},
      {"nef_huffman12.nef", 12, RavZByteOrder::Big, 34713, 3,
       rav_test::EncodeNikon(std::vector<int32_t>(img12.begin(), img12.end()), kW, kH, 1, 0, zero, nullptr)},
      {"nef_huffman14.nef", 14, RavZByteOrder::Big, 34713, 6,
       rav_test::EncodeNikon(std::vector<int32_t>(img14.begin(), img14.end()), kW, kH, 3, 0, zero, nullptr)},
  };
  for (const Case& c : cases) {
    RavTestNefOptions o;
    o.width = kW;
    o.height = kH;
    o.bits = c.bits;
    o.order = c.order;
    o.compression = c.compression;
    o.data = c.data;
    if (c.compression != 1) o.decodeRecord = RavTestNikonDecodeRecord(false, {}, 0);
    rav_test::NikonValues note = rav_test::NikonKind(c.kind);
    if (!o.decodeRecord.empty()) note.tag150 = o.decodeRecord;
    Compare(212, c.name, rav_test::WithNikonNote(RavTestNefFile(o, nullptr), note), kW, kH);
  }
}

TEST_F(MakerInputPeers, ArwPackedAndSixteenBitRows) {
  const auto img12 = RavTestNoisyImage(kW, kH, 12, 23);
  RavTestArwOptions o;
  o.sony = rav_test::SonyModel(262);  // the DSLR-A700's id
  o.width = kW;
  o.height = kH;
  o.coding = 1;
  o.data = rav_test::PackTwelve(img12, kW, kH, false);
  Compare(332, "arw_kind1.arw", RavTestArwFile(o, nullptr), kW, kH);
  const auto img14 = RavTestNoisyImage(kW, kH, 14, 24);
  std::vector<uint16_t> words;
  for (uint16_t v : img14) words.push_back(static_cast<uint16_t>(v << 2));
  o.coding = 0;
  o.bits = 16;
  o.compression = 1;
  o.data = rav_test::PackWords(words, true);
  Compare(332, "arw_kind3.arw", RavTestArwFile(o, nullptr), kW, kH, 1,
          [](uint16_t peer) { return static_cast<uint16_t>(((peer & 0xFF) << 8 | peer >> 8) >> 2 & 0x3FFF); });
}

TEST_F(MakerInputPeers, Cr2TwoSlicesAndCrw) {
  const auto img14 = RavTestNoisyImage(kW, kH, 14, 25);
  rav_test::LosslessJpegOptions lj;
  lj.components = 2;
  lj.precision = 14;
  const auto order = rav_test::SliceFrameOrder(img14, kW, kH, 2, 40);
  RavTestCr2Options cr2;
  cr2.width = kW;
  cr2.height = kH;
  cr2.frame = rav_test::EncodeLosslessJpeg(order.data(), kW / 2, kH, lj);
  cr2.slices = {1, 40, 24};
  {
    rav_test::CanonValues note;
    note.modelId = 0x80000218;
    note.shotInfo = std::vector<uint16_t>(8, 0);
    Compare(204, "cr2_two_slices.cr2", rav_test::WithCanonNote(RavTestCr2File(cr2, nullptr), note), kW, kH);
  }
  const auto img10 = RavTestNoisyImage(kW, kH, 10, 26);
  rav_test::CanonValues heap;
  heap.modelId = 0x1234567;
  heap.shotInfo = std::vector<uint16_t>(8, 0);
  Compare(202, "canon.crw",
          RavTestCanonHeapFile(rav_test::EncodeCanon(img10, kW, kH, 1, false, 514), 1, kW, kH, "Canon EOS D30", &heap),
          kW, kH, 4);
}

// Where each input finds the picture's orientation (one row of
// RavTestTurnedInputs each: IFD 0's tag 274 of the TIFF-based files, a
// CRW's image-information record, an MRW's camera settings, a RAF's JPEG, an
// X3F's header, a Phase One block's tag, a Leaf back's angles, the JPEG
// beside the engine's container), each file made upright and turned by 90,
// 180 and 270 degrees: the input's orientation, and where a peer reads the
// file LibRaw's (`raw-identify -v`, its "Image flip") and dcraw's (`dcraw -i
// -v`: the output size's sides swapped by a quarter turn).  The peers read
// no X3F, DCR, MEF, SRW or Phase One file this small (they know these
// formats by the cameras' file sizes), no Leaf records of ours and neither
// the headerless nor the engine's own files: those rows check the input
// alone, as the table's comments say.
TEST(MakerInputOrientation, AtEachInputsSource) {
  constexpr int32_t kGenericType = 110, kDngType = 120;
  RavTestTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const bool libraw = RavTestToolInstalled("raw-identify"), dcraw = RavTestToolInstalled("dcraw");
  // LibRaw's flip codes as TIFF orientations.
  auto fromFlip = [](int flip) {
    static const int kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kOrientation[flip] : -1;
  };
  for (const RavTestTurnedInput& in : RavTestTurnedInputs()) {
    if (!in.file) {
      // A headerless file keeps no orientation: its layout comes from the
      // caller, and the picture is never turned.
      ASSERT_EQ(in.type, kGenericType) << in.name;
      const std::vector<uint8_t> words = rav_test::PackWords(RavTestNoisyImage(kW, kH, 12, 30), true);
      RavEISInputBayerGP gp;
      const uint16_t black[4] = {0, 0, 0, 0};
      ASSERT_EQ(gp.SetRawFormat(0, kW, kH, 4097, 1, black, 4095, nullptr, 0, 0, 0, 0), 0);
      MemoryFile file(words);
      ASSERT_EQ(gp.OpenInternalProfiled(&file.storage, -2), 0);
      EXPECT_EQ(gp.GetImageInfo()->GetOrientation(), 1);
      continue;
    }
    for (const uint16_t turn : kRavTestTurns) {
      SCOPED_TRACE(testing::Message() << in.name << " (" << in.source << ") turned by orientation " << turn);
      const uint16_t expected = in.Expected(turn);
      const std::vector<uint8_t> bytes = in.file(turn);
      const std::string path = dir.writeFile(in.name, bytes.data(), bytes.size());
      if (in.side) {
        const std::vector<uint8_t> side = in.side(turn);
        const std::string name = in.name;
        dir.writeFile(name.substr(0, name.rfind('.')) + in.sideExtension, side.data(), side.size());
      }
      std::unique_ptr<RavEISInputBayerBase> input(in.type == kDngType ? new RavEISInputBayerDNG
                                                                                  : RavECreateMakerInput(in.type));
      ASSERT_NE(input, nullptr);
      // Opened through its path, by which the container finds its JPEG.
      RavYPathSpecA location;
      ASSERT_EQ(location.SetFileName(path.c_str()), 0);
      ASSERT_EQ(input->OpenStorageFromPathSpec(location, -2), 0);
      EXPECT_EQ(input->GetImageInfo()->GetOrientation(), expected);
      input->CloseInput();
      if (*in.peers) continue;
      std::string out;
      if (libraw) {
        ASSERT_EQ(RavTestRun("raw-identify -v '" + path + "' 2>&1", &out), 0) << out;
        const size_t at = out.find("Image flip: ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(fromFlip(std::stoi(out.substr(at + 12))), expected) << out;
      }
      if (dcraw) {
        ASSERT_EQ(RavTestRun("dcraw -i -v '" + path + "' 2>&1", &out), 0) << out;
        int fullW = 0, fullH = 0, outW = 0, outH = 0;
        const size_t full = out.find("Image size:"), size = out.find("Output size:");
        ASSERT_TRUE(full != std::string::npos && size != std::string::npos) << out;
        ASSERT_EQ(std::sscanf(out.c_str() + full, "Image size: %d x %d", &fullW, &fullH), 2) << out;
        ASSERT_EQ(std::sscanf(out.c_str() + size, "Output size: %d x %d", &outW, &outH), 2) << out;
        const bool quarter = expected >= 5;
        EXPECT_EQ(outW, quarter ? fullH : fullW) << out;
        EXPECT_EQ(outH, quarter ? fullW : fullH) << out;
      }
    }
  }
}

// A CRW of the D30's size and borders, without black level records: the
// black level our input takes from the masked border is dcraw's darkness.
// The masked strip holds 126 where both count and far brighter values
// where neither does (its two columns at either side, the rows above the
// active area).
TEST_F(MakerInputPeers, CrwMaskedBorderBlackEqualsDcraws) {
  if (!RavTestToolInstalled("dcraw")) GTEST_SKIP() << "dcraw is not installed";
  const int w = 2224, h = 1456;
  std::vector<uint16_t> img = RavTestNoisyImage(w, h, 12, 77);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 48; ++x)
      img[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(x < 2 || x >= 46 || y < 6 ? 2800 : 126);
  const std::vector<uint8_t> bytes = RavTestD30Crw(img, w, h, {48, 6, 2223, 1445, 0, 0, 0, 0});
  MemoryFile file(bytes);
  RavEISInputBayerCRW input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
  ASSERT_TRUE(raw->m_blackLevels.m_valid);
  const std::string path = m_dir.writeFile("d30.crw", bytes.data(), bytes.size());
  std::string out;
  ASSERT_EQ(RavTestRun("dcraw -v -c '" + path + "' 2>&1 >/dev/null", &out), 0) << out;
  const size_t at = out.find("darkness ");
  ASSERT_NE(at, std::string::npos) << out;
  const int darkness = std::stoi(out.substr(at + 9));
  EXPECT_EQ(darkness, 126);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(raw->m_blackLevels.m_levels[i], darkness) << i;
}

// Panasonic's block code in rotated chunks (coding 4): the peers print
// the stored values, which the input delivers less 15 (at least 0).  The
// plain block code of coding 3 is not a layout the peers read: for a file
// whose coding record says 3 both take the rotated chunks (dcraw fails on
// the plain rows, unprocessed_raw writes zeros).
TEST_F(MakerInputPeers, PanasonicRotatedBlockCode) {
  x02::PanaModels models;
  const int w = 70, h = 28;
  x02::PanaTags tags;
  tags.coding = 4;
  tags.make = "Panasonic";
  const auto bytes = x02::PanaFile(w, h, x02::RotateChunks(x02::EncodePanaRows(x02::SmoothImage(w, h, 35), w, h)),
                                   nullptr, tags);
  std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(313));
  MemoryFile file(bytes);
  ASSERT_EQ(input->OpenInternalProfiled(&file.storage, -2), 0);
  ExpectRawPeersAgree(*input, "pana4.rw2", bytes, w, h, {},
                      [](uint16_t peer) { return static_cast<uint16_t>(peer < 15 ? 0 : peer - 15); });
  tags.coding = 3;
  const auto plain = x02::PanaFile(w, h, x02::EncodePanaRows(x02::SmoothImage(w, h, 36), w, h), nullptr, tags);
  std::unique_ptr<RavEISInputBayerBase> third(RavECreateMakerInput(313));
  MemoryFile plainFile(plain);
  ASSERT_EQ(third->OpenInternalProfiled(&plainFile.storage, -2), 0);
  ExpectRawPeersAgree(*third, "pana3.rw2", plain, w, h, {"dcraw", "unprocessed_raw"});
}

}  // namespace
