// DNG files through the manager: classification by the raw IFD the DNG
// input chooses, the input factory's DNG rows, the parser of both types and
// a development to the crop through the engine's entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "develop_test_support.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "support/dng_builder.h"

namespace {

class DngDevelop : public DevelopHostTest {
 protected:
  std::string Write(const std::string& name, const DngBuilder& b) {
    const std::string file = s_dir->file(name);
    EXPECT_TRUE(b.WriteFile(file));
    return file;
  }
};

TEST_F(DngDevelop, FactoryAndParserOfBothTypes) {
  DngBuilderOptions linear;
  linear.photometric = 34892;
  for (const auto& [options, type] : {std::pair<DngBuilderOptions, int32_t>{DngBuilderOptions{}, 120},
                                      {linear, 121}}) {
    RavYPathSpecA path = PathOf(Write("f" + std::to_string(type) + ".dng", DngBuilder(options)));
    RavZObjContainer<RavEImageServerInput> input;
    ASSERT_EQ(RavEInputFactory(&input, &path, nullptr), 0) << type;
    EXPECT_EQ(path.GetKindCode(), type);
    EXPECT_EQ(input->GetClassID(), RAVE_CLASSID_INPUT_DNG);
    RavZObjContainer<RavZTiffExif> parser;
    ASSERT_EQ(RavECreateMakerNoteParser(&parser, type), 0);
    EXPECT_EQ(parser->GetClassType(), 130);
  }
  // The raw IFD decides: a full-size CFA IFD 0 above a full-size LinearRaw
  // sub-IFD is a LinearRaw file.
  DngBuilderOptions sub;
  sub.photometric = 34892;
  sub.rawSubIfd = 0;
  sub.edit = [](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId) {
    t.setLongs(ifd0, 254, {0});
    t.setShorts(ifd0, 262, {32803});
  };
  RavYPathSpecA path = PathOf(Write("sub.dng", DngBuilder(sub)));
  EXPECT_EQ(RavEClassifyPath(&path, true), 121);
}

TEST_F(DngDevelop, DevelopsToTheCrop) {
  DngBuilderOptions o;
  o.width = 48;
  o.height = 32;
  o.compression = 7;
  o.tileWidth = o.tileLength = 16;
  o.edit = [](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId raw) {
    t.setLongs(raw, 50829, {2, 2, 30, 46});
    t.setLongs(raw, 50719, {2, 2});
    t.setLongs(raw, 50720, {40, 24});
    t.setSRationals(ifd0, 50721, {{3240, 1000}, {-1537, 1000}, {-499, 1000}, {-969, 1000}, {1876, 1000},
                                  {42, 1000}, {56, 1000}, {-204, 1000}, {1057, 1000}});
    t.setShorts(ifd0, 50778, {21});
    t.setRationals(ifd0, 50728, {{1, 2}, {1, 1}, {1, 2}});
  };
  for (int32_t photometric : {32803, 34892}) {
    o.photometric = photometric;
    RavYPathSpecA path = PathOf(Write("develop" + std::to_string(photometric) + ".dng", DngBuilder(o)));
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    ASSERT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                                &manager, nullptr, nullptr, nullptr, nullptr),
              0)
        << photometric;
    ASSERT_TRUE(result);
    RavZRect r;
    result->GetImageRect(&r);
    EXPECT_EQ(r.Width(), 40);
    EXPECT_EQ(r.Height(), 24);
    const std::vector<uint8_t> lines = ReadLines(result.GetObject());
    ASSERT_EQ(lines.size(), size_t{40} * 24 * 6);
    // A photograph-like source develops to something other than one tone.
    size_t differing = 0;
    for (size_t i = 6; i < lines.size(); i += 6) differing += lines[i] != lines[0] || lines[i + 1] != lines[1];
    EXPECT_GT(differing, lines.size() / 12);
  }
}

// The forms a DNG may take for the same picture develop alike: the planes
// in another order (each per-plane value moved with its plane), and 10-bit
// samples packed or lossless-coded.  Without crop tags the development is
// the active area.
TEST_F(DngDevelop, FormsOfOnePictureDevelopAlike) {
  const int32_t cm[9] = {3240, -1537, -499, -969, 1876, 42, 56, -204, 1057};
  const uint32_t neutral[3] = {500, 1000, 400};
  auto develop = [&](const std::string& name, DngBuilderOptions o, std::vector<uint8_t> planes) {
    o.width = 48;
    o.height = 32;
    o.edit = [=](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId raw) {
      t.setLongs(raw, 50829, {2, 2, 30, 46});
      const std::vector<uint8_t> colourOf = planes.empty() ? std::vector<uint8_t>{0, 1, 2} : planes;
      if (!planes.empty()) t.setBytes(raw, 50710, planes);
      std::vector<std::pair<int32_t, int32_t>> m;
      std::vector<std::pair<uint32_t, uint32_t>> n;
      for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 3; ++k) m.push_back({cm[3 * colourOf[p] + k], 1000});
        n.push_back({neutral[colourOf[p]], 1000});
      }
      t.setSRationals(ifd0, 50721, m);
      t.setShorts(ifd0, 50778, {21});
      t.setRationals(ifd0, 50728, n);
    };
    RavYPathSpecA path = PathOf(Write(name, DngBuilder(o)));
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    EXPECT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                                &manager, nullptr, nullptr, nullptr, nullptr),
              0)
        << name;
    if (!result) return std::vector<uint8_t>{};
    RavZRect r;
    result->GetImageRect(&r);
    EXPECT_EQ(r.Width(), 44) << name;
    EXPECT_EQ(r.Height(), 28) << name;
    return ReadLines(result.GetObject());
  };
  DngBuilderOptions words;
  words.bits = 16;
  const std::vector<uint8_t> want = develop("planes012.dng", words, {});
  ASSERT_EQ(want.size(), size_t{44} * 28 * 6);
  for (const auto& planes : {std::vector<uint8_t>{2, 1, 0}, std::vector<uint8_t>{1, 2, 0}})
    EXPECT_EQ(develop("planes" + std::to_string(planes[0]) + ".dng", words, planes), want);
  // The same 10-bit values in both codings.
  DngBuilderOptions ten;
  ten.bits = 10;
  const std::vector<uint8_t> packed = develop("packed10.dng", ten, {});
  ASSERT_FALSE(packed.empty());
  ten.compression = 7;
  ten.tileWidth = ten.tileLength = 16;
  EXPECT_EQ(develop("lossless10.dng", ten, {}), packed);
}

// The as-shot white of a DNG, in each form the DNG description gives it,
// develops alike: AsShotNeutral, AsShotWhiteXY of the same white (seen
// through the colour matrix), and neither tag, which balances for the
// matrix's own (daylight) white.  A BaselineExposure of 0 and none develop
// alike (0 is the tag's default).
TEST_F(DngDevelop, AsShotWhiteInEachFormDevelopsAlike) {
  // XYZ to camera, as ColorMatrix1 stores it (rows of camera planes).
  const double cm[9] = {1.2, -0.3, -0.1, -0.4, 1.3, 0.1, 0.0, -0.2, 0.9};
  auto neutralOf = [&](double x, double y) {
    const double xyz[3] = {x / y, 1.0, (1.0 - x - y) / y};
    std::vector<double> n(3);
    for (int i = 0; i < 3; ++i) n[i] = cm[3 * i] * xyz[0] + cm[3 * i + 1] * xyz[1] + cm[3 * i + 2] * xyz[2];
    return n;
  };
  using Edit = std::function<void(RavTestTiffBuilder&, RavTestTiffBuilder::IfdId)>;
  int files = 0;
  auto develop = [&](const Edit& white) {
    DngBuilderOptions o;
    o.width = 48;
    o.height = 32;
    o.edit = [&](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId) {
      std::vector<std::pair<int32_t, int32_t>> m;
      for (double v : cm) m.push_back({static_cast<int32_t>(std::lround(v * 10000)), 10000});
      t.setSRationals(ifd0, 50721, m);
      t.setShorts(ifd0, 50778, {21});  // D65
      white(t, ifd0);
    };
    RavYPathSpecA path = PathOf(Write("white" + std::to_string(files++) + ".dng", DngBuilder(o)));
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    RavBRawReadParam asShot;
    asShot.SetWB(1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(RavEDevelopToTccb(&result, &path, &asShot, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                                &manager, nullptr, nullptr, nullptr, nullptr),
              0);
    if (!result) return std::vector<uint16_t>{};
    const std::vector<uint8_t> bytes = ReadLines(result.GetObject());
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
  };
  auto neutral = [&](double x, double y) -> Edit {
    return [=](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0) {
      std::vector<std::pair<uint32_t, uint32_t>> n;
      for (double v : neutralOf(x, y)) n.push_back({static_cast<uint32_t>(std::lround(v / neutralOf(x, y)[1] * 1e6)), 1000000});
      t.setRationals(ifd0, 50728, n);
    };
  };
  auto whiteXY = [](double x, double y) -> Edit {
    return [=](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0) {
      t.setRationals(ifd0, 50729, {{static_cast<uint32_t>(std::lround(x * 1e6)), 1000000},
                                   {static_cast<uint32_t>(std::lround(y * 1e6)), 1000000}});
    };
  };
  // Words within 1/1000 of each other: rationals of the same white.
  auto expectNear = [](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_FALSE(a.empty()) << what;
    size_t far = 0;
    for (size_t i = 0; i < a.size(); ++i) far += std::abs(int{a[i]} - int{b[i]}) > 66;
    EXPECT_EQ(far, 0u) << what;
  };
  // A warm white, far from the matrix's own: the forms must not fall back
  // to it, nor to gains of 1.
  const double warmX = 0.4476, warmY = 0.4074;
  const std::vector<uint16_t> byNeutral = develop(neutral(warmX, warmY));
  expectNear(develop(whiteXY(warmX, warmY)), byNeutral, "AsShotWhiteXY");
  const std::vector<uint16_t> unit = develop([](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0) {
    t.setRationals(ifd0, 50728, {{1, 1}, {1, 1}, {1, 1}});
  });
  ASSERT_EQ(unit.size(), byNeutral.size());
  EXPECT_NE(unit, byNeutral);
  // Neither tag: the D65 white of the matrix.
  expectNear(develop([](RavTestTiffBuilder&, RavTestTiffBuilder::IfdId) {}), develop(neutral(0.3127, 0.3290)),
             "no as-shot tag");
  // BaselineExposure 0 is no BaselineExposure.
  const Edit d65 = neutral(0.3127, 0.3290);
  EXPECT_EQ(develop([&](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0) {
              d65(t, ifd0);
              t.setSRationals(ifd0, 50730, {{0, 1}});
            }),
            develop(d65));
}

// A dual-pixel DNG (two samples a photosite) develops at full size to twice
// the sensor's sides (each photosite's S and R samples at their own places);
// every reduction gives that picture divided by the factor, with the factor
// as its zoom mapping and the full picture's colours: the Bayer plane a
// reduced development makes of the two samples stands for the doubled
// picture.  The file turned by a quarter turn develops to that picture
// turned, at every reduction.
TEST_F(DngDevelop, DualPixelReductionsDivideTheFullPicture) {
  std::string files[2];
  for (const uint16_t orientation : {1, 6}) {
    DngBuilderOptions o;
    o.width = 48;
    o.height = 32;
    o.samplesPerPixel = 2;
    // Each photosite's R sample a sixteenth of its S sample, as the
    // sensors'.
    o.samples = [](std::vector<uint16_t>& samples) {
      for (size_t i = 0; i + 1 < samples.size(); i += 2) samples[i + 1] = static_cast<uint16_t>(samples[i] / 16);
    };
    o.edit = [orientation](RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId) {
      t.setShorts(ifd0, 274, {orientation});
    };
    files[orientation == 6] = Write("dual" + std::to_string(orientation) + ".dng", DngBuilder(o));
  }
  // The picture of a file at a reduction, with its size.
  auto develop = [](const std::string& file, int32_t reduction, RavZRect* rect, double* zoom) {
    RavYPathSpecA path = PathOf(file);
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    EXPECT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, reduction, 1,
                                -1, &manager, nullptr, nullptr, nullptr, nullptr),
              0);
    if (!result) return std::vector<uint8_t>{};
    result->GetImageRect(rect);
    RavEImageHolder last;
    EXPECT_EQ(manager->GetLastServer(&last, 0, 0), 0);
    RavZZoomMapping mapping;
    if (last) last->GetRegionInfo(&mapping);
    *zoom = mapping.GetScale();
    return ReadLines(result.GetObject());
  };
  double full[3] = {0, 0, 0};
  for (const int32_t reduction : {1, 2, 4, 6, 8}) {
    SCOPED_TRACE(reduction);
    RavZRect r, turned;
    double zoom = 0, turnedZoom = 0;
    const std::vector<uint8_t> lines = develop(files[0], reduction, &r, &zoom);
    EXPECT_EQ(r.Width(), 96 / reduction);
    EXPECT_EQ(r.Height(), 64 / reduction);
    EXPECT_DOUBLE_EQ(zoom, reduction);
    ASSERT_EQ(lines.size(), static_cast<size_t>(r.Width()) * r.Height() * 6);
    double mean[3] = {0, 0, 0};
    for (size_t i = 0; i < lines.size(); i += 6)
      for (int c = 0; c < 3; ++c) mean[c] += lines[i + 2 * c] | lines[i + 2 * c + 1] << 8;
    for (int c = 0; c < 3; ++c) {
      mean[c] /= static_cast<double>(lines.size() / 6);
      if (reduction == 1) full[c] = mean[c];
      EXPECT_NEAR(mean[c], full[c], full[c] * 0.05) << c;
    }
    const std::vector<uint8_t> quarter = develop(files[1], reduction, &turned, &turnedZoom);
    EXPECT_EQ(turned.Width(), r.Height());
    EXPECT_EQ(turned.Height(), r.Width());
    EXPECT_TRUE(quarter == TurnedPicture(lines, r.Width(), r.Height(), 6));
  }
}

}  // namespace
