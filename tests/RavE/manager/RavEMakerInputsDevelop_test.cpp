// The other makers' files through the engine's entry point: the input
// factory makes their inputs, the chain develops them to the size of their
// active area; and a TIFF is classified as a Canon raw TIFF through the
// Canon parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "chain_test_support.h"
#include "develop_test_support.h"
#include "support/maker_note_builder.h"
#include "support/maker_note_builder_second.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTurnedRawFiles.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

class MakerInputsDevelop : public DevelopHostTest {
 protected:
  // Develops the file under the name; the result's size must be the input's
  // active area.  The manager that developed it goes to kept when given.
  void DevelopToActiveArea(const std::string& name, const std::vector<uint8_t>& bytes, const RavZRect& active,
                           RavEManagerContainer* kept = nullptr) {
    SCOPED_TRACE(name);
    MemoryFile file(bytes);
    RavYPathSpecA path = PathOf(name);
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    ASSERT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                                &manager, &file.storage, nullptr, nullptr, nullptr),
              0);
    ASSERT_TRUE(result);
    RavZRect r;
    result->GetImageRect(&r);
    EXPECT_EQ(r.Width(), active.Width());
    EXPECT_EQ(r.Height(), active.Height());
    const std::vector<uint8_t> lines = ReadLines(result.GetObject());
    EXPECT_EQ(lines.size(), static_cast<size_t>(active.Width()) * active.Height() * 6);
    // Not a flat picture: the samples reach the output.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_FALSE(std::all_of(lines.begin(), lines.end(), [&](uint8_t b) { return b == lines[0]; }));
    if (kept) *kept = manager;
  }

  // The valid rectangle the type's input gives the file.
  static RavZRect ValidRectOf(int32_t type, const std::vector<uint8_t>& bytes) {
    MemoryFile file(bytes);
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(type));
    RavZRect valid;
    EXPECT_TRUE(input);
    if (!input) return valid;
    EXPECT_EQ(input->OpenInternalProfiled(&file.storage, -2), 0);
    input->GetValidRect(&valid);
    return valid;
  }

  // Black-removal stages in the manager's chain.
  static int CountRemoveBlack(RavEManagerContainer& manager) {
    RavEImageHolder last;
    EXPECT_EQ(manager->GetLastServer(&last, 0, 0), 0);
    int n = 0;
    for (RavEImageServer* s : ChainOf(last.GetObject())) n += s->GetClassID() == RAVE_CLASSID_PANA_REMOVE_BLACK;
    return n;
  }
};

// Model texts with a Panasonic model index, for one scope.
struct DevelopPanaModels {
  DevelopPanaModels() {
    const std::vector<std::pair<std::string, int32_t>> table = {{"PANA KNOWN", 12}};
    SetPanasonicModelTable_stub(&table);
  }
  ~DevelopPanaModels() { SetPanasonicModelTable_stub(nullptr); }
};

// An Olympus file: 12-bit samples packed most significant first in one
// strip, Make "OLYMPUS" and the maker's note with a camera type of plain
// rows (the types of losslessly coded rows do not develop: that coding is
// not built).
std::vector<uint8_t> DevelopOrfFile(int w, int h, const std::vector<uint16_t>& image) {
  RavTestTiffBuilder b(RavZByteOrder::Little);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "OLYMPUS IMAGING CORP.  ");
  b.setAscii(ifd0, 272, "C-5050Z");
  b.setLongs(ifd0, 256, {static_cast<uint32_t>(w)});
  b.setLongs(ifd0, 257, {static_cast<uint32_t>(h)});
  b.setShorts(ifd0, 258, {12});
  b.setShorts(ifd0, 259, {1});
  b.setShorts(ifd0, 262, {32803});
  b.setShorts(ifd0, 277, {1});
  b.setLongs(ifd0, 278, {static_cast<uint32_t>(h)});
  b.setShorts(ifd0, 33421, {2, 2});
  b.setBytes(ifd0, 33422, {0, 1, 1, 2});
  b.setStrips(ifd0, {rav_test::PackTwelve(image, w, h, true)});
  rav_test::MakerNote note = rav_test::MakerNote::OlympusNew(RavZByteOrder::Little);
  note.ifd.setAscii(0x0207, "SX851");
  return rav_test::WithMakerNote(b.build(), note);
}

// A Fuji RAF of one 16-bit little-endian plane with its CFA directory
// (sizes, area, layout, balance) and a JPEG carrying the Fuji note.
std::vector<uint8_t> DevelopRafFile(int w, int h, const std::vector<uint16_t>& plane) {
  rav_test::MakerNote note = rav_test::FujiNote();
  note.ifd.setShorts(0x1000, {0});
  rav_test::MakerFile jpeg("FUJIFILM", "FinePix Test");
  jpeg.setNote(note);
  rav_test::RafOptions o;
  o.jpeg = jpeg.buildJpeg();
  o.directory = rav_test::RafDirectory(
      {{0x100, rav_test::Be16s({static_cast<uint16_t>(h), static_cast<uint16_t>(w)})},
       {0x110, rav_test::Be16s({2, 2})},
       {0x111, rav_test::Be16s({static_cast<uint16_t>(h - 4), static_cast<uint16_t>(w - 4)})},
       {0x130, {0, 1, 2, 1}},
       {0x2ff0, rav_test::Be16s({200, 300, 200, 400})}});
  for (const uint16_t v : plane) {
    o.plane.push_back(static_cast<uint8_t>(v));
    o.plane.push_back(static_cast<uint8_t>(v >> 8));
  }
  return rav_test::RafFile(o);
}

// The raw-file types that develop with a default configuration: RW2
// (with the black-removal pair only for a known model), ORF and RAF (RAF
// enabled here; it is off by default).
TEST_F(MakerInputsDevelop, Rw2OrfAndRafDevelopToTheirActiveArea) {
  const int w = 64, h = 48;
  {
    DevelopPanaModels models;
    for (const auto& [model, removals] : {std::pair<const char*, int>{"PANA KNOWN", 2}, {"PANA OTHER", 0}}) {
      const auto bytes = RavTestRw2File(w, h, model, RavTestNoisyImage(w, h, 12, 71));
      RavEManagerContainer manager;
      DevelopToActiveArea(std::string(model) == "PANA KNOWN" ? "known.rw2" : "other.rw2", bytes,
                          ValidRectOf(RAVE_DEVELOP_RW2, bytes), &manager);
      ASSERT_TRUE(manager);
      EXPECT_EQ(CountRemoveBlack(manager), removals) << model;
    }
  }
  {
    const auto bytes = DevelopOrfFile(128, 96, RavTestNoisyImage(128, 96, 12, 72));
    const RavZRect valid = ValidRectOf(RAVE_DEVELOP_ORF, bytes);
    EXPECT_FALSE(valid.IsEmpty());
    DevelopToActiveArea("c5050.orf", bytes, valid);
  }
  {
    uint8_t enables[kRavEDevelopTypeEnableCount];
    RavEGetDevelopTypeEnables(enables);
    uint8_t withRaf[kRavEDevelopTypeEnableCount];
    std::copy(std::begin(enables), std::end(enables), withRaf);
    withRaf[RavEGetDevelopTypeEnableArgument(RAVE_DEVELOP_RAF) - 1] = 1;
    ASSERT_EQ(RavESetDevelopTypeEnables(withRaf), 0);
    // The staggered sensor develops on the grid of its columns by half
    // rows: twice the area's height.
    const auto bytes = DevelopRafFile(w, h, RavTestNoisyImage(w, h, 14, 73));
    const RavZRect valid = ValidRectOf(RAVE_DEVELOP_RAF, bytes);
    DevelopToActiveArea("finepix.raf", bytes, RavZRect(0, 0, valid.Width(), 2 * valid.Height()));
    RavESetDevelopTypeEnables(enables);
  }
}

TEST_F(MakerInputsDevelop, NefCr2AndArwDevelopToTheirActiveArea) {
  const int w = 96, h = 64;
  {
    RavTestNefOptions o;
    o.model = "NIKON D3X";  // the default area: 8 from every edge
    o.width = w;
    o.height = h;
    o.compression = 1;
    o.data = rav_test::PackTwelve(RavTestNoisyImage(w, h, 12, 61), w, h, true);
    DevelopToActiveArea("d3x.nef", rav_test::WithNikonNote(RavTestNefFile(o, nullptr), rav_test::NikonKind(0)),
                        RavZRect(8, 8, w - 8, h - 8));
  }
  {
    rav_test::LosslessJpegOptions lj;
    lj.components = 2;
    lj.precision = 14;
    const auto img = RavTestNoisyImage(w, h, 14, 62);
    const auto order = rav_test::SliceFrameOrder(img, w, h, 2, 56);
    RavTestCr2Options o;
    o.width = w;
    o.height = h;
    o.frame = rav_test::EncodeLosslessJpeg(order.data(), w / 2, h, lj);
    o.slices = {1, 56, 40};
    rav_test::CanonValues v;
    v.modelId = 0x80000218;
    v.shotInfo = std::vector<uint16_t>(8, 0);
    v.sensorInfo = std::vector<uint16_t>{static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, 4, 2, 91, 61,
                                         0, 0, 0, 0, 0, 0, 0, 0};
    DevelopToActiveArea("5d2.cr2", rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v), RavZRect(4, 2, 92, 62));
  }
  {
    RavTestArwOptions o;
    o.width = w;
    o.height = h;
    o.coding = 1;
    o.data = rav_test::PackTwelve(RavTestNoisyImage(w, h, 12, 63), w, h, false);
    o.sony = rav_test::SonyModel(256);  // area from (4, 4)
    DevelopToActiveArea("a100.arw", RavTestArwFile(o, nullptr), RavZRect(4, 4, w, h));
  }
}

// Every input's file turned where its format keeps the orientation
// (RavTestTurnedRawFiles.h) develops to the upright file's picture turned
// so, its sides swapped by a quarter turn, pixel for pixel, at full size
// and at half size.  (The generic input's headerless file is not
// developed by path.)
TEST_F(MakerInputsDevelop, TurnedFilesDevelopTurnedAtFullAndHalfSize) {
  uint8_t enables[kRavEDevelopTypeEnableCount];
  RavEGetDevelopTypeEnables(enables);
  uint8_t all[kRavEDevelopTypeEnableCount];
  std::fill(std::begin(all), std::end(all), uint8_t{1});
  ASSERT_EQ(RavESetDevelopTypeEnables(all), 0);
  for (const RavTestTurnedInput& in : RavTestTurnedInputs()) {
    if (!in.file) continue;
    for (const uint16_t turn : kRavTestTurns) {
      // A file of its own each turn: the caches know a file by its path.
      const std::string name = "o" + std::to_string(turn) + "_" + in.name;
      const std::vector<uint8_t> bytes = in.file(turn);
      s_dir->writeFile(name, bytes.data(), bytes.size());
      if (in.side) {
        const std::vector<uint8_t> side = in.side(turn);
        s_dir->writeFile(name.substr(0, name.rfind('.')) + in.sideExtension, side.data(), side.size());
      }
    }
    for (const int32_t reduction : {1, 2}) {
      std::vector<uint8_t> upright;
      int w = 0, h = 0;
      for (const uint16_t turn : kRavTestTurns) {
        SCOPED_TRACE(testing::Message() << in.name << " (" << in.source << ") turned by orientation " << turn
                                        << " at reduction " << reduction);
        RavYPathSpecA path = PathOf(s_dir->file("o" + std::to_string(turn) + "_" + in.name));
        RavETccbServerContainer result;
        ASSERT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, reduction,
                                    1, -1, nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_TRUE(result);
        RavZRect r;
        result->GetImageRect(&r);
        const std::vector<uint8_t> lines = ReadLines(result.GetObject());
        ASSERT_EQ(lines.size(), static_cast<size_t>(r.Width()) * r.Height() * 6);
        if (turn == 1) {
          upright = lines;
          w = r.Width();
          h = r.Height();
          ASSERT_GT(w, 1);
          ASSERT_GT(h, 1);
          // Not one tone: the turns show.
          ASSERT_FALSE(std::all_of(lines.begin(), lines.end(), [&](uint8_t b) { return b == lines[0]; }));
          continue;
        }
        const uint16_t expected = in.Expected(turn);
        const bool quarter = expected == 6 || expected == 8;
        EXPECT_EQ(r.Width(), quarter ? h : w);
        EXPECT_EQ(r.Height(), quarter ? w : h);
        EXPECT_TRUE(lines == TurnedPicture(upright, w, h, expected));
      }
    }
  }
  RavESetDevelopTypeEnables(enables);
}

// A D1 NEF whose patch is neutral under the camera's balance (the raw red
// and blue are green over the multipliers dcraw gives the file: tag 12's
// levels 1.9766 and 1.2891 times the D1's factors 256/527 and 256/317)
// develops grey, as dcraw develops it with the camera's balance.
TEST_F(MakerInputsDevelop, D1NeutralPatchDevelopsGrey) {
  const int w = 64, h = 48;
  const double redGain = 506.0 / 527.0, blueGain = 330.0 / 317.0;
  std::vector<uint16_t> img(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int site = (y & 1) * 2 + (x & 1);  // RGGB
      const double v = site == 0 ? 2000 / redGain : site == 3 ? 2000 / blueGain : 2000;
      img[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(v + 0.5);
    }
  RavTestNefOptions o;
  o.model = "NIKON D1 ";
  o.width = w;
  o.height = h;
  o.compression = 1;
  o.iso = 0;
  o.data = rav_test::PackTwelve(img, w, h, true);
  rav_test::NikonValues note;
  note.form = rav_test::NikonForm::kBare;
  note.iso = 200;
  note.wbRed = 1.9766;
  note.wbBlue = 1.2891;
  const std::vector<uint8_t> bytes = rav_test::WithNikonNote(RavTestNefFile(o, nullptr), note);
  MemoryFile file(bytes);
  RavYPathSpecA path = PathOf("d1.nef");
  RavBRawReadParam asShot;
  const double unit[2] = {1.0, 1.0};
  asShot.SetWB(1, &unit[0], &unit[1], nullptr, nullptr);
  RavEManagerContainer manager;
  RavETccbServerContainer result;
  ASSERT_EQ(RavEDevelopToTccb(&result, &path, &asShot, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                              &manager, &file.storage, nullptr, nullptr, nullptr),
            0);
  ASSERT_TRUE(result);
  RavZRect r;
  result->GetImageRect(&r);
  ASSERT_GT(r.Width(), 16);
  ASSERT_GT(r.Height(), 16);
  const std::vector<uint8_t> lines = ReadLines(result.GetObject());
  ASSERT_EQ(lines.size(), static_cast<size_t>(r.Width()) * r.Height() * 6);
  const auto channel = [&](int x, int y, int c) {
    const size_t at = (static_cast<size_t>(y) * r.Width() + x) * 6 + 2 * c;
    return static_cast<double>(lines[at] | lines[at + 1] << 8);
  };
  // The development with the as-shot balance; the outer channels against
  // green.
  const int cx = r.Width() / 2, cy = r.Height() / 2;
  const double green = channel(cx, cy, 1);
  ASSERT_GT(green, 65535 / 20);
  EXPECT_NEAR(channel(cx, cy, 0) / green, 1.0, 0.02);
  EXPECT_NEAR(channel(cx, cy, 2) / green, 1.0, 0.02);
  // dcraw with the camera's balance, in the camera's colours.
  if (!RavTestToolInstalled("dcraw")) return;
  RavTestTempDir dir;
  const std::string at = dir.writeFile("d1.nef", bytes.data(), bytes.size());
  ASSERT_EQ(RavTestRun("dcraw -w -o 0 -4 -T '" + at + "' 2>/dev/null"), 0);
  RavTestRgbaImage peer;
  ASSERT_TRUE(RavTestReadTiffRgba(dir.path() + "/d1.tiff", peer));
  const uint8_t* p = peer.At(peer.width / 2, peer.height / 2);
  ASSERT_GT(p[1], 32);
  EXPECT_NEAR(p[0] / static_cast<double>(p[1]), 1.0, 0.02);
  EXPECT_NEAR(p[2] / static_cast<double>(p[1]), 1.0, 0.02);
}

// A D30 CRW (no black level nor balance records) develops its dark
// samples to black: the masked border's level is taken off.  Its left
// half of the active area holds the masked columns' level, its right half
// a brighter grey.
TEST_F(MakerInputsDevelop, CrwWithoutBlackRecordsDevelopsItsBlackToBlack) {
  const int w = 96, h = 64;
  std::vector<uint16_t> img(static_cast<size_t>(w) * h, 504);
  for (int y = 0; y < h; ++y)
    for (int x = 56; x < w; ++x) img[static_cast<size_t>(y) * w + x] = 2000;
  rav_test::CanonValues v;
  v.modelId = 0x1140000;
  v.shotInfo = std::vector<uint16_t>(8, 0);
  v.ciffSensorBorders = std::vector<uint16_t>{16, 4, 95, 59, 0, 0, 0, 0};
  const auto bytes =
      RavTestCanonHeapFile(rav_test::EncodeCanon(img, w, h, 1, true, 514), 1, w, h, "Canon EOS D30", &v);
  uint8_t enables[kRavEDevelopTypeEnableCount];
  RavEGetDevelopTypeEnables(enables);
  uint8_t withCrw[kRavEDevelopTypeEnableCount];
  std::copy(std::begin(enables), std::end(enables), withCrw);
  withCrw[RavEGetDevelopTypeEnableArgument(RAVE_DEVELOP_CRW) - 1] = 1;
  ASSERT_EQ(RavESetDevelopTypeEnables(withCrw), 0);
  MemoryFile file(bytes);
  RavYPathSpecA path = PathOf("d30.crw");
  RavEManagerContainer manager;
  RavETccbServerContainer result;
  ASSERT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                              &manager, &file.storage, nullptr, nullptr, nullptr),
            0);
  RavESetDevelopTypeEnables(enables);
  ASSERT_TRUE(result);
  RavZRect r;
  result->GetImageRect(&r);
  ASSERT_EQ(r.Width(), 80);
  const std::vector<uint8_t> lines = ReadLines(result.GetObject());
  ASSERT_EQ(lines.size(), static_cast<size_t>(r.Width()) * r.Height() * 6);
  // 16-bit channels; a pixel of the dark part and one of the grey, away
  // from their edge.
  const auto channel = [&](int x, int y, int c) {
    const size_t at = (static_cast<size_t>(y) * r.Width() + x) * 6 + 2 * c;
    return lines[at] | lines[at + 1] << 8;
  };
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(channel(10, 20, c), 65535 / 100) << c;
    EXPECT_GT(channel(70, 20, c), 65535 / 10) << c;
  }
}

TEST_F(MakerInputsDevelop, CanonRawTiffIsClassifiedThroughTheCanonParser) {
  RavTestTempDir dir;
  uint64_t at = 0;
  const auto plain = RavTestCanonRawTiffFile(32, 16, std::vector<uint8_t>(64, 0), &at);
  const auto classify = [&](const rav_test::CanonValues& v, const char* name) {
    const auto bytes = rav_test::WithCanonNote(plain, v);
    RavYPathSpecA path = PathOf(dir.writeFile(name, bytes.data(), bytes.size()));
    return RavEClassifyPath(&path, true);
  };
  rav_test::CanonValues v;
  v.imageType = "Canon EOS-1D";
  v.tag129 = static_cast<int32_t>(at);
  EXPECT_EQ(classify(v, "eos1d.tif"), RAVE_DEVELOP_CANON_RAW_TIFF);
  // Without the raw data offset, or with another image type, a plain TIFF.
  v.tag129.reset();
  EXPECT_EQ(classify(v, "no129.tif"), RAVE_DEVELOP_TIFF);
  v.tag129 = static_cast<int32_t>(at);
  v.imageType = "Canon EOS-1Ds";
  EXPECT_EQ(classify(v, "eos1ds.tif"), RAVE_DEVELOP_TIFF);
}

}  // namespace
