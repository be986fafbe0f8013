// The other makers' files through the engine's entry point: the input
// factory makes their inputs, the chain develops them to the size of their
// active area; and a TIFF is classified as a Canon raw TIFF through the
// Canon parser.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "develop_test_support.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/raw_packings.h"

namespace {

class MakerInputsDevelop : public DevelopHostTest {
 protected:
  // Develops the file under the name; the result's size must be the input's
  // active area.
  void DevelopToActiveArea(const std::string& name, const std::vector<uint8_t>& bytes, const RavZRect& active) {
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
  }
};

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
