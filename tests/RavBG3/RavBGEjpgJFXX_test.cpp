// JPEG with a JFXX thumbnail: the thumbnail's geometry and pixels, the
// quality retries, the stream without a thumbnail, and the writer's states.
#include "RavBG3/RavBGEjpgJFXX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/RavTestMemoryFio.h"
#include "support/libjpeg_fixtures.h"

namespace {

using Pixel = std::function<void(int x, int y, uint8_t* bgr)>;

// Result of one Encode run. status holds only what Close answered; the other steps are checked on
// the spot inside Encode.
struct Written {
  int32_t status = -1;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> qualities;
};

// Runs the core in the order it needs: Open, SetImage, settings, WriteHeader, rows, Finish, Close.
// The settings callback sits between SetImage and WriteHeader, so a test can change the thumbnail
// before any output starts. With finish false, Close follows the last row directly.
Written Encode(int32_t width, int32_t height, const Pixel& pixel,
               const std::function<void(RavBGEjpgJFXX&)>& settings = nullptr, bool finish = true) {
  Written w;
  RavTestMemoryFio file;
  RavBGEjpgJFXX core(&file);
  EXPECT_EQ(core.Open(1), 0);
  EXPECT_EQ(core.SetImage(width, height, 24, 0), 0);
  if (settings) settings(core);
  EXPECT_EQ(core.WriteHeader(0), 0);
  // Sized by the core, not by 3 * width, because a line may carry padding; those bytes stay zero.
  std::vector<uint8_t> row(static_cast<size_t>(core.GetLineBytes()));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) pixel(x, y, row.data() + 3 * x);
    EXPECT_EQ(core.WriteLine(row.data()), 0);
  }
  if (finish) {
    EXPECT_EQ(core.Finish(), 0);
  }
  w.status = core.Close();
  // Taken after Close, so whatever Close itself still writes is included.
  w.bytes = file.bytes;
  // Read after Close as well, so the writer and its list of tried qualities have to outlive the
  // stream.
  w.qualities = core.GetWriter()->GetThumbnailQualities();
  return w;
}

// The JPEG stream of the JFXX segment (empty when there is none).
std::vector<uint8_t> Thumbnail(const std::vector<uint8_t>& jpeg) {
  for (const rav_test::JpegSegment& s : rav_test::ListJpegSegments(jpeg)) {
    // offset points at the 0xFF of the marker; two marker bytes and two length bytes come before
    // the payload.
    const size_t at = s.offset + 4;
    // The payload must start with the zero-terminated JFXX name and extension code 0x10, a
    // thumbnail coded as JPEG. length counts its own two bytes, so above 8 means that something
    // follows those six.
    if (s.marker == 0xE0 && s.length > 8 && std::memcmp(jpeg.data() + at, "JFXX\0\x10", 6) == 0) {
      return std::vector<uint8_t>(jpeg.begin() + long(at + 6), jpeg.begin() + long(s.offset + 2 + s.length));
    }
  }
  return {};
}

// Red follows x, green follows y.
void Ramp(int x, int y, uint8_t* p, int width, int height) {
  p[0] = 60;
  p[1] = static_cast<uint8_t>(y * 255 / height);
  p[2] = static_cast<uint8_t>(x * 255 / width);
}

struct Decoded {
  std::vector<uint8_t> bgr;
  int width = 0;
  int height = 0;
  // Rows are packed without padding, three bytes per pixel in blue, green, red order. Nothing is
  // range checked, so tests assert the size first.
  const uint8_t* At(int x, int y) const { return bgr.data() + (size_t(y) * width + x) * 3; }
};

Decoded Decode(const std::vector<uint8_t>& jpeg) {
  Decoded d;
  int n = 0;
  EXPECT_TRUE(rav_test::DecodeLibjpegNative(jpeg, d.bgr, d.width, d.height, n));
  return d;
}

TEST(RavBGEjpgJFXX, ThumbnailFitsCoversOrSitsOnTheBackground) {
  const Pixel big = [](int x, int y, uint8_t* p) { Ramp(x, y, p, 3000, 2000); };
  // Defaults: fitted, the frame shrunk to the picture.
  const Written fit = Encode(3000, 2000, big);
  ASSERT_EQ(fit.status, 0);
  const Decoded fitted = Decode(Thumbnail(fit.bytes));
  // The longer side fills the 160 box; the height is 2000 * 160 / 3000 = 106.67, rounded down to
  // 106.
  EXPECT_EQ(fitted.width, 160);
  EXPECT_EQ(fitted.height, 106);
  const Decoded main = Decode(fit.bytes);
  EXPECT_EQ(main.width, 3000);
  EXPECT_EQ(main.height, 2000);
  // Both streams decode without a warning.
  std::vector<uint8_t> rows;
  int w = 0, h = 0;
  EXPECT_TRUE(rav_test::DjpegPixels(Thumbnail(fit.bytes), "", rows, w, h));
  EXPECT_EQ(w, 160);

  // Neither flag: a 240 x 160 picture cut to the middle 160 x 160.
  const Written cover = Encode(3000, 2000, big, [](RavBGEjpgJFXX& core) { core.SetFitToImage(0); });
  ASSERT_EQ(cover.status, 0);
  const Decoded covered = Decode(Thumbnail(cover.bytes));
  ASSERT_EQ(covered.width, 160);
  ASSERT_EQ(covered.height, 160);
  // Column 0 shows source column 40 x 12.5, column 159 source column 2487.
  EXPECT_NEAR(covered.At(0, 80)[2], 500 * 255 / 3000, 8);
  // 40 columns are cut on the left, so column 159 is (40 + 159) * 12.5 = 2487.5 in the source, red
  // 211. The tolerance of 8 leaves room for scaling and JPEG loss.
  EXPECT_NEAR(covered.At(159, 80)[2], 2487 * 255 / 3000, 8);

  // A small image on the background, centred, not enlarged.
  const Written onBackground = Encode(
      100, 50, [](int x, int y, uint8_t* p) { Ramp(x, y, p, 100, 50); },
      [](RavBGEjpgJFXX& core) {
        // Without the fit flag the frame keeps its full 160 x 160, which leaves a border for the
        // background to show in.
        core.SetFitToImage(0);
        core.SetThumbnailBackground(1, 200, 30, 90);
      });
  ASSERT_EQ(onBackground.status, 0);
  const Decoded framed = Decode(Thumbnail(onBackground.bytes));
  ASSERT_EQ(framed.width, 160);
  ASSERT_EQ(framed.height, 160);
  // The 100 x 50 image starts at (30, 55) in the frame, so (5, 5) is plain background. The colour
  // was given as red, green, blue but is read back with blue first.
  EXPECT_NEAR(framed.At(5, 5)[2], 200, 6);
  EXPECT_NEAR(framed.At(5, 5)[1], 30, 6);
  EXPECT_NEAR(framed.At(5, 5)[0], 90, 6);
  // Frame (80, 80) is image pixel (50, 25).
  EXPECT_NEAR(framed.At(80, 80)[2], 50 * 255 / 100, 8);
  EXPECT_NEAR(framed.At(80, 80)[1], 25 * 255 / 50, 8);
}

TEST(RavBGEjpgJFXX, WithoutABoxTheMainStreamIsWrittenAsItIs) {
  const Pixel ramp = [](int x, int y, uint8_t* p) { Ramp(x, y, p, 64, 48); };
  // A box with one side of zero switches the thumbnail off.
  const Written plain = Encode(64, 48, ramp, [](RavBGEjpgJFXX& core) { core.SetThumbnailBox(0, 160); });
  ASSERT_EQ(plain.status, 0);
  EXPECT_TRUE(Thumbnail(plain.bytes).empty());
  const Written thumbnailed = Encode(64, 48, ramp);
  ASSERT_EQ(thumbnailed.status, 0);
  rav_test::LibjpegCoefficients a, b;
  ASSERT_TRUE(rav_test::ReadLibjpegCoefficients(plain.bytes, a));
  ASSERT_TRUE(rav_test::ReadLibjpegCoefficients(thumbnailed.bytes, b));
  // Equal quantised coefficients show that adding the thumbnail did not encode the main picture a
  // second time. Whole files could not be compared, since their headers differ.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(a.blocks[c], b.blocks[c]) << c;
  EXPECT_EQ(Decode(Thumbnail(thumbnailed.bytes)).width, 64);
  // The plain stream is libjpeg's own (JFIF 1.01); the rewritten one says
  // 1.02.
  auto version = [](const std::vector<uint8_t>& jpeg) {
    // Entry 0 is the start-of-image marker, so entry 1 is the APP0 segment.
    const rav_test::JpegSegment app0 = rav_test::ListJpegSegments(jpeg)[1];
    // Four bytes of marker and length plus the five of the zero-terminated JFIF name put the
    // version at offset 9, major byte first.
    return jpeg[app0.offset + 9] << 8 | jpeg[app0.offset + 10];
  };
  EXPECT_EQ(version(plain.bytes), 0x0101);
  EXPECT_EQ(version(thumbnailed.bytes), 0x0102);
}

TEST(RavBGEjpgJFXX, ANoisyThumbnailTooLargeForASegmentFails) {
  // The fixed seed gives the same noise on each run.
  std::mt19937 random(3);
  std::vector<uint8_t> noise(2400 * 2400 * 3);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(random());
  const Written w = Encode(
      2400, 2400, [&](int x, int y, uint8_t* p) { std::memcpy(p, noise.data() + (size_t(y) * 2400 + x) * 3, 3); },
      [](RavBGEjpgJFXX& core) { core.SetThumbnailBox(2400, 2400); });
  // A segment length has 16 bits, so at most 65535 bytes fit. The thumbnail has 300 * 300 = 90000
  // luma blocks, and with the default Huffman tables even an empty one takes 6 bits, 67500 bytes
  // in all. Encode expects Finish to succeed here, so the failure comes out of Close.
  EXPECT_EQ(w.status, -4);
  // Quality falls by 20 per try; after 15 the last try is 0 and not -5.
  EXPECT_EQ(w.qualities, (std::vector<int32_t>{75, 55, 35, 15, 0}));
}

TEST(RavBGEjpgJFXX, StatesAndUnfinishedStreams) {
  RavTestMemoryFio file;
  RavBGEjpgJFXX core(&file);
  EXPECT_EQ(core.WriteHeader(0), -1);
  ASSERT_EQ(core.Open(1), 0);
  EXPECT_EQ(core.Open(1), -1);
  // An unsupported depth has its own code, -2, while calls made in the wrong state answer -1.
  EXPECT_EQ(core.SetImage(16, 16, 32, 0), -2);
  // The state is refused before the row matters: file.bytes is empty here, so there is no row
  // behind the pointer.
  EXPECT_EQ(core.WriteLine(file.bytes.data()), -1);
  EXPECT_EQ(core.SetProperty(5, nullptr, 0, 0, -1), -1);
  char text[260] = {};
  EXPECT_EQ(core.GetProperty(4, text, 0, 0, -1), 0);
  EXPECT_STREQ(text, "JPEG [*.jpg]");
  // The first Close fails because no picture was written, the second because the core is no longer
  // open.
  EXPECT_EQ(core.Close(), -1);
  EXPECT_EQ(core.Close(), -1);

  // Rows written but the stream never finished: nothing reaches the file.
  const Written unfinished = Encode(32, 32, [](int x, int y, uint8_t* p) { Ramp(x, y, p, 32, 32); }, nullptr, false);
  EXPECT_EQ(unfinished.status, -1);
  EXPECT_TRUE(unfinished.bytes.empty());
}

}  // namespace
