/*
 * Reads raw files whose lines have a fixed size and place. Open lets SkipHeader find the first
 * line, takes the geometry and allocates one buffer for stored bytes and one for samples. ReadLine
 * then seeks, reads a whole stored line, has the family's Decode turn it into samples and counts
 * it in m_lines. A family supplies a layout and its Decode; some also replace the header, size or
 * seek step. Close frees the buffers and gives the storage back, and a failed open ends there too.
 */
#include "rawread/RavBRawReadFixed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZRawValueBounds.h"

namespace {

// The last number is the stored line length and has to agree with what Decode reads: 2012 samples
// of 12 bits take 3018 bytes.
constexpr RavBRawReadFixedLayout kNikonD1Layout{-1, 62660, 2012, 1322, 3018};
constexpr RavBRawReadFixedLayout kFujiLayout{-1, 0, 1312, 1062, 2624};
constexpr RavBRawReadFixedLayout kKorvel1Layout{-1, 0, 3072, 2020, 6144};
constexpr RavBRawReadFixedLayout kMamiyaLayout{-1, 6658, 3072, 2048, 6144};
constexpr RavBRawReadFixedLayout kOlympusLayout{-1, 0, 2256, 1684, 4512};
constexpr RavBRawReadFixedLayout kKyoceraLayout{kRavBRawReadKyoceraCode, 0, 3072, 2046, 4608};
constexpr RavBRawReadFixedLayout kKyocera16Layout{-1, 4920, 2460, 1638, 4920};
constexpr RavBRawReadFixedLayout kSanyoLayout{-1, 2724, 1352, 978, 2704};
// 324 is 320 one-byte samples and 4 bytes more; Decode starts at the second byte.
constexpr RavBRawReadFixedLayout kVudivLayout{-1, 0, 320, 242, 324};
// 3600 is 2 x 1798 + 4; Decode passes over the first two bytes.
constexpr RavBRawReadFixedLayout kChinonLayout{-1, 3680, 1798, 1198, 3600};
constexpr RavBRawReadFixedLayout kPanasonic0Layout{-1, 12288, 1632, 1224, 3264};

// Fuji black levels by column parity and line phase.
constexpr int32_t kFujiBlack[8] = {26, 24, 24, 20, 27, 24, 24, 20};

inline uint16_t FixedClampU16(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

// 12-bit pairs from three bytes, big-endian, times scale, to out[k + 1] for
// k = 0 .. width - 2 (the shifted families).
void FixedShifted12(const uint8_t* in, uint16_t* out, int32_t width, int32_t scale) {
  for (int32_t k = 0; k + 1 < width; ++k) {
    const uint8_t* t = in + (k / 2) * 3;
    const int32_t s = (k & 1) == 0 ? (t[0] << 4 | t[1] >> 4) : ((t[1] & 15) << 8 | t[2]);
    out[k + 1] = static_cast<uint16_t>(s * scale);
  }
}

}  // namespace

// Close runs here because the base destructor knows nothing of the buffers; its own Release then
// finds no storage left.
RavBRawReadFixed::~RavBRawReadFixed() { Close(); }

int16_t RavBRawReadFixed::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                               int32_t* originX, int32_t* originY) {
  // Refused before BeginOpen, so a file already open stays open and the origin outputs are not
  // touched.
  if (crop) return -1;
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  // Must come before GetFixedSize: one family chooses its size from the file length measured in
  // this step.
  int16_t st = SkipHeader();
  if (st == 0) {
    GetFixedSize(m_width, m_height);
    m_lineBytes = GetLineBytes(m_width);
    // CopyEdges reads out[2] and out[width - 3], hence at least three samples.
    if (m_width < 3 || m_height < 1 || m_lineBytes < 1 || !m_line.AllocWithRetry(m_width, true, -1) ||
        !m_raw.AllocWithRetry(m_lineBytes, true, -1))
      st = -1;
  }
  if (st != 0) {
    Close();
    return -1;
  }
  // GetSize refuses until this is set, so it has to precede the return.
  m_open = true;
  m_lines = 0;
  return GetSize(width, height);
}

int16_t RavBRawReadFixed::Close() {
  m_line.Free();
  m_raw.Free();
  m_open = false;
  Release();
  return 0;
}

int16_t RavBRawReadFixed::SkipHeader() { return m_layout.headerSkip > 0 ? Seek(m_layout.headerSkip, RAVZ_SEEK_SET) : 0; }

uint16_t* RavBRawReadFixed::ReadLine() {
  // Past the last line the bytes that follow are not the sensor's: a file
  // that goes on after its lines gives no further line.
  if (!m_open || m_lines >= m_height) return nullptr;
  if (SeekLine(m_lines) != 0 || ReadFully(m_raw.GetData(), m_lineBytes) != 0) return nullptr;
  // m_lines still holds the index of this line during Decode, and Fuji's black levels depend on
  // it; count the line only afterwards.
  Decode(m_raw.GetData(), m_line.GetData(), m_width);
  ++m_lines;
  return m_line.GetData();
}

int16_t RavBRawReadFixed::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_width;
  if (height) *height = m_height;
  return 0;
}

void RavBRawReadFixed::ShiftEdges(uint16_t* out, int32_t width) { CopyEdges(out, width); }

void RavBRawReadFixed::CopyEdges(uint16_t* out, int32_t width) {
  // The neighbour two columns away has the same column parity, so in a filter pattern that repeats
  // every two columns it is of the same colour.
  out[0] = out[2];
  out[width - 1] = out[width - 3];
}

// --- The families ------------------------------------------------------------------------

RavBRawReadNikonD1::RavBRawReadNikonD1() : RavBRawReadFixed(kNikonD1Layout) {}

void RavBRawReadNikonD1::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  FixedShifted12(in, out, width, 8);
  ShiftEdges(out, width);
}

RavBRawReadFuji::RavBRawReadFuji() : RavBRawReadFixed(kFujiLayout) {}

void RavBRawReadFuji::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  const int32_t phase = 2 * ((m_lines + 2) % 4);
  for (int32_t x = 0; x < width; ++x) {
    const int32_t v = in[2 * x] | in[2 * x + 1] << 8;
    // The product is clamped since it can pass 16 bits: over black 24, a value of 1023 gives
    // 63936, but 1048 would give 65536.
    out[x] = FixedClampU16(std::max(0, v - kFujiBlack[(x & 1) + phase]) * 64);
  }
}

RavBRawReadKorvel1::RavBRawReadKorvel1() : RavBRawReadFixed(kKorvel1Layout) {}

void RavBRawReadKorvel1::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  // Values up to 130 become 0 instead of wrapping: 100 gives 0, 1130 gives 1000.
  for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(std::max(0, (in[2 * x] | in[2 * x + 1] << 8) - 130));
  CopyEdges(out, width);
}

RavBRawReadMamiya::RavBRawReadMamiya() : RavBRawReadFixed(kMamiyaLayout) {}

void RavBRawReadMamiya::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  RavBRawReadUnpack16BE(in, out, width);
  // Taken before the loop, which overwrites these three samples. First samples 100, 102 and 101
  // give black 101, and a sample of 1101 becomes 16000; the clamp holds results to 2047 x 16 =
  // 32752.
  const int32_t black = (int32_t{out[0]} + out[1] + out[2]) / 3;
  for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(std::clamp(out[x] - black, 0, 2047) * 16);
}

RavBRawReadOlympus::RavBRawReadOlympus() : RavBRawReadFixed(kOlympusLayout) {}

void RavBRawReadOlympus::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int32_t v = in[2 * x] << 8 | in[2 * x + 1];
    // The mask drops the low six bits before the black level goes: 0xFFFF becomes 65472, less 2048
    // is 63424, and a quarter of that is 15856.
    out[x] = static_cast<uint16_t>(std::max(0, ((v & 0xFFC0) - 2048) >> 2));
  }
}

RavBRawReadKyocera::RavBRawReadKyocera() : RavBRawReadFixed(kKyoceraLayout) {}

int16_t RavBRawReadKyocera::SkipHeader() {
  // Cleared first, so that a failed read leaves no header bytes of an earlier file.
  std::memset(m_header, 0, sizeof m_header);
  if (Seek(0, RAVZ_SEEK_SET) != 0 || ReadFully(m_header, kHeaderBytes) != 0) return -1;
  // Gains no camera writes (0 among them) would develop one colour, or
  // none: the bounds every raw input shares.
  double gains[3];
  HeaderGains(gains);
  if (!RavZRawGainUsable(gains[0]) || !RavZRawGainUsable(gains[1])) return -1;
  // Counts from the end of the header just read, so one line's worth of bytes after it is passed
  // over before the first delivered line.
  return Seek(m_layout.lineBytes, RAVZ_SEEK_CUR);
}

void RavBRawReadKyocera::HeaderGains(double out[3]) const {
  const uint8_t* h = m_header;
  auto w16 = [h](int n) { return int32_t{h[n]} << 8 | h[n + 1]; };
  // The divisor of both ratios, hence the zero test below. Stored words 128 at 62, 64 at 66 and 96
  // at 74 give 2.0, 1.5 and 1.0.
  const double g = w16(66) / 64.0;
  if (g == 0.0) {
    out[0] = out[1] = out[2] = 1.0;
    return;
  }
  out[0] = w16(62) / 64.0 / g;
  out[1] = w16(74) / 64.0 / g;
  out[2] = g;
}

int16_t RavBRawReadKyocera::SkipLines(int32_t n) {
  // Lines past the last are not skipped, as they are not read.
  if (!m_open || n < 0 || n > m_height - m_lines) return -1;
  // Skips by one relative seek without reading, which relies on the lines lying one after another
  // from the current position.
  const int16_t st = Seek(int64_t{n} * m_layout.lineBytes, RAVZ_SEEK_CUR);
  m_lines += n;
  return st;
}

void RavBRawReadKyocera::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  FixedShifted12(in, out, width, 1);
  ShiftEdges(out, width);
}

int16_t RavBRawReadKyocera::ReadCameraInfo(RavBRawReadKyoceraInfo* info) const {
  if (!info) return 0;
  const uint8_t* h = m_header;
  std::memset(static_cast<void*>(info), 0, sizeof *info);
  // Bytes first..last reversed into dst, then a zero byte.
  auto reversed = [h](char* dst, int first, int last) {
    // dst needs last - first + 2 bytes: 11 for bytes 0 to 9, the zero included.
    int i = 0;
    for (int k = last; k >= first; --k) dst[i++] = static_cast<char>(h[k]);
    dst[i] = 0;
  };
  auto u32 = [h](int n) {
    return uint32_t{h[n]} << 24 | uint32_t{h[n + 1]} << 16 | uint32_t{h[n + 2]} << 8 | uint32_t{h[n + 3]};
  };
  auto ratio = [](double a, double b) { return b == 0.0 ? 0.0 : a / b; };
  reversed(info->text0, 0, 9);
  reversed(info->text1, 10, 20);
  reversed(info->text2, 21, 31);
  reversed(info->text3, 32, 51);
  info->byte55 = h[55];
  // Eighths of a power of two, lowered by 14: a byte of 112 gives 1, and 56 gives 1/128.
  info->exposure = std::pow(2.0, h[59] / 8.0) * std::pow(2.0, -14.0);
  double gains[3];
  HeaderGains(gains);
  info->gainRatio1 = gains[0];
  info->gainRatio2 = gains[1];
  info->greenGain = gains[2];
  info->toneKind = h[79];
  info->byte83 = h[83];
  info->byte87 = h[87];
  info->ratio88 = ratio(u32(88), u32(92));
  // The one ratio taken as signed: 0xFFFFFFFF over 2 gives -0.5.
  info->ratio96 = ratio(static_cast<int32_t>(u32(96)), static_cast<int32_t>(u32(100)));
  info->ratio104 = ratio(u32(104), u32(108));
  info->ratio112 = ratio(u32(112), u32(116));
  // Unlike the other texts this one is stored in reading order, so it is copied straight.
  std::memcpy(info->text4, h + 120, 15);
  info->text4[15] = 0;
  reversed(info->text5, 135, 140);
  return 0;
}

RavBRawReadKyocera16::RavBRawReadKyocera16() : RavBRawReadFixed(kKyocera16Layout) {}

void RavBRawReadKyocera16::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  // Shifted right by one like the packed families, so ShiftEdges must fill out[0].
  for (int32_t k = 0; k + 1 < width; ++k) out[k + 1] = static_cast<uint16_t>(in[2 * k] | in[2 * k + 1] << 8);
  ShiftEdges(out, width);
}

RavBRawReadSanyo::RavBRawReadSanyo() : RavBRawReadFixed(kSanyoLayout) {}

void RavBRawReadSanyo::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int32_t v = in[2 * x] | in[2 * x + 1] << 8;
    out[x] = static_cast<uint16_t>(v <= 128 ? 0 : v - 128);
  }
}

RavBRawReadVudiv::RavBRawReadVudiv() : RavBRawReadFixed(kVudivLayout) {}

int16_t RavBRawReadVudiv::SkipHeader() {
  const LONG size = m_storage ? m_storage->GetSize() : 0;
  // Counted from the attach position, so a file inside a larger storage is judged by its own
  // length; a negative result becomes 0 and selects the small size.
  m_fileSize = std::max<int64_t>(0, int64_t{size} - m_basePosition);
  return 0;
}

void RavBRawReadVudiv::GetFixedSize(int32_t& width, int32_t& height) const {
  const bool large = m_fileSize > kLargeAbove;
  width = large ? 640 : 320;
  height = large ? 484 : 242;
}

int16_t RavBRawReadVudiv::SeekLine(int32_t n) {
  if (n < 0 || n >= m_height) return -1;
  return Seek(int64_t{m_lineBytes} * (m_height - 1 - n), RAVZ_SEEK_SET);
}

void RavBRawReadVudiv::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  // The first byte of a stored line is no sample. The largest result is 255 x 128 = 32640.
  for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(in[x + 1] * 128);
}

RavBRawReadChinon::RavBRawReadChinon() : RavBRawReadFixed(kChinonLayout) {}

void RavBRawReadChinon::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int32_t v = in[2 + 2 * x] | in[3 + 2 * x] << 8;
    // Steps as for Olympus but halved, not quartered: 0xFFFF gives 63424 / 2 = 31712.
    out[x] = static_cast<uint16_t>(std::max(0, ((v & 0xFFC0) - 2048) >> 1));
  }
}

RavBRawReadPanasonic0::RavBRawReadPanasonic0() : RavBRawReadFixed(kPanasonic0Layout) {}

void RavBRawReadPanasonic0::Decode(const uint8_t* in, uint16_t* out, int32_t width) {
  // Samples pass through as stored, with no black level taken off and no scaling.
  RavBRawReadUnpack16LE(in, out, width);
}
