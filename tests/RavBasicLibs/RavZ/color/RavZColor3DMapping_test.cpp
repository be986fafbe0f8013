/*
 * Drives a colour mapping whose table has 52 x 52 x 52 nodes of three 16-bit channels, both with
 * nodes written in memory and with nodes read from bytes. One node function feeds both routes:
 * FillNodes stores it straight into the table, while Payload turns it into the byte form that
 * Parse reads and that Load finds inside a chunk file. The tests then map pixels or look at single
 * nodes and compare them with the formula. Failing reads are checked as well, along with the cache
 * keys that a mapping made by Mul must answer.
 */
#include "RavZ/color/RavZColor3DMapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavZ/foundation/RavZHuffmanChunkFile.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

constexpr int32_t kN = 52 * 52 * 52;

// Input 0 runs fastest in the node order, so node 53 is i0 = 1, i1 = 1, i2 = 0. The nodes are
// written in place through GetNodes, and every one of them is overwritten.
void FillNodes(RavZColor3DMapping& m, uint16_t (*f)(int i0, int i1, int i2, int c)) {
  _RAVZPIXEL48* n = m.GetTable()->GetNodes();
  for (int i2 = 0; i2 < 52; ++i2)
    for (int i1 = 0; i1 < 52; ++i1)
      for (int i0 = 0; i0 < 52; ++i0)
        for (int c = 0; c < 3; ++c) n[(i2 * 52 + i1) * 52 + i0].ch[c] = f(i0, i1, i2, c);
}

// A node value of 20000 stands for the full output M, and M itself falls on node 50. 400 per node
// therefore gives 400 x 50 = 20000 there, which makes each channel map to itself. Node 51
// continues the line with 20400.
uint16_t Identity(int i0, int i1, int i2, int c) {
  const int i[3] = {i0, i1, i2};
  return static_cast<uint16_t>(400 * i[c]);
}

// Appends the low bytes of v in the chosen byte order: 52 in four bytes becomes 0, 0, 0, 52 when
// big is set and 52, 0, 0, 0 otherwise.
void Put(std::vector<uint8_t>& b, uint32_t v, int bytes, bool big) {
  for (int k = 0; k < bytes; ++k) {
    const int shift = big ? 8 * (bytes - 1 - k) : 8 * k;
    b.push_back(static_cast<uint8_t>(v >> shift));
  }
}

// Writes three 32-bit dimensions, then one whole plane of differences per channel. Only the first
// dimension can be varied; the planes keep their full 52^3 entries, so a refusal is due to the
// header and not to missing data.
std::vector<uint8_t> Payload(bool big, int32_t dim0, uint16_t (*f)(int, int, int, int)) {
  std::vector<uint8_t> b;
  Put(b, static_cast<uint32_t>(dim0), 4, big);
  Put(b, 52, 4, big);
  Put(b, 52, 4, big);
  for (int c = 0; c < 3; ++c) {
    uint16_t prev = 0;
    for (int i = 0; i < kN; ++i) {
      const uint16_t v = f(i % 52, i / 52 % 52, i / 2704, c);
      // The difference wraps modulo 65536. When i0 goes from 51 back to 0, Identity drops from
      // 20400 to 0 and 45136 is stored; adding it in 16 bits gives 0 again. The sum restarts at 0
      // for each channel.
      Put(b, static_cast<uint16_t>(v - prev), 2, big);
      prev = v;
    }
  }
  return b;
}

}  // namespace

TEST(RavZColor3DMapping, IdentityMapsToItself) {
  for (uint16_t M : {uint16_t{4095}, uint16_t{65535}, uint16_t{1000}}) {
    RavZColor3DMapping m(M);
    FillNodes(m, Identity);
    std::vector<_RAVZPIXEL48> px;
    // v is 32 bits wide because the loop must pass M to end. At M = 65535 the step is 676 and the
    // value after 64896 is 65572, which would wrap in 16 bits.
    for (uint32_t v = 0; v <= M; v += 1 + M / 97) px.push_back({{static_cast<uint16_t>(v), 0, static_cast<uint16_t>(M)}});
    auto out = px;
    ASSERT_EQ(m.Map(px.data(), out.data(), static_cast<int32_t>(px.size()), false), 0);
    for (size_t i = 0; i < px.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_LE(out[i].ch[k], px[i].ch[k]);
        // Results may fall short of the input but not exceed it. The allowance is 2 for M = 1000
        // and 4095, and 8 for 65535, where the 20000 steps of the node scale are coarser than the
        // output.
        EXPECT_GE(out[i].ch[k] + 2 + M / 10000, px[i].ch[k]) << M << " " << px[i].ch[k];
      }
    }
    // Inputs above M count as M.
    _RAVZPIXEL48 hi[1] = {{{65535, 65535, 65535}}};
    m.Map(hi, hi, 1, false);
    EXPECT_EQ(hi[0].ch[0], M);
  }
}

TEST(RavZColor3DMapping, CornersAndWeights) {
  RavZColor3DMapping m(4095);
  // Node 50 on every axis holds 7; node 51 holds garbage that must get weight 0.
  FillNodes(m, [](int i0, int i1, int i2, int) -> uint16_t {
    if (i0 == 51 || i1 == 51 || i2 == 51) return 60000;
    // The full-scale value sits in a single corner, so 4095 comes out only if the pixel takes all
    // its weight from that node.
    return (i0 == 50 && i1 == 50 && i2 == 50) ? 20000 : 0;
  });
  _RAVZPIXEL48 px[2] = {{{4095, 4095, 4095}}, {{0, 0, 0}}};
  ASSERT_EQ(m.Map(px, px, 2, false), 0);
  EXPECT_EQ(px[0].ch[0], 4095);
  EXPECT_EQ(px[1].ch[2], 0);
  // Node value 65535 at M = 65535 saturates instead of overflowing.
  RavZColor3DMapping big(65535);
  // Unclamped, this would be 65535 x 65535 / 20000, about 214741, far beyond a 16-bit channel.
  FillNodes(big, [](int, int, int, int) -> uint16_t { return 65535; });
  _RAVZPIXEL48 q[1] = {{{30000, 65535, 12}}};
  big.Map(q, q, 1, false);
  EXPECT_EQ(q[0].ch[1], 65535);
  // A maximum of 0 counts as 1 instead of dividing by zero.
  RavZColor3DMapping zero(0);
  _RAVZPIXEL48 z[1] = {{{5, 0, 1}}};
  EXPECT_EQ(zero.Map(z, z, 1, false), 0);
  EXPECT_EQ(z[0].ch[0], 0);  // nodes start zeroed
}

TEST(RavZColor3DMapping, ParsePayloads) {
  for (bool big : {false, true}) {
    const auto bytes = Payload(big, 52, Identity);
    RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
    RavZColor3DMapping m(4095);
    ASSERT_EQ(m.GetTable()->Parse(&s, big), 0);
    // The last node is the sum of all differences of its plane, so one misread entry would shift
    // it.
    EXPECT_EQ(m.GetTable()->GetNodes()[kN - 1].ch[2], 400 * 51);
    EXPECT_EQ(m.GetTable()->GetNodes()[53].ch[1], 400);
  }
  // Dimension 51: refused, and the table stays as it was.
  {
    const auto bytes = Payload(true, 51, Identity);
    RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
    RavZColor3DMapping m(4095);
    EXPECT_EQ(m.GetTable()->Parse(&s, true), -1);
  }
  // Exactly 2 x 52^3 + 12 bytes: past the size check, short in channel 1;
  // the earlier table stays.
  {
    auto good = Payload(false, 52, Identity);
    RavZStorageMemBrowse gs(good.data(), static_cast<LONG>(good.size()));
    RavZColor3DMapping m(4095);
    ASSERT_EQ(m.GetTable()->Parse(&gs, false), 0);
    auto bytes = Payload(false, 52, [](int, int, int, int) -> uint16_t { return 9; });
    // This leaves 281228 bytes: the header and the whole of channel 0, with nothing of channel 1.
    bytes.resize(2 * kN + 12);
    RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
    EXPECT_EQ(m.GetTable()->Parse(&s, false), -1);
    // Channel 0 of the short payload was complete and held 9, so 400 here shows that Parse does
    // not touch the live nodes until all channels are read.
    EXPECT_EQ(m.GetTable()->GetNodes()[1].ch[0], 400);
    bytes.resize(2 * kN + 11);
    RavZStorageMemBrowse s2(bytes.data(), static_cast<LONG>(bytes.size()));
    EXPECT_EQ(m.GetTable()->Parse(&s2, false), -1);
  }
  // Not a chunk file: nothing loads.
  RavZColor3DMapping m(4095);
  uint8_t none[4] = {};
  RavZStorageMemBrowse s(none, 4);
  EXPECT_EQ(m.Load(&s), -1);
}

TEST(RavZColor3DMapping, LoadsTableWrittenAsChunk) {
  // A file with a parameter-text chunk first, then the table as chunk 302
  // (key 7): the loader walks to it, decodes it and takes the key as id.
  for (bool force : {false, true}) {
    const auto bytes = Payload(false, 52, Identity);
    RavZStorageMemBrowse table(bytes.data(), static_cast<LONG>(bytes.size()));
    const char text[] = "[COMMON]\r\nRAW=TRUE\r\n";
    // The length leaves out the terminating zero of the text.
    RavZStorageMemBrowse other(text, static_cast<LONG>(sizeof text - 1));
    RavZStorageMemoryWrite file;
    ASSERT_EQ(RavZHuffmanWriteChunkFile(&other, &file, true, RAVZ_HUFFMAN_CHUNK_BLOCK, 300, 3, true), 0);
    ASSERT_EQ(RavZHuffmanWriteChunkFile(&table, &file, force, RAVZ_HUFFMAN_CHUNK_BLOCK, 302, 7, false), 0);
    // Both chunks were appended to the same storage, which leaves its position at the end; Load
    // needs it back at the start.
    ASSERT_EQ(file.Seek(0, RAVZ_SEEK_SET), 0);
    RavZColor3DMapping m(4095);
    ASSERT_EQ(m.Load(&file), 0);
    EXPECT_EQ(m.GetTable()->GetNodes()[kN - 1].ch[2], 400 * 51);
    EXPECT_EQ(m.GetTable()->GetNodes()[53].ch[1], 400);
    EXPECT_EQ(m.GetTable()->m_tableId, 7);
  }
}

TEST(RavZColor3DMapping, MulOfIdentitiesAndKeys) {
  RavZColor3DMapping a(4095), b(4095), ab(4095);
  FillNodes(a, Identity);
  FillNodes(b, Identity);
  RavZCacheManKey ka, kb;
  ka.AddInt32(11);
  kb.AddInt32(22);
  a.SetCacheKey(&ka);
  b.SetCacheKey(&kb);
  // With two identity tables the product must act like either one, so the pixels do not reveal the
  // order of composition.
  ASSERT_EQ(ab.Mul(a, b), 0);
  std::vector<_RAVZPIXEL48> px;
  // 4095 is 13 x 315, so the ramp includes both ends of the range.
  for (uint16_t v = 0; v <= 4095; v += 13) px.push_back({{v, static_cast<uint16_t>(4095 - v), static_cast<uint16_t>(v / 2)}});
  auto viaA = px, viaAB = px;
  a.Map(viaA.data(), viaA.data(), static_cast<int32_t>(px.size()), false);
  ab.Map(viaAB.data(), viaAB.data(), static_cast<int32_t>(px.size()), false);
  // The product's nodes are themselves interpolated and rounded, hence the tolerance of 2.
  for (size_t i = 0; i < px.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(viaAB[i].ch[k], viaA[i].ch[k], 2);
  // The product's key is a's key followed by b's.
  RavZCacheManKey want = ka;
  want.AddKey(kb);
  RavZCacheManKey got;
  ASSERT_EQ(ab.GetCacheKey(&got), 0);
  EXPECT_TRUE(got.IsEqual(want));
  EXPECT_EQ(ab.GetCacheKey(nullptr), -1);
  // Without a key of its own a mapping answers a key of its table id.
  RavZColor3DMapping fresh(4095);
  RavZCacheManKey k0, expect0;
  expect0.AddInt32(0);
  fresh.GetCacheKey(&k0);
  EXPECT_TRUE(k0.IsEqual(expect0));
}
