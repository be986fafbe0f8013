#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerPanaRAW.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"

namespace {

using x02::PanaFile;
using x02::PanaModels;
using x02::PanaTags;

// Codings 1 to 4 deliver the encoder's samples, whole and from columns
// inside a block; coding 2 from an unaligned position reads the blocks that
// hold it (a row of W = 13 starts inside a block from row 1 on).
TEST(RavEISInputBayerPanaRAW, CodingsDeliverTheStoredSamples) {
  for (int coding : {1, 2, 3, 4}) {
    for (int w : {13, 40}) {
      SCOPED_TRACE(testing::Message() << coding << " " << w);
      const int h = 6;
      const std::vector<uint16_t> image = x02::SmoothImage(w, h, coding * 7 + w);
      std::vector<uint8_t> data;
      std::vector<uint16_t> expected = image;
      if (coding == 1) {
        for (uint16_t v : image) {
          const uint16_t word = static_cast<uint16_t>(v << 4 | 5);
          data.push_back(static_cast<uint8_t>(word));
          data.push_back(static_cast<uint8_t>(word >> 8));
        }
      } else if (coding == 2) {
        data = x02::EncodePanaTwelve(image, false);
      } else {
        data = x02::EncodePanaRows(image, w, h);
        if (coding == 4) data = x02::RotateChunks(data);
        for (uint16_t& v : expected) v = static_cast<uint16_t>(v - 15);
      }
      PanaModels models;
      PanaTags tags;
      tags.coding = coding;
      MemoryFile file(PanaFile(w, h, data, nullptr, tags));
      RavEISInputBayerPanaRAW input;
      ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
      EXPECT_EQ(input.GetCoding(), coding);
      EXPECT_EQ(input.GetBayerPattern(), 1);
      int16_t st = 0;
      EXPECT_EQ(ReadInputRows(input, nullptr, &st), expected);
      EXPECT_EQ(st, 0);
      const RavZRect narrow(7, 3, 13, 5);
      EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(expected, w, 7, 3, 6, 2));
      EXPECT_EQ(st, 0);
    }
  }
}

TEST(RavEISInputBayerPanaRAW, RotatedChunkPositions) {
  EXPECT_EQ(RavEISInputBayerPanaRAW::ChunkPosition(100, 8199), 100 + 8199 + 8184);
  EXPECT_EQ(RavEISInputBayerPanaRAW::ChunkPosition(100, 8200), 100);
  EXPECT_EQ(RavEISInputBayerPanaRAW::ChunkPosition(100, 16384), 100 + 16384 + 8184);
}

// A zero first even field makes the next non-zero even field the absolute
// one; a value below 15 delivers 0 rather than wrapping.
TEST(RavEISInputBayerPanaRAW, BlockFieldsAndTheFloor) {
  uint8_t block[16] = {};
  int pos = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, ++pos)
      if ((v >> i) & 1) block[(127 - pos) / 8] |= static_cast<uint8_t>(1 << ((127 - pos) % 8));
  };
  put(0, 8);       // sample 0 zero
  put(0x0A0, 12);  // sample 1 absolute 160
  put(0, 2);       // group 0, shift code 0
  put(0x100, 12);  // sample 2: first non-zero even field: absolute 256
  put(5, 8);       // sample 3: difference 5 from 160: 160 - 128 + 5 = 37
  put(0, 8);       // sample 4: zero
  uint16_t out[14];
  RavEISInputBayerPanaRAW::DecodeBlock(block, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 160 - 15);
  EXPECT_EQ(out[2], 256 - 15);
  EXPECT_EQ(out[3], 37 - 15);
  EXPECT_EQ(out[4], 0);

  // A reconstructed 10 gives 0.
  std::fill(block, block + 16, 0);
  pos = 0;
  put(0x0A0, 12);  // sample 0 absolute 160
  put(0x0A0, 12);  // sample 1 absolute 160
  put(0, 2);
  put(10, 8);  // sample 2: 160 - 128 + 10 = 42
  uint16_t low[14];
  RavEISInputBayerPanaRAW::DecodeBlock(block, low);
  EXPECT_EQ(low[2], 42 - 15);
  std::fill(block, block + 16, 0);
  pos = 0;
  put(0x080, 12);  // sample 0 absolute 128
  put(0x0A0, 12);
  put(0, 2);
  put(9, 8);  // sample 2: 128 - 128 + 9 = 9, below 15
  RavEISInputBayerPanaRAW::DecodeBlock(block, low);
  EXPECT_EQ(low[2], 0);
}

// Model index 30 is refused; index 0 clears the known-model flag (no
// zero-sample repair), a known index sets it.
TEST(RavEISInputBayerPanaRAW, ModelIndexDecidesTheRepair) {
  const int w = 14, h = 2;
  PanaModels models;
  for (const auto& [model, status, known] :
       {std::tuple<int, int16_t, bool>{30, -1, false}, {0, 0, false}, {12, 0, true}}) {
    SCOPED_TRACE(model);
    PanaTags tags;
    tags.model = model;
    MemoryFile file(PanaFile(w, h, std::vector<uint8_t>(w * h * 2, 0x10), nullptr, tags));
    RavEISInputBayerPanaRAW input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, -2), status);
    if (status == 0) {
      EXPECT_EQ(input.IsKnownModel(), known);
      EXPECT_EQ(RavEISInputBayerPanaRAW::FromServer(&input), &input);
    }
  }
}

// Version "0200" takes its balance from tags 36 to 38 and presets from 39;
// another version text is refused; a missing tag 17 fails a "0100" file
// even when a distortion record follows (coding 4).
TEST(RavEISInputBayerPanaRAW, VersionsChooseTheirBalanceTags) {
  const int w = 14, h = 2;
  PanaModels models;
  const std::vector<uint8_t> data(w * h * 2, 0x10);
  PanaTags v;
  v.version = "0200";
  v.shorts = {{36, {600}}, {37, {300}}, {38, {450}}, {39, {2, 9, 500, 250, 400, 3, 100, 200, 300}}};
  {
    MemoryFile file(PanaFile(w, h, data, nullptr, v));
    RavEISInputBayerPanaRAW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    ASSERT_NE(raw, nullptr);
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, 2.0);
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_blueGain, 1.5);
    EXPECT_TRUE(raw->m_presets[0].m_wb.m_valid);
    EXPECT_DOUBLE_EQ(raw->m_presets[0].m_wb.m_redGain, 2.0);
    EXPECT_DOUBLE_EQ(raw->m_presets[0].m_wb.m_kelvin, 5500.0);
    EXPECT_DOUBLE_EQ(raw->m_presets[6].m_wb.m_kelvin, 3200.0);
    EXPECT_DOUBLE_EQ(raw->m_presets[6].m_wb.m_blueGain, 1.5);
  }
  v.version = "0400";
  {
    MemoryFile file(PanaFile(w, h, data, nullptr, v));
    RavEISInputBayerPanaRAW input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, -2), -1);
  }
  PanaTags broken;
  broken.coding = 4;
  broken.red.reset();
  broken.distortion.assign(32, 0);
  broken.distortion[14] = 1;
  broken.distortion[24] = 100;
  {
    MemoryFile file(PanaFile(w, h, data, nullptr, broken));
    RavEISInputBayerPanaRAW input;
    EXPECT_NE(input.OpenInternalProfiled(&file.storage, -2), 0);
  }
}

TEST(RavEISInputBayerPanaRAW, HeaderCheckAndMissingInformation) {
  RavEISInputBayerPanaRAW input;
  const uint8_t good[8] = {0x49, 0x49, 0x55, 0x00, 0x08, 0x00, 0x00, 0x00};
  const uint8_t bad[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
  EXPECT_TRUE(input.CheckHeader(good, 8));
  EXPECT_FALSE(input.CheckHeader(bad, 8));
  EXPECT_FALSE(input.CheckHeader(good, 7));
  // Without image information the open fails.
  MemoryFile file(PanaFile(14, 2, std::vector<uint8_t>(56, 0x10), nullptr));
  int32_t format = 0;
  RavZRect rect;
  RavZChannelInfo black{}, white{};
  EXPECT_EQ(input.OpenInternal(&file.storage, -2, &format, &rect, &black, &white, nullptr), -1);
}

}  // namespace
