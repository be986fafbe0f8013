// The colour-management stage: formats, work lines and the line step.
#include "RavE/filters/RavEISFilterCmsTransform.h"

#include <cstring>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// Source lines are turned into the caller's line by a shared transform, along one of four paths
// chosen by the pair of source and output format. SetSourceRaw records the source format,
// OpenSequentialRead allocates the work lines that format needs, and GetLine picks its path by the
// same format and by the buffers being there. The format answers and GetLine both test for the
// transform, so they switch together between converted and passed-through lines. Formats and
// transform therefore belong before the open.
constexpr const char* kRavEISFilterCmsTransformLockLabel = ".\\RavEISFilterCmsTransform";
// GetLine unpacks this format as 8-byte elements: three 16-bit channels in bytes 0 to 5 and the
// marker in byte 6.
constexpr int32_t kCmsWarningFormat = 4040;

}  // namespace

int32_t RavEISFilterCmsTransform::GetPixelFormat() {
  if (PassingThrough()) return GetSourcePixelFormat();
  return OutputFormat();
}

int32_t RavEISFilterCmsTransform::GetBitsPerPixel() {
  if (PassingThrough()) return GetSourceBitsPerPixel();
  // The format numbers 32 and 64 are also the bit counts, which is why GetBytesPerPixel can divide
  // the same value by 8.
  return OutputFormat();
}

int32_t RavEISFilterCmsTransform::GetBytesPerPixel() {
  if (PassingThrough()) return GetSourceBytesPerPixel();
  return OutputFormat() / 8;
}

void RavEISFilterCmsTransform::GetChannelBlack(RavZChannelInfo* out) {
  if (!out) return;
  if (PassingThrough()) {
    GetSourceChannelBlack(out);
    return;
  }
  out->SetAll(0);
}

void RavEISFilterCmsTransform::GetChannelInfo(RavZChannelInfo* out) {
  if (!out) return;
  if (PassingThrough()) {
    GetSourceChannelInfo(out);
    return;
  }
  out->SetAll(OutputFormat() == 64 ? 65535 : 255);
}

// An unset output admits either family of sources, but OutputFormat counts unset as 32. A 64-bit
// source is therefore converted only once SetOutputFormat(64) has been called.
int16_t RavEISFilterCmsTransform::SetSourceRaw(RavEImageServer* source) {
  if (!source) return 0;
  const int32_t format = source->GetPixelFormat();
  const bool quads = format == RAVE_PIXEL_RGBA32 || format == RAVE_PIXEL_RGB48 || format == kCmsWarningFormat;
  const bool accepted = quads ? (m_outputFormat == -2 || m_outputFormat == 32)
                              : format == RAVE_PIXEL_RGBA64 && (m_outputFormat == -2 || m_outputFormat == 64);
  if (!accepted) return -1;
  const int16_t st = RavEImageServerFilter::SetSourceRaw(source);
  // The format is recorded only after the base has taken the source, so a refused source leaves
  // the earlier value.
  if (st == 0) m_sourceFormat = format;
  return st;
}

int16_t RavEISFilterCmsTransform::SetOutputFormat(int32_t format) {
  if (format != 32 && format != 64) return -1;
  m_outputFormat = format;
  return 0;
}

int16_t RavEISFilterCmsTransform::SetTransform(RavZObjContainer<RavZcmsTransform> transform) {
  m_transform = transform;
  return 0;
}

int16_t RavEISFilterCmsTransform::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISFilterCmsTransformLockLabel);
  // Each buffer is tested before it is freed, so this cleanup fits a failure at any step after the
  // lock was taken.
  auto fail = [&](int16_t status) {
    if (m_quads.GetData()) m_quads.Free();
    if (m_pixels.GetData()) m_pixels.Free();
    if (m_wide.GetData()) m_wide.Free();
    m_passLock.Abandon();
    return status;
  };
  // The initial value -1 means that no source has been accepted yet.
  if (m_sourceFormat == -1) return fail(-1);
  ClipRequestRect(&m_open, rect, true);
  const int32_t w = m_open.Width();
  if (w > 0) {
    bool ok = true;
    switch (m_sourceFormat) {
      case RAVE_PIXEL_RGBA32:
        ok = m_quads.AllocWithRetry(w, true, -1) != nullptr;
        break;
      case RAVE_PIXEL_RGB48:
        ok = m_pixels.AllocWithRetry(w, true, -1) != nullptr;
        break;
      // The bound on w keeps 2 * w within 32 bits, and the allocation is not tried beyond it. With
      // w = 100, pixels 0 to 99 hold the input and 100 to 199 the result.
      case RAVE_PIXEL_RGBA64:
        // Input and output halves: the transform converts between separate
        // lines.
        ok = w <= INT32_MAX / 2 && m_pixels.AllocWithRetry(2 * w, true, -1) != nullptr;
        break;
      // Two lines are needed: m_wide takes the 8-byte elements as the source delivers them,
      // m_pixels the 6-byte pixels the transform reads.
      case kCmsWarningFormat:
        ok = m_pixels.AllocWithRetry(w, true, -1) != nullptr && m_wide.AllocWithRetry(w, true, -1) != nullptr;
        break;
      default:
        break;
    }
    if (!ok) return fail(-1);
  }
  // The source is opened last, so a failed allocation leaves no open source behind.
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_open, progress);
  if (st != 0) return fail(st);
  m_currentLine = m_open.top;
  return 0;
}

int16_t RavEISFilterCmsTransform::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  // The source's status is kept and returned at the end, so buffers and lock are released even
  // when its close fails.
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  if (m_quads.GetData()) m_quads.Free();
  if (m_pixels.GetData()) m_pixels.Free();
  if (m_wide.GetData()) m_wide.Free();
  m_passLock.Close();
  return st;
}

int16_t RavEISFilterCmsTransform::GetLine(void* line) {
  // A skipped line still advances the source.
  if (!line) return RavEImageServerFilter::GetLine(nullptr);
  RavZcmsTransform* t = m_transform.GetObject();
  // The source writes directly into the caller's line, which has to be sized by the source's bytes
  // per pixel, as GetBytesPerPixel answers in this case.
  if (!t) return RavEImageServerFilter::GetLine(line);
  const int32_t w = m_open.Width();
  const int32_t out = OutputFormat();
  auto* quads = static_cast<_RAVZPIXEL32*>(line);
  if (m_sourceFormat == RAVE_PIXEL_RGBA32 && out == 32 && m_quads.GetData()) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterCmsTransform::GetLine() : 32BPP -> 32BPP 処理時間", w);
    const int16_t st = RavEImageServerFilter::GetLine(m_quads.GetData());
    if (st != 0) return st;
    // The source has already advanced by now, so a failed conversion costs this line only and the
    // next one stays in step.
    return t->TranslateQuads(m_quads.GetData(), quads, w) ? 0 : -1;
  }
  if (m_sourceFormat == RAVE_PIXEL_RGB48 && out == 32 && m_pixels.GetData()) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterCmsTransform::GetLine() : 48BPP -> 32BPP 処理時間", w);
    const int16_t st = RavEImageServerFilter::GetLine(m_pixels.GetData());
    if (st != 0) return st;
    const bool ok = t->Translate16To32(m_pixels.GetData(), quads, w);
    // Set after the conversion, so that whatever it left in the fourth byte is replaced.
    for (int32_t i = 0; i < w; ++i) quads[i].ch[3] = 255;
    return ok ? 0 : -1;
  }
  if (m_sourceFormat == kCmsWarningFormat && out == 32 && m_pixels.GetData() && m_wide.GetData()) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterCmsTransform::GetLine() : 48BPP(Warning) -> 32BPP 処理時間", w);
    const int16_t st = RavEImageServerFilter::GetLine(m_wide.GetData());
    if (st != 0) return st;
    const auto* elements = reinterpret_cast<const uint8_t*>(m_wide.GetData());
    _RAVZPIXEL48* pixels = m_pixels.GetData();
    // The stride shrinks from 8 to 6 bytes: element 2 starts at byte 16 of the wide line and lands
    // at byte 12 of the packed one.
    for (int32_t i = 0; i < w; ++i) std::memcpy(&pixels[i], elements + 8 * static_cast<size_t>(i), 6);
    const bool ok = t->Translate16To32(pixels, quads, w);
    // The marker is taken from the wide line, which the conversion did not touch; for pixel 2 it
    // is byte 22.
    for (int32_t i = 0; i < w; ++i) quads[i].ch[3] = elements[8 * static_cast<size_t>(i) + 6];
    return ok ? 0 : -1;
  }
  if (m_sourceFormat == RAVE_PIXEL_RGBA64 && out == 64 && m_pixels.GetData()) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterCmsTransform::GetLine() : 48BPP -> 48BPP 処理時間", w);
    // No wide buffer is needed here, because the caller's line has the same 64-bit layout as the
    // source's.
    const int16_t st = RavEImageServerFilter::GetLine(line);
    if (st != 0) return st;
    auto* wide = static_cast<_RAVZPIXEL64*>(line);
    _RAVZPIXEL48* in = m_pixels.GetData();
    _RAVZPIXEL48* converted = in + w;
    for (int32_t i = 0; i < w; ++i)
      for (int32_t c = 0; c < 3; ++c) in[i].ch[c] = wide[i].ch[c];
    // On failure nothing has been copied back, so the caller's line still holds the source's
    // values.
    if (!t->Translate16To16(in, converted, w)) return -1;
    // Only three channels are written back, which leaves the source's fourth value in place.
    for (int32_t i = 0; i < w; ++i)
      for (int32_t c = 0; c < 3; ++c) wide[i].ch[c] = converted[i].ch[c];
    return 0;
  }
  // Any other pairing: the line is skipped at the source and fails.
  RavEImageServerFilter::GetLine(nullptr);
  return -1;
}

int16_t RavEISFilterCmsTransform::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_CMSTRANSFORM);
  if (RavZcmsTransform* t = m_transform.GetObject()) {
    // The transform's answer for one colour stands for the transform.
    const _RAVZPIXEL32 probe{{192, 118, 118, 255}};
    _RAVZPIXEL32 result{{0, 0, 0, 0}};
    if (t->TranslateQuads(&probe, &result, 1)) {
      // An answer of 200, 120, 110 packs to 0x6E78C8; the top byte is always zero.
      local.AddInt32(uint32_t{result.ch[0]} | uint32_t{result.ch[1]} << 8 | uint32_t{result.ch[2]} << 16);
    } else {
      // No packed colour can equal this value, since even white gives 0x00FFFFFF.
      local.AddInt32(0xFFFFFFFFu);
    }
  }
  RavEAddStageKey(key, key2, rect, local, 0, 0);
  return 0;
}
