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

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerCRW.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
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

// Where each maker input finds the picture's orientation, against LibRaw's
// (`raw-identify -v`, its "Image flip" code): a CRW in the rotation of its
// image-information record (0x1810), the TIFF-based files (CR2, NEF, ARW,
// RW2) in IFD 0's tag 274.  Each file is made upright and turned by 90,
// 180 and 270 degrees.
TEST_F(MakerInputPeers, OrientationAtEachInputsSource) {
  if (!RavTestToolInstalled("raw-identify")) GTEST_SKIP() << "raw-identify is not installed";
  const auto img10 = RavTestNoisyImage(kW, kH, 10, 31);
  const auto img12 = RavTestNoisyImage(kW, kH, 12, 32);
  const auto img14 = RavTestNoisyImage(kW, kH, 14, 33);
  // Upright, then turned: the TIFF orientation and the CRW's degrees.
  const struct {
    uint16_t orientation;
    int32_t degrees;
  } turns[] = {{1, 0}, {6, 90}, {3, 180}, {8, 270}};
  struct Input {
    const char* source;
    int32_t type;
    const char* name;
    std::function<std::vector<uint8_t>(uint16_t, int32_t)> file;
  };
  x02::PanaModels models;
  const Input inputs[] = {
      {"CIFF 0x1810", 202, "turned.crw",
       [&](uint16_t, int32_t degrees) {
         rav_test::CanonValues heap;
         heap.modelId = 0x1234567;
         heap.shotInfo = std::vector<uint16_t>(8, 0);
         heap.ciffRotation = degrees;
         return RavTestCanonHeapFile(rav_test::EncodeCanon(img10, kW, kH, 1, false, 514), 1, kW, kH, "Canon EOS D30",
                                     &heap);
       }},
      {"IFD 0 tag 274", 204, "turned.cr2",
       [&](uint16_t orientation, int32_t) {
         rav_test::LosslessJpegOptions lj;
         lj.components = 2;
         lj.precision = 14;
         RavTestCr2Options cr2;
         cr2.width = kW;
         cr2.height = kH;
         cr2.frame = rav_test::EncodeLosslessJpeg(img14.data(), kW / 2, kH, lj);
         cr2.orientation = orientation;
         rav_test::CanonValues note;
         note.modelId = 0x80000218;
         note.shotInfo = std::vector<uint16_t>(8, 0);
         return rav_test::WithCanonNote(RavTestCr2File(cr2, nullptr), note);
       }},
      {"IFD 0 tag 274", 212, "turned.nef",
       [&](uint16_t orientation, int32_t) {
         RavTestNefOptions o;
         o.width = kW;
         o.height = kH;
         o.compression = 1;
         o.data = rav_test::PackWords(img12, true);
         o.orientation = orientation;
         return rav_test::WithNikonNote(RavTestNefFile(o, nullptr), rav_test::NikonKind(0));
       }},
      {"IFD 0 tag 274", 332, "turned.arw",
       [&](uint16_t orientation, int32_t) {
         RavTestArwOptions o;
         o.sony = rav_test::SonyModel(262);
         o.width = kW;
         o.height = kH;
         o.data = rav_test::PackTwelve(img12, kW, kH, false);
         o.orientation = orientation;
         return RavTestArwFile(o, nullptr);
       }},
      {"IFD 0 tag 274", 313, "turned.rw2",
       [](uint16_t orientation, int32_t) {
         const int w = 70, h = 28;
         x02::PanaTags tags;
         tags.coding = 4;
         tags.make = "Panasonic";
         tags.shorts = {{274, {orientation}}};
         return x02::PanaFile(w, h, x02::RotateChunks(x02::EncodePanaRows(x02::SmoothImage(w, h, 37), w, h)),
                              nullptr, tags);
       }},
  };
  // LibRaw's flip codes as TIFF orientations.
  auto fromFlip = [](int flip) {
    static const int kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kOrientation[flip] : -1;
  };
  for (const auto& in : inputs) {
    for (const auto& turn : turns) {
      SCOPED_TRACE(testing::Message() << in.name << " (" << in.source << ") turned " << turn.degrees);
      const std::vector<uint8_t> bytes = in.file(turn.orientation, turn.degrees);
      std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(in.type));
      ASSERT_NE(input, nullptr);
      MemoryFile file(bytes);
      ASSERT_EQ(input->OpenInternalProfiled(&file.storage, -2), 0);
      EXPECT_EQ(input->GetImageInfo()->GetOrientation(), turn.orientation);
      input->CloseInput();
      const std::string path = m_dir.writeFile(in.name, bytes.data(), bytes.size());
      std::string out;
      ASSERT_EQ(RavTestRun("raw-identify -v '" + path + "' 2>&1", &out), 0) << out;
      const size_t at = out.find("Image flip: ");
      ASSERT_NE(at, std::string::npos) << out;
      EXPECT_EQ(fromFlip(std::stoi(out.substr(at + 12))), turn.orientation) << out;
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
