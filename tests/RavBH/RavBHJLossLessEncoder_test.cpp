// The lossless JPEG encoder: its streams decode to the samples written
// through the library's own decoder and, as tiles of a lossless-JPEG CFA
// DNG, through two independent raw decoders (`dcraw -D -4`, LibRaw's
// `unprocessed_raw`; skipped when neither is installed).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavBH/RavBHJLossLessEncoder.h"
#include "RavZ/foundation/RavZStorage.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/lossless_jpeg_encoder.h"

namespace {

std::vector<uint8_t> Encode(const std::vector<uint16_t>& s, int w, int h, int comps) {
  RavZStorageMemoryWrite out;
  RavBHJLossLessEncoder encoder(&out);
  EXPECT_TRUE(encoder.EncodeSamples(s.data(), w, h, comps));
  std::vector<uint8_t> bytes(static_cast<size_t>(out.GetSize()));
  out.Seek(0, RAVZ_SEEK_SET);
  LONG n = out.GetSize();
  out.Read(bytes.data(), n);
  return bytes;
}

std::vector<uint16_t> Decode(const std::vector<uint8_t>& jpeg, int* w, int* h, int* comps) {
  RavZStorageMemBrowse in(jpeg.data(), static_cast<LONG>(jpeg.size()));
  RavBHJLossLessDecoder d;
  if (!d.OpenAsType(&in, 0, false)) return {};
  *w = d.Width();
  *h = d.Height();
  *comps = d.Components();
  EXPECT_EQ(d.Precision(), 16);
  std::vector<uint16_t> s(static_cast<size_t>(*w) * *h * *comps);
  for (int y = 0; y < *h; ++y)
    if (!d.DecodeRows(s.data() + static_cast<size_t>(y) * *w * *comps, 0, -1)) return {};
  return s;
}

// A photograph-like 16-bit image with the extreme differences: steps of
// 32768 (category 16) and full-range noise in one corner.
std::vector<uint16_t> Image(int w, int h, int comps, uint32_t seed) {
  std::vector<uint16_t> s = rav_test::MakeTestSamples(w, h, comps, 16, seed);
  std::mt19937 rng(seed);
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < comps; ++c) s[(static_cast<size_t>(x)) * comps + c] = (x & 1) ? 32768 : 0;
  for (int y = h / 2; y < h; ++y)
    for (int x = 0; x < w / 4; ++x) s[(static_cast<size_t>(y) * w + x) * comps] = static_cast<uint16_t>(rng());
  return s;
}

TEST(RavBHJLossLessEncoder, DecodesToTheSamplesWritten) {
  for (const int comps : {1, 2, 3, 4}) {
    SCOPED_TRACE(comps);
    const int w = 37, h = 23;
    const auto s = Image(w, h, comps, static_cast<uint32_t>(comps));
    const auto jpeg = Encode(s, w, h, comps);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[3], 0xC3);  // SOF3 directly after SOI
    int dw = 0, dh = 0, dc = 0;
    EXPECT_EQ(Decode(jpeg, &dw, &dh, &dc), s);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(dc, comps);
  }
  // A flat image (one category) and a single pixel.
  int w = 0, h = 0, c = 0;
  const std::vector<uint16_t> flat(64 * 4, 1234);
  EXPECT_EQ(Decode(Encode(flat, 16, 4, 4), &w, &h, &c), flat);
  const std::vector<uint16_t> one = {65535};
  EXPECT_EQ(Decode(Encode(one, 1, 1, 1), &w, &h, &c), one);

  RavZStorageMemoryWrite out;
  RavBHJLossLessEncoder e(&out);
  EXPECT_FALSE(e.EncodeSamples(one.data(), 1, 1, 5));
  EXPECT_FALSE(e.EncodeSamples(nullptr, 1, 1, 1));
  EXPECT_FALSE(e.EncodeSamples(one.data(), 0, 1, 1));
}

// --- Peers --------------------------------------------------------------------------

bool Installed(const std::string& tool) { return RavTestRun("command -v " + tool + " >/dev/null 2>&1") == 0; }

bool ReadPgm16(const std::string& path, int* w, int* h, std::vector<uint16_t>* s) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(in >> magic >> *w >> *h >> maximum) || magic != "P5" || maximum < 256) return false;
  in.get();
  std::vector<uint8_t> bytes(static_cast<size_t>(*w) * *h * 2);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
  s->resize(bytes.size() / 2);
  for (size_t i = 0; i < s->size(); ++i) (*s)[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return true;
}

// A CFA DNG whose one strip is the stream; the stream's rows hold
// components samples each pixel, so the image is components times wider.
std::vector<uint8_t> Dng(int width, int height, const std::vector<uint8_t>& stream) {
  RavTestTiffBuilder b;
  const auto ifd = b.addIfd();
  b.setLongs(ifd, 254, {0});
  b.setLongs(ifd, 256, {static_cast<uint32_t>(width)});
  b.setLongs(ifd, 257, {static_cast<uint32_t>(height)});
  b.setShorts(ifd, 258, {16});
  b.setShorts(ifd, 259, {7});
  b.setShorts(ifd, 262, {32803});
  b.setAscii(ifd, 271, "Korvel");
  b.setAscii(ifd, 272, "Test");
  b.setShorts(ifd, 277, {1});
  b.setLongs(ifd, 278, {static_cast<uint32_t>(height)});
  b.setShorts(ifd, 284, {1});
  b.setShorts(ifd, 33421, {2, 2});
  b.setBytes(ifd, 33422, {0, 1, 1, 2});
  b.setBytes(ifd, 50706, {1, 4, 0, 0});
  b.setAscii(ifd, 50708, "Korvel Test");
  b.setLongs(ifd, 50717, {65535});
  b.setStrips(ifd, {stream});
  return b.build();
}

TEST(RavBHJLossLessEncoder, PeersDecodeDngStrips) {
  const bool dcraw = Installed("dcraw"), libraw = Installed("unprocessed_raw");
  if (!dcraw && !libraw) GTEST_SKIP() << "neither dcraw nor unprocessed_raw is installed";
  RavTestTempDir dir;
  for (const int comps : {1, 4}) {
    SCOPED_TRACE(comps);
    const int width = 64, height = 24;
    const auto s = Image(width / comps, height, comps, 11u * static_cast<uint32_t>(comps));
    const auto file = Dng(width, height, Encode(s, width / comps, height, comps));
    const std::string path = dir.writeFile("lj" + std::to_string(comps) + ".dng", file.data(), file.size());
    std::vector<std::string> outputs;
    if (dcraw) {
      ASSERT_EQ(RavTestRun("dcraw -D -4 -c '" + path + "' > '" + path + ".d.pgm' 2>/dev/null"), 0);
      outputs.push_back(path + ".d.pgm");
    }
    if (libraw) {
      ASSERT_EQ(RavTestRun("unprocessed_raw -q '" + path + "' >/dev/null 2>&1"), 0);
      outputs.push_back(path + ".pgm");
    }
    for (const std::string& out : outputs) {
      SCOPED_TRACE(out);
      int w = 0, h = 0;
      std::vector<uint16_t> peer;
      ASSERT_TRUE(ReadPgm16(out, &w, &h, &peer));
      ASSERT_EQ(w, width);
      ASSERT_EQ(h, height);
      EXPECT_EQ(peer, s);
    }
  }
}

}  // namespace
