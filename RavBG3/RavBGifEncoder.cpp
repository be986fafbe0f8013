/*
 * Turns a 4-channel image into a complete GIF with one picture. RavBGifEncodeToSink first has
 * RavZDecolor reduce the colours: the reducer takes pixels from GetPixel and stores palette
 * indices through SetIndex, and both find their data in a thread-local Encoding because they
 * receive no context argument. The indices are then gathered into one block and fed row by row to
 * RavBGifLzwEncoder, which packs its codes into sub-blocks for the sink. RavBGifEncodeFile adds a
 * buffered file sink, whose Close must also succeed.
 */
#include "RavBG3/RavBGifEncoder.h"

#include <cstring>
#include <memory>

#include "RavBG3/RavBTiledPlaneImage.h"
#include "RavZ/color/RavZDecolor.h"

namespace {

constexpr size_t kFileBuffer = 65536;

}  // namespace

// File sink.

RavBGifFileSink::~RavBGifFileSink() { Close(); }

bool RavBGifFileSink::Create(const char* path) {
  if (path == nullptr || *path == '\0' || m_file != INVALID_HANDLE_VALUE) return false;
  m_file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  m_failed = false;
  m_buffer.clear();
  m_buffer.reserve(kFileBuffer);
  return m_file != INVALID_HANDLE_VALUE;
}

// Pending bytes are flushed before a large block goes straight to the file, which keeps the order.
// With 60,000 bytes held, a Put of 10,000 writes the 60,000 first and then buffers the new ones.
bool RavBGifFileSink::Put(const uint8_t* bytes, size_t count) {
  if (m_file == INVALID_HANDLE_VALUE || m_failed) return false;
  if (m_buffer.size() + count > kFileBuffer && !Flush()) return false;
  if (count >= kFileBuffer) {
    DWORD written = 0;
    if (WriteFile(m_file, bytes, static_cast<DWORD>(count), &written, nullptr) == 0 || written != count) {
      m_failed = true;
      return false;
    }
    return true;
  }
  m_buffer.insert(m_buffer.end(), bytes, bytes + count);
  return true;
}

bool RavBGifFileSink::Flush() {
  if (m_file == INVALID_HANDLE_VALUE || m_failed) return false;
  if (m_buffer.empty()) return true;
  DWORD written = 0;
  const DWORD count = static_cast<DWORD>(m_buffer.size());
  const bool ok = WriteFile(m_file, m_buffer.data(), count, &written, nullptr) != 0 && written == count;
  // Dropped even after a failed write; m_failed then blocks later writes, so the file never
  // continues past a gap.
  m_buffer.clear();
  if (!ok) m_failed = true;
  return ok;
}

bool RavBGifFileSink::Close() {
  if (m_file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = Flush();
  const bool closed = CloseHandle(m_file) != 0;
  m_file = INVALID_HANDLE_VALUE;
  return flushed && closed && !m_failed;
}

// LZW coder.

void RavBGifLzwEncoder::ClearHash() { std::memset(m_codes, 0, sizeof m_codes); }

// For a size of 8, codes start 9 bits wide, 256 clears, 257 ends, 258 is the first free entry and
// 511 the largest code that fits.
bool RavBGifLzwEncoder::Start(int32_t minimumCodeSize) {
  if (minimumCodeSize < 2 || minimumCodeSize > 8) return false;
  m_initialBits = minimumCodeSize + 1;
  m_codeSize = m_initialBits;
  m_clearCode = 1 << minimumCodeSize;
  m_endCode = m_clearCode + 1;
  m_nextFree = m_clearCode + 2;
  m_maxCode = (1 << m_codeSize) - 1;
  m_clearing = false;
  m_prefix = -1;
  m_accumulator = 0;
  m_bits = 0;
  m_blockBytes = 0;
  m_failed = false;
  m_tableClears = 0;
  ClearHash();
  const uint8_t size = static_cast<uint8_t>(minimumCodeSize);
  if (!m_sink.Put(&size, 1)) m_failed = true;
  Emit(m_clearCode);
  return !m_failed;
}

void RavBGifLzwEncoder::WriteBlock() {
  // A zero length byte would end the image data, so an empty block is not written.
  if (m_blockBytes == 0) return;
  m_block[0] = static_cast<uint8_t>(m_blockBytes);
  if (!m_failed && !m_sink.Put(m_block, static_cast<size_t>(m_blockBytes) + 1)) m_failed = true;
  m_blockBytes = 0;
}

void RavBGifLzwEncoder::PutByte(uint8_t byte) {
  m_block[++m_blockBytes] = byte;
  if (m_blockBytes == 255) WriteBlock();
}

void RavBGifLzwEncoder::Emit(int32_t code) {
  m_accumulator |= static_cast<uint32_t>(code) << m_bits;
  m_bits += m_codeSize;
  while (m_bits >= 8) {
    PutByte(static_cast<uint8_t>(m_accumulator));
    m_accumulator >>= 8;
    m_bits -= 8;
  }
  // The code size follows the next free code; a clear starts over.
  if (m_clearing) {
    // The clear code itself still went out at the old width; the codes after it use the initial
    // one.
    m_codeSize = m_initialBits;
    m_maxCode = (1 << m_codeSize) - 1;
    m_clearing = false;
  } else if (m_nextFree > m_maxCode) {
    // With m_nextFree at 512, the code just written took 9 bits and the next takes 10. At 12 bits
    // the limit becomes 4096, which m_nextFree cannot exceed, so the width stops growing.
    ++m_codeSize;
    m_maxCode = m_codeSize == 12 ? kMaxCodes : (1 << m_codeSize) - 1;
  }
}

// Extends m_prefix while prefix plus pixel is in the table, otherwise emits the prefix and records
// the new pair. Three pixels of value 7 on a fresh table emit 7, store 258 for the pair, and leave
// 258 as the prefix. It survives between calls, so rows join into one stream. Pixel values must
// lie below the clear code.
bool RavBGifLzwEncoder::Put(const uint8_t* pixels, size_t count) {
  for (size_t n = 0; n < count && !m_failed; ++n) {
    const int32_t c = pixels[n];
    if (m_prefix < 0) {
      m_prefix = c;
      continue;
    }
    int32_t i = m_prefix + 16 * c;
    if (i >= kHashSize) i -= kHashSize;
    // 5003 is prime, so any step from 1 to 5002 visits every slot, and the table holds fewer
    // entries than slots, so the probe ends. Prefix 1000 with pixel 255 gives 5080, hence slot 77,
    // step 4926, then slot 154. Slot 0 needs its own step because 5003 would lead back to itself.
    const int32_t step = i == 0 ? 1 : kHashSize - i;
    bool found = false;
    // Code 0 marks an empty slot, since stored codes start at the clear code plus 2. On a miss, i
    // rests on the slot the new pair takes.
    while (m_codes[i] != 0) {
      if (m_prefixes[i] == m_prefix && m_suffixes[i] == c) {
        found = true;
        break;
      }
      i -= step;
      if (i < 0) i += kHashSize;
    }
    if (found) {
      m_prefix = m_codes[i];
      continue;
    }
    Emit(m_prefix);
    if (m_nextFree < kMaxCodes) {
      m_codes[i] = static_cast<uint16_t>(m_nextFree++);
      m_prefixes[i] = static_cast<uint16_t>(m_prefix);
      m_suffixes[i] = static_cast<uint8_t>(c);
    } else {
      // All 4096 codes are taken, so the table starts again empty. The current pixel can still
      // become the prefix, because single pixels need no entry.
      ClearHash();
      m_nextFree = m_clearCode + 2;
      m_clearing = true;
      ++m_tableClears;
      Emit(m_clearCode);
    }
    m_prefix = c;
  }
  return !m_failed;
}

bool RavBGifLzwEncoder::Finish() {
  if (m_prefix >= 0) Emit(m_prefix);
  Emit(m_endCode);
  if (m_bits > 0) {
    PutByte(static_cast<uint8_t>(m_accumulator));
    m_accumulator = 0;
    m_bits = 0;
  }
  WriteBlock();
  return !m_failed;
}

// Whole-file encoding.

std::vector<int32_t> RavBGifRowOrder(int32_t height, bool interlaced) {
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(height > 0 ? height : 0));
  if (!interlaced) {
    for (int32_t y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  // A height of 10 gives rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
  const int32_t starts[4] = {0, 4, 2, 1};
  const int32_t steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int32_t y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
  }
  return order;
}

namespace {

// The encoding the reducer's context-free callbacks reach: one per thread.
struct Encoding {
  const RavBGifEncodeJob* job = nullptr;
  RavBTiledPlaneImage* image = nullptr;
  RavBTiledPlaneImage indices;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> row;  // the 4-channel row last read
  int32_t rowY = -1;
};

thread_local Encoding* t_encoding = nullptr;

// Sets and clears the thread's encoding around the reducer's passes.
class EncodingScope {
 public:
  explicit EncodingScope(Encoding* encoding) : m_previous(t_encoding) { t_encoding = encoding; }
  ~EncodingScope() { t_encoding = m_previous; }
  EncodingScope(const EncodingScope&) = delete;
  EncodingScope& operator=(const EncodingScope&) = delete;

 private:
  Encoding* m_previous;
};

int32_t GetPixel(int32_t x, int32_t y, int32_t* red, int32_t* green, int32_t* blue) {
  Encoding* e = t_encoding;
  if (e == nullptr || x < 0 || x >= e->width || y < 0 || y >= e->height) return -1;
  if (y != e->rowY) {
    if (e->image->ReadRow(0, y, e->row.data(), 4, e->width, 0) != 0) return -1;
    e->rowY = y;
  }
  const uint8_t* p = e->row.data() + 4 * static_cast<size_t>(x);
  *red = p[2];
  *green = p[1];
  *blue = p[0];
  // Non-zero alpha answers kSkip even when job.transparent is false, so the alpha the caller
  // supplied matters then.
  return p[3] != 0 ? RavZDecolor::kSkip : 7;
}

int32_t SetIndex(int32_t x, int32_t y, int32_t index) {
  Encoding* e = t_encoding;
  if (e == nullptr) return -1;
  const uint8_t value = static_cast<uint8_t>(index);
  return e->indices.WriteRow(x, y, &value, 1, 1, 0) == 0 ? 0 : -1;
}

int32_t Report(int32_t kind, int32_t value) {
  Encoding* e = t_encoding;
  if (e == nullptr || e->job->progress == nullptr) return 0;
  return e->job->progress(e->job->user, kind, value) != 0 ? -1 : 0;
}

void Put16(std::vector<uint8_t>& b, int32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

int32_t RavBGifEncodeToSink(const RavBGifEncodeJob& job, RavBGifSink& sink) {
  if (job.image == nullptr || job.image->GetChannels() < 4) return -1;
  Encoding encoding;
  encoding.job = &job;
  encoding.image = job.image;
  encoding.width = job.image->GetWidth();
  encoding.height = job.image->GetHeight();
  if (encoding.width < 1 || encoding.height < 1 || encoding.width > 65535 || encoding.height > 65535) return -1;
  encoding.row.assign(4 * static_cast<size_t>(encoding.width), 0);
  const size_t width = static_cast<size_t>(encoding.width);

  // 1. Mark the pixels of the transparent colour in the alpha channel.
  if (job.transparent) {
    for (int32_t y = 0; y < encoding.height; ++y) {
      if (job.image->ReadRow(0, y, encoding.row.data(), 4, encoding.width, 0) != 0) return -1;
      for (size_t x = 0; x < width; ++x) {
        uint8_t* p = encoding.row.data() + 4 * x;
        // This replaces the alpha in the caller's own image, not in a copy. Only an exact match of
        // all three colour bytes is marked.
        p[3] = std::memcmp(p, job.transparentColour, 3) == 0 ? 255 : 0;
      }
      if (job.image->WriteRow(0, y, encoding.row.data(), 4, encoding.width, 0) != 0) return -1;
    }
  }

  // 2-4. The index image and the reducer's passes.
  if (encoding.indices.Setup(encoding.width, encoding.height, nullptr, 0, 3, 16, 16, 70) != 0) return -1;
  auto reducer = std::make_unique<RavZDecolor>();
  RavZPixel32 palette[256] = {};
  {
    EncodingScope scope(&encoding);
    if (job.transparent) {
      RavZPixel32 colour{{job.transparentColour[0], job.transparentColour[1], job.transparentColour[2], 0}};
      // Index 0 is given to the transparent colour before the scans run; the control block written
      // later names the same index.
      if (reducer->SetPalette(0, &colour, RavZDecolor::kReserved) != 0) return -1;
    }
    if (reducer->SetFunc2(GetPixel, SetIndex, Report) != 0 || reducer->PreScan() != 0 ||
        reducer->ScanHist(encoding.width, encoding.height) != 0 || reducer->Scan(encoding.width, encoding.height) != 0 ||
        reducer->Decolor(encoding.width, encoding.height) != 0) {
      return -1;
    }
    // 5. The palette.
    if (reducer->GetPalette(palette) < 0) return -1;
  }

  // The graphic control block belongs to GIF89a, so only a transparent image claims that version.
  std::vector<uint8_t> head = {'G', 'I', 'F', '8', static_cast<uint8_t>(job.transparent ? '9' : '7'), 'a'};
  Put16(head, encoding.width);
  Put16(head, encoding.height);
  head.insert(head.end(), {0xF7, 0, 0});
  for (const RavZPixel32& entry : palette) head.insert(head.end(), {entry.ch[2], entry.ch[1], entry.ch[0]});
  if (!sink.Put(head.data(), head.size())) return -1;

  // 6. The index rows in one block, rows padded to 4 bytes.
  const size_t stride = (width + 3) / 4 * 4;
  // A width of 5 gives a stride of 8. The coder receives only width bytes of each row, so the
  // padding never reaches the file.
  std::vector<uint8_t> block(stride * static_cast<size_t>(encoding.height), 0);
  for (int32_t y = 0; y < encoding.height; ++y) {
    if (job.progress != nullptr && job.progress(job.user, 100, static_cast<int32_t>(int64_t{y} * 100 / encoding.height)) != 0) {
      return -1;
    }
    if (encoding.indices.ReadRow(0, y, block.data() + stride * static_cast<size_t>(y), 1, encoding.width, 0) != 0) {
      return -1;
    }
  }

  // 7. Control block, image descriptor, coder.
  std::vector<uint8_t> descriptor;
  // Flags 5 combine disposal method 1 with the transparency bit; the delay and the transparent
  // index are both 0.
  if (job.transparent) descriptor = {0x21, 0xF9, 4, 5, 0, 0, 0, 0};
  descriptor.insert(descriptor.end(), {0x2C, 0, 0, 0, 0});
  Put16(descriptor, encoding.width);
  Put16(descriptor, encoding.height);
  descriptor.push_back(job.interlaced ? 0x40 : 0);
  if (!sink.Put(descriptor.data(), descriptor.size())) return -1;
  RavBGifLzwEncoder coder(sink);
  if (!coder.Start(8)) return -1;
  // 8. Rows in file order.
  for (const int32_t y : RavBGifRowOrder(encoding.height, job.interlaced)) {
    if (!coder.Put(block.data() + stride * static_cast<size_t>(y), width)) return -1;
  }
  // 9. The end of the data and the trailer.
  if (!coder.Finish()) return -1;
  // The zero-length sub-block ends the image data, and 0x3B ends the file.
  const uint8_t tail[2] = {0, 0x3B};
  return sink.Put(tail, 2) ? 0 : -1;
}

int32_t RavBGifEncodeFile(const RavBGifEncodeJob& job) {
  RavBGifFileSink file;
  if (!file.Create(job.path)) return -1;
  const int32_t status = RavBGifEncodeToSink(job, file);
  // Closed whatever the status; its answer also covers the bytes that were still in the buffer.
  const bool closed = file.Close();
  return status == 0 && closed ? 0 : -1;
}
