#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerX3F.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"
#include "support/maker_note_builder_second.h"

namespace {

using x02::DifferenceTable;
using x02::Differential;
using x02::PutLE32;
using x02::X3FContents;
using x02::X3FTestFile;
using x02::X3FWholeArea;

std::vector<std::string> g_x3fAsserts;
int X3FAssertSink(const char*, int32_t, const char* message) {
  g_x3fAsserts.emplace_back(message ? message : "");
  return 0;
}
struct AssertCapture {
  AssertCapture() {
    g_x3fAsserts.clear();
    RavZDebugSetAssertCallback(&X3FAssertSink);
  }
  ~AssertCapture() { RavZDebugSetAssertCallback(nullptr); }
};


void EraseCamf(X3FContents& s, const std::string& name) {
  s.camf.erase(std::remove_if(s.camf.begin(), s.camf.end(), [&](const auto& e) { return e.first == name; }),
               s.camf.end());
}

// The DP1 white level is min(table[2000]) whatever the CAMF levels; its
// fourth channel stays 4095; a table lookup above the last entry gives the
// last entry's value.
TEST(RavEISInputBayerX3F, DP1WhiteLevelAndTableClamp) {
  const int w = 4, h = 2;
  std::vector<uint8_t> plain;
  for (int i = 0; i < w * h * 3; ++i) {
    const uint16_t v = static_cast<uint16_t>(i == 0 ? 65000 : 100 * i);
    plain.push_back(static_cast<uint8_t>(v));
    plain.push_back(static_cast<uint8_t>(v >> 8));
  }
  X3FContents x3f;
  x3f.model = "SIGMA DP1";
  x3f.w = w;
  x3f.h = h;
  x3f.data = plain;
  MemoryFile file(X3FTestFile(X3FWholeArea(x3f)));
  RavEISInputBayerX3F input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetPixelFormat(), 48);
  EXPECT_EQ(input.GetBayerPattern(), 1);
  RavZChannelInfo white{};
  input.GetChannelInfo(&white);
  const uint16_t expected = std::min({input.TableAt(0, 2000), input.TableAt(1, 2000), input.TableAt(2, 2000)});
  EXPECT_EQ(white.ch[0], expected);
  EXPECT_EQ(white.ch[2], expected);
  EXPECT_EQ(white.ch[3], 4095);
  EXPECT_EQ(input.GetTable(0).GetCount(), 3001);
  int16_t st = 0;
  const std::vector<uint16_t> rows = ReadInputRows(input, nullptr, &st, nullptr, 3);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(rows[0], input.TableAt(2, 65000));
  EXPECT_EQ(rows[0], input.GetTable(2)[3000]);
  EXPECT_EQ(rows[4], input.TableAt(1, 400));
}

// An SD14 without "SaturationLevel" uses 5552 and reports it; at 2688 x 896
// a stored row stands for two, with its own valid and crop rectangles.
TEST(RavEISInputBayerX3F, SD14DefaultsAndHalfHeight) {
  X3FContents v;
  v.model = "SIGMA SD14";
  v.w = 2688;
  v.h = 896;
  EraseCamf(v, "SaturationLevel");
  MemoryFile file(X3FTestFile(v));
  AssertCapture capture;
  RavEISInputBayerX3F input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  ASSERT_FALSE(g_x3fAsserts.empty());
  EXPECT_NE(g_x3fAsserts[0].find("Raw Saturation Level"), std::string::npos);
  EXPECT_EQ(input.GetTable(0).GetCount(), 5552 * 11 / 10 * 12 / 10 + 1);
  EXPECT_EQ(input.GetSensorArrangement(), 1);
  RavZRect valid, crop;
  input.GetValidRect(&valid);
  input.GetCropRect(&crop);
  EXPECT_EQ(valid, RavZRect(24, 8, 2664, 888));
  EXPECT_EQ(crop, RavZRect(20, 7, 2668, 888));
}

// Models without a decoding of their own are refused; a level whose table
// would need more than 65535 entries builds no table (no overflow) and the
// open goes on without one.
TEST(RavEISInputBayerX3F, RefusedModelsAndOversizedTables) {
  for (const char* model : {"SIGMA SD10", "x530", "SIGMA SD15", "SIGMA DP2S", "SIGMA SD9"}) {
    X3FContents refused;
    refused.model = model;
    refused.w = refused.h = 8;
    MemoryFile file(X3FTestFile(refused));
    RavEISInputBayerX3F input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, -2), -1) << model;
  }
  X3FContents big;
  big.model = "SIGMA SD14";
  big.w = big.h = 8;
  big.camf[1].second = {60000, 60000, 60000};
  MemoryFile file(X3FTestFile(X3FWholeArea(big)));
  AssertCapture capture;
  RavEISInputBayerX3F input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetTable(0).GetCount(), 0);
  ASSERT_FALSE(g_x3fAsserts.empty());
  EXPECT_NE(g_x3fAsserts.back().find("MakeLinearizationLUT"), std::string::npos);
  RavZChannelInfo white{};
  input.GetChannelInfo(&white);
  EXPECT_EQ(white.ch[0], 60000);
  const int32_t levels[3] = {100, 100, 100};
  EXPECT_EQ(input.MakeLinearizationLUT(levels, 1.02, 0.8, 3.0, 2.0, 65536), -1);
  EXPECT_EQ(input.MakeLinearizationLUT(levels, 1.02, 0.8, 3.0, 2.0, 0), -1);
}

// Coding 5: predictors per channel and row; one that goes to -1 gives 0,
// one beyond the range either way ends the decode with -5.
TEST(RavEISInputBayerX3F, DifferentialCoding) {
  RavEISInputBayerX3F input;
  const std::vector<uint8_t> good =
      Differential({0, 100, -101, 7}, {{1, 1, 3}, {2, 3, 1}, {1, 1, 1}, {0, 2, 2}});
  MemoryFile goodFile(good);
  input.SetLayoutForDecoding(5, 2, 2, 0);
  ASSERT_EQ(input.DecodeWholeImage(&goodFile.storage), 0);
  const RavZBufferINT16U& img = input.GetWholeImage();
  ASSERT_EQ(img.GetCount(), 12);
  const uint16_t expected[12] = {100, 100, 7, 0, 107, 107, 100, 100, 100, 100, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(img[i], expected[i]) << i;

  std::vector<std::array<int, 3>> up(1000, {1, 0, 0});
  MemoryFile overflow(Differential({0, 100}, up));
  input.SetLayoutForDecoding(5, 1000, 1, 0);
  EXPECT_EQ(input.DecodeWholeImage(&overflow.storage), -5);
  MemoryFile underflow(Differential({0, -100}, up));
  input.SetLayoutForDecoding(5, 1000, 1, 0);
  EXPECT_EQ(input.DecodeWholeImage(&underflow.storage), -5);
  // A file too short for four bytes a pixel is refused before allocating.
  MemoryFile shortFile(Differential({0, 1}, {{1, 1, 1}}));
  input.SetLayoutForDecoding(5, 100, 100, 0);
  EXPECT_EQ(input.DecodeWholeImage(&shortFile.storage), -6);
}

// Coding 6: a prefix code with codes of 1 to 20 bits (the long ones found
// through the tree), rows aligned to 32-bit words, channels reversed.  A
// word listed twice decodes to its first index.
TEST(RavEISInputBayerX3F, HuffmanCodingWithShortAndLongCodes) {
  const int lengths = 20;
  // Symbol s (0 .. 19): s ones then a zero; symbol 20: twenty ones.
  std::vector<int16_t> diffs(21);
  for (int s = 0; s <= lengths; ++s) diffs[static_cast<size_t>(s)] = static_cast<int16_t>(s * 3 - 10);
  std::vector<uint8_t> data = DifferenceTable(diffs);
  for (int i = 0; i < 1024; ++i) {
    uint32_t word = 0xFFFFFFFFu;
    if (i < lengths) word = static_cast<uint32_t>(i + 1) << 27 | (((1u << i) - 1) << 1);
    if (i == lengths) word = static_cast<uint32_t>(lengths) << 27 | ((1u << lengths) - 1);
    if (i == lengths + 1) word = 5u << 27 | (((1u << 4) - 1) << 1);  // symbol 4's word again
    PutLE32(data, word);
  }
  const int w = 3, h = 2;
  const int symbols[h][w * 3] = {{4, 10, 2, 19, 0, 20, 1, 1, 5}, {20, 3, 6, 0, 0, 0, 12, 7, 2}};
  std::vector<uint16_t> expected(static_cast<size_t>(w * h * 3));
  std::vector<uint32_t> words;
  for (int y = 0; y < h; ++y) {
    uint64_t acc = 0;
    int count = 0;
    auto push = [&](uint32_t bits, int n) {
      for (int i = n - 1; i >= 0; --i) {
        acc = acc << 1 | ((bits >> i) & 1);
        if (++count == 32) {
          words.push_back(static_cast<uint32_t>(acc));
          acc = 0;
          count = 0;
        }
      }
    };
    int pred[3] = {0, 0, 0};
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int s = symbols[y][x * 3 + c];
        if (s < lengths) push(((1u << s) - 1) << 1, s + 1);
        else push((1u << lengths) - 1, lengths);
        pred[c] += diffs[static_cast<size_t>(s)];
        expected[static_cast<size_t>((y * w + x) * 3 + 2 - c)] = static_cast<uint16_t>(std::max(0, pred[c]));
      }
    if (count > 0) words.push_back(static_cast<uint32_t>(acc << (32 - count)));
  }
  words.push_back(0);
  for (uint32_t word : words)
    for (int i = 3; i >= 0; --i) data.push_back(static_cast<uint8_t>(word >> (8 * i)));
  MemoryFile file(data);
  RavEISInputBayerX3F input;
  input.SetLayoutForDecoding(6, w, h, 0);
  ASSERT_EQ(input.DecodeWholeImage(&file.storage), 0);
  const RavZBufferINT16U& img = input.GetWholeImage();
  ASSERT_EQ(img.GetCount(), w * h * 3);
  for (int i = 0; i < w * h * 3; ++i) EXPECT_EQ(img[i], expected[static_cast<size_t>(i)]) << i;
}

// "Daylight" is the sunlight description; "Custom" on an SD14 leaves the
// as-shot balance unset.
TEST(RavEISInputBayerX3F, WhiteBalanceDescriptions) {
  EXPECT_EQ(RavEISInputBayerX3F::WBDescriptionCode("Daylight"), 1);
  EXPECT_EQ(RavEISInputBayerX3F::WBDescriptionCode("sunlight"), 1);
  EXPECT_EQ(RavEISInputBayerX3F::WBDescriptionCode("Tungsten"), -1);
  X3FContents dp1;
  dp1.model = "SIGMA DP1";
  dp1.w = dp1.h = 8;
  dp1.wb = "Daylight";
  dp1.camf.push_back({"SunlightWBGain", {2.0, 1.0, 1.5}});
  {
    MemoryFile file(X3FTestFile(X3FWholeArea(dp1)));
    RavEISInputBayerX3F input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    EXPECT_TRUE(raw->m_wbAsShot.m_valid);
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, 2.0);
    EXPECT_DOUBLE_EQ(raw->m_presets[0].m_wb.m_kelvin, 6000.0);
  }
  X3FContents sd14;
  sd14.model = "SIGMA SD14";
  sd14.w = sd14.h = 8;
  sd14.wb = "Custom";
  sd14.camf.push_back({"CamToXYZ_Flash", {0.5, 0.1, 0.0, 0.2, 0.6, 0.1, 0.0, 0.1, 0.7}});
  {
    MemoryFile file(X3FTestFile(X3FWholeArea(sd14)));
    RavEISInputBayerX3F input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    EXPECT_FALSE(raw->m_wbAsShot.m_valid);
    EXPECT_TRUE(raw->m_presets[0].m_wb.m_valid);
    EXPECT_TRUE(raw->m_threeLayer.m_valid);
  }
}

// Without a decodable plane coding the first pass fails and latches: later
// passes fail too and never serve file bytes as samples.
TEST(RavEISInputBayerX3F, PlaneCodingLatchesItsFailure) {
  X3FContents v;
  v.model = "SIGMA DP2";
  v.format = 30;
  v.w = 8;
  v.h = 4;
  v.data = std::vector<uint8_t>(256, 0x55);
  v.planes = true;
  v.planeSizes = {40, 40, 40};
  MemoryFile file(X3FTestFile(X3FWholeArea(v)));
  RavEISInputBayerX3F input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_TRUE(input.IsSequentialOnly());
  int16_t st = 0;
  ReadInputRows(input, nullptr, &st, nullptr, 3);
  EXPECT_EQ(st, -1);
  EXPECT_TRUE(input.IsLatched());
  ReadInputRows(input, nullptr, &st, nullptr, 3);
  EXPECT_EQ(st, -1);
}

}  // namespace
