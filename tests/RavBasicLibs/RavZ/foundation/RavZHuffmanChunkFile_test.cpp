// Parameter blocks of the chunk file: stored and Huffman-coded payloads,
// the walk to a chunk, byte order, and hostile payloads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZHuffmanChunkFile.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Writing leaves the position at the end, so the storage is rewound before it is read. An empty
// storage skips the read and gives an empty vector.
std::vector<uint8_t> StoredBytes(RavZStorageMemoryWrite& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.GetSize()));
  s.Seek(0, RAVZ_SEEK_SET);
  LONG n = s.GetSize();
  if (n > 0) s.Read(v.data(), n);
  return v;
}

// Text-like bytes: skewed letter frequencies, line breaks.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = rng() % 100;
    // About 60 percent of the bytes come from seven letters and 30 percent from ten digits, which
    // gives the coder something to gain. The rest are drawn again over the full byte range, so
    // codes for rare values are needed too.
    v[i] = r < 60 ? static_cast<uint8_t>('a' + r % 7) : r < 90 ? static_cast<uint8_t>('0' + r % 10)
                                                               : static_cast<uint8_t>(rng());
    if (i % 61 == 60) v[i] = '\n';
  }
  return v;
}

std::vector<uint8_t> Write(const std::vector<uint8_t>& src, bool force, int32_t block, int32_t type, int32_t key,
                           bool header) {
  RavZStorageMemBrowse in(src.data(), static_cast<LONG>(src.size()));
  RavZStorageMemoryWrite out;
  EXPECT_EQ(RavZHuffmanWriteChunkFile(&in, &out, force, block, type, key, header), 0);
  return StoredBytes(out);
}

// A key of -1 accepts the first chunk of the given type. The start value -7 for k would show up if
// a successful read failed to report the key it found, and the position is taken after the call to
// check where the reader stops.
int16_t Read(const std::vector<uint8_t>& file, int32_t type, int32_t key, bool header, std::vector<uint8_t>* out,
             int32_t* found = nullptr, LONG* positionAfter = nullptr) {
  RavZStorageMemBrowse in(file.data(), static_cast<LONG>(file.size()));
  RavZStorageMemoryWrite sink;
  bool big = false;
  int32_t k = -7;
  const int16_t st = RavZHuffmanReadChunkFile(&in, &sink, type, key, &big, &k, header);
  if (found) *found = k;
  if (positionAfter) *positionAfter = in.GetPosition();
  *out = StoredBytes(sink);
  return st;
}

// The block lengths cover several shapes: 5000 bytes in blocks of 7 need 715 blocks with a short
// last one, and 70000 bytes in blocks of 65536 need two.
TEST(RavZHuffmanChunkFile, RoundTrips) {
  const struct {
    size_t size;
    bool force;
    int32_t block;
  } cases[] = {{0, true, 0x7fff},     {1, true, 0x7fff},    {100000, true, 0x7fff}, {100000, false, 0x7fff},
               {5000, true, 7},       {70000, true, 65536}, {3, false, 0x7fff}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.block));
    const auto src = Text(c.size, static_cast<uint32_t>(c.size));
    const auto file = Write(src, c.force, c.block, 300, 2, true);
    std::vector<uint8_t> back;
    int32_t found = 0;
    ASSERT_EQ(Read(file, 300, -1, true, &back, &found), 0);
    EXPECT_EQ(back, src);
    EXPECT_EQ(found, 2);
    // The byte right after the chunk header names the method: 1 for Huffman-coded, 0 for stored.
    // Three bytes that are not forced stay stored, since the table of code lengths alone takes 128
    // bytes.
    const uint8_t method = file[RavZFileFormat::kHeaderSize + RavZFileFormat::kChunkHeaderSize];
    if (c.force || c.size > 1000) {
      EXPECT_EQ(method, 1) << "text this size codes smaller";
    }
    if (c.size == 3 && !c.force) {
      EXPECT_EQ(method, 0);
    }
    if (c.size == 100000) {
      EXPECT_LT(file.size(), src.size() * 3 / 4);
    }
  }
  // A single repeated byte (one code of length 1).
  const std::vector<uint8_t> same(4000, 'z');
  std::vector<uint8_t> back;
  ASSERT_EQ(Read(Write(same, true, 0x7fff, 300, 0, true), 300, 0, true, &back), 0);
  EXPECT_EQ(back, same);
}

// Only the first chunk is written with a file header; the others are appended bare. Finding type
// 302 with key 6 means passing over key 1 and key 5, while key -1 stops at key 5.
TEST(RavZHuffmanChunkFile, WalksToTheChunkAndLeavesAfterIt) {
  const auto a = Text(500, 1), b = Text(800, 2);
  auto file = Write(a, true, 0x7fff, 300, 1, true);
  const auto second = Write(b, false, 0x7fff, 302, 5, false);
  file.insert(file.end(), second.begin(), second.end());
  const auto third = Write(a, true, 0x7fff, 302, 6, false);
  file.insert(file.end(), third.begin(), third.end());
  std::vector<uint8_t> back;
  int32_t found = 0;
  LONG after = 0;
  ASSERT_EQ(Read(file, 302, 6, true, &back, &found, &after), 0);
  EXPECT_EQ(back, a);
  EXPECT_EQ(after, static_cast<LONG>(file.size()));
  ASSERT_EQ(Read(file, 302, -1, true, &back, &found), 0);
  EXPECT_EQ(back, b);
  EXPECT_EQ(found, 5);
  // Missing type or key: -1 and the storage back where it was.
  EXPECT_EQ(Read(file, 310, -1, true, &back, nullptr, &after), -1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(Read(file, 300, 9, true, &back), -1);
  // Not a chunk file.
  EXPECT_EQ(Read(Text(200, 3), 300, -1, true, &back), -1);
}

TEST(RavZHuffmanChunkFile, SwappedFile) {
  // A file whose header says its words are swapped: every word big-endian.
  const auto src = Text(3000, 4);
  auto file = Write(src, true, 0x7fff, 300, 3, true);
  auto swap = [&file](size_t at) {
    std::swap(file[at], file[at + 3]);
    std::swap(file[at + 1], file[at + 2]);
  };
  file[64] = 1;  // byte-order word: not 0
  swap(68);
  swap(72);
  size_t p = RavZFileFormat::kHeaderSize;
  for (int i = 0; i < 5; ++i) swap(p + 4 * i);
  // The method is a single byte, so the words after it are not aligned to four bytes and have to
  // be swapped byte by byte.
  p += RavZFileFormat::kChunkHeaderSize + 1;
  swap(p);  // block length
  p += 4;
  while (p < file.size()) {
    swap(p);  // decoded length
    const size_t countAt = p + 4 + 128;
    // The coded count is assembled while it is still little-endian. After the swap the same
    // expression would give a wrong length and the loop would miss the next block.
    const uint32_t coded = file[countAt] | file[countAt + 1] << 8 | file[countAt + 2] << 16 |
                           static_cast<uint32_t>(file[countAt + 3]) << 24;
    swap(countAt);
    p = countAt + 4 + coded;
  }
  std::vector<uint8_t> back;
  RavZStorageMemBrowse in(file.data(), static_cast<LONG>(file.size()));
  RavZStorageMemoryWrite sink;
  bool big = false;
  ASSERT_EQ(RavZHuffmanReadChunkFile(&in, &sink, 300, 3, &big, nullptr, true), 0);
  EXPECT_TRUE(big);
  EXPECT_EQ(StoredBytes(sink), src);
}

TEST(RavZHuffmanChunkFile, HostilePayloads) {
  const auto src = Text(2000, 5);
  const auto good = Write(src, true, 0x7fff, 300, 0, false);
  const size_t payload = RavZFileFormat::kChunkHeaderSize + 1;
  // The payload holds the block length, the decoded length, 128 bytes of code lengths, the coded
  // count and then the coded bytes, so the code lengths start eight bytes in.
  const size_t lengths = payload + 4 + 4;
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&, size_t, size_t);
  };
  // Each case breaks one rule. The bytes 0x11 0x11 claim four codes of length 1 where two can
  // exist. A decoded length of 0x7fff equals the block length and passes that limit, so the reader
  // must notice that the codes run out.
  const Case cases[] = {
      {"oversubscribed lengths", [](std::vector<uint8_t>& f, size_t, size_t l) { f[l] = 0x11; f[l + 1] = 0x11; }},
      {"decoded length above the block length",
       [](std::vector<uint8_t>& f, size_t p, size_t) { f[p] = 4; f[p + 1] = f[p + 2] = f[p + 3] = 0; }},
      {"block length 0", [](std::vector<uint8_t>& f, size_t p, size_t) { f[p] = f[p + 1] = 0; }},
      {"coded count past the chunk", [](std::vector<uint8_t>& f, size_t, size_t l) { f[l + 128 + 3] = 0x40; }},
      {"decoded length larger than the codes",
       [](std::vector<uint8_t>& f, size_t p, size_t) { f[p + 4] = 0xff; f[p + 5] = 0x7f; }},
      {"chunk size below its header", [](std::vector<uint8_t>& f, size_t, size_t) { f[0] = 19; f[1] = 0; }},
      {"chunk size past the end", [](std::vector<uint8_t>& f, size_t, size_t) { f[3] = 0x70; }},
      {"unknown method", [](std::vector<uint8_t>& f, size_t p, size_t) { f[p - 1] = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so damage does not add up.
    auto file = good;
    c.damage(file, payload, lengths);
    std::vector<uint8_t> back;
    LONG after = 0;
    EXPECT_EQ(Read(file, 300, 0, false, &back, nullptr, &after), -1);
    EXPECT_EQ(after, 0);
  }
  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); n += 37) {
    // n stays below the full size, so at least one byte is missing. A cut at 37 falls inside the
    // code lengths, later ones inside the coded bytes.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), back;
    EXPECT_EQ(Read(cut, 300, 0, false, &back), -1) << n;
  }
}

}  // namespace
