/*
 * Supplies the default answers of a line stage, the sliding window of source lines and the
 * rotation of rectangles. AllocLines must succeed before GetSourceLines, which moves the window
 * down one line per call, with m_fetched telling the first fill from later ones.
 */
#include "fastdevelop/RavFBase.h"

#include <cstring>

#include "RavZ/tccb/RavZTccb.h"

int16_t RavFBase::Analyze(const _RAVFIMAGEINFO* /*info*/, RavFGetLineFunc /*reader*/, void* /*readerContext*/,
                          void* /*param*/, int32_t /*reserved*/) {
  return RAVF_ERR_UNSUPPORTED;
}

void RavFBase::GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO* /*info*/, const void* /*param*/) {
  if (result) result->Set(0, 0, 1, 1);
}

int16_t RavFBase::CheckDescriptor(const _RAVFIMAGEINFO* in) {
  if (!in) return -1;
  if (in->unsupportedLayout != 0) return RAVF_ERR_LAYOUT;
  return CheckPixelFormat(in->pixelFormat);
}

RavFBuffer::~RavFBuffer() { ReleaseLines(); }

void RavFBuffer::ReleaseLines() {
  for (int32_t i = 0; i < kMaxLines; ++i) {
    m_buffers[i].Free();
    m_lines[i] = nullptr;
  }
  m_lineCount = 0;
  m_lineBytes = 0;
}

int16_t RavFBuffer::Close() {
  ReleaseLines();
  return 0;
}

int16_t RavFBuffer::AllocLines(const _RAVFIMAGEINFO* src, RavFGetLineFunc source, int32_t n) {
  // The old window goes before any check, so a refused n leaves a line count of 0 and
  // GetSourceLines then answers -1.
  ReleaseLines();
  if (n < 1 || n > kMaxLines) return RAVF_ERR_WINDOW;
  if (!src) return -1;
  m_source = *src;
  m_sourceFunc = source;
  m_bytesPerPixel = RavFBytesPerPixel(src->pixelFormat);
  // Formed in 64 bits so that a wide line is refused below instead of overflowing.
  const int64_t bytes = int64_t{src->width} * m_bytesPerPixel;
  if (src->width <= 0 || m_bytesPerPixel <= 0 || bytes > INT32_MAX) return -1;
  m_lineCount = n;
  m_lineBytes = static_cast<size_t>(bytes);
  for (int32_t i = 0; i < n; ++i) {
    m_lines[i] = m_buffers[i].AllocWithRetry(static_cast<int32_t>(bytes), true, -1);
    if (!m_lines[i]) return -1;
  }
  m_delivered = 0;
  m_fetched = 0;
  return 0;
}

int16_t RavFBuffer::GetSourceLines(void* context, unsigned char** lines) {
  const int32_t n = m_lineCount;
  if (n < 1 || !m_sourceFunc || m_source.height < 1) return -1;
  if (m_fetched == 0) {
    // First fill: line 0 at positions 0 to n / 2 (the lines above the top
    // edge repeat it), then the following lines below; a stream shorter than
    // the window repeats its last line rather than being read past its end.
    int16_t st = m_sourceFunc(context, m_lines[0]);
    if (st != 0) return st;
    int32_t fetched = 1;
    for (int32_t i = 1; i <= n / 2; ++i) std::memcpy(m_lines[i], m_lines[0], m_lineBytes);
    for (int32_t i = n / 2 + 1; i < n; ++i) {
      if (fetched < m_source.height) {
        st = m_sourceFunc(context, m_lines[i]);
        if (st != 0) return st;
        ++fetched;
      } else {
        std::memcpy(m_lines[i], m_lines[i - 1], m_lineBytes);
      }
    }
    m_fetched = fetched;
  } else {
    // The oldest buffer is reused for the incoming line. Pointers rotate only after the read
    // succeeds, so a failing source leaves their order as it was.
    unsigned char* top = m_lines[0];
    if (m_fetched < m_source.height) {
      const int16_t st = m_sourceFunc(context, top);
      if (st != 0) return st;
      ++m_fetched;
    } else {
      std::memcpy(top, m_lines[n - 1], m_lineBytes);
    }
    for (int32_t i = 1; i < n; ++i) m_lines[i - 1] = m_lines[i];
    m_lines[n - 1] = top;
  }
  ++m_delivered;
  if (lines) {
    // The pointers still belong to the window, and the next call overwrites the oldest line's
    // buffer.
    for (int32_t i = 0; i < n; ++i) lines[i] = m_lines[i];
  }
  return 0;
}

RavZRect RavFRotateRect(RavZRect rect, RavZPoint centre, int32_t angle) {
  // 64-bit sums such as cx + cy - r can pass the 32-bit range before they are converted back.
  const int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  const int64_t cx = centre.x, cy = centre.y;
  auto s = [](int64_t v) { return RavZTccbSaturate(v); };
  switch (angle) {
    case 0:
      return rect;
    case 90:
      // Opposite edges trade places so that left stays below right: (0, 0, 4, 2) about (0, 0)
      // becomes (0, -4, 2, 0).
      return RavZRect(s(cx - cy + t), s(cx + cy - r), s(cx - cy + b), s(cx + cy - l));
    case 180:
      return RavZRect(s(2 * cx - r), s(2 * cy - b), s(2 * cx - l), s(2 * cy - t));
    case 270:
      return RavZRect(s(cx + cy - b), s(cy - cx + l), s(cx + cy - t), s(cy - cx + r));
    default:
      return RavZRect(0, 0, 0, 0);
  }
}
