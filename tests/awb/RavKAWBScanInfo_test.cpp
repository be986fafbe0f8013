#include "awb/RavKAWBScanInfo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A scan image over bytes of exactly stride x height (so that a read past
// the last row leaves the block under ASan).
struct OwnedScanImage {
  OwnedScanImage(int32_t format, int32_t phase, int32_t width, int32_t height, int32_t stride, int32_t level,
                 int32_t saturation)
      : bytes(new uint8_t[static_cast<size_t>(stride) * static_cast<size_t>(height)]()),
        size(static_cast<size_t>(stride) * static_cast<size_t>(height)) {
    RavBSetImageDesc(&desc, format, phase, width, height, stride, level, saturation, bytes.get(), nullptr);
  }
  // 16-bit samples (format 0x1000) or 48-bit pixels (0x3000: channel c of
  // pixel x at word 3x + c).
  void SetWord(int32_t x, int32_t y, uint16_t v) {
    uint8_t* p = bytes.get() + static_cast<size_t>(y) * desc.stride + static_cast<size_t>(x) * 2;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  // 12-bit packed samples.
  void Set12(int32_t x, int32_t y, uint16_t v) {
    uint8_t* p = bytes.get() + static_cast<size_t>(y) * desc.stride + static_cast<size_t>(x / 2) * 3;
    if ((x & 1) == 0) {
      p[0] = static_cast<uint8_t>(v >> 4);
      p[1] = static_cast<uint8_t>((p[1] & 0x0F) | ((v & 15) << 4));
    } else {
      p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (v >> 8));
      p[2] = static_cast<uint8_t>(v);
    }
  }
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
  RAVKCAWB_SCAN_IMAGE desc;
};

// A Bayer image of red at phase 0 whose sample at (x, y) comes from f.
OwnedScanImage Bayer16(int32_t width, int32_t height, const std::function<uint16_t(int, int)>& f,
                       int32_t saturation = 4096) {
  OwnedScanImage img(kRavKCAWBFormat16, 0, width, height, width * 2, 4095, saturation);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) img.SetWord(x, y, f(x, y));
  return img;
}

struct Grid {
  explicit Grid(int32_t n) { status = info.Alloc(n, n, 1, "scan"); }
  RavKAWBScanInfo info;
  int16_t status;
  const RavKAWBScanInfoElement& At(int32_t x, int32_t y) const { return info.elements[y * info.across + x]; }
};

// A photograph-like texture: brightness varies inside every block.
uint16_t Texture(int x, int y) { return static_cast<uint16_t>(600 + ((x * 37 + y * 91) % 211) * 12); }

TEST(RavKCAWB_Scan, GridFollowsTheLongerSide) {
  // A flat field: every sample falls into one bin, which set 1 takes whole
  // however large it is, so count1 is the block's sample count.
  OwnedScanImage img = Bayer16(3000, 2000, [](int, int) -> uint16_t { return 1000; });
  Grid g(64);
  ASSERT_EQ(g.status, 0);
  ASSERT_EQ(RavKCAWB_Scan(&g.info, &img.desc, 64, 1, 1, 20, 1, nullptr, nullptr), 0);
  EXPECT_EQ(g.info.across, 64);
  EXPECT_EQ(g.info.down, 42);
  EXPECT_EQ(g.info.white, 4095);
  // Blocks of 46 x 46 pixels (2000 / 42 = 47, lowered to 46): 23 x 23 samples.
  EXPECT_EQ(g.At(0, 0).count1, 529u);
  EXPECT_EQ(g.At(63, 41).count1, 529u);
  EXPECT_EQ(g.At(63, 41).sumG1, 529u * 1000);
  EXPECT_EQ(g.At(63, 41).count2, 0u);
  // From APercent 100 on the grid is square (46 x 30 pixel blocks); 100
  // repeats set 1's sums in set 2 with twice the count, above 100 leaves set
  // 2 empty.
  Grid all(64), flat(64);
  ASSERT_EQ(RavKCAWB_Scan(&all.info, &img.desc, 64, 1, 1, 100, 1, nullptr, nullptr), 0);
  ASSERT_EQ(RavKCAWB_Scan(&flat.info, &img.desc, 64, 1, 1, 101, 7, nullptr, nullptr), 0);
  EXPECT_EQ(all.info.down, 64);
  EXPECT_EQ(all.At(0, 0).count1, 23u * 15u);
  EXPECT_EQ(all.At(0, 0).count2, 2 * all.At(0, 0).count1);
  EXPECT_EQ(all.At(0, 0).sumR2, all.At(0, 0).sumR1);
  EXPECT_EQ(flat.At(5, 5).count1, all.At(5, 5).count1);
  EXPECT_EQ(flat.At(5, 5).count2, 0u);
}

TEST(RavKCAWB_Scan, SetsSplitTheBrightestSamples) {
  OwnedScanImage img = Bayer16(256, 256, Texture);
  Grid g(8);
  ASSERT_EQ(RavKCAWB_Scan(&g.info, &img.desc, 8, 1, 1, 20, 1, nullptr, nullptr), 0);
  for (int32_t i = 0; i < 64; ++i) {
    const RavKAWBScanInfoElement& e = g.info.elements[i];
    ASSERT_EQ(e.weight, 255);
    EXPECT_LE(e.count1, 256u * 20 / 100) << i;  // 16 x 16 samples per block
    EXPECT_GT(e.count2, 0u) << i;
    EXPECT_LE(e.count2, 256u * 20 / 100) << i;
    EXPECT_GT(static_cast<double>(e.sumB1) / e.count1, static_cast<double>(e.sumB2) / e.count2) << i;
  }
}

TEST(RavKCAWB_Scan, RefusedInput) {
  OwnedScanImage img = Bayer16(64, 64, Texture);
  Grid g(8);
  struct Case {
    const char* what;
    std::function<void(RAVKCAWB_SCAN_IMAGE&)> change;
    int32_t division;
    int32_t channel;
    int32_t status;
  };
  const Case cases[] = {
      {"saturation 4097", [](RAVKCAWB_SCAN_IMAGE& d) { d.limit = 4097; }, 8, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"saturation 0", [](RAVKCAWB_SCAN_IMAGE& d) { d.limit = 0; }, 8, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"white level 0", [](RAVKCAWB_SCAN_IMAGE& d) { d.level = 0; }, 8, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"no phase", [](RAVKCAWB_SCAN_IMAGE& d) { d.cfaPosition = -1; }, 8, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"unknown format", [](RAVKCAWB_SCAN_IMAGE& d) { d.format = 0x900; }, 8, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"8-bit without map", [](RAVKCAWB_SCAN_IMAGE& d) { d.format = kRavKCAWBFormat8; }, 8, 1,
       RAVZ_ST_AWB_BAD_ARGUMENT},
      {"stride below the row", [](RAVKCAWB_SCAN_IMAGE& d) { d.stride = 127; }, 8, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"grid larger than the record", [](RAVKCAWB_SCAN_IMAGE&) {}, 9, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"division 0", [](RAVKCAWB_SCAN_IMAGE&) {}, 0, 1, RAVZ_ST_AWB_BAD_ARGUMENT},
      {"channel 0", [](RAVKCAWB_SCAN_IMAGE&) {}, 8, 0, RAVZ_ST_AWB_NOT_PROVIDED},
      {"channel 8", [](RAVKCAWB_SCAN_IMAGE&) {}, 8, 8, RAVZ_ST_AWB_NOT_PROVIDED},
      {"saturation 4096", [](RAVKCAWB_SCAN_IMAGE& d) { d.limit = 4096; }, 8, 1, 0},
  };
  for (const Case& c : cases) {
    RAVKCAWB_SCAN_IMAGE d = img.desc;
    c.change(d);
    g.info.across = g.info.down = 0;
    EXPECT_EQ(RavKCAWB_Scan(&g.info, &d, c.division, 1, 1, 20, c.channel, nullptr, nullptr), c.status) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(g.info.across, 0) << c.what;  // record untouched
    }
  }
}

TEST(RavKCAWB_Scan, ClippedBlocksAndBins) {
  // The left half is clipped (at or above the saturation; the samples of
  // its last block reach two columns into the right half), the right half
  // holds a few bright samples over a darker field.  A sample every fourth
  // column reads one 4 x 2 patch.
  auto f = [](int x, int y) -> uint16_t {
    if (x < 34) return 3000;
    return ((x / 4 + y / 2) % 5 == 0) ? 2800 : 900;
  };
  OwnedScanImage img = Bayer16(64, 32, f, 3000);
  Grid g(4);
  ASSERT_EQ(RavKCAWB_Scan(&g.info, &img.desc, 4, 2, 1, 10, 7, nullptr, nullptr), 0);
  ASSERT_EQ(g.info.across, 4);
  ASSERT_EQ(g.info.down, 2);
  EXPECT_EQ(g.At(0, 0).weight, 0);
  EXPECT_EQ(g.At(0, 0).count1, 0u);
  EXPECT_EQ(g.At(1, 1).count2, 0u);
  // Set 1 is the bright bin even though it holds more than 10 percent.
  const RavKAWBScanInfoElement& e = g.At(3, 0);
  EXPECT_EQ(e.weight, 255);
  EXPECT_EQ(e.sumG1, 2800u * e.count1);
  EXPECT_GT(e.count1, 32u * 10 / 100);  // 4 x 8 samples per block
  EXPECT_EQ(e.sumG2, 900u * e.count2);

  // Everything clipped: no block.
  OwnedScanImage dark = Bayer16(64, 32, [](int, int) -> uint16_t { return 4000; }, 3000);
  EXPECT_EQ(RavKCAWB_Scan(&g.info, &dark.desc, 4, 2, 1, 10, 7, nullptr, nullptr), RAVZ_ST_AWB_NO_BLOCK);
  EXPECT_EQ(g.At(3, 0).weight, 0);
}

TEST(RavKCAWB_Scan, LayoutsGiveTheSameStatistics) {
  // One scene in 16-bit, 12-bit packed, mapped 8-bit Bayer and 48-bit RGB
  // form.  The Bayer kernels average two samples per colour; the RGB kernel
  // averages a pixel with the one below, so the RGB scene repeats each pair
  // of rows.
  const int32_t w = 32, h = 16;
  auto colour = [](int x, int y, int c) -> uint16_t { return static_cast<uint16_t>(16 * (40 + c * 30 + (x + y) % 7)); };
  // Bayer value at (x, y) for red at phase p.
  auto bayer = [&](int x, int y, int phase) {
    const int site = (((y & 1) << 1) | (x & 1)) ^ phase;
    return colour(x & ~1, y & ~1, site == 0 ? 0 : (site == 3 ? 2 : 1));
  };
  for (int phase : {0, 1, 2, 3}) {
    OwnedScanImage s16(kRavKCAWBFormat16, phase, w, h, w * 2, 4095, 4096);
    OwnedScanImage s12(kRavKCAWBFormat12, phase, w, h, w * 3 / 2, 4095, 4096);
    OwnedScanImage s8(kRavKCAWBFormat8, phase, w, h, w, 4095, 4096);
    std::vector<uint16_t> map(256);
    for (int i = 0; i < 256; ++i) map[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 16);
    s8.desc.levelTable = map.data();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint16_t v = bayer(x, y, phase);
        s16.SetWord(x, y, v);
        s12.Set12(x, y, v);
        s8.bytes[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = static_cast<uint8_t>(v / 16);
      }
    }
    Grid a(4), b(4), c(4);
    ASSERT_EQ(RavKCAWB_Scan(&a.info, &s16.desc, 4, 1, 1, 100, 7, nullptr, nullptr), 0) << phase;
    ASSERT_EQ(RavKCAWB_Scan(&b.info, &s12.desc, 4, 1, 1, 100, 7, nullptr, nullptr), 0) << phase;
    ASSERT_EQ(RavKCAWB_Scan(&c.info, &s8.desc, 4, 1, 1, 100, 7, nullptr, nullptr), 0) << phase;
    // 16-bit and 8-bit drop a column and row for the phase; 12-bit keeps the
    // width, so only phase 0 lines up block by block with the other two.
    EXPECT_EQ(std::memcmp(&a.At(1, 1), &c.At(1, 1), offsetof(RavKAWBScanInfoElement, weight)), 0) << phase;
    if (phase == 0) {
      EXPECT_EQ(std::memcmp(&a.At(1, 1), &b.At(1, 1), offsetof(RavKAWBScanInfoElement, weight)), 0);
    }
    // Every sample reads red, green and blue of one colour cell.
    const RavKAWBScanInfoElement& e = b.At(0, 0);
    ASSERT_GT(e.count1, 0u) << phase;
    EXPECT_LT(e.sumR1 / e.count1, e.sumG1 / e.count1) << phase;
    EXPECT_LT(e.sumG1 / e.count1, e.sumB1 / e.count1) << phase;
  }
  // RGB: blocks of 4 x 2 pixels of one colour; a sample every second row
  // averages a row pair of its block.
  auto flat = [](int x, int y, int c) -> uint16_t { return static_cast<uint16_t>(16 * (40 + c * 30 + (x / 4 + y / 4) % 3)); };
  OwnedScanImage rgb(kRavKCAWBFormatRGB, -1, w / 2, h / 2, w / 2 * 6, 4095, 4096);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x)
      for (int c = 0; c < 3; ++c) rgb.SetWord(3 * x + c, y, flat(x, y, c));
  Grid r(4);
  ASSERT_EQ(RavKCAWB_Scan(&r.info, &rgb.desc, 4, 1, 2, 100, 7, nullptr, nullptr), 0);
  const RavKAWBScanInfoElement& e = r.At(1, 1);
  EXPECT_EQ(e.count1, 4u);
  EXPECT_EQ(e.sumR1, 4u * flat(4, 2, 0));
  EXPECT_EQ(e.sumB1, 4u * flat(4, 2, 2));
}

TEST(RavKCAWB_Scan, SamplesStayInsideTheRows) {
  // Grids that fill the width exactly: the last block's samples would read
  // columns past the row (past the buffer on the last row).  They are
  // skipped and not counted, so the last column of blocks has fewer samples.
  struct Case {
    int32_t format;
    int32_t phase;
    int32_t stride;
  };
  const Case cases[] = {{kRavKCAWBFormat12, 1, 96}, {kRavKCAWBFormat12, 3, 96}, {kRavKCAWBFormat16, 0, 128}};
  for (const Case& c : cases) {
    OwnedScanImage img(c.format, c.phase, 64, 16, c.stride, 4095, 4096);
    // Samples below the saturation in either layout.
    for (size_t i = 0; i < img.size; ++i) img.bytes[i] = static_cast<uint8_t>((i & 1) ? 0x03 : 0x40 + i % 7);
    Grid g(8);
    ASSERT_EQ(RavKCAWB_Scan(&g.info, &img.desc, 8, 1, 1, 100, 7, nullptr, nullptr), 0) << c.format << c.phase;
    ASSERT_EQ(g.info.across, 8);
    EXPECT_LT(g.At(7, 0).count1, g.At(6, 0).count1) << c.format << c.phase;
    EXPECT_GT(g.At(7, 0).count1, 0u) << c.format << c.phase;
  }
}

TEST(RavKCAWB_MarkAreas, ObjectBlocks) {
  OwnedScanImage img = Bayer16(64, 64, Texture);
  Grid g(8);
  ASSERT_EQ(RavKCAWB_Scan(&g.info, &img.desc, 8, 1, 1, 20, 1, nullptr, nullptr), 0);
  RAVKCAWB_MARK_REQUEST none;
  none.image = RavZRect(0, 0, 64, 64);
  ASSERT_EQ(RavKCAWB_MarkAreas(&g.info, &none), 0);
  EXPECT_EQ(g.At(0, 0).weight, 255);

  const _RAVZRECT face = {16, 8, 32, 17};  // columns 2..3, rows 1..2
  RAVKCAWB_MARK_REQUEST one;
  one.image = RavZRect(0, 0, 64, 64);
  one.count = 1;
  one.rects = &face;
  ASSERT_EQ(RavKCAWB_MarkAreas(&g.info, &one), 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x <= 3 && y >= 1 && y <= 2;
      EXPECT_EQ(g.At(x, y).weight, inside ? 255 : 31) << x << "," << y;
      EXPECT_EQ(g.At(x, y).object, inside ? 1 : 0) << x << "," << y;
    }
  }
  one.image = RavZRect(0, 0, 0, 64);
  EXPECT_EQ(RavKCAWB_MarkAreas(&g.info, &one), -1);
  one.image = RavZRect(0, 0, 64, -5);
  EXPECT_EQ(RavKCAWB_MarkAreas(&g.info, &one), -1);
  one.image = RavZRect(0, 0, 64, 64);
  one.count = -1;
  EXPECT_EQ(RavKCAWB_MarkAreas(&g.info, &one), -1);
  // A rectangle far outside is limited to the grid.
  const _RAVZRECT far = {-1000000, -1000000, 2000000000, 2000000000};
  one.count = 1;
  one.rects = &far;
  EXPECT_EQ(RavKCAWB_MarkAreas(&g.info, &one), 0);
  EXPECT_EQ(g.At(7, 7).object, 1);
}

TEST(RavKCAWB_Debug, RecordLayoutAndScanFields) {
  RAVKCAWB_DEBUG_INFO debug;
  RavKCAWB_InitDebug(&debug);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&debug.record);
  EXPECT_EQ(std::memcmp(bytes, "AWB Debug information.\x1A", 24), 0);
  EXPECT_EQ(bytes[23], 0);
  EXPECT_EQ(bytes[70], 6);
  int32_t i32 = 0;
  std::memcpy(&i32, bytes + 80, 4);
  EXPECT_EQ(i32, 100);
  std::memcpy(&i32, bytes + 352, 4);
  EXPECT_EQ(i32, -1);

  OwnedScanImage img = Bayer16(64, 64, Texture);
  img.desc.limit = 5000;  // refused: the record is still filled
  Grid g(8);
  _RAVKCAWB_AS_SHOT_INFO shot;
  shot.tv = 8;
  EXPECT_EQ(RavKCAWB_Scan(&g.info, &img.desc, 8, 2, 3, 20, 1, &shot, &debug), RAVZ_ST_AWB_BAD_ARGUMENT);
  std::memcpy(&i32, bytes + 80, 4);
  EXPECT_EQ(i32, RAVZ_ST_AWB_BAD_ARGUMENT);
  std::memcpy(&i32, bytes + 92, 4);
  EXPECT_EQ(i32, 3);
  std::memcpy(&i32, bytes + 72, 4);
  EXPECT_EQ(i32, 0);
  double d = 0;
  std::memcpy(&d, bytes + 112, 8);
  EXPECT_EQ(d, 8.0);
  std::memcpy(&i32, bytes + 144, 4);
  EXPECT_GE(i32, 0);

  ASSERT_EQ(debug.SetScanInfo(&g.info), 0);
  ASSERT_TRUE(debug.scanInfo);
  EXPECT_EQ(debug.scanInfo->across, g.info.across);
  EXPECT_NE(debug.scanInfo->elements, g.info.elements);
  ASSERT_EQ(debug.SetScanInfo(nullptr), 0);
  EXPECT_FALSE(debug.scanInfo);
}

TEST(RavKAWBScanInfo, FromBlocksAndBands) {
  RavZTiffExifTELMORANAWBLog log;
  RavKAWBScanInfo info;
  EXPECT_EQ(info.SetFromBlocks(&log, 4095, "log"), -1);  // no grid
  ASSERT_EQ(log.AllocateHardScanGrid(2, 3, false), 0);
  log.m_pointValues[0] = 3;
  log.m_pointValues[1] = 2;
  for (int32_t i = 0; i < 6; ++i) {
    RavZTiffExifTELMORANAWBLog::_AWB_HARDSCAN_ELEMENT& e = log.m_points[i];
    e.values[0] = 100 + i;
    e.values[1] = 200;
    e.values[2] = 210;
    e.values[3] = 50;
    e.values[4] = 7;
  }
  ASSERT_EQ(info.SetFromBlocks(&log, 4095, "log"), 0);
  ASSERT_EQ(info.across, 3);
  ASSERT_EQ(info.down, 2);
  const RavKAWBScanInfoElement& e = info.elements[4];
  EXPECT_EQ(e.sumR1, 208u);
  EXPECT_EQ(e.sumG1, 410u);
  EXPECT_EQ(e.sumB1, 100u);
  EXPECT_EQ(e.count1, 14u);
  EXPECT_EQ(e.count2, 0u);
  EXPECT_EQ(e.weight, 255);
  log.m_pointValues[0] = 4;  // more blocks than the grid holds
  EXPECT_EQ(info.SetFromBlocks(&log, 4095, "log"), -1);

  const double b1[3] = {100.5, 200.25, -3}, b2[3] = {10, 20, 30};
  EXPECT_EQ(info.SetElementFromBands(1, 1, b1, b2, 255, 0), 0);
  EXPECT_EQ(info.elements[4].sumR1, 25728u);
  EXPECT_EQ(info.elements[4].sumB1, 0u);
  EXPECT_EQ(info.elements[4].count2, 256u);
  EXPECT_EQ(info.SetElementFromBands(3, 0, b1, b2, 255, 0), -1);
}

}  // namespace
