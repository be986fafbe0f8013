/*
 * Rebuilds rows of 16-bit sensor samples from Huffman-coded differences, one group of eight rows
 * at a time. Open notes where the data lies and builds the lookup tables; the first DecodeRows
 * call runs Start, which fixes the image size, checks it against the data and positions the bit
 * reader. DecodeGroup then fills m_rows, from which DecodeRows hands out single rows. Bit
 * position, predictors and sample counter carry over between groups, so rows can only be decoded
 * in order. A separate function expands one bzip2 stream in a single call.
 */
#include "RavZ/decompress/RavZDecompressorCanon.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// One first and one second table. The symbol counts 13 and 164 are repeated as literals in
// TableCounts and Open, so they must change together.
struct CanonTablePair {
  uint8_t firstCounts[16];
  uint8_t firstSymbols[13];
  uint8_t secondCounts[16];
  uint8_t secondSymbols[164];
};

const CanonTablePair kCanonTables[3] = {
    {{0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0x04, 0x03, 0x05, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x00, 0x0a, 0x0b, 0xff},
     {0, 2, 2, 2, 1, 4, 2, 1, 2, 5, 1, 1, 0, 0, 0, 139},
     {0x03, 0x04, 0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22, 0x00, 0x21, 0x16,
      0x0a, 0xf0, 0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25, 0x41, 0x34, 0x42, 0x35, 0x51, 0x36, 0x37,
      0x38, 0x29, 0x79, 0x26, 0x1a, 0x39, 0x56, 0x57, 0x28, 0x27, 0x52, 0x55, 0x58, 0x43, 0x76, 0x59, 0x77, 0x54,
      0x61, 0xf9, 0x71, 0x78, 0x75, 0x96, 0x97, 0x49, 0xb7, 0x53, 0xd7, 0x74, 0xb6, 0x98, 0x47, 0x48, 0x95, 0x69,
      0x99, 0x91, 0xfa, 0xb8, 0x68, 0xb5, 0xb9, 0xd6, 0xf7, 0xd8, 0x67, 0x46, 0x45, 0x94, 0x89, 0xf8, 0x81, 0xd5,
      0xf6, 0xb4, 0x88, 0xb1, 0x2a, 0x44, 0x72, 0xd9, 0x87, 0x66, 0xd4, 0xf5, 0x3a, 0xa7, 0x73, 0xa9, 0xa8, 0x86,
      0x62, 0xc7, 0x65, 0xc8, 0xc9, 0xa1, 0xf4, 0xd1, 0xe9, 0x5a, 0x92, 0x85, 0xa6, 0xe7, 0x93, 0xe8, 0xc1, 0xc6,
      0x7a, 0x64, 0xe1, 0x4a, 0x6a, 0xe6, 0xb3, 0xf1, 0xd3, 0xa5, 0x8a, 0xb2, 0x9a, 0xba, 0x84, 0xa4, 0x63, 0xe5,
      0xc5, 0xf3, 0xd2, 0xc4, 0x82, 0xaa, 0xda, 0xe4, 0xf2, 0xca, 0x83, 0xa3, 0xa2, 0xc3, 0xea, 0xc2, 0xe2, 0xe3,
      0xff, 0xff}},
    {{0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0},
     {0x03, 0x02, 0x04, 0x01, 0x05, 0x00, 0x06, 0x07, 0x09, 0x08, 0x0a, 0x0b, 0xff},
     {0, 2, 2, 1, 4, 1, 4, 1, 3, 3, 1, 0, 0, 0, 0, 140},
     {0x02, 0x03, 0x01, 0x04, 0x05, 0x12, 0x11, 0x06, 0x13, 0x07, 0x08, 0x14, 0x22, 0x09, 0x21, 0x00, 0x23, 0x15,
      0x31, 0x32, 0x0a, 0x16, 0xf0, 0x24, 0x33, 0x41, 0x42, 0x19, 0x17, 0x25, 0x18, 0x51, 0x34, 0x43, 0x52, 0x29,
      0x35, 0x61, 0x39, 0x71, 0x62, 0x36, 0x53, 0x26, 0x38, 0x1a, 0x37, 0x81, 0x27, 0x91, 0x79, 0x55, 0x45, 0x28,
      0x72, 0x59, 0xa1, 0xb1, 0x44, 0x69, 0x54, 0x58, 0xd1, 0xfa, 0x57, 0xe1, 0xf1, 0xb9, 0x49, 0x47, 0x63, 0x6a,
      0xf9, 0x56, 0x46, 0xa8, 0x2a, 0x4a, 0x78, 0x99, 0x3a, 0x75, 0x74, 0x86, 0x65, 0xc1, 0x76, 0xb6, 0x96, 0xd6,
      0x89, 0x85, 0xc9, 0xf5, 0x95, 0xb4, 0xc7, 0xf7, 0x8a, 0x97, 0xb8, 0x73, 0xb7, 0xd8, 0xd9, 0x87, 0xa7, 0x7a,
      0x48, 0x82, 0x84, 0xea, 0xf4, 0xa6, 0xc5, 0x5a, 0x94, 0xa4, 0xc6, 0x92, 0xc3, 0x68, 0xb5, 0xc8, 0xe4, 0xe5,
      0xe6, 0xe9, 0xa2, 0xa3, 0xe3, 0xc2, 0x66, 0x67, 0x93, 0xaa, 0xd4, 0xd5, 0xe7, 0xf8, 0x88, 0x9a, 0xd7, 0x77,
      0xc4, 0x64, 0xe2, 0x98, 0xa5, 0xca, 0xda, 0xe8, 0xf3, 0xf6, 0xa9, 0xb2, 0xb3, 0xf2, 0xd2, 0x83, 0xba, 0xd3,
      0xff, 0xff}},
    {{0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0x06, 0x05, 0x07, 0x04, 0x08, 0x03, 0x09, 0x02, 0x00, 0x0a, 0x01, 0x0b, 0xff},
     {0, 0, 6, 2, 1, 3, 3, 2, 5, 1, 2, 2, 8, 10, 0, 117},
     {0x04, 0x05, 0x03, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x12, 0x13, 0x14, 0x11, 0x15, 0x0a, 0x16, 0x17, 0xf0,
      0x00, 0x22, 0x21, 0x18, 0x23, 0x19, 0x24, 0x32, 0x31, 0x25, 0x33, 0x38, 0x37, 0x34, 0x35, 0x36, 0x39, 0x79,
      0x57, 0x58, 0x59, 0x28, 0x56, 0x78, 0x27, 0x41, 0x29, 0x77, 0x26, 0x42, 0x76, 0x99, 0x1a, 0x55, 0x98, 0x97,
      0xf9, 0x48, 0x54, 0x96, 0x89, 0x47, 0xb7, 0x49, 0xfa, 0x75, 0x68, 0xb6, 0x67, 0x69, 0xb9, 0xb8, 0xd8, 0x52,
      0xd7, 0x88, 0xb5, 0x74, 0x51, 0x46, 0xd9, 0xf8, 0x3a, 0xd6, 0x87, 0x45, 0x7a, 0x95, 0xd5, 0xf6, 0x86, 0xb4,
      0xa9, 0x94, 0x53, 0x2a, 0xa8, 0x43, 0xf5, 0xf7, 0xd4, 0x66, 0xa7, 0x5a, 0x44, 0x8a, 0xc9, 0xe8, 0xc8, 0xe7,
      0x9a, 0x6a, 0x73, 0x4a, 0x61, 0xc7, 0xf4, 0xc6, 0x65, 0xe9, 0x72, 0xe6, 0x71, 0x91, 0x93, 0xa6, 0xda, 0x92,
      0x85, 0x62, 0xf3, 0xc5, 0xb2, 0xa4, 0x84, 0xba, 0x64, 0xa5, 0xb3, 0xd2, 0x81, 0xe5, 0xd3, 0xaa, 0xc4, 0xca,
      0xf2, 0xb1, 0xe4, 0xd1, 0x83, 0x63, 0xea, 0xc3, 0xe2, 0x82, 0xf1, 0xa3, 0xc2, 0xa1, 0xc1, 0xe3, 0xa2, 0xe1,
      0xff, 0xff}},
};

// The largest sample the Huffman blocks carry (10 bits; the low-bit area
// adds two more).
constexpr uint32_t kCanonSampleMax = 1023;

// Returns whether the model is listed; present is set only then. For a model not listed the caller
// has to inspect the data.
bool ModelLowBits(int32_t model, bool& present)
{
  // The cast lets identifiers with the top bit set, such as 0x80000168, match their unsigned case
  // labels.
  switch (static_cast<uint32_t>(model)) {
    case 0x01100000u: case 0x01110000u: case 0x01120000u: case 0x03010000u: case 0x04040000u:
      present = false;
      return true;
    case 0x01140000u: case 0x01190000u: case 0x01210000u: case 0x01290000u: case 0x01310000u:
    case 0x01370000u: case 0x01400000u: case 0x01668000u: case 0x80000168u: case 0x80000170u:
      present = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

const uint8_t* RavZDecompressorCanon::TableCounts(int32_t pair, int32_t which, const uint8_t** symbols,
                                                  int* symbolCount)
{
  // Negative pair numbers also fall to pair 2, which agrees with the unsigned comparison in
  // TablePair.
  const CanonTablePair& t = kCanonTables[pair < 0 || pair > 2 ? 2 : pair];
  if (which == 0) {
    *symbols = t.firstSymbols;
    *symbolCount = 13;
    return t.firstCounts;
  }
  *symbols = t.secondSymbols;
  *symbolCount = 164;
  return t.secondCounts;
}

RavZDecompressorCanon::RavZDecompressorCanon() = default;
RavZDecompressorCanon::~RavZDecompressorCanon() = default;

int16_t RavZDecompressorCanon::Open(RavZStorage* storage, const void* params, int32_t paramSize,
                                    RavZProgress* progress)
{
  if (!storage)
    return -1;
  // Only the pointer is kept, so the storage must stay alive until Close or the last row.
  m_storage = storage;
  m_progress = progress;
  // The low-bit area begins here, and the record's offset counts from here too.
  m_rawStart = storage->GetPosition();
  if (paramSize < 12 || !params) {
    m_offset = 0;
    return -1;
  }
  int32_t record[3];
  // Copying the record out means params need not be aligned for int32. The second value is not
  // used.
  std::memcpy(record, params, sizeof record);
  m_pair = TablePair(record[0]);
  m_offset = record[2];
  try {
    // Each table has one entry for every possible 16-bit peek, so a code is found with a single
    // index. The second table starts at entry 65536.
    m_tables.resize(2 * 65536);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const CanonTablePair& t = kCanonTables[m_pair];
  RavZDCBuildLookup(m_tables.data(), t.firstCounts, t.firstSymbols, 13);
  RavZDCBuildLookup(m_tables.data() + 65536, t.secondCounts, t.secondSymbols, 164);
  // 512 is the middle of the 10-bit range 0..1023.
  m_base[0] = m_base[1] = 512;
  m_carry = 0;
  m_sampleCounter = 0;
  m_rowCounter = 0;
  m_rows.clear();
  m_rows.shrink_to_fit();
  m_reader.reset();
  m_started = false;
  m_failed = false;
  return 0;
}

// Uses the model when it is listed, otherwise scans up to 16384 bytes from the raw start. ModelId
// must therefore be set before the first row is requested. The scan moves the reader, so Start has
// to seek afterwards.
bool RavZDecompressorCanon::DecideLowBits()
{
  bool present = false;
  if (ModelLowBits(ModelId, present))
    return present;
  // Low-bit bytes hold 0xFF followed by anything; Huffman data only 0xFF 0x00.
  m_reader->SeekTo(m_rawStart);
  uint8_t prev = 0;
  for (int i = 0; i < 16384; ++i) {
    uint8_t b;
    if (!m_reader->ReadByte(b))
      break;
    if (i > 0 && prev == 0xFF && b != 0)
      return true;
    prev = b;
  }
  return false;
}

// Prepares decoding once the image size is known. All size checks come before the row buffers are
// allocated, so a damaged width or height cannot cause a large allocation.
bool RavZDecompressorCanon::Start(int32_t width, int32_t height)
{
  m_started = true;
  m_width = width;
  m_height = height;
  if (width < 1 || height < 1 || m_tables.empty() || !m_limits.Allows(width, height, 2))
    return false;
  m_storage->Seek(RavZStorageClamp(m_rawStart, 0, RAVZ_STG_MAX), RAVZ_SEEK_SET);
  m_reader = std::make_unique<RavZStorageReader>(m_storage);
  if (m_reader->Start() != m_rawStart)
    return false;
  m_lowBitsPresent = DecideLowBits();
  // Two bits per sample make a quarter byte: 3072 x 2048 samples need 1,572,864 bytes. When
  // present, this area pushes the compressed data back by its size.
  const int64_t lowArea = int64_t(width) * height / 4;
  const int64_t compressed = m_rawStart + m_offset + (m_lowBitsPresent ? lowArea : 0);
  const int64_t end = m_reader->Size();
  // A negative offset in the record could place the data before the raw start; that is refused as
  // well as a start past the end.
  if (compressed < m_rawStart || compressed > end)
    return false;
  // Every 64-sample block costs at least 4 bits; refuse sizes the data cannot hold.
  const int64_t groups = (int64_t(height) + 7) / 8;
  // Eight rows hold 8 x width samples, which is width / 8 blocks of 64. A height of 20 rounds up
  // to 3 groups.
  const int64_t blocks = int64_t(width / 8) * groups;
  if (blocks * 4 > (end - compressed) * 8)
    return false;
  if (m_lowBitsPresent && m_rawStart + lowArea > end)
    return false;
  try {
    m_rows.assign(static_cast<size_t>(width) * 8, 0);
    if (m_lowBitsPresent)
      m_lowBits.resize(static_cast<size_t>(width) * 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!m_reader->SeekTo(compressed))
    return false;
  // The bit reader works on the same buffer as m_reader, so any seek made between groups must be
  // undone before more bits are read.
  m_bits.Reset(&m_reader->Buffer(), true);
  m_bits.Fill();
  return true;
}

// Decodes width / 8 blocks into m_rows. A block is 64 consecutive samples in row order, not an 8 x
// 8 square, and can run from one row into the next. False means the group is unusable, and
// DecodeRows then stops for good.
bool RavZDecompressorCanon::DecodeGroup()
{
  const RavZDCHuffmanItem* first = m_tables.data();
  const RavZDCHuffmanItem* second = first + 65536;
  const int32_t blocks = m_width / 8;
  uint16_t* out = m_rows.data();
  const int64_t width = m_width;
  int32_t diff[64];
  for (int32_t b = 0; b < blocks; ++b) {
    std::fill(diff, diff + 64, 0);
    // The first table serves only position 0 of a block; the second serves the rest.
    const RavZDCHuffmanItem* table = first;
    for (int pos = 0; pos < 64;) {
      m_bits.Fill();
      // The peek looks at 16 bits whatever the code's length; only the bits the code really has
      // are dropped.
      const RavZDCHuffmanItem& e = table[m_bits.Peek(16)];
      if (e.length <= 0)
        return false;  // a code no symbol occupies
      m_bits.Drop(e.length);
      const int32_t s = e.symbol;
      // Symbol 0 after the first position ends the block, leaving the remaining differences 0. At
      // position 0 it just means a zero difference.
      if (s == 0 && pos != 0)
        break;
      // The high four bits are positions to skip, the low four the number of value bits. At
      // position 5, symbol 0x23 skips 2, stores a 3-bit value in diff[7] and goes on at 8. Symbol
      // 0xf0 passes over 16 zeros, and 255 passes over one without reading bits.
      if (s != 255) {
        pos += s >> 4;
        const int n = s & 15;
        if (n > 0) {
          const int32_t v = RavZDCExtend(m_bits.Take(n), n);
          // A skip can run past the block's end. The value's bits are still consumed, but nothing
          // is written outside diff.
          if (pos < 64)
            diff[pos] = v;
        }
      }
      ++pos;
      table = second;
    }
    // The first difference is itself coded relative to the previous block's, so the running sum
    // survives blocks and groups. It is unsigned so that damaged data wraps instead of overflowing
    // a signed integer.
    m_carry += static_cast<uint32_t>(diff[0]);
    diff[0] = static_cast<int32_t>(m_carry);
    for (int i = 0; i < 64; ++i) {
      // Both predictors restart at the beginning of each image row, which the running counter
      // finds even in the middle of a block.
      if (m_sampleCounter % width == 0)
        m_base[0] = m_base[1] = 512;
      ++m_sampleCounter;
      // Even and odd positions have separate predictors, so a sample builds on the one two places
      // before it.
      m_base[i & 1] += static_cast<uint32_t>(diff[i]);
      // The coder's samples have 10 bits; one outside them (below 0 it
      // wraps far above) is damaged data, not a sample.
      if (m_base[i & 1] > kCanonSampleMax)
        return false;
      *out++ = static_cast<uint16_t>(m_base[i & 1]);
    }
  }
  // Checked once per group: bits read past the end may have formed valid codes, so the whole group
  // is rejected.
  if (m_bits.Overrun())
    return false;
  if (!m_lowBitsPresent)
    return true;
  // Two low bits per sample, four samples per byte, from the low-bit area.
  const int64_t back = m_reader->Position();
  // 8 x width samples at two bits each are width x 2 bytes.
  const int64_t n = width * 2;
  // m_rowCounter is a multiple of 8 here, so the division is exact: width 3072 at row 16 gives
  // byte 12288 of the area.
  if (!m_reader->SeekTo(m_rawStart + width * m_rowCounter / 4) || m_reader->Read(m_lowBits.data(), n) != n)
    return false;
  uint16_t* s = m_rows.data();
  for (int64_t j = 0; j < n; ++j) {
    // The first sample takes the lowest two bits: 0xB4 gives 0, 1, 3, 2 to its four samples. A
    // sample of 512 with low bits 1 becomes 2049.
    const uint8_t byte = m_lowBits[static_cast<size_t>(j)];
    for (int k = 0; k < 4; ++k, ++s)
      *s = static_cast<uint16_t>((*s << 2) | ((byte >> (2 * k)) & 3));
  }
  // Returns to the compressed data, where the next group continues.
  return m_reader->SeekTo(back);
}

int16_t RavZDecompressorCanon::DecodeRows(uint16_t* row, int32_t width, int32_t height)
{
  if (!m_storage || m_tables.empty() || m_failed || !row)
    return -1;
  if (!m_started) {
    if (!Start(width, height)) {
      // The failure is remembered because bit position and predictors are no longer reliable for
      // any later row.
      m_failed = true;
      return -1;
    }
  } else if (width != m_width || height != m_height) {
    return -1;
  }
  if (m_rowCounter >= m_height)
    return -1;
  if (m_rowCounter % 8 == 0) {
    // Samples that no block covers read as 0 instead of repeating the previous group.
    std::fill(m_rows.begin(), m_rows.end(), 0);
    if (!DecodeGroup()) {
      m_failed = true;
      return -1;
    }
  }
  const uint16_t* src = m_rows.data() + static_cast<size_t>(m_rowCounter % 8) * static_cast<size_t>(m_width);
  // Both branches deliver a 12-bit scale. With low bits DecodeGroup has already shifted the
  // samples; without them the shift happens here, so 1023 becomes 4092.
  if (m_lowBitsPresent) {
    std::memcpy(row, src, static_cast<size_t>(m_width) * 2);
  } else {
    for (int32_t i = 0; i < m_width; ++i)
      row[i] = static_cast<uint16_t>(src[i] << 2);
  }
  ++m_rowCounter;
  return 0;
}

// The storage belongs to the caller and is only forgotten. With m_storage null, DecodeRows returns
// -1 until the next Open.
int16_t RavZDecompressorCanon::Close()
{
  m_reader.reset();
  m_rows.clear();
  m_rows.shrink_to_fit();
  m_lowBits.clear();
  m_storage = nullptr;
  m_progress = nullptr;
  return 0;
}

int16_t RavZDecompressBzip2(RavZStorage* storage, int64_t compressedSize, void* dst, int64_t dstSize,
                            const RavZDecodeLimits& limits)
{
  // The library takes its sizes as unsigned int, so anything from 2^32 up is refused before the
  // casts below could cut it.
  if (!storage || !dst || compressedSize <= 0 || dstSize <= 0 || compressedSize >= (int64_t(1) << 32) ||
      dstSize >= (int64_t(1) << 32) || !limits.AllowsBytes(compressedSize) || !limits.AllowsBytes(dstSize))
    return -1;
  RavZStorageReader reader(storage);
  if (compressedSize > reader.BytesLeft())
    return -1;
  std::vector<uint8_t> src;
  try {
    src.resize(static_cast<size_t>(compressedSize));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (reader.Read(src.data(), compressedSize) != compressedSize)
    return -1;
  // Goes in as the capacity of dst and comes back as the number of bytes written.
  unsigned int produced = static_cast<unsigned int>(dstSize);
  const int rc = BZ2_bzBuffToBuffDecompress(static_cast<char*>(dst), &produced, reinterpret_cast<char*>(src.data()),
                                            static_cast<unsigned int>(compressedSize), 0, 0);
  // A stream that decodes cleanly but yields fewer bytes also fails. dst may already hold partial
  // output in that case.
  return (rc == BZ_OK && produced == static_cast<unsigned int>(dstSize)) ? 0 : -1;
}
