#include "host/RavXDispConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "RavZ/foundation/RavZCPU.h"
#include "RavZ/foundation/RavZRandom.h"

namespace {

uint16_t Word(const std::vector<uint8_t>& v, size_t i) { return static_cast<uint16_t>(v[2 * i] | (v[2 * i + 1] << 8)); }

std::vector<uint8_t> Pixels(std::initializer_list<uint32_t> bgra) {
  std::vector<uint8_t> v;
  for (uint32_t p : bgra)
    for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(p >> (8 * k)));
  return v;
}

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RavXBuildDitherTables();
    RavXBuildDisplayPalette(1.8, 1.8, 1.8);
    RavXSetDisplayPosition(0, 0);
  }
};

TEST_F(ConvertTest, PlainReductionsIgnoreAlpha) {
  // White and (8, 4, 8) as blue, green, red with two different alphas.
  const std::vector<uint8_t> a = Pixels({0x00FFFFFF, 0x00080408});
  const std::vector<uint8_t> b = Pixels({0xFFFFFFFF, 0x7F080408});
  for (const auto* src : {&a, &b}) {
    std::vector<uint8_t> d16(4), d15(4), d24(6), d32(8, 0xEE);
    RavXTileCopy16(2, 1, src->data(), d16.data(), 4);
    RavXWorkConvert15(2, 1, src->data(), d15.data(), 8, 4);
    RavXTileCopy24(2, 1, src->data(), d24.data(), 6);
    RavXTileCopy32(2, 1, src->data(), d32.data(), 8);
    EXPECT_EQ(Word(d16, 0), 0xFFFF);
    EXPECT_EQ(Word(d16, 1), 0x0821);
    EXPECT_EQ(Word(d15, 0), 0xFFDF);
    EXPECT_EQ(d24, (std::vector<uint8_t>{255, 255, 255, 8, 4, 8}));
    EXPECT_EQ(d32, (std::vector<uint8_t>{255, 255, 255, 0, 8, 4, 8, 0}));
  }
}

TEST_F(ConvertTest, OrderedDither) {
  // (8, 4, 8) lowered to 0 at pattern positions (0, 0) and (0, 1), kept at (1, 0).
  const std::vector<uint8_t> c = Pixels({0xFF080408, 0xFF080408, 0xFF080408, 0xFF080408});
  std::vector<uint8_t> d(8);
  RavXTileCopy16Dither(2, 2, c.data(), d.data(), 4);
  EXPECT_EQ(Word(d, 0), 0);       // (0, 0)
  EXPECT_EQ(Word(d, 1), 0x0821);  // (1, 0)
  EXPECT_EQ(Word(d, 2), 0);       // (0, 1)
  // The work-buffer form follows the display position.
  RavXSetDisplayPosition(1, 0);
  RavXWorkConvert16Dither(1, 1, c.data(), d.data(), 8, 4);
  EXPECT_EQ(Word(d, 0), 0x0821);
  // White at depth 15 is 0xFFDF at every position; one full channel keeps 31.
  const std::vector<uint8_t> white = Pixels({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  const std::vector<uint8_t> red = Pixels({0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      RavXSetDisplayPosition(x, y);
      std::vector<uint8_t> w(8), r(8);
      RavXWorkConvert15Dither(4, 1, white.data(), w.data(), 16, 8);
      RavXWorkConvert15Dither(4, 1, red.data(), r.data(), 16, 8);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Word(w, i), 0xFFDF);
        EXPECT_EQ(Word(r, i), 31 << 11);
      }
    }
  // Odd row counts: the integer form starts from the row count's parity.
  RavXSetDisplayPosition(0, 0);
  const std::vector<uint8_t> col = Pixels({0xFF080408, 0xFF080408, 0xFF080408, 0xFF080408, 0xFF080408, 0xFF080408});
  std::vector<uint8_t> p(12), q(12);
  RavXTileCopy16Dither(2, 3, col.data(), p.data(), 4);
  RavXTileCopy16DitherInt(2, 3, col.data(), q.data(), 4);
  EXPECT_EQ(Word(p, 1), 0x0821);  // (1, 0): D[8] = 0
  EXPECT_EQ(Word(q, 1), 0);       // row parity 1 at the top: D[9] = 1
  std::vector<uint8_t> even(8), evenInt(8);
  RavXTileCopy16Dither(2, 2, col.data(), even.data(), 4);
  RavXTileCopy16DitherInt(2, 2, col.data(), evenInt.data(), 4);
  EXPECT_EQ(even, evenInt);
}

TEST_F(ConvertTest, DisplayPaletteAndDiffusion) {
  const uint8_t* pal = RavXGetDisplayPalette();
  const uint8_t blue[5] = {0, 21, 73, 152, 255};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(pal[4 * k], blue[k]);
  for (int n = 240; n < 256; ++n) EXPECT_EQ(pal[4 * n] | pal[4 * n + 1] | pal[4 * n + 2] | pal[4 * n + 3], 0) << n;
  EXPECT_EQ(RavXPaletteIndex(0, 0, 0), 0);
  EXPECT_EQ(RavXPaletteIndex(255, 255, 255), 239);
  EXPECT_EQ(RavXPaletteIndex(128, 128, 128), 168);

  // Blue 20 sits one below the level-1 entry 21: error -1.  Its right share
  // is 0 in the portable form and -1 in the accelerated one, which pulls the
  // next pixel's blue 7 below the level step at 7.
  const std::vector<uint8_t> src = Pixels({0xFF000014, 0xFF000007});
  uint8_t p[2] = {}, a[2] = {};
  RavXTileCopy8Diffuse(2, 1, src.data(), p, 2);
  RavXTileCopy8DiffuseInt(2, 1, src.data(), a, 2);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 0);

  // A colour on a palette entry diffuses nothing; the work-buffer form reads
  // strided rows; one tile does not depend on the tile before it.
  std::vector<uint8_t> tile(16 * 4 * 4);
  for (size_t i = 0; i < tile.size(); i += 4) {
    tile[i] = 73;
    tile[i + 1] = 139;
    tile[i + 2] = 102;
    tile[i + 3] = 255;
  }
  std::vector<uint8_t> out(64), out2(64);
  RavXTileCopy8Diffuse(16, 4, tile.data(), out.data(), 16);
  for (uint8_t v : out) EXPECT_EQ(v, RavXPaletteIndex(73, 139, 102));
  RavXTileCopy8Diffuse(2, 1, src.data(), p, 2);
  RavXWorkConvert8(16, 4, tile.data(), out2.data(), 64, 16);
  EXPECT_EQ(out, out2);
}

TEST_F(ConvertTest, StretchPositions) {
  // 128 source columns onto 192: column 3 takes source 2 (exact) or 1 (16.16).
  std::vector<uint8_t> src(128 * 4);
  for (int i = 0; i < 128; ++i) src[4 * i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> p(192 * 4), q(192 * 4);
  RavXTileStretch32(128, 1, src.data(), 192, 1, p.data(), 0);
  RavXTileStretch32Int(128, 1, src.data(), 192, 1, q.data(), 0);
  EXPECT_EQ(p[12], 2);
  EXPECT_EQ(q[12], 1);
  // Halving takes 2o in every form and depth.
  using S = RavXTileStretchFunc;
  for (S f : {S{RavXTileStretch32}, S{RavXTileStretch32Int}, S{RavXTileStretch24}, S{RavXTileStretch24Int}}) {
    const int bytes = (f == RavXTileStretch24 || f == RavXTileStretch24Int) ? 3 : 4;
    std::vector<uint8_t> d(64 * bytes);
    f(128, 1, src.data(), 64, 1, d.data(), 0);
    for (int o = 0; o < 64; ++o) ASSERT_EQ(d[o * bytes], 2 * o);
  }
  // Equal sizes are the tile copy; a non-square tile pitches by its width.
  std::vector<uint8_t> rect(8 * 4 * 4);
  std::mt19937 rng(5);
  for (auto& b : rect) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> c16(8 * 2 * 4), s16(8 * 2 * 4), s16i(8 * 2 * 4);
  RavXTileCopy16(8, 4, rect.data(), c16.data(), 16);
  RavXTileStretch16(8, 4, rect.data(), 8, 4, s16.data(), 16);
  RavXTileStretch16Int(8, 4, rect.data(), 8, 4, s16i.data(), 16);
  EXPECT_EQ(c16, s16);
  EXPECT_EQ(c16, s16i);
  // A clipped call writes the visible part of the unclipped result.
  std::vector<uint8_t> whole(20 * 4 * 10), part(20 * 4 * 10, 0xAB);
  RavXTileStretch32Int(8, 4, rect.data(), 20, 10, whole.data(), 80);
  RavXClipStretch32Int(3, 2, 9, 5, 8, 4, rect.data(), 20, 10, part.data() + 2 * 80 + 3 * 4, 80);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      for (int k = 0; k < 4; ++k) {
        const bool in = x >= 3 && x < 12 && y >= 2 && y < 7;
        ASSERT_EQ(part[y * 80 + x * 4 + k], in ? whole[y * 80 + x * 4 + k] : 0xAB) << x << "," << y;
      }
}

TEST_F(ConvertTest, AlphaComposition) {
  // 16 bits through the product table: alpha 2 over blue 31 gives 30.
  std::vector<uint8_t> s = Pixels({0x02000000});
  uint8_t d[2] = {0x1F, 0};
  RavXClipStretchAlpha16(0, 0, 1, 1, 1, 1, s.data(), 1, 1, d, 2);
  EXPECT_EQ(d[0] | (d[1] << 8), 30);
  // Alpha 254: copied by the portable form, composed by the integer form.
  s = Pixels({0xFEFFFFFF});
  uint8_t e[2] = {0, 0}, f[2] = {0, 0};
  RavXClipStretchAlpha16(0, 0, 1, 1, 1, 1, s.data(), 1, 1, e, 2);
  RavXClipStretchAlpha16Int(0, 0, 1, 1, 1, 1, s.data(), 1, 1, f, 2);
  EXPECT_EQ(e[0] | (e[1] << 8), 0xFFFF);
  EXPECT_NE(f[0] | (f[1] << 8), 0xFFFF);

  // 24 bits: alpha 0 keeps, 255 copies, 128 over 0 gives s 128 / 255; the
  // integer form gives the same values; the pair form gives 254 for 255.
  const std::vector<uint8_t> src = Pixels({0x00102030, 0xFF405060, 0x80C8C8C8});
  const uint8_t base[9] = {9, 9, 9, 9, 9, 9, 0, 0, 0};
  uint8_t p[9], q[9];
  std::memcpy(p, base, 9);
  std::memcpy(q, base, 9);
  RavXTileStretchAlpha24(3, 1, src.data(), 3, 1, p, 9);
  RavXTileStretchAlpha24Int(3, 1, src.data(), 3, 1, q, 9);
  const uint8_t want[9] = {9, 9, 9, 0x60, 0x50, 0x40, 200 * 128 / 255, 200 * 128 / 255, 200 * 128 / 255};
  EXPECT_EQ(0, std::memcmp(p, want, 9));
  EXPECT_EQ(0, std::memcmp(q, want, 9));
  const std::vector<uint8_t> opaque = Pixels({0xFFFFFFFF});
  uint8_t pair[4] = {0, 0, 0, 7};
  RavXTileStretchAlpha32Pair(1, 1, opaque.data(), 1, 1, pair, 4);
  EXPECT_EQ(pair[0], 254);
  EXPECT_EQ(pair[3], 7);
}

TEST_F(ConvertTest, BlendGroups) {
  // Tables: T[d * 256 + s] = s (normal); weights from the alpha.
  std::vector<uint8_t> t(65536);
  for (int d = 0; d < 256; ++d)
    for (int s = 0; s < 256; ++s) t[d * 256 + s] = static_cast<uint8_t>(s);
  std::vector<int32_t> alpha(256);
  for (int a = 0; a < 256; ++a) alpha[a] = a * 32897;
  const std::vector<uint8_t> src = Pixels({0x00FFFFFF, 0xFF102030});
  const uint8_t base[8] = {50, 60, 70, 11, 50, 60, 70, 12};

  RavXSetBlendTables(0x1000, t.data(), t.data(), t.data(), alpha.data());
  uint8_t p[8], q[8];
  std::memcpy(p, base, 8);
  std::memcpy(q, base, 8);
  RavXBlendConvert(0, 0, 2, 1, 2, 1, src.data(), 2, 1, p, 8);
  RavXBlendConvert1Int(0, 0, 2, 1, 2, 1, src.data(), 2, 1, q, 8);
  const uint8_t want[8] = {50, 60, 70, 11, 0x30, 0x20, 0x10, 12};
  EXPECT_EQ(0, std::memcmp(p, want, 8));
  EXPECT_EQ(0, std::memcmp(q, want, 8));

  // Dissolve at weight 0 draws no number; at full weight always replaces.
  RavXSetBlendTables(0x5000, t.data(), t.data(), t.data(), alpha.data());
  RavZSRand(0);
  const int32_t first = RavZRand();
  RavZSRand(0);
  std::memcpy(p, base, 8);
  RavXBlendConvert(0, 0, 2, 1, 2, 1, src.data(), 2, 1, p, 8);
  EXPECT_EQ(0, std::memcmp(p, want, 8));
  EXPECT_EQ(RavZRand(), first);
  // A group without a converter does nothing.
  RavXSetBlendTables(0x6000, t.data(), t.data(), t.data(), alpha.data());
  std::memcpy(p, base, 8);
  RavXBlendConvert(0, 0, 2, 1, 2, 1, src.data(), 2, 1, p, 8);
  EXPECT_EQ(0, std::memcmp(p, base, 8));
}

TEST_F(ConvertTest, VectorKernelsEqualScalarInPlace) {
  std::mt19937 rng(11);
  const int32_t stride = 600 * 4 + 8;
  struct K {
    RavXWorkConvertFunc scalar, vector;
  };
  const K work[] = {{RavXWorkConvert16, RavXWorkConvert16_SSE2}, {RavXWorkConvert24, RavXWorkConvert24_SSE2}};
  struct T {
    RavXTileCopyFunc scalar, vector;
    int bytes;
  };
  const T tiles[] = {{RavXTileCopy16, RavXTileCopy16_SSE2, 2},
                     {RavXTileCopy24, RavXTileCopy24_SSE2, 3},
                     {RavXTileCopy32, RavXTileCopy32_SSE2, 4}};
  for (int w = 1; w <= 600; w += (w < 40 ? 1 : 37)) {
    std::vector<uint8_t> src(static_cast<size_t>(stride) * 3);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (const K& k : work) {
      std::vector<uint8_t> a = src, b = src, sep(src.size(), 0x5A);
      k.scalar(w, 3, a.data(), a.data(), stride, stride);
      k.vector(w, 3, b.data(), b.data(), stride, stride);
      ASSERT_EQ(a, b) << w;
      k.scalar(w, 3, src.data(), sep.data(), stride, stride);
      // In place equals two buffers over the converted bytes.
      const int bytes = k.scalar == RavXWorkConvert16 ? 2 : 3;
      for (int y = 0; y < 3; ++y)
        ASSERT_EQ(0, std::memcmp(a.data() + y * stride, sep.data() + y * stride, static_cast<size_t>(w) * bytes));
    }
    for (const T& t : tiles) {
      std::vector<uint8_t> a(static_cast<size_t>(stride) * 3, 0x77), b = a;
      t.scalar(w, 3, src.data(), a.data(), stride);
      t.vector(w, 3, src.data(), b.data(), stride);
      ASSERT_EQ(a, b) << w << " bytes " << t.bytes;
      // Bytes past w pixels stay.
      EXPECT_EQ(a[static_cast<size_t>(w) * t.bytes], 0x77);
    }
  }
}

TEST(ConverterChoice, SlotTableForEverySet) {
  struct Case {
    uint32_t word;
    RavXProcessorSet set;
  };
  const Case sets[] = {
      {0, RavXProcessorSet::kGeneric},
      {RAVZCPU_SSE | RAVZCPU_MMX | RAVZCPU_CMOV, RavXProcessorSet::kSSE},
      {0x1005F04, RavXProcessorSet::kSSE},
      {0x1004F04, RavXProcessorSet::kP6MMX},
      {0x1004704, RavXProcessorSet::kCmovNoMMX},
      {RAVZCPU_CMOV | 0x100, RavXProcessorSet::kCmovNoMMX},
      {RAVZCPU_3DNOW | RAVZCPU_MMX | RAVZCPU_CMOV, RavXProcessorSet::k3DNow},
      {0x60 | RAVZCPU_MMX | RAVZCPU_CMOV, RavXProcessorSet::kFamily60},
      {RAVZCPU_MMX | RAVZCPU_CMOV, RavXProcessorSet::kMMX},
      {0x1004B03, RavXProcessorSet::kMMX},
      {0x100, RavXProcessorSet::kPlain},
  };
  for (const Case& c : sets) EXPECT_EQ(RavXChooseProcessorSet(c.word), c.set) << std::hex << c.word;
  EXPECT_EQ(RavXChooseProcessorSet(RavZCPUGetInfo()), RavXProcessorSet::kSSE);

  // One word per set, in the table's column order.
  const uint32_t words[8] = {0, RAVZCPU_SSE, 0x1004F04, 0x1004704, RAVZCPU_3DNOW | RAVZCPU_MMX,
                             0x60 | RAVZCPU_MMX, RAVZCPU_MMX, 0x100};
  auto slots = [&](int set, uint32_t depth, bool work = false) {
    RavXConverterSlots s;
    RavXChooseConverters(words[set], depth, work, &s);
    return s;
  };
  for (int set = 0; set < 8; ++set) {
    const bool g = set == 0;
    RavXConverterSlots s = slots(set, 16);
    EXPECT_EQ(s.tileCopy, g ? RavXTileCopy16 : RavXTileCopy16Int);
    EXPECT_EQ(s.tileStretch, g ? RavXTileStretch16 : RavXTileStretch16Int);
    EXPECT_EQ(s.tileStretchAlpha, g ? RavXTileStretchAlpha16 : set == 1 ? RavXTileStretchAlpha16Int : RavXNoTileStretch);
    EXPECT_EQ(s.clipStretchAlpha, g ? RavXClipStretchAlpha16 : RavXClipStretchAlpha16Int);
    EXPECT_EQ(s.workBufferConvert, g ? RavXWorkConvert16 : RavXWorkConvert16Int);
    EXPECT_EQ(s.currentBlend, nullptr);
    EXPECT_EQ(s.blendGroup[3], (set >= 1 && set <= 4) ? RavXBlendConvert4Int : RavXBlendConvert);
    EXPECT_EQ(s.blendGroup[4], RavXBlendConvert);
    EXPECT_EQ(s.blockComposite, g ? RavXBlockCopy32 : RavXBlockBlend32);

    s = slots(set, 0x8010);
    EXPECT_EQ(s.tileCopy, g ? RavXTileCopy16Dither : RavXTileCopy16DitherInt);
    EXPECT_EQ(s.clipStretch, RavXNoClipStretch);
    EXPECT_EQ(s.workBufferConvert, g ? RavXWorkConvert16Dither : RavXWorkConvert16DitherInt);

    s = slots(set, 0x8008);
    EXPECT_EQ(s.tileCopy, g ? RavXTileCopy8Diffuse : RavXTileCopy8DiffuseInt);
    EXPECT_EQ(s.tileStretch, RavXTileStretch8);
    EXPECT_EQ(s.clipStretchAlpha, RavXNoClipStretch);
    EXPECT_EQ(s.workBufferConvert, RavXWorkConvert8);
    EXPECT_EQ(slots(set, 8).tileCopy, RavXTileCopy8);

    s = slots(set, 24);
    const bool pair = set == 1 || set == 2 || set == 4 || set == 5 || set == 6;
    EXPECT_EQ(s.tileStretchAlpha, g ? RavXTileStretchAlpha24 : pair ? RavXTileStretchAlpha24Pair : RavXTileStretchAlpha24Int);
    EXPECT_EQ(s.workBufferConvert, g ? RavXWorkConvert24 : RavXWorkConvert24Int);
    EXPECT_EQ(slots(set, 4).tileCopy, s.tileCopy);  // other codes: the 24-bit family

    s = slots(set, 32);
    EXPECT_EQ(s.tileCopy, g ? RavXTileCopy32 : RavXTileCopy32Int);
    EXPECT_EQ(s.workBufferConvert, RavXWorkConvert32);

    // Depth 15 writes only the work-buffer converter; the work-buffer mode
    // puts the 32-bit family in the tile slots.
    s = slots(set, 0x800F);
    EXPECT_EQ(s.tileCopy, nullptr);
    EXPECT_EQ(s.workBufferConvert, RavXWorkConvert15Dither);
    s = slots(set, 15, true);
    EXPECT_EQ(s.tileCopy, g ? RavXTileCopy32 : RavXTileCopy32Int);
    EXPECT_EQ(s.workBufferConvert, RavXWorkConvert15);
    s = slots(set, 8, true);
    EXPECT_EQ(s.clipStretchAlpha, g ? RavXClipStretchAlpha32 : RavXClipStretchAlpha32Int);
    EXPECT_EQ(s.workBufferConvert, RavXWorkConvert8);
  }
}

}  // namespace

namespace {

TEST(BlockComposite, CutToBothBlocks) {
  // A 4 x 3 source block whose rectangle overhangs it, placed so that it
  // also overhangs the 3 x 3 destination on the left and top.
  std::vector<uint8_t> src(4 * 3 * 4);
  for (size_t i = 0; i < src.size(); i += 4) {
    src[i] = static_cast<uint8_t>(i / 4);
    src[i + 1] = src[i + 2] = 0;
    src[i + 3] = 255;
  }
  std::vector<uint8_t> dst(3 * 3 * 4, 0xEE);
  RavXBlockCopy32(src.data(), 4, 3, -1, 0, 9, 9, dst.data(), 3, 3, -2, 1);
  // The rectangle's corner (-1, 0) sits on (-2, 1): source (x, y) lands on
  // (x - 1, y + 1); source column 0 falls left of the destination.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst[(y * 3 + x) * 4], y >= 1 ? (y - 1) * 4 + x + 1 : 0xEE) << x << "," << y;
  // The blend variant: an opaque source gives 254 and keeps the alpha below.
  std::vector<uint8_t> one = {255, 255, 255, 255};
  uint8_t d[4] = {0, 0, 0, 9};
  RavXBlockBlend32(one.data(), 1, 1, 0, 0, 1, 1, d, 1, 1, 0, 0);
  EXPECT_EQ(d[0], 254);
  EXPECT_EQ(d[3], 9);
}

}  // namespace
