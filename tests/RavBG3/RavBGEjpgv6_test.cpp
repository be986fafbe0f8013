// The JPEG encoder core: what it writes for its settings, the camera table
// layout, and its failures.
#include "RavBG3/RavBGEjpgv6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/RavTestImageFiles.h"
#include "support/RavTestMemoryFio.h"
#include "support/RavTestTempDir.h"
#include "support/libjpeg_fixtures.h"

namespace {

using rav_test::JpegSegment;

using MemoryFile = RavTestMemoryFio;

// One encoder setup. The defaults give a plain 24-bit baseline file, so a test names only what it
// changes.
struct Settings {
  int32_t bits = 24;
  int32_t quality = -1;  // -1: the core's default
  bool progressive = false;
  bool camera = false;
  RavBGResolution resolution;
};

// Neither side is a multiple of 8, so the last blocks on the right and at the bottom are only
// partly covered by the image.
constexpr int32_t kWidth = 53;
constexpr int32_t kHeight = 35;

// Status of the first failing step, and the bytes written.
int32_t Encode(const Settings& s, std::vector<uint8_t>& out, int64_t limit = -1) {
  MemoryFile file;
  // The default of -1 sets no limit; the failure test passes a byte count to make writes fail.
  file.limit = limit;
  RavBGEjpgv6 core(&file);
  int32_t status = core.Open(1);
  if (status == 0) status = core.SetImage(kWidth, kHeight, s.bits, 0);
  // Results of the setting calls are dropped on purpose of order: a combination the core rejects
  // shows up as the status of a later step.
  if (s.quality >= 0) core.SetQuality(s.quality);
  if (s.resolution.unit != 0) core.SetProperty(5, &s.resolution, 0, 0, -1);
  core.SetProperty(11, nullptr, s.progressive ? 1 : 0, 0, -1);
  core.SetProperty(21, nullptr, s.camera ? 1 : 0, 0, -1);
  if (status == 0) status = core.WriteHeader(0);
  const int32_t step = s.bits / 8;
  // After an earlier failure the size may mean nothing, but then the loop below does not run
  // either.
  std::vector<uint8_t> row(static_cast<size_t>(core.GetLineBytes()));
  for (int32_t y = 0; y < kHeight && status == 0; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = row.data() + x * step;
      p[0] = static_cast<uint8_t>(x * 5 + y * 2);
      p[1] = static_cast<uint8_t>((x ^ y) * 9);
      p[2] = static_cast<uint8_t>(200 - x - y);
      // The fourth byte varies from row to row, so a core that mixed it into the colours would
      // give a different file from the 24-bit run.
      if (step == 4) p[3] = static_cast<uint8_t>(y * 77);
    }
    status = core.WriteLine(row.data());
  }
  if (status == 0) status = core.Finish();
  // Close runs even after a failure, but its answer counts only when no earlier step failed.
  const int32_t closed = core.Close();
  if (status == 0) status = closed;
  out = file.bytes;
  return status;
}

std::vector<uint8_t> Encode(const Settings& s) {
  std::vector<uint8_t> out;
  EXPECT_EQ(Encode(s, out), 0);
  return out;
}

std::vector<uint8_t> Markers(const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> markers;
  for (const JpegSegment& s : rav_test::ListJpegSegments(jpeg)) markers.push_back(s.marker);
  return markers;
}

TEST(RavBGEjpgv6, WritesAFileDjpegReadsWithTheResolutionInDotsPerInch) {
  struct Case {
    RavBGResolution resolution;
    int unit, x, y;
  };
  // 3780 dots per metre is 3780 * 0.0254 = 96.01 per inch, stored as 96. Values in unit 1 pass
  // unchanged. With unit 0 the property is never set, and the file carries unit 0 with a 1:1
  // ratio.
  const Case cases[] = {{{2, 3780, 3780}, 1, 96, 96}, {{1, 300, 200}, 1, 300, 200}, {{0, 0, 0}, 0, 1, 1}};
  RavTestTempDir dir;
  for (const Case& c : cases) {
    Settings s;
    s.resolution = c.resolution;
    const std::vector<uint8_t> jpeg = Encode(s);
    const std::vector<JpegSegment> segments = rav_test::ListJpegSegments(jpeg);
    ASSERT_GE(segments.size(), 2u);
    ASSERT_EQ(segments[1].marker, 0xE0);
    const size_t at = segments[1].offset + 4;
    // In the JFIF payload, five name bytes and two version bytes precede the unit; the two
    // densities follow as 16-bit big-endian values.
    EXPECT_EQ(jpeg[at + 7], c.unit) << c.resolution.unit;
    EXPECT_EQ(jpeg[at + 8] << 8 | jpeg[at + 9], c.x) << c.resolution.unit;
    EXPECT_EQ(jpeg[at + 10] << 8 | jpeg[at + 11], c.y) << c.resolution.unit;

    const std::string path = dir.writeFile("out.jpg", jpeg.data(), jpeg.size());
    std::string messages;
    // Error output is merged into messages, so an empty text means that djpeg had no warning
    // either.
    EXPECT_EQ(RavTestRun("djpeg -outfile /dev/null '" + path + "' 2>&1", &messages), 0);
    EXPECT_EQ(messages, "");
  }
}

TEST(RavBGEjpgv6, QualityDepthAndProgressionShapeTheFile) {
  auto withQuality = [](int32_t q) {
    Settings s;
    s.quality = q;
    return Encode(s);
  };
  // Quality is clamped to 1 to 100, and -1 leaves the default of 80. The comparison of 79 with 80
  // below shows that one step does change the bytes, so these equalities mean something.
  EXPECT_EQ(withQuality(0), withQuality(1));
  EXPECT_EQ(withQuality(150), withQuality(100));
  EXPECT_EQ(withQuality(-1), withQuality(80));
  EXPECT_NE(withQuality(79), withQuality(80));

  Settings four;
  four.bits = 32;
  EXPECT_EQ(Encode(four), Encode(Settings{}));

  Settings progressive;
  progressive.progressive = true;
  const std::vector<uint8_t> markers = Markers(Encode(progressive));
  // 0xC2 starts a progressive frame, 0xC0 a baseline one; exactly one kind may appear.
  EXPECT_NE(std::find(markers.begin(), markers.end(), 0xC2), markers.end());
  EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xC0), markers.end());
}

TEST(RavBGEjpgv6, CameraLayoutMergesTheTablesAndKeepsTheCoefficients) {
  Settings camera;
  camera.camera = true;
  const std::vector<uint8_t> jpeg = Encode(camera);
  const std::vector<JpegSegment> segments = rav_test::ListJpegSegments(jpeg);
  // Start, one quantisation segment, baseline frame, one Huffman segment, scan, end. The
  // comparison is exact, so an APP0 segment would fail it too.
  const std::vector<uint8_t> expected = {0xD8, 0xDB, 0xC0, 0xC4, 0xDA, 0xD9};
  ASSERT_EQ(Markers(jpeg), expected);
  // Two length bytes plus two tables of one id byte and 64 values: 2 + 2 * 65 = 132. The second id
  // therefore sits 65 bytes after the first.
  EXPECT_EQ(segments[1].length, 132u);
  EXPECT_EQ(jpeg[segments[1].offset + 4], 0x00);
  EXPECT_EQ(jpeg[segments[1].offset + 4 + 65], 0x01);
  // DC 0, AC 0, DC 1, AC 1, each behind its class and id byte.
  size_t at = segments[3].offset + 4;
  for (const uint8_t classAndId : {0x00, 0x10, 0x01, 0x11}) {
    // Stops the walk before a wrong symbol count could lead it past the segment.
    ASSERT_LT(at, segments[4].offset);
    EXPECT_EQ(jpeg[at], classAndId);
    size_t symbols = 0;
    // The 16 bytes after the id count the codes of each length, and their sum is the number of
    // symbol bytes that follow. A table with 12 symbols takes 1 + 16 + 12 = 29 bytes.
    for (int i = 1; i <= 16; ++i) symbols += jpeg[at + i];
    at += 17 + symbols;
  }
  // The fourth table has to end exactly where the scan header starts, with no bytes left over.
  EXPECT_EQ(at, segments[4].offset);

  rav_test::LibjpegCoefficients plain, merged;
  ASSERT_TRUE(rav_test::ReadLibjpegCoefficients(Encode(Settings{}), plain));
  ASSERT_TRUE(rav_test::ReadLibjpegCoefficients(jpeg, merged));
  // The layout only rearranges the tables; the picture data must match the ordinary file block for
  // block.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(plain.blocks[c], merged.blocks[c]) << c;

  camera.progressive = true;
  std::vector<uint8_t> out;
  // The camera layout and progressive coding exclude each other.
  EXPECT_EQ(Encode(camera, out), -1);
}

TEST(RavBGEjpgv6, FailsOnShortWritesAndWrongArguments) {
  std::vector<uint8_t> out;
  EXPECT_EQ(Encode(Settings{}, out, 0), -1);
  Settings camera;
  camera.camera = true;
  EXPECT_EQ(Encode(camera, out, 300), -1);

  MemoryFile file;
  RavBGEjpgv6 core(&file);
  EXPECT_EQ(core.Open(0), -1);
  ASSERT_EQ(core.Open(1), 0);
  EXPECT_EQ(core.SetImage(4, 4, 16, 0), -1);
  EXPECT_EQ(core.SetImage(4, 4, 24, 1), -1);
  EXPECT_EQ(core.WriteHeader(0), -1);  // 16 bits stayed stored
  EXPECT_EQ(core.WriteLine(out.data()), -1);
  char text[260] = {};
  EXPECT_EQ(core.GetProperty(3, text, 1, 0, -1), 0);
  EXPECT_STREQ(text, "jpeg");
  // Property 3 lists the file extensions by index; index 2 is past the last one.
  EXPECT_EQ(core.GetProperty(3, text, 2, 0, -1), -1);
  RavBGEjpgv6 none(nullptr);
  EXPECT_EQ(none.Open(1), -1);
}

}  // namespace
