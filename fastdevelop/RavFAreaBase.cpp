/*
 * Keeps a sliding ring of source rows for a resampling stage and does the size and factor
 * arithmetic behind it. Open must come before AllocRing, because the length of a ring row is the
 * stride that Open works out. AdvanceRows then fills the ring through SkipSourceRows and
 * ReadSourceRow, with m_rowsRead as the shared place in the source. The output side is tracked
 * apart from it in m_outCount and m_position, and Rewind sets both sides back together. Close
 * forgets the stream but keeps the memory; End and Init release the buffers.
 */
#include "fastdevelop/RavFAreaBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavZ/color/RavZColorHSV.h"
#include "RavZ/foundation/RavZCPU.h"

namespace {

// Largest factor the stages accept: its ceiling plus one sizes the ring.
constexpr double kMaxFactor = 1 << 30;

// The finiteness test also refuses NaN. Zero is refused too, so a scale that passes can be
// inverted.
bool ValidFactor(double f) { return std::isfinite(f) && f > 0.0 && f <= kMaxFactor; }

// Output channel count must equal the input's: 8 <-> 8/16, 24 <-> 24/48,
// 48 <-> 48/24, 32 <-> 32/64, 64 <-> 64/32.
bool PairingAllowed(int32_t in, int32_t out) {
  switch (in) {
    case 8:
      return out == 8 || out == 16;
    case 24:
    case 48:
      return out == 24 || out == 48;
    case 32:
    case 64:
      return out == 32 || out == 64;
    default:
      return false;
  }
}

}  // namespace

RavFAreaBase::RavFAreaBase() {
  const uint32_t cpu = RavZCPUGetInfo();
  m_hasMMX = (cpu & RAVZCPU_MMX) != 0;
  m_hasSSE = (cpu & RAVZCPU_SSE) != 0;
}

RavFAreaBase::~RavFAreaBase() { FreeBuffers(); }

void RavFAreaBase::FreeBuffers() {
  m_ringStorage.Free();
  m_rowTable.Free();
  m_rows = nullptr;
  m_pixelOffsetTable.Free();
  m_pixelOffsets = nullptr;
  m_scratch.Free();
}

// The factors, m_ringSize, m_lookAhead and the buffers are not touched, so a ring geometry set
// earlier is still there after Close or a new Open.
void RavFAreaBase::ResetState() {
  m_position = 0.0;
  m_startPosition = 0.0;
  m_outCount = 0;
  m_outHeight = 0;
  m_outWidth = 0;
  m_outFormat = 0;
  m_outBpp = 0;
  m_srcWidth = 0;
  m_srcHeight = 0;
  m_inBpp = 0;
  m_stride = 0;
  m_rowBytes = 0;
  m_lastPixelOffset = 0;
  m_rowsRead = 0;
  m_inFormat = 0;
  m_samplesPerPixel = 0;
  m_ringPos = 0;
  m_source = nullptr;
  m_rewind = nullptr;
  m_skip = nullptr;
  m_stage = nullptr;
  m_in = nullptr;
  m_out = nullptr;
  m_param = nullptr;
  m_context = nullptr;
  m_line = nullptr;
  m_firstFill = true;
  m_in8 = true;
  m_out8 = true;
}

int16_t RavFAreaBase::Init(int32_t* info) {
  FreeBuffers();
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(_RAVFAREAPARAM));
  }
  RavZColorInitGammaTables();
  return 0;
}

int16_t RavFAreaBase::GetDefaultParam(void* param) {
  auto* p = static_cast<_RAVFAREAPARAM*>(param);
  if (!p) return 0;
  // With outWidth -1 and scale 1.0 the output gets the input's size. outHeight is not written,
  // since Open then derives it from the scale.
  p->outWidth = -1;
  p->outFormat = -1;
  p->scale = 1.0;
  p->sourceStage = nullptr;
  p->mode = 0;
  p->rewindFunc = nullptr;
  p->skipFunc = nullptr;
  p->context = nullptr;
  p->backColor[0] = p->backColor[1] = p->backColor[2] = 255;
  p->backColor[3] = 0;
  p->xStart = 0.0;
  p->yStart = 0.0;
  p->xStep = -1.0;
  p->yStep = -1.0;
  p->backColorMode = 0;
  p->backColor16[0] = p->backColor16[1] = p->backColor16[2] = 4087;
  p->backColor16[3] = 0;
  p->backColorGamma = 1.8;
  return 0;
}

int16_t RavFAreaBase::CheckPixelFormat(int32_t pixelFormat) {
  switch (pixelFormat) {
    case 8:
    case 24:
    case 32:
    case 48:
    case 64:
      return 0;
    default:
      return RAVF_ERR_FORMAT;
  }
}

int16_t RavFAreaBase::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                           const void* param) {
  const auto* p = static_cast<const _RAVFAREAPARAM*>(param);
  // A null block returns before the reset and leaves the earlier state as it was; the refusals
  // further down leave the stage reset.
  if (!p) return -1;
  ResetState();
  if (!in) return -1;
  if (in->unsupportedLayout != 0) return RAVF_ERR_LAYOUT;
  const int32_t inFormat = in->pixelFormat;
  const int32_t outFormat = p->outFormat == -1 ? inFormat : p->outFormat;
  if (int16_t st = CheckPixelFormat(inFormat); st != 0) return st;
  if (!PairingAllowed(inFormat, outFormat)) return RAVF_ERR_FORMAT;

  const int32_t width = in->width, height = in->height;
  const int32_t inBpp = inFormat / 8, outBpp = outFormat / 8;
  const int64_t rowBytes = int64_t{width} * inBpp;
  // Rounds a row up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, so the stride is
  // 16.
  const int64_t stride = (rowBytes + 3) & ~int64_t{3};
  if (width <= 0 || height <= 0 || stride > INT32_MAX - 16) return -1;

  // Output size and the two factors (source units per output unit).
  int64_t outWidth = 0, outHeight = 0;
  double xf = 0.0, yf = 0.0;
  if (p->outWidth == -1) {
    if (!ValidFactor(p->scale)) return -1;
    // Partial pixels round up: width 101 at scale 0.5 gives 51 pixels and a factor of 2. The cap
    // of 4.0e9 is above INT32_MAX, so an oversized result is still refused by the range test
    // below.
    outWidth = static_cast<int64_t>(std::min(std::ceil(width * p->scale), 4.0e9));
    outHeight = static_cast<int64_t>(std::min(std::ceil(height * p->scale), 4.0e9));
    // Stepping by 1 / scale keeps the output size and the source in step.
    xf = yf = 1.0 / p->scale;
  } else {
    outWidth = p->outWidth;
    outHeight = p->outHeight;
    if (outWidth <= 0 || outHeight <= 0) return -1;
    // Both steps must be given; if one is -1, neither is used.
    if (p->xStep != -1.0 && p->yStep != -1.0) {
      xf = p->xStep;
      yf = p->yStep;
    } else if (p->scale != 1.0) {
      // With an explicit output size the scale is itself the factor: 2.0 steps two source pixels
      // per output pixel, whereas without a size it doubles the output and the factor is 0.5.
      xf = yf = p->scale;
    } else {
      auto factor = [](int64_t s, int64_t o) {
        // Reducing divides the sizes. Enlarging divides the gaps between pixels, so the last
        // output pixel falls on the last source pixel: 100 to 199 gives 99 / 198 = 0.5, and 198 *
        // 0.5 = 99. A one-pixel source takes the plain ratio, as its gap count of 0 would give a
        // factor of 0.
        if (o <= s || s == 1) return static_cast<double>(s) / static_cast<double>(o);
        return static_cast<double>(s - 1) / static_cast<double>(o - 1);
      };
      xf = factor(width, outWidth);
      yf = factor(height, outHeight);
    }
  }
  if (outWidth <= 0 || outHeight <= 0 || outWidth > INT32_MAX || outHeight > INT32_MAX) return -1;
  if (outWidth * outBpp > INT32_MAX || !ValidFactor(xf) || !ValidFactor(yf)) return -1;

  m_inFormat = inFormat;
  m_outFormat = outFormat;
  m_inBpp = inBpp;
  m_outBpp = outBpp;
  m_in8 = inFormat < 48;
  // 16-bit grey output lies below 48 and so needs its own test.
  m_out8 = !(outFormat >= 48 || (inFormat == 8 && outFormat == 16));
  m_samplesPerPixel = m_in8 ? inBpp : inBpp / 2;
  m_source = source;
  m_rewind = p->rewindFunc;
  m_skip = p->skipFunc;
  m_stage = p->sourceStage;
  m_context = p->context;
  // Descriptors and parameter block are kept as pointers, not copied.
  m_in = in;
  m_out = out;
  m_param = p;
  m_srcWidth = width;
  m_srcHeight = height;
  m_rowBytes = static_cast<int32_t>(rowBytes);
  m_stride = static_cast<int32_t>(stride);
  m_lastPixelOffset = (width - 1) * inBpp;
  m_outWidth = static_cast<int32_t>(outWidth);
  m_outHeight = static_cast<int32_t>(outHeight);
  m_xf = xf;
  m_yf = yf;
  // Fixed-point copies with 10, 20 and 16 fraction bits, cut off rather than rounded: 1.5 becomes
  // 1536 in the 1024 form.
  m_yf1024 = static_cast<int64_t>(yf * 1024.0);
  m_xf1024 = static_cast<int64_t>(xf * 1024.0);
  m_yf20 = static_cast<int64_t>(yf * 1048576.0);
  m_xf20 = static_cast<int64_t>(xf * 1048576.0);
  m_xf16 = static_cast<int64_t>(xf * 65536.0);

  const int32_t offsets = std::max(width, 1024);
  int64_t* table = m_pixelOffsetTable.AllocWithRetry(offsets, true, -1);
  unsigned char* scratch = m_scratch.AllocWithRetry(m_stride, true, -1);
  if (!table || !scratch) {
    FreeBuffers();
    ResetState();
    return -1;
  }
  for (int32_t i = 0; i < offsets; ++i) table[i] = int64_t{i} * inBpp;
  m_pixelOffsets = table;

  // Copying the whole descriptor first carries over the fields not set below, such as
  // channelLayout.
  if (out) {
    *out = *in;
    out->x = 0;
    out->y = 0;
    out->width = out->refWidth = m_outWidth;
    out->height = out->refHeight = m_outHeight;
    out->pixelFormat = outFormat;
  }
  return 0;
}

bool RavFAreaBase::AllocRing() {
  const int64_t bytes = int64_t{m_ringSize} * m_stride + 15;
  m_rows = nullptr;
  if (m_ringSize < 1 || bytes > INT32_MAX) return false;
  unsigned char* storage = m_ringStorage.AllocWithRetry(static_cast<int32_t>(bytes), true, -1);
  unsigned char** rows = m_rowTable.AllocWithRetry(m_ringSize, true, -1);
  if (!storage || !rows) return false;
  // The 15 spare bytes allow the first row to start on a 16-byte boundary. Later rows follow at
  // m_stride and are sure of 4-byte alignment only.
  const auto aligned = (reinterpret_cast<uintptr_t>(storage) + 15) & ~uintptr_t{15};
  unsigned char* first = reinterpret_cast<unsigned char*>(aligned);
  for (int32_t i = 0; i < m_ringSize; ++i) rows[i] = first + static_cast<size_t>(i) * m_stride;
  m_rows = rows;
  m_ringPos = 0;
  m_firstFill = true;
  return true;
}

// Only records its arguments and produces no pixels. A null context keeps the one already set by
// Open or an earlier call.
int16_t RavFAreaBase::GetLine(void* context, void* line) {
  if (context) m_context = context;
  m_line = line;
  return 0;
}

int16_t RavFAreaBase::Close() {
  ResetState();
  return 0;
}

int16_t RavFAreaBase::End() {
  FreeBuffers();
  return 0;
}

// Moves only the output count and source position; no source row is read. With 10 output lines and
// 7 done, a k of 5 is cut to 3.
int32_t RavFAreaBase::SkipLines(int32_t k) {
  k = std::clamp(k, 0, std::max(m_outHeight - m_outCount, 0));
  m_outCount += k;
  m_position += k * m_yf;
  return k;
}

bool RavFAreaBase::SeekLine(int32_t n) {
  if (n == m_outCount) return true;
  // n equal to m_outHeight is accepted and means the position after the last line.
  if (n < 0 || n > m_outHeight) return false;
  if (n > m_outCount) {
    const int32_t k = n - m_outCount;
    return SkipLines(k) == k;
  }
  if (!Rewind()) return false;
  return n == 0 || SkipLines(n) == n;
}

bool RavFAreaBase::Rewind() {
  // Nothing is changed unless the callback exists and succeeds. The m_firstFill mark then makes
  // the next AdvanceRows lay out the ring afresh.
  if (!m_rewind || m_rewind(m_context) != 0) return false;
  m_position = m_startPosition;
  m_firstFill = true;
  m_ringPos = 0;
  m_rowsRead = 0;
  m_outCount = 0;
  return true;
}

// The callback wins when both a callback and an upstream stage are set; with neither, the read
// fails.
int16_t RavFAreaBase::ReadSourceRow(void* context, void* row) {
  if (m_source) return m_source(context, row);
  if (m_stage) return m_stage->GetLine(context, row);
  return -1;
}

int32_t RavFAreaBase::SkipSourceRows(int32_t n) {
  // Never past the source's last row.
  n = std::min(n, std::max(m_srcHeight - m_rowsRead, 0));
  if (n <= 0) return 0;
  int32_t skipped = 0;
  if (m_skip) {
    skipped = std::clamp(m_skip(m_context, n), 0, n);
  } else if (auto* upstream = dynamic_cast<RavFAreaBase*>(m_stage); upstream && !m_source) {
    skipped = std::clamp(upstream->SkipLines(n), 0, n);
  } else {
    while (skipped < n && ReadSourceRow(m_context, m_scratch.GetData()) == 0) ++skipped;
  }
  m_rowsRead += skipped;
  return skipped;
}

bool RavFAreaBase::AdvanceRows(int32_t n) {
  if (n <= 0) return true;
  if (!m_rows) return false;
  // The ring spans R - A rows above the current one to A - 1 below it: for R = 6 and A = 3, three
  // above and two below. The slot at m_ringPos + A is thus the oldest and is overwritten first.
  const int32_t R = m_ringSize, A = m_lookAhead;
  // Only the last R rows of a longer move would remain in the ring, so the rows before them are
  // skipped unread.
  if (n > R) {
    const int32_t skip = n - R;
    if (SkipSourceRows(skip) < skip) return false;
    n = R;
  }
  // r rows still in the source, e rows past its end.
  const int32_t r = std::clamp(m_srcHeight - m_rowsRead, 0, n);
  const int32_t e = n - r;
  const bool first = m_firstFill;
  int32_t start = 0;
  if (first || r == R) {
    start = 0;
  } else {
    // With R = 6, A = 3, m_ringPos 1 and n = 2, slots 4 and 5 are refilled and m_ringPos becomes
    // 3.
    start = WrapRow(m_ringPos + A);
    m_ringPos = WrapRow(m_ringPos + n);
  }
  if (first && r == 0) return false;  // nothing to repeat
  auto slot = [&](int32_t k) { return (start + k) % R; };
  for (int32_t k = 0; k < r; ++k) {
    if (ReadSourceRow(m_context, m_rows[slot(k)]) != 0) return false;
    ++m_rowsRead;
  }
  // Rows past the bottom edge repeat the last row read (in this call, or the
  // ring's previous bottom row).
  const unsigned char* last = m_rows[(start + r - 1 + R) % R];
  for (int32_t k = r; k < n; ++k) std::memcpy(m_rows[slot(k)], last, static_cast<size_t>(m_rowBytes));
  // Repeated rows count as read, so m_rowsRead can pass m_srcHeight; the clamps on the remaining
  // rows turn that into 0.
  m_rowsRead += e;
  if (first) {
    m_firstFill = false;
    // A first fill of n = 4 with A = 3 puts rows 0 to 3 in slots 0 to 3 and the current row at
    // slot 1. Slots 4 and 5 wrap round to lie above it and receive row 0.
    m_ringPos = std::max(n - A, 0);
    // Rows above the top edge repeat the first row read.
    for (int32_t k = n; k < R; ++k) std::memcpy(m_rows[slot(k)], m_rows[0], static_cast<size_t>(m_rowBytes));
  } else if (r == R) {
    m_ringPos = R - A;
  }
  return true;
}
