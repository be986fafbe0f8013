/*
 * Walks the sections of a Photoshop document in stored order and leaves a table with the file
 * position and stored size of each channel row. Open reads the header, passes the colour mode,
 * resource and layer sections by their length fields, takes the compression code and hands over to
 * BuildRowTable, which needs the storage to stand just behind that code. ReadLine works from the
 * table and seeks for itself, so rows may be asked for in any order.
 */
#include "RavZ/tiffexif/RavZPSFile.h"

#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZUnpackBits.h"

namespace {

// Reads exactly n bytes; a storage status unchanged, -1 for a short read.
int16_t ReadExact(RavZStorage* storage, void* dst, LONG n)
{
  LONG got = n;
  const int16_t st = storage->Read(dst, got);
  // End of data is let through here so that the count decides: a short read becomes -1, while
  // other statuses reach the caller.
  if (st != 0 && st != RAVZ_STG_END_OF_DATA)
    return st;
  return got == n ? 0 : -1;
}

int16_t ReadLength(RavZStorage* storage, int64_t& length)
{
  uint8_t b[4];
  if (ReadExact(storage, b, 4) != 0)
    return -1;
  // The four big-endian bytes are taken as signed, so FF FF FF FF becomes -1, which the callers
  // refuse.
  length = static_cast<int32_t>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
  return 0;
}

int64_t BytesLeft(RavZStorage* storage)
{
  const int64_t left = int64_t(storage->GetSize()) - storage->GetPosition();
  return left < 0 ? 0 : left;
}

// Moves past length bytes without reading them.
int16_t SkipSection(RavZStorage* storage, int64_t length)
{
  if (length < 0)
    return -1;
  // Compared in 64 bits before the cast to LONG, so the seek target lies within the storage.
  if (length > BytesLeft(storage))
    return RAVZ_STG_END_OF_DATA;
  if (length == 0)
    return 0;
  return storage->Seek(static_cast<LONG>(storage->GetPosition() + length), RAVZ_SEEK_SET);
}

}  // namespace

int16_t RavZPSColorModeData::Read(RavZStorage* storage, int64_t length)
{
  return SkipSection(storage, length);
}

int16_t RavZPSLayerMaskInformation::Read(RavZStorage* storage, int64_t length)
{
  if (length < 0)
    return -1;
  if (length > BytesLeft(storage))
    return RAVZ_STG_END_OF_DATA;
  if (length >= 6) {
    // Layer information length and layer count: looked at, not kept.
    uint8_t head[6];
    const int16_t st = ReadExact(storage, head, 6);
    if (st != 0)
      return st;
    return SkipSection(storage, length - 6);
  }
  return SkipSection(storage, length);
}

RavZPSFile::RavZPSFile() = default;
RavZPSFile::~RavZPSFile() = default;

int16_t RavZPSFile::Open(RavZStorage* storage)
{
  if (!storage)
    return -1;
  uint8_t h[26];
  LONG got = 26;
  const int16_t st = storage->Read(h, got);
  if (st != 0 && st != RAVZ_STG_END_OF_DATA)
    return st;
  RavZByteReader r(h, static_cast<uint64_t>(got), RavZByteOrder::Big);
  std::memcpy(m_header.signature, h, got >= 4 ? 4 : 0);
  r.skip(4);
  m_header.version = r.u16();
  r.skip(6);
  m_header.channels = r.u16();
  // A value of 2^31 or more turns negative here and is refused later by BuildRowTable.
  m_header.rows = static_cast<int32_t>(r.u32());
  m_header.columns = static_cast<int32_t>(r.u32());
  m_header.depth = r.u16();
  m_header.colorMode = r.u16();
  if (got < 26 || std::memcmp(h, "8BPS", 4) != 0 || m_header.version != 1)
    return -1;
  // Both depths are whole bytes, so depth / 8 is exactly 1 or 2 in the size sums below.
  if (m_header.depth != 8 && m_header.depth != 16)
    return -1;

  int64_t length = 0;
  if (ReadLength(storage, length) != 0)
    return -1;
  int16_t s = m_colorModeData.Read(storage, length);
  if (s != 0)
    return s;
  if (ReadLength(storage, length) != 0)
    return -1;
  if (length < 0 || length > BytesLeft(storage))
    return length < 0 ? -1 : RAVZ_STG_END_OF_DATA;
  if (length > 0) {
    s = m_imageResources.ReadFromStorage(storage, static_cast<int32_t>(length));
    if (s != 0)
      return s;
  } else {
    // Drops the resources of an earlier Open; parsing an empty section would answer -1 instead.
    m_imageResources.Clear();
  }
  if (ReadLength(storage, length) != 0)
    return -1;
  s = m_layerMaskInformation.Read(storage, length);
  if (s != 0)
    return s;
  uint8_t c[2];
  if (ReadExact(storage, c, 2) != 0)
    return -1;
  m_compression = static_cast<int16_t>(uint16_t(c[0]) << 8 | c[1]);
  if (m_compression != 0 && m_compression != 1)
    return -1;
  return BuildRowTable(storage);
}

int16_t RavZPSFile::BuildRowTable(RavZStorage* storage)
{
  m_rowTable.clear();
  const int64_t channels = m_header.channels;
  const int64_t rows = m_header.rows;
  const int64_t columns = m_header.columns;
  // No columns means no data at all, however many rows the header claims.
  if (channels == 0 || rows <= 0 || columns <= 0)
    return -1;
  if (!m_limits.Allows(columns, rows, channels * (m_header.depth / 8)))
    return -1;
  const int64_t count = channels * rows;
  const int64_t position = storage->GetPosition();
  const int64_t left = BytesLeft(storage);
  const int64_t rowBytes = columns * (m_header.depth / 8);
  if (m_compression == 0) {
    // Dividing the bytes left avoids the product count * rowBytes, which could overflow for
    // extreme header values.
    if (rowBytes > 0 && count > left / rowBytes)
      return -1;  // the raw data cannot be there
  } else {
    // The count table, and each row at its cheapest: runs of 129 bytes in
    // two stored bytes.
    const int64_t minRow = (rowBytes + 128) / 129 * 2;
    // With rowBytes 300, minRow is 428 / 129 * 2 = 6, so ten rows need 20 bytes of counts and at
    // least 60 of data. Testing the count table first keeps the subtraction from going negative.
    if (count * 2 > left || (minRow > 0 && count > (left - count * 2) / minRow))
      return -1;
  }
  try {
    m_rowTable.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (m_compression == 0) {
    // Raw rows lie back to back: with position 1000 and 300 bytes a row, entry 2 starts at 1600.
    for (int64_t i = 0; i < count; ++i)
      m_rowTable[static_cast<size_t>(i)] = Extent{position + i * rowBytes, rowBytes};
    return 0;
  }
  std::vector<uint8_t> counts;
  try {
    counts.resize(static_cast<size_t>(count * 2));
  } catch (const std::bad_alloc&) {
    m_rowTable.clear();
    return -1;
  }
  if (count * 2 > RAVZ_STG_MAX || ReadExact(storage, counts.data(), static_cast<LONG>(count * 2)) != 0) {
    m_rowTable.clear();
    return -1;  // an unreadable count
  }
  int64_t offset = position + count * 2;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t n = uint16_t(counts[static_cast<size_t>(2 * i)]) << 8 | counts[static_cast<size_t>(2 * i + 1)];
    // The extent is not compared with the storage here but in ReadLine, so the rows before a cut
    // in the file can still be read.
    m_rowTable[static_cast<size_t>(i)] = Extent{offset, n};
    offset += n;
  }
  return 0;
}

int16_t RavZPSFile::ReadLine(RavZStorage* storage, int32_t channel, int32_t row, uint8_t** rowOut)
{
  if (!rowOut)
    return -1;
  *rowOut = nullptr;
  if (!storage || m_rowTable.empty() || channel < 0 || channel >= m_header.channels || row < 0 ||
      row >= m_header.rows)
    return -1;
  if (m_compression != 0 && m_compression != 1)
    return -1;
  // Rows are grouped by channel: with 100 rows, channel 2, row 5 is entry 205.
  const Extent& e = m_rowTable[static_cast<size_t>(int64_t(channel) * m_header.rows + row)];
  const int64_t size = storage->GetSize();
  // The offset is compared with the size first, so that size - e.offset is not negative when the
  // length is tested.
  if (e.offset < 0 || e.offset > size || e.length > size - e.offset || e.offset > RAVZ_STG_MAX)
    return -1;
  const int64_t outBytes = int64_t(m_header.columns) * (m_header.depth / 8);
  std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[static_cast<size_t>(e.length) + 1]);
  if (!stored)
    return -1;
  int16_t st = storage->Seek(static_cast<LONG>(e.offset), RAVZ_SEEK_SET);
  if (st != 0)
    return st;
  if (e.length > 0) {
    st = ReadExact(storage, stored.get(), static_cast<LONG>(e.length));
    if (st != 0)
      return st;
  }
  // A raw extent is exactly outBytes long, so the stored buffer is itself the result and passes to
  // the caller.
  if (m_compression == 0) {
    *rowOut = stored.release();
    return 0;
  }
  uint8_t* out = new (std::nothrow) uint8_t[static_cast<size_t>(outBytes) + 1];
  if (!out)
    return -1;
  // Cleared first, since the packed data may end before the row is full.
  std::memset(out, 0, static_cast<size_t>(outBytes) + 1);
  UnpackBits(out, outBytes, stored.get(), e.length);
  *rowOut = out;
  return 0;
}
