// The other makers' decompressors against two independent raw decoders run
// as black boxes: `dcraw -D -4` and LibRaw's `unprocessed_raw` (Debian
// packages dcraw and libraw-bin; a test skips when neither is installed).
// Test-encoder streams are wrapped in the containers the makers' files use
// (TIFF with the maker's compression code and, for Nikon, the maker note's
// decoding record; Canon's heap file), our
// decompressor decodes them from the container, and every sample a peer
// prints must equal ours.
//
// Where the peers differ from the decompressors by design, the comparison
// says so: without low bits the Canon samples here are scaled by 4 (the peers
// print the 10-bit values); the peers show Sony images cropped and cut at
// their own heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/decompress/RavZDecompressorKodak.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/decompress/RavZDecompressorSonyARW.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/raw_maker_encoders.h"

namespace {

struct Mem {
  std::vector<uint8_t> bytes;
  RavZStorageMemBrowse storage;
  explicit Mem(const std::vector<uint8_t>& b) : bytes(b), storage(bytes.data(), static_cast<LONG>(bytes.size())) {}
};

class RawPeers : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!RavTestRawPeersInstalled())
      GTEST_SKIP() << "neither dcraw nor unprocessed_raw is installed (scripts/setup.sh installs both)";
    ASSERT_FALSE(m_dir.path().empty());
  }
  RavTestTempDir m_dir;
};

TEST_F(RawPeers, SonyColumnStreamsInTheirTiffContainer)
{
  // Heights 8 below a multiple of 16: the container's layout sizes the
  // column walk by height + 8, which is then the padded height.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{64, 24}, {300, 40}}) {
    SCOPED_TRACE(w);
    const auto img = RavTestNoisyImage(w, h, 12, static_cast<uint32_t>(w + h));
    uint64_t at = 0;
    const auto file = RavTestRawTiff(RavZByteOrder::Little, w, h, 32767, 32803, "SONY", "DSLR-A100",
                              rav_test::EncodeSony(img, w, h, nullptr), &at);
    Mem m(file);
    RavZDecompressorSonyARW sony;
    ASSERT_EQ(sony.Open(&m.storage, w, h, static_cast<int32_t>(at), nullptr), 0);
    std::vector<uint16_t> ours(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const uint16_t* row = sony.DecodeRow(y);
      ASSERT_NE(row, nullptr);
      std::memcpy(ours.data() + static_cast<size_t>(y) * w, row, static_cast<size_t>(w) * 2);
    }
    ASSERT_EQ(ours, img);
    RavTestExpectPeersAgree(RavTestRunRawPeers(m_dir, "sony.arw", file), ours, w, h);
  }
}

TEST_F(RawPeers, Kodak65000BlocksInTheirTiffContainer)
{
  // Width 300: a 256-sample block and a 44-sample one; block 1 stored raw
  // (its first byte 0xD1), its words in the file's byte order.
  const int w = 300, h = 24;
  auto img = RavTestNoisyImage(w, h, 12, 11);
  for (int y = 0; y < h; ++y) {
    img[static_cast<size_t>(y) * w + 256] = 0xD12;
    img[static_cast<size_t>(y) * w + 258] = 0x1AB;
  }
  for (const RavZByteOrder order : {RavZByteOrder::Big, RavZByteOrder::Little}) {
    const bool big = order == RavZByteOrder::Big;
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    uint64_t at = 0;
    const auto file = RavTestRawTiff(order, w, h, 65000, 32803, "Kodak", "DCS Pro 14N",
                              rav_test::EncodeKodakCFA(img, w, h, {1}, big), &at);
    Mem m(file);
    ASSERT_EQ(m.storage.Seek(static_cast<LONG>(at), RAVZ_SEEK_SET), 0);
    RavZDecompressorKodak kodak;
    ASSERT_EQ(kodak.Open(&m.storage, static_cast<int32_t>(file.size() - at), 32803, w, h, big), 0);
    std::vector<uint16_t> ours(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(kodak.DecodeRow(ours.data() + static_cast<size_t>(y) * w), 0) << y;
    ASSERT_EQ(ours, img);
    RavTestExpectPeersAgree(RavTestRunRawPeers(m_dir, big ? "kodak_mm.kdc" : "kodak_ii.kdc", file), ours, w, h);
  }
}

TEST_F(RawPeers, CanonBlocksInTheirHeapFile)
{
  // The Huffman data begins 514 bytes after the raw data's start (and
  // after the low-bit area when there is one).
  const int w = 64, h = 64;
  struct Case {
    int32_t table;
    int pair;
    bool lowBits;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 2, false}, Case{7, 2, false}, Case{0, 0, true},
                        Case{2, 2, true}}) {
    SCOPED_TRACE(std::to_string(c.table) + (c.lowBits ? " with low bits" : ""));
    auto img = RavTestNoisyImage(w, h, c.lowBits ? 12 : 10, static_cast<uint32_t>(c.table * 2 + c.lowBits));
    if (c.lowBits) {
      // Low-bit bytes 514..575 all 0xFF (every low pair 3): the data show
      // low bits to a reader deciding from the bytes, as a camera's do.
      for (size_t i = 514 * 4; i < 576 * 4; ++i)
        img[i] |= 3;
    }
    const auto file = RavTestCanonHeapFile(rav_test::EncodeCanon(img, w, h, c.pair, c.lowBits, 514), c.table, w, h);
    Mem m(file);
    ASSERT_EQ(m.storage.Seek(26, RAVZ_SEEK_SET), 0);
    RavZDecompressorCanon canon;
    canon.ModelId = 0x7777;  // no known model: low bits decided from the data
    const int32_t record[3] = {c.table, 0, 514};
    ASSERT_EQ(canon.Open(&m.storage, record, 12, nullptr), 0);
    std::vector<uint16_t> ours(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(canon.DecodeRows(ours.data() + static_cast<size_t>(y) * w, w, h), 0) << y;
    for (size_t i = 0; i < img.size(); ++i)
      ASSERT_EQ(ours[i], c.lowBits ? img[i] : img[i] * 4) << i;
    RavTestExpectPeersAgree(RavTestRunRawPeers(m_dir, "canon.crw", file), ours, w, h, c.lowBits ? 1 : 4);
  }
}

// Nikon's file: the raw image in a SubIFD (compression 34713, 12 or 14
// bits) and the maker note's decoding record (tag 0x96): lossless or lossy
// with a curve of points spread evenly over the sample range, and at byte
// 562 the split row (RavTestNikonFile).
TEST_F(RawPeers, NikonTreesInTheirFileWithTheMakerNoteRecord)
{
  // Trees 1 and 3 (12- and 14-bit lossless), trees 0 and 2 (12- and 14-bit
  // lossy) through a curve of 257 points, with and without a split at row 12
  // (after which the lossy trees' own after-split trees decode).  The peers
  // draw the curve through its points; ours is given that curve whole.
  const int w = 64, h = 24;
  struct Case {
    int tree;
    int bits;
    int split;
  };
  for (const Case& c : {Case{1, 12, 0}, Case{3, 14, 0}, Case{0, 12, 0}, Case{0, 12, 12}, Case{2, 14, 12}}) {
    SCOPED_TRACE("tree " + std::to_string(c.tree) + " split " + std::to_string(c.split));
    const bool lossy = c.tree == 0 || c.tree == 2;
    const auto img = RavTestNoisyImage(w, h, c.bits, static_cast<uint32_t>(c.tree * 10 + c.split));
    const std::vector<int32_t> values(img.begin(), img.end());
    const int32_t zero[4] = {0, 0, 0, 0};
    std::vector<int32_t> recon;
    const auto stream = rav_test::EncodeNikon(values, w, h, c.tree, c.split, zero, &recon);
    // A straight curve 3 x + 1: its 257 points and the whole of it.
    const int range = 1 << c.bits;
    std::vector<uint16_t> points;
    RavZDecompressorNikon::_NikonDecodeParam param;
    if (lossy) {
      for (int i = 0; i <= 256; ++i)
        points.push_back(static_cast<uint16_t>(i * (range / 256) * 3 + 1));
      param.curvePresent = 1;
      ASSERT_TRUE(param.curve.Alloc(range + 1, true));
      for (int i = 0; i <= range; ++i)
        param.curve[i] = static_cast<uint16_t>(i * 3 + 1);
      param.curve.SetValidCount(range + 1);
    }
    param.splitRow = c.split;
    uint64_t at = 0;
    const auto file = RavTestNikonFile(stream, w, h, c.bits, lossy, points, c.split, &at);
    Mem m(file);
    ASSERT_EQ(m.storage.Seek(static_cast<LONG>(at), RAVZ_SEEK_SET), 0);
    RavZDecompressorNikon nikon;
    ASSERT_EQ(nikon.Open(&m.storage, &param, c.tree), 0);
    std::vector<uint16_t> ours(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(nikon.DecodeRows(ours.data() + static_cast<size_t>(y) * w, w), 0) << y;
    for (size_t i = 0; i < ours.size(); ++i) {
      const int32_t v = c.split ? recon[i] : values[i];
      ASSERT_EQ(ours[i], lossy ? v * 3 + 1 : v) << i;
    }
    RavTestExpectPeersAgree(RavTestRunRawPeers(m_dir, "nikon.nef", file), ours, w, h);
  }
}

}  // namespace
