// The geometry stage (lens distortion, free rotation, keystones) developed
// with every interpolation code the record's distortion group can hold, on
// a Bayer ".kvr" and on an RGB TIFF development input, at full size and
// reduced.  The record's default code, 0, is nearest neighbour; 2 and every
// code without a method of its own are bilinear; 4 and 5 the six-sample
// resampling.  A code once reached the stage unmapped, which failed every
// line of a default record with a geometry correction on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "develop_test_support.h"
#include "support/RavTestCodecRecord.h"
#include "support/RavTestDetailedKvrScene.h"
#include "support/RavTestTiffBuilder.h"

namespace {

const double kGeometryRad = std::numbers::pi / 180.0;

// A 16-bit RGB TIFF of the detailed scene's values (one strip).
std::vector<uint8_t> GeometrySceneTiff() {
  const uint32_t w = kRavTestDetailedSceneWidth, h = kRavTestDetailedSceneHeight;
  RavTestTiffBuilder b;
  const auto ifd = b.addIfd();
  b.setLongs(ifd, 256, {w});
  b.setLongs(ifd, 257, {h});
  b.setShorts(ifd, 258, {16, 16, 16});
  b.setShorts(ifd, 259, {1});
  b.setShorts(ifd, 262, {2});
  b.setShorts(ifd, 277, {3});
  b.setLongs(ifd, 278, {h});
  b.setShorts(ifd, 284, {1});
  std::vector<uint8_t> strip;
  strip.reserve(size_t{w} * h * 6);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = RavTestDetailedSceneSample(static_cast<int>(x + c), static_cast<int>(y)) * 16u;
        strip.push_back(static_cast<uint8_t>(v & 255));
        strip.push_back(static_cast<uint8_t>(v >> 8));
      }
  b.setStrips(ifd, {strip});
  return b.build();
}

struct GeometrySource {
  const char* name;
  const char* path;
  std::vector<uint8_t> bytes;
};

// One geometry correction, given the interpolation code.
struct GeometryRow {
  const char* name;
  std::function<void(RavBRawReadParam&, const int32_t*)> edit;
};

std::vector<GeometryRow> GeometryRows() {
  return {
      {"distortion",
       [](RavBRawReadParam& p, const int32_t* code) {
         const double one = 1.0, d1 = 2.0, d2 = 0.1;
         p.SetDist(3, &one, nullptr, code, nullptr, &d1, &d2, nullptr, nullptr);
       }},
      {"rotation",
       [](RavBRawReadParam& p, const int32_t* code) {
         const double angle = 3 * kGeometryRad, zero = 0.0, view = 47 * kGeometryRad;
         p.SetRotAffine(1, &angle, &zero, &zero, &view);
         p.SetDist(0, nullptr, nullptr, code, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"keystones",
       [](RavBRawReadParam& p, const int32_t* code) {
         const double zero = 0.0, h = 0.2, v = -0.15, view = 47 * kGeometryRad;
         p.SetRotAffine(1, &zero, &h, &v, &view);
         p.SetDist(0, nullptr, nullptr, code, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
  };
}

class DevelopGeometryCodes : public DevelopHostTest {
 protected:
  void SetUp() override {
    RavEGetTiffJpegDevelopEnables(&m_tiff, &m_jpeg);
    RavESetTiffJpegDevelopEnables(1, 1);
  }
  void TearDown() override { RavESetTiffJpegDevelopEnables(m_tiff, m_jpeg); }

  // The developed picture (empty on failure).
  static std::vector<uint8_t> Develop(const GeometrySource& source, const RavBRawReadParam& record, int32_t reduction,
                                      const std::string& where) {
    MemoryFile file(source.bytes);
    RavETccbServerContainer result;
    RavYPathSpecA path = PathOf(source.path);
    const int16_t status = RavEDevelopToTccb(&result, &path, &record, 0, 1, RAVE_PIXEL_RGBA64, 1, nullptr, nullptr, 1,
                                             reduction, 1, -1, nullptr, &file.storage, nullptr, nullptr, nullptr);
    EXPECT_EQ(status, 0) << where;
    if (status != 0 || !result) return {};
    return ReadLines(result.GetObject());
  }

  uint8_t m_tiff = 0, m_jpeg = 0;
};

TEST_F(DevelopGeometryCodes, EveryCodeDevelopsEveryCorrectionOnBayerAndRgbAtEveryReduction) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  // Each code with the code whose picture it must give (itself: a method
  // of its own).
  const struct {
    int32_t code, sameAs;
  } codes[] = {{0, 0}, {3, 3}, {1, 3}, {2, 3}, {6, 3}, {-1, 3}, {kMin, 3}, {kMax, 3}, {5, 5}, {4, 5}};
  const GeometrySource sources[] = {
      {"Bayer", "scene.kvr", RavTestDetailedSceneFile(1)},
      {"RGB", "scene.tif", GeometrySceneTiff()},
  };
  for (const GeometrySource& source : sources) {
    for (int32_t reduction : {1, 2, 4, 8}) {
      const std::string at = std::string(source.name) + ", reduction " + std::to_string(reduction);
      const std::vector<uint8_t> plain = Develop(source, CodecRecord(), reduction, at);
      ASSERT_FALSE(plain.empty()) << at;
      for (const GeometryRow& row : GeometryRows()) {
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> pictures;
        for (const auto& c : codes) {
          const std::string where = at + ", " + row.name + ", code " + std::to_string(c.code);
          RavBRawReadParam record = CodecRecord();
          row.edit(record, &c.code);
          std::vector<uint8_t> picture = Develop(source, record, reduction, where);
          ASSERT_FALSE(picture.empty()) << where;
          EXPECT_FALSE(picture == plain) << where << " changes nothing";
          // Not flat and not black: many distinct values.
          const std::vector<uint16_t> values = DistinctSamples(picture);
          ASSERT_FALSE(values.empty()) << where;
          EXPECT_GT(values.back(), 1000) << where;
          EXPECT_GT(values.size(), reduction >= 4 ? 200u : 1000u) << where;
          if (c.sameAs != c.code) {
            const auto same =
                std::find_if(pictures.begin(), pictures.end(), [&](const auto& e) { return e.first == c.sameAs; });
            ASSERT_NE(same, pictures.end());
            EXPECT_TRUE(picture == same->second) << where << " is not code " << c.sameAs;
          } else {
            for (const auto& [other, bytes] : pictures)
              EXPECT_FALSE(picture == bytes) << where << " equals code " << other;
            pictures.emplace_back(c.code, std::move(picture));
          }
        }
      }
    }
  }
}

}  // namespace
