/*
 * Packs the rest of a storage into one typed chunk, and finds and unpacks such a chunk again.
 * Writing reads the source into memory, codes it block by block (frequencies, code lengths,
 * canonical codes, bits) and picks the coded or the stored form before the first byte goes to
 * dest. Reading steps from chunk header to chunk header by their sizes and hands a matching
 * Huffman payload to the decoder, which rebuilds the codes from the stored lengths alone. Both
 * directions share the routine that assigns codes, so changing it changes the format.
 */
#include "RavZ/foundation/RavZHuffmanChunkFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"

namespace {

// Bounds two things: a length must fit the 4-bit field of the block header, and the decoder's
// table has 2^15 = 32768 entries.
constexpr int32_t kRavZHuffMaxLength = 15;
constexpr size_t kRavZHuffLengthBytes = 128;
constexpr uint32_t kRavZHuffChunkMark = 1;
constexpr size_t kRavZHuffByteOrderOffset = 64;
constexpr size_t kRavZHuffVersionOffset = 68;
constexpr size_t kRavZHuffFirstOffset = 72;

// Appends v byte by byte, independent of the machine's own order: 0x01020304 becomes 01 02 03 04
// when big, 04 03 02 01 otherwise.
void RavZHuffPut32(std::vector<uint8_t>& out, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) {
    const int shift = big ? 24 - 8 * i : 8 * i;
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

// Code lengths (0 unused, 1..15) of the byte values for their frequencies:
// a Huffman code whose longer codes are folded into 15 bits.
void RavZHuffLengths(const uint64_t* freq, uint8_t* lengths) {
  std::memset(lengths, 0, 256);
  struct Node {
    uint64_t weight;
    int32_t left;
    int32_t right;
  };
  std::vector<Node> nodes;
  nodes.reserve(512);
  using Item = std::pair<uint64_t, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  for (int32_t s = 0; s < 256; ++s) {
    if (freq[s] == 0) continue;
    // A leaf stores its symbol as -1 - s, so it is always negative (0 becomes -1, 255 becomes
    // -256), while inner nodes hold indices from 0 up. The sign alone tells them apart later.
    nodes.push_back(Node{freq[s], -1 - s, -1 - s});
    heap.push({freq[s], static_cast<int32_t>(nodes.size() - 1)});
  }
  if (nodes.empty()) return;
  // A lone symbol would sit at depth 0, which means unused in the length table, so it gets a
  // one-bit code.
  if (nodes.size() == 1) {
    lengths[-1 - nodes[0].left] = 1;
    return;
  }
  // Joins the two lightest nodes until one root is left. Equal weights are ordered by node index,
  // so the same frequencies give the same tree.
  while (heap.size() > 1) {
    const Item a = heap.top();
    heap.pop();
    const Item b = heap.top();
    heap.pop();
    nodes.push_back(Node{a.first + b.first, a.second, b.second});
    heap.push({a.first + b.first, static_cast<int32_t>(nodes.size() - 1)});
  }
  // Depth of every leaf.
  std::array<int32_t, 512> count{};
  std::vector<std::pair<int32_t, int32_t>> stack{{heap.top().second, 0}};
  std::vector<std::pair<int32_t, int32_t>> leaves;  // (depth, symbol)
  while (!stack.empty()) {
    const auto [n, depth] = stack.back();
    stack.pop_back();
    const Node& node = nodes[static_cast<size_t>(n)];
    if (node.left < 0) {
      leaves.push_back({depth, -1 - node.left});
      ++count[static_cast<size_t>(depth)];
      continue;
    }
    stack.push_back({node.left, depth + 1});
    stack.push_back({node.right, depth + 1});
  }
  // Fold lengths above 15 (as the JPEG standard limits its tables).
  for (int32_t i = 511; i > kRavZHuffMaxLength; --i) {
    while (count[static_cast<size_t>(i)] > 0) {
      // Each round removes two codes of length i: one symbol moves up to i - 1, the other pairs
      // with a symbol of a shorter length j, both now at j + 1. With i = 17 and j = 14, two 17s
      // and a 14 become a 16 and two 15s. The number of symbols and the Kraft sum stay the same,
      // so the lengths still form a complete code.
      int32_t j = i - 2;
      while (count[static_cast<size_t>(j)] == 0) --j;
      count[static_cast<size_t>(i)] -= 2;
      count[static_cast<size_t>(i - 1)] += 1;
      count[static_cast<size_t>(j + 1)] += 2;
      count[static_cast<size_t>(j)] -= 1;
    }
  }
  // The most frequent symbols take the shortest lengths.
  std::vector<int32_t> order;
  for (const auto& l : leaves) order.push_back(l.second);
  // Folding changed only the number of codes per length, so symbols are dealt out afresh. Ties go
  // to the lower byte value, which keeps the output reproducible.
  std::sort(order.begin(), order.end(), [freq](int32_t a, int32_t b) {
    return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
  });
  size_t k = 0;
  for (int32_t len = 1; len <= kRavZHuffMaxLength; ++len)
    for (int32_t c = 0; c < count[static_cast<size_t>(len)]; ++c) lengths[order[k++]] = static_cast<uint8_t>(len);
}

// Canonical codes of the lengths: symbols ordered by length, then value.
void RavZHuffCodes(const uint8_t* lengths, uint16_t* codes) {
  // Lengths 2, 1, 2 for a, b, c give b = 0, then the step to length 2 doubles 1 to 2, so a = 10
  // and c = 11 in binary. No code is the prefix of another.
  uint32_t code = 0;
  for (int32_t len = 1; len <= kRavZHuffMaxLength; ++len) {
    for (int32_t s = 0; s < 256; ++s) {
      if (lengths[s] != len) continue;
      codes[s] = static_cast<uint16_t>(code);
      ++code;
    }
    code <<= 1;
  }
}

// Codes source bytes into Huffman blocks of at most blockLength bytes.
bool RavZHuffEncode(const uint8_t* data, size_t size, size_t blockLength, bool big, std::vector<uint8_t>& out) {
  for (size_t start = 0; start < size; start += blockLength) {
    const size_t n = std::min(blockLength, size - start);
    const uint8_t* p = data + start;
    uint64_t freq[256] = {};
    for (size_t i = 0; i < n; ++i) ++freq[p[i]];
    uint8_t lengths[256];
    uint16_t codes[256] = {};
    RavZHuffLengths(freq, lengths);
    RavZHuffCodes(lengths, codes);
    RavZHuffPut32(out, static_cast<uint32_t>(n), big);
    for (size_t i = 0; i < kRavZHuffLengthBytes; ++i)
      out.push_back(static_cast<uint8_t>(lengths[2 * i] | (lengths[2 * i + 1] << 4)));
    // The coded size is known only after coding, so a zero word holds its place. An offset is kept
    // rather than a pointer because the vector may move as it grows.
    const size_t countAt = out.size();
    RavZHuffPut32(out, 0, big);
    uint64_t acc = 0;
    int32_t bits = 0;
    const size_t codedStart = out.size();
    for (size_t i = 0; i < n; ++i) {
      // Fewer than 8 bits remain between symbols, so at most 22 are pending here. Bits already
      // written stay above them and are dropped by the byte cast.
      acc = (acc << lengths[p[i]]) | codes[p[i]];
      bits += lengths[p[i]];
      while (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<uint8_t>(acc >> bits));
      }
    }
    // Left-aligns the remainder: the three bits 101 are written as 10100000.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    const uint64_t coded = out.size() - codedStart;
    if (coded > UINT32_MAX) return false;
    std::vector<uint8_t> word;
    RavZHuffPut32(word, static_cast<uint32_t>(coded), big);
    std::memcpy(out.data() + countAt, word.data(), 4);
  }
  return true;
}

// Decodes the Huffman payload (after the method byte) into dest.
int16_t RavZHuffDecode(RavZByteReader& in, RavZStorage* dest) {
  const uint32_t blockLength = in.u32();
  if (!in.ok() || blockLength < 1 || blockLength > static_cast<uint32_t>(RAVZ_HUFFMAN_CHUNK_MAX_BLOCK)) return -1;
  // Indexed by the next 15 bits of input, so a single lookup yields both symbol and length. It is
  // allocated once and refilled for each block.
  std::vector<uint16_t> table(size_t{1} << kRavZHuffMaxLength);
  std::vector<uint8_t> out;
  out.reserve(64 * 1024);
  while (in.remaining() > 0) {
    const uint32_t n = in.u32();
    uint8_t lengths[256];
    for (size_t i = 0; i < kRavZHuffLengthBytes; ++i) {
      const uint8_t b = in.u8();
      lengths[2 * i] = b & 0x0F;
      lengths[2 * i + 1] = static_cast<uint8_t>(b >> 4);
    }
    const uint32_t coded = in.u32();
    if (!in.ok() || n < 1 || n > blockLength || coded > in.remaining()) return -1;
    // Kraft sum: an oversubscribed set of lengths is no code.
    uint32_t kraft = 0;
    for (const uint8_t l : lengths)
      if (l) kraft += 1u << (kRavZHuffMaxLength - l);
    // Must precede the table fill: with a larger sum, first + k could run past the table. A
    // smaller sum is accepted, as the one-symbol code needs it; its unused entries stay 0.
    if (kraft > (1u << kRavZHuffMaxLength)) return -1;
    uint16_t codes[256] = {};
    RavZHuffCodes(lengths, codes);
    // Entry: symbol in the low byte, length above it; 0 = no code.
    std::fill(table.begin(), table.end(), uint16_t{0});
    for (int32_t s = 0; s < 256; ++s) {
      const int32_t l = lengths[s];
      if (!l) continue;
      // Every 15-bit value that starts with the code maps to its symbol. Code 10 of length 2
      // starts at 2 << 13 = 16384 and fills 8192 entries, up to 24575.
      const uint32_t first = static_cast<uint32_t>(codes[s]) << (kRavZHuffMaxLength - l);
      const uint32_t span = 1u << (kRavZHuffMaxLength - l);
      for (uint32_t k = 0; k < span; ++k) table[first + k] = static_cast<uint16_t>((l << 8) | s);
    }
    RavZByteView bytes;
    if (!in.view().trySub(in.position(), coded, bytes)) return -1;
    in.skip(coded);
    const uint8_t* b = bytes.data();
    uint64_t acc = 0;
    int64_t bits = 0;  // valid bits in acc
    uint64_t next = 0;
    uint32_t produced = 0;
    const uint64_t totalBits = static_cast<uint64_t>(coded) * 8;
    uint64_t consumed = 0;
    while (produced < n) {
      // Valid bits are kept at the top of acc. Refilling up to 56 leaves room for a whole byte and
      // gives at least 57 bits while input lasts, more than the longest code.
      while (bits <= 56 && next < coded) {
        acc |= static_cast<uint64_t>(b[next++]) << (56 - bits);
        bits += 8;
      }
      const uint32_t peek = static_cast<uint32_t>(acc >> (64 - kRavZHuffMaxLength));
      const uint16_t e = table[peek];
      const uint32_t l = e >> 8;
      // Past the last byte acc supplies zeros that could look like a code, so the bits used are
      // checked against the real count. Length 0 means that no code matches.
      if (l == 0 || consumed + l > totalBits) return -1;
      out.push_back(static_cast<uint8_t>(e & 0xFF));
      acc <<= l;
      bits -= l;
      consumed += l;
      ++produced;
      // The buffer carries over from block to block and is flushed at 64 KB, so dest may already
      // hold decoded bytes when a later block fails.
      if (out.size() >= 64 * 1024) {
        const int16_t st = RavZStorage::WriteData(dest, out.data(), static_cast<LONG>(out.size()));
        if (st != 0) return st;
        out.clear();
      }
    }
  }
  if (!out.empty()) return RavZStorage::WriteData(dest, out.data(), static_cast<LONG>(out.size()));
  return 0;
}

// Restores the storage's position unless released.
class RavZHuffPositionGuard {
 public:
  // Dereferences s at once, so callers check for null first.
  explicit RavZHuffPositionGuard(RavZStorage* s) : m_storage(s), m_position(s->GetPosition()) {}
  ~RavZHuffPositionGuard() {
    if (m_storage) m_storage->Seek(m_position, RAVZ_SEEK_SET);
  }
  RavZHuffPositionGuard(const RavZHuffPositionGuard&) = delete;
  RavZHuffPositionGuard& operator=(const RavZHuffPositionGuard&) = delete;
  void Release() { m_storage = nullptr; }
  LONG Position() const { return m_position; }

 private:
  RavZStorage* m_storage;
  LONG m_position;
};

}  // namespace

// An empty source is still a valid chunk: unless Huffman is forced, its payload is the single
// method byte 0 and the chunk size is 21.
int16_t RavZHuffmanWriteChunkFile(RavZStorage* source, RavZStorage* dest, bool forceHuffman, int32_t blockLength,
                                  int32_t type, int32_t key, bool withHeader) {
  if (!source || !dest || blockLength < 1 || blockLength > RAVZ_HUFFMAN_CHUNK_MAX_BLOCK) return -1;
  const int64_t position = source->GetPosition();
  const int64_t size = static_cast<int64_t>(source->GetSize()) - position;
  if (position < 0 || size < 0) return -1;
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (size > 0) {
    const int16_t st = RavZStorage::ReadData(source, data.data(), static_cast<LONG>(size));
    if (st != 0) return st;
  }
  std::vector<uint8_t> payload;
  try {
    std::vector<uint8_t> coded;
    coded.push_back(1);
    RavZHuffPut32(coded, static_cast<uint32_t>(blockLength), false);
    if (!RavZHuffEncode(data.data(), data.size(), static_cast<size_t>(blockLength), false, coded)) return -1;
    // The coded form counts without its method byte and block length.
    if (forceHuffman || coded.size() - 5 + 4 < data.size()) {
      payload.swap(coded);
    } else {
      payload.reserve(data.size() + 1);
      payload.push_back(0);
      payload.insert(payload.end(), data.begin(), data.end());
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const uint64_t chunkSize = payload.size() + RavZFileFormat::kChunkHeaderSize;
  // Checked before the file header is written, so an oversized chunk leaves dest untouched.
  if (chunkSize > static_cast<uint64_t>(RAVZ_STG_MAX)) return -1;
  if (withHeader) {
    unsigned char header[RavZFileFormat::kHeaderSize];
    RavZFileFormat::InitHeader(header);
    const int16_t st = RavZStorage::WriteData(dest, header, static_cast<LONG>(sizeof header));
    if (st != 0) return st;
  }
  std::vector<uint8_t> chunk;
  RavZHuffPut32(chunk, static_cast<uint32_t>(chunkSize), false);
  RavZHuffPut32(chunk, kRavZHuffChunkMark, false);
  RavZHuffPut32(chunk, static_cast<uint32_t>(type), false);
  RavZHuffPut32(chunk, static_cast<uint32_t>(key), false);
  RavZHuffPut32(chunk, static_cast<uint32_t>(RavZFileFormat::kChunkHeaderSize), false);
  int16_t st = RavZStorage::WriteData(dest, chunk.data(), static_cast<LONG>(chunk.size()));
  if (st == 0) st = RavZStorage::WriteData(dest, payload.data(), static_cast<LONG>(payload.size()));
  return st;
}

// On failure foundKey keeps its old value, but bigEndian is already set once the file header has
// passed its checks.
int16_t RavZHuffmanReadChunkFile(RavZStorage* source, RavZStorage* dest, int32_t type, int32_t key, bool* bigEndian,
                                 int32_t* foundKey, bool headerExpected) {
  if (!source || !dest) return -1;
  RavZHuffPositionGuard guard(source);
  int64_t start = guard.Position();
  RavZByteOrder order = RavZByteOrder::Little;
  if (headerExpected) {
    unsigned char header[RavZFileFormat::kHeaderSize];
    if (RavZStorage::ReadData(source, header, static_cast<LONG>(sizeof header)) != 0) return -1;
    if (std::memcmp(header, "RAV ", 4) != 0) return -1;
    RavZByteReader words(RavZByteView(header, sizeof header), RavZByteOrder::Little);
    words.seek(kRavZHuffByteOrderOffset);
    // A test against zero gives the same answer in either byte order, so this word can be read
    // before the order is known; version and first offset are read after the switch.
    const bool swapped = words.u32() != 0;
    if (swapped) order = RavZByteOrder::Big;
    words.setOrder(order);
    words.seek(kRavZHuffVersionOffset);
    const uint32_t version = words.u32();
    words.seek(kRavZHuffFirstOffset);
    const uint32_t first = words.u32();
    if (!words.ok() || version != RavZFileFormat::kVersion) return -1;
    if (bigEndian) *bigEndian = swapped;
    // The first-chunk offset counts from the file header, not from the storage's start, so a chunk
    // file may be embedded at a later position.
    start += first;
  } else if (bigEndian && *bigEndian) {
    order = RavZByteOrder::Big;
  }
  const int64_t total = source->GetSize();
  for (;;) {
    unsigned char raw[RavZFileFormat::kChunkHeaderSize];
    // Also the normal end of the search: when no room for another header is left, no chunk
    // matched.
    if (start < 0 || start > total - static_cast<int64_t>(sizeof raw)) return -1;
    if (RavZStorage::SeekTo(source, static_cast<LONG>(start), RAVZ_SEEK_SET) != 0 ||
        RavZStorage::ReadData(source, raw, static_cast<LONG>(sizeof raw)) != 0)
      return -1;
    RavZByteReader words(RavZByteView(raw, sizeof raw), order);
    const uint32_t size = words.u32();
    const uint32_t mark = words.u32();
    const auto chunkType = static_cast<int32_t>(words.u32());
    const auto chunkKey = static_cast<int32_t>(words.u32());
    const uint32_t offset = words.u32();
    // Guarantees that the walk advances by at least a header each time, so it ends. A chunk at 76
    // with size 40 leads to 116.
    if (size < RavZFileFormat::kChunkHeaderSize) return -1;
    const int64_t end = start + size;
    if (mark == kRavZHuffChunkMark && chunkType == type && (key == -1 || chunkKey == key)) {
      // Makes the payload at least one byte long, so there is a method byte to read, and keeps it
      // inside the storage.
      if (offset < RavZFileFormat::kChunkHeaderSize || offset >= size || end > total) return -1;
      const int64_t payloadSize = static_cast<int64_t>(size) - offset;
      std::vector<uint8_t> payload;
      try {
        payload.resize(static_cast<size_t>(payloadSize));
      } catch (const std::bad_alloc&) {
        return -1;
      }
      if (RavZStorage::SeekTo(source, static_cast<LONG>(start + offset), RAVZ_SEEK_SET) != 0 ||
          RavZStorage::ReadData(source, payload.data(), static_cast<LONG>(payloadSize)) != 0)
        return -1;
      RavZByteReader in(RavZByteView(payload.data(), payload.size()), order);
      const uint8_t method = in.u8();
      int16_t st = -1;
      if (method == 0) {
        st = payloadSize > 1 ? RavZStorage::WriteData(dest, payload.data() + 1, static_cast<LONG>(payloadSize - 1))
                             : int16_t{0};
      } else if (method == 1) {
        st = RavZHuffDecode(in, dest);
      }
      if (st != 0) return -1;
      if (foundKey) *foundKey = chunkKey;
      // Moves past the chunk before the guard is released; without the release, its destructor
      // would seek back to the starting position.
      RavZStorage::SeekTo(source, static_cast<LONG>(end), RAVZ_SEEK_SET);
      guard.Release();
      return 0;
    }
    start = end;
  }
}
