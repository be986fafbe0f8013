#include "RavBG3/RavBGIOR_PSD.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/RavTestImageFiles.h"
#include "support/RavTestImageMagick.h"
#include "support/RavTestPsdBuilder.h"
#include "support/RavTestReaderDrive.h"
#include "support/RavTestTempDir.h"

namespace {

// Blue, green, red, alpha of every delivered pixel (palette looked up),
// top row first whatever the row order.
std::vector<uint8_t> Bgra(const RavTestReadResult& r, int32_t rowOrder = 1) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < r.height; ++y) {
    const int32_t row = rowOrder == 1 ? y : r.height - 1 - y;
    for (int32_t x = 0; x < r.width; ++x) {
      std::vector<uint8_t> p = r.Pixel(x, row);
      if (p.size() == 3) p.push_back(255);
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  return out;
}

std::vector<uint8_t> RgbaToBgra(std::vector<uint8_t> rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

std::vector<uint8_t> RgbToBgra(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.insert(out.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 255});
  return out;
}

class RavBGIOR_PSD_Files : public RavTestTempDirFixture {};

}  // namespace

TEST_F(RavBGIOR_PSD_Files, ImageMagickCompositesEqualItsDecode) {
  const char* const types[] = {"-type Grayscale", "-type Palette", "-type TrueColor"};
  for (const char* type : types) {
    for (const char* compression : {"-compress None", "-compress RLE"}) {
      const std::string options = std::string(type) + " " + compression;
      const std::string source = tempFile("source.ppm");
      const std::string path = tempFile("im.psd");
      ASSERT_TRUE(RavTestImageMagickMake(7, 5, "", "ppm:" + source));
      ASSERT_TRUE(RavTestImageMagickRun("'" + source + "' " + options + " psd:'" + path + "'")) << options;
      // ImageMagick does not read back its indexed documents of fewer than
      // 256 colours; their colours are the source's (35 colours).
      const bool indexed = std::string(type) == "-type Palette";
      std::vector<uint8_t> expected;
      ASSERT_TRUE(RavTestImageMagickDecode(indexed ? source : path + "[0]", "", "rgb", nullptr, nullptr, expected));
      const std::vector<uint8_t> bytes = RavTestReadFile(path);
      for (int order = 1; order <= 2; ++order) {
        RavBGIOR_PSD reader(0);
        const RavTestReadResult r = RavTestReadImage(reader, bytes, 0, order, order == 2);
        ASSERT_TRUE(r.ok()) << options << " error " << r.errorNo;
        EXPECT_EQ(Bgra(r, order), RgbToBgra(expected)) << options << " order " << order;
      }
    }
  }
}

TEST_F(RavBGIOR_PSD_Files, ImageMagickCmykCompositeIsConvertedPerChannel) {
  for (const char* compression : {"-compress None", "-compress RLE"}) {
    const std::string path = tempFile("cmyk.psd");
    ASSERT_TRUE(RavTestImageMagickMake(6, 4, std::string("-colorspace CMYK ") + compression, "psd:" + path));
    std::vector<uint8_t> cmyk;
    ASSERT_TRUE(RavTestImageMagickDecode(path + "[0]", "", "cmyk", nullptr, nullptr, cmyk));
    std::vector<uint8_t> expected;
    for (size_t i = 0; i + 3 < cmyk.size(); i += 4) {
      auto channel = [&](int c) { return static_cast<uint8_t>(std::max(255 - cmyk[i + c] - cmyk[i + 3], 0)); };
      expected.insert(expected.end(), {channel(2), channel(1), channel(0), 255});
    }
    RavBGIOR_PSD reader(0);
    const RavTestReadResult r = RavTestReadImage(reader, RavTestReadFile(path));
    ASSERT_TRUE(r.ok()) << compression << " error " << r.errorNo;
    EXPECT_EQ(Bgra(r), expected) << compression;
  }
}

TEST_F(RavBGIOR_PSD_Files, ImageMagickLayersEqualTheirFramesWithAlpha) {
  const std::string source = tempFile("base.png");
  ASSERT_TRUE(RavTestImageMagickMake(9, 6, "", "png:" + source, true));
  const std::string path = tempFile("layers.psd");
  for (const char* compression : {"None", "RLE"}) {
    ASSERT_TRUE(RavTestImageMagickRun("'" + source + "' \\( +clone -crop 4x3+2+1 \\) \\( +clone -crop 3x2+5+3 -flop \\) "
                                      "-compress " + compression + " psd:'" + path + "'"));
    const std::vector<uint8_t> bytes = RavTestReadFile(path);
    RavBGIOR_PSD counter(0);
    ASSERT_EQ(counter.OpenFile(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    ASSERT_EQ(counter.GetImageCount(), 3);
    for (int32_t layer = 1; layer < 3; ++layer) {
      std::vector<uint8_t> expected;
      int32_t w = 0;
      int32_t h = 0;
      ASSERT_TRUE(RavTestImageMagickDecode(path + "[" + std::to_string(layer) + "]", "", "rgba", &w, &h, expected));
      RavBGIOR_PSD reader(0);
      const RavTestReadResult r = RavTestReadImage(reader, bytes, layer);
      ASSERT_TRUE(r.ok()) << "layer " << layer << " error " << r.errorNo;
      EXPECT_EQ(r.width, w);
      EXPECT_EQ(Bgra(r), RgbaToBgra(expected)) << compression << " layer " << layer;
      int32_t x = -1;
      int32_t y = -1;
      ASSERT_EQ(reader.GetImagePosition(&x, &y), 0);
      std::string offset;
      ASSERT_EQ(RavTestRun("convert-im6.q16 '" + path + "[" + std::to_string(layer) + "]' -format '%X%Y' info:",
                           &offset), 0);
      EXPECT_EQ(offset, (x < 0 ? "" : "+") + std::to_string(x) + (y < 0 ? "" : "+") + std::to_string(y));
    }
  }
}

namespace {

// A colour as the format stores a merged image's colour: composited over
// white at alpha a.
uint8_t PsdMattedOnWhite(uint8_t colour, uint8_t a) {
  return static_cast<uint8_t>((255 * (255 - a) + a * colour + 127) / 255);
}

// The merged image's colour taken off the white again, as the format's own
// numbers give it: (stored - 255 (1 - a)) / a, rounded and clamped, where
// 0 < a < 255; the stored colour elsewhere.
uint8_t PsdUnmatted(uint8_t stored, uint8_t a) {
  if (a == 0 || a == 255) return stored;
  const int v = ((stored - 255 + a) * 255 + a / 2) / a;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// ImageMagick's read of a merged RGB image against ours (blue, green, red,
// alpha; stored as written, RGBA): the alphas equal, and the colours of
// partly transparent pixels within 1 (it rounds in 16 bits), except where
// the stored value lies below the white's share, 255 (1 - a), which no
// matted colour does and where its read wraps round.
void ExpectPsdUnmattingLikeImageMagick(const std::string& path, const std::vector<uint8_t>& stored,
                                       const std::vector<uint8_t>& ours) {
  std::vector<uint8_t> peer;
  ASSERT_TRUE(RavTestImageMagickDecode(path + "[0]", "", "rgba", nullptr, nullptr, peer));
  ASSERT_EQ(peer.size(), ours.size());
  ASSERT_EQ(stored.size(), ours.size());
  for (size_t i = 0; i + 3 < peer.size(); i += 4) {
    const uint8_t a = stored[i + 3];
    EXPECT_EQ(ours[i + 3], peer[i + 3]) << "pixel " << i / 4;
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      if (stored[i + c] < 255 - a) continue;
      EXPECT_LE(std::abs(int{ours[i + 2 - c]} - int{peer[i + c]}), 1) << "pixel " << i / 4 << " channel " << c;
    }
  }
}

// The colour channels of mode 1 (grey), 3 (RGB) or 4 (CMYK).
uint16_t PsdColourChannels(uint16_t mode) { return mode == 3 ? 3 : mode == 1 ? 1 : 4; }

// A document of the mode whose composite, columns x 1, has one channel more
// than its colours; with a background layer of 1 x 1 when layered.
RavTestPsdLayout PsdOneExtraChannel(uint16_t mode, uint32_t columns, bool layered) {
  RavTestPsdLayout layout;
  layout.mode = mode;
  layout.channels = static_cast<uint16_t>(PsdColourChannels(mode) + 1);
  layout.columns = columns;
  layout.rows = 1;
  if (layered) layout.layers = {RavTestPsdLayer{0, 0, 1, 1, {{0, {1}}, {1, {2}}, {2, {3}}}}};
  return layout;
}

}  // namespace

TEST_F(RavBGIOR_PSD_Files, MergedTransparencyIsTakenOffTheWhite) {
  // Documents whose layer count is negative, so that the composite's first
  // extra channel is its transparency, and whose composite colour is
  // matted on white as the format stores it: RGB, greyscale and CMYK (whose
  // white is no ink, 255 as stored).  The colour comes back off the white:
  // (255, 0, 0) at alpha 204, stored (255, 51, 51), reads (255, 0, 0).
  // Alphas 204, 128, 1, 255 and 0, one a pixel.
  const uint8_t alphas[5] = {204, 128, 1, 255, 0};
  const uint8_t colours[3][5] = {{255, 10, 0, 37, 90}, {0, 100, 200, 38, 91}, {0, 200, 255, 39, 92}};
  // CMYK's black: no ink but in the opaque pixel, where 5 of 255 takes 5
  // off every colour.
  const uint8_t black[5] = {255, 255, 255, 250, 255};
  // Blue, green, red and alpha as read, written out: the colour as it was
  // before matting where the 8-bit stored value keeps it (200 matted at
  // alpha 128 is stored as 227, which gives 199.2 back; at alpha 1 a colour
  // is stored as 254 or 255, so only 0 and 255 come back), white where
  // nothing shows (alpha 0).
  const std::vector<uint8_t> kRead[3] = {
      // RGB: red, green, blue from the three colour rows.
      {0, 0, 255, 204, 199, 100, 10, 128, 255, 255, 0, 1, 39, 38, 37, 255, 255, 255, 255, 0},
      // Grey: the first colour row.
      {255, 255, 255, 204, 10, 10, 10, 128, 0, 0, 0, 1, 37, 37, 37, 255, 255, 255, 255, 0},
      // CMYK: the three rows as the inks' complements, less the black's ink.
      {0, 0, 255, 204, 199, 100, 10, 128, 255, 255, 0, 1, 34, 33, 32, 255, 255, 255, 255, 0},
  };
  int modeIndex = 0;
  for (const uint16_t mode : {3, 1, 4}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const uint16_t colourChannels = PsdColourChannels(mode);
    RavTestPsdLayout layout = PsdOneExtraChannel(mode, 5, true);
    layout.mergedTransparency = true;
    for (uint16_t c = 0; c < colourChannels; ++c) {
      for (int x = 0; x < 5; ++x)
        layout.composite.push_back(PsdMattedOnWhite(c == 3 ? black[x] : colours[c][x], alphas[x]));
    }
    layout.composite.insert(layout.composite.end(), alphas, alphas + 5);
    const std::vector<uint8_t> bytes = RavTestBuildPsd(layout);
    RavBGIOR_PSD reader(0);
    const RavTestReadResult r = RavTestReadImage(reader, bytes);
    ASSERT_TRUE(r.ok()) << r.errorNo;
    EXPECT_EQ(Bgra(r), kRead[modeIndex++]);
    if (mode == 3) {
      // ImageMagick takes an RGB merged colour off the white too.
      const std::string path = tempFile("merged.psd");
      ASSERT_TRUE(RavTestWriteFile(path, bytes));
      std::vector<uint8_t> stored;
      for (int x = 0; x < 5; ++x)
        stored.insert(stored.end(), {layout.composite[x], layout.composite[5 + x], layout.composite[10 + x], alphas[x]});
      ExpectPsdUnmattingLikeImageMagick(path, stored, Bgra(r));
    }
  }
}

TEST(RavBGIOR_PSD, ExtraChannelWithoutMergedTransparencyIsNoAlpha) {
  // A flat document (no layer section) and one whose layer count is
  // positive: the composite's extra channel is a spot or selection
  // channel, so the composite is opaque and its colour as stored.
  for (const uint16_t mode : {3, 1, 4}) {
    for (const bool layered : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (layered ? ", layered" : ", flat"));
      RavTestPsdLayout layout = PsdOneExtraChannel(mode, 2, layered);
      for (uint16_t c = 0; c < PsdColourChannels(mode); ++c) layout.composite.insert(layout.composite.end(), {51, 200});
      layout.composite.insert(layout.composite.end(), {54, 0});  // the extra channel
      RavBGIOR_PSD reader(0);
      const RavTestReadResult r = RavTestReadImage(reader, RavTestBuildPsd(layout));
      ASSERT_TRUE(r.ok()) << r.errorNo;
      // CMYK: every ink byte the same, so each colour is max(v + v - 255, 0).
      auto colour = [&](int v) { return static_cast<uint8_t>(mode == 4 ? std::max(v + v - 255, 0) : v); };
      const uint8_t first = colour(51), second = colour(200);
      EXPECT_EQ(Bgra(r), (std::vector<uint8_t>{first, first, first, 255, second, second, second, 255}));
    }
  }
}

TEST_F(RavBGIOR_PSD_Files, ImageMagicksMergedTransparencyIsTakenOffTheWhite) {
  // Documents ImageMagick writes from pictures with alpha (RGB and grey,
  // raw and run-length; a negative layer count): the composite's alpha is
  // the stored transparency channel, and its colour the stored one taken
  // off the white, which ImageMagick's own read does for RGB.  (ImageMagick
  // writes the colour unmatted, so some stored values lie below what any
  // matted colour gives; those clamp at 0.)
  const std::string source = tempFile("alpha.png");
  ASSERT_TRUE(RavTestImageMagickMake(9, 6, "", "png:" + source, true));
  for (const char* options : {"-compress None", "-compress RLE", "-colorspace Gray -compress RLE"}) {
    const std::string path = tempFile("alpha.psd");
    ASSERT_TRUE(RavTestImageMagickRun("'" + source + "' -depth 8 " + options + " psd:'" + path + "'")) << options;
    // The switch must come before the input to act on the read.
    std::string raw;
    ASSERT_EQ(RavTestRun(std::string(RavTestImageMagickProgram()) + " -define psd:alpha-unblend=off '" + path +
                             "[0]' -depth 8 rgba:- 2>/dev/null",
                         &raw),
              0);
    const std::vector<uint8_t> stored(raw.begin(), raw.end());
    ASSERT_EQ(stored.size(), 9u * 6u * 4u) << options;
    std::vector<uint8_t> expected;
    int32_t partial = 0;
    for (size_t i = 0; i + 3 < stored.size(); i += 4) {
      const uint8_t a = stored[i + 3];
      partial += a != 0 && a != 255;
      expected.insert(expected.end(),
                      {PsdUnmatted(stored[i + 2], a), PsdUnmatted(stored[i + 1], a), PsdUnmatted(stored[i], a), a});
    }
    ASSERT_GT(partial, 0) << options;
    RavBGIOR_PSD reader(0);
    const RavTestReadResult r = RavTestReadImage(reader, RavTestReadFile(path));
    ASSERT_TRUE(r.ok()) << options << " error " << r.errorNo;
    EXPECT_EQ(Bgra(r), expected) << options;
    if (std::string(options).find("Gray") == std::string::npos) ExpectPsdUnmattingLikeImageMagick(path, stored, Bgra(r));
  }
}

TEST_F(RavBGIOR_PSD_Files, ResourcesOfOtherSignaturesAreSkipped) {
  // A resource signed "MeSa" (with an odd length) after the resolution: the
  // document opens, the resolution is not overwritten by the other
  // signature's resource of the same id, and the composite equals
  // ImageMagick's.
  RavTestPsdLayout layout;
  layout.columns = 3;
  layout.rows = 2;
  layout.composite = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
  const std::vector<uint8_t> resolution = {0, 150, 0, 0, 0, 1, 0, 1, 0, 150, 0, 0, 0, 1, 0, 1};
  layout.resources = {{1005, resolution}, {1005, {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1, 9}}};
  std::vector<uint8_t> bytes = RavTestBuildPsd(layout);
  const char* signature = "8BIM";
  auto at = std::search(bytes.begin(), bytes.end(), signature, signature + 4);
  ASSERT_NE(at, bytes.end());
  at = std::search(at + 4, bytes.end(), signature, signature + 4);
  ASSERT_NE(at, bytes.end());
  std::copy_n("MeSa", 4, at);
  RavBGIOR_PSD reader(0);
  const RavTestReadResult r = RavTestReadImage(reader, bytes);
  ASSERT_TRUE(r.ok()) << "error " << r.errorNo;
  // 150 dpi in pixels per metre.
  uint32_t perMetre = 0;
  std::memcpy(&perMetre, r.info.data() + 24, 4);
  EXPECT_EQ(perMetre, 150u * 10000 / 254);
  const std::string path = tempFile("mesa.psd");
  ASSERT_TRUE(RavTestWriteFile(path, bytes));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(RavTestImageMagickDecode(path + "[0]", "", "rgb", nullptr, nullptr, expected));
  EXPECT_EQ(Bgra(r), RgbToBgra(expected));
}

TEST_F(RavBGIOR_PSD_Files, RefusedDepthsAndModes) {
  struct Case {
    const char* options;
    int32_t errorNo;
  };
  const Case cases[] = {{"-depth 16", 3016}};
  for (const Case& c : cases) {
    const std::string path = tempFile("refused.psd");
    ASSERT_TRUE(RavTestImageMagickMake(4, 3, c.options, "psd:" + path));
    RavBGIOR_PSD reader(0);
    const RavTestReadResult r = RavTestReadImage(reader, RavTestReadFile(path));
    EXPECT_EQ(r.openStatus, -1) << c.options;
    EXPECT_EQ(r.errorNo, c.errorNo) << c.options;
  }
}

TEST(RavBGIOR_PSD, HeaderFactsAndRefusals) {
  RavTestPsdLayout layout;  // 2 x 2 RGB: 52 bytes, shorter than the 260 searched
  layout.composite = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const std::vector<uint8_t> small = RavTestBuildPsd(layout);
  ASSERT_EQ(small.size(), 52u);
  RavBGIOR_PSD reader(0);
  RavTestReadResult r = RavTestReadImage(reader, small);
  ASSERT_TRUE(r.ok()) << r.errorNo;
  EXPECT_EQ(r.Pixel(1, 1), (std::vector<uint8_t>{120, 80, 40, 255}));
  // 128 bytes of other data before the signature.
  std::vector<uint8_t> prefixed(128, 7);
  prefixed.insert(prefixed.end(), small.begin(), small.end());
  RavBGIOR_PSD prefixReader(0);
  r = RavTestReadImage(prefixReader, prefixed);
  ASSERT_TRUE(r.ok()) << r.errorNo;
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{90, 50, 10, 255}));

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t errorNo;
  };
  auto patched = [&](size_t at, std::vector<uint8_t> values) {
    std::vector<uint8_t> b = small;
    std::copy(values.begin(), values.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  std::vector<uint8_t> late(256, 0);
  late.insert(late.end(), small.begin(), small.end());
  const Case cases[] = {
      {"CMYK with 3 channels", patched(24, {0, 4}), 3018},
      {"Lab", patched(24, {0, 9}), 3019},
      {"RGB with 2 channels", patched(12, {0, 2}), 3017},
      {"version 2", patched(4, {0, 2}), 1004},
      {"30001 rows", patched(14, {0, 0, 0x75, 0x31}), 1004},
      {"signature after 256 bytes", late, 3015},
      {"composite compression 2", patched(38, {0, 2}), 1004},
      {"cut in the header", std::vector<uint8_t>(small.begin(), small.begin() + 20), 3003},
  };
  for (const Case& c : cases) {
    RavBGIOR_PSD refused(0);
    const RavTestReadResult result = RavTestReadImage(refused, c.bytes);
    EXPECT_EQ(result.openStatus, -1) << c.name;
    EXPECT_EQ(result.errorNo, c.errorNo) << c.name;
  }
}

TEST(RavBGIOR_PSD, LongPaletteKeepsTheFirst256OfEachRun) {
  RavTestPsdLayout layout;
  layout.mode = 2;
  layout.channels = 1;
  layout.columns = 2;
  layout.rows = 1;
  layout.composite = {0, 255};
  // 300 entries: reds 0.., greens 100.., blues 200.. (mod 256).
  for (int run = 0; run < 3; ++run) {
    for (int i = 0; i < 300; ++i) layout.colourModeData.push_back(static_cast<uint8_t>(run * 100 + i));
  }
  RavBGIOR_PSD reader(0);
  const RavTestReadResult r = RavTestReadImage(reader, RavTestBuildPsd(layout));
  ASSERT_TRUE(r.ok()) << r.errorNo;
  EXPECT_EQ(r.bits, 8);
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{200, 100, 0}));
  EXPECT_EQ(r.Pixel(1, 0), (std::vector<uint8_t>{(200 + 255) & 255, (100 + 255) & 255, 255}));
}

TEST(RavBGIOR_PSD, LayersBlendAndEmptyAndCmykAlpha) {
  RavTestPsdLayout layout;
  layout.columns = 3;
  layout.rows = 2;
  layout.composite.assign(18, 9);
  RavTestPsdLayer visible{0, 1, 1, 3, {{-1, {128, 0}}, {0, {200, 200}}, {1, {100, 100}}, {2, {0, 0}}}};
  RavTestPsdLayer empty{0, 0, 0, 0, {{-1, {}}, {0, {}}, {1, {}}, {2, {}}}};
  layout.layers = {visible, empty};
  const std::vector<uint8_t> bytes = RavTestBuildPsd(layout);
  RavBGIOR_PSD reader(0);
  ASSERT_EQ(reader.OpenFile(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  ASSERT_EQ(reader.GetImageCount(), 3);
  const uint8_t background[4] = {10, 20, 30, 0};
  ASSERT_EQ(reader.SetBackgroundColor(background), 0);
  ASSERT_EQ(reader.SelectImage(1), 0);
  int32_t got = 0;
  const uint8_t* row = reader.ReadLines(1, &got, nullptr);
  ASSERT_NE(row, nullptr);
  // Alpha 128: bg + ((128 x (c - bg) + 128) >> 8); alpha 0 gives the colour.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
            (std::vector<uint8_t>{5, 60, 115, 128, 10, 20, 30, 0}));
  ASSERT_EQ(reader.Close(), 0);
  ASSERT_EQ(reader.SelectImage(2), 0);
  EXPECT_EQ(reader.GetWidth(), 3);
  row = reader.ReadLines(2, &got, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[0], 10);
  EXPECT_EQ(row[4 * 3 + 2], 30);
  int32_t x = 9;
  int32_t y = 9;
  reader.GetImagePosition(&x, &y);
  EXPECT_EQ(x + y, 0);
  ASSERT_EQ(reader.Close(), 0);

  // A CMYK layer with transparency among only four channels: the alpha is
  // kept (no row for it existed).
  RavTestPsdLayout cmyk;
  cmyk.mode = 4;
  cmyk.channels = 4;
  cmyk.columns = 1;
  cmyk.rows = 1;
  cmyk.composite = {255, 255, 255, 255};
  cmyk.layers = {{0, 0, 1, 1, {{-1, {77}}, {0, {255}}, {1, {200}}, {3, {255}}}}};
  RavBGIOR_PSD cmykReader(0);
  const RavTestReadResult r = RavTestReadImage(cmykReader, RavTestBuildPsd(cmyk), 1);
  ASSERT_TRUE(r.ok()) << r.errorNo;
  // Channel 2 (yellow) missing stays 255: blue = 255 + 255 - 255.
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{255, 200, 255, 77}));
}

TEST(RavBGIOR_PSD, OneByOneWithAlphaFromOurLayout) {
  // The layered layout of a 32-bit document: layer keeps 0, 0, 0, 128.
  RavTestPsdLayout layout;
  layout.channels = 4;
  layout.columns = layout.rows = 1;
  layout.composite = {127, 127, 127, 255};
  layout.layers = {{0, 0, 1, 1, {{-1, {128}}, {0, {0}}, {1, {0}}, {2, {0}}}}};
  const std::vector<uint8_t> bytes = RavTestBuildPsd(layout);
  RavBGIOR_PSD layer(0);
  RavTestReadResult r = RavTestReadImage(layer, bytes, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{0, 0, 0, 128}));
  RavBGIOR_PSD merged(0);
  r = RavTestReadImage(merged, bytes, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{127, 127, 127, 255}));
}

TEST_F(RavBGIOR_PSD_Files, UserMasksAreNeverTakenForTheTransparency) {
  // A 1 x 1 document of two layers with channels -1, 0, 1, 2 and a user
  // mask -2, the mask run-length coded (the first layer wholly, the second
  // with raw colour channels).  The mask is not delivered: each layer's
  // pixel is its own colour with its transparency channel, as ImageMagick
  // reads it (which multiplies the opaque mask into the transparency).
  // The mask's record: its rectangle (0, 0, 1, 1), default colour 255,
  // flags 0 and two bytes of padding.
  const std::vector<uint8_t> mask = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 255, 0, 0, 0};
  RavTestPsdLayout layout;
  layout.channels = 4;
  layout.columns = layout.rows = 1;
  layout.composite = {10, 20, 30, 255};
  RavTestPsdLayer first{0, 0, 1, 1, {{-1, {128}, true}, {0, {200}, true}, {1, {100}, true}, {2, {50}, true},
                                     {-2, {255}, true}}, mask};
  RavTestPsdLayer second{0, 0, 1, 1, {{-1, {77}}, {0, {1}}, {1, {2}}, {2, {3}}, {-2, {255}, true}}, mask};
  layout.layers = {first, second};
  const std::vector<uint8_t> bytes = RavTestBuildPsd(layout);
  const std::string path = tempFile("masks.psd");
  ASSERT_TRUE(RavTestWriteFile(path, bytes));
  const std::vector<uint8_t> expected[2] = {{50, 100, 200, 128}, {3, 2, 1, 77}};
  for (int32_t layer = 1; layer <= 2; ++layer) {
    std::vector<uint8_t> peer;
    ASSERT_TRUE(RavTestImageMagickDecode(path + "[" + std::to_string(layer) + "]", "", "rgba", nullptr, nullptr, peer));
    EXPECT_EQ(RgbaToBgra(peer), expected[layer - 1]) << "layer " << layer;
    RavBGIOR_PSD reader(0);
    const RavTestReadResult r = RavTestReadImage(reader, bytes, layer);
    ASSERT_TRUE(r.ok()) << "layer " << layer << " error " << r.errorNo;
    EXPECT_EQ(r.Pixel(0, 0), expected[layer - 1]) << "layer " << layer;
  }
}

TEST(RavBGIOR_PSD, ManyChannelsOfATallLayerKeepMemorySmall) {
  // A 30000-row layer with 1000 channels of no data: raw rows are found as
  // they are read, and packed channels whose row-count table is not in their
  // own data are refused (else 1000 tables of 30000 rows would be held).
  RavTestPsdLayout layout;
  layout.composite.assign(12, 9);
  RavTestPsdLayer tall{0, 0, 30000, 30000, {}};
  tall.channels.assign(1000, RavTestPsdChannel{0, {}});
  layout.layers = {tall};
  std::vector<uint8_t> bytes = RavTestBuildPsd(layout);
  // The channels' compression fields end before the global mask length,
  // the composite's compression and the composite.
  const size_t fields = bytes.size() - layout.composite.size() - 2 - 4 - 2 * 1000;
  bytes.insert(bytes.end(), 60000, 0);  // room for one whole table
  for (const uint16_t compression : {0, 1}) {
    for (size_t i = 0; i < 1000; ++i) bytes[fields + 2 * i + 1] = static_cast<uint8_t>(compression);
    RavBGIOR_PSD reader(0);
    ASSERT_EQ(reader.OpenFile(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const int16_t status = reader.SelectImage(1);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "compression " << compression;
    if (compression == 0) {
      ASSERT_EQ(status, 0);
      int32_t got = 0;
      EXPECT_NE(reader.ReadLines(1, &got, nullptr), nullptr);  // the first row lies in the file
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(reader.GetErrorNo(), 3003);
    }
  }
}

TEST_F(RavBGIOR_PSD_Files, ThumbnailEqualsDjpegInFileOrder) {
  const std::string jpegPath = tempFile("thumb.jpg");
  ASSERT_TRUE(RavTestImageMagickMake(16, 8, "-sampling-factor 1x1 -quality 90", "jpg:" + jpegPath));
  const std::vector<uint8_t> jpeg = RavTestReadFile(jpegPath);
  std::string reference;
  ASSERT_EQ(RavTestRun("djpeg -pnm '" + jpegPath + "' | tail -c " + std::to_string(16 * 8 * 3), &reference), 0);
  ASSERT_EQ(reference.size(), 16u * 8 * 3);
  RavTestPsdLayout layout;
  layout.composite.assign(12, 0);
  layout.resources = {{1036, {1, 2, 3, 4}}, {1033, RavTestPsdThumbnailResource(16, 8, jpeg)}};
  const std::vector<uint8_t> bytes = RavTestBuildPsd(layout);
  for (int order = 1; order <= 2; ++order) {
    RavBGIOR_PSD reader(0);
    ASSERT_EQ(reader.OpenFile(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    reader.SetRowOrder(order);
    const int32_t size = reader.GetThumbnailSize();
    ASSERT_EQ(size, 40 + 48 * 8);
    EXPECT_EQ(reader.GetThumbnailSize(), size);
    EXPECT_EQ(reader.GetErrorNo(), 3013);
    std::vector<uint8_t> thumbnail(static_cast<size_t>(size));
    ASSERT_EQ(reader.GetThumbnail(thumbnail.data()), 0);
    int32_t height = 0;
    std::memcpy(&height, thumbnail.data() + 8, 4);
    EXPECT_EQ(height, order == 1 ? -8 : 8);
    int worst = 0;
    for (int y = 0; y < 8; ++y) {
      const int stored = order == 1 ? y : 7 - y;
      for (int i = 0; i < 48; ++i) {
        const int ours = thumbnail[static_cast<size_t>(40 + 48 * stored + i)];
        worst = std::max(worst, std::abs(ours - static_cast<uint8_t>(reference[static_cast<size_t>(48 * y + i)])));
      }
    }
    EXPECT_LE(worst, 3) << "order " << order;
  }
  RavTestPsdLayout newer;
  newer.composite.assign(12, 0);
  newer.resources = {{1036, RavTestPsdThumbnailResource(16, 8, jpeg)}};
  const std::vector<uint8_t> newerBytes = RavTestBuildPsd(newer);
  RavBGIOR_PSD reader(0);
  ASSERT_EQ(reader.OpenFile(nullptr, newerBytes.data(), static_cast<int32_t>(newerBytes.size())), 0);
  EXPECT_EQ(reader.GetThumbnailSize(), 0);
}
