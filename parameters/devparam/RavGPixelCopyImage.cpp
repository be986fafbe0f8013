// The pixel-copy parameter as a lossless-coded image (chunk 310 of a block-
// form parameter file).  Layout in RavGPixelCopyChunk.h.
#include <cstring>
#include <new>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavBH/RavBHJLossLessEncoder.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"

namespace {

// One row is 256 * 4 = 1024 samples. The reader refuses another width or component count, so
// changing either constant makes images already stored unreadable.
constexpr int32_t kRavGPCImageWidth = 256;
constexpr int32_t kRavGPCImageComponents = 4;
constexpr int32_t kRavGPCImageVersion = 1;
// Header values (each two samples).
constexpr int32_t kRavGPCHeaderValues = 12;
// 2 * 12 = 24 samples, which puts the first table entry at sample 24 in both the writer and the
// reader.
constexpr int32_t kRavGPCHeaderSamples = 2 * kRavGPCHeaderValues;
constexpr int64_t kRavGPCMaxRows = 65535;
constexpr LONG kRavGPCChunkStart = 128 * 1024;
constexpr uint32_t kRavGPCChunkType = 310;

// Appends the low half first: 0x00012345 becomes 0x2345, then 0x0001. RavGPCGet32 relies on this
// order.
void RavGPCPut32(std::vector<uint16_t>& s, uint32_t v) {
  s.push_back(static_cast<uint16_t>(v & 0xFFFF));
  s.push_back(static_cast<uint16_t>(v >> 16));
}

// The high sample is widened to unsigned before the shift; as a promoted int, a sample of 0x8000
// or more would be shifted into the sign bit.
uint32_t RavGPCGet32(const uint16_t* s) { return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 16); }

}  // namespace

int16_t RavGWritePixelCopyImage(const RavZPixelCopyParam& param, RavZStorage* storage) {
  if (!storage || !param.IsValid() || param.CheckPacked() != 0) return -1;
  const int32_t bytes = param.GetPackedSize();
  const RavZPixelCopyAccessTableElm* table = param.m_table.GetObject();
  // A parameter without a table, or with a table that has no data, is written with 0 entries.
  const int32_t entries = table && table->GetData() ? table->GetCount() : 0;
  // Sizes are worked out in 64 bits, since doubling a large 32-bit count could overflow. With 6
  // entries and 5 buffer bytes: 24 + 12 + 3 = 39 samples, rounded up to 10 pixels and 1 row.
  const int64_t total = kRavGPCHeaderSamples + 2 * int64_t{entries} + (int64_t{bytes} + 1) / 2;
  const int64_t pixels = (total + kRavGPCImageComponents - 1) / kRavGPCImageComponents;
  const int64_t rows = (pixels + kRavGPCImageWidth - 1) / kRavGPCImageWidth;
  if (rows > kRavGPCMaxRows) return -1;
  std::vector<uint16_t> s;
  try {
    s.reserve(static_cast<size_t>(rows * kRavGPCImageWidth * kRavGPCImageComponents));
    // The order is the format: the reader picks the values by index, for example h[7] for the
    // marked value, h[8] for the bytes and h[9] for the entries. Signed fields pass through
    // uint32_t and are cast back on reading, so a negative first column survives.
    const uint32_t header[kRavGPCHeaderValues] = {
        static_cast<uint32_t>(kRavGPCImageVersion), static_cast<uint32_t>(param.m_columns),
        static_cast<uint32_t>(param.m_rows),        static_cast<uint32_t>(param.m_firstColumn),
        static_cast<uint32_t>(param.m_firstRow),    static_cast<uint32_t>(param.m_cellCount),
        static_cast<uint32_t>(param.m_recordCount), static_cast<uint32_t>(param.m_marked),
        static_cast<uint32_t>(bytes),               static_cast<uint32_t>(entries),
        param.GetKey().m_first.m_state,             param.GetKey().m_second.m_state};
    for (const uint32_t v : header) RavGPCPut32(s, v);
    for (int32_t i = 0; i < entries; ++i) RavGPCPut32(s, static_cast<uint32_t>(table->GetData()[i]));
    const unsigned char* p = bytes > 0 ? param.MapIndex(int32_t{0}) : nullptr;
    for (int32_t i = 0; i < bytes; i += 2) {
      const uint16_t lo = p[i];
      // An odd byte count leaves the last high half 0: bytes 0x11, 0x22, 0x33 become the samples
      // 0x2211 and 0x0033. The byte count in the header tells the reader to drop the padding.
      const uint16_t hi = i + 1 < bytes ? p[i + 1] : 0;
      s.push_back(static_cast<uint16_t>(lo | (hi << 8)));
    }
    // Fills the last row with zeros, because the encoder is given whole rows; the 39 samples of
    // the example above grow to 1024.
    s.resize(static_cast<size_t>(rows * kRavGPCImageWidth * kRavGPCImageComponents), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  RavBHJLossLessEncoder encoder(storage);
  if (!encoder.EncodeSamples(s.data(), kRavGPCImageWidth, static_cast<int32_t>(rows), kRavGPCImageComponents))
    return encoder.Status() != 0 ? encoder.Status() : int16_t{-1};
  return 0;
}

// The image is coded into memory first, because the chunk header in front of it needs the coded
// size. A coding failure therefore returns before anything is written to the destination.
int16_t RavGWritePixelCopyChunk(const RavZPixelCopyParam& param, RavZStorage* storage) {
  if (!storage) return -1;
  RavZStorageMemoryWrite image;
  image.SetInitialCapacity(kRavGPCChunkStart);
  int16_t st = RavGWritePixelCopyImage(param, &image);
  if (st != 0) return st;
  const int64_t size = image.GetSize();
  const int64_t chunk = size + static_cast<int64_t>(RavZFileFormat::kChunkHeaderSize);
  if (chunk > RAVZ_STG_MAX) return -1;
  // The words stand in the order the chunk walk reads them: size with header, type, key, sub-key
  // and data offset. The payload follows the header directly, so the offset equals the header
  // size.
  const uint32_t words[5] = {static_cast<uint32_t>(chunk), 1, kRavGPCChunkType, 0,
                             static_cast<uint32_t>(RavZFileFormat::kChunkHeaderSize)};
  unsigned char raw[RavZFileFormat::kChunkHeaderSize];
  // Shifting out single bytes gives little-endian words on any host: 310 (0x136) is stored as 36
  // 01 00 00.
  for (size_t i = 0; i < 5; ++i)
    for (size_t k = 0; k < 4; ++k) raw[4 * i + k] = static_cast<unsigned char>(words[i] >> (8 * k));
  st = RavZStorage::WriteData(storage, raw, static_cast<LONG>(sizeof raw));
  if (st != 0) return st;
  LONG available = 0;
  const void* data = image.GetDirectPointer(&available);
  // When the memory storage cannot offer one block that covers the whole image, the image is
  // rewound and copied piecewise instead.
  if (!data || available < size) {
    if (image.Seek(0, RAVZ_SEEK_SET) != 0) return -1;
    return RavZStorageTools::CopyStorage(&image, storage, static_cast<LONG>(size), 64 * 1024);
  }
  return RavZStorage::WriteData(storage, data, static_cast<LONG>(size));
}

int16_t RavGReadPixelCopyImage(RavZStorage* storage, int64_t size, RavZPixelCopyParam* out) {
  if (!storage || !out || size <= 0) return -1;
  // The claimed size comes from the file, so it is held against the bytes that remain before a
  // buffer of that size is allocated.
  const int64_t position = storage->GetPosition();
  const int64_t left = static_cast<int64_t>(storage->GetSize()) - position;
  if (position < 0 || size > left) return -1;
  std::vector<uint8_t> coded;
  try {
    coded.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (RavZStorage::ReadData(storage, coded.data(), static_cast<LONG>(size)) != 0) return -1;
  RavZStorageMemBrowse source(coded.data(), static_cast<LONG>(size));
  RavBHJLossLessDecoder decoder;
  if (!decoder.OpenAsType(&source, 0, false)) return -1;
  const int32_t width = decoder.Width(), height = decoder.Height();
  if (decoder.Components() != kRavGPCImageComponents || decoder.Precision() != 16 || width != kRavGPCImageWidth ||
      height < 1 || height > kRavGPCMaxRows)
    return -1;
  // Every sample takes at least one bit of the coded data.
  const int64_t samples = int64_t{width} * height * kRavGPCImageComponents;
  // Stops a short payload from causing a large allocation through its image height alone. One row
  // of 1024 samples needs at least 128 coded bytes, so a payload of 100 bytes (800 bits) is
  // refused even with height 1.
  if (samples > size * 8) return -1;
  std::vector<uint16_t> s;
  try {
    s.resize(static_cast<size_t>(samples));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int64_t rowSamples = int64_t{width} * kRavGPCImageComponents;
  for (int32_t y = 0; y < height; ++y)
    if (!decoder.DecodeRows(s.data() + y * rowSamples, 0, -1)) return -1;

  uint32_t h[kRavGPCHeaderValues];
  for (int32_t i = 0; i < kRavGPCHeaderValues; ++i) h[i] = RavGPCGet32(s.data() + 2 * i);
  const auto columns = static_cast<int32_t>(h[1]), rows = static_cast<int32_t>(h[2]);
  const auto bytes = static_cast<int32_t>(h[8]), entries = static_cast<int32_t>(h[9]);
  // A word above 0x7FFFFFFF turns negative in the casts above and is refused here, before the
  // counts enter any size calculation.
  if (h[0] != static_cast<uint32_t>(kRavGPCImageVersion) || columns < 0 || rows < 0 || bytes < 0 || entries < 0)
    return -1;
  // The entries are the grid's; entries and buffer lie inside the image.
  if (int64_t{columns} * rows != entries) return -1;
  // The writer's size formula again; it keeps both copy loops below within the decoded samples.
  if (kRavGPCHeaderSamples + 2 * int64_t{entries} + (int64_t{bytes} + 1) / 2 > samples) return -1;

  // Everything is assembled in a local parameter, and out is touched only after CheckPacked has
  // accepted the result, so an early return leaves the caller's object as it was.
  RavZPixelCopyParam p(static_cast<int32_t>(h[7]));
  if (entries > 0) {
    if (RavZPixelCopyParam::NewAccessTable(p.m_table, entries) == 0) return -1;
    int32_t* t = p.m_table->GetData();
    const uint16_t* e = s.data() + kRavGPCHeaderSamples;
    for (int32_t i = 0; i < entries; ++i) t[i] = static_cast<int32_t>(RavGPCGet32(e + 2 * i));
  }
  if (bytes > 0) {
    unsigned char* b = p.EnsureBuffer(bytes);
    if (!b) return -1;
    const uint16_t* d = s.data() + kRavGPCHeaderSamples + 2 * int64_t{entries};
    // Undoes the writer's packing: an even index takes the low byte and an odd one the high byte,
    // so 0x2211 gives 0x11, then 0x22.
    for (int32_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(d[i / 2] >> (8 * (i & 1)));
  }
  p.m_columns = columns;
  p.m_rows = rows;
  p.m_firstColumn = static_cast<int32_t>(h[3]);
  p.m_firstRow = static_cast<int32_t>(h[4]);
  p.m_cellCount = static_cast<int32_t>(h[5]);
  p.m_recordCount = static_cast<int32_t>(h[6]);
  p.m_key.m_first.m_state = h[10];
  p.m_key.m_second.m_state = h[11];
  // Must come after the grid, the counts, the table and the buffer are all in place, since it
  // judges the finished parameter.
  if (p.CheckPacked() != 0) return -1;
  out->CopyFrom(p, 1, nullptr, false);
  return 0;
}
