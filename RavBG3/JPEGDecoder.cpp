/*
 * Decodes Huffman-coded sequential and progressive JPEG data from a byte source and hands finished
 * pixels to a writer, such as the 24-bit bottom-up bitmap writer here. Markers are read one by
 * one: table segments update decoder state, a frame segment fixes the block layout, and each scan
 * adds coefficients to a store. Once the marker loop ends, the store's Finish dequantises and
 * transforms the blocks, enlarges subsampled components and calls WriteRect. ReadHeader may run
 * first and stops behind the frame segment, where Decode then continues. A JXPROBLEM or JXMARKER
 * costs at most the rest of the image, while a JXERR leaves Decode altogether.
 */
#include "RavBG3/JPEGDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Natural position of zigzag index k, with 16 extra entries so that a run
// past the last coefficient lands on coefficient 63.
constexpr uint8_t kNatural[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Frames without a known source size may hold this many blocks.
constexpr int64_t kBlocksWithoutSize = int64_t{1} << 24;
// Scans are counted even when they fail. Passing this limit raises problem 9, which stops the
// marker loop but still lets the image decoded so far be written.
constexpr int32_t kMaxScans = 1000;

// Turns s magnitude bits into a signed value: the lower half of the range stands for negatives.
// With s = 3, 4..7 stay as they are and 0..3 become -7..-4, so v = 2 gives 2 - 8 + 1 = -5. Needs s
// >= 1, so callers handle a size of 0 themselves.
int32_t Extend(int32_t v, int32_t s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

// Does not check the range; callers compare the segment size first.
int32_t Be16(const std::vector<uint8_t>& s, size_t at) { return s[at] << 8 | s[at + 1]; }

// Markers that end the entropy-coded data when more bits are needed. Need discards any other
// marker and reads on behind it.
bool StopsBits(int32_t marker) {
  return marker == 0xC4 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xDA || marker == 0xDB || marker == 0xDE;
}

bool IsRestart(int32_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Colour conversion tables in 16.16 fixed point, indexed by the low 12 bits
// of a value on the 4 x (sample - 128) scale.
struct YccTables {
  // The entries include the offset of 128, so adding chroma entries and shifting right by 16 gives
  // the final channel value.
  int32_t y[4096];
  int32_t cbGreen[4096];
  int32_t crGreen[4096];
  int32_t crRed[4096];
  int32_t cbBlue[4096];
};

// Entries 0..2047 serve the values 0..2047, starting from a. Entries 2048..4095 serve -2048..-1,
// because masking a negative value to 12 bits lands there, so b is the entry for -2048. For
// example, -1 & 4095 is 4095.
void FillTable(int32_t* table, int32_t c, int32_t a, int32_t b) {
  for (int32_t i = 0; i < 2048; ++i) table[i] = a + i * c;
  for (int32_t i = 2048; i < 4096; ++i) table[i] = b + (i - 2048) * c;
}

YccTables BuildYcc() {
  YccTables t;
  // The step 16384 is a quarter of 1.0 in 16.16, since four table steps make one sample step. The
  // start 0x7FE000 is 128 less one eighth.
  FillTable(t.y, 16384, 0x7FE000, -25182208);
  // Positive values are moved up by half a step and negative ones down by half a step, which makes
  // up for Transform cutting its results toward zero. The entry for -2048 is therefore c *
  // -2048.5, written as c * -4097 / 2.
  const auto chroma = [](int32_t* table, int32_t c) { FillTable(table, c, c / 2, (c * -4097) / 2); };
  chroma(t.cbGreen, -5637);
  chroma(t.crGreen, -11699);
  chroma(t.crRed, 22970);
  chroma(t.cbBlue, 29032);
  return t;
}

// Built once per process.
const YccTables& Ycc() {
  // Initialisation of a local static is thread-safe, so decoders on several threads can share the
  // tables, which are only read afterwards.
  static const YccTables tables = BuildYcc();
  return tables;
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A value on the 4 x (sample - 128) scale as an 8-bit sample.
uint8_t Sample(int32_t v) { return Clamp255(v / 4 + 128); }

}  // namespace

// Byte source.

void JReadBuffer::Refill() {
  // The buffer is allocated on the first refill and then reused. Mind the two types with the same
  // number: JXERR(5) is lack of memory and aborts, while JXPROBLEM(5) is the end of the data,
  // which Decode accepts as the end of the image.
  if (m_buffer == nullptr) {
    m_buffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    if (m_buffer == nullptr) throw JXERR(5);
  }
  int32_t n = Read(m_buffer.get(), kBufferBytes);
  if (n <= 0) throw JXPROBLEM(5);
  // Keeps m_filled within the buffer even if Read reports more bytes than it was asked for.
  if (n > kBufferBytes) n = kBufferBytes;
  m_position = 0;
  m_filled = n;
}

// Bits.

void JReadBitBuffer::Fill() {
  // Bits are kept left-aligned in m_acc, with the next one at the top. The limit of 56 leaves room
  // for a whole byte. A pending marker stops the filling, so no byte behind it is consumed until
  // the marker is taken or dropped.
  while (m_bits <= 56 && m_marker < 0) {
    const uint8_t b = m_source->SourceByte();
    // Within coded data FF 00 stands for the data byte FF. Further FF bytes are fill, and any
    // other value behind them is a marker, which is remembered instead of being added to the bits.
    if (b == 0xFF) {
      uint8_t c = m_source->SourceByte();
      while (c == 0xFF) c = m_source->SourceByte();
      if (c != 0) {
        m_marker = c;
        return;
      }
    }
    m_acc |= static_cast<uint64_t>(b) << (56 - m_bits);
    m_bits += 8;
  }
}

// Returns with at least n bits buffered or throws. The bits in front of a marker are used up
// first, so the marker matters only when they don't suffice.
void JReadBitBuffer::Need(int32_t n) {
  Fill();
  while (m_bits < n) {
    // Fill stopped at a marker.
    if (StopsBits(m_marker)) throw JXMARKER(m_marker);
    // Fill does nothing while a marker is pending, so it has to be dropped before reading on. At
    // the end of the source Refill throws, which ends this loop.
    m_marker = -1;
    Fill();
  }
}

// Huffman tables.

void JHuffmanDecoder::Build(const uint8_t counts[16], const uint8_t* symbols) {
  int32_t total = 0;
  for (int32_t l = 0; l < 16; ++l) total += counts[l];
  // Checked before m_built is cleared, so this failure leaves the previous table usable. A failure
  // further down leaves the table marked as not built, and DecodeScan then refuses it.
  if (total > 256) throw JXERR(4);
  m_built = false;
  // One entry for every possible 16-bit look-ahead: the code length in the high byte, the symbol
  // in the low byte. Patterns that no code covers keep 0, that is, length 0.
  m_table.assign(65536, 0);
  uint32_t code = 0;
  int32_t next = 0;
  for (int32_t length = 1; length <= 16; ++length) {
    for (int32_t i = 0; i < counts[length - 1]; ++i) {
      // A code must fit in its length. This also keeps the fill below inside the table, as (code +
      // 1) << (16 - length) is then at most 65536.
      if (code >= (1u << length)) throw JXERR(4);
      // A short code owns all look-aheads that begin with it. The 2-bit code 10 starts at 2 << 14
      // = 32768 and fills 16384 entries, up to 49151.
      const uint32_t first = code << (16 - length);
      const uint32_t count = 1u << (16 - length);
      const auto entry = static_cast<uint16_t>(length << 8 | symbols[next++]);
      std::fill_n(m_table.begin() + first, count, entry);
      ++code;
    }
    // Codes are canonical: the first code of the next length is the one after the last code used,
    // with a zero bit appended.
    code <<= 1;
  }
  m_built = true;
}

// Inverse DCT.

void JIDCT::BuildMultipliers(const uint16_t* quant, float* multipliers) {
  // Folds the scale factors of the fast transform into the quantiser, so that Transform needs few
  // multiplications. The factor 0.5 is the usual 1/8 times 4, giving results on the 4 x scale:
  // quantiser 16 and DC 10 give 16 * 0.5 * 10 = 80, which is 20 sample steps. The quantiser must
  // be in natural order, as ReadQuantTables stores it.
  static const float kScale[8] = {1.0f,        1.3870399f, 1.306563f,  1.1758755f,
                                  1.0f,        0.78569496f, 0.5411961f, 0.27589938f};
  for (int32_t v = 0; v < 8; ++v) {
    for (int32_t u = 0; u < 8; ++u) {
      multipliers[v * 8 + u] = static_cast<float>(quant[v * 8 + u]) * kScale[u] * kScale[v] * 0.5f;
    }
  }
}

void JIDCT::Transform(const int16_t* in, const float* m, int32_t* out) {
  float ws[64];
  // Columns.
  for (int32_t col = 0; col < 8; ++col) {
    const int16_t* c = in + col;
    const float* q = m + col;
    // A column with no AC coefficients transforms to a constant, so its scaled DC is copied down.
    // The result is the same as from the full calculation.
    if (c[8] == 0 && c[16] == 0 && c[24] == 0 && c[32] == 0 && c[40] == 0 && c[48] == 0 && c[56] == 0) {
      const float dc = static_cast<float>(c[0]) * q[0];
      for (int32_t row = 0; row < 8; ++row) ws[row * 8 + col] = dc;
      continue;
    }
    // Even part: coefficients of rows 0, 2, 4 and 6.
    float tmp0 = static_cast<float>(c[0]) * q[0];
    float tmp1 = static_cast<float>(c[16]) * q[16];
    float tmp2 = static_cast<float>(c[32]) * q[32];
    float tmp3 = static_cast<float>(c[48]) * q[48];
    float tmp10 = tmp0 + tmp2;
    float tmp11 = tmp0 - tmp2;
    float tmp13 = tmp1 + tmp3;
    float tmp12 = (tmp1 - tmp3) * 1.414213562f - tmp13;
    tmp0 = tmp10 + tmp13;
    tmp3 = tmp10 - tmp13;
    tmp1 = tmp11 + tmp12;
    tmp2 = tmp11 - tmp12;
    // Odd part: coefficients of rows 1, 3, 5 and 7. Each of tmp6, tmp5 and tmp4 builds on the one
    // before, so the order of these lines matters.
    float tmp4 = static_cast<float>(c[8]) * q[8];
    float tmp5 = static_cast<float>(c[24]) * q[24];
    float tmp6 = static_cast<float>(c[40]) * q[40];
    float tmp7 = static_cast<float>(c[56]) * q[56];
    const float z13 = tmp6 + tmp5;
    const float z10 = tmp6 - tmp5;
    const float z11 = tmp4 + tmp7;
    const float z12 = tmp4 - tmp7;
    tmp7 = z11 + z13;
    tmp11 = (z11 - z13) * 1.414213562f;
    const float z5 = (z10 + z12) * 1.847759065f;
    tmp10 = 1.082392200f * z12 - z5;
    tmp12 = -2.613125930f * z10 + z5;
    tmp6 = tmp12 - tmp7;
    tmp5 = tmp11 - tmp6;
    tmp4 = tmp10 + tmp5;
    ws[0 * 8 + col] = tmp0 + tmp7;
    ws[7 * 8 + col] = tmp0 - tmp7;
    ws[1 * 8 + col] = tmp1 + tmp6;
    ws[6 * 8 + col] = tmp1 - tmp6;
    ws[2 * 8 + col] = tmp2 + tmp5;
    ws[5 * 8 + col] = tmp2 - tmp5;
    // For this pair the sum goes to the lower row and the difference to the upper one, the reverse
    // of the other three, because of the sign tmp4 has here.
    ws[4 * 8 + col] = tmp3 + tmp4;
    ws[3 * 8 + col] = tmp3 - tmp4;
  }
  // Rows, truncated toward zero (limited first: hostile coefficients can
  // leave the integer range).
  const auto store = [](float v) {
    constexpr float kLimit = 1.0e9f;
    return static_cast<int32_t>(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v);
  };
  for (int32_t row = 0; row < 8; ++row) {
    // Same steps as for the columns, but without multipliers, which were applied in the first
    // pass.
    const float* w = ws + row * 8;
    int32_t* o = out + row * 8;
    float tmp10 = w[0] + w[4];
    float tmp11 = w[0] - w[4];
    float tmp13 = w[2] + w[6];
    float tmp12 = (w[2] - w[6]) * 1.414213562f - tmp13;
    const float tmp0 = tmp10 + tmp13;
    const float tmp3 = tmp10 - tmp13;
    const float tmp1 = tmp11 + tmp12;
    const float tmp2 = tmp11 - tmp12;
    const float z13 = w[5] + w[3];
    const float z10 = w[5] - w[3];
    const float z11 = w[1] + w[7];
    const float z12 = w[1] - w[7];
    const float tmp7 = z11 + z13;
    tmp11 = (z11 - z13) * 1.414213562f;
    const float z5 = (z10 + z12) * 1.847759065f;
    tmp10 = 1.082392200f * z12 - z5;
    tmp12 = -2.613125930f * z10 + z5;
    const float tmp6 = tmp12 - tmp7;
    const float tmp5 = tmp11 - tmp6;
    const float tmp4 = tmp10 + tmp5;
    o[0] = store(tmp0 + tmp7);
    o[7] = store(tmp0 - tmp7);
    o[1] = store(tmp1 + tmp6);
    o[6] = store(tmp1 - tmp6);
    o[2] = store(tmp2 + tmp5);
    o[5] = store(tmp2 - tmp5);
    o[4] = store(tmp3 + tmp4);
    o[3] = store(tmp3 - tmp4);
  }
}

// Bitmap writer.

JDIBWriter::JDIBWriter(const JImageDescription& description, const void* header, void* pixels)
    : m_description(description), m_pixels(static_cast<uint8_t*>(pixels)) {
  // The caller keeps ownership of the pixels, which must hold m_rowBytes * m_height bytes for as
  // long as the writer is used. The description is copied here, so component count and ids must
  // already be filled in, for instance by ReadHeader.
  if (header == nullptr || pixels == nullptr) throw JXERR(1);
  const auto* h = static_cast<const uint8_t*>(header);
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  // Fields are copied out with memcpy because the header may have any alignment. The offsets are
  // those of BITMAPINFOHEADER: width, height, bit count and compression.
  std::memcpy(&width, h + 4, 4);
  std::memcpy(&height, h + 8, 4);
  std::memcpy(&bits, h + 14, 2);
  std::memcpy(&compression, h + 16, 4);
  // A negative height would mean a top-down bitmap, which WriteRect doesn't handle, as it counts
  // rows from the bottom.
  if (width < 0 || height < 0 || bits != 24 || compression != 0) throw JXERR(1);
  m_width = width;
  m_height = height;
  // Bitmap rows are padded to a multiple of four bytes: a width of 5 gives (15 + 3) & ~3 = 16.
  m_rowBytes = (3 * int64_t{width} + 3) & ~int64_t{3};
}

void JDIBWriter::WriteRect(int32_t x, int32_t y, int32_t width, int32_t height, const int32_t* const* planes) {
  // Mode 0 means undecided. The choice is made at the first rectangle and stays for the life of
  // the writer: 1 is luma with two chroma planes, 2 is grey, 3 is RGB. With four components the
  // last plane is ignored.
  if (m_description.colourMode == 0) {
    const JImageDescription& d = m_description;
    if (d.components == 3 && d.component[0].id == 'R' && d.component[1].id == 'G' && d.component[2].id == 'B') {
      m_description.colourMode = 3;
    } else if (d.components >= 3) {
      m_description.colourMode = 1;
    } else {
      // One component, or two that have no colour model: the first is grey.
      m_description.colourMode = 2;
    }
  }
  // Rectangles cover whole MCUs and can stick out beyond the image, so they are clipped here. The
  // sums are done in 64 bits to avoid overflow.
  const int64_t x0 = std::max<int64_t>(x, 0);
  const int64_t y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + width, m_width);
  const int64_t y1 = std::min<int64_t>(int64_t{y} + height, m_height);
  const YccTables& t = Ycc();
  for (int64_t yy = y0; yy < y1; ++yy) {
    uint8_t* row = m_pixels + (m_height - 1 - yy) * m_rowBytes;
    // Planes are indexed by the unclipped rectangle. With x = 16, y = 8 and width = 16, pixel (18,
    // 9) has base 16 - 16 = 0 and index 18, which is row 1, column 2.
    const int64_t base = (yy - y) * width - x;
    for (int64_t xx = x0; xx < x1; ++xx) {
      const int64_t i = base + xx;
      uint8_t* p = row + 3 * xx;
      switch (m_description.colourMode) {
        case 1: {
          // The mask keeps the index inside the table for any input; values outside -2048..2047
          // wrap around.
          const int32_t yv = t.y[planes[0][i] & 4095];
          const int32_t cb = planes[1][i] & 4095;
          const int32_t cr = planes[2][i] & 4095;
          // Bitmap pixels are stored in the order blue, green, red.
          p[0] = Clamp255((yv + t.cbBlue[cb]) >> 16);
          p[1] = Clamp255((yv + t.cbGreen[cb] + t.crGreen[cr]) >> 16);
          p[2] = Clamp255((yv + t.crRed[cr]) >> 16);
          break;
        }
        case 3:
          p[0] = Sample(planes[2][i]);
          p[1] = Sample(planes[1][i]);
          p[2] = Sample(planes[0][i]);
          break;
        default:
          p[0] = p[1] = p[2] = Sample(planes[0][i]);
          break;
      }
    }
  }
}

// Coefficient stores.

JCoefWriter::JCoefWriter(const JFrameLayout& layout, JImageWriter* writer) : JCoefWriterBase(layout, writer) {
  // Room for one MCU at full resolution per component, reused for each MCU.
  m_planes.assign(static_cast<size_t>(m_layout.components) * 64 * m_layout.hMax * m_layout.vMax, 0);
}

void JCoefWriter::SetQuantTable(int32_t component, const uint16_t* quant) {
  JIDCT::BuildMultipliers(quant, m_multipliers[component]);
}

// DecodeBlock stores only the coefficients that are coded, so the rest must be zero beforehand.
void JCoefWriter::BeginMCU(int32_t, int32_t) { std::memset(m_mcu, 0, sizeof m_mcu); }

int16_t* JCoefWriter::Block(int32_t component, int64_t bx, int64_t by) {
  // Blocks of an MCU lie component after component, row by row within each. With luma at 2 x 2,
  // luma block (5, 3) has i = 1 and j = 1, so index 3, and the next component starts at 4.
  // ReadFrame's limit of 10 blocks per MCU bounds the index.
  int32_t first = 0;
  for (int32_t c = 0; c < component; ++c) first += m_layout.h[c] * m_layout.v[c];
  const int64_t i = bx % m_layout.h[component];
  const int64_t j = by % m_layout.v[component];
  return m_mcu[first + j * m_layout.h[component] + i];
}

void JCoefWriter::PutMCU(int32_t mcuX, int32_t mcuY) {
  WriteMCU(mcuX, mcuY, [this, mcuX, mcuY](int32_t c, int32_t i, int32_t j) {
    return Block(c, int64_t{mcuX} * m_layout.h[c] + i, int64_t{mcuY} * m_layout.v[c] + j);
  });
}

// Transforms each block of one MCU, repeats its values up to full resolution in m_planes and
// passes the result to the writer. The block argument maps a component and a position within the
// MCU to coefficients, which lets single-MCU and whole-image stores share this code. SetQuantTable
// must have been called for the component.
template <class BlockOf>
void JCoefWriter::WriteMCU(int32_t mcuX, int32_t mcuY, BlockOf block) {
  const int32_t planeWidth = 8 * m_layout.hMax;
  const int32_t planeSize = planeWidth * 8 * m_layout.vMax;
  const int32_t* planes[4] = {};
  int32_t values[64];
  for (int32_t c = 0; c < m_layout.components; ++c) {
    int32_t* plane = m_planes.data() + static_cast<size_t>(c) * planeSize;
    planes[c] = plane;
    const int32_t hr = m_layout.hMax / m_layout.h[c];
    const int32_t vr = m_layout.vMax / m_layout.v[c];
    for (int32_t j = 0; j < m_layout.v[c]; ++j) {
      for (int32_t i = 0; i < m_layout.h[c]; ++i) {
        JIDCT::Transform(block(c, i, j), m_multipliers[c], values);
        for (int32_t yy = 0; yy < 8; ++yy) {
          for (int32_t dy = 0; dy < vr; ++dy) {
            // Each source row is written vr times and each value hr times. With hr = vr = 2,
            // source row 3 of the first block fills plane rows 6 and 7.
            int32_t* out = plane + (8 * j * vr + yy * vr + dy) * planeWidth + 8 * i * hr;
            for (int32_t xx = 0; xx < 8; ++xx) {
              for (int32_t dx = 0; dx < hr; ++dx) *out++ = values[yy * 8 + xx];
            }
          }
        }
      }
    }
  }
  // Unused entries point to the first plane, so a writer never meets a null plane pointer.
  for (int32_t c = m_layout.components; c < 4; ++c) planes[c] = planes[0];
  m_writer->WriteRect(planeWidth * mcuX, 8 * m_layout.vMax * mcuY, planeWidth, 8 * m_layout.vMax, planes);
}

JCoefWriteBuffer::JCoefWriteBuffer(const JFrameLayout& layout, JImageWriter* writer) : JCoefWriter(layout, writer) {
  for (int32_t c = 0; c < m_layout.components; ++c) {
    const int64_t count = m_layout.BlocksAcross(c) * m_layout.BlocksDown(c) * 64;
    // The trailing parentheses zero the memory. Blocks that no scan reaches then stay zero, and
    // progressive refinement can tell new coefficients from known ones.
    m_store[c].reset(new (std::nothrow) int16_t[static_cast<size_t>(count)]());
    if (m_store[c] == nullptr) throw JXERR(5);
  }
}

void JCoefWriteBuffer::Finish() {
  // The transform waits until all scans are in, since a progressive scan may still change any
  // coefficient. The multipliers used are those set last for each component.
  for (int32_t my = 0; my < m_layout.mcuRows; ++my) {
    for (int32_t mx = 0; mx < m_layout.mcusPerRow; ++mx) {
      WriteMCU(mx, my, [this, mx, my](int32_t c, int32_t i, int32_t j) {
        return Block(c, int64_t{mx} * m_layout.h[c] + i, int64_t{my} * m_layout.v[c] + j);
      });
    }
  }
}

JCoefWriteShrinkBuffer::JCoefWriteShrinkBuffer(const JFrameLayout& layout, JImageWriter* writer)
    : JCoefWriterBase(layout, writer) {
  for (int32_t c = 0; c < m_layout.components; ++c) {
    // Holds a single value per block, the DC. Any decoding path used while shrinking must
    // therefore write nothing but block[0].
    const int64_t count = m_layout.BlocksAcross(c) * m_layout.BlocksDown(c);
    m_store[c].reset(new (std::nothrow) int16_t[static_cast<size_t>(count)]());
    if (m_store[c] == nullptr) throw JXERR(5);
  }
}

void JCoefWriteShrinkBuffer::Finish() {
  // Each block becomes one pixel. The size counts whole MCUs, so it can exceed the reduced image,
  // and the writer has to clip the rest.
  const int64_t width = int64_t{m_layout.mcusPerRow} * m_layout.hMax;
  const int64_t height = int64_t{m_layout.mcuRows} * m_layout.vMax;
  std::vector<int32_t> planes;
  try {
    planes.assign(static_cast<size_t>(width * height * m_layout.components), 0);
  } catch (const std::bad_alloc&) {
    throw JXERR(5);
  }
  const int32_t* pointers[4] = {};
  for (int32_t c = 0; c < m_layout.components; ++c) {
    int32_t* plane = planes.data() + c * width * height;
    pointers[c] = plane;
    const int32_t hr = m_layout.hMax / m_layout.h[c];
    const int32_t vr = m_layout.vMax / m_layout.v[c];
    const int64_t across = m_layout.BlocksAcross(c);
    const int64_t q = m_dcQuant[c];
    for (int64_t y = 0; y < height; ++y) {
      const int16_t* dc = m_store[c].get() + (y / vr) * across;
      int32_t* out = plane + y * width;
      // The block mean is q * dc / 8, and on the 4 x scale that is q * dc / 2: quantiser 16 and DC
      // 10 give 80, as in the full-size path.
      for (int64_t x = 0; x < width; ++x) out[x] = static_cast<int32_t>(q * dc[x / hr] / 2);
    }
  }
  for (int32_t c = m_layout.components; c < 4; ++c) pointers[c] = pointers[0];
  m_writer->WriteRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), pointers);
}

// Decoder.

struct JPEGDecoder::ScanComponent {
  // The kind is chosen once per component in DecodeScan and selects the branch of DecodeBlock.
  // kDCOnly reads the same data as kSequential but keeps only the DC.
  enum Kind { kSequential, kDCOnly, kDCFirst, kDCRefine, kACFirst, kACRefine };
  int32_t component = 0;
  Kind kind = kSequential;
  // Borrowed from the decoder's table arrays and null when the kind doesn't need the table.
  const JHuffmanDecoder* dc = nullptr;
  const JHuffmanDecoder* ac = nullptr;
};

// The bit reader draws its bytes from the decoder itself, so marker parsing and bit reading share
// one position in the source.
JPEGDecoder::JPEGDecoder() : m_bits(this) {}

JPEGDecoder::~JPEGDecoder() = default;

void JPEGDecoder::ResetState() {
  m_description = JImageDescription{};
  m_layout = JFrameLayout{};
  std::memset(m_quant, 0, sizeof m_quant);
  for (int32_t i = 0; i < 4; ++i) {
    // The table arrays must exist already; ReadHeader and Decode allocate them before they call
    // this.
    m_dcTables[i].Clear();
    m_acTables[i].Clear();
  }
  m_dcTableCount = m_acTableCount = m_quantTableCount = 0;
  m_restartInterval = 0;
  m_densitySet = false;
  m_frameRead = false;
  m_scanCount = 0;
  m_progress = 0;
  // No percentage equals -1, so the first AddProgress call does report.
  m_lastPercent = -1;
  m_bits.Reset();
  m_store.reset();
}

bool JPEGDecoder::FindStart() {
  // Up to 1024 bytes are searched, which allows for other data in front of the image. On success
  // the next byte read is the one behind the start marker.
  int32_t previous = -1;
  for (int32_t i = 0; i < 1024; ++i) {
    const uint8_t b = NextByte();
    if (previous == 0xFF && b == 0xD8) return true;
    previous = b;
  }
  return false;
}

int32_t JPEGDecoder::NextMarker() {
  // Fill has already consumed the bytes of a marker it ran into, so a pending one must be taken
  // first or it would be lost.
  const int32_t pending = m_bits.TakeMarker();
  if (pending >= 0) return pending;
  for (;;) {
    if (NextByte() != 0xFF) continue;
    uint8_t c = NextByte();
    while (c == 0xFF) c = NextByte();
    // Can return 0 when the search passes a stuffed FF 00 in leftover scan data. ReadOtherMarker
    // ignores that value.
    return c;
  }
}

void JPEGDecoder::ReadSegment(std::vector<uint8_t>& bytes) {
  const int32_t high = NextByte();
  const int32_t length = high << 8 | NextByte();
  // The length includes its own two bytes, and a segment without content is refused too.
  if (length <= 2) throw JXERR(2);
  bytes.resize(static_cast<size_t>(length - 2));
  for (uint8_t& b : bytes) b = NextByte();
}

void JPEGDecoder::SkipSegment() {
  const int32_t high = NextByte();
  const int32_t length = high << 8 | NextByte();
  if (length <= 2) throw JXERR(2);
  for (int32_t i = 2; i < length; ++i) NextByte();
}

void JPEGDecoder::ReadFrame(const std::vector<uint8_t>& s) {
  if (s.size() < 6) throw JXERR(2);
  const int32_t count = s[5];
  if (count < 1 || count > 4) throw JXERR(1);
  if (s.size() < 6 + 3 * static_cast<size_t>(count)) throw JXERR(2);
  // Everything is built in local copies and stored at the end, so a frame that is refused leaves
  // the current description and layout untouched.
  JImageDescription d;
  d.precision = s[0];
  d.height = Be16(s, 1);
  d.width = Be16(s, 3);
  d.components = count;
  if (d.width == 0 || d.height == 0) throw JXERR(1);
  JFrameLayout layout;
  layout.components = count;
  for (int32_t c = 0; c < count; ++c) {
    const uint8_t* p = s.data() + 6 + 3 * c;
    const int32_t h = p[1] >> 4;
    const int32_t v = p[1] & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4 || p[2] > 3) throw JXERR(1);
    d.component[c].id = p[0];
    d.component[c].quantTable = p[2];
    // A single component is one block per MCU whatever its factors.
    layout.h[c] = count == 1 ? 1 : h;
    layout.v[c] = count == 1 ? 1 : v;
    layout.hMax = std::max(layout.hMax, layout.h[c]);
    layout.vMax = std::max(layout.vMax, layout.v[c]);
  }
  for (int32_t c = 0; c < count; ++c) {
    // Components are enlarged by whole repeat factors only.
    if (layout.hMax % layout.h[c] != 0 || layout.vMax % layout.v[c] != 0) throw JXERR(1);
    layout.blocksPerMCU += layout.h[c] * layout.v[c];
    d.component[c].hRepeat = layout.hMax / layout.h[c];
    d.component[c].vRepeat = layout.vMax / layout.v[c];
  }
  if (layout.blocksPerMCU > 10) throw JXERR(1);
  // Rounds up to whole MCUs: a width of 100 with hMax = 2 gives 99 / 16 + 1 = 7 MCUs, or 112
  // pixels.
  layout.mcusPerRow = (d.width - 1) / (8 * layout.hMax) + 1;
  layout.mcuRows = (d.height - 1) / (8 * layout.vMax) + 1;
  // The density may have been read before the frame and would be lost when the whole description
  // is replaced.
  d.xDensity = m_description.xDensity;
  d.yDensity = m_description.yDensity;
  m_description = d;
  m_layout = layout;
}

void JPEGDecoder::ReadHuffmanTables(const std::vector<uint8_t>& s) {
  size_t pos = 0;
  // One segment may carry several tables, each with a class and id byte, 16 counts and then the
  // symbols.
  while (pos < s.size()) {
    const int32_t classAndId = s[pos];
    if (classAndId > 31) throw JXERR(4);
    const int32_t id = classAndId & 15;
    if (id > 3) throw JXERR(3);
    if (pos + 17 > s.size()) throw JXERR(2);
    const uint8_t* counts = s.data() + pos + 1;
    size_t total = 0;
    for (int32_t l = 0; l < 16; ++l) total += counts[l];
    if (total > 256) throw JXERR(4);
    // Build reads as many symbols as the counts add up to, so they must all lie within the
    // segment.
    if (pos + 17 + total > s.size()) throw JXERR(2);
    if ((classAndId >> 4) == 0) {
      m_dcTables[id].Build(counts, s.data() + pos + 17);
      // This is the highest id seen plus one, not the number of tables. With only id 2 defined it
      // is 3, which is why DecodeScan also asks IsBuilt.
      m_dcTableCount = std::max(m_dcTableCount, id + 1);
    } else {
      m_acTables[id].Build(counts, s.data() + pos + 17);
      m_acTableCount = std::max(m_acTableCount, id + 1);
    }
    pos += 17 + total;
  }
}

void JPEGDecoder::ReadQuantTables(const std::vector<uint8_t>& s) {
  size_t pos = 0;
  while (pos < s.size()) {
    const int32_t id = s[pos] & 15;
    const int32_t precision = s[pos] >> 4;
    if (id > 3) throw JXERR(3);
    if (precision > 1) throw JXERR(4);
    const size_t bytes = precision == 0 ? 64 : 128;
    if (pos + 1 + bytes > s.size()) throw JXERR(2);
    for (int32_t k = 0; k < 64; ++k) {
      const size_t at = pos + 1 + (precision == 0 ? k : 2 * k);
      // Values arrive in zigzag order and are stored in natural order, matching the coefficients
      // in a block.
      m_quant[id][kNatural[k]] = static_cast<uint16_t>(precision == 0 ? s[at] : Be16(s, at));
    }
    m_quantTableCount = std::max(m_quantTableCount, id + 1);
    pos += 1 + bytes;
  }
}

void JPEGDecoder::ReadRestartInterval(const std::vector<uint8_t>& s) {
  if (s.size() < 2) throw JXERR(2);
  // Counted in MCUs; 0 means that no restart markers are expected.
  m_restartInterval = Be16(s, 0);
}

void JPEGDecoder::ReadApp0(const std::vector<uint8_t>& s) {
  // Only the first matching segment counts. The comparison covers five bytes, including the zero
  // behind the name.
  if (m_densitySet || s.size() < 12 || std::memcmp(s.data(), "JFIF", 5) != 0 || s[5] != 1) return;
  const int32_t unit = s[7];
  const int32_t x = Be16(s, 8);
  const int32_t y = Be16(s, 10);
  if (unit == 2) {
    m_description.xDensity = (x * 1665 + 32768) / 65536;
    m_description.yDensity = (y * 1665 + 32768) / 65536;
  } else {
    m_description.xDensity = x;
    m_description.yDensity = y;
  }
  m_densitySet = true;
}

void JPEGDecoder::ReadOtherMarker(int32_t marker, std::vector<uint8_t>& segment) {
  switch (marker) {
    case 0xC3:
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    // Frame types with lossless, hierarchical or arithmetic coding, none of which can be decoded
    // here.
    case 0xCF: throw JXERR(1);
    case 0xC4: ReadSegment(segment); ReadHuffmanTables(segment); break;
    case 0xDB: ReadSegment(segment); ReadQuantTables(segment); break;
    case 0xDD: ReadSegment(segment); ReadRestartInterval(segment); break;
    case 0xE0: ReadSegment(segment); ReadApp0(segment); break;
    // These have no length field, so reading one would swallow data that belongs to what follows.
    case 0x00:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7: break;
    default: SkipSegment(); break;
  }
}

bool JPEGDecoder::ReadHeader(JImageDescription* description) {
  try {
    if (m_dcTables == nullptr) {
      m_dcTables.reset(new (std::nothrow) JHuffmanDecoder[4]);
      m_acTables.reset(new (std::nothrow) JHuffmanDecoder[4]);
      if (m_dcTables == nullptr || m_acTables == nullptr) throw JXERR(5);
    }
    ResetState();
    if (!FindStart()) throw JXERR(0);
    std::vector<uint8_t> segment;
    for (;;) {
      const int32_t marker = NextMarker();
      if (marker >= 0xC0 && marker <= 0xC2) {
        ReadSegment(segment);
        ReadFrame(segment);
        m_frameRead = true;
        break;
      }
      if (marker == 0xDA) throw JXPROBLEM(1);
      if (marker == 0xD9) throw JXERR(0);
      ReadOtherMarker(marker, segment);
    }
  } catch (const JXPROBLEM&) {
    // Every failure leaves this method as a JXERR; running out of data before the frame counts as
    // an invalid image.
    throw JXERR(0);
  } catch (const JXMARKER&) {
    throw JXERR(0);
  } catch (const std::bad_alloc&) {
    throw JXERR(5);
  }
  // The source now stands right behind the frame segment, with m_frameRead set and no store, which
  // is how Decode recognises that it can carry on from here.
  if (description != nullptr) *description = m_description;
  return true;
}

void JPEGDecoder::CreateStore() {
  int64_t blocks = 0;
  for (int32_t c = 0; c < m_layout.components; ++c) blocks += m_layout.BlocksAcross(c) * m_layout.BlocksDown(c);
  const int64_t size = GetSourceSize();
  // Memory is bounded by the source size, so a tiny file can't claim a huge image: 1000 bytes
  // allow 8000 blocks. A negative size means unknown. At full size a block takes 128 bytes.
  const int64_t limit = size >= 0 ? 8 * size : kBlocksWithoutSize;
  if (blocks > limit) throw JXERR(5);
  try {
    if (m_shrink) {
      m_store = std::make_unique<JCoefWriteShrinkBuffer>(m_layout, m_writer);
    } else {
      m_store = std::make_unique<JCoefWriteBuffer>(m_layout, m_writer);
    }
  } catch (const std::bad_alloc&) {
    throw JXERR(5);
  }
}

void JPEGDecoder::AddProgress(int64_t units) {
  m_progress += units;
  // Progress is counted in 1/256 of a percent, so 25600 units are 100 percent. Continue is called
  // only when the whole percentage changes.
  const int32_t percent = m_progress >= 25856 ? 100 : static_cast<int32_t>(std::min<int64_t>(m_progress / 256, 100));
  if (percent == m_lastPercent) return;
  m_lastPercent = percent;
  // Neither Decode nor DecodeScan has a handler for JXERR, so a false result from Continue ends
  // decoding without Finish being run.
  if (!Continue(percent)) throw JXERR(6);
}

void JPEGDecoder::DecodeBlock(const ScanComponent& sc, int16_t* block) {
  JReadBitBuffer& bits = m_bits;
  const int32_t c = sc.component;
  switch (sc.kind) {
    case ScanComponent::kSequential:
    case ScanComponent::kDCOnly: {
      const int32_t s = sc.dc->Decode(bits);
      if (s > 11) throw JXPROBLEM(6);
      const int32_t diff = s != 0 ? Extend(bits.Get(s), s) : 0;
      // Cutting the predictor to 16 bits keeps bad differences from adding up to an integer
      // overflow over many blocks.
      m_predictor[c] = static_cast<int16_t>(m_predictor[c] + diff);
      block[0] = static_cast<int16_t>(m_predictor[c]);
      if (sc.kind == ScanComponent::kDCOnly) {
        // At one eighth the AC coefficients are passed over, each code
        // with its magnitude bits in one step.
        for (int32_t k = 1; k < 64; ++k) {
          const int32_t rs = sc.ac->Decode<true>(bits);
          if ((rs & 15) != 0) {
            if ((rs & 15) > 10) throw JXPROBLEM(6);
            k += rs >> 4;
          } else {
            if (rs != 0xF0) break;
            // 0xF0 stands for 16 zeros: 15 here and one from the loop's increment. Any other code
            // of size 0 ends the block.
            k += 15;
          }
        }
        break;
      }
      for (int32_t k = 1; k < 64; ++k) {
        const int32_t rs = sc.ac->Decode(bits);
        const int32_t r = rs >> 4;
        const int32_t size = rs & 15;
        if (size != 0) {
          if (size > 10) throw JXPROBLEM(6);
          // Skips r zeros. At k = 1, code 0x23 moves k to 3, natural position 16, and three bits
          // 010 store -5 there. k can reach 63 + 15 = 78, still inside kNatural.
          k += r;
          block[kNatural[k]] = static_cast<int16_t>(Extend(bits.Get(size), size));
        } else {
          if (r != 15) break;
          k += 15;
        }
      }
      break;
    }
    case ScanComponent::kDCFirst: {
      const int32_t s = sc.dc->Decode(bits);
      if (s > 11) throw JXPROBLEM(6);
      const int32_t diff = s != 0 ? Extend(bits.Get(s), s) : 0;
      m_predictor[c] = static_cast<int16_t>(m_predictor[c] + diff);
      // The predictor stays unscaled; only the stored value is moved up by m_al bits. Multiplying
      // avoids shifting a negative number.
      block[0] = static_cast<int16_t>(m_predictor[c] * (1 << m_al));
      break;
    }
    case ScanComponent::kDCRefine:
      if (bits.Get(1) != 0) block[0] = static_cast<int16_t>(block[0] | (1 << m_al));
      break;
    case ScanComponent::kACFirst: {
      // Number of further blocks of this component whose band is known to hold nothing new. It
      // carries over from block to block until a restart.
      int32_t& eob = m_eobRun[c];
      if (eob > 0) {
        --eob;
        break;
      }
      for (int32_t k = m_ss; k <= m_se; ++k) {
        const int32_t rs = sc.ac->Decode(bits);
        const int32_t r = rs >> 4;
        const int32_t size = rs & 15;
        if (size != 0) {
          if (size > 10) throw JXPROBLEM(6);
          k += r;
          block[kNatural[k]] = static_cast<int16_t>(Extend(bits.Get(size), size) * (1 << m_al));
        } else if (r == 15) {
          k += 15;
        } else {
          // The run includes the current block, hence the -1. With r = 2 and bits 01 it covers 5
          // blocks, so 4 remain.
          eob = (1 << r) + bits.Get(r) - 1;
          break;
        }
      }
      break;
    }
    case ScanComponent::kACRefine: {
      int32_t& eob = m_eobRun[c];
      const int32_t p1 = 1 << m_al;
      const int32_t m1 = -p1;
      int32_t k = m_ss;
      const auto refine = [&](int16_t* coefficient) {
        // The bit must be read first: each nonzero coefficient has its correction bit in the
        // stream, even if bit p1 is already set.
        if (bits.Get(1) != 0 && (*coefficient & p1) == 0) {
          *coefficient = static_cast<int16_t>(*coefficient + (*coefficient >= 0 ? p1 : m1));
        }
      };
      if (eob == 0) {
        for (; k <= m_se; ++k) {
          const int32_t rs = sc.ac->Decode(bits);
          int32_t r = rs >> 4;
          int32_t value = 0;
          if ((rs & 15) != 0) {
            // Size 1 is the only one allowed here; others read as 1.
            value = bits.Get(1) != 0 ? p1 : m1;
          } else if (r != 15) {
            // No -1 here, unlike in the first pass: the current block still needs its remaining
            // corrections, and the count drops after that below.
            eob = (1 << r) + bits.Get(r);
            break;
          }
          // Passes r zero coefficients, correcting the nonzero ones on the way, and stops at the
          // next zero. With r = 2 and coefficients 0, 5, 0, 0 it corrects the 5 and stops at the
          // fourth.
          do {
            int16_t* coefficient = block + kNatural[k];
            if (*coefficient != 0) {
              refine(coefficient);
            } else if (--r < 0) {
              break;
            }
            ++k;
          } while (k <= m_se);
          // If the band ended early, k is m_se + 1, at most 64, which the extra entries of
          // kNatural cover.
          if (value != 0) block[kNatural[k]] = static_cast<int16_t>(value);
        }
      }
      if (eob > 0) {
        // Nothing new is coded in the rest of the band, but its nonzero coefficients still have
        // correction bits. When the run came from an earlier block, this covers the whole band.
        for (; k <= m_se; ++k) {
          int16_t* coefficient = block + kNatural[k];
          if (*coefficient != 0) refine(coefficient);
        }
        --eob;
      }
      break;
    }
  }
}

void JPEGDecoder::DecodeScan(const std::vector<uint8_t>& s) {
  if (!m_frameRead || m_store == nullptr) throw JXPROBLEM(1);
  if (++m_scanCount > kMaxScans) throw JXPROBLEM(9);
  if (s.empty()) throw JXERR(2);
  const int32_t count = s[0];
  if (count < 1 || count > 4) throw JXPROBLEM(7);
  if (s.size() < 4 + 2 * static_cast<size_t>(count)) throw JXERR(2);
  const size_t at = 1 + 2 * static_cast<size_t>(count);
  m_ss = s[at];
  m_se = s[at + 1];
  m_ah = s[at + 2] >> 4;
  m_al = s[at + 2] & 15;
  // A scan of AC coefficients may hold one component only. The limit on m_al keeps the shifts in
  // DecodeBlock small.
  if (m_ss > m_se || m_se > 63 || m_ah > 13 || m_al > 13 || (m_ss > 0 && count != 1)) throw JXPROBLEM(7);
  // At one eighth the DC image is complete.
  if (m_shrink && m_ss >= 1) throw JXPROBLEM(5);

  ScanComponent scan[4];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = s[1 + 2 * i];
    const int32_t dc = s[2 + 2 * i] >> 4;
    const int32_t ac = s[2 + 2 * i] & 15;
    int32_t c = 0;
    while (c < m_description.components && m_description.component[c].id != id) ++c;
    if (c == m_description.components) throw JXPROBLEM(4);
    ScanComponent& sc = scan[i];
    sc.component = c;
    if (m_ss > 0) {
      sc.kind = m_ah == 0 ? ScanComponent::kACFirst : ScanComponent::kACRefine;
    } else if (m_se == 63) {
      sc.kind = m_shrink ? ScanComponent::kDCOnly : ScanComponent::kSequential;
    } else {
      sc.kind = m_ah == 0 ? ScanComponent::kDCFirst : ScanComponent::kDCRefine;
    }
    const bool needsDC = sc.kind == ScanComponent::kSequential || sc.kind == ScanComponent::kDCOnly ||
                         sc.kind == ScanComponent::kDCFirst;
    const bool needsAC = sc.kind != ScanComponent::kDCFirst && sc.kind != ScanComponent::kDCRefine;
    // All tables are checked before any coded bit is read, so DecodeBlock can use the pointers
    // without testing them.
    if ((needsDC && (dc >= m_dcTableCount || !m_dcTables[dc].IsBuilt())) ||
        (needsAC && (ac >= m_acTableCount || !m_acTables[ac].IsBuilt()))) {
      throw JXPROBLEM(3);
    }
    const int32_t quant = m_description.component[c].quantTable;
    if (quant >= m_quantTableCount) throw JXPROBLEM(3);
    sc.dc = needsDC ? &m_dcTables[dc] : nullptr;
    sc.ac = needsAC ? &m_acTables[ac] : nullptr;
    m_description.component[c].dcTable = dc;
    m_description.component[c].acTable = ac;
    // The quantiser is handed over at the start of each scan, so a table redefined between scans
    // applies from the next scan that uses the component.
    m_store->SetQuantTable(c, m_quant[quant]);
  }

  const bool interleaved = count > 1;
  if (interleaved && count != m_description.components) throw JXPROBLEM(2);
  int64_t columns = m_layout.mcusPerRow;
  int64_t rows = m_layout.mcuRows;
  if (!interleaved) {
    const JComponentInfo& info = m_description.component[scan[0].component];
    // A scan of one component codes only the blocks that cover the image, without padding to whole
    // MCUs. At width 100 with 2 x 2 luma that is 13 luma columns, while the store has 14.
    columns = (m_description.width - 1) / (8 * info.hRepeat) + 1;
    rows = (m_description.height - 1) / (8 * info.vRepeat) + 1;
    // Keeps the block coordinates below inside the store.
    if (columns > m_layout.BlocksAcross(scan[0].component) || rows > m_layout.BlocksDown(scan[0].component)) {
      throw JXPROBLEM(7);
    }
  }
  const int64_t mcuCount = columns * rows;
  const int64_t interval = m_restartInterval;
  // The scan's part of the whole in 1/256 percent. A full scan of all components gives 64 * 4 *
  // 100 = 25600; one component of three gives 85 * 100 = 8500, about 33 percent.
  const int64_t share = int64_t{m_se - m_ss + 1} * count * 4 / m_description.components * 100;
  std::fill(std::begin(m_predictor), std::end(m_predictor), 0);
  std::fill(std::begin(m_eobRun), std::end(m_eobRun), 0);
  m_bits.Align();

  const auto clearRuns = [this] {
    std::fill(std::begin(m_predictor), std::end(m_predictor), 0);
    std::fill(std::begin(m_eobRun), std::end(m_eobRun), 0);
  };
  // Both positions live outside the try block, so decoding can resume after a restart marker was
  // caught.
  int64_t mcu = 0;
  int64_t restartedAt = 0;
  while (mcu < mcuCount) {
    try {
      for (; mcu < mcuCount; ++mcu) {
        // A boundary already passed is not checked again: its marker has been consumed, and
        // waiting for another would lose the position.
        if (interval > 0 && mcu % interval == 0 && mcu != restartedAt) {
          // The end of an interval: the next marker must be a restart.
          restartedAt = mcu;
          m_bits.Align();
          const int32_t marker = NextMarker();
          if (!IsRestart(marker)) {
            // Put back so that Decode's marker loop finds it after the scan has been given up.
            m_bits.SetMarker(marker);
            throw JXMARKER(marker);
          }
          // Restart markers count 0..7 in turn. With an interval of 4, MCU 8 follows the second
          // interval, so number 1 is expected.
          if ((marker & 7) == ((mcu / interval - 1) & 7)) clearRuns();
          AddProgress(share * (interval - 1) / mcuCount + 1);
        }
        const int64_t mx = mcu % columns;
        const int64_t my = mcu / columns;
        if (interleaved) {
          m_store->BeginMCU(static_cast<int32_t>(mx), static_cast<int32_t>(my));
          for (int32_t i = 0; i < count; ++i) {
            const int32_t c = scan[i].component;
            for (int32_t v = 0; v < m_layout.v[c]; ++v) {
              for (int32_t h = 0; h < m_layout.h[c]; ++h) {
                // Block coordinates are counted over the whole component, not within the MCU.
                DecodeBlock(scan[i], m_store->Block(c, mx * m_layout.h[c] + h, my * m_layout.v[c] + v));
              }
            }
          }
          m_store->PutMCU(static_cast<int32_t>(mx), static_cast<int32_t>(my));
        } else {
          DecodeBlock(scan[0], m_store->Block(scan[0].component, mx, my));
        }
      }
    } catch (const JXMARKER& e) {
      const int32_t marker = e.Code();
      // Only a restart marker that is still pending can be handled here. Anything else ends the
      // scan and is left to Decode.
      if (interval == 0 || !IsRestart(marker) || m_bits.PendingMarker() != marker) throw;
      // A restart inside an interval: start afresh behind it, and when it
      // arrived far from the expected boundary, go to the interval it
      // names.
      m_bits.TakeMarker();
      m_bits.Align();
      clearRuns();
      const int64_t current = mcu / interval;
      const int64_t left = (current + 1) * interval - mcu;
      // Close to a boundary the marker probably belongs there, so the position is corrected; in
      // the middle half of an interval decoding goes on at the same MCU. With an interval of 8,
      // MCU 13 has 3 left and stays, while MCU 15 has 1 left and marker number 1 moves it to 16.
      if (left * 4 < interval || left * 4 > 3 * interval) {
        const int32_t number = marker & 7;
        const int32_t expected = static_cast<int32_t>(current & 7);
        int64_t ended = (current & ~int64_t{7}) + number;
        // The number has wrapped into the next group of eight: in interval 7, marker 0 means that
        // interval 8 has ended, so decoding continues at interval 9.
        if (number < expected - 5) ended += 8;
        const int64_t target = (ended + 1) * interval;
        if (target >= mcuCount) throw JXPROBLEM(8);
        // The target can lie before the current MCU, in which case blocks are decoded again. Each
        // pass through here uses up a marker, so the loop still ends with the source.
        mcu = target;
        restartedAt = target;
      }
    }
  }
}

// Returns 1 when no damage was noticed and 0 when no start marker was found or some part was lost;
// in the latter case the image is still written as far as it was decoded. The writer must stay
// valid until this returns.
int32_t JPEGDecoder::Decode(JImageWriter* writer, bool shrink) {
  try {
    if (m_dcTables == nullptr) {
      m_dcTables.reset(new (std::nothrow) JHuffmanDecoder[4]);
      m_acTables.reset(new (std::nothrow) JHuffmanDecoder[4]);
      if (m_dcTables == nullptr || m_acTables == nullptr) throw JXERR(5);
    }
  } catch (const std::bad_alloc&) {
    throw JXERR(5);
  }
  m_writer = writer;
  m_shrink = shrink;
  // True only straight after a successful ReadHeader. After an earlier Decode the store exists, so
  // a new image is searched for from the current source position.
  const bool afterHeader = m_frameRead && m_store == nullptr;
  if (!afterHeader) {
    ResetState();
    bool found = false;
    try {
      found = FindStart();
    } catch (const JXPROBLEM&) {
      found = false;
    }
    if (!found) return 0;
  }
  AddProgress(0);
  // ReadHeader leaves the store out because the writer and the shrink choice are known only here.
  if (afterHeader) CreateStore();
  int32_t result = 1;
  std::vector<uint8_t> segment;
  bool done = false;
  // Each pass of the outer loop resumes after an error: the failed segment or scan is abandoned
  // and the search for the next marker goes on.
  while (!done) {
    try {
      for (;;) {
        const int32_t marker = NextMarker();
        if (marker == 0xD9) {
          done = true;
          break;
        }
        if (marker >= 0xC0 && marker <= 0xC2) {
          // A second frame ends the image.
          if (m_frameRead) {
            done = true;
            break;
          }
          ReadSegment(segment);
          ReadFrame(segment);
          m_frameRead = true;
          CreateStore();
          continue;
        }
        if (marker == 0xDA) {
          ReadSegment(segment);
          DecodeScan(segment);
        } else {
          ReadOtherMarker(marker, segment);
        }
      }
    } catch (const JXPROBLEM& problem) {
      // The end of the data is not counted as damage, so the result stays as it was. Problem 9
      // also stops; all other problems cost only the current scan or segment.
      if (problem.Code() == 5) {
        done = true;
      } else if (problem.Code() == 9) {
        result = 0;
        done = true;
      } else {
        result = 0;
      }
    } catch (const JXMARKER&) {
      result = 0;
    } catch (const std::bad_alloc&) {
      throw JXERR(5);
    }
  }
  // Runs after damage as well. Without a frame there is no store and nothing is written.
  if (m_store != nullptr) m_store->Finish();
  // Enough units for 100 percent on their own, so the final report comes even when the scans added
  // little.
  AddProgress(25600);
  return result;
}
