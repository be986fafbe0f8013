/*
 * Decodes the whole image once, on the first row request, and serves later requests from that
 * buffer. Open checks the sizes and seeks the storage, DecodeRow runs DecodeImage under a lock,
 * and Close frees the buffer, which ends the life of every row pointer handed out. All objects
 * share one lookup table that is built once and kept for the process.
 */
#include "RavZ/decompress/RavZDecompressorSonyARW.h"

#include <cstring>
#include <mutex>

#include "RavZ/foundation/RavZProgress.h"

namespace {

// Prefix plus difference bits for the lengths 0 to 8; length 4, for example, has a 3-bit prefix
// and so takes 7.
const int kBitsFor[9] = {3, 3, 4, 6, 7, 9, 11, 13, 15};

RavZDecompressorSonyARW::RavZDCSonyARWHuffmanTable* g_table = nullptr;
std::once_flag g_tableOnce;

void BuildTable()
{
  auto* t = new RavZDecompressorSonyARW::RavZDCSonyARWHuffmanTable;
  int16_t* e = t->Alloc(65536, true);
  if (!e) {
    delete t;
    return;
  }
  for (uint32_t g = 0; g < 65536; ++g) {
    // The loop below needs a 1 bit to stop at, which g = 0 lacks.
    if (g < 2) {
      e[g] = static_cast<int16_t>(0x8000);
      continue;
    }
    int len;
    int prefix;
    if ((g >> 14) == 3) {
      len = 1, prefix = 2;
    } else if ((g >> 14) == 2) {
      len = 2, prefix = 2;
    } else if ((g >> 13) == 3) {
      len = 0, prefix = 3;
    } else if ((g >> 13) == 2) {
      len = 3, prefix = 3;
    } else {
      int z = 0;
      while (((g >> (15 - z)) & 1) == 0)
        ++z;
      len = z + 2, prefix = z + 1;
    }
    // From length 9 on, prefix and difference need at least 17 bits, more than the index holds, so
    // only the length is stored and DecodeImage reads the difference itself.
    if (len > 8) {
      e[g] = static_cast<int16_t>(len);
      continue;
    }
    const uint32_t v = len ? (g >> (16 - prefix - len)) & ((1u << len) - 1) : 0;
    const int32_t d = RavZDCExtend(v, len);
    // The low five bits hold the length, the rest the signed difference: -1 with length 1 is
    // stored as -31, and -31 >> 5 gives -1 again.
    e[g] = static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(d) << 5) | len);
  }
  g_table = t;
}

}  // namespace

const int16_t* RavZDecompressorSonyARW::SharedTable()
{
  // If Alloc refuses the memory, the flag is still set, so later calls answer null without another
  // try.
  std::call_once(g_tableOnce, BuildTable);
  return g_table ? g_table->GetData() : nullptr;
}

RavZDecompressorSonyARW::RavZDecompressorSonyARW() = default;

RavZDecompressorSonyARW::~RavZDecompressorSonyARW()
{
  if (m_open)
    Close();
}

int16_t RavZDecompressorSonyARW::Open(RavZStorage* storage, int32_t width, int32_t height, int32_t dataOffset,
                                      RavZProgress* progress)
{
  if (m_open || !storage)
    return -1;
  if (width < 1 || height < 1 || height > 0x7FFFFFFF - 15)
    return -1;
  const int64_t padded = ((int64_t(height) + 15) / 16) * 16;
  if (!m_limits.Allows(width, padded, 2))
    return -1;
  const int64_t size = storage->GetSize();
  if (dataOffset < 0 || dataOffset > size)
    return -1;
  // Every sample costs at least 3 bits.
  if (int64_t(width) * padded * 3 > (size - dataOffset) * 8)
    return -1;
  // The reader made in DecodeImage starts where the storage stands by then, so the storage must
  // not be moved before the first row is requested.
  const int16_t st = storage->Seek(dataOffset, RAVZ_SEEK_SET);
  if (st != 0)
    return st;
  m_table = SharedTable();
  if (!m_table)
    return -1;
  m_paddedHeight = static_cast<int32_t>(padded);
  m_width = width;
  m_dataOffset = dataOffset;
  m_storage = storage;
  m_progress = progress;
  m_open = true;
  m_error = false;
  m_ready = false;
  return 0;
}

int16_t RavZDecompressorSonyARW::DecodeImage()
{
  auto image = std::make_unique<RavZDCSonyARWBuffer>();
  const int64_t count = int64_t(m_width) * m_paddedHeight;
  if (count > 0x7FFFFFFF || !image->Alloc(static_cast<int32_t>(count), true))
    return -3;
  uint16_t* out = image->GetData();
  std::memset(out, 0, static_cast<size_t>(count) * 2);
  RavZDCSonyARWReader reader(m_storage);
  RavZDCBitReader bits;
  bits.Reset(&reader.Buffer(), false);
  uint16_t sum = 0;
  const int32_t h = m_paddedHeight;
  const int16_t* table = m_table;
  for (int32_t col = m_width - 1; col >= 0; --col) {
    if (m_progress && m_progress->IsCanceled())
      return 1;
    for (int32_t i = 0; i <= h;) {
      bits.Fill();
      const int32_t e = table[bits.Peek(16)];
      const int n = e & 31;
      int32_t d;
      if (n <= 8) {
        bits.Drop(kBitsFor[n]);
        d = e >> 5;
      } else {
        bits.Drop(n - 1);
        d = RavZDCExtend(bits.Take(n), n);
      }
      sum = static_cast<uint16_t>(sum + d);
      if (i < h - 1)
        out[static_cast<size_t>(i) * static_cast<size_t>(m_width) + static_cast<size_t>(col)] = sum;
      // With h = 16 the rows go 0, 2, up to 14, then 1, 3, up to 15; i = 17 ends the column. The
      // sum carries over into the next column to the left.
      i += 2;
      if (i == h)
        i = 1;
      else if (i > h)
        break;
    }
    if (bits.Overrun())
      return -1;
  }
  m_image = std::move(image);
  return 0;
}

const uint16_t* RavZDecompressorSonyARW::DecodeRow(int32_t rowIndex)
{
  if (m_error || !m_open || rowIndex < 0 || rowIndex >= m_paddedHeight)
    return nullptr;
  if (!m_ready.load(std::memory_order_acquire)) {
    // The first request decodes the whole image; the others wait for it.
    m_lock.Lock(__LINE__, __FILE__);
    if (!m_ready.load(std::memory_order_relaxed) && !m_error) {
      // A failure or a cancellation is final for this image: m_error stays set until Close and a
      // new Open.
      if (DecodeImage() != 0)
        m_error = true;
      else
        m_ready.store(true, std::memory_order_release);
    }
    m_lock.Unlock();
  }
  if (m_error || !m_ready.load(std::memory_order_acquire))
    return nullptr;
  return m_image->GetData() + static_cast<size_t>(rowIndex) * static_cast<size_t>(m_width);
}

int16_t RavZDecompressorSonyARW::Close()
{
  if (!m_open)
    return -1;
  m_ready = false;
  m_image.reset();
  m_storage = nullptr;
  m_table = nullptr;
  m_progress = nullptr;
  m_open = false;
  return 0;
}
