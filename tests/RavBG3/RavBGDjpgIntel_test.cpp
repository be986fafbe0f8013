// The JPEG decoder core over the run-time library binding: rows in bands,
// seeks, probing an open core, and the library's absence.
#include "RavBG3/RavBGDjpgIntel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "support/RavTestTempDir.h"
#include "support/libjpeg_fixtures.h"

namespace {

using namespace RavBGStatus;
using rav_test::JpegSpace;
using rav_test::LibjpegOptions;

// Encodes a JPEG, stores it in a temporary directory and decodes the same bytes with djpeg, so
// that the core's rows can be compared with an independent result. Both the bytes and the path
// stay available, because the core accepts either one.
struct Fixture {
  explicit Fixture(const LibjpegOptions& o, int width = 50, int height = 100)
      : jpeg(rav_test::MakeLibjpegFile(width, height, o)),
        path(dir.writeFile("a.jpg", jpeg.data(), jpeg.size())) {
    EXPECT_TRUE(rav_test::DjpegPixels(jpeg, "", expected, w, h));
  }
  // Row y of djpeg's picture, padded like a DIB row.
  std::vector<uint8_t> Row(int y) const {
    // Rounds the row up to a multiple of 4: 50 pixels give 150 bytes, (150 + 3) & ~3 = 152, and
    // the last two stay zero.
    std::vector<uint8_t> row(static_cast<size_t>((3 * w + 3) & ~3), 0);
    std::memcpy(row.data(), expected.data() + size_t(y) * w * 3, size_t(w) * 3);
    return row;
  }
  // Members are initialised in this order, whatever the constructor's list says: path is made from
  // dir and jpeg, so both must stay declared before it.
  RavTestTempDir dir;
  std::vector<uint8_t> jpeg;
  std::string path;
  std::vector<uint8_t> expected;
  int w = 0;
  int h = 0;
};

// The buffer starts zeroed because whole rows are compared, padding included; leftover bytes there
// would spoil the match with Fixture::Row.
std::vector<uint8_t> NextRow(RavBGDecodeBase& core, int32_t rowBytes, int32_t* status) {
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
  *status = core.ReadLine(row.data());
  return row;
}

TEST(RavBGDjpgIntel, DecodesInBandsFromTheFileOrItsBytes) {
  for (const JpegSpace space : {JpegSpace::YCbCr, JpegSpace::Grey}) {
    LibjpegOptions o;
    o.space = space;
    const Fixture f(o);
    RavBGDjpgIntel byPath(nullptr, 0, f.path.c_str());
    RavBGDecodeNoExifDLL bridge;
    ASSERT_EQ(byPath.Open(), 0);
    ASSERT_EQ(bridge.OpenPath(f.path.c_str(), 0), 0);
    // Proves that the bridge chose this decoder, which the static_cast to RavBGDjpgIntel further
    // down relies on.
    ASSERT_NE(dynamic_cast<RavBGDjpgIntel*>(bridge.GetCore()), nullptr);
    for (RavBGDecodeBase* core : {static_cast<RavBGDecodeBase*>(&byPath), bridge.GetCore()}) {
      int32_t width = 0, height = 0, rowBytes = 0, bits = 0;
      ASSERT_EQ(core->GetImageInfo(&width, &height, &rowBytes, &bits, nullptr, 0, -1), 0);
      EXPECT_EQ(width, 50);
      EXPECT_EQ(height, 100);
      EXPECT_EQ(bits, 24);
      ASSERT_EQ(core->BeginLines(0, -1), 0);
      // The refused second call must not disturb the pass in progress: the loop below still begins
      // at row 0.
      EXPECT_EQ(core->BeginLines(0, -1), kAlreadyReading);
      for (int y = 0; y < 100; ++y) {
        int32_t status = -1;
        ASSERT_EQ(NextRow(*core, rowBytes, &status), f.Row(y)) << y;
        ASSERT_EQ(status, 0);
      }
      int32_t status = 0;
      NextRow(*core, rowBytes, &status);
      EXPECT_EQ(status, kPastEnd);
      // Reading straight through decodes bands of 32 rows, so 100 rows need four and the last
      // holds only rows 96 to 99.
      EXPECT_EQ(static_cast<RavBGDjpgIntel*>(core)->GetBandTops(), (std::vector<int32_t>{0, 32, 64, 96}));
      EXPECT_EQ(core->EndLines(), 0);
    }
  }
}

TEST(RavBGDjpgIntel, SeeksForwardAndBackAndProbesBesideAnOpenImage) {
  const Fixture f(LibjpegOptions{});
  RavBGDjpgIntel core(f.jpeg.data(), static_cast<uint32_t>(f.jpeg.size()), nullptr);
  ASSERT_EQ(core.Open(), 0);
  EXPECT_EQ(core.Open(), kAlreadyOpen);
  const int32_t rowBytes = (3 * 50 + 3) & ~3;
  EXPECT_EQ(core.SeekLine(3), kNotReading);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  int32_t status = -1;
  EXPECT_EQ(NextRow(core, rowBytes, &status), f.Row(0));
  ASSERT_EQ(core.SeekLine(40), 0);
  EXPECT_EQ(NextRow(core, rowBytes, &status), f.Row(40));
  // A seek starts a new band at the wanted row itself, not at 32, the multiple of the band height
  // below it.
  EXPECT_EQ(core.GetBandTops().back(), 40);
  // Probing uses a record of its own: the open image reads on.
  EXPECT_EQ(core.Probe(), 1);
  EXPECT_EQ(NextRow(core, rowBytes, &status), f.Row(41));
  ASSERT_EQ(core.SeekLine(10), 0);
  EXPECT_EQ(NextRow(core, rowBytes, &status), f.Row(10));
  // The height itself is refused here, so rows 0 to 99 are the only positions.
  EXPECT_EQ(core.SeekLine(100), kBadArgument);

  char text[260] = {};
  ASSERT_EQ(core.GetProperty(3, text, 1, 0, -1), 0);
  EXPECT_STREQ(text, "jpeg");
  ASSERT_EQ(core.GetProperty(4, text, 1, 0, -1), 0);
  EXPECT_STREQ(text, "JPEG [*.jpeg]");
  EXPECT_EQ(core.GetProperty(3, text, 2, 0, -1), kBadArgument);
  EXPECT_EQ(core.Close(), 0);
  EXPECT_EQ(core.Close(), kNotOpen);
}

TEST(RavBGDjpgIntel, RefusesInkImagesDamageAndAMissingLibrary) {
  LibjpegOptions cmyk;
  cmyk.space = JpegSpace::CMYK;
  const Fixture ink(cmyk, 16, 16);
  RavBGDjpgIntel inkCore(ink.jpeg.data(), static_cast<uint32_t>(ink.jpeg.size()), nullptr);
  EXPECT_EQ(inkCore.Open(), kLibraryFailed);

  const Fixture f(LibjpegOptions{});
  // A valid pointer with a length of 0 counts as no image, for Open and Probe alike.
  RavBGDjpgIntel empty(f.jpeg.data(), 0, nullptr);
  EXPECT_EQ(empty.Open(), kLibraryFailed);
  EXPECT_EQ(empty.Probe(), 0);
  RavBGDjpgIntel missing(nullptr, 0, f.dir.file("none.jpg").c_str());
  EXPECT_EQ(missing.Open(), kLibraryFailed);

  // The switch outlives this statement and affects cores built later, so it has to be turned back.
  // The checks in between are EXPECTs, since a failing ASSERT would leave the test with the
  // library still unbound.
  RavBGDjpgIntelUnbindForTest(true);
  RavBGDjpgIntel unbound(f.jpeg.data(), static_cast<uint32_t>(f.jpeg.size()), nullptr);
  EXPECT_EQ(unbound.Open(), kLibraryFailed);
  EXPECT_EQ(unbound.Probe(), 0);
  RavBGDjpgIntelUnbindForTest(false);
  // The same object opens once the library is back, so a failed Open is not remembered by the
  // core.
  EXPECT_EQ(unbound.Open(), 0);
  EXPECT_EQ(unbound.Probe(), 1);
}

}  // namespace
