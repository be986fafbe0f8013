// DNG files developed by the engine beside dcraw and LibRaw's dcraw_emu
// (Debian's dcraw and libraw-bin, installed by scripts/setup.sh): a scene
// of one neutral grey with a brighter block near its first corner, stored
// in each form the DNG input reads.  Each development must balance the grey
// to a neutral as the peers do and put the block where the peers put it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "develop_test_support.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestRawPeers.h"
#include "support/dng_builder.h"

namespace dng_develop_peers {

using Ifd = RavTestTiffBuilder::IfdId;

// XYZ to camera, as ColorMatrix1 stores it (rows of camera planes).
constexpr double kMatrix[9] = {1.2, -0.3, -0.1, -0.4, 1.3, 0.1, 0.0, -0.2, 0.9};

std::vector<double> NeutralOf(double x, double y) {
  const double xyz[3] = {x / y, 1.0, (1.0 - x - y) / y};
  std::vector<double> n(3);
  for (int i = 0; i < 3; ++i) n[i] = kMatrix[3 * i] * xyz[0] + kMatrix[3 * i + 1] * xyz[1] + kMatrix[3 * i + 2] * xyz[2];
  const double g = n[1];
  for (double& v : n) v /= g;
  return n;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> rgb;
  double Mean(int x0, int y0, int x1, int y1, int c) const {
    double s = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) s += rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
    return s / ((x1 - x0) * (y1 - y0));
  }
};

// The scene: grey 0.25 of the range above black, and 0.6 in the block
// x 4..20, y 4..14 of the stored image; each sample the grey's camera value
// through the white's neutral.
struct Scene {
  int width = 64;
  int height = 48;
  std::vector<double> neutral = NeutralOf(0.3127, 0.3290);
  uint32_t black = 0;
  uint32_t white = 65535;
  double Level(int x, int y) const { return x >= 4 && x < 20 && y >= 4 && y < 14 ? 0.6 : 0.25; }
  uint16_t Value(int x, int y, int colour) const {
    const double top = std::max({neutral[0], neutral[1], neutral[2]});
    return static_cast<uint16_t>(std::lround(black + Level(x, y) * neutral[colour] / top * (white - black)));
  }
};

class DngDevelopPeers : public DevelopHostTest {
 protected:
  Picture Ours(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string file = s_dir->writeFile(name, bytes.data(), bytes.size());
    RavYPathSpecA path = PathOf(file);
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    RavBRawReadParam asShot;
    asShot.SetWB(1, nullptr, nullptr, nullptr, nullptr);
    Picture p;
    const int16_t st = RavEDevelopToTccb(&result, &path, &asShot, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1,
                                         1, -1, &manager, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(st, 0) << name;
    if (st != 0 || !result) return p;
    RavZRect r;
    result->GetImageRect(&r);
    p.width = r.Width();
    p.height = r.Height();
    const std::vector<uint8_t> lines = ReadLines(result.GetObject());
    p.rgb.resize(lines.size() / 2);
    std::memcpy(p.rgb.data(), lines.data(), p.rgb.size() * 2);
    return p;
  }
  static Picture Peer(const std::string& command) {
    Picture p;
    RavTestPeerImage image;
    if (!RavTestReadPgm16(command, image)) return p;
    p.width = image.width / 3;
    p.height = image.height;
    p.rgb = image.samples;
    return p;
  }
  std::vector<std::pair<std::string, Picture>> Peers(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string file = s_dir->writeFile(name, bytes.data(), bytes.size());
    std::vector<std::pair<std::string, Picture>> out;
    // Each peer's development as shot, in 16 bits: the command and the
    // picture it writes.
    const std::string dcraw = file + ".dcraw.ppm", emu = file + ".emu.ppm";
    const struct {
      const char* peer;
      std::string command, picture;
    } runs[] = {{"dcraw", "dcraw -w -4 -c '" + file + "' > '" + dcraw + "' 2>/dev/null", dcraw},
                {"dcraw_emu", "dcraw_emu -w -4 -Z '" + emu + "' '" + file + "' >/dev/null 2>&1", emu}};
    for (const auto& run : runs) {
      if (!RavTestToolInstalled(run.peer)) continue;
      out.push_back({run.peer, RavTestRun(run.command) == 0 ? Peer(run.picture) : Picture{}});
    }
    return out;
  }
};

// Where the block lies: the corner (0 top left, 1 top right, 2 bottom
// left, 3 bottom right) whose quarter is brightest.
int BlockCorner(const Picture& p) {
  int best = -1;
  double top = -1;
  for (int q = 0; q < 4; ++q) {
    const int x0 = q & 1 ? p.width / 2 : 0, y0 = q & 2 ? p.height / 2 : 0;
    const double m = p.Mean(x0, y0, x0 + p.width / 2, y0 + p.height / 2, 1);
    if (m > top) top = m, best = q;
  }
  return best;
}

// The grey's red and blue over its green, in the middle of the quarter
// opposite the block.
void GreyRatios(const Picture& p, int blockCorner, double& red, double& blue) {
  const int q = 3 - blockCorner;
  const int x0 = (q & 1 ? p.width / 2 : 0) + 4, y0 = (q & 2 ? p.height / 2 : 0) + 4;
  const int x1 = x0 + p.width / 2 - 8, y1 = y0 + p.height / 2 - 8;
  const double g = p.Mean(x0, y0, x1, y1, 1);
  red = p.Mean(x0, y0, x1, y1, 0) / g;
  blue = p.Mean(x0, y0, x1, y1, 2) / g;
}

struct Form {
  std::string name;
  std::function<void(DngBuilderOptions&)> set;
  int orientation = 1;
  int white = 0;  // 0 AsShotNeutral, 1 AsShotWhiteXY, 2 neither (the daylight calibration's)
  std::vector<uint16_t> blacks = {};  // BlackLevel; two values repeat by column
  bool peersRead = true;  // false: the peers read the first lossless strip only
};

TEST_F(DngDevelopPeers, GreyAndBlockWhereThePeersPutThem) {
  if (!RavTestToolInstalled("dcraw") && !RavTestToolInstalled("dcraw_emu"))
    GTEST_SKIP() << "no raw peer installed (scripts/setup.sh installs them)";
  auto bits = [](int b) { return [b](DngBuilderOptions& o) { o.bits = b; }; };
  auto pattern = [](std::vector<uint8_t> p) { return [p](DngBuilderOptions& o) { o.cfaPattern = p; }; };
  const std::vector<Form> forms = {
      {"rggb16", bits(16)},
      {"grbg16", pattern({1, 0, 2, 1})},
      {"gbrg16", pattern({1, 2, 0, 1})},
      {"bggr16", pattern({2, 1, 1, 0})},
      {"rggb12mm", [](DngBuilderOptions& o) { o.bits = 12; o.order = RavZByteOrder::Big; }},
      {"rggb10", bits(10)},
      {"rggb14 rows of 7", [](DngBuilderOptions& o) { o.bits = 14; o.rowsPerStrip = 7; }},
      {"lossless14 tiles", [](DngBuilderOptions& o) { o.bits = 14; o.compression = 7; o.tileWidth = o.tileLength = 16; }},
      {"lossless12 strips", [](DngBuilderOptions& o) { o.bits = 12; o.compression = 7; o.rowsPerStrip = 16; },
       1, 0, {}, false},
      {"linear16", [](DngBuilderOptions& o) { o.photometric = 34892; }},
      {"linear12 lossless tiles", [](DngBuilderOptions& o) {
         o.photometric = 34892; o.bits = 12; o.compression = 7; o.tileWidth = o.tileLength = 16; }},
      {"white xy", bits(16), 1, 1},
      {"white xy, linear", [](DngBuilderOptions& o) { o.photometric = 34892; }, 1, 1},
      {"daylight", bits(16), 1, 2},
      {"black", bits(16), 1, 0, {2048}},
      {"black by column", bits(16), 1, 0, {2048, 2048}},
      {"black, linear", [](DngBuilderOptions& o) { o.photometric = 34892; }, 1, 0, {2048}},
      {"black, linear, white xy", [](DngBuilderOptions& o) { o.photometric = 34892; }, 1, 1, {2048}},
  };
  std::vector<Form> all = forms;
  for (int orientation = 2; orientation <= 8; ++orientation)
    all.push_back({"orientation " + std::to_string(orientation), bits(16), orientation});
  for (const Form& f : all) {
    SCOPED_TRACE(f.name);
    DngBuilderOptions o;
    o.width = 64;
    o.height = 48;
    f.set(o);
    Scene s;
    s.white = (1u << o.bits) - 1;
    s.neutral = f.white == 2 ? NeutralOf(0.3127, 0.3290) : NeutralOf(0.4476, 0.4074);
    s.black = f.blacks.empty() ? 0 : f.blacks[0] >> (16 - o.bits);
    const std::vector<uint8_t> cfa = o.cfaPattern;
    const bool linear = o.photometric == 34892;
    o.samples = DngSceneSamples(o.width, linear ? 3 : 1, [s, cfa, linear](int32_t x, int32_t y, int32_t c) {
      return s.Value(x, y, linear ? c : cfa[(y & 1) * 2 + (x & 1)]);
    });
    o.edit = [&](RavTestTiffBuilder& t, Ifd ifd0, Ifd raw) {
      std::vector<std::pair<int32_t, int32_t>> m;
      for (double v : kMatrix) m.push_back({static_cast<int32_t>(std::lround(v * 10000)), 10000});
      t.setSRationals(ifd0, 50721, m);
      t.setShorts(ifd0, 50778, {21});  // D65
      t.setShorts(ifd0, 274, {static_cast<uint16_t>(f.orientation)});
      t.setLongs(raw, 50717, {s.white});
      if (!f.blacks.empty()) {
        t.setShorts(raw, 50714, std::vector<uint16_t>(f.blacks.size(), static_cast<uint16_t>(s.black)));
        if (f.blacks.size() == 2) t.setShorts(raw, 50713, {1, 2});
      }
      if (f.white == 0) {
        std::vector<std::pair<uint32_t, uint32_t>> n;
        for (double v : s.neutral) n.push_back({static_cast<uint32_t>(std::lround(v * 1e6)), 1000000});
        t.setRationals(ifd0, 50728, n);
      } else if (f.white == 1) {
        t.setRationals(ifd0, 50729, {{447600, 1000000}, {407400, 1000000}});
      }
    };
    const std::vector<uint8_t> bytes = DngBuilder(o).Build();
    const Picture ours = Ours("grey.dng", bytes);
    ASSERT_FALSE(ours.rgb.empty());
    // The block's corner after the orientation (1 keeps the first corner,
    // 6 turns it to the top right, ...).
    static const int kCornerOf[9] = {0, 0, 1, 3, 2, 0, 1, 3, 2};
    const int corner = BlockCorner(ours);
    EXPECT_EQ(corner, kCornerOf[f.orientation]);
    EXPECT_EQ(ours.width, f.orientation >= 5 ? 48 : 64);
    double red = 0, blue = 0;
    GreyRatios(ours, corner, red, blue);
    EXPECT_NEAR(red, 1.0, 0.015);
    EXPECT_NEAR(blue, 1.0, 0.015);
    if (!f.peersRead) continue;
    for (const auto& [peer, p] : Peers("grey.dng", bytes)) {
      ASSERT_FALSE(p.rgb.empty()) << peer;
      EXPECT_EQ(p.width, ours.width) << peer;
      EXPECT_EQ(p.height, ours.height) << peer;
      EXPECT_EQ(BlockCorner(p), corner) << peer;
      double peerRed = 0, peerBlue = 0;
      GreyRatios(p, corner, peerRed, peerBlue);
      EXPECT_NEAR(peerRed, red, 0.02) << peer;
      EXPECT_NEAR(peerBlue, blue, 0.02) << peer;
    }
  }
}

}  // namespace dng_develop_peers
