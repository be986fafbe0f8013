/*
 * Checks the PSD reader against files made by ImageMagick and against a small handmade file. In
 * the first test known raw samples are converted to PSD, opened, and read back row by row and
 * channel by channel. The others start from the bytes of Minimal, then either damage one field and
 * expect Open to fail, or set decode limits around its size. Open has to succeed before ReadLine
 * is used, and each row returned is deleted by the caller.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "RavZ/tiffexif/RavZPSFile.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes raw interleaved samples and has ImageMagick make a PSD of them.
std::vector<uint8_t> MakePsd(const RavTestTempDir& dir, const std::string& kind, int w, int h, int depth,
                             const std::string& compress, const std::vector<uint8_t>& raw)
{
  const std::string in = dir.file("src.raw"), out = dir.file("out.psd");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the converter reads it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), static_cast<long>(raw.size()));
  // Reading 16-bit samples high byte first matches the order in a PSD, so the rows can be compared
  // byte by byte.
  const std::string cmd = "convert-im6.q16 -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth " +
                          std::to_string(depth) + " -endian MSB " + kind + ":'" + in + "' -compress " + compress +
                          " '" + out + "' 2>/dev/null";
  if (RavTestRun(cmd) != 0)
    return {};
  return ReadFile(out);
}

TEST(RavZPSFile, ImageMagickFilesMatchTheirSource)
{
  RavTestTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Case {
    const char* kind;
    int channels;
    int depth;
    const char* compress;
    uint16_t mode;
  };
  const Case cases[] = {
      {"rgb", 3, 8, "RLE", 3}, {"rgb", 3, 16, "None", 3}, {"gray", 1, 8, "None", 1},
      {"gray", 1, 16, "RLE", 1}, {"cmyk", 4, 8, "RLE", 4}, {"cmyk", 4, 8, "None", 4},
  };
  const int w = 37, h = 9;
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + std::to_string(c.depth) + c.compress);
    const int bps = c.depth / 8;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * c.channels * bps);
    // Runs and noise, so the run-length rows hold both kinds of packet.
    for (size_t i = 0; i < raw.size(); ++i)
      raw[i] = (i / 40) % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 40);
    auto bytes = MakePsd(dir, c.kind, w, h, c.depth, c.compress, raw);
    ASSERT_FALSE(bytes.empty());
    RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
    RavZPSFile psd;
    ASSERT_EQ(psd.Open(&s), 0);
    EXPECT_EQ(psd.GetWidth(), w);
    EXPECT_EQ(psd.GetHeight(), h);
    EXPECT_EQ(psd.GetDepth(), c.depth);
    EXPECT_EQ(psd.GetColorMode(), c.mode);
    // The file may hold more channels than the source, so only a lower bound is checked.
    ASSERT_GE(psd.GetChannels(), c.channels);
    for (int ch = 0; ch < c.channels; ++ch)
      for (int y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        ASSERT_EQ(psd.ReadLine(&s, ch, y, &row), 0);
        ASSERT_NE(row, nullptr);
        for (int x = 0; x < w; ++x)
          for (int b = 0; b < bps; ++b) {
            // The source interleaves channels while the file stores each one apart. For 8-bit rgb,
            // channel 1 at x = 2, y = 1 is byte (1 * 37 + 2) * 3 + 1 = 118.
            uint8_t want = raw[((static_cast<size_t>(y) * w + x) * c.channels + ch) * bps + b];
            if (c.mode == 4)
              want = static_cast<uint8_t>(255 - want);  // stored as 255 - ink
            ASSERT_EQ(row[x * bps + b], want) << ch << "," << y << "," << x;
          }
        delete[] row;
      }
    // A pointer that is not null shows that a failing ReadLine resets it, so a caller cannot
    // delete a stale address.
    uint8_t* row = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(psd.ReadLine(&s, c.channels + 5, 0, &row), -1);
    EXPECT_EQ(row, nullptr);
    // Rows run from 0 to h - 1, so h is the first one refused.
    EXPECT_EQ(psd.ReadLine(&s, 0, h, &row), -1);
  }
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
  // PSD numbers are stored high byte first.
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// A minimal valid file: 2x2 grey, 8 bits, run-length rows.
std::vector<uint8_t> Minimal()
{
  // Offsets patched below: version at 4, channels at 12, rows at 14, columns at 18, depth at 22.
  // The three section lengths start at 26, the compression is at 38 and the row counts are at 40
  // and 42.
  std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 8, 0, 1};
  for (int i = 0; i < 3; ++i)
    b.insert(b.end(), {0, 0, 0, 0});     // colour mode data, resources, layers
  b.insert(b.end(), {0, 1, 0, 2, 0, 2});  // run-length, two counts of 2
  // In PackBits 0xFF is -1, meaning the next byte is repeated twice: the rows are 7 7 and 9 9.
  b.insert(b.end(), {0xFF, 7, 0xFF, 9});
  return b;
}

TEST(RavZPSFile, RefusesMalformedFiles)
{
  {
    auto ok = Minimal();
    RavZStorageMemBrowse s(ok.data(), static_cast<LONG>(ok.size()));
    RavZPSFile psd;
    ASSERT_EQ(psd.Open(&s), 0);
    uint8_t* row = nullptr;
    // Reading row 1 first needs the count of row 0 to find where its data starts.
    ASSERT_EQ(psd.ReadLine(&s, 0, 1, &row), 0);
    EXPECT_EQ(row[0], 9);
    EXPECT_EQ(row[1], 9);
    delete[] row;
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto prefixed = Minimal();
  // The signature must stand at byte 0; it is not searched for further on.
  prefixed.insert(prefixed.begin(), 128, 0);
  cases.push_back({"prefix", prefixed});
  auto v2 = Minimal();
  Put16(v2, 4, 2);
  cases.push_back({"version 2", v2});
  for (uint16_t depth : {1, 32}) {
    auto d = Minimal();
    Put16(d, 22, depth);
    cases.push_back({"depth", d});
  }
  auto zip = Minimal();
  Put16(zip, 38, 2);
  cases.push_back({"compression 2", zip});
  auto noChannels = Minimal();
  Put16(noChannels, 12, 0);
  cases.push_back({"zero channels", noChannels});
  auto noRows = Minimal();
  noRows[17] = 0;
  cases.push_back({"zero rows", noRows});
  auto noColumns = Minimal();
  noColumns[21] = 0;
  noColumns[14] = 0x7F;  // with rows a raw table could not be sized by
  Put16(noColumns, 38, 0);
  cases.push_back({"zero columns", noColumns});
  auto cut = Minimal();
  // Byte 42 is where the second count starts, so only the first survives.
  cut.resize(42);  // the second count cannot be read
  cases.push_back({"unreadable count", cut});
  auto bigSection = Minimal();
  // The section length becomes 0x10000000, about 268 million bytes.
  bigSection[26] = 0x10;  // colour mode data past the end
  cases.push_back({"section past end", bigSection});
  auto manyRows = Minimal();
  // 0x7F000002 rows with two-byte counts would need a table of about 4 GB, which must be refused
  // from the file size.
  manyRows[14] = 0x7F;  // counts the file cannot hold
  cases.push_back({"huge table", manyRows});
  for (const Case& c : cases) {
    RavZStorageMemBrowse s(c.bytes.data(), static_cast<LONG>(c.bytes.size()));
    RavZPSFile psd;
    EXPECT_NE(psd.Open(&s), 0) << c.what;
  }
}

TEST(RavZPSFile, CompositeAboveTheDecodeLimitsIsRefused)
{
  // 2 x 2 at one byte: four bytes fit, three do not; a reader made after the
  // process default changes takes the new default.
  auto bytes = Minimal();
  for (const int64_t maxBytes : {int64_t{4}, int64_t{3}}) {
    RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
    RavZPSFile psd;
    RavZDecodeLimits limits;
    limits.maxBytes = maxBytes;
    psd.SetLimits(limits);
    EXPECT_EQ(psd.Open(&s), maxBytes == 4 ? 0 : -1) << maxBytes;
  }
  const RavZDecodeLimits previous = RavZDecodeLimits::Default();
  RavZDecodeLimits three;
  three.maxPixels = 3;
  // The order matters: the reader is built while the default is 3 pixels, and the old default
  // returns before Open. The refusal therefore shows that the limits were taken at construction,
  // and later tests see the usual default.
  RavZSetDefaultDecodeLimits(three);
  RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZPSFile psd;
  RavZSetDefaultDecodeLimits(previous);
  EXPECT_EQ(psd.Open(&s), -1);
}

}  // namespace
