/*
 * Tests an image format kept as two files, raw pixels and a small text header, whose names both
 * come from one path. Encoders take padded blue, green, red rows and store them unpadded as red,
 * green, blue; decoders undo both steps. The tests cover the derived names, exact header text,
 * round trips through the decoding bridge and through writer modes, and the refusal of bad sizes,
 * headers and depths.
 */
#include "RavBG3/RavBGQ0Rgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGIOW_G3NoExifDLL.h"
#include "support/RavTestCoreRows.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

namespace {

// A file that cannot be opened gives an empty string, so the caller's comparison fails instead of
// an exception being thrown.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RawPairs : public RavTestTempDirFixture {};

TEST(RawPairNames, DerivedFromOnePath) {
  struct Case {
    bool q0;
    const char* path;
    const char* pixel;
    const char* header;
  };
  // Usable paths keep folder and stem and only change the extension: Dir/Pic.xyz gives Dir/Pic.rgb
  // and Dir/Pic.ipr. The bare names with a one-letter stem give two empty strings.
  const Case cases[] = {
      {true, "c:\\a\\pic.q0", "c:\\a\\pic.q0", "c:\\a\\pic.fal"}, {false, "pic.RGB", "pic.rgb", "pic.ipr"},
      {true, "x.tif", "", ""},  {true, "a.q0", "", ""},  {false, "a.rgb", "", ""},
      {false, "Dir/Pic.xyz", "Dir/Pic.rgb", "Dir/Pic.ipr"},
  };
  for (const Case& c : cases) {
    std::string pixel;
    std::string header;
    RavBGRawPairNames(c.q0, c.path, pixel, header);
    EXPECT_EQ(pixel, c.pixel) << c.path;
    EXPECT_EQ(header, c.header) << c.path;
  }
  // The constructor has no way to report that no names could be derived, so the failure appears at
  // Open.
  RavBGEq0 encoder("x.tif");
  EXPECT_EQ(encoder.Open(1), -1);
}

TEST_F(RawPairs, HeadersAreByteExactAndPixelsRoundTrip) {
  // The sizes are right-aligned in five columns and lines end in CR LF; the other variant is a
  // single line with no line end.
  EXPECT_EQ(RavBGRawPairHeader(true, 640, 480),
            "F_ALL(V1.00)\r\n  640  480    0    0\r\n   1.00   255   255   255   0\r\n");
  EXPECT_EQ(RavBGRawPairHeader(false, 640, 480), "640 480 0 0");
  for (const bool q0 : {true, false}) {
    SCOPED_TRACE(q0);
    const std::string path = tempFile(q0 ? "pic.q0" : "pic.rgb");
    std::unique_ptr<RavBGEncodeRawPair> encoder;
    if (q0) {
      encoder = std::make_unique<RavBGEq0>(path.c_str());
    } else {
      encoder = std::make_unique<RavBGErgb>(path.c_str());
    }
    ASSERT_EQ(encoder->Open(1), 0);
    ASSERT_EQ(encoder->SetImage(3, 2, 24, 0), 0);
    EXPECT_EQ(encoder->GetLineBytes(), 12);
    ASSERT_EQ(encoder->WriteHeader(0), 0);
    // Three pixels fill 9 bytes, so the last 3 of each 12 are zero padding.
    const uint8_t rows[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    EXPECT_EQ(encoder->WriteLine(rows[0]), 0);
    EXPECT_EQ(encoder->WriteLine(rows[1]), 0);
    EXPECT_EQ(encoder->WriteLine(rows[1]), kPastEnd);
    EXPECT_EQ(encoder->Close(), 0);
    const std::string pixels = ReadFile(encoder->GetPixelPath());
    // Two rows of 9 bytes: the padding is not stored, and the refused third row added nothing.
    ASSERT_EQ(pixels.size(), 18u);
    EXPECT_EQ(pixels.substr(0, 3), std::string("\x03\x02\x01"));
    EXPECT_EQ(ReadFile(encoder->GetHeaderPath()), RavBGRawPairHeader(q0, 3, 2));

    RavBGDecodeNoExifDLL bridge;
    ASSERT_EQ(bridge.OpenPath(path.c_str(), 0), 0);
    const RavTestCoreRows got = RavTestReadCoreRows(bridge);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.rowBytes, 12);
    EXPECT_TRUE(std::equal(rows[0], rows[0] + 9, got.Row(0)));
    EXPECT_TRUE(std::equal(rows[1], rows[1] + 9, got.Row(1)));
    ASSERT_EQ(bridge.BeginLines(0, -1), 0);
    uint8_t row[12];
    // With two rows, index 3 is refused without harming the pass: the next seek works, and 10 is
    // the first byte of the second row.
    EXPECT_EQ(bridge.SeekLine(3), kBadArgument);
    EXPECT_EQ(bridge.SeekLine(1), 0);
    EXPECT_EQ(bridge.ReadLine(row), 0);
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(bridge.ReadLine(row), kPastEnd);
  }
}

TEST_F(RawPairs, FailedHeaderWritesAndEmptyImagesAreReported) {
  // The second path receives the header. On Linux /dev/full opens normally but fails each write
  // for lack of space, so the error can only surface in WriteHeader, after which the encoder must
  // no longer count as writing.
  RavBGErgb full(tempFile("f.rgb").c_str(), "/dev/full");
  ASSERT_EQ(full.Open(1), 0);
  ASSERT_EQ(full.SetImage(2, 2, 24, 0), 0);
  EXPECT_EQ(full.WriteHeader(0), kIoFailed);
  EXPECT_EQ(full.IsWriting(), 0);
  RavBGEq0 empty(tempFile("e.q0").c_str());
  ASSERT_EQ(empty.Open(1), 0);
  // SetImage accepts these sizes and WriteHeader refuses them. The encoder stays usable after each
  // refusal, whereas an unsupported depth is refused by SetImage itself.
  for (const auto& [width, height] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-4, 2}}) {
    ASSERT_EQ(empty.SetImage(width, height, 24, 0), 0);
    EXPECT_EQ(empty.WriteHeader(0), kNoCore) << width << "x" << height;
  }
  EXPECT_EQ(empty.SetImage(2, 2, 32, 0), kBadArgument);
}

TEST_F(RawPairs, BadHeadersAndShortPixelFiles) {
  struct Case {
    const char* header;
    size_t pixelBytes;
    int32_t open;
  };
  // 252 bytes are exactly 7 rows of 12 pixels at 3 bytes each. A width of 100 needs 300 bytes for
  // a single row and is refused, but 12 by 9 opens although it claims 324. 99999999999 does not
  // fit in 32 bits.
  const Case cases[] = {
      {"12 7", 252, kNoCore},        {"12 7 0 0", 252, 0},       {"0 7 0 0", 252, kNoCore},
      {"-3 7 0 0", 252, kNoCore},    {"12 -7 0 0", 252, kNoCore}, {"100 7 0 0", 252, kNoCore},
      {"99999999999 1 0 0", 9, kNoCore}, {"12 9 0 0", 252, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    m_tempDir.writeFile("p.ipr", c.header, std::strlen(c.header));
    const std::vector<uint8_t> pixels(c.pixelBytes, 7);
    m_tempDir.writeFile("p.rgb", pixels.data(), pixels.size());
    // Only the pixel path is given; the core finds p.ipr beside it by name.
    RavBGDrgb core(tempFile("p.rgb").c_str());
    ASSERT_EQ(core.Open(), c.open);
    if (c.open != 0) continue;
    const RavTestCoreRows rows = RavTestReadCoreRows(core);
    // Nine rows claimed, seven stored: the eighth reads short.
    EXPECT_EQ(rows.status, rows.height == 9 ? kNoCore : 0);
  }
  // A Q0 header whose first token is followed by too few numbers.
  const char* q0 = "F_ALL(V1.00)\r\n 4 2\r\n";
  m_tempDir.writeFile("q.fal", q0, std::strlen(q0));
  // 24 bytes match 4 by 2 pixels exactly, so the incomplete header is the only reason left for the
  // refusal.
  m_tempDir.writeFile("q.q0", "abcdefghijklmnopqrstuvwx", 24);
  RavBGDq0 core(tempFile("q.q0").c_str());
  EXPECT_EQ(core.Open(), kNoCore);
}

TEST_F(RawPairs, WriterModesFourAndFiveReadBackByExtension) {
  for (const int32_t mode : {4, 5}) {
    SCOPED_TRACE(mode);
    const std::string path = tempFile(mode == 4 ? "w.q0" : "w.rgb");
    RavBGIOW_G3NoExifDLL writer(mode);
    const RavBFilePath filePath(path.c_str());
    ASSERT_EQ(writer.OpenFile(&filePath, nullptr, nullptr), 0);
    RavBBitmapInfoHeader info{};
    info.biSize = 40;
    info.biWidth = 5;
    // The writer takes a negative height, while the reader reports the same image as 3 rows high.
    info.biHeight = -3;
    info.biPlanes = 1;
    info.biBitCount = 24;
    ASSERT_EQ(writer.SetHeader(&info, 40), 0);
    ASSERT_EQ(writer.Prepare(), 0);
    std::vector<uint8_t> rows(16 * 3);
    // The padding byte of each row is filled too, 76 in the first, so the comparison below stops
    // after 15 of the 16 bytes.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 5 + 1);
    int32_t written = 0;
    ASSERT_EQ(writer.WriteLines(3, &written, rows.data()), 0);
    ASSERT_EQ(writer.Finish(), 0);
    ASSERT_EQ(writer.CloseFile(), 0);

    RavBGDecodeNoExifDLL bridge;
    ASSERT_EQ(bridge.OpenPath(path.c_str(), 0), 0);
    const RavTestCoreRows got = RavTestReadCoreRows(bridge);
    ASSERT_EQ(got.status, 0);
    ASSERT_EQ(got.width, 5);
    ASSERT_EQ(got.height, 3);
    for (int32_t y = 0; y < 3; ++y) {
      EXPECT_TRUE(std::equal(rows.begin() + 16 * y, rows.begin() + 16 * y + 15, got.Row(y))) << y;
    }
  }
}

}  // namespace
