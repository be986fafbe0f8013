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
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/raw_maker_encoders.h"

namespace {

struct PeerImage {
  std::string peer;
  int width = 0;
  int height = 0;
  std::vector<uint16_t> samples;
};

bool Installed(const std::string& tool)
{
  return RavTestRun("command -v " + tool + " >/dev/null 2>&1") == 0;
}

// A 16-bit binary PGM ("P5", maximum above 255, big-endian samples).
bool ReadPgm16(const std::string& path, PeerImage& image)
{
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P5" || maximum < 256 ||
      image.width < 1 || image.height < 1)
    return false;
  in.get();  // the one whitespace byte before the samples
  std::vector<uint8_t> bytes(static_cast<size_t>(image.width) * image.height * 2);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return false;
  image.samples.resize(bytes.size() / 2);
  for (size_t i = 0; i < image.samples.size(); ++i)
    image.samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return true;
}

// Runs every installed peer over the file.  A peer that refuses the file or
// writes no image fails the test (the list on the issue names such files).
std::vector<PeerImage> RunPeers(const RavTestTempDir& dir, const std::string& name, const std::vector<uint8_t>& file)
{
  const std::string path = dir.writeFile(name, file.data(), file.size());
  std::vector<PeerImage> images;
  if (Installed("dcraw")) {
    PeerImage image;
    image.peer = "dcraw";
    const std::string out = path + ".dcraw.pgm";
    EXPECT_EQ(RavTestRun("dcraw -D -4 -c '" + path + "' > '" + out + "' 2>/dev/null"), 0) << "dcraw refused " << name;
    EXPECT_TRUE(ReadPgm16(out, image)) << "dcraw wrote no image of " << name;
    images.push_back(image);
  }
  if (Installed("unprocessed_raw")) {
    PeerImage image;
    image.peer = "unprocessed_raw";
    std::remove((path + ".pgm").c_str());
    EXPECT_EQ(RavTestRun("unprocessed_raw -q '" + path + "' >/dev/null 2>&1"), 0) << "unprocessed_raw refused " << name;
    EXPECT_TRUE(ReadPgm16(path + ".pgm", image)) << "unprocessed_raw wrote no image of " << name;
    images.push_back(image);
  }
  return images;
}

// Every sample the peer shows within our width x rows equals ours (times
// scale); the peer must show at least the image less a 4-sample margin.
void ExpectPeersAgree(const std::vector<PeerImage>& peers, const std::vector<uint16_t>& ours, int width, int rows,
                      int scale = 1)
{
  for (const PeerImage& p : peers) {
    SCOPED_TRACE(p.peer);
    ASSERT_GE(p.width, width - 4);
    ASSERT_GE(p.height, rows - 4);
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < std::min(p.height, rows); ++y)
      for (int x = 0; x < std::min(p.width, width); ++x) {
        const uint32_t theirs = p.samples[static_cast<size_t>(y) * p.width + x] * static_cast<uint32_t>(scale);
        const uint16_t mine = ours[static_cast<size_t>(y) * width + x];
        if (theirs != mine && mismatches++ == 0)
          first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(theirs) + " vs " +
                  std::to_string(mine);
      }
    EXPECT_EQ(mismatches, 0) << "first at " << first;
  }
}

// A smooth image with noise (differences of every size the coders carry).
std::vector<uint16_t> Image(int w, int h, int bits, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::vector<uint16_t> v(static_cast<size_t>(w) * h);
  const int max = (1 << bits) - 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = (x * 7 + y * 3) % (max + 1) + static_cast<int>(rng() % 64) - 32;
      if (rng() % 50 == 0)
        s = static_cast<int>(rng() % (max + 1));
      v[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(s, 0, max));
    }
  return v;
}

// One raw IFD: size, 12 bits, the compression and photometric codes, the
// maker's make and model, a 2 x 2 colour filter, the stream as one strip.
std::vector<uint8_t> RawTiff(RavZByteOrder order, int w, int h, uint16_t compression, uint16_t photometric,
                             const std::string& make, const std::string& model, const std::vector<uint8_t>& stream,
                             uint64_t* stripOffset)
{
  RavTestTiffBuilder b(order);
  const auto ifd = b.addIfd();
  b.setLongs(ifd, 256, {static_cast<uint32_t>(w)});
  b.setLongs(ifd, 257, {static_cast<uint32_t>(h)});
  b.setShorts(ifd, 258, {12});
  b.setShorts(ifd, 259, {compression});
  b.setShorts(ifd, 262, {photometric});
  b.setAscii(ifd, 271, make);
  b.setAscii(ifd, 272, model);
  b.setShorts(ifd, 277, {1});
  b.setLongs(ifd, 278, {static_cast<uint32_t>(h)});
  b.setShorts(ifd, 33421, {2, 2});
  b.setBytes(ifd, 33422, {0, 1, 1, 2});
  b.setStrips(ifd, {stream});
  std::vector<uint8_t> file = b.build();
  *stripOffset = b.stripOffset(ifd, 0);
  return file;
}

struct Mem {
  std::vector<uint8_t> bytes;
  RavZStorageMemBrowse storage;
  explicit Mem(const std::vector<uint8_t>& b) : bytes(b), storage(bytes.data(), static_cast<LONG>(bytes.size())) {}
};

class RawPeers : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!Installed("dcraw") && !Installed("unprocessed_raw"))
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
    const auto img = Image(w, h, 12, static_cast<uint32_t>(w + h));
    uint64_t at = 0;
    const auto file = RawTiff(RavZByteOrder::Little, w, h, 32767, 32803, "SONY", "DSLR-A100",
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
    ExpectPeersAgree(RunPeers(m_dir, "sony.arw", file), ours, w, h);
  }
}

TEST_F(RawPeers, Kodak65000BlocksInTheirTiffContainer)
{
  // Width 300: a 256-sample block and a 44-sample one; block 1 stored raw
  // (its first byte 0xD1), its words in the file's byte order.
  const int w = 300, h = 24;
  auto img = Image(w, h, 12, 11);
  for (int y = 0; y < h; ++y) {
    img[static_cast<size_t>(y) * w + 256] = 0xD12;
    img[static_cast<size_t>(y) * w + 258] = 0x1AB;
  }
  for (const RavZByteOrder order : {RavZByteOrder::Big, RavZByteOrder::Little}) {
    const bool big = order == RavZByteOrder::Big;
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    uint64_t at = 0;
    const auto file = RawTiff(order, w, h, 65000, 32803, "Kodak", "DCS Pro 14N",
                              rav_test::EncodeKodakCFA(img, w, h, {1}, big), &at);
    Mem m(file);
    ASSERT_EQ(m.storage.Seek(static_cast<LONG>(at), RAVZ_SEEK_SET), 0);
    RavZDecompressorKodak kodak;
    ASSERT_EQ(kodak.Open(&m.storage, static_cast<int32_t>(file.size() - at), 32803, w, h, big), 0);
    std::vector<uint16_t> ours(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(kodak.DecodeRow(ours.data() + static_cast<size_t>(y) * w), 0) << y;
    ASSERT_EQ(ours, img);
    ExpectPeersAgree(RunPeers(m_dir, big ? "kodak_mm.kdc" : "kodak_ii.kdc", file), ours, w, h);
  }
}

// Canon's heap file: a 26-byte header ("II", header length, "HEAPCCDR"), then
// one heap holding the raw data at its start (file offset 26), the make and
// model, the sensor size and the decoder table number, its record table at
// the end.  The heap is padded with zeros to 16 KiB so that readers looking
// at the file's first 16 KiB for 0xFF pairs see only the file's own bytes.
std::vector<uint8_t> CanonHeapFile(const std::vector<uint8_t>& raw, int32_t table, int w, int h)
{
  std::vector<uint8_t> f = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 2, 0, 1, 0};
  f.resize(26, 0);
  const auto put16 = [](std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  const auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
  };
  std::vector<uint8_t> heap;
  std::vector<uint32_t> records;  // tag, size, offset
  const auto add = [&](uint16_t tag, const std::vector<uint8_t>& data) {
    if (heap.size() % 2)
      heap.push_back(0);
    records.insert(records.end(), {tag, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(heap.size())});
    heap.insert(heap.end(), data.begin(), data.end());
  };
  add(0x2005, raw);
  const std::string names("Canon\0Canon EOS D30\0", 20);
  add(0x080A, std::vector<uint8_t>(names.begin(), names.end()));
  std::vector<uint8_t> sensor;
  for (uint32_t v : {0u, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0u, 0u, 0u, 0u, 0u})
    put16(sensor, v);
  add(0x1031, sensor);
  std::vector<uint8_t> decoder;
  put32(decoder, static_cast<uint32_t>(table));
  add(0x1835, decoder);
  if (heap.size() < 0x4000)
    heap.resize(0x4000, 0);
  const uint32_t tableAt = static_cast<uint32_t>(heap.size());
  put16(heap, static_cast<uint32_t>(records.size() / 3));
  for (size_t i = 0; i < records.size(); i += 3) {
    put16(heap, records[i]);
    put32(heap, records[i + 1]);
    put32(heap, records[i + 2]);
  }
  put32(heap, tableAt);
  f.insert(f.end(), heap.begin(), heap.end());
  return f;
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
    auto img = Image(w, h, c.lowBits ? 12 : 10, static_cast<uint32_t>(c.table * 2 + c.lowBits));
    if (c.lowBits) {
      // Low-bit bytes 514..575 all 0xFF (every low pair 3): the data show
      // low bits to a reader deciding from the bytes, as a camera's do.
      for (size_t i = 514 * 4; i < 576 * 4; ++i)
        img[i] |= 3;
    }
    const auto file = CanonHeapFile(rav_test::EncodeCanon(img, w, h, c.pair, c.lowBits, 514), c.table, w, h);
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
    ExpectPeersAgree(RunPeers(m_dir, "canon.crw", file), ours, w, h, c.lowBits ? 1 : 4);
  }
}

// Nikon's file: IFD0 with make and model, the raw image in a sub-IFD
// (compression 34713, 12 or 14 bits), and in the EXIF IFD the maker note
// ("Nikon", version 2.10, its own big-endian TIFF) whose tag 0x96 holds the
// decoding record: two version bytes (0x46: lossless; 0x44 0x20: lossy with
// a curve), four initial predictors, the curve's point count and points
// (spread evenly over the sample range), and at byte 562 the split row.
std::vector<uint8_t> NikonFile(const std::vector<uint8_t>& stream, int w, int h, int bits, bool lossy,
                               const std::vector<uint16_t>& points, int split, uint64_t* stripOffset)
{
  std::vector<uint8_t> record = {static_cast<uint8_t>(lossy ? 0x44 : 0x46), static_cast<uint8_t>(lossy ? 0x20 : 0x30)};
  const auto put16 = [&](uint32_t v) {
    record.push_back(static_cast<uint8_t>(v >> 8));
    record.push_back(static_cast<uint8_t>(v));
  };
  for (int i = 0; i < 4; ++i)
    put16(0);
  put16(static_cast<uint32_t>(points.size()));
  for (uint16_t p : points)
    put16(p);
  record.resize(562, 0);
  put16(static_cast<uint32_t>(split));
  RavTestTiffBuilder note(RavZByteOrder::Big);
  note.setBytes(note.addIfd(), 0x96, record, RavTestTiffType::Undefined);
  const std::vector<uint8_t> noteTiff = note.build();
  std::vector<uint8_t> makerNote = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
  makerNote.insert(makerNote.end(), noteTiff.begin(), noteTiff.end());

  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, "NIKON CORPORATION");
  b.setAscii(ifd0, 272, "NIKON D3X");
  const auto raw = b.addSubIfd(ifd0, 330);
  b.setLongs(raw, 254, {0});
  b.setLongs(raw, 256, {static_cast<uint32_t>(w)});
  b.setLongs(raw, 257, {static_cast<uint32_t>(h)});
  b.setShorts(raw, 258, {static_cast<uint16_t>(bits)});
  b.setShorts(raw, 259, {34713});
  b.setShorts(raw, 262, {32803});
  b.setShorts(raw, 277, {1});
  b.setLongs(raw, 278, {static_cast<uint32_t>(h)});
  b.setShorts(raw, 33421, {2, 2});
  b.setBytes(raw, 33422, {0, 1, 1, 2});
  b.setStrips(raw, {stream});
  const auto exif = b.addSubIfd(ifd0, 34665);
  b.setBytes(exif, 0x927C, makerNote, RavTestTiffType::Undefined);
  std::vector<uint8_t> file = b.build();
  *stripOffset = b.stripOffset(raw, 0);
  return file;
}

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
    const auto img = Image(w, h, c.bits, static_cast<uint32_t>(c.tree * 10 + c.split));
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
    const auto file = NikonFile(stream, w, h, c.bits, lossy, points, c.split, &at);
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
    ExpectPeersAgree(RunPeers(m_dir, "nikon.nef", file), ours, w, h);
  }
}

}  // namespace
